#pragma once

#include <optional>
#include <string>

#include "geometry.hpp"

// Reading a picture's declared size from its header, before decoding it, so a
// file that declares an absurd size (a decompression bomb) is refused before
// any pixel memory is allocated.

namespace tarnwick {

constexpr int kMaxImageDimension = 20000;
constexpr long long kMaxImagePixels = 80LL * 1000 * 1000;  // 320 MB once decoded

// The width and height a PNG or JPEG file declares; nothing for another format
// or a header that cannot be read.
std::optional<Size> probe_image_size(const std::string& path);

// Whether a decoded picture of this size is accepted.
bool image_size_acceptable(Size s);

}  // namespace tarnwick
