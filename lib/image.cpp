#include "image.hpp"

#include <SDL_image.h>

#include "imageprobe.hpp"
#include "resample.hpp"

namespace tarnwick {

namespace {

std::uint32_t* pixels_of(SDL_Surface* s) { return static_cast<std::uint32_t*>(s->pixels); }

bool fully_opaque(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y) {
        const std::uint32_t* row = pixels_of(s) + static_cast<std::ptrdiff_t>(y) * (s->pitch / 4);
        for (int x = 0; x < s->w; ++x) {
            if ((row[x] >> 24) != 0xFFU) {
                return false;
            }
        }
    }
    return true;
}

std::string size_text(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

}  // namespace

SurfacePtr stretch_surface(SDL_Surface* src, Size to) {
    SurfacePtr out = make_argb_surface(to.w, to.h);
    if (!out) {
        return out;
    }
    resample_argb(pixels_of(src), src->w, src->h, src->pitch / 4, pixels_of(out.get()), to.w, to.h,
                  out->pitch / 4);
    return out;
}

ImageDecode decode_image(const std::string& path, std::optional<Size> scale) {
    ImageDecode result;
    if (const auto declared = probe_image_size(path)) {
        if (!image_size_acceptable(*declared)) {
            result.error = "the picture declares " + size_text(*declared) +
                           " pixels, beyond the limit of " + std::to_string(kMaxImageDimension) +
                           " per side and " + std::to_string(kMaxImagePixels / 1000000) +
                           " million in all";
            return result;
        }
    }
    SurfacePtr decoded(IMG_Load(path.c_str()));
    if (!decoded) {
        result.error = IMG_GetError();
        return result;
    }
    if (!image_size_acceptable({decoded->w, decoded->h})) {
        result.error = "the picture is " + size_text({decoded->w, decoded->h}) +
                       " pixels, beyond the picture limits";
        return result;
    }
    SurfacePtr argb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    decoded.reset();
    if (scale && (scale->w != argb->w || scale->h != argb->h)) {
        argb = stretch_surface(argb.get(), *scale);
        if (!argb) {
            result.error = "cannot stretch to " + size_text(*scale) + ": " + SDL_GetError();
            return result;
        }
    }
    SDL_SetSurfaceBlendMode(argb.get(),
                            fully_opaque(argb.get()) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    result.image = std::make_unique<Image>(std::move(argb));
    return result;
}

}  // namespace tarnwick
