// Any bytes as a room picture: the header probes of every accepted format, then
// the decoder the engine would use (its own PNG and JPEG row paths and GIF, BMP
// and TGA decoders, libtiff, libwebp, SDL_image for QOI and PNM) and the
// resampler, straight or stretched.
// Input: one byte of settings (bit 0: the file is named *.tga; bits 1-7 pick
// the stretch), then the file's bytes.

#include <SDL.h>
#include <SDL_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "fuzz_support.hpp"
#include "picture/picture.hpp"

using tarnwick::fuzz::expect;
using tarnwick::fuzz::expect_one_line;

namespace {

// Pictures beyond this many declared pixels are probed but not decoded: the
// limits let the engine decode 80 million, which would only slow the fuzzer
// (a QOI declaring 130x7426 took 11 s under the sanitizers).
constexpr long long kFuzzPixels = 1 << 18;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_Init(0);
        return true;
    }();
    (void)started;
    if (size < 1) {
        return 0;
    }
    const std::uint8_t settings = data[0];
    ++data;
    --size;
    if (size == 0) {
        return 0;
    }
    std::unique_ptr<std::FILE, FileCloser> f(
        fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));  // NOLINT: read only
    if (!f) {
        return 0;
    }
    const auto header = tarnwick::probe_picture(f.get(), (settings & 1) != 0);
    if (!header || !tarnwick::image_size_acceptable(header->size) ||
        static_cast<long long>(header->size.w) * header->size.h > kFuzzPixels) {
        return 0;
    }
    std::rewind(f.get());
    std::optional<tarnwick::Size> scale;
    const int stretch = settings >> 1;
    if (stretch != 0) {
        // From 1x1 up to about twice the declared size, in either direction.
        scale = tarnwick::Size{1 + (header->size.w * (stretch & 7) + 3) / 4,
                               1 + (header->size.h * ((stretch >> 3) & 15) + 7) / 8};
    }
    const tarnwick::ImageDecode decoded = tarnwick::decode_picture(f.get(), header->format, scale);
    if (!decoded.image) {
        expect_one_line(decoded.error, "a failed decode says why, on one line");
        return 0;
    }
    const tarnwick::Size got = decoded.image->size();
    if (scale) {
        expect(got.w == scale->w && got.h == scale->h, "the picture has the size asked for");
    } else {
        expect(tarnwick::image_size_acceptable(got), "the decoded size is within the limits");
    }
    return 0;
}
