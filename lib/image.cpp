#include "image.hpp"

#include <SDL_image.h>
#include <gif_lib.h>
#include <libdeflate.h>
#include <png.h>
#include <stdlib.h>  // posix_memalign
#include <sys/mman.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses FILE without including it
// clang-format on

#include "imageprobe.hpp"
#include "pngrows.hpp"
#include "resample.hpp"

// Room pictures are large photographs shrunk to the window. JPEG and PNG files
// are decoded row by row, and each row goes straight into the resampler, so the
// whole picture is never held at full size: only the stretched result and the
// few rows the next output row needs are in memory (a 4K picture decoded whole
// is 33 MB of fresh memory, and touching it costs more than decoding it). A
// large JPEG is moreover reduced in libjpeg's inverse DCT, which costs almost
// nothing, down to twice the wanted size.
// A non-interlaced PNG is inflated whole with libdeflate and its rows are
// unfiltered here (see decode_png_whole); other PNGs go through libpng's rows.
// CMYK and YCCK JPEGs are converted to RGB here too, and interlaced PNGs are
// de-interlaced by libpng into a whole picture first. GIF is read with giflib;
// the other accepted formats go through SDL_image as a whole picture.

namespace tarnwick {

namespace {

std::uint32_t* pixels_of(SDL_Surface* s) {
    return static_cast<std::uint32_t*>(s->pixels);
}

std::size_t stride_of(SDL_Surface* s) {
    return static_cast<std::size_t>(s->pitch / 4);
}

bool fully_opaque(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y) {
        const std::uint32_t* row = pixels_of(s) + static_cast<std::size_t>(y) * stride_of(s);
        for (int x = 0; x < s->w; ++x) {
            if ((row[x] >> 24) != 0xFFU) {
                return false;
            }
        }
    }
    return true;
}

std::string size_text(Size s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

std::string limits_text(Size s) {
    return "the picture is " + size_text(s) + " pixels, beyond the picture limits";
}

// A new ARGB surface for a decoded picture. A picture of several megabytes gets
// its pixels in huge pages where the system offers them: the first touch of
// fresh memory costs a page fault per 4 kB page, which for a 1920x1080 picture
// adds up to more than the stretch itself.
struct NewPicture {
    SurfacePtr surface;
    PixelMemory memory;  // nullptr when the surface owns its pixels
};

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// size bytes, 2 MB-aligned and advised into huge pages; nullptr when size is
// below one huge page or the memory cannot be had.
PixelMemory huge_page_memory(std::size_t size) {
    void* p = nullptr;
    if (size < kHugePage || posix_memalign(&p, kHugePage, size) != 0) {
        return nullptr;
    }
    // Only advice: the whole 2 MB stretches of the block become huge pages, the
    // tail stays in small ones, and nothing changes where it is refused.
    madvise(p, size / kHugePage * kHugePage, MADV_HUGEPAGE);
    return PixelMemory(p);
}

NewPicture make_picture(int w, int h) {
    const std::size_t pitch = static_cast<std::size_t>(w) * 4;
    PixelMemory memory = huge_page_memory(pitch * static_cast<std::size_t>(h));
    if (!memory) {
        return {make_argb_surface(w, h), nullptr};
    }
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(
        memory.get(), w, h, 32, static_cast<int>(pitch), SDL_PIXELFORMAT_ARGB8888));
    if (!surface) {
        return {nullptr, nullptr};
    }
    return {std::move(surface), std::move(memory)};
}

// Marks a picture opaque (drawn as a plain copy) or blended.
void set_blend(SDL_Surface* s, bool known_opaque) {
    SDL_SetSurfaceBlendMode(
        s, known_opaque || fully_opaque(s) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

// ---- JPEG through libjpeg, row by row --------------------------------------

// libjpeg reports errors through a callback that must not return; it jumps
// back to run_jpeg. Warnings (a truncated file, say) are collected, and the
// picture is used as it stands; nothing goes to stderr.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::vector<std::string>* warnings;
};

void jpeg_fail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpeg_warn(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::array<char, JMSG_LENGTH_MAX> text{};
    (*cinfo->err->format_message)(cinfo, text.data());
    if (errors->warnings->size() < 16) {  // a damaged file can warn on every row
        errors->warnings->emplace_back(text.data());
    }
}

// CMYK as libjpeg gives it (also from YCCK) to 0xAARRGGBB, in place. Files
// with Adobe's marker store the inks inverted (0 is full ink), as Photoshop,
// ImageMagick and libjpeg itself write them; others store them plainly.
void cmyk_row_to_argb(std::uint8_t* row, int width, bool inverted) {
    auto* out = reinterpret_cast<std::uint32_t*>(row);
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        unsigned int c = p[0];
        unsigned int m = p[1];
        unsigned int y = p[2];
        unsigned int k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const auto mix = [k](unsigned int v) { return (v * k + 127) / 255; };
        out[x] = 0xFF000000U | (mix(c) << 16) | (mix(m) << 8) | mix(y);
    }
}

// The smallest reduction libjpeg offers (M/8) that keeps the decoded picture at
// least twice the wanted size in both directions, or the full size. Reducing in
// the inverse DCT is nearly free, but a DCT reduction that lands close to the
// wanted size is visibly less faithful than averaging, so it stops at twice the
// size and the resampler averages the rest.
void pick_jpeg_scale(jpeg_decompress_struct& cinfo, Size wanted) {
    for (unsigned int num = 1; num <= 8; ++num) {
        cinfo.scale_num = num;
        cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= 2U * static_cast<unsigned int>(wanted.w) &&
            cinfo.output_height >= 2U * static_cast<unsigned int>(wanted.h)) {
            return;
        }
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
}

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

enum class RunResult { done, failed, too_large, prepare_failed };

// Turns the outcome of a decoder run into the picture, or into the error the
// caller reports.
std::unique_ptr<Image> conclude(RunResult result, RowTarget& target, const RowSink& sink,
                                const char* decoder_message, std::string& error) {
    switch (result) {
        case RunResult::done:
            return target.finish(sink);
        case RunResult::failed:
            error = decoder_message;
            return nullptr;
        case RunResult::too_large:
            error = limits_text({sink.width, sink.height});
            return nullptr;
        case RunResult::prepare_failed:
            if (error.empty()) {
                error = "the decoder gave rows of an unexpected layout";
            }
            return nullptr;
    }
    return nullptr;
}

template <typename Prepare>
RunResult run_jpeg(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::FILE* f,
                   std::optional<Size> scale, RowSink& sink, Prepare prepare) {
    if (setjmp(errors.jump) != 0) {
        return RunResult::failed;
    }
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    sink.width = static_cast<int>(std::min<JDIMENSION>(cinfo.image_width, 0x7FFFFFFF));
    sink.height = static_cast<int>(std::min<JDIMENSION>(cinfo.image_height, 0x7FFFFFFF));
    if (!image_size_acceptable({sink.width, sink.height})) {
        return RunResult::too_large;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (scale) {
        pick_jpeg_scale(cinfo, *scale);
    }
    // 0xAARRGGBB in memory; libjpeg-turbo fills the alpha byte with 0xFF. A
    // CMYK picture comes as CMYK and is converted row by row.
    cinfo.out_color_space =
        cmyk ? JCS_CMYK : (SDL_BYTEORDER == SDL_LIL_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB);
    jpeg_start_decompress(&cinfo);
    sink.width = static_cast<int>(cinfo.output_width);
    sink.height = static_cast<int>(cinfo.output_height);
    if (cinfo.output_components != 4 || !prepare(sink)) {
        return RunResult::prepare_failed;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {sink.next_row(static_cast<int>(cinfo.output_scanline))};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
            return RunResult::failed;
        }
        if (cmyk) {
            cmyk_row_to_argb(rows[0], sink.width, cinfo.saw_Adobe_marker != 0);
        }
        sink.take_row();
    }
    jpeg_finish_decompress(&cinfo);
    return RunResult::done;
}

struct JpegCloser {
    jpeg_decompress_struct* cinfo;
    ~JpegCloser() { jpeg_destroy_decompress(cinfo); }
};

// Decodes a JPEG straight into its stretched size; nothing with `error` set
// when it failed.
std::unique_ptr<Image> decode_jpeg(std::FILE* f, std::optional<Size> scale, ImageDecode& result) {
    std::string& error = result.error;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    errors.warnings = &result.warnings;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    errors.mgr.output_message = jpeg_warn;
    jpeg_create_decompress(&cinfo);
    JpegCloser closer{&cinfo};

    RowSink sink;
    RowTarget target(scale);
    const auto prepare = [&](RowSink& s) { return target.prepare(s, error); };
    const RunResult run = run_jpeg(cinfo, errors, f, scale, sink, prepare);
    return conclude(run, target, sink, errors.message, error);
}

// ---- PNG through libpng, row by row ---------------------------------------

// libpng's errors jump back to run_png; its warnings (a damaged ancillary
// chunk, say) are collected instead of going to stderr.
struct PngRead {
    std::jmp_buf jump;
    char message[256] = {};
    std::vector<std::string>* warnings = nullptr;
};

void png_fail(png_structp png, png_const_charp message) {
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", message);
    std::longjmp(read->jump, 1);
}

void png_warn(png_structp png, png_const_charp message) {
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    if (read->warnings->size() < 16) {
        read->warnings->emplace_back(message);
    }
}

// Runs libpng's header and row reading. Only plain data lives in this frame,
// since a libpng error returns here through longjmp.
template <typename Prepare>
RunResult run_png(png_structp png, png_infop info, PngRead& read, RowSink& sink, Prepare prepare) {
    if (setjmp(read.jump) != 0) {
        return RunResult::failed;
    }
    png_read_info(png, info);
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    sink.width = static_cast<int>(std::min<png_uint_32>(w, 0x7FFFFFFF));
    sink.height = static_cast<int>(std::min<png_uint_32>(h, 0x7FFFFFFF));
    if (!image_size_acceptable({sink.width, sink.height})) {
        return RunResult::too_large;
    }
    png_set_expand(png);  // palette and low-depth grey to 8-bit, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // 0xAARRGGBB in memory, with 0xFF as alpha where the file has none.
    if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(png);
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    }
    // An interlaced picture arrives in passes over the whole picture, so it is
    // gathered whole (in the result itself when nothing is to be stretched).
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    sink.has_alpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 4 || !prepare(sink)) {
        return RunResult::prepare_failed;
    }
    if (interlace == PNG_INTERLACE_NONE) {
        for (int y = 0; y < sink.height; ++y) {
            png_read_row(png, sink.next_row(y), nullptr);
            sink.take_row();
        }
    } else {
        const auto width = static_cast<std::size_t>(sink.width);
        if (sink.resampler != nullptr) {
            sink.whole.resize(width * static_cast<std::size_t>(sink.height));
        }
        const auto row_at = [&](int y) {
            return sink.resampler != nullptr
                       ? reinterpret_cast<std::uint8_t*>(sink.whole.data() +
                                                         static_cast<std::size_t>(y) * width)
                       : sink.next_row(y);
        };
        for (int pass = 0; pass < passes; ++pass) {
            for (int y = 0; y < sink.height; ++y) {
                png_read_row(png, row_at(y), nullptr);
            }
        }
        for (int y = 0; y < sink.height && sink.resampler != nullptr; ++y) {
            sink.row = reinterpret_cast<std::uint32_t*>(row_at(y));
            sink.take_row();
        }
    }
    png_read_end(png, nullptr);
    return RunResult::done;
}

