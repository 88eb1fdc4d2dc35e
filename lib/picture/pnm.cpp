#include <SDL_image.h>

#include <algorithm>
#include <cstdio>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// PNM (PBM, PGM, PPM): the "P1" to "P6" signature, the size from the header,
// and the decoder, SDL_image's, which reads 8-bit samples only. PAM ("P7")
// is recognised to be refused by name.

namespace tarnwick {

namespace {

bool is_pnm(const Signature& sig) {
    return sig.got >= 2 && sig.bytes[0] == 'P' && sig.bytes[1] >= '1' && sig.bytes[1] <= '7';
}

// A number of a PNM header as the decoder reads it: white space and comments
// ("#" to the end of the line) skipped, then decimal digits. Saturates where
// the decoder's own count would overflow, so that such a file is refused.
long long read_pnm_number(std::FILE* f) {
    int c = 0;
    do {
        c = std::fgetc(f);
        if (c == '#') {
            do {
                c = std::fgetc(f);
            } while (c != EOF && c != '\r' && c != '\n');
        }
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    if (c < '0' || c > '9') {
        return -1;
    }
    long long n = 0;
    while (c >= '0' && c <= '9') {
        n = std::min(n * 10 + (c - '0'), kIntMax);
        c = std::fgetc(f);
    }
    return n;
}

// After "P": the kind, "1" to "7", the width and height, then, but for the bitmaps (P1,
// P4), the largest sample value, which must fit in 8 bits.
std::optional<Size> probe_pnm(std::FILE* f, std::string& refusal) {
    const int kind = std::fgetc(f);
    if (kind == '7') {
        const int next = std::fgetc(f);
        if (next == '\n' || next == '\r' || next == ' ' || next == '\t') {
            refusal =
                "PAM (P7) pictures are not supported: save it as PNG, or as an 8-bit PPM or "
                "PGM";
        }
        return std::nullopt;
    }
    const long long w = read_pnm_number(f);
    const long long h = read_pnm_number(f);
    if (w < 0 || h < 0) {
        return std::nullopt;
    }
    if (kind != '1' && kind != '4') {
        const long long maxval = read_pnm_number(f);
        if (maxval <= 0) {
            return std::nullopt;
        }
        if (maxval > 255) {
            refusal = "16-bit PNM is not supported (its largest sample value is " +
                      std::to_string(maxval) + "): save it with 8 bits per sample";
            return std::nullopt;
        }
    }
    return Size{clamp_side(w), clamp_side(h)};
}

ImageDecode decode_pnm(std::FILE* f, std::optional<Size> scale, const DecodeCancel* /*cancel*/) {
    ImageDecode result = decode_with_sdl_image(f, IMG_LoadPNM_RW, PictureFormat::pnm, scale);
    // SDL_image says "file truncated" for any pixel it cannot read, a plain
    // PNM's word that is no number included.
    if (result.error == "file truncated") {
        result.error =
            "the PNM's pixel data ends before the picture does, or holds something "
            "other than numbers";
    }
    return result;
}

}  // namespace

extern const FormatReader pnm_reader{PictureFormat::pnm, "PNM", is_pnm, 1, probe_pnm, decode_pnm};

}  // namespace tarnwick
