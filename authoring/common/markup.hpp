#pragma once

#include <string>

// Escaping for text placed in HTML: the sheets' index page and Graphviz's
// HTML-like labels share these rules.

namespace tarnwick::authoring {

// text with &, <, > and " written as entities; every other byte as it is.
inline std::string escape_html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace tarnwick::authoring
