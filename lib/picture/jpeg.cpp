#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "picture/decoder.hpp"

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses FILE without including it
// clang-format on
#include "picture/bytes.hpp"

// JPEG: its signature, its size from the first start-of-frame marker, and its
// decoder, libjpeg row by row into the resampler. A large JPEG is moreover
// reduced in libjpeg's inverse DCT, which costs almost nothing, down to twice
// the wanted size; CMYK and YCCK pictures are converted to RGB here.

namespace tarnwick {

namespace {

bool is_jpeg(const Signature& sig) {
    return sig.got >= 2 && sig.bytes[0] == 0xFF && sig.bytes[1] == 0xD8;
}

std::optional<Size> probe_jpeg(std::FILE* f, std::string& /*refusal*/) {
    // Walks the marker segments up to the first start-of-frame the way the
    // JPEG decoder does, so that no file reaches the decoder with a frame size
    // the probe did not see: bytes between segments are skipped up to the next
    // 0xFF, and there is no limit on the number of segments (every step moves
    // forward, so the walk ends at the end of the file).
    for (;;) {
        int c = std::fgetc(f);
        while (c != EOF && c != 0xFF) {
            c = std::fgetc(f);
        }
        while (c == 0xFF) {
            c = std::fgetc(f);
        }
        if (c == EOF) {
            return std::nullopt;
        }
        const int marker = c;
        if (marker == 0x00 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) ||
            marker == 0x01) {
            continue;  // a stuffed byte, or a marker without a length
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;  // the image ends or its data starts before any frame
        }
        const int length = read_be16(f);
        if (length < 2) {
            return std::nullopt;
        }
        const bool start_of_frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (start_of_frame) {
            if (std::fgetc(f) == EOF) {  // sample precision
                return std::nullopt;
            }
            const int h = read_be16(f);
            const int w = read_be16(f);
            if (h < 0 || w < 0) {
                return std::nullopt;
            }
            return Size{w, h};
        }
        if (std::fseek(f, length - 2, SEEK_CUR) != 0) {
            return std::nullopt;
        }
    }
}

// libjpeg reports errors through a callback that must not return; it jumps
// back to run_jpeg. Warnings (a truncated file, say) are collected, and the
// picture is used as it stands; nothing goes to stderr. The progress monitor
// below jumps back the same way.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::vector<std::string>* warnings;
    const DecodeCancel* cancel;
    bool cancelled;
};

// A progressive JPEG is decoded scan after scan, each over the whole picture,
// and the format sets no bound on their number: a 22 kB file declaring
// 20000x4000 pixels that repeats one scan 2,000 times took a minute. Encoders
// write about ten (libjpeg's progression has 10 for colour, 6 for grey);
// beyond this many the picture is refused, as libtiff refuses the JPEG data
// in a TIFF, for the same reason, past 100 scans.
constexpr int kMaxJpegScans = 100;

// libjpeg calls this once per row of blocks of each scan it reads and once
// per output row: where a scan past the limit is found and a cancelled decode
// stops.
void jpeg_progress(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan > kMaxJpegScans) {
        std::snprintf(errors->message, sizeof errors->message,
                      "the JPEG holds more than %d scans, beyond the limit of %d (a progressive "
                      "JPEG usually holds about 10): save it again",
                      kMaxJpegScans, kMaxJpegScans);
        std::longjmp(errors->jump, 1);
    }
    if (cancel_asked(errors->cancel)) {
        errors->cancelled = true;
        std::longjmp(errors->jump, 1);
    }
}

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

template <typename Prepare>
RunResult run_jpeg(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::FILE* f,
                   std::optional<Size> scale, RowSink& sink, Prepare prepare) {
    if (setjmp(errors.jump) != 0) {
        return errors.cancelled ? RunResult::cancelled : RunResult::failed;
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
std::unique_ptr<Image> decode_jpeg(std::FILE* f, std::optional<Size> scale,
                                   const DecodeCancel* cancel, ImageDecode& result) {
    std::string& error = result.error;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    errors.warnings = &result.warnings;
    errors.cancel = cancel;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    errors.mgr.output_message = jpeg_warn;
    jpeg_progress_mgr progress{};  // outlives the decompressor
    progress.progress_monitor = jpeg_progress;
    jpeg_create_decompress(&cinfo);
    JpegCloser closer{&cinfo};
    cinfo.progress = &progress;  // after the create, which clears it

    RowSink sink;
    RowTarget target(scale);
    const auto prepare = [&](RowSink& s) { return target.prepare(s, error); };
    const RunResult run = run_jpeg(cinfo, errors, f, scale, sink, prepare);
    return conclude(run, target, sink, errors.message, error);
}

ImageDecode read_jpeg(std::FILE* f, std::optional<Size> scale, const DecodeCancel* cancel) {
    ImageDecode result;
    result.image = decode_jpeg(f, scale, cancel, result);
    return result;
}

}  // namespace

extern const FormatReader jpeg_reader{PictureFormat::jpeg, "JPEG",   is_jpeg, 2,
                                      probe_jpeg,          read_jpeg};

}  // namespace tarnwick
