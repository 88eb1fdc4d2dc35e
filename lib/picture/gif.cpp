#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// GIF: its signature, its logical screen size, and its first frame, decoded
// here and drawn at its place on the logical screen, the rest of the screen
// left transparent. The picture's size is the logical screen's.
//
// The decoder is this file's own: giflib refuses LZW code sizes beyond 8 bits,
// which the format allows up to 11 and other decoders read, and SDL_image's
// reader follows a damaged code table round in a loop until it writes past
// its stack. Every code is checked against the table here, every read against
// the end of the file, and the frame must lie within the screen, whose size
// the probe checked against the limits.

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

// Why a first frame is not drawn, or nothing when it lies within the screen.
// A frame reaching past the screen is refused rather than clipped or the
// screen grown to hold it: decoders disagree on where such a frame goes, and
// one of them sized its allocation from the offsets (4 GB for a 195-byte
// file), so the declared size would no longer bound what is allocated.
std::optional<std::string> gif_frame_problem(const FrameRect& r, Size screen) {
    if (r.left + r.w > screen.w || r.top + r.h > screen.h) {
        return "a GIF whose first frame lies outside its screen is not supported (a " +
               std::to_string(r.w) + "x" + std::to_string(r.h) + " frame at " +
               std::to_string(r.left) + "," + std::to_string(r.top) + " on a " + size_text(screen) +
               " screen): save it again so that the frame lies within the screen";
    }
    if (r.w == 0 || r.h == 0) {
        return "the GIF's first frame has no pixels (" + std::to_string(r.w) + "x" +
               std::to_string(r.h) + ")";
    }
    return std::nullopt;
}

// The logical screen, which the first frame must lie within.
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
    // Skips what is left of the data up to its terminator (an encoder may
    // write bytes after the end code). False when the file ends first.
    bool skip_rest() {
        if (block_left_ > 0 && bytes_.take(static_cast<std::size_t>(block_left_)) == nullptr) {
            return false;
        }
        block_left_ = 0;
        return bytes_.skip_sub_blocks();
    }

  private:
    GifBytes& bytes_;
    std::uint32_t bits_ = 0;
    int bit_count_ = 0;
    int block_left_ = 0;
    bool file_ended_ = false;
};

// Where an image's pixels go on the screen, row by row; an interlaced image
// comes in four passes over its rows. Transparent pixels leave the screen as
// it is, and pixels beyond the screen (of an image after the first) are
// dropped.
class ImageCursor {
  public:
    ImageCursor(SDL_Surface* screen, const FrameRect& r, bool interlaced)
        : screen_(screen),
          left_(r.left),
          top_(r.top),
          w_(static_cast<int>(r.w)),
          h_(static_cast<int>(r.h)),
          interlaced_(interlaced) {}
    bool done() const { return y_ >= h_; }
    void put(std::uint32_t colour) {
        const long long sx = left_ + x_;
        const long long sy = top_ + y_;
        if ((colour >> 24) != 0 && sx < screen_->w && sy < screen_->h) {
            pixels_of(screen_)[static_cast<std::size_t>(sy) * stride_of(screen_) +
                               static_cast<std::size_t>(sx)] = colour;
        }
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
    int w_, h_;
    bool interlaced_;
    int x_ = 0;
    int y_ = 0;
    int pass_ = 0;
    int rows_done_ = 0;
};

enum class LzwEnd { image_full, end_code, data_ended, file_ended, bad_code };

// The string table of the LZW decoder, made once for all of a file's images.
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
                  LzwTable& t, ImageCursor& out) {
    const int clear = 1 << min_size;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        t.first[i] = t.suffix[i] = static_cast<std::uint16_t>(i);
        t.length[i] = 1;
    }
    int width = min_size + 1;
    int next = clear + 2;
    int previous = -1;
    while (!out.done()) {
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
        default:
            return "the GIF's picture data is damaged (a code its table does not hold yet)";
    }
}

// What a graphic control extension says of the image after it.
struct GifControl {
    int transparent = -1;
    int delay = 0;     // in hundredths of a second
    int disposal = 0;  // 2: cleared after it is shown, 3: the screen restored
};

