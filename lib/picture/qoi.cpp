#include <SDL_image.h>

#include <cstdio>
#include <cstring>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// QOI: its signature, its size from the header, and its decoder, SDL_image's.

namespace tarnwick {

namespace {

bool is_qoi(const Signature& sig) {
    return sig.got >= 4 && std::memcmp(sig.bytes, "qoif", 4) == 0;
}

std::optional<Size> probe_qoi(std::FILE* f, std::string& /*refusal*/) {
    std::array<unsigned char, 8> b{};  // after "qoif"
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    return Size{clamp_side(static_cast<long long>(be32(b, 0))),
                clamp_side(static_cast<long long>(be32(b, 4)))};
}

ImageDecode decode_qoi(std::FILE* f, std::optional<Size> scale, const DecodeCancel* /*cancel*/) {
    ImageDecode result = decode_with_sdl_image(f, IMG_LoadQOI_RW, PictureFormat::qoi, scale);
    // SDL_image's reader says only "Couldn't parse QOI image" when the pixel
    // data ends early or is damaged.
    if (result.error == "Couldn't parse QOI image") {
        result.error = "the QOI's pixel data is damaged, or the file ends before the picture does";
    }
    return result;
}

}  // namespace

extern const FormatReader qoi_reader{PictureFormat::qoi, "QOI", is_qoi, 4, probe_qoi, decode_qoi};

}  // namespace tarnwick
