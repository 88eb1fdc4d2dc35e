#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"
#include "picture/png_rows.hpp"

// PNG: its signature, its size from the IHDR chunk, and its decoder. libpng
// reads the header and every chunk before the picture data; a non-interlaced
// picture is then inflated whole with libdeflate and its rows unfiltered here
// (png_rows.cpp), anything irregular goes through libpng's own rows. Either
// way each row goes straight into the resampler, so the whole picture is never
// held at full size.

namespace tarnwick {

namespace {

bool is_png(const Signature& sig) {
    static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return sig.got == sizeof kPng && std::memcmp(sig.bytes, kPng, sizeof kPng) == 0;
}

std::optional<Size> probe_png(std::FILE* f, std::string& /*refusal*/) {
    // After the 8-byte signature: IHDR length (4), "IHDR" (4), width, height.
    std::array<unsigned char, 16> b{};
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    if (b[4] != 'I' || b[5] != 'H' || b[6] != 'D' || b[7] != 'R') {
        return std::nullopt;
    }
    return Size{clamp_side(static_cast<long long>(be32(b, 8))),
                clamp_side(static_cast<long long>(be32(b, 12)))};
}

// libpng's errors jump back to run_png; its warnings (a damaged ancillary
// chunk, say) are collected instead of going to stderr.
struct PngRead {
    std::jmp_buf jump;
    char message[256] = {};
    std::vector<std::string>* warnings = nullptr;
};

void png_fail(png_structp png, png_const_charp message) {
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    // libpng's reader of a FILE says only "Read Error" when the file ends
    // short of what a chunk declares.
    if (std::strcmp(message, "Read Error") == 0) {
        message = "the file ends before the picture does";
    }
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
RunResult run_png(png_structp png, png_infop info, PngRead& read, RowSink& sink,
                  const DecodeCancel* cancel, Prepare prepare) {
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
            if (cancel_asked(cancel)) {
                return RunResult::cancelled;
            }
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
                if (cancel_asked(cancel)) {
                    return RunResult::cancelled;
                }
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
                                       const DecodeCancel* cancel, ImageDecode& result) {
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
    const RunResult run = run_png(closer.png, closer.info, read, sink, cancel, prepare);
    return conclude(run, target, sink, read.message, error);
}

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
// libpng's row path is to read it instead, or (with `cancelled` set) when the
// decode was cancelled.
std::unique_ptr<Image> decode_png_whole(std::FILE* f, std::optional<Size> scale,
                                        const DecodeCancel* cancel, bool& cancelled,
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
        if (cancel_asked(cancel)) {
            cancelled = true;
            return nullptr;
        }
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
std::unique_ptr<Image> decode_png(std::FILE* f, std::optional<Size> scale,
                                  const DecodeCancel* cancel, ImageDecode& result) {
    const long start = std::ftell(f);
    if (start >= 0) {
        const std::size_t warned = result.warnings.size();
        bool cancelled = false;
        if (std::unique_ptr<Image> image = decode_png_whole(f, scale, cancel, cancelled, result)) {
            return image;
        }
        if (cancelled) {
            result.error = kDecodeCancelled;
            return nullptr;
        }
        result.warnings.resize(warned);  // libpng's row path warns again
        if (std::fseek(f, start, SEEK_SET) != 0) {
            result.error = "the file cannot be read again";
            return nullptr;
        }
    }
    return decode_png_rows(f, scale, cancel, result);
}

ImageDecode read_png(std::FILE* f, std::optional<Size> scale, const DecodeCancel* cancel) {
    ImageDecode result;
    result.image = decode_png(f, scale, cancel, result);
    return result;
}

}  // namespace

extern const FormatReader png_reader{PictureFormat::png, "PNG", is_png, 8, probe_png, read_png};

}  // namespace tarnwick