struct PngCloser {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngCloser() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// libpng reads the chunks it knows into a buffer of the length the chunk
// declares, before it finds out whether the file holds that much: a 264-byte
// file declaring a 1.5 GB text ahead of its picture data made it allocate and
// clear 1.5 GB. The engine draws none of these chunks (texts, colour profiles,
// suggested palettes, Exif, calibrations), so libpng skips them as it skips
// chunks it does not know, reading them a kilobyte at a time.
constexpr png_byte kSkippedPngChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
constexpr int kSkippedPngChunkCount = sizeof kSkippedPngChunks / 5;
// A chunk declaring more than this is told as a warning (a debug line).
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{8} * 1024 * 1024;

// libpng's reader for f, reporting into read; false when out of memory.
bool start_png(PngCloser& closer, PngRead& read, std::FILE* f) {
    closer.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, png_fail, png_warn);
    closer.info = closer.png != nullptr ? png_create_info_struct(closer.png) : nullptr;
    if (closer.info == nullptr) {
        return false;
    }
    png_set_keep_unknown_chunks(closer.png, PNG_HANDLE_CHUNK_NEVER, kSkippedPngChunks,
                                kSkippedPngChunkCount);
    png_set_chunk_malloc_max(closer.png, kMaxPngChunkBytes);
    png_init_io(closer.png, f);
    return true;
}

