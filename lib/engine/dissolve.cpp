/*
 * Copies the window's 32-bit pixels into from_ when a dissolve starts, then blends that copy row
 * by row over each frame just drawn, weighted by dissolve_weight of the time since the start.
 * start must come before apply; apply ends the dissolve once the weight reaches 255 or the
 * window's size or format changes.
 */
#include "engine/dissolve.hpp"

#include <cstring>

#include "core/dissolve.hpp"

namespace tarnwick {

void ScreenDissolve::start(SDL_Surface* screen, int length_ms, std::uint32_t now_ms) {
    // Ends any dissolve under way first, so a start that fails leaves none active.
    finish();
    if (length_ms <= 0 || screen == nullptr || screen->format->BytesPerPixel != 4) {
        return;
    }
    w_ = screen->w;
    h_ = screen->h;
    from_.resize(static_cast<std::size_t>(w_) * h_);
    if (SDL_LockSurface(screen) != 0) {
        finish();
        return;
    }
    for (int y = 0; y < h_; ++y) {
        // Copied row by row because the surface's pitch can exceed its width times four.
        std::memcpy(&from_[static_cast<std::size_t>(y) * w_],
                    static_cast<const Uint8*>(screen->pixels) +
                        static_cast<std::ptrdiff_t>(y) * screen->pitch,
                    static_cast<std::size_t>(w_) * 4);
    }
    SDL_UnlockSurface(screen);
    length_ms_ = length_ms;
    started_ = now_ms;
}

void ScreenDissolve::finish() {
    length_ms_ = 0;
    from_.clear();
    from_.shrink_to_fit();
}

void ScreenDissolve::apply(SDL_Surface* screen, std::uint32_t now_ms) {
    if (!active()) {
        return;
    }
    const std::uint8_t weight =
        dissolve_weight(static_cast<std::int64_t>(now_ms - started_), length_ms_);
    if (weight == 255 || screen == nullptr || screen->w != w_ || screen->h != h_ ||
        screen->format->BytesPerPixel != 4) {
        finish();
        return;
    }
    if (SDL_LockSurface(screen) != 0) {
        return;
    }
    for (int y = 0; y < h_; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(
            static_cast<Uint8*>(screen->pixels) + static_cast<std::ptrdiff_t>(y) * screen->pitch);
        blend_pixels(&from_[static_cast<std::size_t>(y) * w_], row, row,
                     static_cast<std::size_t>(w_), weight);
    }
    SDL_UnlockSurface(screen);
}

}  // namespace tarnwick
