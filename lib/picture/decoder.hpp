#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"
#include "picture/picture.hpp"
#include "picture/resample.hpp"
#include "picture/surface.hpp"

// What the format decoders share, for the files of this folder only: new
// picture memory, the row path (decoded rows straight into the stretched
// result), the end of a whole-picture decode, the pictures read through
// SDL_image, and the table that ties each format to its signature test, size
// probe and decoder.

namespace tarnwick {

inline std::uint32_t* pixels_of(SDL_Surface* s) {
    return static_cast<std::uint32_t*>(s->pixels);
}

inline std::size_t stride_of(SDL_Surface* s) {
    return static_cast<std::size_t>(s->pitch / 4);
}

// "1920x1080"
std::string size_text(Size s);
// Why a decoded picture of this size is refused, in words.
std::string limits_text(Size s);

// A new ARGB surface for a decoded picture. A picture of several megabytes gets
// its pixels in huge pages where the system offers them: the first touch of
// fresh memory costs a page fault per 4 kB page, which for a 1920x1080 picture
// adds up to more than the stretch itself.
struct NewPicture {
    SurfacePtr surface;
    PixelMemory memory;  // nullptr when the surface owns its pixels
};
NewPicture make_picture(int w, int h);

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// size bytes, 2 MB-aligned and advised into huge pages; nullptr when size is
// below one huge page or the memory cannot be had.
PixelMemory huge_page_memory(std::size_t size);

// Marks a picture opaque (drawn as a plain copy) or blended.
void set_blend(SDL_Surface* s, bool known_opaque);

// What the row loops need, kept out of the function that calls setjmp so that
// a jump skips no destructor.
struct RowSink {
    int width = 0;  // of the decoded rows
    int height = 0;
    bool has_alpha = false;
    // The decoder hands the resampler 8-bit RGB rows of an opaque picture
    // (push_rgb_row) instead of 0xAARRGGBB rows.
    bool rgb_rows = false;
    std::uint32_t* row = nullptr;       // one decoded row
    std::vector<std::uint32_t> whole;   // an interlaced picture, gathered before stretching
    RowResampler* resampler = nullptr;  // nullptr: rows go straight to `direct`
    SDL_Surface* direct = nullptr;
    bool translucent = false;

    std::uint8_t* next_row(int y) const {
        if (resampler != nullptr) {
            return reinterpret_cast<std::uint8_t*>(row);
        }
        return static_cast<std::uint8_t*>(direct->pixels) +
               static_cast<std::size_t>(y) * static_cast<std::size_t>(direct->pitch);
    }
    void take_row() {
        if (resampler == nullptr) {
            return;
        }
        if (has_alpha && premultiply_row(row, width)) {
            translucent = true;
        }
        resampler->push_row(row);
    }
};

// Where the decoded rows go, once their size is known: straight into the
// result when no stretch is wanted, otherwise through a resampler.
class RowTarget {
  public:
    explicit RowTarget(std::optional<Size> scale) : scale_(scale) {}

    bool prepare(RowSink& sink, std::string& error) {
        const Size to = scale_.value_or(Size{sink.width, sink.height});
        out_ = make_picture(to.w, to.h);
        if (!out_.surface) {
            error = "cannot stretch to " + size_text(to) + ": " + SDL_GetError();
            return false;
        }
        if (to.w == sink.width && to.h == sink.height) {
            sink.direct = out_.surface.get();  // nothing to stretch: the rows are the picture
            return true;
        }
        row_.resize(static_cast<std::size_t>(sink.width));
        resampler_ = std::make_unique<RowResampler>(
            sink.width, sink.height, pixels_of(out_.surface.get()), to.w, to.h,
            static_cast<int>(stride_of(out_.surface.get())),
            sink.rgb_rows ? RowResampler::Input::rgb : RowResampler::Input::argb);
        sink.row = row_.data();
        sink.resampler = resampler_.get();
        return true;
    }

