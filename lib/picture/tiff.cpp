#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// TIFF: its signature (BigTIFF's too), its size from the first image
// directory, and its decoder, libtiff's RGBA interface with libtiff's messages
// caught, the picture turned as its Orientation tag says and its alpha
// unpremultiplied.

namespace tarnwick {

namespace {

bool is_tiff(const Signature& sig) {
    return sig.got >= 4 &&
           (std::memcmp(sig.bytes, "II*\0", 4) == 0 || std::memcmp(sig.bytes, "MM\0*", 4) == 0 ||
            std::memcmp(sig.bytes, "II+\0", 4) == 0 || std::memcmp(sig.bytes, "MM\0+", 4) == 0);
}

// The first image directory's ImageWidth and ImageLength tags, which the
// decoder reads for the picture it returns, swapped when its Orientation tag
// turns the picture a quarter (5 to 8). Classic TIFF, and BigTIFF with its
// 8-byte offsets and counts.
std::optional<Size> probe_tiff(std::FILE* f, std::string& /*refusal*/) {
    std::array<unsigned char, 16> head{};  // from offset 0
    const std::size_t got = std::fread(head.data(), 1, head.size(), f);
    if (got < 8) {
        return std::nullopt;
    }
    const bool little = head[0] == 'I';
    const auto u16 = [little](const unsigned char* p) {
        return little ? static_cast<unsigned long long>(p[0] | (p[1] << 8))
                      : static_cast<unsigned long long>((p[0] << 8) | p[1]);
    };
    const auto un = [little](const unsigned char* p, int bytes) {
        unsigned long long v = 0;
        for (int i = 0; i < bytes; ++i) {
            const unsigned long long b = p[little ? bytes - 1 - i : i];
            v = (v << 8) | b;
        }
        return v;
    };
    const bool big = u16(head.data() + 2) == 43;
    if (big && (got < 16 || u16(head.data() + 4) != 8)) {
        return std::nullopt;
    }
    const int offset_bytes = big ? 8 : 4;
    const unsigned long long directory = un(head.data() + (big ? 8 : 4), offset_bytes);
    if (directory > static_cast<unsigned long long>(kMaxImageFileBytes) ||
        std::fseek(f, static_cast<long>(directory), SEEK_SET) != 0) {
        return std::nullopt;
    }
    std::array<unsigned char, 8> count_bytes{};
    if (!read_bytes(f, count_bytes, static_cast<std::size_t>(big ? 8 : 2))) {
        return std::nullopt;
    }
    const unsigned long long count = big ? un(count_bytes.data(), 8) : u16(count_bytes.data());
    if (count > 4096) {
        return std::nullopt;  // libtiff refuses such a directory as damage
    }
    const std::size_t entry_bytes = big ? 20 : 12;  // tag, type, count, value
    long long w = -1;
    long long h = -1;
    unsigned long long orientation = 1;
    for (unsigned long long i = 0; i < count; ++i) {
        std::array<unsigned char, 20> entry{};
        if (!read_bytes(f, entry, entry_bytes)) {
            return std::nullopt;
        }
        const unsigned long long tag = u16(entry.data());
        if (tag != 256 && tag != 257 && tag != 274) {
            continue;
        }
        const unsigned long long type = u16(entry.data() + 2);
        const unsigned char* value = entry.data() + 4 + offset_bytes;
        unsigned long long v = 0;
        if (type == 3) {  // SHORT
            v = u16(value);
        } else if (type == 4) {  // LONG
            v = un(value, 4);
        } else if (type == 16 && big) {  // LONG8
            v = un(value, 8);
        } else {
            return std::nullopt;
        }
        if (tag == 274) {
            orientation = v;
        } else {
            (tag == 256 ? w : h) = static_cast<long long>(std::min<unsigned long long>(v, kIntMax));
        }
    }
    if (w < 0 || h < 0) {
        return std::nullopt;
    }
    if (orientation >= 5 && orientation <= 8) {
        std::swap(w, h);
    }
    return Size{clamp_side(w), clamp_side(h)};
}

// libtiff prints its warnings and errors (an unknown tag, a damaged strip) on
// stderr unless handlers of its own are installed. Those handlers are process-wide and get no
// pointer from the caller, so they write into the decode under way on this thread, and drop what
// comes at any other time.
struct TiffMessages {
    std::vector<std::string> errors;
    std::vector<std::string>* warnings = nullptr;
};
thread_local TiffMessages* tiff_messages = nullptr;

// libtiff writes some messages over two lines ("Tag InkNames:\n  Value 2
// of ..."); a reason is logged as one line, so each run of line breaks, tabs
// and spaces becomes one space.
std::string one_line(const char* text) {
    std::string out;
    bool space = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == ' ' || c == 0x7f) {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += static_cast<char>(c);
    }
    return out;
}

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
        list.push_back(one_line(text.data()));
    }
}

