#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// WebP: its RIFF signature, its size from the first chunk (the canvas, for an
// extended file), and its decoder, libwebp's with its demuxer: the first frame
// of an animation is drawn at its place on the canvas, the rest of the canvas
// left transparent, as for GIF. A file that ends early keeps the rows decoded
// before its end.

namespace tarnwick {

namespace {

bool is_webp(const Signature& sig) {
    return sig.got >= 4 && std::memcmp(sig.bytes, "RIFF", 4) == 0;
}

// "RIFF", size, "WEBP", then the first chunk: a lossy frame ("VP8 "), a
// lossless one ("VP8L") or the extended header ("VP8X") with the canvas size.
// The smallest lossless file ends 25 bytes in, right after its size; the
// other two hold their size in their first 30.
std::optional<Size> probe_webp(std::FILE* f, std::string& /*refusal*/) {
    std::array<unsigned char, 30> b{};  // from offset 0
    const std::size_t got = std::fread(b.data(), 1, b.size(), f);
    if (got < 16 || std::memcmp(b.data() + 8, "WEBPVP8", 7) != 0) {
        return std::nullopt;
    }
    switch (b[15]) {
        case ' ':
            if (got < 30 || b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) {
                return std::nullopt;
            }
            return Size{static_cast<int>(le16(b, 26) & 0x3FFF),
                        static_cast<int>(le16(b, 28) & 0x3FFF)};
        case 'L': {
            if (got < 25 || b[20] != 0x2F) {
                return std::nullopt;
            }
            const unsigned long bits = le32(b, 21);
            return Size{static_cast<int>(bits & 0x3FFF) + 1,
                        static_cast<int>((bits >> 14) & 0x3FFF) + 1};
        }
        case 'X': {
            if (got < 30) {
                return std::nullopt;
            }
            const auto le24 = [&b](std::size_t at) {
                return static_cast<long long>(b[at]) | (static_cast<long long>(b[at + 1]) << 8) |
                       (static_cast<long long>(b[at + 2]) << 16);
            };
            return Size{clamp_side(le24(24) + 1), clamp_side(le24(27) + 1)};
        }
        default:
            return std::nullopt;
    }
}

std::string webp_status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "not enough memory to decode the WebP picture";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "the WebP's compressed picture data is damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "the WebP uses a feature of the format that libwebp does not read";
        case VP8_STATUS_NOT_ENOUGH_DATA:
        case VP8_STATUS_SUSPENDED:
            return "the file ends before the picture does";
        case VP8_STATUS_INVALID_PARAM:
            return "the WebP's frame does not match its canvas";
        default:
            return "the WebP picture could not be decoded";
    }
}

struct DemuxCloser {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct IDecoderCloser {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

ImageDecode decode_webp(std::FILE* f, std::optional<Size> scale, const DecodeCancel* cancel) {
    ImageDecode result;
    std::vector<unsigned char> file;
    if (!read_rest_of_file(f, file, result.error)) {
        return result;
    }
    const WebPData data{file.data(), file.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DemuxCloser> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSING_HEADER) {
        result.error = state == WEBP_DEMUX_PARSING_HEADER
                           ? "the file ends before the picture does"
                           : "the WebP's chunks are damaged (its RIFF structure does not hold)";
        return result;
    }
    const Size canvas{static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)),
                      static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT))};
    if (!image_size_acceptable(canvas)) {
        result.error = limits_text(canvas);
        return result;
    }
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux.get(), 1, &frame) == 0) {
        result.error = state == WEBP_DEMUX_DONE ? "the WebP holds no frame"
                                                : "the file ends before the picture does";
        return result;
    }
    const bool complete = frame.complete != 0;
    const int x = frame.x_offset;
    const int y = frame.y_offset;
    const int w = frame.width;
    const int h = frame.height;
    const std::uint8_t* const bytes = frame.fragment.bytes;
    const std::size_t size = frame.fragment.size;
    WebPDemuxReleaseIterator(&frame);
    if (!complete && (w <= 0 || h <= 0)) {
        result.error = "the file ends before the picture does";  // within the frame's header
        return result;
    }
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > canvas.w || y + h > canvas.h) {
        result.error = "the WebP's first frame (" + size_text({w, h}) + " at " + std::to_string(x) +
                       "," + std::to_string(y) + ") lies outside its " + size_text(canvas) +
                       " canvas";
        return result;
    }
    SurfacePtr argb = make_argb_surface(canvas.w, canvas.h);
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    SDL_FillRect(argb.get(), nullptr, 0);
    // The frame is decoded straight into its place on the canvas, in the
    // byte order of the surface's 0xAARRGGBB pixels.
    WebPDecBuffer out;
    if (WebPInitDecBuffer(&out) == 0) {
        result.error = "libwebp does not match the version the engine was built with";
        return result;
    }
    out.colorspace = SDL_BYTEORDER == SDL_LIL_ENDIAN ? MODE_BGRA : MODE_ARGB;
    out.is_external_memory = 1;
    const auto pitch = static_cast<std::size_t>(argb->pitch);
    out.u.RGBA.rgba = static_cast<std::uint8_t*>(argb->pixels) +
                      static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4;
    out.u.RGBA.stride = argb->pitch;
    out.u.RGBA.size = pitch * static_cast<std::size_t>(h - 1) + static_cast<std::size_t>(w) * 4;
    const std::unique_ptr<WebPIDecoder, IDecoderCloser> decoder(WebPINewDecoder(&out));
    if (!decoder) {
        result.error = webp_status_text(VP8_STATUS_OUT_OF_MEMORY);
        return result;
    }
    // The frame's data is handed over a slice at a time, so that a cancelled
    // decode stops between slices: a 64th of it, and at least 64 kB. A slice
    // of a lossy picture at the limits decodes in about 40 ms; a lossless
    // picture decodes a few percent slower than in one call, and smaller
    // slices of it would cost more.
    const std::size_t slice = std::max(std::size_t{64} << 10, size / 64);
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    std::size_t fed = 0;
    do {
        if (cancel_asked(cancel)) {
            result.error = kDecodeCancelled;
            return result;
        }
        fed = std::min(size, fed + slice);
        status = WebPIUpdate(decoder.get(), bytes, fed);
    } while (status == VP8_STATUS_SUSPENDED && fed < size);
    if (status == VP8_STATUS_SUSPENDED) {
        // The data ended within the frame: the rows decoded so far are kept,
        // as for a JPEG that ends early; the rest stays transparent.
        int rows = 0;
        if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) == nullptr ||
            rows <= 0) {
            result.error = webp_status_text(status);
            return result;
        }
        result.warnings.push_back(webp_status_text(status) + ", after " + std::to_string(rows) +
                                  " of " + std::to_string(h) + " rows");
    } else if (status != VP8_STATUS_OK) {
        result.error = webp_status_text(status);
        return result;
    }
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

}  // namespace

extern const FormatReader webp_reader{PictureFormat::webp, "WebP",     is_webp, 0,
                                      probe_webp,          decode_webp};

}  // namespace tarnwick