// The first frame: the first image, and after it the images shown at the same
// moment (those that follow with no delay between them), drawn in turn onto
// the screen, which starts transparent. That is how a GIF of more than 256
// colours is made of tiles with a colour table each. In an animation (a GIF
// that loops, or a GIF87a, which has no delays) an image covering the whole
// screen begins the next frame even without a delay, as viewers show them.
ImageDecode decode_gif(std::FILE* f, std::optional<Size> scale) {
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
    SurfacePtr argb = make_argb_surface(screen_size.w, screen_size.h);
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    SDL_FillRect(argb.get(), nullptr, 0);
    // The images after the first draw at most a few screens' worth of pixels
    // in all, so that no file makes the decoder work without end.
    const long long screen_area = static_cast<long long>(screen_size.w) * screen_size.h;
    long long budget = 4 * screen_area;
    LzwTable table;
    std::vector<std::uint32_t> local;
    std::vector<std::uint32_t> colours;
    std::vector<std::uint32_t> saved;  // under an image to be restored afterwards
    GifControl control;
    int images = 0;
    bool looping = false;                // the GIF says how often it loops: an animation
    const bool gif87a = head[4] == '7';  // no delays: more full images are frames

    // Ends the frame early: an error before any image, a warning after one.
    const auto stop = [&](const std::string& why) {
        if (images == 0) {
            result.error = why;
        } else {
            result.warnings.push_back(why + "; the first frame is shown as drawn so far");
        }
    };
    for (;;) {
        const int block = bytes.next();
        if (block == 0x21) {
            const int label = bytes.next();
            if (label == 0xF9) {
                // Its first sub-block: flags, delay (2 bytes), transparent index.
                const int size = bytes.next();
                const unsigned char* gce =
                    size > 0 ? bytes.take(static_cast<std::size_t>(size)) : nullptr;
                if (size < 0 || (size > 0 && gce == nullptr)) {
                    stop(ends_early);
                    break;
                }
                if (size >= 4) {
                    control.transparent = (gce[0] & 1) != 0 ? gce[3] : -1;
                    control.disposal = (gce[0] >> 2) & 7;
                    control.delay = gce[1] | (gce[2] << 8);
                }
                if (size == 0) {
                    continue;  // that was its terminator
                }
            }
            if (label == 0xFF) {  // an application's: the looping one marks an animation
                const int size = bytes.next();
                const unsigned char* id =
                    size > 0 ? bytes.take(static_cast<std::size_t>(size)) : nullptr;
                if (size < 0 || (size > 0 && id == nullptr)) {
                    stop(ends_early);
                    break;
                }
                looping = looping || (size == 11 && (std::memcmp(id, "NETSCAPE2.0", 11) == 0 ||
                                                     std::memcmp(id, "ANIMEXTS1.0", 11) == 0));
                if (size == 0) {
                    continue;
                }
            }
            if (label < 0 || !bytes.skip_sub_blocks()) {
                stop(ends_early);
                break;
            }
            continue;
        }
        if (block != 0x2C) {
            // The trailer, the end of the file, or bytes after the frame.
            if (images == 0) {
                result.error = block < 0 ? ends_early : "the GIF holds no picture (no frame)";
            }
            break;
        }
        const unsigned char* desc = bytes.take(9);
        if (desc == nullptr) {
            stop(ends_early);
            break;
        }
        const FrameRect rect{desc[0] | (desc[1] << 8), desc[2] | (desc[3] << 8),
                             desc[4] | (desc[5] << 8), desc[6] | (desc[7] << 8)};
        if (images == 0) {
            if (auto problem = gif_frame_problem(rect, screen_size)) {
                result.error = std::move(*problem);
                return result;
            }
        } else if (rect.w * rect.h > budget) {
            stop("the GIF's first frame is made of more images than are drawn");
            break;
        } else if ((looping || gif87a) && rect.left == 0 && rect.top == 0 &&
                   rect.w >= screen_size.w && rect.h >= screen_size.h) {
            // An animation whose images set no delay: each image covering the
            // whole screen is a frame of its own, as every viewer shows it.
            break;
        }
        if (!colour_table(desc[8], local)) {
            stop(ends_early);
            break;
        }
        const int min_size = bytes.next();
        if (min_size < 1 || min_size > 11) {
            stop(min_size < 0 ? ends_early
                              : "the GIF's LZW code size is " + std::to_string(min_size) +
                                    " bits, where the format allows 1 to 11");
            break;
        }
        // Colours by index: indices the colour table lacks are opaque black.
        colours.assign(std::size_t{1} << min_size, 0xFF000000U);
        const std::vector<std::uint32_t>& palette = (desc[8] & 0x80) != 0 ? local : global;
        std::copy_n(palette.begin(), std::min(palette.size(), colours.size()), colours.begin());
        if (control.transparent >= 0 &&
            static_cast<std::size_t>(control.transparent) < colours.size()) {
            colours[static_cast<std::size_t>(control.transparent)] = 0;
        }
        // The part of the screen the image covers, clipped to it.
        const SDL_Rect on_screen{
            static_cast<int>(std::min<long long>(rect.left, screen_size.w)),
            static_cast<int>(std::min<long long>(rect.top, screen_size.h)),
            static_cast<int>(std::min<long long>(
                rect.w, screen_size.w - std::min<long long>(rect.left, screen_size.w))),
            static_cast<int>(std::min<long long>(
                rect.h, screen_size.h - std::min<long long>(rect.top, screen_size.h)))};
        const bool last = control.delay > 0;
        if (!last && control.disposal == 3) {
            saved.resize(static_cast<std::size_t>(on_screen.w) *
                         static_cast<std::size_t>(on_screen.h));
            for (int y = 0; y < on_screen.h; ++y) {
                const std::uint32_t* row =
                    pixels_of(argb.get()) +
                    static_cast<std::size_t>(on_screen.y + y) * stride_of(argb.get()) +
                    static_cast<std::size_t>(on_screen.x);
                std::copy_n(row, on_screen.w,
                            saved.begin() + static_cast<std::ptrdiff_t>(y) * on_screen.w);
            }
        }
        ImageCursor cursor(argb.get(), rect, (desc[8] & 0x40) != 0);
        GifCodes codes(bytes);
        const LzwEnd end = decode_lzw(codes, min_size, colours, table, cursor);
        if (images > 0) {
            budget -= rect.w * rect.h;
        }
        ++images;
        if (end != LzwEnd::image_full) {
            const std::string why = lzw_end_text(end);
            if (images == 1 && cursor.rows_done() == 0 && end != LzwEnd::end_code &&
                end != LzwEnd::data_ended) {
                result.error = why;
                return result;
            }
            // What was read is kept, as for a JPEG that ends early; the rest
            // stays as it was.
            result.warnings.push_back(why + ", after " + std::to_string(cursor.rows_done()) +
                                      " of " + std::to_string(rect.h) + " rows");
            if (end == LzwEnd::file_ended || end == LzwEnd::bad_code) {
                break;
            }
        }
        if (end != LzwEnd::file_ended && end != LzwEnd::data_ended && !codes.skip_rest()) {
            break;
        }
        if (last) {
            break;  // shown for a while: the first frame ends here
        }
        if (control.disposal == 2) {
            SDL_Rect clear = on_screen;
            SDL_FillRect(argb.get(), &clear, 0);
        } else if (control.disposal == 3) {
            for (int y = 0; y < on_screen.h; ++y) {
                std::uint32_t* row =
                    pixels_of(argb.get()) +
                    static_cast<std::size_t>(on_screen.y + y) * stride_of(argb.get()) +
                    static_cast<std::size_t>(on_screen.x);
                std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(y) * on_screen.w,
                            on_screen.w, row);
            }
        }
        control = GifControl{};
    }
    if (images == 0) {
        return result;
    }
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

}  // namespace

extern const FormatReader gif_reader{PictureFormat::gif, "GIF", is_gif, 6, probe_gif, decode_gif};

}  // namespace tarnwick