// Decodes a PNG with libpng's rows straight into its stretched size; nothing
// with `error` set when it failed.
std::unique_ptr<Image> decode_png_rows(std::FILE* f, std::optional<Size> scale,
                                       ImageDecode& result) {
    std::string& error = result.error;
    PngRead read;
    read.warnings = &result.warnings;
    PngCloser closer;
    if (!start_png(closer, read, f)) {
        error = "out of memory";
        return nullptr;
    }

    RowSink sink;
    RowTarget target(scale);
    const auto prepare = [&](RowSink& s) { return target.prepare(s, error); };
    const RunResult run = run_png(closer.png, closer.info, read, sink, prepare);
    return conclude(run, target, sink, read.message, error);
}

// ---- PNG without libpng's rows ---------------------------------------------

// Most of a large PNG's load is inflating its picture data, and libpng inflates
// through zlib a row at a time. libdeflate inflates about twice as fast, but
// only a whole stream into a whole buffer at once. So for a non-interlaced
// picture, once libpng has read the header and the chunks before the picture
// data (its checks and warnings unchanged), the rest of the file is read in one
// go, the IDAT payloads are gathered and inflated whole, and each row is
// unfiltered, widened and handed to the resampler as libpng's would be.
//
// What it costs: while it loads, the compressed data (no more than the file)
// and all the inflated rows (the file's own bytes per pixel, 3 for 8-bit RGB,
// plus one per row) are held at once: 21 MB and 36 MB for a 4000x3000
// photograph, released before the load returns. A picture whose rows would
// take more than the largest decoded picture the limits allow (kMaxImagePixels
// at 4 bytes, 320 MB; only 16-bit pictures near the limits) keeps libpng's
// row path, which holds a few rows.
// Anything out of the ordinary from the first IDAT on (an interlaced picture,
// a bad CRC, a damaged or short stream, an extra chunk, a palette index past
// the palette) is left to libpng's row path too, which reads the file again and
// reports the trouble exactly as before.
constexpr std::size_t kMaxInflatedBytes = static_cast<std::size_t>(kMaxImagePixels) * 4;

