#pragma once

#include <string>
#include <string_view>

#include "text/utf8.hpp"

// Text from a world (file names, names, messages quoting them) may hold
// anything: line breaks, escape sequences, bytes that are no UTF-8, bidi
// overrides. Every place the tools show such text goes through one of these,
// chosen by where it is shown.

namespace tarnwick::authoring {

// For a line on the terminal: control characters (C0, DEL, C1), bidi
// embeddings, overrides and isolates, and line and paragraph separators are
// written as \n, \r, \t, \xHH or \uHHHH; bytes that are no UTF-8 as \xHH.
// Everything else, backslashes included, is left as it is, so ordinary names
// read unchanged and no name can start a line or move the cursor.
std::string terminal_safe(std::string_view text);

// For a picture, a web page or a drawing (SVG, HTML, Graphviz labels): valid
// UTF-8 made only of characters XML allows. C0 controls and DEL become their
// visible Control Pictures (a line break shows as U+240A), C1 controls, bytes
// that are no UTF-8 and the non-characters U+FFFE and U+FFFF become U+FFFD.
std::string display_text(std::string_view text);

// One path of an output file, percent-encoded for a URL: every byte but the
// unreserved ones (letters, digits, - . _ ~) and the slash.
std::string url_path(std::string_view path);

// One step through text that may be no UTF-8, as the functions above take
// it: a character, or one byte of an ill-formed sequence (ok false, len 1),
// since such text is shown a byte at a time.
text::Utf8Step shown_step(std::string_view text, std::size_t i);

// Bidi marks, embeddings, overrides and isolates, and the line and paragraph
// separators: characters that change how what follows them is shown.
bool is_format_control(char32_t cp);

}  // namespace tarnwick::authoring
