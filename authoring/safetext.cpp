/*
 * Turns untrusted text into output that cannot disturb where it is shown. utf8_at decodes one code
 * point at a time, and three builders walk the text with it. terminal_safe writes control and
 * format characters as backslash escapes, display_text swaps them for visible symbols, and
 * url_path percent-encodes every byte outside a small plain set. A byte that utf8_at cannot decode
 * is never copied through as it stands.
 */
#include "authoring/safetext.hpp"

#include <cstdio>

namespace tarnwick::authoring {

namespace {

std::string hex(const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

constexpr char32_t kReplacement = 0xFFFD;

// Picks the byte count by range; e.g. 0x2400 is below 0x10000, so it becomes the three bytes E2 90
// 80. Callers pass only valid code points.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Needs i < s.size(). Lead bytes C0, C1, F5–FF and a stray continuation byte (80–BF) fail at once.
// Example: E2 80 AE starts with cp = 2, becomes 0x80 after the second byte, and 0x202E after the
// third.
Utf8Step utf8_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return {};
    }
    // A sequence cut off by the end of the text fails rather than reading past it.
    if (i + len > s.size()) {
        return {};
    }
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return {};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The min check rejects overlong forms the lead-byte ranges let through, e.g. E0 80 80 decodes
    // to 0, below 0x800. Surrogates and values past 0x10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {};
    }
    return {cp, len, true};
}

// Bidirectional marks, embeddings, overrides and isolates, plus the line and paragraph separators:
// characters that reorder or break the text around them when displayed.
bool is_format_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

std::string terminal_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_at(text, i);
        if (!step.ok) {
            out += hex("\\x%02x", static_cast<unsigned char>(text[i]));
        } else if (step.cp == '\n') {
            out += "\\n";
        } else if (step.cp == '\r') {
            out += "\\r";
        } else if (step.cp == '\t') {
            out += "\\t";
        } else if (step.cp < 0x20 || step.cp == 0x7F) {
            out += hex("\\x%02x", static_cast<unsigned>(step.cp));
        } else if ((step.cp >= 0x80 && step.cp <= 0x9F) || is_format_control(step.cp)) {
            out += hex("\\u%04x", static_cast<unsigned>(step.cp));
        } else {
            out.append(text.substr(i, step.len));
        }
        i += step.len;
    }
    return out;
}

// C0 controls map onto U+2400 plus their value, e.g. tab 0x09 gives U+2409, and DEL gives U+2421.
// Invalid bytes, C1 controls and U+FFFE/U+FFFF become U+FFFD. Format controls pass through
// unchanged, so callers that need them contained must isolate the result.
std::string display_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_at(text, i);
        if (!step.ok || (step.cp >= 0x80 && step.cp <= 0x9F) || step.cp == 0xFFFE ||
            step.cp == 0xFFFF) {
            append_utf8(out, kReplacement);
        } else if (step.cp < 0x20) {
            append_utf8(out, 0x2400 + step.cp);
        } else if (step.cp == 0x7F) {
            append_utf8(out, 0x2421);
        } else {
            out.append(text.substr(i, step.len));
        }
        i += step.len;
    }
    return out;
}

std::string url_path(std::string_view path) {
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        // Only unreserved characters and '/' stay as they are. Each other byte, including every
        // byte of a multibyte character, becomes %XX in uppercase, e.g. ' ' gives %20 and '#'
        // gives %23.
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~' ||
                           b == '/';
        if (plain) {
            out += c;
        } else {
            out += hex("%%%02X", b);
        }
    }
    return out;
}

}  // namespace tarnwick::authoring
