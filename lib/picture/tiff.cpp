#include <SDL_image.h>
#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// TIFF: its signature, its size from the first image directory, and its
// decoder, SDL_image's (which reads it with libtiff) with libtiff's messages
// caught.

namespace tarnwick {

namespace {

bool is_tiff(const Signature& sig) {
    return sig.got >= 4 &&
           (std::memcmp(sig.bytes, "II*\0", 4) == 0 || std::memcmp(sig.bytes, "MM\0*", 4) == 0);
}

// The first image directory's ImageWidth and ImageLength tags, which the
// decoder reads for the picture it returns. Classic TIFF only.
std::optional<Size> probe_tiff(std::FILE* f) {
    std::array<unsigned char, 8> head{};  // from offset 0
    if (!read_bytes(f, head)) {
        return std::nullopt;
    }
    const bool little = head[0] == 'I';
    const auto u16 = [little](const unsigned char* p) {
        return little ? static_cast<unsigned long>(p[0] | (p[1] << 8))
                      : static_cast<unsigned long>((p[0] << 8) | p[1]);
    };
    const auto u32 = [little](const unsigned char* p) {
        return little
                   ? (static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
                      (static_cast<unsigned long>(p[2]) << 16) |
                      (static_cast<unsigned long>(p[3]) << 24))
                   : ((static_cast<unsigned long>(p[0]) << 24) |
                      (static_cast<unsigned long>(p[1]) << 16) |
                      (static_cast<unsigned long>(p[2]) << 8) | static_cast<unsigned long>(p[3]));
    };
    const unsigned long directory = u32(head.data() + 4);
    if (directory > static_cast<unsigned long>(kMaxImageFileBytes) ||
        std::fseek(f, static_cast<long>(directory), SEEK_SET) != 0) {
        return std::nullopt;
    }
    std::array<unsigned char, 2> count_bytes{};
    if (!read_bytes(f, count_bytes)) {
        return std::nullopt;
    }
    const unsigned long count = u16(count_bytes.data());
    long long w = -1;
    long long h = -1;
    for (unsigned long i = 0; i < count && (w < 0 || h < 0); ++i) {
        std::array<unsigned char, 12> entry{};  // tag, type, count, value
        if (!read_bytes(f, entry)) {
            return std::nullopt;
        }
        const unsigned long tag = u16(entry.data());
        if (tag != 256 && tag != 257) {
            continue;
        }
        const unsigned long type = u16(entry.data() + 2);
        long long value = 0;
        if (type == 3) {  // SHORT
            value = static_cast<long long>(u16(entry.data() + 8));
        } else if (type == 4) {  // LONG
            value = static_cast<long long>(u32(entry.data() + 8));
        } else {
            return std::nullopt;
        }
        (tag == 256 ? w : h) = value;
    }
    if (w < 0 || h < 0) {
        return std::nullopt;
    }
    return Size{clamp_side(w), clamp_side(h)};
}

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

ImageDecode decode_tiff(std::FILE* f, std::optional<Size> scale) {
    ImageDecode result;
    TiffMessages tiff;
    tiff.warnings = &result.warnings;
    SurfacePtr decoded;
    std::string error;
    {
        const TiffMessageScope scope(tiff);
        decoded = read_with_sdl_image(f, IMG_LoadTIF_RW, error);
    }
    if (!decoded) {
        // libtiff's first error says why; SDL_image sets none of its own for TIFF.
        result.error = !tiff.errors.empty() ? tiff.errors.front() : error;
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
    return finish_sdl_image(std::move(decoded), scale, std::move(result));
}

}  // namespace

extern const FormatReader tiff_reader{PictureFormat::tiff, "TIFF",     is_tiff, 0,
                                      probe_tiff,          decode_tiff};

}  // namespace tarnwick
