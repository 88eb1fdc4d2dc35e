/*
 * Builds the `package` subcommand's outputs: a Debian package of a game and, unless --no-archive
 * is given, a standalone archive with the engine. run_package parses and validates the arguments,
 * checks that the needed programs and the engine exist, runs the checker, then has make_plan
 * gather every name, file, folder, font and licence into a PackagePlan before anything is written.
 * make_plan refuses worlds a package could not carry whole, such as rooms, pictures, sounds or
 * icons outside the world folder, or an output folder inside it. Both outputs are then built in
 * one staging folder and published together. The text helpers turn free text into forms a control
 * field, a desktop entry, a man page or the generated launcher shell script can hold.
 */
#include "shipping/package.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <system_error>
#include <utility>

#include "check/checker.hpp"
#include "common/gamedir.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "core/configcheck.hpp"
#include "engine/startup.hpp"
#include "shipping/programs.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

// The version comes from the preprocessor macro TARNWICK_ENGINE_VERSION, fixed when this program
// is built.
const char* engine_package_version() {
    return TARNWICK_ENGINE_VERSION;
}

// ---------------------------------------------------------------------------
// Names and texts

namespace {

// ASCII only and independent of the locale: upper-case letters and every byte of 0x80 or above
// give false.
bool is_lower_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_length(const std::string& s, std::size_t i) {
    // Precondition: i < s.size(). The code point is built from the lead byte's payload bits and
    // six bits from each continuation byte. For example, "é" is C3 A9: n = 2, cp = 0x03, then
    // (0x03 << 6) | 0x29 = 0xE9, so 2 is returned.
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned long cp = 0;
    // ASCII control bytes also give 1; one_line and plain_file_name test for those themselves.
    if (b < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only encode code points below 0x80, which are
    // overlong two-byte forms.
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
        cp = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        cp = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string counts as invalid and is not read past the end.
    if (i + n > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        // Every continuation byte must have the form 10xxxxxx.
        if ((c & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (c & 0x3f);
    }
    // Two-byte overlongs were already excluded by the lead range, so only the three- and four-byte
    // minimums are checked here.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
    if (overlong || surrogate || cp > 0x10ffff) {
        return 0;
    }
    // C1 controls (U+0080..U+009F) are control characters too.
    if (n == 2 && cp < 0xa0) {
        return 0;
    }
    return n;
}

}  // namespace

// Lower-cases the ASCII transliteration and keeps only a-z and 0-9, folding each run of other
// characters into one '-'. For example, "The Lost Key!" becomes "the-lost-key-", and the trailing
// hyphen is then removed.
std::optional<std::string> package_name_from_title(const std::string& title) {
    std::string name;
    for (char c : ascii_transliteration(title)) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (is_lower_alnum(c)) {
            name += c;
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    while (!name.empty() && name.back() == '-') {
        name.pop_back();
    }
    // The built name can only break two rules, being under two characters or being "tarnwick". For
    // example, a title of "?" gives "" and therefore nullopt.
    if (package_name_problem(name)) {
        return std::nullopt;
    }
    return name;
}

// The rules are those of Debian package names plus the engine's reserved name. Only the first rule
// broken is reported.
std::optional<std::string> package_name_problem(const std::string& name) {
    if (name.size() < 2) {
        return std::string("a package name has at least two characters");
    }
    if (!is_lower_alnum(name[0])) {
        return std::string("a package name starts with a lower-case letter or a digit");
    }
    for (char c : name) {
        if (!is_lower_alnum(c) && c != '+' && c != '-' && c != '.') {
            return std::string(
                "a package name holds only lower-case letters (a-z), digits, '+', '-' and '.'");
        }
    }
    if (name == "tarnwick") {
        return std::string("\"tarnwick\" is the engine's own package");
    }
    return std::nullopt;
}

std::optional<std::string> version_problem(const std::string& version) {
    // The emptiness test comes first, so version[0] is never read on an empty string.
    if (version.empty() || version[0] < '0' || version[0] > '9') {
        return std::string("a version starts with a digit");
    }
    if (version.size() > 64) {
        return std::string("a version has at most 64 characters");
    }
    // '-' and ':' are refused because Debian versions give them other meanings (revision and
    // epoch). The '~' is kept for versions that must sort lower.
    for (char c : version) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '~';
        if (!ok) {
            return std::string("a version holds only letters, digits, '.', '+' and '~'");
        }
    }
    return std::nullopt;
}

std::optional<std::string> maintainer_problem(const std::string& maintainer) {
    // The name is not checked here beyond requiring text before " <".
    const std::size_t open = maintainer.find('<');
    const std::size_t close = maintainer.find('>');
    const std::string problem = "a maintainer is written \"Name <address@host>\"";
    // The tests run in order, so open is known to be at least 1 before maintainer[open - 1] is
    // read. An empty string fails at the first test, open == npos. Together they require exactly
    // one '<', a space just before it, and '>' as the last character.
    if (open == std::string::npos || open == 0 || close != maintainer.size() - 1 || close < open ||
        maintainer.find('<', open + 1) != std::string::npos || maintainer[open - 1] != ' ') {
        return problem;
    }
    // The characters that end or quote a name or an address in a mail header
    // are what Debian's tools read the field by.
    if (one_line(maintainer, maintainer.size()) != maintainer ||
        maintainer.find_first_of(",\";:()[]\\") != std::string::npos) {
        return problem + ", on one line, without any of , \" ; : ( ) [ ] \\";
    }
    const std::string address = maintainer.substr(open + 1, close - open - 1);
    const std::size_t at = address.find('@');
    // The address needs text on both sides of its first '@', and after it no space, angle bracket
    // or second '@'.
    if (at == std::string::npos || at == 0 || at + 1 == address.size() ||
        address.find_first_of(" <>@", at + 1) != std::string::npos) {
        return problem;
    }
    return std::nullopt;
}

// Returns `text` as one line of at most max_chars code points. Control characters and invalid
// bytes become a space, runs of spaces collapse, and leading and trailing spaces are dropped.
// Longer text ends in "...". For example, one_line("abcdefgh", 5) gives "ab...".
std::string one_line(const std::string& text, std::size_t max_chars) {
    std::string out;
    std::size_t chars = 0;
    bool cut = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8_length(text, i);
        const auto b = static_cast<unsigned char>(text[i]);
        // An invalid byte advances by one byte, so a run of them still yields at most one space,
        // because the next one sees out.back() == ' '.
        if (n == 0 || b < 0x20 || b == 0x7f) {
            n = std::max<std::size_t>(n, 1);
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
                ++chars;
            }
            i += n;
            continue;
        }
        // A space is kept only after a non-space, which both drops leading spaces and collapses
        // runs.
        if (text[i] == ' ' && (out.empty() || out.back() == ' ')) {
            ++i;
            continue;
        }
        // The cut is noticed only when one more character would be appended, so a text of exactly
        // max_chars characters is kept whole, with no "...".
        if (chars == max_chars) {
            cut = true;
            break;
        }
        out.append(text, i, n);
        ++chars;
        i += n;
    }
    if (cut) {
        // Room for "..." within max_chars, cut at a character boundary.
        std::size_t keep = max_chars > 3 ? max_chars - 3 : 0;
        std::size_t i = 0;
        // out holds only sequences utf8_length accepted, so each step moves by a whole character,
        // never into the middle of one.
        for (std::size_t c = 0; c < keep && i < out.size(); ++c) {
            i += utf8_length(out, i);
        }
        out.resize(i);
        // Spaces before the cut are removed so the result never reads "word ...".
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        out += "...";
    }
    // Removes a trailing space left by a final control character or space.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// Only backslash is escaped, because Desktop Entry files treat it as an escape character; a line
// break in `line` passes through unchanged.
std::string desktop_value(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string roff_text(const std::string& line) {
    std::string out;
    // In roff, a line that begins with '.' or '\'' is a request. The zero-width "\&" makes it
    // print as text.
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
        out += "\\&";
    }
    for (char c : line) {
        // "\e" prints a literal backslash. "\-" prints a real minus, so that "-o DIR" set as "\-o
        // DIR" can be copied from the man page.
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

std::string launcher_script(const PackagePlan& plan, const std::string& comment,
                            const std::string& game_dir, const std::string& engine,
                            const std::string& setup) {
    // plan.name passed package_name_problem(): [a-z0-9+.-] only, and
    // plan.version version_problem(): [A-Za-z0-9.+~] only, which no shell
    // takes for anything but themselves.
    const std::string& name = plan.name;
    return "#!/bin/sh\n"
           "# " +
           comment +
           "\n"
           "#\n"
           "# The engine reads config.json, images/ and the world from its working\n"
           "# directory and writes its log there. The game's own folder may be\n"
           "# read-only, so the engine runs in a folder of the player's own,\n"
           "# $XDG_STATE_HOME/" +
           name + " (by default ~/.local/state/" + name +
           "),\n"
           "# which holds the log and a link to each of the game's files. The links\n"
           "# are made anew at every start, so a game that was moved is still found;\n"
           "# a real file put in place of a link (a config.json of the player's own)\n"
           "# is left alone.\n"
           "set -eu\n"
           "# The engine takes no arguments; those a player may try are answered\n"
           "# here, and any other is refused rather than ignored.\n"
           "usage=\"usage: ${0##*/} [--help | --version]\"\n"
           "if [ $# -gt 0 ]; then\n"
           "    case $#:$1 in\n"
           "    1:-h | 1:--help)\n"
           "        printf '%s\\n' \"$usage\" \\\n"
           "            'Starts the game " +
           name + " " + plan.version +
           " with the Tarnwick engine, in a folder of' \\\n"
           "            'your own: $XDG_STATE_HOME/" +
           name + " (by default ~/.local/state/" + name +
           ").'\n"
           "        exit 0\n"
           "        ;;\n"
           "    1:--version)\n"
           "        echo '" +
           name + " " + plan.version +
           "'\n"
           "        exit 0\n"
           "        ;;\n"
           "    esac\n"
           "    printf '%s: unknown argument: %s\\n%s\\n' \"${0##*/}\" \"$1\" \"$usage\" >&2\n"
           "    exit 2\n"
           "fi\n" +
           setup + "game=" + game_dir +
           "\n"
           "state_home=${XDG_STATE_HOME:-}\n"
           "case $state_home in\n"
           "/*) ;;\n"
           "*)\n"
           "    if [ -z \"${HOME:-}\" ]; then\n"
           "        echo \"" +
           name +
           ": HOME is not set, so there is no folder to run the game in\" >&2\n"
           "        exit 1\n"
           "    fi\n"
           "    state_home=$HOME/.local/state\n"
           "    ;;\n"
           "esac\n"
           "work=$state_home/" +
           name +
           "\n"
           "mkdir -p -- \"$work\"\n"
           "for entry in \"$game\"/*; do\n"
           "    link=$work/${entry##*/}\n"
           "    if [ -L \"$link\" ] || [ ! -e \"$link\" ]; then\n"
           "        ln -sfn -- \"$entry\" \"$link\"\n"
           "    fi\n"
           "done\n"
           "cd -- \"$work\"\n"
           "exec " +
           engine + "\n";
}

// run_package checks this list before building anything. dpkg-deb is always needed, and the other
// four programs only for the archive.
std::vector<NeededProgram> needed_programs(bool archive) {
    std::vector<NeededProgram> needed = {
        {"dpkg-deb", "dpkg", "to build the Debian package"},
    };
    if (archive) {
        needed.push_back(
            {"patchelf", "patchelf", "to point the archive's engine at its libraries"});
        needed.push_back({"ldd", "libc-bin", "to find the libraries the archive's engine loads"});
        needed.push_back({"tar", "tar", "to make the archive"});
        needed.push_back({"gzip", "gzip", "to compress the archive"});
    }
    return needed;
}

// ---------------------------------------------------------------------------
// The plan

namespace {

// The order is the order of preference: make_plan takes the first name that exists.
const char* const kLicenceNames[] = {"COPYING",     "LICENSE",     "LICENCE",
                                     "COPYING.txt", "LICENSE.txt", "LICENSE.md"};

// Whether a file name can go into a package: no control characters (a line
// break would split DEBIAN/md5sums), valid UTF-8 not required.
bool plain_file_name(const std::string& name) {
    // Bytes 0x80 and above pass, so names in any encoding are accepted.
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            return false;
        }
    }
    return true;
}

// Adds every file of the world directory, recursively, in a stable order.
// Hidden entries (".git", editor swap files) stay out. Links are followed as
// the engine follows them; a folder reached twice (a link loop) is taken once.
std::optional<std::string> add_world_files(const GameDir& game, PackagePlan& plan) {
    // Walks the tree with an explicit stack rather than recursion. Because stat follows links, a
    // folder is identified by its (device, inode) pair and a second visit is skipped. Each file
    // becomes world_dir/... in plan.files and each folder an entry in plan.dirs. The first problem
    // found stops the walk and is returned.
    const fs::path world_fs = game.fs_path(game.world_dir);
    const std::string& world_dir = game.world_dir;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::pair<fs::path, std::string>> pending = {{world_fs, world_dir}};
    while (!pending.empty()) {
        const auto [dir, target] = pending.back();
        pending.pop_back();
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) {
            continue;
        }
        std::error_code ec;
        std::vector<fs::path> entries;
        // The error_code overloads turn an unreadable folder into a message rather than an
        // exception.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(it->path());
        }
        if (ec) {
            return dir.string() + ": cannot read the folder: " + ec.message();
        }
        // Sorting makes the package's contents and their order the same on every run, whatever
        // order the file system lists them in.
        std::sort(entries.begin(), entries.end());
        std::vector<std::pair<fs::path, std::string>> subdirs;
        for (const fs::path& entry : entries) {
            const std::string name = entry.filename().string();
            // A hidden folder is skipped together with everything below it.
            if (name.empty() || name[0] == '.') {
                continue;
            }
            if (!plain_file_name(name)) {
                return entry.string() + ": a file name with a control character cannot be packaged";
            }
            std::string entry_target = target;
            entry_target += '/';
            entry_target += name;
            // A link is taken only to a file inside the game folder, and a
            // linked folder is never walked into: either could bring in files
            // from anywhere (the checker reports both).
            if (fs::is_symlink(entry, ec)) {
                if (const auto outside = outside_game(game, entry_target)) {
                    return *outside + ": only the game's own files can be packaged";
                }
                if (fs::is_directory(entry, ec)) {
                    return entry.string() +
                           " is a symbolic link to a folder, which a package does not walk into";
                }
            }
            // Links to folders were already refused above, so a directory here is a real folder.
            if (fs::is_directory(entry, ec)) {
                plan.dirs.push_back(entry_target);
                subdirs.emplace_back(entry, entry_target);
            } else if (fs::is_regular_file(entry, ec)) {
                plan.files.push_back({entry, entry_target});
            } else {
                // Sockets, FIFOs, devices and dangling links all end here.
                return entry.string() + ": neither a file nor a folder (a broken link?)";
            }
        }
        // Depth first, in name order.
        pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
    }
    return std::nullopt;
}

// The world directory as config.json names it, if a package can hold it: a
// folder inside the game directory, named without "..", "." or hidden parts.
std::optional<std::string> world_dir_problem(const std::string& world_dir) {
    // For example, "./world" normalises to "world" and "world/" has an empty filename, so both are
    // refused. The loop refuses any part starting with '.', which includes ".." and ".".
    const fs::path p(world_dir);
    if (p.is_absolute()) {
        return std::string(
            "is an absolute path; a packaged game holds its world in a folder of "
            "the game directory");
    }
    if (p.lexically_normal().generic_string() != p.generic_string() || p.filename().empty()) {
        return std::string(
            "must be written plainly (no \"./\", \"//\" or trailing '/') for "
            "the world to be packaged");
    }
    for (const fs::path& part : p) {
        const std::string s = part.string();
        if (s.empty() || s[0] == '.') {
            return std::string(
                "must name a folder inside the game directory whose name does not "
                "start with '.' for the world to be packaged");
        }
        if (!plain_file_name(s)) {
            return std::string("holds a control character");
        }
    }
    return std::nullopt;
}

// The log file as config.json names it, if the game can run in the player's
// working folder with it: a plain file name there, or no log file at all.
std::optional<std::string> log_file_problem(const nlohmann::json& config,
                                            const std::string& world_dir) {
    const nlohmann::json& file = config["log"]["file"];
    // A missing, non-string or empty log.file means no log file, which is acceptable.
    if (!file.is_string() || file.get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    const std::string name = file.get<std::string>();
    // The first part of the world path, such as "data" for "data/world", is also a link in the
    // player's folder, so a log file of that name would collide with it.
    const std::string world_top = fs::path(world_dir).begin()->string();
    // The log is created in the launcher's working folder, so the name can hold no folder part.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return "log.file \"" + name +
               "\" is not a plain file name: a packaged game writes its log into the player's "
               "own folder, where only a name such as \"tarnwick.log\" can be made";
    }
    // config.json, images and the world's top folder are linked into the same folder, so a log
    // with one of these names would take the place of a game file.
    if (name == "config.json" || name == "images" || name == world_top) {
        return "log.file \"" + name + "\" is the name of one of the game's own files";
    }
    return std::nullopt;
}

// The optionals stay empty unless given on the command line; make_plan then derives name, version
// and maintainer itself. archive is cleared by --no-archive, and werror is passed on to the
// checker.
struct PackageArgs {
    std::string game_dir = ".";
    std::string out_dir;
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> maintainer;
    std::optional<std::string> engine;
    bool archive = true;
    bool werror = false;
};

std::optional<std::string> default_maintainer() {
    const char* full = std::getenv("DEBFULLNAME");
    const char* email = std::getenv("DEBEMAIL");
    if (email == nullptr || *email == '\0') {
        email = std::getenv("EMAIL");
    }
    if (email == nullptr || *email == '\0') {
        return std::nullopt;
    }
    const std::string address = email;
    // DEBEMAIL may hold "Name <address>" itself, as dch takes it.
    if (address.find('<') != std::string::npos) {
        return address;
    }
    if (full == nullptr || *full == '\0') {
        return std::nullopt;
    }
    return std::string(full) + " <" + address + ">";
}

// Builds the plan; returns the failure in words.
std::optional<std::string> make_plan(const PackageArgs& args, PackagePlan& plan) {
    // The order of the steps matters. The world folder's form is checked before add_world_files
    // walks it, and the package name is settled before it can stand in for an empty title.
    const GameDirLoad load = load_game_dir(args.game_dir);
    if (!load.game) {
        return load.error;
    }
    const GameDir& game = *load.game;
    const WorldGraph graph = scan_world(game);
    if (!graph.world_doc) {
        return game.fs_path(graph.world_path) + ": " + graph.world_problem;
    }
    const nlohmann::json& world = *graph.world_doc;
    const std::string config_path = game.fs_path("config.json");
    const std::string world_path = game.fs_path(graph.world_path);

    if (const auto problem = world_dir_problem(game.world_dir)) {
        return config_path + ": world \"" + game.world_dir + "\" " + *problem;
    }
    if (const auto problem = log_file_problem(game.config, game.world_dir)) {
        return config_path + ": " + *problem;
    }

    // run_package runs the checker before make_plan, and the world's name is read as a string
    // here. The title is kept to 200 characters on one line.
    plan.title = one_line(world["name"].get<std::string>(), 200);
    if (args.name) {
        plan.name = *args.name;
    } else if (const auto made = package_name_from_title(plan.title)) {
        plan.name = *made;
    } else {
        return world_path + ": no package name can be made from the name \"" + plan.title +
               "\" (written in ASCII, it needs two or more letters or digits, and not "
               "\"tarnwick\"): give one with --name";
    }
    // An empty title cannot produce a package name, so this point is reached only when --name was
    // given, and the name becomes the title.
    if (plan.title.empty()) {
        plan.title = plan.name;
    }
    // Priority: --version (already validated by run_package), then world.json's "version"
    // (validated here), then "1.0".
    if (args.version) {
        plan.version = *args.version;
    } else if (const auto v = world.find("version"); v != world.end()) {
        if (!v->is_string()) {
            return world_path + ": version must be a text, such as \"1.0\"";
        }
        plan.version = v->get<std::string>();
        if (const auto problem = version_problem(plan.version)) {
            return world_path + ": version \"" + one_line(plan.version, 80) +
                   "\" cannot be a package's version: " + *problem;
        }
    } else {
        plan.version = "1.0";
    }
    // The longest file a run makes is NAME-VERSION-x86_64.tar.gz, and no
    // file system takes a name over 255 bytes.
    if (plan.name.size() + plan.version.size() + std::strlen("--x86_64.tar.gz") > 255) {
        return "the package name (" + std::to_string(plan.name.size()) +
               " characters) and version (" + std::to_string(plan.version.size()) +
               ") make file names longer than a file system takes: give a shorter name with "
               "--name (or version with --version)";
    }
    // --maintainer was validated by run_package. A maintainer built from the environment is
    // checked here.
    if (args.maintainer) {
        plan.maintainer = *args.maintainer;
    } else if (const auto m = default_maintainer()) {
        plan.maintainer = *m;
        if (const auto problem = maintainer_problem(plan.maintainer)) {
            return "the maintainer \"" + one_line(plan.maintainer, 80) +
                   "\" made from DEBFULLNAME and DEBEMAIL cannot be used: " + *problem;
        }
    } else {
        return "no maintainer for the package: give --maintainer \"Your Name <you@example.org>\" "
               "(or set DEBFULLNAME and DEBEMAIL)";
    }

    // Besides the world, the plan carries config.json, the images folder and the indicator files.
    // It also carries each ancestor of the world folder, so that "data/world" adds "data" and
    // "data/world".
    plan.window = window_size(game.config);
    plan.files.push_back({config_path, "config.json"});
    plan.dirs.push_back("images");
    for (const auto& [key, file] : indicator_files()) {
        plan.files.push_back({game.fs_path(file), file});
    }
    std::string parent;
    for (const fs::path& part : fs::path(game.world_dir)) {
        parent += (parent.empty() ? "" : "/") + part.string();
        plan.dirs.push_back(parent);
    }
    const fs::path world_fs = game.fs_path(game.world_dir);
    // This covers the files added so far; the world's own files are checked inside
    // add_world_files.
    for (const GameFile& f : plan.files) {
        if (const auto outside = outside_game(game, f.target)) {
            return *outside + ": only the game's own files can be packaged";
        }
    }
    if (const auto problem = add_world_files(game, plan)) {
        return *problem;
    }

    // The package carries the world directory, and the launcher links only
    // it (with config.json and images/) into the player's folder: a room or
    // picture named from outside it would be missing from the game.
    const auto in_world = [&](const std::string& engine_path) -> std::optional<std::string> {
        // The prefix ends in '/' so a world named "world" does not accept paths under "world2".
        const auto inside = package_path(engine_path);
        const std::string world_prefix = game.world_dir + "/";
        if (!inside || inside->compare(0, world_prefix.size(), world_prefix) != 0) {
            return engine_path + " lies outside the world directory " + game.world_dir +
                   ", which is what a package carries: move it into the world directory";
        }
        return std::nullopt;
    };
    for (const auto& [key, node] : graph.rooms) {
        if (!node.doc) {
            continue;
        }
        std::optional<std::string> problem = in_world(node.path);
        for (const std::string& picture : room_pictures(graph, game, node)) {
            // The ternary keeps the first problem of a room and stops calling in_world once one is
            // found.
            problem = problem ? problem : in_world(picture);
        }
        for (const std::string& sound : room_sounds(graph, game, node)) {
            problem = problem ? problem : in_world(sound);
        }
        if (problem) {
            return *problem;
        }
    }
    for (const ItemInfo& item : graph.state.item_info) {
        // Item icons are named relative to the world folder, so the folder is joined on before the
        // check.
        if (const auto problem = in_world(game.world_dir + "/" + item.icon)) {
            return *problem;
        }
    }

    // The checker passed, so the first room loaded and names its picture.
    const RoomNode* first = graph.room(graph.first_room);
    if (first == nullptr || !first->doc) {
        return world_path + ": the first room cannot be read";
    }
    // The picture path is the first room's "image", resolved under the world folder.
    plan.first_picture =
        game.fs_path(game.world_dir + "/" + (*first->doc)["image"].get<std::string>());

    // The fonts every text a room shows is drawn with.
    if (auto problem = find_game_fonts(game, graph, plan.fonts)) {
        return *problem;
    }

    for (const char* licence : kLicenceNames) {
        const fs::path p = game.fs_path(licence);
        std::error_code ec;
        // symlink_status makes a dangling link count as present, so it reaches the checks below
        // instead of being skipped.
        if (!fs::exists(fs::symlink_status(p, ec))) {
            continue;
        }
        // A licence that cannot be carried is said so, not passed over as if
        // the author had stated none.
        if (const auto outside = outside_game(game, licence)) {
            return *outside + ": the licence must be the game's own file";
        }
        if (!fs::is_regular_file(p, ec)) {
            return p.string() +
                   " is not a regular file (a folder, a FIFO or a device), so it cannot be "
                   "the package's licence: put the licence text in it";
        }
        plan.licence = p;
        break;
    }

    // The output must not land inside the world, or the next package would
    // hold this one.
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists, so a link cannot hide that the
    // output lies inside the world. The relative path is "." or a plain name when the output is
    // inside, which is refused. It starts with ".." when the output is outside, and is empty when
    // no relative path exists.
    const fs::path out = fs::weakly_canonical(args.out_dir, ec);
    const fs::path world_real = fs::weakly_canonical(world_fs, ec);
    const std::string rel = out.lexically_relative(world_real).generic_string();
    if (!rel.empty() && rel != ".." && rel.rfind("../", 0) != 0) {
        return args.out_dir + ": the output folder lies inside the world directory " +
               world_fs.string() + "; choose one outside it";
    }
    plan.out_dir = args.out_dir;
    return std::nullopt;
}

// The exit statuses listed here are kToolOk, kToolFindings and kToolCannotRun, as run_package
// returns them.
const char* kPackageUsage =
    "usage: tarnwick-world package [GAME_DIR] -o DIR [options]\n"
    "\n"
    "Checks the game directory GAME_DIR (default: the current directory) as\n"
    "'tarnwick-world check' does, and refuses it when it has errors. Otherwise\n"
    "writes into DIR:\n"
    "  NAME_VERSION_all.deb        a Debian package of the game, for players with\n"
    "                              the engine's package (tarnwick) installed\n"
    "  NAME-VERSION-x86_64.tar.gz  the game with the engine, the libraries and the\n"
    "                              fonts it needs: unpacked anywhere, ./play starts it\n"
    "\n"
    "  --name NAME            package and command name (default: world.json's name\n"
    "                         in lower case, words joined with '-')\n"
    "  --version VERSION      (default: world.json's \"version\", else 1.0)\n"
    "  --maintainer \"NAME <EMAIL>\"\n"
    "                         who answers for the package (default: DEBFULLNAME\n"
    "                         and DEBEMAIL from the environment)\n"
    "  --engine FILE          the engine for the archive (default: the tarnwick\n"
    "                         beside tarnwick-world)\n"
    "  --no-archive           write only the Debian package\n"
    "  --werror               refuse a world with warnings too\n"
    "  --web                  write instead a folder any web server can serve, the\n"
    "                         game played in a browser ('tarnwick-world package\n"
    "                         --web --help' says more)\n"
    "\n"
    "exit status: 0 written, 1 the world has errors (nothing written), 2 the\n"
    "command cannot run (bad arguments, no config.json, a name or version that\n"
    "cannot be used, a folder that cannot be written)\n";

// The engine beside this program: build/tarnwick next to build/tarnwick-world,
// /usr/bin/tarnwick next to /usr/bin/tarnwick-world.
fs::path default_engine() {
    // /proc/self/exe is a Linux path. When it cannot be read, the bare name "tarnwick" is used,
    // which stat later resolves against the current folder, not PATH.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "tarnwick";
    }
    return self.parent_path() / "tarnwick";
}

}  // namespace

