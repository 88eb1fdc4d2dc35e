// The Debian package of a game: the game's files under /usr/share/games/NAME,
// its command in /usr/games, a desktop entry with an icon, a manual page, and
// the copyright and changelog every Debian package carries; built with
// dpkg-deb from a tree staged in the output folder.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "output/writer.hpp"
#include "shipping/icon.hpp"
#include "shipping/package.hpp"
#include "shipping/programs.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

// The time the package is dated: SOURCE_DATE_EPOCH when set (builds that
// must give the same bytes every time), else now; in UTC.
std::tm packaging_time() {
    // SOURCE_DATE_EPOCH is used only when it is a whole non-negative decimal number. An empty
    // value, one like "12abc" (end stops short of the string's end) or a negative one dates the
    // package now instead.
    std::time_t t = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long v = std::strtoll(epoch, &end, 10);
        if (end != epoch && *end == '\0' && v >= 0) {
            t = static_cast<std::time_t>(v);
        }
    }
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc;
}

// The time as a changelog's trailer wants it (RFC 5322), or only the year.
std::string format_time(const char* format) {
    const std::tm utc = packaging_time();
    // The C locale (never set otherwise in this program) gives English names.
    char text[64];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// installed_kib is the sum build_game_deb counts over the staged tree. Depends comes from
// game_package_depends, so it names the engine's package and then the font packages the plan
// records.
std::string control_file(const PackagePlan& plan, long long installed_kib) {
    // The synopsis does not start with the title: a one-word title would then
    // start it with the package's own name.
    return "Package: " + plan.name +
           "\n"
           "Version: " +
           plan.version +
           "\n"
           "Architecture: all\n"
           "Maintainer: " +
           plan.maintainer +
           "\n"
           "Installed-Size: " +
           std::to_string(installed_kib) +
           "\n"
           "Depends: " +
           game_package_depends(engine_package_version(), plan.fonts.packages) +
           "\n"
           "Section: games\n"
           "Priority: optional\n"
           "Description: point-and-click exploration game: " +
           one_line(plan.title, 40) +
           "\n"
           " A first-person, point-and-click exploration game made of still pictures,\n"
           " played with the Tarnwick engine. Start it from the desktop's menu or with\n"
           " the command " +
           plan.name + ".\n";
}

// Exec and Icon both give the bare package name: the command is staged in /usr/games and the PNGs
// in the hicolor theme as NAME.png, so the menu finds both by that one name.
std::string desktop_entry(const PackagePlan& plan) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           desktop_value(plan.title) +
           "\n"
           "Comment=A point-and-click exploration game made of still pictures\n"
           "Exec=" +
           plan.name +
           "\n"
           "Icon=" +
           plan.name +
           "\n"
           "Terminal=false\n"
           "Categories=Game;AdventureGame;\n"
           "Keywords=game;adventure;exploration;point-and-click;\n";
}

// Each piece of the plan goes through roff_text before it reaches roff. The doubled backslashes
// put roff's minus escape into the page, and section 6 matches the man6 folder the page is
// installed in.
std::string manual_page(const PackagePlan& plan) {
    const std::string name = roff_text(plan.name);
    const std::string title = roff_text(plan.title);
    return ".TH " + name + " 6 \"\" \"" + name + " " + roff_text(plan.version) +
           "\" \"Games\"\n"
           ".SH NAME\n" +
           name + " \\- " + title +
           ", a point\\-and\\-click exploration game\n"
           ".SH SYNOPSIS\n"
           ".B " +
           name +
           "\n"
           ".SH DESCRIPTION\n"
           ".B " +
           name +
           "\n"
           "starts the game with the\n"
           ".BR tarnwick (6)\n"
           "engine.\n"
           "Rest the pointer near an edge of the window or in its centre to see where you\n"
           "can go, and on things in the picture to see what you can do with them.\n"
           "The left button looks (or uses, or goes) and moves forward; the right button\n"
           "uses and steps back.\n"
           "Escape or closing the window ends the game.\n"
           ".SH FILES\n"
           ".TP\n"
           ".I /usr/share/games/" +
           name +
           "/\n"
           "The game's files.\n"
           ".TP\n"
           ".I $XDG_STATE_HOME/" +
           name +
           "/\n"
           "(by default\n"
           ".IR ~/.local/state/" +
           name +
           "/ )\n"
           "The folder the engine runs in: its log, and links to the game's files.\n"
           "A file put there in place of a link (a\n"
           ".I config.json\n"
           "of your own) is used instead of the game's.\n"
           ".SH SEE ALSO\n"
           ".BR tarnwick (6)\n";
}

