#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/tool.hpp"
#include "core/geometry.hpp"
#include "output/writer.hpp"
#include "shipping/fonts.hpp"

// `tarnwick-world package`: a checked world made into what a player installs.
// A Debian package of the game (debpackage.cpp) and a self-contained archive
// with the engine, its libraries and fonts (bundle.cpp), both built from one
// plan made here.
//
// Everything a world says (its name, its file names, its version) is outside
// text: it is checked against the rules of the place it goes (a Debian package
// name, a control field, a desktop entry, a manual page) and never reaches a
// shell or a path unchecked.

namespace tarnwick::authoring {

// tarnwick-world package (a Debian package and an archive).
int run_package(const Args& args);

// A text in ASCII: letters of every script transliterated to Latin ones, and
// those to ASCII ("Café Nocturne" gives "Cafe Nocturne", "Москва" "Moskva").
// What has no ASCII form (emoji, symbols) is kept as it is.
std::string ascii_transliteration(const std::string& text);

// A Debian package name made from a world's name: the name transliterated
// to ASCII, its letters and digits kept in lower case, every other run of
// characters one '-', none at either end ("Tarnwick Sample House" gives
// "tarnwick-sample-house", "Café Nocturne" "cafe-nocturne"). Nothing when
// fewer than two characters remain (a name of emoji), or when the result is
// not a valid name.
std::optional<std::string> package_name_from_title(const std::string& title);

// Why a text is no valid package name for a game, or nothing when it is one:
// lower-case letters, digits, '+', '-' and '.', starting with a letter or
// digit, at least two characters, and not the engine's own "tarnwick".
std::optional<std::string> package_name_problem(const std::string& name);

// Why a text is no valid version for a game's package, or nothing: it starts
// with a digit and holds only letters, digits, '.', '+' and '~' (no epoch, no
// '-': the package is its own upstream), at most 64 characters.
std::optional<std::string> version_problem(const std::string& version);

// Why a text is no valid Maintainer field ("Name <address@host>"), or nothing.
std::optional<std::string> maintainer_problem(const std::string& maintainer);

// A text fit for one line of a control field, a desktop entry or a manual
// page: control characters (line breaks among them) and invalid UTF-8 become
// spaces, runs of spaces one, no space at either end, and at most
// `max_chars` characters (a longer text is cut and ends with "...").
std::string one_line(const std::string& text, std::size_t max_chars);

// A value for a desktop entry's key (one_line() text): backslashes doubled.
std::string desktop_value(const std::string& line);

// Text for the body of a manual page line (one_line() text): backslashes
// written as \e, '-' as \-, and a '.' or '\'' at its start escaped so that
// groff never takes the line for a request.
std::string roff_text(const std::string& line);

// One file of the game as the engine opens it from its working directory.
struct GameFile {
    std::filesystem::path source;  // where it is read from
    std::string target;            // relative to the game folder, '/'-separated
};

// What both outputs are built from, decided once.
struct PackagePlan {
    std::string name;        // package and command name (package_name_problem() passed)
    std::string version;     // version_problem() passed
    std::string title;       // the world's name, one_line() text
    std::string maintainer;  // maintainer_problem() passed
    std::filesystem::path out_dir;

    // config.json, the indicator images and every file of the world
    // directory, and the folders that hold them (parents first).
    std::vector<GameFile> files;
    std::vector<std::string> dirs;

    std::string first_picture;  // file system path of the first room's picture
    Size window;                // config.json's window.size
    GameFonts fonts;            // what the texts are drawn with, and its packages
    // The game's licence (COPYING or LICENSE in the game directory), or "".
    std::filesystem::path licence;
};

// The launcher both outputs start the game with: a POSIX shell script that
// makes the player's own working folder ($XDG_STATE_HOME/NAME, by default
// ~/.local/state/NAME), links the game's files into it, and runs the engine
// there. `game_dir` and `engine` are shell words (a fixed path, or one made
// from "$here", the folder of the script); `setup` lines run before the engine.
std::string launcher_script(const PackagePlan& plan, const std::string& comment,
                            const std::string& game_dir, const std::string& engine,
                            const std::string& setup);

// A program the outputs are built with, and the Debian package that has it.
struct NeededProgram {
    const char* program;
    const char* package;
    const char* used_for;
};

// The programs a run needs: those of the Debian package, and with `archive`
// those of the archive too. All are looked for before anything is built.
std::vector<NeededProgram> needed_programs(bool archive);

// Builds NAME_VERSION_all.deb in the staging folder; returns its file name,
// or the failure in `error`.
std::optional<std::string> build_game_deb(const PackagePlan& plan, const StagingDir& stage,
                                          std::string& error);

// Builds NAME-VERSION-x86_64.tar.gz in the staging folder, with the engine at
// `engine`; returns its file name, or the failure in `error`. `summary` tells
// what went in.
std::optional<std::string> build_archive(const PackagePlan& plan, const StagingDir& stage,
                                         const std::filesystem::path& engine, std::string& summary,
                                         std::string& error);

// The version of the engine this program belongs to ("0.1"): the game's
// package depends on at least this version of the engine's package.
const char* engine_package_version();

}  // namespace tarnwick::authoring
