#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/resourcemanager.hpp"
#include "engine/sdlsupport.hpp"
#include "test_support.hpp"

namespace tarnwick::test {

// The colour at (x, y) of a surface in any pixel format, as opaque 0xAARRGGBB.
inline std::uint32_t surface_pixel(const SDL_Surface* s, int x, int y) {
    const auto* row =
        static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    std::uint32_t raw = 0;
    std::memcpy(&raw, row + static_cast<std::ptrdiff_t>(x) * s->format->BytesPerPixel, 4);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(raw, s->format, &r, &g, &b);
    return 0xFF000000U | (r << 16) | (g << 8) | b;
}

// Writes a PNG of one colour (ARGB) at path.
inline void write_png(const std::string& path, int w, int h, std::uint32_t argb) {
    SurfacePtr s = make_argb_surface(w, h);
    SDL_FillRect(s.get(), nullptr, argb);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    IMG_SavePNG(s.get(), path.c_str());
}

// A configuration for an 800x600 window whose world lies at world_dir.
inline nlohmann::json test_config(const std::string& world_dir,
                                  const std::string& level = "debug") {
    nlohmann::json c = nlohmann::json::parse(R"({
        "window": {"size": [800, 600]},
        "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.05,
                       "edge_region_breadth": 0.1, "forward_region_width": 0.3,
                       "indicator_padding": 10},
        "gui": {"textbox_margin_sides": 10, "textbox_margin_bottom": 10, "textbox_height": 100},
        "log": {"file": null}
    })");
    c["world"] = world_dir;
    c["log"]["level"] = level;
    return c;
}

// A resource cache set up from a configuration written into dir, with its
// console captured by the caller.
inline void load_config(ResourceManager& rm, const TempDir& dir, const nlohmann::json& config) {
    dir.write("config.json", config.dump());
    reset_logging();
    ASSERT_NE(rm.load_initial_config(dir.file("config.json")), nullptr);
}

}  // namespace tarnwick::test
