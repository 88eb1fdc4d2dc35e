#pragma once

#include <memory>
#include <optional>
#include <string>

#include "geometry.hpp"
#include "sdlsupport.hpp"

namespace tarnwick {

// A decoded picture, held as a 32-bit ARGB surface. Pictures without any
// transparent pixel are marked opaque so drawing them is a plain copy.
class Image {
public:
    explicit Image(SurfacePtr s) : surface(std::move(s)) {}
    int width() const { return surface->w; }
    int height() const { return surface->h; }
    Size size() const { return {surface->w, surface->h}; }

    SurfacePtr surface;
};

struct ImageDecode {
    std::unique_ptr<Image> image;  // nullptr on failure
    std::string error;             // why it failed, in words
};

// Decodes the file at path and, when scale is given, stretches it to exactly
// that size. Refuses a file whose declared size exceeds the picture limits
// before decoding it.
ImageDecode decode_image(const std::string& path, std::optional<Size> scale);

// Stretches an ARGB surface to exactly the given size.
SurfacePtr stretch_surface(SDL_Surface* src, Size to);

}  // namespace tarnwick
