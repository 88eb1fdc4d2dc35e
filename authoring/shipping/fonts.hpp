#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/gamedir.hpp"
#include "text/textlayout.hpp"

// The fonts a game's texts are drawn with, found by laying out and drawing
// every text as the text box does, and the Debian packages that bring them:
// a game's package depends on those, its archive carries the fonts.

namespace tarnwick::authoring {

struct GameFonts {
    // Every face the texts were laid out with, with the characters each drew;
    // faces[0] is the primary font.
    text::FontSet::Usage usage;
    // The Debian packages of the fallback fonts that drew a character, each
    // once, in name order.
    std::vector<std::string> packages;
    // The fallback font files that drew a character but that no Debian
    // package installed (a font of the user's own, say).
    std::vector<std::string> unpackaged;
};

// Lays out the texts of the world's rooms and finds the packages of the
// fonts they need (dpkg-query). Returns why not when the text box's font
// cannot be opened.
std::optional<std::string> find_game_fonts(const GameDir& game, const WorldGraph& graph,
                                           GameFonts& fonts);

// The font files of `usage` that drew something, each once: the primary
// font first, then the fallback fonts in the order they were opened.
std::vector<std::string> used_font_files(const text::FontSet::Usage& usage);

// The Depends field of a game's package: the engine's package at least of
// this version, then the font packages.
std::string game_package_depends(const std::string& engine_version,
                                 const std::vector<std::string>& font_packages);

}  // namespace tarnwick::authoring
