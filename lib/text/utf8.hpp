#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the text layout reads it: one code point at a time from text that
// is already valid, written back, and any text made valid first.

namespace tarnwick::text {

// The code point starting at byte `i` of valid UTF-8, and its length.
inline char32_t decode(const std::string& s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    const auto cont = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
    if (c < 0xE0) {
        len = 2;
        return (static_cast<char32_t>(c & 0x1F) << 6) | cont(1);
    }
    if (c < 0xF0) {
        len = 3;
        return (static_cast<char32_t>(c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    len = 4;
    return (static_cast<char32_t>(c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// One step through text that may hold anything: the code point starting at
// byte i and the length of its sequence, with ok set. Where no well-formed
// sequence starts (a stray byte, a sequence cut short, an overlong form, a
// surrogate, a value past U+10FFFF), ok is false and len is the length of the
// maximal ill-formed subsequence there, at least 1, as Unicode counts it for
// replacement.
struct Utf8Step {
    char32_t cp = 0;
    std::size_t len = 1;
    bool ok = false;
};
Utf8Step decode_checked(std::string_view s, std::size_t i);

inline void encode(char32_t cp, std::string& out) {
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

// Valid UTF-8 that the renderer can take whole. Each maximal ill-formed
// subsequence (a stray byte, a sequence cut short, an overlong form, a
// surrogate, a value past U+10FFFF) becomes one U+FFFD, as Unicode recommends;
// CR LF and lone CR become LF, tabs become spaces, and other control
// characters (NUL included) are dropped.
std::string sanitize_utf8(const std::string& in);

}  // namespace tarnwick::text