// A Debian changelog entry; the trailer needs one space before the dashes and exactly two between
// the maintainer and the date, which is why those spaces are spelled out.
std::string changelog(const PackagePlan& plan) {
    return plan.name + " (" + plan.version +
           ") unstable; urgency=medium\n"
           "\n"
           "  * Packaged with tarnwick-world " +
           engine_package_version() +
           ".\n"
           "\n"
           " -- " +
           plan.maintainer + "  " + format_time("%a, %d %b %Y %H:%M:%S +0000") + "\n";
}

// Written only when the plan names no licence file. The year comes from packaging_time, so with
// SOURCE_DATE_EPOCH set it is that year, not the build's.
std::string copyright(const PackagePlan& plan) {
    return "The game \"" + plan.title +
           "\", made for the Tarnwick engine.\n"
           "\n"
           "Copyright " +
           format_time("%Y") +
           " the author of the game, who has stated no licence for it in the\n"
           "game's folder (a COPYING or LICENSE file there is shipped in place of\n"
           "this text).\n";
}

// Two parts of a path in the staged tree, '/' between.
std::string join(const std::string& a, const std::string& b) {
    std::string out = a;
    out += '/';
    out += b;
    return out;
}

// Makes the staged tree's folders as files need them; each folder once.
class Tree {
  public:
    explicit Tree(fs::path root) : root_(std::move(root)) {}

    // Makes each prefix of the path not made before: after "a/b/x", asking for "a/b/c" makes only
    // "a/b/c". An empty path has no parts and makes nothing, so a file directly under the root
    // needs no folder.
    std::optional<std::string> dir(const std::string& relative) {
        std::string path;
        for (const fs::path& part : fs::path(relative)) {
            path += (path.empty() ? "" : "/") + part.string();
            if (made_.insert(path).second) {
                if (auto problem = make_directory(root_ / path)) {
                    return problem;
                }
            }
        }
        return std::nullopt;
    }

    // A file at `relative` (its folders made first).
    std::optional<std::string> file(const std::string& relative, const std::string& bytes,
                                    mode_t mode = 0644) {
        if (auto problem = dir(fs::path(relative).parent_path().string())) {
            return problem;
        }
        // Recorded before writing; build_game_deb sums sizes and md5 sums over this list, so every
        // file staged through Tree is counted.
        files_.push_back(relative);
        return write_new_file(root_ / relative, bytes, mode);
    }

    std::optional<std::string> copy(const fs::path& from, const std::string& relative) {
        if (auto problem = dir(fs::path(relative).parent_path().string())) {
            return problem;
        }
        files_.push_back(relative);
        return copy_to_new_file(from, root_ / relative);
    }

    const fs::path& root() const { return root_; }
    const std::vector<std::string>& files() const { return files_; }
    // Counts only folders made below the root, not the root itself; build_game_deb counts one KiB
    // for each.
    std::size_t dir_count() const { return made_.size(); }

  private:
    fs::path root_;
    std::set<std::string> made_;
    std::vector<std::string> files_;
};

}  // namespace

