#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// GIF: its signature, its logical screen size, and its first frame: the
// file's first image, drawn at its place on the logical screen and clipped to
// it, the rest of the screen left transparent. The picture's size is the
// logical screen's. The images after the first are never read: they are an
// animation's later frames, and browsers show the first image alone before
// any of them (a GIF of more than 256 colours, made of tiles that are images
// of their own, shows its first tile).
//
// The decoder is this file's own: giflib refuses LZW code sizes beyond 8 bits,
// which the format allows up to 11 and other decoders read, and SDL_image's
// reader follows a damaged code table round in a loop until it writes past
// its stack. Every code is checked against the table here, every read against
// the end of the file, and only pixels on the screen, whose size the probe
// checked against the limits, are written.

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

struct FrameRect {
    long long left, top, w, h;
};

// Why a first frame is not drawn, or nothing when some of it lies on the
// screen. A frame reaching past the screen is clipped to it, as browsers and
// other decoders do; the screen is never grown to hold it, so that the size
// the header declares still bounds what is allocated (a decoder that sized
// its picture from the offsets allocated 4 GB for a 195-byte file).
std::optional<std::string> gif_frame_problem(const FrameRect& r, Size screen) {
    if (r.w == 0 || r.h == 0) {
        return "the GIF's first frame has no pixels (" + std::to_string(r.w) + "x" +
               std::to_string(r.h) + ")";
    }
    if (r.left >= screen.w || r.top >= screen.h) {
        return "the GIF's first frame lies wholly outside its screen (a " + std::to_string(r.w) +
               "x" + std::to_string(r.h) + " frame at " + std::to_string(r.left) + "," +
               std::to_string(r.top) + " on a " + size_text(screen) +
               " screen): save it again so that the frame lies on the screen";
    }
    return std::nullopt;
}

// The logical screen, on which some of the first frame must lie.
std::optional<Size> probe_gif(std::FILE* f, std::string& refusal) {
    std::array<unsigned char, 7> screen{};  // after "GIF87a" or "GIF89a"
    if (!read_bytes(f, screen)) {
        return std::nullopt;
    }
    const Size size{static_cast<int>(le16(screen, 0)), static_cast<int>(le16(screen, 2))};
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
        const FrameRect rect{le16(frame, 0), le16(frame, 2), le16(frame, 4), le16(frame, 6)};
        if (auto problem = gif_frame_problem(rect, size)) {
            refusal = std::move(*problem);
            return std::nullopt;
        }
        return size;
    }
}

// The file's bytes, read in order and never past their end.
class GifBytes {
  public:
    explicit GifBytes(const std::vector<unsigned char>& b) : b_(b) {}
    // The next byte, or -1 at the end of the file.
    int next() { return at_ < b_.size() ? b_[at_++] : -1; }
    // The next n bytes, or nullptr when the file ends first.
    const unsigned char* take(std::size_t n) {
        if (b_.size() - at_ < n) {
            at_ = b_.size();
            return nullptr;
        }
        const unsigned char* p = b_.data() + at_;
        at_ += n;
        return p;
    }
    bool skip_sub_blocks() {
        for (;;) {
            const int n = next();
            if (n <= 0) {
                return n == 0;
            }
            if (take(static_cast<std::size_t>(n)) == nullptr) {
                return false;
            }
        }
    }

  private:
    const std::vector<unsigned char>& b_;
    std::size_t at_ = 0;
};

// The codes of a frame's compressed data, read least significant bit first
// from its data sub-blocks.
class GifCodes {
  public:
    explicit GifCodes(GifBytes& bytes) : bytes_(bytes) {}
    // The next code of `width` bits (at most 12), or -1 when the data ends.
    int next(int width) {
        while (bit_count_ < width) {
            if (block_left_ == 0) {
                const int n = bytes_.next();
                if (n <= 0) {
                    file_ended_ = n < 0;
                    return -1;
                }
                block_left_ = n;
            }
            const int b = bytes_.next();
            if (b < 0) {
                file_ended_ = true;
                return -1;
            }
            --block_left_;
            bits_ |= static_cast<std::uint32_t>(b) << bit_count_;
            bit_count_ += 8;
        }
        const int code = static_cast<int>(bits_ & ((1U << width) - 1));
        bits_ >>= width;
        bit_count_ -= width;
        return code;
    }
    bool file_ended() const { return file_ended_; }

