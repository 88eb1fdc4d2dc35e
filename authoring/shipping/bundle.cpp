// The self-contained archive of a game for x86-64 Linux: the engine, the
// shared libraries it needs that a desktop may lack (found beside it through
// $ORIGIN run paths), the fonts the world's texts need, the game, and a
// `play` script. Unpacked anywhere, ./play starts the game.

#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "common/markup.hpp"
#include "core/configcheck.hpp"
#include "output/writer.hpp"
#include "shipping/fonts.hpp"
#include "shipping/package.hpp"
#include "shipping/programs.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

// Libraries every Linux desktop has and that must be its own: the C library
// and the loader (they must match the kernel and each other), the C++ and
// GCC runtimes (a desktop's graphics drivers load their own, newer ones), and
// the display, graphics, audio and system-service libraries, which talk to
// the desktop's own servers and drivers. The archive leaves them out, and
// with them every library they load.
const char* const kHostLibraries[] = {
    "ld-linux",     "libc.so",      "libm.so",    "libdl.so",     "libpthread.so",
    "librt.so",     "libresolv.so", "libutil.so", "libanl.so",    "libstdc++.so",
    "libgcc_s.so",  "libX",         "libxcb",     "libGL",        "libEGL",
    "libOpenGL",    "libgbm.so",    "libdrm.so",  "libwayland-",  "libxkbcommon",
    "libvulkan.so", "libasound.so", "libpulse",   "libdbus-1.so", "libsystemd.so",
    "libudev.so",
};

