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

// A face of the texts' fonts as a package carries it. A face with TrueType
// outlines is taken whole: FreeType's auto-hinter, which draws it, measures
// the whole font, so a part of it would be drawn a little differently. CFF
// outlines (hinted glyph by glyph) and bitmap fonts (colour emoji) keep only
// the glyphs of the characters the texts use, and what those glyphs form
// together (ligatures, joined emoji), as a font of its own (face 0).
struct FontPart {
    bool whole = false;  // the face's file as it is
    std::string data;    // else the font made of its glyphs the texts use
    std::string family;  // the face's family name (name ID 1), "" when it has none
};
// Returns why not when the file cannot be read or subset.
std::optional<std::string> font_part(const text::FontSet::Usage::Face& face, FontPart& part);

// The Depends field of a game's package: the engine's package at least of
// this version, then the font packages.
std::string game_package_depends(const std::string& engine_version,
                                 const std::vector<std::string>& font_packages);

}  // namespace tarnwick::authoring