    // The finished picture.
    std::unique_ptr<Image> finish(const RowSink& sink) {
        if (sink.translucent) {
            for (int y = 0; y < out_.surface->h; ++y) {
                unpremultiply_row(pixels_of(out_.surface.get()) +
                                      static_cast<std::size_t>(y) * stride_of(out_.surface.get()),
                                  out_.surface->w);
            }
        }
        set_blend(out_.surface.get(), !sink.has_alpha);
        return std::make_unique<Image>(std::move(out_.surface), std::move(out_.memory));
    }

  private:
    std::optional<Size> scale_;
    NewPicture out_;
    std::vector<std::uint32_t> row_;
    std::unique_ptr<RowResampler> resampler_;
};

enum class RunResult { done, failed, too_large, prepare_failed, cancelled };

// Whether the decode was asked to stop; nullptr never is. The decoders ask
// between rows, or every so many steps of a loop with no rows of its own.
inline bool cancel_asked(const DecodeCancel* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Turns the outcome of a decoder run into the picture, or into the error the
// caller reports.
std::unique_ptr<Image> conclude(RunResult result, RowTarget& target, const RowSink& sink,
                                const char* decoder_message, std::string& error);

// The end of a decode that holds the whole picture as an ARGB surface:
// stretched to scale when asked for, and marked opaque or blended.
ImageDecode finish_whole_picture(SurfacePtr argb, std::optional<Size> scale, ImageDecode result);

// The rest of the file from the stream's position, for the decoders that read
// a whole file in memory; open_picture bounded its size. False, with `error`
// set, when it cannot be read.
bool read_rest_of_file(std::FILE* f, std::vector<unsigned char>& bytes, std::string& error);

// One of SDL_image's loaders for a single format (IMG_LoadBMP_RW, ...).
using SdlImageLoader = SDL_Surface* (*)(SDL_RWops*);

// Reads the whole picture at the stream's position with the format's own
// SDL_image loader, never SDL_image's guess from the content: the probe
// bounded the size of this format's header, and another decoder could read
// another size from the same bytes. nullptr, with `error` set to SDL's reason
// (which may be empty), when it fails.
SurfacePtr read_with_sdl_image(std::FILE* f, SdlImageLoader load, std::string& error);

// The end of a decode through SDL_image: the size checked against the limits,
// the pixels converted to ARGB, then as finish_whole_picture.
ImageDecode finish_sdl_image(SurfacePtr decoded, std::optional<Size> scale, ImageDecode result);

// read_with_sdl_image, then finish_sdl_image; "not a readable BMP picture"
// when SDL_image fails without a reason.
ImageDecode decode_with_sdl_image(std::FILE* f, SdlImageLoader load, PictureFormat format,
                                  std::optional<Size> scale);

// The first bytes of a file, for the formats' signature tests.
struct Signature {
    unsigned char bytes[8] = {};
    std::size_t got = 0;    // how many the file has, up to 8
    bool tga_name = false;  // the file's name ends in ".tga"
};

// One accepted format: how it is recognised, where its size probe starts
// reading (from the start of the file), the probe, and the decoder. The probe
// reads the size the file declares; it gives nothing for a damaged header, and
// nothing with `refusal` set for a file of this format in a variety the engine
// does not take ("16-bit PNM is not supported: ..."), so the author is told
// what to change.
struct FormatReader {
    PictureFormat format;
    const char* name;  // its usual name: "PNG", "JPEG", ...
    bool (*matches)(const Signature& sig);
    long probe_from;
    std::optional<Size> (*probe)(std::FILE* f, std::string& refusal);
    // `cancel` may be nullptr, and is ignored by the decoders that hand the
    // whole picture to a library in one call.
    ImageDecode (*decode)(std::FILE* f, std::optional<Size> scale, const DecodeCancel* cancel);
};

// One per file of this folder.
extern const FormatReader png_reader;
extern const FormatReader jpeg_reader;
extern const FormatReader bmp_reader;
extern const FormatReader gif_reader;
extern const FormatReader webp_reader;
extern const FormatReader tiff_reader;
extern const FormatReader tga_reader;
extern const FormatReader qoi_reader;
extern const FormatReader pnm_reader;

}  // namespace tarnwick
