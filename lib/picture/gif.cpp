#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// GIF: its signature, its logical screen size, and its first frame read with
// giflib.

namespace tarnwick {

namespace {

bool is_gif(const Signature& sig) {
    return sig.got >= 6 && std::memcmp(sig.bytes, "GIF8", 4) == 0 &&
           (sig.bytes[4] == '7' || sig.bytes[4] == '9') && sig.bytes[5] == 'a';
}

// Skips a run of GIF data sub-blocks up to its empty terminator.
bool skip_gif_sub_blocks(std::FILE* f) {
    for (;;) {
        const int n = std::fgetc(f);
        if (n == EOF) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (std::fseek(f, n, SEEK_CUR) != 0) {
            return false;
        }
    }
}

// The logical screen, which the first frame must lie within: the decoder
// allocates the frame and may compose it onto the screen.
std::optional<Size> probe_gif(std::FILE* f) {
    std::array<unsigned char, 7> screen{};  // after "GIF87a" or "GIF89a"
    if (!read_bytes(f, screen)) {
        return std::nullopt;
    }
    int w = static_cast<int>(le16(screen, 0));
    int h = static_cast<int>(le16(screen, 2));
    if ((screen[4] & 0x80) != 0 && std::fseek(f, 3L << ((screen[4] & 7) + 1), SEEK_CUR) != 0) {
        return std::nullopt;
    }
    for (;;) {
        const int block = std::fgetc(f);
        if (block == 0x21) {  // an extension: its label, then sub-blocks
            if (std::fgetc(f) == EOF || !skip_gif_sub_blocks(f)) {
                return std::nullopt;
            }
            continue;
        }
        if (block != 0x2C) {
            return std::nullopt;  // the trailer, or damage, before any frame
        }
        std::array<unsigned char, 8> frame{};  // left, top, width, height
        if (!read_bytes(f, frame)) {
            return std::nullopt;
        }
        // A frame of no pixels, or one reaching past the logical screen, is
        // damage: decoders disagree on where such a frame goes, and one of
        // them sized its allocation from the offsets (4 GB for a 195-byte
        // file), so the declared size would not bound what gets allocated.
        const long long left = le16(frame, 0);
        const long long top = le16(frame, 2);
        const long long fw = le16(frame, 4);
        const long long fh = le16(frame, 6);
        if (fw == 0 || fh == 0 || left + fw > w || top + fh > h) {
            return std::nullopt;
        }
        return Size{w, h};
    }
}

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

}  // namespace

extern const FormatReader gif_reader{PictureFormat::gif, "GIF", is_gif, 6, probe_gif, decode_gif};

}  // namespace tarnwick