  private:
    GifBytes& bytes_;
    std::uint32_t bits_ = 0;
    int bit_count_ = 0;
    int block_left_ = 0;
    bool file_ended_ = false;
};

// The most pixels the first frame is decoded for, those that fall off the
// screen included: as many as the largest picture the limits accept. The
// frame may reach past the screen as far as its 16-bit size allows, and LZW
// data turns each code into up to 4,096 pixels, so without it a small file
// could keep the decoder busy for billions of pixels that are never shown.
constexpr long long kMaxGifPixels = kMaxImagePixels;

// Where the first frame's pixels go on the screen, row by row; an interlaced
// frame comes in four passes over its rows. Transparent pixels leave the
// screen transparent, and pixels beyond it are dropped. The frame is done once
// its rows are, or once no row still to come can land on the screen.
class FrameCursor {
  public:
    FrameCursor(SDL_Surface* screen, const FrameRect& r, bool interlaced)
        : screen_(screen),
          left_(r.left),
          top_(r.top),
          w_(static_cast<int>(r.w)),
          h_(static_cast<int>(r.h)),
          last_pass_(interlaced ? 3 : 0),
          interlaced_(interlaced) {}
    bool done() const { return drawn() || over_budget(); }
    // Whether every pixel that can land on the screen has been put.
    bool drawn() const { return y_ >= h_ || (pass_ == last_pass_ && top_ + y_ >= screen_->h); }
    bool over_budget() const { return taken_ >= kMaxGifPixels; }
    void put(std::uint32_t colour) {
        const long long sx = left_ + x_;
        const long long sy = top_ + y_;
        if ((colour >> 24) != 0 && sx < screen_->w && sy < screen_->h) {
            pixels_of(screen_)[static_cast<std::size_t>(sy) * stride_of(screen_) +
                               static_cast<std::size_t>(sx)] = colour;
        }
        ++taken_;
        if (++x_ == w_) {
            x_ = 0;
            ++rows_done_;
            next_row();
        }
    }
    int rows_done() const { return rows_done_; }

  private:
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};

    void next_row() {
        if (!interlaced_) {
            ++y_;
            return;
        }
        y_ += kPassStep[pass_];
        while (y_ >= h_ && pass_ < 3) {
            ++pass_;
            y_ = kPassStart[pass_];
        }
    }

    SDL_Surface* screen_;
    long long left_, top_;
    int w_, h_;  // neither is 0: such a frame is refused
    int last_pass_;
    bool interlaced_;
    int x_ = 0;
    int y_ = 0;
    int pass_ = 0;
    int rows_done_ = 0;
    long long taken_ = 0;  // pixels decoded, on the screen or off it
};

enum class LzwEnd { image_full, end_code, data_ended, file_ended, bad_code, cancelled };

// The string table of the LZW decoder.
struct LzwTable {
    static constexpr int kMaxCodes = 4096;  // codes are at most 12 bits
    std::vector<std::uint16_t> prefix = std::vector<std::uint16_t>(kMaxCodes);
    std::vector<std::uint16_t> first = std::vector<std::uint16_t>(kMaxCodes);   // its first index
    std::vector<std::uint16_t> suffix = std::vector<std::uint16_t>(kMaxCodes);  // its last index
    std::vector<std::uint16_t> length = std::vector<std::uint16_t>(kMaxCodes);
    std::vector<std::uint16_t> string = std::vector<std::uint16_t>(kMaxCodes);
};

