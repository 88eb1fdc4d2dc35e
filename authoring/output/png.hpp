#pragma once

#include <SDL.h>

#include <string>

#include "output/writer.hpp"

// The PNG files the views write (sheets, thumbnails), through the safe writer.

namespace tarnwick::authoring {

// Writes surface as a PNG file at rel in dir, compressed at a fast level: the
// tools write many large PNGs, and the stronger levels cost several times the
// time for files about a tenth smaller (see docs/performance.md).
WriteStatus write_png(const OutputDir& dir, const std::string& rel, SDL_Surface* surface,
                      std::string& error);

}  // namespace tarnwick::authoring