// The module libtiff names is a function or the file's name, of no use to
// the world's author, so only the message is kept.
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

// The file in memory, read through libtiff's client procedures. It is mapped
// too: libtiff reads an uncompressed tile through a buffer rounded up to 1 kB
// unless the file is mapped, and then refuses every tile of a size that is no
// multiple of 1 kB (a tiled 1-bit picture) as a "tile byte count" mismatch.
struct TiffMemory {
    std::vector<unsigned char> bytes;
    toff_t at = 0;
};

tmsize_t tiff_read(thandle_t h, void* to, tmsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    const toff_t size = m->bytes.size();
    if (n <= 0 || m->at >= size) {
        return 0;
    }
    const auto count =
        static_cast<std::size_t>(std::min<toff_t>(size - m->at, static_cast<toff_t>(n)));
    std::memcpy(to, m->bytes.data() + m->at, count);
    m->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t /*h*/, void* /*from*/, tmsize_t /*n*/) {
    return 0;
}

toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    const toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
    m->at = base + offset;  // offsets are unsigned: a move back wraps, as libtiff expects
    return m->at;
}

int tiff_close(thandle_t /*h*/) {
    return 0;
}

toff_t tiff_size(thandle_t h) {
    return static_cast<TiffMemory*>(h)->bytes.size();
}

int tiff_map(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<TiffMemory*>(h);
    *base = m->bytes.data();  // libtiff only reads a mapped file
    *size = m->bytes.size();
    return 1;
}

void tiff_unmap(thandle_t /*h*/, void* /*base*/, toff_t /*size*/) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

struct RgbaImageEnd {
    TIFFRGBAImage* img;
    ~RgbaImageEnd() { TIFFRGBAImageEnd(img); }
};

// libtiff's packed ABGR raster pixel as 0xAARRGGBB.
std::uint32_t argb_of(std::uint32_t abgr) {
    return (abgr & 0xFF00FF00U) | ((abgr & 0xFFU) << 16) | ((abgr >> 16) & 0xFFU);
}