// A buffer for large data, in huge pages where the system offers them (as for
// make_picture: the first touch of fresh small pages costs a fault each).
PixelMemory large_buffer(std::size_t size) {
    if (size < kHugePage) {
        return PixelMemory(std::malloc(std::max<std::size_t>(size, 1)));
    }
    return huge_page_memory(size);
}

std::uint8_t* bytes_of(const PixelMemory& m) {
    return static_cast<std::uint8_t*>(m.get());
}

// libpng's reading of the header and of every chunk before the picture data,
// and what the rows need of it. False when libpng refused the file.
bool read_png_header(png_structp png, png_infop info, PngRead& read, PngLayout& layout,
                     int& interlace) {
    if (setjmp(read.jump) != 0) {
        return false;
    }
    png_read_info(png, info);
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    png_get_IHDR(png, info, &w, &h, &layout.depth, &layout.colour, &interlace, nullptr, nullptr);
    layout.width = static_cast<int>(std::min<png_uint_32>(w, 0x7FFFFFFF));
    layout.height = static_cast<int>(std::min<png_uint_32>(h, 0x7FFFFFFF));
    png_bytep trns_alpha = nullptr;
    int trns_count = 0;
    png_color_16p trns_colour = nullptr;
    layout.has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0 &&
                      png_get_tRNS(png, info, &trns_alpha, &trns_count, &trns_colour) != 0;
    if (layout.has_trns && trns_colour != nullptr) {
        layout.trns_grey = trns_colour->gray;
        layout.trns_rgb = {trns_colour->red, trns_colour->green, trns_colour->blue};
    }
    layout.palette.fill(0xFF000000U);
    png_colorp palette = nullptr;
    int colours = 0;
    if (png_get_PLTE(png, info, &palette, &colours) != 0) {
        layout.palette_size = std::clamp(colours, 0, 256);
        for (int i = 0; i < layout.palette_size; ++i) {
            const png_color& c = palette[i];
            const std::uint32_t alpha =
                layout.has_trns && trns_alpha != nullptr && i < trns_count ? trns_alpha[i] : 255U;
            layout.palette[static_cast<std::size_t>(i)] = (alpha << 24) |
                                                          (std::uint32_t{c.red} << 16) |
                                                          (std::uint32_t{c.green} << 8) | c.blue;
        }
    }
    return true;
}