bool host_library(const std::string& soname) {
    for (const char* prefix : kHostLibraries) {
        if (soname.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// A name that can be a file name in the archive and a word in the play
// script as it is: letters, digits, '.', '_', '+' and '-', not starting with
// '.' or '-'.
bool safe_name(const std::string& name) {
    if (name.empty() || name[0] == '.' || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// ICU's data as the engine needs it: the library of the break data alone
// that packaging/icu-break-data.sh made from this machine's ICU, beside this
// program in the build (archive-lib/) or where the tools' package installs it.
std::optional<fs::path> break_data_library(const std::string& soname) {
    if (soname.rfind("libicudata.so.", 0) != 0) {
        return std::nullopt;
    }
    const fs::path dir = program_dir();
    for (const fs::path& d : {dir / "archive-lib", dir / TARNWICK_ARCHIVE_LIBDIR}) {
        std::error_code ec;
        if (fs::is_regular_file(d / soname, ec)) {
            return d / soname;
        }
    }
    return std::nullopt;
}

// Text for an XML element, where control characters cannot stand.
std::string xml_text(const std::string& s) {
    std::string kept;
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x20) {
            kept += c;
        }
    }
    return escape_html(kept);
}

// fontconfig's configuration for the game: the fonts that come with it and
// none of the system's (a relative <dir> is taken from this file's folder).
// For each language the texts were laid out in, the families of the faces
// fontconfig offered for it on the packaging machine come first, in that
// machine's order, so that a character that two of the fonts have is drawn
// by the same one there and here (a part of a font covers too few characters
// for fontconfig to see the languages the whole font is made for).
std::string fonts_conf(const text::FontSet::Usage& usage,
                       const std::vector<std::string>& family_of) {
    std::string conf =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<!-- The fonts that come with the game, and their order for each language\n"
        "     as on the machine the game was packaged on. -->\n"
        "<fontconfig>\n"
        "  <dir prefix=\"relative\">.</dir>\n"
        "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n";
    // The rule for every language first: a language's own rule, later,
    // puts its families before these.
    std::vector<std::string> langs;
    if (usage.order.count("") != 0) {
        langs.push_back("");
    }
    for (const auto& [lang, faces] : usage.order) {
        if (!lang.empty()) {
            langs.push_back(lang);
        }
    }
    for (const std::string& lang : langs) {
        std::vector<std::string> families;
        for (int f : usage.order.at(lang)) {
            if (f < 0 || static_cast<std::size_t>(f) >= family_of.size()) {
                continue;
            }
            const std::string& family = family_of[static_cast<std::size_t>(f)];
            if (!family.empty() &&
                std::find(families.begin(), families.end(), family) == families.end()) {
                families.push_back(family);
            }
        }
        if (families.empty()) {
            continue;
        }
        conf += "  <match target=\"pattern\">\n";
        if (!lang.empty()) {
            conf += "    <test name=\"lang\" compare=\"eq\"><string>" + xml_text(lang) +
                    "</string></test>\n";
        }
        conf += "    <edit name=\"family\" mode=\"prepend\" binding=\"strong\">";
        for (const std::string& family : families) {
            conf += "<string>" + xml_text(family) + "</string>";
        }
        conf += "</edit>\n  </match>\n";
    }
    conf += "</fontconfig>\n";
    return conf;
}

std::string readme(const PackagePlan& plan, const std::string& top) {
    return plan.title + " " + plan.version +
           "\n"
           "\n"
           "A point-and-click exploration game made of still pictures, with the\n"
           "Tarnwick engine and everything it needs, for x86-64 Linux with the GNU C\n"
           "library " +
           gnu_get_libc_version() +
           " or newer and a desktop (X11 or Wayland). The game uses the\n"
           "desktop's own libraries for the display, graphics, sound and system\n"
           "services: X11 or Wayland, Mesa (libgbm, libdrm), ALSA and PulseAudio,\n"
           "D-Bus, systemd, the C++ runtime, and what those load, expat\n"
           "(libexpat.so.1) among them. Every other library it needs is in engine/.\n"
           "\n"
           "To play, run ./play in this folder (" +
           top +
           "). It may be\n"
           "anywhere, and read-only: the engine runs in a folder of your own,\n"
           "$XDG_STATE_HOME/" +
           plan.name + " (by default ~/.local/state/" + plan.name +
           "),\n"
           "where its log (tarnwick.log) goes. ./play --help and ./play --version\n"
           "answer; the game takes no other argument.\n"
           "\n"
           "The window has the size the game was made for: the places you can\n"
           "click are set in that window's pixels, so its size cannot be changed.\n"
           "\n"
           "engine/   the engine and the libraries it needs\n"
           "fonts/    the fonts its texts are drawn with\n"
           "game/     the game: config.json, images/ and the world\n"
           "licenses/ the copyright and licence of each part\n";
}

}  // namespace

std::optional<std::string> build_archive(const PackagePlan& plan, const StagingDir& stage,
                                         const fs::path& engine, std::string& summary,
                                         std::string& error) {
#if !defined(__x86_64__) || !defined(__linux__)
    (void)plan;
    (void)stage;
    (void)engine;
    (void)summary;
    error = "the archive is made for x86-64 Linux, and this is another machine: give --no-archive";
    return std::nullopt;
#else
    struct stat st {};
    if (::stat(engine.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(engine.c_str(), X_OK) != 0) {
        error = engine.string() +
                ": no engine there to put into the archive: give --engine FILE "
                "(or --no-archive)";
        return std::nullopt;
    }
    // The text box's font and each fallback font the texts need.
    const std::vector<std::string> font_files = used_font_files(plan.fonts.usage);
    if (font_files.empty()) {
        error = "no font was found for the texts";
        return std::nullopt;
    }

    // Every library the engine loads, and where this machine has it.
    const RunResult ldd = run_program({"ldd", engine.string()});
    if (ldd.status != 0) {
        error = "ldd " + engine.string() + " failed:\n" + ldd.output;
        return std::nullopt;
    }
    std::map<std::string, std::string> where;
    for (const LddEntry& e : parse_ldd(ldd.output)) {
        where[e.soname] = e.path;
    }
    auto needed_by = [&](const fs::path& file, std::vector<std::string>& out) {
        const RunResult run = run_program({"patchelf", "--print-needed", file.string()});
        out = lines_of(run.output);
        return run.status == 0;
    };
    // What the host's libraries load is the host's too: a process holds one
    // copy of each library, and the host's own libraries must get theirs
    // (a desktop that has them has what they need).
    std::set<std::string> host;
    std::deque<std::string> host_queue;
    for (const auto& [soname, path] : where) {
        if (host_library(soname)) {
            host_queue.push_back(soname);
        }
    }
    while (!host_queue.empty()) {
        const std::string soname = host_queue.front();
        host_queue.pop_front();
        if (!host.insert(soname).second || where[soname] == "not found") {
            continue;
        }
        std::vector<std::string> needed;
        needed_by(where[soname], needed);
        for (const std::string& n : needed) {
            if (where.count(n) != 0) {
                host_queue.push_back(n);
            }
        }
    }
    // From the engine through every library the archive holds.
    std::vector<std::string> bundled;
    std::set<std::string> seen;
    std::deque<fs::path> queue = {engine};
    while (!queue.empty()) {
        const fs::path file = queue.front();
        queue.pop_front();
        std::vector<std::string> needed;
        if (!needed_by(file, needed)) {
            error = "patchelf cannot read " + file.string();
            return std::nullopt;
        }
        for (const std::string& soname : needed) {
            if (host_library(soname) || host.count(soname) != 0 || !seen.insert(soname).second) {
                continue;
            }
            const auto it = where.find(soname);
            if (it == where.end() || it->second == "not found" || !safe_name(soname)) {
                error = engine.string() + " needs " + soname + ", which this machine lacks";
                return std::nullopt;
            }
            bundled.push_back(soname);
            queue.push_back(it->second);
        }
    }

    // plan.name and plan.version passed their checks: safe as a file name.
    const std::string top = plan.name + "-" + plan.version + "-x86_64";
    const fs::path root = stage.path() / top;
    std::vector<std::optional<std::string> > steps;
    for (const char* dir : {"", "engine", "engine/lib", "fonts", "game", "licenses"}) {
        steps.push_back(make_directory(root / dir));
    }
    const fs::path engine_copy = root / "engine/tarnwick";
    steps.push_back(copy_to_new_file(engine, engine_copy, 0755));
    std::string icu_data;
    for (const std::string& soname : bundled) {
        fs::path source = where[soname];
        if (soname.rfind("libicudata.so.", 0) == 0) {
            if (const auto small = break_data_library(soname)) {
                source = *small;
                icu_data = ", ICU's break data";
            } else {
                std::cerr << "tarnwick-world package: warning: no " << soname
                          << " of ICU's break data alone beside this program (the build makes "
                             "archive-lib/"
                          << soname << "): the archive carries ICU's whole data\n";
                icu_data = ", ICU's whole data";
            }
        }
        steps.push_back(copy_to_new_file(source, root / "engine/lib" / soname));
    }
    for (const std::string& d : plan.dirs) {
        steps.push_back(make_directory(root / "game" / d));
    }
    for (const GameFile& f : plan.files) {
        steps.push_back(copy_to_new_file(f.source, root / "game" / f.target));
    }
    // The fonts, whole or the part of them the texts use (font_part). They
    // keep their file names where those are plain (a part adds its face's
    // number); the play script names the primary one.
    std::set<std::string> font_names;
    auto font_name = [&](std::string name, const std::string& extension) {
        if (!safe_name(name) || name == "fonts.conf" || font_names.count(name) != 0) {
            name = "font-" + std::to_string(font_names.size() + 1) + extension;
        }
        font_names.insert(name);
        return name;
    };
    const text::FontSet::Usage& usage = plan.fonts.usage;
    std::vector<std::string> family_of(usage.faces.size());
    std::map<std::string, std::string> copied;  // a font file taken whole -> its name
    std::string primary;
    std::size_t font_count = 0;
    for (std::size_t i = 0; i < usage.faces.size(); ++i) {
        const auto& face = usage.faces[i];
        if (i != 0 && face.chars.empty()) {
            continue;
        }
        FontPart part;
        if (const auto problem = font_part(face, part)) {
            error = *problem;
            return std::nullopt;
        }
        family_of[i] = part.family;
        std::string name;
        if (!part.whole) {
            const fs::path file(face.file);
            name =
                font_name(file.stem().string() + "-" + std::to_string(face.index) + ".otf", ".otf");
            steps.push_back(write_new_file(root / "fonts" / name, part.data));
            ++font_count;
        } else if (const auto found = copied.find(face.file); found != copied.end()) {
            name = found->second;
        } else {
            name = font_name(fs::path(face.file).filename().string(), ".ttf");
            steps.push_back(copy_to_new_file(face.file, root / "fonts" / name));
            copied[face.file] = name;
            ++font_count;
        }
        if (i == 0) {
            primary = name;
        }
    }
    steps.push_back(write_new_file(root / "fonts/fonts.conf", fonts_conf(usage, family_of)));
    const std::string setup =
        "here=$(dirname -- \"$(readlink -f -- \"$0\")\")\n"
        "# The fonts that come with the game: the text box's own, and through\n"
        "# fontconfig those for the characters it lacks.\n"
        "TARNWICK_FONT=${TARNWICK_FONT:-$here/fonts/" +
        primary +
        "}\n"
        "FONTCONFIG_FILE=$here/fonts/fonts.conf\n"
        "export TARNWICK_FONT FONTCONFIG_FILE\n";
    steps.push_back(write_new_file(
        root / "play",
        launcher_script(
            plan, "Starts the game " + plan.name + " with the Tarnwick engine that comes with it.",
            "$here/game", "\"$here/engine/tarnwick\"", setup),
        0755));
    steps.push_back(write_new_file(root / "README.txt", readme(plan, top)));
    for (const auto& step : steps) {
        if (step) {
            error = *step;
            return std::nullopt;
        }
    }

    // The copied engine keeps its symbols but not its debugging data.
    if (find_program("strip")) {
        const RunResult strip = run_program({"strip", "--strip-debug", engine_copy.string()});
        if (strip.status != 0) {
            error = "strip " + engine_copy.string() + " failed:\n" + strip.output;
            return std::nullopt;
        }
    }
    // The engine finds its libraries in lib/ beside it, and each library
    // finds the others beside itself.
    std::vector<std::vector<std::string> > patches = {
        {"patchelf", "--set-rpath", "$ORIGIN/lib", engine_copy.string()}};
    for (const std::string& soname : bundled) {
        patches.push_back(
            {"patchelf", "--set-rpath", "$ORIGIN", (root / "engine/lib" / soname).string()});
    }
    for (const auto& argv : patches) {
        const RunResult run = run_program(argv);
        if (run.status != 0) {
            error = "patchelf could not set the run path of " + argv.back() + ":\n" + run.output;
            return std::nullopt;
        }
    }

    // The copyright and licence of every part that came from a Debian package.
    std::vector<fs::path> parts = {engine};
    for (const std::string& soname : bundled) {
        parts.push_back(where[soname]);
    }
    parts.insert(parts.end(), font_files.begin(), font_files.end());
    std::set<std::string> licensed;
    for (const fs::path& part : parts) {
        const std::string package = debian_package_of(part);
        if (package.empty() || !licensed.insert(package).second) {
            continue;
        }
        const fs::path copyright = "/usr/share/doc/" + package + "/copyright";
        std::error_code ec;
        if (fs::is_regular_file(copyright, ec)) {
            if (auto problem =
                    copy_to_new_file(copyright, root / "licenses" / (package + ".copyright"))) {
                error = *problem;
                return std::nullopt;
            }
        }
    }
    if (!plan.licence.empty()) {
        if (auto problem = copy_to_new_file(plan.licence, root / "licenses/game")) {
            error = *problem;
            return std::nullopt;
        }
    }

    const std::string file_name = top + ".tar.gz";
    const fs::path built = stage.path() / file_name;
    const RunResult tar =
        run_program({"tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner", "-C",
                     stage.path().string(), "-czf", built.string(), "--", top});
    if (tar.status != 0) {
        error = "tar could not make the archive:\n" + tar.output;
        return std::nullopt;
    }
    summary = "the engine, " + std::to_string(bundled.size()) + " libraries" + icu_data + ", " +
              std::to_string(font_count) + " fonts";
    return file_name;
#endif
}

}  // namespace tarnwick::authoring