// Reads the picture with libtiff's RGBA interface, then turns it as its
// Orientation tag says and undoes libtiff's premultiplied alpha. libtiff
// handles tags 1 to 4 (flips) itself, but reads 5 to 8, which turn the
// picture a quarter (transpose and transverse), as if they were 1 to 4.
bool read_tiff(TIFF* tif, SurfacePtr& out, std::string& error) {
    std::array<char, 1024> message{};
    if (TIFFRGBAImageOK(tif, message.data()) == 0) {
        error = message.data();
        return false;
    }
    TIFFRGBAImage img{};
    if (TIFFRGBAImageBegin(&img, tif, 0, message.data()) == 0) {
        error = message.data();
        return false;
    }
    const RgbaImageEnd end{&img};
    const Size stored{clamp_side(img.width), clamp_side(img.height)};
    if (!image_size_acceptable(stored)) {
        error = limits_text(stored);
        return false;
    }
    const int orientation = img.orientation >= 1 && img.orientation <= 8 ? img.orientation : 1;
    const bool quarter = orientation >= 5;
    // Tags 1 to 4: libtiff flips the rows into place. 5 to 8: the rows as
    // stored, turned below.
    img.req_orientation = quarter ? static_cast<std::uint16_t>(orientation) : ORIENTATION_TOPLEFT;
    const Size shown = quarter ? Size{stored.h, stored.w} : stored;
    out = make_argb_surface(shown.w, shown.h);
    if (!out) {
        error = SDL_GetError();
        return false;
    }
    std::vector<std::uint32_t> turned;
    std::uint32_t* raster = pixels_of(out.get());
    if (quarter || stride_of(out.get()) != static_cast<std::size_t>(stored.w)) {
        turned.resize(static_cast<std::size_t>(stored.w) * static_cast<std::size_t>(stored.h));
        raster = turned.data();
    }
    if (TIFFRGBAImageGet(&img, raster, img.width, img.height) == 0) {
        if (error.empty()) {
            error = "the TIFF's picture data could not be read";
        }
        return false;
    }
    const std::size_t sw = static_cast<std::size_t>(stored.w);
    const std::size_t sh = static_cast<std::size_t>(stored.h);
    for (int y = 0; y < shown.h; ++y) {
        std::uint32_t* row =
            pixels_of(out.get()) + static_cast<std::size_t>(y) * stride_of(out.get());
        if (turned.empty()) {  // decoded in place
            for (int x = 0; x < shown.w; ++x) {
                row[x] = argb_of(row[x]);
            }
            continue;
        }
        const auto yy = static_cast<std::size_t>(y);
        for (int x = 0; x < shown.w; ++x) {
            const auto xx = static_cast<std::size_t>(x);
            std::size_t r = yy;  // the stored row and column of this pixel
            std::size_t c = xx;
            switch (orientation) {
                case 5:  // row 0 left, column 0 top: transposed
                    r = xx, c = yy;
                    break;
                case 6:  // row 0 right, column 0 top: turned clockwise
                    r = sh - 1 - xx, c = yy;
                    break;
                case 7:  // row 0 right, column 0 bottom: transversed
                    r = sh - 1 - xx, c = sw - 1 - yy;
                    break;
                case 8:  // row 0 left, column 0 bottom: turned anticlockwise
                    r = xx, c = sw - 1 - yy;
                    break;
                default:
                    break;
            }
            row[x] = argb_of(raster[r * sw + c]);
        }
    }
    // libtiff premultiplies colour by alpha, storing associated alpha as it
    // is and converting unassociated alpha, except for grey with alpha stored
    // together, which it leaves as stored.
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool grey =
        img.photometric == PHOTOMETRIC_MINISBLACK || img.photometric == PHOTOMETRIC_MINISWHITE;
    const bool left_as_stored =
        grey && planar == PLANARCONFIG_CONTIG && img.alpha == EXTRASAMPLE_UNASSALPHA;
    if (img.alpha != 0 && !left_as_stored) {
        for (int y = 0; y < shown.h; ++y) {
            unpremultiply_row(
                pixels_of(out.get()) + static_cast<std::size_t>(y) * stride_of(out.get()), shown.w);
        }
    }
    return true;
}

// An unsigned number of `n` bytes at `at` in the file's byte order, read or
// written; false when it lies beyond the file.
bool tiff_number(std::vector<unsigned char>& b, std::size_t at, int n, std::uint64_t& v,
                 bool write) {
    if (at > b.size() || b.size() - at < static_cast<std::size_t>(n)) {
        return false;
    }
    const bool little = b[0] == 'I';
    if (!write) {
        v = 0;
    }
    for (int i = 0; i < n; ++i) {
        const std::size_t byte = at + static_cast<std::size_t>(little ? n - 1 - i : i);
        if (write) {
            b[byte] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
        } else {
            v = (v << 8) | b[byte];
        }
    }
    return true;
}

// Whether the first directory is of uncompressed tiles whose byte counts
// exceed the tile's size. libtiff 4.5 refuses such a picture ("Invalid tile
// byte count"); other readers read each tile and leave the rest of its bytes.
bool has_oversized_tiles(TIFF* tif) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (TIFFIsTiled(tif) == 0 || compression != COMPRESSION_NONE) {
        return false;
    }
    const std::uint64_t size = TIFFTileSize64(tif);
    const std::uint32_t tiles = TIFFNumberOfTiles(tif);
    for (std::uint32_t i = 0; i < tiles; ++i) {
        if (TIFFGetStrileByteCount(tif, i) > size) {
            return true;
        }
    }
    return false;
}