struct Inflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Inflater() { libdeflate_free_decompressor(d); }
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// The PNG decoded as described above, or nullptr (with `error` untouched) when
// libpng's row path is to read it instead.
std::unique_ptr<Image> decode_png_whole(std::FILE* f, std::optional<Size> scale,
                                        ImageDecode& result) {
    PngRead read;
    read.warnings = &result.warnings;
    PngCloser closer;
    if (!start_png(closer, read, f)) {
        return nullptr;
    }
    PngLayout layout;
    int interlace = 0;
    if (!read_png_header(closer.png, closer.info, read, layout, interlace) ||
        interlace != PNG_INTERLACE_NONE || !image_size_acceptable({layout.width, layout.height})) {
        return nullptr;
    }
    const std::size_t stride = layout.row_bytes() + 1;  // with the filter byte
    const std::size_t inflated = stride * static_cast<std::size_t>(layout.height);
    if (inflated > kMaxInflatedBytes) {
        return nullptr;
    }

    // libpng stopped just after the first IDAT chunk's length and type.
    const long after_header = std::ftell(f);
    if (after_header < 8 || std::fseek(f, 0, SEEK_END) != 0) {
        return nullptr;
    }
    const long end = std::ftell(f);
    if (end < after_header || end - after_header > kMaxImageFileBytes ||
        std::fseek(f, after_header - 8, SEEK_SET) != 0) {
        return nullptr;
    }
    const auto rest = static_cast<std::size_t>(end - after_header + 8);
    PixelMemory compressed = large_buffer(rest);
    if (!compressed || std::fread(compressed.get(), 1, rest, f) != rest) {
        return nullptr;
    }
    const long long stream = gather_idat(bytes_of(compressed), rest);
    PixelMemory rows = stream >= 0 ? large_buffer(inflated) : nullptr;
    Inflater inflater;
    if (!rows || inflater.d == nullptr) {
        return nullptr;
    }
    std::size_t used = 0;
    std::size_t made = 0;
    const auto stream_size = static_cast<std::size_t>(stream);
    if (libdeflate_zlib_decompress_ex(inflater.d, compressed.get(), stream_size, rows.get(),
                                      inflated, &used, &made) != LIBDEFLATE_SUCCESS ||
        used != stream_size || made != inflated) {
        return nullptr;
    }
    compressed.reset();

    RowSink sink;
    sink.width = layout.width;
    sink.height = layout.height;
    sink.has_alpha = (layout.colour & PNG_COLOR_MASK_ALPHA) != 0 || layout.has_trns;
    // The common photograph: its unfiltered rows go to the resampler as they are.
    sink.rgb_rows = layout.colour == PNG_COLOR_TYPE_RGB && layout.depth == 8 && !layout.has_trns;
    RowTarget target(scale);
    std::string error;
    if (!target.prepare(sink, error)) {
        return nullptr;
    }
    const std::vector<std::uint8_t> zero_row(stride);  // the row above the first
    const std::uint8_t* prior = zero_row.data() + 1;
    const int step = layout.filter_step();
    for (int y = 0; y < layout.height; ++y) {
        std::uint8_t* row = bytes_of(rows) + static_cast<std::size_t>(y) * stride;
        if (!unfilter_row(row[0], row + 1, prior, stride - 1, step)) {
            return nullptr;
        }
        prior = row + 1;
        if (sink.rgb_rows && sink.resampler != nullptr) {
            sink.resampler->push_rgb_row(row + 1);
            continue;
        }
        auto* out = reinterpret_cast<std::uint32_t*>(sink.next_row(y));
        const int largest_index = expand_row(layout, row + 1, out);
        if (layout.colour == PNG_COLOR_TYPE_PALETTE && largest_index >= layout.palette_size) {
            return nullptr;
        }
        sink.take_row();
    }
    return target.finish(sink);
}

// Decodes a PNG straight into its stretched size; nothing with `error` set
// when it failed.
std::unique_ptr<Image> decode_png(std::FILE* f, std::optional<Size> scale, ImageDecode& result) {
    const long start = std::ftell(f);
    if (start >= 0) {
        const std::size_t warned = result.warnings.size();
        if (std::unique_ptr<Image> image = decode_png_whole(f, scale, result)) {
            return image;
        }
        result.warnings.resize(warned);  // libpng's row path warns again
        if (std::fseek(f, start, SEEK_SET) != 0) {
            result.error = "the file cannot be read again";
            return nullptr;
        }
    }
    return decode_png_rows(f, scale, result);
}

// ---- GIF through giflib ----------------------------------------------------

// The first frame, at its own size, as SDL_image would give it; its
// transparent colour becomes transparent pixels. giflib checks every code of
// the compressed data, where SDL_image's reader follows a damaged code table
// round in a loop until it writes past its stack.