// Validates the arguments, checks the programs and the engine, runs the checker, plans, then
// builds and publishes. Every failure before publishing returns before the output folder is
// touched.
int run_package(const Args& args) {
    PackageArgs parsed;
    bool have_game = false;
    const std::string me = "tarnwick-world package: ";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option. When an option is given twice, its last value wins.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= args.size()) {
                std::cerr << me << a << " needs a value\n";
                return false;
            }
            into = args[++i];
            return true;
        };
        // --help answers at once, wherever it stands among the other arguments.
        if (a == "-h" || a == "--help") {
            std::cout << kPackageUsage;
            return kToolOk;
        }
        std::optional<std::string> out;
        if (a == "-o" || a == "--output") {
            if (!value(out)) {
                return kToolCannotRun;
            }
            parsed.out_dir = *out;
        } else if (a == "--name") {
            if (!value(parsed.name)) {
                return kToolCannotRun;
            }
        } else if (a == "--version") {
            if (!value(parsed.version)) {
                return kToolCannotRun;
            }
        } else if (a == "--maintainer") {
            if (!value(parsed.maintainer)) {
                return kToolCannotRun;
            }
        } else if (a == "--engine") {
            if (!value(parsed.engine)) {
                return kToolCannotRun;
            }
        } else if (a == "--no-archive") {
            parsed.archive = false;
        } else if (a == "--werror") {
            parsed.werror = true;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << me << "unknown option '" << terminal_safe(a) << "'\n\n" << kPackageUsage;
            return kToolCannotRun;
        } else if (have_game) {
            std::cerr << me << "one game directory only\n\n" << kPackageUsage;
            return kToolCannotRun;
        } else {
            parsed.game_dir = a;
            have_game = true;
        }
    }
    if (parsed.out_dir.empty()) {
        std::cerr << me << "no output folder given (-o DIR)\n\n" << kPackageUsage;
        return kToolCannotRun;
    }
    // Values from the command line are checked before any work is done. Each is shown through
    // one_line(..., 80) so the message stays short and on one line.
    if (parsed.name) {
        if (const auto problem = package_name_problem(*parsed.name)) {
            std::cerr << me << "--name \"" << one_line(*parsed.name, 80) << "\": " << *problem
                      << "\n";
            return kToolCannotRun;
        }
    }
    if (parsed.version) {
        if (const auto problem = version_problem(*parsed.version)) {
            std::cerr << me << "--version \"" << one_line(*parsed.version, 80) << "\": " << *problem
                      << "\n";
            return kToolCannotRun;
        }
    }
    if (parsed.maintainer) {
        if (const auto problem = maintainer_problem(*parsed.maintainer)) {
            std::cerr << me << "--maintainer \"" << one_line(*parsed.maintainer, 80)
                      << "\": " << *problem << "\n";
            return kToolCannotRun;
        }
    }

    // What the outputs are built with is looked for before anything is
    // built, so that a missing program costs no time and leaves nothing.
    for (const NeededProgram& p : needed_programs(parsed.archive)) {
        if (!find_program(p.program)) {
            std::cerr << me << p.program << " is needed " << p.used_for
                      << " and is not installed: install the package " << p.package
                      << " (sudo apt install " << p.package << ")"
                      << (parsed.archive ? ", or give --no-archive to make the Debian package alone"
                                         : "")
                      << "\n";
            return kToolCannotRun;
        }
    }
    // The engine matters only for the archive. It must be a regular file (stat follows links) that
    // this user may execute.
    const fs::path engine = parsed.engine ? fs::path(*parsed.engine) : default_engine();
    if (parsed.archive) {
        struct stat st {};
        if (::stat(engine.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::access(engine.c_str(), X_OK) != 0) {
            std::cerr << me << terminal_safe(engine.string())
                      << ": no engine there to put into the archive: give --engine FILE (or "
                         "--no-archive)\n";
            return kToolCannotRun;
        }
    }

    // The world is checked first, by the checker itself: its findings are
    // printed exactly as `check` prints them.
    Args check_args;
    if (parsed.werror) {
        check_args.push_back("--werror");
    }
    check_args.push_back(parsed.game_dir);
    // run_check prints its own findings. kToolFindings means errors were found, and any other
    // status other than success is passed on unchanged.
    const int checked = run_check(check_args);
    if (checked == kToolFindings) {
        std::cerr << me << parsed.game_dir
                  << ": the world has errors (listed above); nothing was packaged\n";
        return kToolFindings;
    }
    if (checked != kToolOk) {
        return checked;
    }

    PackagePlan plan;
    if (const auto problem = make_plan(parsed, plan)) {
        std::cerr << me << terminal_safe(*problem) << "\n";
        return kToolCannotRun;
    }
    // A derived name is shown so the author learns which command players will run.
    if (!parsed.name) {
        std::cout << "Package name: " << plan.name << ", made from the world's name \""
                  << terminal_safe(plan.title) << "\" (--name NAME chooses another)\n";
    }
    // Missing font packages only warn: the game is still packaged.
    for (const std::string& file : plan.fonts.unpackaged) {
        std::cerr << me << "warning: the texts need the font " << terminal_safe(file)
                  << ", which no Debian package installed: the game's package cannot depend on "
                     "it, and players without it see those characters as empty boxes\n";
    }
    // The same writer as the views': a folder that is a symbolic link (one
    // planted in a game folder, say) is refused, not written through. Both
    // outputs are built in one staging folder and put in place together at
    // the end, so a run that fails leaves the folder as it was.
    std::string error;
    const std::optional<OutputDir> out = OutputDir::open(parsed.out_dir, error);
    std::optional<StagingDir> stage = out ? out->make_staging(error) : std::nullopt;
    if (!stage) {
        std::cerr << me << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    // The Debian package is built first, so outputs[0] is always the .deb and outputs[1], when
    // present, the archive.
    const auto deb = build_game_deb(plan, *stage, error);
    if (!deb) {
        std::cerr << me << error << "\n";
        return kToolCannotRun;
    }
    std::vector<std::string> outputs = {*deb};
    std::string summary;
    if (parsed.archive) {
        const auto archive = build_archive(plan, *stage, engine, summary, error);
        if (!archive) {
            std::cerr << me << error << "\n";
            return kToolCannotRun;
        }
        outputs.push_back(*archive);
    }
    // The staged outputs appear in the output folder only here, after both builds have succeeded.
    if (out->publish_together(*stage, outputs, error) != WriteStatus::ok) {
        std::cerr << me << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    std::cout << "Wrote " << out->shown(outputs[0]) << "\n";
    if (outputs.size() > 1) {
        // summary was filled in by build_archive.
        std::cout << "Wrote " << out->shown(outputs[1]) << " (" << summary << ")\n";
    }
    return kToolOk;
}

}  // namespace tarnwick::authoring