// Lowers the first directory's tile byte counts (TileByteCounts, or
// StripByteCounts where a writer listed the tiles as strips) to `most`, in
// the file's bytes, so that libtiff reads the tiles as other readers do.
void clamp_tile_byte_counts(std::vector<unsigned char>& b, std::uint64_t most) {
    std::uint64_t kind = 0;
    if (!tiff_number(b, 2, 2, kind, false)) {
        return;
    }
    const bool big = kind == 43;
    const int offset_bytes = big ? 8 : 4;
    std::uint64_t directory = 0;
    std::uint64_t count = 0;
    if (!tiff_number(b, big ? 8 : 4, offset_bytes, directory, false) || directory > b.size() ||
        !tiff_number(b, directory, big ? 8 : 2, count, false)) {
        return;
    }
    const std::size_t first = directory + (big ? 8 : 2);
    const std::size_t entry_bytes = big ? 20 : 12;
    for (std::uint64_t i = 0; i < count && i < 4096; ++i) {
        const std::size_t entry = first + i * entry_bytes;
        std::uint64_t tag = 0;
        std::uint64_t type = 0;
        std::uint64_t n = 0;
        if (!tiff_number(b, entry, 2, tag, false) || !tiff_number(b, entry + 2, 2, type, false) ||
            !tiff_number(b, entry + 4, offset_bytes, n, false)) {
            return;
        }
        const int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if ((tag != 279 && tag != 325) || size == 0 || n > b.size()) {
            continue;
        }
        std::uint64_t values = entry + 4 + static_cast<std::size_t>(offset_bytes);
        if (n * static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(offset_bytes) &&
            !tiff_number(b, values, offset_bytes, values, false)) {
            return;
        }
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint64_t v = 0;
            const std::size_t at = values + k * static_cast<std::uint64_t>(size);
            if (!tiff_number(b, at, size, v, false)) {
                break;
            }
            if (v > most) {
                tiff_number(b, at, size, most, true);
            }
        }
    }
}

using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr open_tiff(TiffMemory& memory) {
    memory.at = 0;
    return TiffPtr(TIFFClientOpen("picture", "r", &memory, tiff_read, tiff_write, tiff_seek,
                                  tiff_close, tiff_size, tiff_map, tiff_unmap));
}

ImageDecode decode_tiff(std::FILE* f, std::optional<Size> scale, const DecodeCancel* /*cancel*/) {
    ImageDecode result;
    TiffMemory memory;
    if (!read_rest_of_file(f, memory.bytes, result.error)) {
        return result;
    }
    TiffMessages tiff;
    tiff.warnings = &result.warnings;
    SurfacePtr decoded;
    std::string error;
    {
        const TiffMessageScope scope(tiff);
        TiffPtr tif = open_tiff(memory);
        if (tif && has_oversized_tiles(tif.get())) {
            const std::uint64_t tile = TIFFTileSize64(tif.get());
            tif.reset();
            clamp_tile_byte_counts(memory.bytes, tile);
            tif = open_tiff(memory);
        }
        if (tif && !read_tiff(tif.get(), decoded, error)) {
            decoded.reset();
        }
    }
    if (!decoded) {
        // libtiff's first error says why, where it gave one.
        result.error = !tiff.errors.empty() ? tiff.errors.front() : one_line(error.c_str());
        if (result.error.empty()) {
            result.error = "not a readable TIFF picture";
        }
        for (std::size_t i = 1; i < tiff.errors.size(); ++i) {
            result.warnings.push_back(tiff.errors[i]);
        }
        return result;
    }
    // Errors in a picture that was read all the same (a damaged strip left
    // blank, say) are told as warnings.
    result.warnings.insert(result.warnings.end(), tiff.errors.begin(), tiff.errors.end());
    return finish_whole_picture(std::move(decoded), scale, std::move(result));
}

}  // namespace

extern const FormatReader tiff_reader{PictureFormat::tiff, "TIFF",     is_tiff, 0,
                                      probe_tiff,          decode_tiff};

}  // namespace tarnwick
