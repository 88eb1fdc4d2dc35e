#pragma once

// A picture as the engine shows it, as a Screenshot to compare the window's
// with: decoded and stretched to the window by the engine's own code.

#include <SDL.h>

#include <cstdint>
#include <string>

#include "harness.hpp"
#include "picture/picture.hpp"

namespace e2e {

// Empty when the picture does not decode.
inline Screenshot picture_shot(const std::string& path, tarnwick::Size window) {
    Screenshot out;
    const auto decoded = tarnwick::decode_image(path, window);
    if (!decoded.image) {
        return out;
    }
    SDL_Surface* s = decoded.image->surface.get();
    out.w = s->w;
    out.h = s->h;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            out.px.push_back({static_cast<std::uint8_t>(row[x] >> 16),
                              static_cast<std::uint8_t>(row[x] >> 8),
                              static_cast<std::uint8_t>(row[x])});
        }
    }
    return out;
}

}  // namespace e2e
