#pragma once

#include <cstdint>

// Stretching a picture to an exact size. Shrinking averages the area each
// output pixel covers (no source pixel is skipped, so photographs shrunk a lot
// stay smooth); enlarging interpolates linearly. Transparency is honoured:
// colours are weighted by their alpha so transparent pixels leave no dark fringe.

namespace tarnwick {

// Pixels are 32-bit ARGB (0xAARRGGBB); strides are in pixels. Both sizes must
// be positive.
void resample_argb(const std::uint32_t* src, int src_w, int src_h, int src_stride,
                   std::uint32_t* dst, int dst_w, int dst_h, int dst_stride);

}  // namespace tarnwick
