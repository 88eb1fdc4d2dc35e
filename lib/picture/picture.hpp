#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"
#include "picture/image.hpp"

// Reading pictures: the one way in for every caller. A file is opened once,
// its format told by its signature (TGA by its name), its declared size read
// from its header and checked against the limits before any pixel memory is
// allocated (a decompression bomb is refused here), and then handed to that
// format's own decoder, one file of this folder per format (png.cpp,
// jpeg.cpp, gif.cpp, ...), each holding its signature test, its size probe and
// its decoder.

namespace tarnwick {

constexpr int kMaxImageDimension = 20000;
constexpr long long kMaxImagePixels = 80LL * 1000 * 1000;  // 320 MB once decoded
// A picture file is read whole by the JPEG decoder; anything larger than this
// is no room picture.
constexpr long long kMaxImageFileBytes = 256LL * 1024 * 1024;

// The picture formats accepted: those the decoders read whose declared size
// can be read from a header before any pixel memory is allocated. Other formats
// are refused, since their decoder could allocate whatever the file claims.
enum class PictureFormat { png, jpeg, bmp, gif, webp, tiff, tga, qoi, pnm };

// The format's usual name: "PNG", "JPEG", "BMP", ...
const char* format_name(PictureFormat format);

// "PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, QOI or PNM", for messages.
std::string accepted_formats_text();

struct PictureHeader {
    PictureFormat format;
    Size size;  // as declared; a side beyond the int range reads as INT_MAX
};

// Reads the header of the picture that starts at the stream's current position.
// A TGA file has no signature, so it is taken for one only when `tga_name` (the
// file's name ends in ".tga") and its header is one the TGA decoder reads.
// Nothing for any other format or a damaged header; nothing, with `refusal`
// (when given) set to the reason, for a picture of an accepted format in a
// variety the engine does not take (a BMP holding a JPEG, a 16-bit PNM, ...).
// Leaves the stream anywhere.
std::optional<PictureHeader> probe_picture(std::FILE* f, bool tga_name,
                                           std::string* refusal = nullptr);

// Whether the path names a TGA file, by its extension (any letter case).
bool has_tga_name(const std::string& path);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A picture file opened once, for both the header check and the decoding, so
// that what is decoded is what was checked (a file replaced between two opens
// by a FIFO would block the second). Either `file` is open at its start and
// `header` is set, or `problem` says why the file is refused.
struct PictureOpen {
    FilePtr file;
    PictureHeader header{PictureFormat::png, {0, 0}};
    std::string problem;
};

// Opens the file at path without ever blocking, and checks it: a regular file
// of at most kMaxImageFileBytes, in an accepted format whose header can be
// read, declaring a size within the limits.
PictureOpen open_picture(const std::string& path);

// The width and height the picture file at path declares; nothing for a format
// that is not accepted, a header that cannot be read, or a path that is no
// regular file (a FIFO is never waited on).
std::optional<Size> probe_image_size(const std::string& path);

// Whether a decoded picture of this size is accepted.
bool image_size_acceptable(Size s);

// Why the file at path is not handed to a decoder, in words, or nothing when it
// may be decoded (the checks of open_picture).
std::optional<std::string> picture_file_problem(const std::string& path);

struct ImageDecode {
    std::unique_ptr<Image> image;  // nullptr on failure
    std::string error;             // why it failed, in words
    // What the decoder warned about on a picture it still read (a damaged
    // ancillary chunk, a truncated file), in words.
    std::vector<std::string> warnings;
};

// Set from another thread to stop a decode under way, so that a decode on the
// read-ahead thread does not keep the engine from ending: the decoders that
// work through a picture row by row (PNG, JPEG, GIF, BMP, TGA) look at it
// between rows, JPEG between scans too, and WebP between slices of its data,
// and give up with kDecodeCancelled. TIFF, QOI and PNM are decoded by their
// libraries in one call and finish first: up to about 3 s for a picture at
// the limits (80 million pixels) on a desktop core.
using DecodeCancel = std::atomic<bool>;
constexpr const char* kDecodeCancelled = "the decode was cancelled";

// Decodes the file at path and, when scale is given, stretches it to exactly
// that size. The file is opened once: checked by open_picture (format, declared
// size, file size) and decoded from that same open file.
ImageDecode decode_image(const std::string& path, std::optional<Size> scale,
                         const DecodeCancel* cancel = nullptr);

// Decodes a picture of the given format from the stream's current position
// (its header already checked), stretched to scale when given.
ImageDecode decode_picture(std::FILE* file, PictureFormat format, std::optional<Size> scale,
                           const DecodeCancel* cancel = nullptr);

}  // namespace tarnwick