int read_gif_bytes(GifFileType* gif, GifByteType* to, int count) {
    auto* f = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fread(to, 1, static_cast<std::size_t>(std::max(count, 0)), f));
}

struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        int error = 0;
        if (gif != nullptr) {
            DGifCloseFile(gif, &error);
        }
    }
};

std::string gif_error_text(int code, std::FILE* f) {
    if (code == D_GIF_ERR_READ_FAILED && std::feof(f) != 0) {
        return "the file ends before the picture does";
    }
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "damaged GIF data";
}

// Skips extension records up to the first frame's descriptor, noting the
// transparent colour index of the graphic control extension before it (-1
// for none). Returns false, with `error` set, when the file ends or is damaged
// first.
bool find_first_gif_frame(GifFileType* gif, int& transparent, std::string& error) {
    transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            error = gif_error_text(gif->Error, static_cast<std::FILE*>(gif->UserData));
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            return true;
        }
        if (type != EXTENSION_RECORD_TYPE) {
            error = "the GIF has no frame";
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            error = gif_error_text(gif->Error, static_cast<std::FILE*>(gif->UserData));
            return false;
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            transparent = (block[1] & 1) != 0 ? block[4] : -1;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                error = gif_error_text(gif->Error, static_cast<std::FILE*>(gif->UserData));
                return false;
            }
        }
    }
}

// The end of a decode that holds the whole picture as an ARGB surface:
// stretched to scale when asked for, and marked opaque or blended.
ImageDecode finish_whole_picture(SurfacePtr argb, std::optional<Size> scale, ImageDecode result) {
    if (scale && (scale->w != argb->w || scale->h != argb->h)) {
        argb = stretch_surface(argb.get(), *scale);
        if (!argb) {
            result.error = "cannot stretch to " + size_text(*scale) + ": " + SDL_GetError();
            return result;
        }
    }
    set_blend(argb.get(), false);
    result.image = std::make_unique<Image>(std::move(argb));
    return result;
}

ImageDecode decode_gif(std::FILE* f, std::optional<Size> scale) {
    ImageDecode result;
    int open_error = 0;
    GifCloser closer;
    closer.gif = DGifOpen(f, read_gif_bytes, &open_error);
    GifFileType* gif = closer.gif;
    if (gif == nullptr) {
        result.error = gif_error_text(open_error, f);
        return result;
    }
    int transparent = -1;
    if (!find_first_gif_frame(gif, transparent, result.error)) {
        return result;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        result.error = gif_error_text(gif->Error, f);
        return result;
    }
    const GifImageDesc& frame = gif->Image;
    const Size size{frame.Width, frame.Height};
    if (!image_size_acceptable(size)) {
        result.error = limits_text(size);
        return result;
    }
    // Colours by index; indices the colour table lacks are black, as SDL_image
    // leaves them.
    std::array<std::uint32_t, 256> colours{};
    colours.fill(0xFF000000U);
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        colours[static_cast<std::size_t>(i)] =
            0xFF000000U | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    }
    if (transparent >= 0) {
        colours[static_cast<std::size_t>(transparent)] = 0;
    }
    SurfacePtr argb = make_argb_surface(size.w, size.h);
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    SDL_FillRect(argb.get(), nullptr, 0);
    // An interlaced frame comes in four passes over its rows.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    std::vector<GifPixelType> line(static_cast<std::size_t>(size.w));
    int rows_read = 0;
    const auto read_rows = [&]() {
        for (int pass = 0; pass < passes; ++pass) {
            const int start = frame.Interlace ? kPassStart[pass] : 0;
            const int step = frame.Interlace ? kPassStep[pass] : 1;
            for (int y = start; y < size.h; y += step) {
                if (DGifGetLine(gif, line.data(), size.w) == GIF_ERROR) {
                    return false;
                }
                std::uint32_t* row =
                    pixels_of(argb.get()) + static_cast<std::size_t>(y) * stride_of(argb.get());
                for (int x = 0; x < size.w; ++x) {
                    row[x] = colours[line[static_cast<std::size_t>(x)]];
                }
                ++rows_read;
            }
        }
        return true;
    };
    if (!read_rows()) {
        if (rows_read == 0) {
            result.error = gif_error_text(gif->Error, f);
            return result;
        }
        // What was read is kept, as for a JPEG that ends early; the rest
        // stays transparent.
        result.warnings.push_back(gif_error_text(gif->Error, f) + ", after " +
                                  std::to_string(rows_read) + " of " + std::to_string(size.h) +
                                  " rows");
    }
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

