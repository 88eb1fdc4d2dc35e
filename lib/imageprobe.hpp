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
// A picture file is read whole by the JPEG decoder; anything larger than this
// is no room picture.
constexpr long long kMaxImageFileBytes = 256LL * 1024 * 1024;

// The width and height a PNG or JPEG file declares; nothing for another format,
// a header that cannot be read, or a path that is no regular file (a FIFO is
// never waited on).
std::optional<Size> probe_image_size(const std::string& path);

// Whether a decoded picture of this size is accepted.
bool image_size_acceptable(Size s);

// Why the file at path is not handed to a decoder, in words, or nothing when it
// may be decoded: it must be a regular file of at most kMaxImageFileBytes, a PNG
// or a JPEG whose header can be read, declaring a size within the limits above.
// Only PNG and JPEG are accepted because only their declared size is known
// before decoding: another format could declare any size and have the decoder
// allocate it.
std::optional<std::string> picture_file_problem(const std::string& path);

}  // namespace tarnwick