// Decodes an image's LZW data onto the screen through the colour of each index.
LzwEnd decode_lzw(GifCodes& codes, int min_size, const std::vector<std::uint32_t>& colours,
                  LzwTable& t, FrameCursor& out, const DecodeCancel* cancel) {
    const int clear = 1 << min_size;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        t.first[i] = t.suffix[i] = static_cast<std::uint16_t>(i);
        t.length[i] = 1;
    }
    int width = min_size + 1;
    int next = clear + 2;
    int previous = -1;
    unsigned int read = 0;  // codes read, for looking at `cancel` now and then
    while (!out.done()) {
        if ((read++ & 0xFFFU) == 0 && cancel_asked(cancel)) {
            return LzwEnd::cancelled;
        }
        const int code = codes.next(width);
        if (code < 0) {
            return codes.file_ended() ? LzwEnd::file_ended : LzwEnd::data_ended;
        }
        if (code == clear) {
            width = min_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) {
            return LzwEnd::end_code;
        }
        if (previous < 0) {
            if (code > clear) {
                return LzwEnd::bad_code;  // no string of its own before the table grows
            }
            out.put(colours[static_cast<std::size_t>(code)]);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= LzwTable::kMaxCodes)) {
            return LzwEnd::bad_code;
        }
        if (next < LzwTable::kMaxCodes) {
            // The new string: the previous one and the first index of this
            // one, which for the code being defined right now is its own.
            t.prefix[next] = static_cast<std::uint16_t>(previous);
            t.first[next] = t.first[previous];
            t.suffix[next] = code == next ? t.first[previous] : t.first[code];
            t.length[next] = static_cast<std::uint16_t>(t.length[previous] + 1);
            ++next;
            if (next == (1 << width) && width < 12) {
                ++width;
            }
        }
        int c = code;
        const int n = t.length[c];
        for (int i = n - 1; i >= 0; --i) {
            t.string[static_cast<std::size_t>(i)] = t.suffix[c];
            c = t.prefix[c];
        }
        for (int i = 0; i < n && !out.done(); ++i) {
            out.put(colours[t.string[static_cast<std::size_t>(i)]]);
        }
        previous = code;
    }
    return LzwEnd::image_full;
}

const char* lzw_end_text(LzwEnd end) {
    switch (end) {
        case LzwEnd::end_code:
            return "the GIF's picture data ends early";
        case LzwEnd::data_ended:
            return "the GIF's picture data ends without an end code";
        case LzwEnd::file_ended:
            return "the file ends before the picture does";
        case LzwEnd::cancelled:
            return kDecodeCancelled;
        default:
            return "the GIF's picture data is damaged (a code its table does not hold yet)";
    }
}

