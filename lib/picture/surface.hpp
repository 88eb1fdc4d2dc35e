#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

// Owning handles for the SDL surfaces pictures and text lines are held in, and
// the one pixel format they share. Surfaces are plain memory: nothing here
// needs a window or the video subsystem.

namespace tarnwick {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A new 32-bit ARGB surface, the format every cached image uses; nullptr when
// SDL cannot allocate it (SDL_GetError() tells why).
SurfacePtr make_argb_surface(int w, int h);

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Pixel memory that a surface points into without owning it.
using PixelMemory = std::unique_ptr<void, FreeDeleter>;

}  // namespace tarnwick
