/*
 * Turns arbitrary bytes into valid UTF-8 for the layout. decode_checked reads one sequence,
 * narrowing the allowed range of its second byte by the lead byte, and on failure reports how many
 * bytes form the ill-formed prefix. sanitize_utf8 walks the input: it copies runs of printable
 * ASCII whole, rewrites line ends and tabs, drops controls, and hands each non-ASCII byte to
 * decode_checked, writing one U+FFFD for every failed step.
 */
#include "text/utf8.hpp"

namespace tarnwick::text {

// Requires i < s.size(); s[i] is read unchecked.
Utf8Step decode_checked(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        return {c, 1, true};
    }
    // Length of the sequence and the allowed range of its second byte, which
    // rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes, fall to the empty return: len
    // 1, ok false.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
        cp = c & 0x07;
    } else {
        return {};
    }
    std::size_t good = 1;  // bytes of a well-formed prefix
    // Reaching the end of s leaves good < len, so a cut-short sequence fails.
    while (good < len && i + good < n) {
        const auto cc = static_cast<unsigned char>(s[i + good]);
        if (cc < (good == 1 ? lo : 0x80) || cc > (good == 1 ? hi : 0xBF)) {
            break;
        }
        cp = (cp << 6) | (cc & 0x3F);
        ++good;
    }
    if (good < len) {
        // For E2 82 41, good is 2: both bytes become one U+FFFD and 41 is read afresh.
        return {0, good, false};
    }
    return {cp, len, true};
}

std::string sanitize_utf8(const std::string& in) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(in[i]);
        const auto printable = [](char b) { return b >= 0x20 && b < 0x7F; };
        if (printable(in[i])) {
            // A run of printable ASCII goes over at once.
            std::size_t j = i + 1;
            while (j < n && printable(in[j])) {
                ++j;
            }
            out.append(in, i, j - i);
            i = j;
            continue;
        }
        if (c < 0x80) {
            // CR LF consumes both bytes and gives a single LF.
            if (c == '\r') {
                out += '\n';
                if (i + 1 < n && in[i + 1] == '\n') {
                    ++i;
                }
            } else if (c == '\n') {
                out += '\n';
            } else if (c == '\t') {
                out += ' ';
            } else if (c >= 0x20 && c != 0x7F) {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const Utf8Step step = decode_checked(in, i);
        if (!step.ok) {
            out += kReplacement;
        } else if (step.cp > 0x9F) {
            // (C1 controls, U+0080 to U+009F, are dropped like C0 ones)
            out.append(in, i, step.len);
        }
        // step.len is at least 1, so the loop always advances.
        i += step.len;
    }
    return out;
}

}  // namespace tarnwick::text
