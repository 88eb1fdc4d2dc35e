#include <SDL_image.h>

#include <cstdio>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// TGA: it has no signature, so a file is taken for one only by its name
// (".tga") and a header the decoder takes; its size from that header; and its
// decoder, SDL_image's.

namespace tarnwick {

namespace {

bool is_tga(const Signature& sig) {
    return sig.tga_name;
}

// No signature: the 18-byte header must be one the decoder takes (colour map
// type, image type, pixel depth); the width and height follow the origin.
std::optional<Size> probe_tga(std::FILE* f) {
    std::array<unsigned char, 18> b{};
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    const unsigned char map = b[1];
    const unsigned char type = b[2];
    const unsigned char depth = b[16];
    const bool type_ok =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depth_ok = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (map > 1 || !type_ok || !depth_ok) {
        return std::nullopt;
    }
    return Size{static_cast<int>(le16(b, 12)), static_cast<int>(le16(b, 14))};
}

ImageDecode decode_tga(std::FILE* f, std::optional<Size> scale) {
    ImageDecode result = decode_with_sdl_image(f, IMG_LoadTGA_RW, PictureFormat::tga, scale);
    // SDL_image's TGA reader takes a file that ends early without a word and
    // leaves the missing pixels blank. It reads no further than the picture's
    // last pixel, so only such a file has been read to its end.
    if (result.image && std::feof(f) != 0) {
        result.warnings.emplace_back("the file ends before the picture does");
    }
    return result;
}

}  // namespace

extern const FormatReader tga_reader{PictureFormat::tga, "TGA", is_tga, 0, probe_tga, decode_tga};

}  // namespace tarnwick
