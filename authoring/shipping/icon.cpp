#include "shipping/icon.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "picture/image.hpp"
#include "picture/picture.hpp"
#include "picture/resample.hpp"

namespace tarnwick::authoring {

namespace {

// ARGB pixels (0xAARRGGBB, rows of `side` pixels) as a PNG file's bytes,
// through libpng's simplified API; empty when libpng fails.
std::string encode_png(const std::vector<std::uint32_t>& argb, int side) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(side);
    image.height = static_cast<png_uint_32>(side);
    // 0xAARRGGBB held in memory on a little-endian machine: B, G, R, A.
    image.format = SDL_BYTEORDER == SDL_LIL_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    std::string out(size, '\0');
    if (png_image_write_to_memory(&image, out.data(), &size, 0, argb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace

std::optional<std::string> icon_pngs(const std::string& picture, const std::vector<int>& sides,
                                     std::vector<std::string>& pngs) {
    const std::optional<Size> size = probe_image_size(picture);
    if (!size || size->w <= 0 || size->h <= 0) {
        return picture + ": cannot read the picture's size";
    }
    // Decoded straight to the size at which its shorter side is the largest
    // icon's side, so a large picture is never held whole.
    const int largest = *std::max_element(sides.begin(), sides.end());
    const double scale = static_cast<double>(largest) / std::min(size->w, size->h);
    const Size to{std::max(largest, static_cast<int>(std::lround(size->w * scale))),
                  std::max(largest, static_cast<int>(std::lround(size->h * scale)))};
    ImageDecode decoded = decode_image(picture, to);
    if (!decoded.image) {
        return picture + ": " + decoded.error;
    }
    SDL_Surface* s = decoded.image->surface.get();
    const int stride = s->pitch / 4;
    const auto* pixels = static_cast<const std::uint32_t*>(s->pixels);
    const std::uint32_t* square =
        pixels + static_cast<std::ptrdiff_t>((s->h - largest) / 2) * stride + (s->w - largest) / 2;
    pngs.clear();
    for (int side : sides) {
        std::vector<std::uint32_t> icon(static_cast<std::size_t>(side) * side);
        resample_argb(square, largest, largest, stride, icon.data(), side, side, side);
        std::string png = encode_png(icon, side);
        if (png.empty()) {
            return picture + ": cannot encode the icon as PNG";
        }
        pngs.push_back(std::move(png));
    }
    return std::nullopt;
}

}  // namespace tarnwick::authoring