std::optional<std::string> build_game_deb(const PackagePlan& plan, const StagingDir& stage,
                                          std::string& error) {
    // The tree sits in a subfolder so the built .deb can lie beside it in stage.path() without
    // being packed into itself.
    Tree tree(stage.path() / "root");
    if (auto problem = make_directory(tree.root())) {
        error = *problem;
        return std::nullopt;
    }
    const std::string& name = plan.name;
    const std::string game_dir = "usr/share/games/" + name;
    const std::string doc_dir = "usr/share/doc/" + name;

    std::vector<std::string> icons;
    const std::vector<int> sides = {256, 48};
    // icons[i] is the PNG for sides[i], since icon_pngs pushes one per side in order. The icon
    // loop below relies on that pairing, turning 256 into the 256x256 folder.
    if (auto problem = icon_pngs(plan.first_picture, sides, icons)) {
        error = *problem;
        return std::nullopt;
    }

    // Every staging step runs even after one fails, and only the first failure in this list is
    // reported. A new step is checked only if its result is pushed here.
    std::vector<std::optional<std::string>> steps;
    steps.push_back(
        tree.file("usr/games/" + name,
                  launcher_script(plan, "Starts the game " + name + " with the Tarnwick engine.",
                                  "/usr/share/games/" + name, "/usr/bin/tarnwick", ""),
                  0755));
    // Made on its own so the game's folder exists even when the plan lists no folders or files.
    steps.push_back(tree.dir(game_dir));
    for (const std::string& d : plan.dirs) {
        steps.push_back(tree.dir(join(game_dir, d)));
    }
    for (const GameFile& f : plan.files) {
        steps.push_back(tree.copy(f.source, join(game_dir, f.target)));
    }
    steps.push_back(tree.file("usr/share/applications/" + name + ".desktop", desktop_entry(plan)));
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::string side = std::to_string(sides[i]);
        std::string size_dir = "usr/share/icons/hicolor/";
        size_dir += side;
        size_dir += 'x';
        size_dir += side;
        steps.push_back(tree.file(join(size_dir, "apps/" + name + ".png"), icons[i]));
    }
    steps.push_back(
        tree.file("usr/share/man/man6/" + name + ".6.gz", gzip_best(manual_page(plan))));
    if (plan.licence.empty()) {
        steps.push_back(tree.file(doc_dir + "/copyright", copyright(plan)));
    } else {
        steps.push_back(tree.copy(plan.licence, doc_dir + "/copyright"));
    }
    steps.push_back(tree.file(doc_dir + "/changelog.gz", gzip_best(changelog(plan))));
    for (const auto& step : steps) {
        if (step) {
            error = *step;
            return std::nullopt;
        }
    }

    // What dpkg-gencontrol counts: each file in whole KiB, rounded up, and
    // one for each folder.
    long long kib = static_cast<long long>(tree.dir_count());
    // Lines take md5sum's form, the hex sum, two spaces, then the path relative to the root. They
    // are sorted so the same tree always gives the same bytes.
    std::string md5sums;
    std::vector<std::string> files = tree.files();
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        std::error_code ec;
        const auto size = fs::file_size(tree.root() / f, ec);
        // Rounds up: 1 byte counts 1 KiB, 1024 bytes count 1, 1500 bytes count (1500 + 1023) /
        // 1024 = 2.
        kib += static_cast<long long>((size + 1023) / 1024);
        const auto sum = md5_file_hex(tree.root() / f);
        if (!sum) {
            error = (tree.root() / f).string() + ": cannot read it back";
            return std::nullopt;
        }
        md5sums += *sum + "  " + f + "\n";
    }
    // All three run in order before any result is checked. The DEBIAN files bypass Tree, so they
    // are counted in neither Installed-Size nor md5sums. control has to wait for the loop above
    // because it carries the summed kib.
    for (const auto& step :
         {make_directory(tree.root() / "DEBIAN"),
          write_new_file(tree.root() / "DEBIAN/control", control_file(plan, kib)),
          write_new_file(tree.root() / "DEBIAN/md5sums", md5sums)}) {
        if (step) {
            error = *step;
            return std::nullopt;
        }
    }

    const std::string file_name = name + "_" + plan.version + "_all.deb";
    const fs::path built = stage.path() / file_name;
    // --root-owner-group makes every file in the archive owned by root rather than by the building
    // user; -Zxz compresses with xz.
    const RunResult run = run_program({"dpkg-deb", "--root-owner-group", "-Zxz", "--build",
                                       tree.root().string(), built.string()});
    if (run.status != 0) {
        error = "dpkg-deb could not build the package:\n" + run.output;
        return std::nullopt;
    }
    // Only the name is returned; the file lies in stage.path().
    return file_name;
}

}  // namespace tarnwick::authoring
