/*
 * Draws decoded pictures onto SDL surfaces. opaque() reads the picture's blend mode. drawable()
 * returns a surface in the target's format, building it and caching it in drawn_ on first need.
 * draw_image blits that surface, and copies its rows directly when nothing needs blending or
 * conversion. stretch_surface resamples into a new ARGB surface of the requested size.
 */
#include "picture/image.hpp"

#include <cstring>

#include "picture/decoder.hpp"

namespace tarnwick {

bool Image::opaque() const {
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetSurfaceBlendMode(surface.get(), &mode);
    // Opacity is read from the blend mode, so a picture counts as opaque only once its mode has
    // been set to none.
    return mode == SDL_BLENDMODE_NONE;
}

SDL_Surface* Image::drawable(const SDL_PixelFormat* target) const {
    SDL_Surface* own = surface.get();
    // A null target, a picture with alpha, or a format that already matches needs no second
    // surface.
    if (target == nullptr || !opaque() || target->format == own->format->format) {
        return own;
    }
    // Only one cached surface is kept, so a draw onto a different format replaces it.
    if (drawn_ && drawn_->format->format == target->format) {
        return drawn_.get();
    }
    if (target->format == SDL_PIXELFORMAT_RGB888 &&
        own->format->format == SDL_PIXELFORMAT_ARGB8888) {
        // The same bytes: XRGB ignores the alpha byte, which is 0xFF throughout.
        drawn_.reset(SDL_CreateRGBSurfaceWithFormatFrom(own->pixels, own->w, own->h, 32, own->pitch,
                                                        SDL_PIXELFORMAT_RGB888));
    } else {
        drawn_.reset(SDL_ConvertSurface(own, target, 0));
    }
    if (!drawn_) {
        // If creation or conversion fails, the picture's own surface is drawn and SDL converts it
        // on every blit.
        return own;
    }
    // Marking it none lets draw_image's plain-copy test accept the cached surface.
    SDL_SetSurfaceBlendMode(drawn_.get(), SDL_BLENDMODE_NONE);
    return drawn_.get();
}

void draw_image(const Image& image, SDL_Surface* target, Point at) {
    SDL_Surface* src = image.drawable(target->format);
    SDL_Rect dst{at.x, at.y, src->w, src->h};
    Uint8 alpha_mod = 0;
    SDL_GetSurfaceAlphaMod(src, &alpha_mod);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetSurfaceBlendMode(src, &mode);
    // Each condition rules out something memcpy would not reproduce: format conversion, blending,
    // alpha modulation, a colour key, or pixels that must be locked first.
    const bool plain_copy = src->format->format == target->format->format &&
                            mode == SDL_BLENDMODE_NONE && alpha_mod == 255 &&
                            !SDL_HasColorKey(src) && !SDL_MUSTLOCK(src) && !SDL_MUSTLOCK(target);
    if (!plain_copy) {
        SDL_BlitSurface(src, nullptr, target, &dst);
        return;
    }
    SDL_Rect visible{};
    if (!SDL_IntersectRect(&dst, &target->clip_rect, &visible)) {
        return;
    }
    const int bytes = src->format->BytesPerPixel;
    const auto row_bytes = static_cast<std::size_t>(visible.w) * static_cast<std::size_t>(bytes);
    for (int y = 0; y < visible.h; ++y) {
        // The row clipped off the top is visible.y - at.y. For example, at.y = -5 with the clip
        // starting at 0 makes copying begin at source row 5 + y.
        const auto* from = static_cast<const std::uint8_t*>(src->pixels) +
                           static_cast<std::ptrdiff_t>(visible.y - at.y + y) * src->pitch +
                           static_cast<std::ptrdiff_t>(visible.x - at.x) * bytes;
        auto* to = static_cast<std::uint8_t*>(target->pixels) +
                   static_cast<std::ptrdiff_t>(visible.y + y) * target->pitch +
                   static_cast<std::ptrdiff_t>(visible.x) * bytes;
        std::memcpy(to, from, row_bytes);
    }
}

SurfacePtr stretch_surface(SDL_Surface* src, Size to) {
    SurfacePtr out = make_argb_surface(to.w, to.h);
    // A failed allocation returns the empty pointer unchanged.
    if (!out) {
        return out;
    }
    resample_argb(pixels_of(src), src->w, src->h, static_cast<int>(stride_of(src)),
                  pixels_of(out.get()), to.w, to.h, static_cast<int>(stride_of(out.get())));
    return out;
}

}  // namespace tarnwick
