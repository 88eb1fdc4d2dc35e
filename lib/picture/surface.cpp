/*
 * Wraps a new, empty ARGB8888 SDL surface in an owning handle.
 */
#include "picture/surface.hpp"

namespace tarnwick {

SurfacePtr make_argb_surface(int w, int h) {
    return SurfacePtr(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
}

}  // namespace tarnwick
