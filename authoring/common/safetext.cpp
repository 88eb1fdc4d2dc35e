/*
 * Makes arbitrary bytes fit to show in three settings: terminal_safe() writes troublesome
 * characters as escape sequences, display_text() swaps them for visible symbols, and url_path()
 * percent-encodes a path. The first two walk the text with shown_step(), which decodes one UTF-8
 * sequence at a time and takes each invalid byte alone.
 */
#include "common/safetext.hpp"

#include <cstdio>

#include "text/utf8.hpp"

namespace tarnwick::authoring {

namespace {

std::string hex(const char* format, unsigned value) {
    // Every format used here writes at most six characters plus the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

text::Utf8Step shown_step(std::string_view s, std::size_t i) {
    text::Utf8Step step = text::decode_checked(s, i);
    // An invalid byte is stepped over alone, so a walk always moves on and the bytes after it are
    // decoded afresh.
    if (!step.ok) {
        step.len = 1;
    }
    return step;
}

bool is_format_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

std::string terminal_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const text::Utf8Step step = shown_step(text, i);
        // An invalid step has no code point, so the raw byte is shown: a lone 0xFF becomes "\xff".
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

std::string display_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const text::Utf8Step step = shown_step(text, i);
        if (!step.ok || (step.cp >= 0x80 && step.cp <= 0x9F) || step.cp == 0xFFFE ||
            step.cp == 0xFFFF) {
            text::encode(kReplacement, out);
        } else if (step.cp < 0x20) {
            text::encode(0x2400 + step.cp, out);
        } else if (step.cp == 0x7F) {
            text::encode(0x2421, out);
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
        // Only unreserved URL bytes and "/" pass; every other byte, each byte of a UTF-8 sequence
        // included, is percent-encoded in upper-case hex: "a b" gives "a%20b" and "é" gives
        // "%C3%A9".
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
