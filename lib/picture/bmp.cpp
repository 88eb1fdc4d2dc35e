#include <SDL_image.h>

#include <cstdint>
#include <cstdio>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// BMP: its signature, its size from the information header, and its decoder,
// SDL_image's.

namespace tarnwick {

namespace {

bool is_bmp(const Signature& sig) {
    return sig.got >= 2 && sig.bytes[0] == 'B' && sig.bytes[1] == 'M';
}

// After "BM": the file header's remaining 12 bytes, then the size of the
// information header, which tells the old 16-bit layout from the 32-bit one.
// A negative height means rows stored top-down; the decoder takes its size.
std::optional<Size> probe_bmp(std::FILE* f) {
    std::array<unsigned char, 24> b{};  // from offset 2
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    const unsigned long info_size = le32(b, 12);
    if (info_size == 12) {
        return Size{static_cast<int>(le16(b, 16)), static_cast<int>(le16(b, 18))};
    }
    if (info_size < 16) {
        return std::nullopt;
    }
    const auto w = static_cast<long long>(static_cast<std::int32_t>(le32(b, 16)));
    const auto h = static_cast<long long>(static_cast<std::int32_t>(le32(b, 20)));
    return Size{clamp_side(w), clamp_side(h < 0 ? -h : h)};
}

ImageDecode decode_bmp(std::FILE* f, std::optional<Size> scale) {
    return decode_with_sdl_image(f, IMG_LoadBMP_RW, PictureFormat::bmp, scale);
}

}  // namespace

extern const FormatReader bmp_reader{PictureFormat::bmp, "BMP", is_bmp, 2, probe_bmp, decode_bmp};

}  // namespace tarnwick
