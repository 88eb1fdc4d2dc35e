#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/geometry.hpp"
#include "picture/surface.hpp"

// A decoded picture and the drawing of it: what the resource cache holds and
// the window shows. Decoding is picture/picture.hpp's.

namespace tarnwick {

// A number no other picture of this run has had: the drawing code compares
// pictures by it, since a released picture's address can be reused.
inline std::uint64_t next_image_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// A decoded picture, held as a 32-bit ARGB surface. Pictures without any
// transparent pixel are marked opaque so drawing them is a plain copy.
class Image {
    // Declared first so that it outlives the surface that points into it.
    PixelMemory pixel_memory_;

  public:
    explicit Image(SurfacePtr s) : surface(std::move(s)) {}
    Image(SurfacePtr s, PixelMemory memory)
        : pixel_memory_(std::move(memory)), surface(std::move(s)) {}
    int width() const { return surface->w; }
    int height() const { return surface->h; }
    Size size() const { return {surface->w, surface->h}; }
    // No pixel of the picture lets what lies beneath show through.
    bool opaque() const;

    // The picture ready to be drawn onto a surface of the given format. SDL
    // copies rows only between surfaces of one format; between any two others it
    // converts every pixel on every draw. So an opaque picture gets, the first
    // time it is drawn onto another format, a surface in that format, kept for
    // every later draw: on a window without alpha (XRGB, as X11 gives) that is a
    // second description of the very same pixels, costing no memory; on any
    // other format, a converted copy. Pictures with transparency are drawn as
    // they are, since blending needs their alpha.
    SDL_Surface* drawable(const SDL_PixelFormat* target) const;

    SurfacePtr surface;
    const std::uint64_t serial = next_image_serial();

  private:
    mutable SurfacePtr drawn_;  // declared after surface: it may use its pixels
};

// Draws the picture onto target with its top-left corner at `at`; what falls
// outside the target's clip rectangle is not drawn. The same result as
// SDL_BlitSurface of drawable(), but an opaque picture over a surface of its
// own format is copied row by row with memcpy, which moves a frame's worth of
// pixels faster than SDL's own copy loop.
void draw_image(const Image& image, SDL_Surface* target, Point at);

// Stretches an ARGB surface to exactly the given size.
SurfacePtr stretch_surface(SDL_Surface* src, Size to);

}  // namespace tarnwick