// The first frame: the blocks before the first image are read for the
// transparent colour its graphic control extension may set, then that image
// is drawn onto the screen, which starts transparent. Nothing after it is read.
ImageDecode decode_gif(std::FILE* f, std::optional<Size> scale, const DecodeCancel* cancel) {
    ImageDecode result;
    std::vector<unsigned char> file;
    if (!read_rest_of_file(f, file, result.error)) {
        return result;
    }
    const std::string ends_early = "the file ends before the picture does";
    GifBytes bytes(file);
    const unsigned char* head = bytes.take(13);  // signature, then the logical screen
    if (head == nullptr) {
        result.error = ends_early;
        return result;
    }
    const Size screen_size{head[6] | (head[7] << 8), head[8] | (head[9] << 8)};
    if (!image_size_acceptable(screen_size)) {
        result.error = limits_text(screen_size);
        return result;
    }
    const auto colour_table = [&bytes](int flags, std::vector<std::uint32_t>& colours) {
        colours.clear();
        if ((flags & 0x80) == 0) {
            return true;
        }
        const std::size_t count = std::size_t{2} << (flags & 7);
        const unsigned char* c = bytes.take(count * 3);
        if (c == nullptr) {
            return false;
        }
        colours.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            colours[i] = 0xFF000000U | (std::uint32_t{c[i * 3]} << 16) |
                         (std::uint32_t{c[i * 3 + 1]} << 8) | c[i * 3 + 2];
        }
        return true;
    };
    std::vector<std::uint32_t> global;
    if (!colour_table(head[10], global)) {
        result.error = ends_early;
        return result;
    }
    int transparent = -1;  // the colour index the last graphic control extension makes clear
    for (;;) {
        const int block = bytes.next();
        if (block == 0x2C) {
            break;
        }
        if (block != 0x21) {
            // The trailer, the end of the file, or damage, before any image.
            result.error = block < 0 ? ends_early : "the GIF holds no picture (no frame)";
            return result;
        }
        const int label = bytes.next();
        if (label == 0xF9) {
            // Its first sub-block: flags, delay (2 bytes), transparent index.
            const int size = bytes.next();
            const unsigned char* gce =
                size > 0 ? bytes.take(static_cast<std::size_t>(size)) : nullptr;
            if (size < 0 || (size > 0 && gce == nullptr)) {
                result.error = ends_early;
                return result;
            }
            if (size >= 4) {
                transparent = (gce[0] & 1) != 0 ? gce[3] : -1;
            }
            if (size == 0) {
                continue;  // that was its terminator
            }
        }
        if (label < 0 || !bytes.skip_sub_blocks()) {
            result.error = ends_early;
            return result;
        }
    }
    const unsigned char* desc = bytes.take(9);
    if (desc == nullptr) {
        result.error = ends_early;
        return result;
    }
    const FrameRect rect{desc[0] | (desc[1] << 8), desc[2] | (desc[3] << 8),
                         desc[4] | (desc[5] << 8), desc[6] | (desc[7] << 8)};
    if (auto problem = gif_frame_problem(rect, screen_size)) {
        result.error = std::move(*problem);
        return result;
    }
    std::vector<std::uint32_t> local;
    if (!colour_table(desc[8], local)) {
        result.error = ends_early;
        return result;
    }
    const int min_size = bytes.next();
    if (min_size < 1 || min_size > 11) {
        result.error = min_size < 0 ? ends_early
                                    : "the GIF's LZW code size is " + std::to_string(min_size) +
                                          " bits, where the format allows 1 to 11";
        return result;
    }
    // Colours by index: indices the colour table lacks are opaque black.
    std::vector<std::uint32_t> colours(std::size_t{1} << min_size, 0xFF000000U);
    const std::vector<std::uint32_t>& palette = (desc[8] & 0x80) != 0 ? local : global;
    std::copy_n(palette.begin(), std::min(palette.size(), colours.size()), colours.begin());
    if (transparent >= 0 && static_cast<std::size_t>(transparent) < colours.size()) {
        colours[static_cast<std::size_t>(transparent)] = 0;
    }
    SurfacePtr argb = make_argb_surface(screen_size.w, screen_size.h);
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    SDL_FillRect(argb.get(), nullptr, 0);
    FrameCursor cursor(argb.get(), rect, (desc[8] & 0x40) != 0);
    GifCodes codes(bytes);
    LzwTable table;
    const LzwEnd end = decode_lzw(codes, min_size, colours, table, cursor, cancel);
    if (end == LzwEnd::cancelled) {
        result.error = kDecodeCancelled;
        return result;
    }
    if (end == LzwEnd::image_full) {
        if (!cursor.drawn()) {
            result.warnings.push_back(
                "the GIF's first frame reaches far past its screen: only its first " +
                std::to_string(kMaxGifPixels / 1000000) + " million pixels are read");
        }
    } else {
        const std::string why = lzw_end_text(end);
        if (cursor.rows_done() == 0 && end != LzwEnd::end_code && end != LzwEnd::data_ended) {
            result.error = why;
            return result;
        }
        // What was read is kept, as for a JPEG that ends early; the rest
        // stays transparent.
        result.warnings.push_back(why + ", after " + std::to_string(cursor.rows_done()) + " of " +
                                  std::to_string(rect.h) + " rows");
    }
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

}  // namespace

extern const FormatReader gif_reader{PictureFormat::gif, "GIF", is_gif, 6, probe_gif, decode_gif};

}  // namespace tarnwick
