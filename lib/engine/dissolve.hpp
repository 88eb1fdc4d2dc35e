#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace tarnwick {

// The dissolve from the picture the window showed to the next room's: a copy
// of the window taken when the room changed, blended over each frame drawn
// until its length has passed (core/dissolve.hpp has the blend).
class ScreenDissolve {
  public:
    // Copies what the window shows now. Nothing happens for a length of 0 or
    // a window surface that is not 32 bits a pixel.
    void start(SDL_Surface* screen, int length_ms, std::uint32_t now_ms);
    bool active() const { return length_ms_ > 0; }
    // Ends it at once: the next frame shows the new room alone.
    void finish();
    // Blends the copy over the frame just drawn on screen; ends the dissolve
    // (and blends nothing) once its length has passed.
    void apply(SDL_Surface* screen, std::uint32_t now_ms);

  private:
    std::vector<std::uint32_t> from_;
    int w_ = 0, h_ = 0;
    int length_ms_ = 0;
    std::uint32_t started_ = 0;
};

}  // namespace tarnwick