// ---- Everything else, through SDL_image ----------------------------------

// SDL_image reads TIFF with libtiff, which prints its warnings and errors
// (an unknown tag, a damaged strip) on stderr unless handlers of its own are
// installed. Those handlers are process-wide and get no pointer from the
// caller, so they write into the decode under way on this thread, and drop
// what comes at any other time.
struct TiffMessages {
    std::vector<std::string> errors;
    std::vector<std::string>* warnings = nullptr;
};
thread_local TiffMessages* tiff_messages = nullptr;

void note_tiff_message(bool is_error, const char* fmt, va_list args) {
    TiffMessages* messages = tiff_messages;
    if (messages == nullptr) {
        return;
    }
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), fmt, args);
    // A damaged file can complain about every strip.
    std::vector<std::string>& list = is_error ? messages->errors : *messages->warnings;
    if (list.size() < 16) {
        list.emplace_back(text.data());
    }
}

// The module libtiff names is a function or "SDL_image", of no use to the
// world's author, so only the message is kept.
void tiff_error(const char* /*module*/, const char* fmt, va_list args) {
    note_tiff_message(true, fmt, args);
}
void tiff_warning(const char* /*module*/, const char* fmt, va_list args) {
    note_tiff_message(false, fmt, args);
}

// Collects libtiff's messages for one decode on this thread.
class TiffMessageScope {
  public:
    explicit TiffMessageScope(TiffMessages& messages) : previous_(tiff_messages) {
        static const bool installed = [] {
            TIFFSetErrorHandler(tiff_error);
            TIFFSetWarningHandler(tiff_warning);
            return true;
        }();
        (void)installed;
        tiff_messages = &messages;
    }
    ~TiffMessageScope() { tiff_messages = previous_; }
    TiffMessageScope(const TiffMessageScope&) = delete;
    TiffMessageScope& operator=(const TiffMessageScope&) = delete;

  private:
    TiffMessages* previous_;
};

// The format's own SDL_image loader, never its guess from the content: the
// probe bounded the size of this format's header, and another decoder could
// read another size from the same bytes.
SDL_Surface* load_with_sdl_image(SDL_RWops* rw, PictureFormat format) {
    switch (format) {
        case PictureFormat::bmp:
            return IMG_LoadBMP_RW(rw);
        case PictureFormat::webp:
            return IMG_LoadWEBP_RW(rw);
        case PictureFormat::tiff:
            return IMG_LoadTIF_RW(rw);
        case PictureFormat::tga:
            return IMG_LoadTGA_RW(rw);
        case PictureFormat::qoi:
            return IMG_LoadQOI_RW(rw);
        case PictureFormat::pnm:
            return IMG_LoadPNM_RW(rw);
        case PictureFormat::png:
        case PictureFormat::jpeg:
        case PictureFormat::gif:
            break;
    }
    SDL_SetError("no decoder for this format");
    return nullptr;
}

ImageDecode decode_with_sdl_image(std::FILE* f, PictureFormat format, std::optional<Size> scale) {
    ImageDecode result;
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_FALSE);
    if (rw == nullptr) {
        result.error = SDL_GetError();
        return result;
    }
    SDL_ClearError();
    TiffMessages tiff;
    tiff.warnings = &result.warnings;
    SurfacePtr decoded;
    {
        const TiffMessageScope scope(tiff);
        decoded.reset(load_with_sdl_image(rw, format));
    }
    SDL_RWclose(rw);
    if (!decoded) {
        // libtiff's first error says why; SDL_image sets none of its own for TIFF.
        result.error = !tiff.errors.empty() ? tiff.errors.front() : SDL_GetError();
        if (result.error.empty()) {
            result.error = std::string("not a readable ") + format_name(format) + " picture";
        }
        for (std::size_t i = 1; i < tiff.errors.size(); ++i) {
            result.warnings.push_back(tiff.errors[i]);
        }
        return result;
    }
    // Errors in a picture that was read all the same (a damaged strip left
    // blank, say) are told as warnings.
    result.warnings.insert(result.warnings.end(), tiff.errors.begin(), tiff.errors.end());
    // SDL_image's TGA reader takes a file that ends early without a word and
    // leaves the missing pixels blank. It reads no further than the picture's
    // last pixel, so only such a file has been read to its end.
    if (format == PictureFormat::tga && std::feof(f) != 0) {
        result.warnings.emplace_back("the file ends before the picture does");
    }
    if (!image_size_acceptable({decoded->w, decoded->h})) {
        result.error = limits_text({decoded->w, decoded->h});
        return result;
    }
    SurfacePtr argb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    decoded.reset();
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

}  // namespace

