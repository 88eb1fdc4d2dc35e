#include <SDL_image.h>

#include <cstdio>
#include <cstring>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// WebP: its RIFF signature, its size from the first chunk, and its decoder,
// SDL_image's.

namespace tarnwick {

namespace {

bool is_webp(const Signature& sig) {
    return sig.got >= 4 && std::memcmp(sig.bytes, "RIFF", 4) == 0;
}

// "RIFF", size, "WEBP", then the first chunk: a lossy frame ("VP8 "), a
// lossless one ("VP8L") or the extended header ("VP8X") with the canvas size.
std::optional<Size> probe_webp(std::FILE* f) {
    std::array<unsigned char, 30> b{};  // from offset 0
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    if (b[8] != 'W' || b[9] != 'E' || b[10] != 'B' || b[11] != 'P' || b[12] != 'V' ||
        b[13] != 'P' || b[14] != '8') {
        return std::nullopt;
    }
    switch (b[15]) {
        case ' ':
            if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) {
                return std::nullopt;
            }
            return Size{static_cast<int>(le16(b, 26) & 0x3FFF),
                        static_cast<int>(le16(b, 28) & 0x3FFF)};
        case 'L': {
            if (b[20] != 0x2F) {
                return std::nullopt;
            }
            const unsigned long bits = le32(b, 21);
            return Size{static_cast<int>(bits & 0x3FFF) + 1,
                        static_cast<int>((bits >> 14) & 0x3FFF) + 1};
        }
        case 'X': {
            const auto le24 = [&b](std::size_t at) {
                return static_cast<long long>(b[at]) | (static_cast<long long>(b[at + 1]) << 8) |
                       (static_cast<long long>(b[at + 2]) << 16);
            };
            return Size{clamp_side(le24(24) + 1), clamp_side(le24(27) + 1)};
        }
        default:
            return std::nullopt;
    }
}

ImageDecode decode_webp(std::FILE* f, std::optional<Size> scale) {
    return decode_with_sdl_image(f, IMG_LoadWEBP_RW, PictureFormat::webp, scale);
}

}  // namespace

extern const FormatReader webp_reader{PictureFormat::webp, "WebP",     is_webp, 0,
                                      probe_webp,          decode_webp};

}  // namespace tarnwick