bool Image::opaque() const {
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetSurfaceBlendMode(surface.get(), &mode);
    return mode == SDL_BLENDMODE_NONE;
}

SDL_Surface* Image::drawable(const SDL_PixelFormat* target) const {
    SDL_Surface* own = surface.get();
    if (target == nullptr || !opaque() || target->format == own->format->format) {
        return own;
    }
    if (drawn_ && drawn_->format->format == target->format) {
        return drawn_.get();
    }
    if (target->format == SDL_PIXELFORMAT_RGB888 &&
        own->format->format == SDL_PIXELFORMAT_ARGB8888) {
        // The same bytes: XRGB ignores the alpha byte, which is 0xFF throughout.
        drawn_.reset(SDL_CreateRGBSurfaceWithFormatFrom(own->pixels, own->w, own->h, 32, own->pitch,
                                                        SDL_PIXELFORMAT_RGB888));
    } else {
        drawn_.reset(SDL_ConvertSurface(own, target, 0));
    }
    if (!drawn_) {
        return own;
    }
    SDL_SetSurfaceBlendMode(drawn_.get(), SDL_BLENDMODE_NONE);
    return drawn_.get();
}

void draw_image(const Image& image, SDL_Surface* target, Point at) {
    SDL_Surface* src = image.drawable(target->format);
    SDL_Rect dst{at.x, at.y, src->w, src->h};
    Uint8 alpha_mod = 0;
    SDL_GetSurfaceAlphaMod(src, &alpha_mod);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetSurfaceBlendMode(src, &mode);
    const bool plain_copy = src->format->format == target->format->format &&
                            mode == SDL_BLENDMODE_NONE && alpha_mod == 255 &&
                            !SDL_HasColorKey(src) && !SDL_MUSTLOCK(src) && !SDL_MUSTLOCK(target);
    if (!plain_copy) {
        SDL_BlitSurface(src, nullptr, target, &dst);
        return;
    }
    SDL_Rect visible{};
    if (!SDL_IntersectRect(&dst, &target->clip_rect, &visible)) {
        return;
    }
    const int bytes = src->format->BytesPerPixel;
    const auto row_bytes = static_cast<std::size_t>(visible.w) * static_cast<std::size_t>(bytes);
    for (int y = 0; y < visible.h; ++y) {
        const auto* from = static_cast<const std::uint8_t*>(src->pixels) +
                           static_cast<std::ptrdiff_t>(visible.y - at.y + y) * src->pitch +
                           static_cast<std::ptrdiff_t>(visible.x - at.x) * bytes;
        auto* to = static_cast<std::uint8_t*>(target->pixels) +
                   static_cast<std::ptrdiff_t>(visible.y + y) * target->pitch +
                   static_cast<std::ptrdiff_t>(visible.x) * bytes;
        std::memcpy(to, from, row_bytes);
    }
}

SurfacePtr stretch_surface(SDL_Surface* src, Size to) {
    SurfacePtr out = make_argb_surface(to.w, to.h);
    if (!out) {
        return out;
    }
    resample_argb(pixels_of(src), src->w, src->h, static_cast<int>(stride_of(src)),
                  pixels_of(out.get()), to.w, to.h, static_cast<int>(stride_of(out.get())));
    return out;
}

ImageDecode decode_image(const std::string& path, std::optional<Size> scale) {
    PictureOpen opened = open_picture(path);
    if (!opened.file) {
        ImageDecode result;
        result.error = opened.problem;
        return result;
    }
    return decode_picture(opened.file.get(), opened.header.format, scale);
}

ImageDecode decode_picture(std::FILE* file, PictureFormat format, std::optional<Size> scale) {
    if (format == PictureFormat::gif) {
        return decode_gif(file, scale);
    }
    if (format != PictureFormat::png && format != PictureFormat::jpeg) {
        return decode_with_sdl_image(file, format, scale);
    }
    ImageDecode result;
    result.image = format == PictureFormat::png ? decode_png(file, scale, result)
                                                : decode_jpeg(file, scale, result);
    if (!result.image && result.error.empty()) {
        result.error = "the picture could not be decoded";
    }
    return result;
}

}  // namespace tarnwick
