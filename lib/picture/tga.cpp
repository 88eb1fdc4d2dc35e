#include <array>
#include <cstdio>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// TGA: it has no signature, so a file is taken for one only by its name
// (".tga") and a header the decoder takes; its size from that header; and its
// decoder, this file's own: raw and run-length encoded, colour-mapped (8- or
// 16-bit indices into a map of 15-, 16-, 24- or 32-bit entries starting at any
// index), true colour of 15, 16, 24 or 32 bits, and grey of 8 bits or 8 bits
// with alpha, stored from any of the four corners.

namespace tarnwick {

namespace {

bool is_tga(const Signature& sig) {
    return sig.tga_name;
}

struct TgaHeader {
    int id_length = 0;
    int map_type = 0;
    int type = 0;
    int map_first = 0;  // the index of the colour map's first entry
    int map_length = 0;
    int map_bits = 0;
    Size size;
    int depth = 0;
    bool right_to_left = false;
    bool top_down = false;
    int alpha_bits = 0;

    bool colour_mapped() const { return type == 1 || type == 9; }
    bool grey() const { return type == 3 || type == 11; }
    bool rle() const { return type >= 9; }
    int pixel_bytes() const { return (depth + 7) / 8; }
    int map_entry_bytes() const { return (map_bits + 7) / 8; }
};

constexpr std::size_t kTgaHeaderBytes = 18;

// Reads the 18-byte header. Nothing for bytes that are no TGA header (the file
// has no signature, so this is all that tells); nothing with `refusal` set for
// a TGA of a kind the decoder does not read.
std::optional<TgaHeader> parse_tga_header(const unsigned char* b, std::string& refusal) {
    TgaHeader h;
    h.id_length = b[0];
    h.map_type = b[1];
    h.type = b[2];
    h.map_first = b[3] | (b[4] << 8);
    h.map_length = b[5] | (b[6] << 8);
    h.map_bits = b[7];
    h.size = Size{b[12] | (b[13] << 8), b[14] | (b[15] << 8)};
    h.depth = b[16];
    h.alpha_bits = b[17] & 0x0F;
    h.right_to_left = (b[17] & 0x10) != 0;
    h.top_down = (b[17] & 0x20) != 0;
    if (h.map_type > 1) {
        return std::nullopt;
    }
    const std::string kind = "TGA image type " + std::to_string(h.type);
    switch (h.type) {
        case 1:
        case 9:
            if (h.map_type != 1 || h.map_length == 0) {
                return std::nullopt;  // colour-mapped without a colour map
            }
            if (h.depth != 8 && h.depth != 16) {
                refusal = "TGA colour-mapped pictures of " + std::to_string(h.depth) +
                          "-bit indices are not supported: save it with 8-bit indices";
                return std::nullopt;
            }
            if (h.map_bits != 15 && h.map_bits != 16 && h.map_bits != 24 && h.map_bits != 32) {
                refusal = "TGA colour maps of " + std::to_string(h.map_bits) +
                          "-bit entries are not supported: save it with 24-bit colours";
                return std::nullopt;
            }
            break;
        case 2:
        case 10:
            if (h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) {
                refusal = "TGA true-colour pictures of " + std::to_string(h.depth) +
                          " bits per pixel are not supported: save it with 24 or 32";
                return std::nullopt;
            }
            break;
        case 3:
        case 11:
            if (h.depth != 8 && h.depth != 16) {
                refusal = "TGA grey pictures of " + std::to_string(h.depth) +
                          " bits per pixel are not supported: save it with 8, or 8 and 8 of alpha";
                return std::nullopt;
            }
            break;
        case 0:
            refusal = "the TGA holds no picture (image type 0)";
            return std::nullopt;
        case 32:
        case 33:
            refusal = kind +
                      " (Huffman and delta compressed) is not supported: save it "
                      "uncompressed or run-length encoded";
            return std::nullopt;
        default:
            return std::nullopt;
    }
    return h;
}

std::optional<Size> probe_tga(std::FILE* f, std::string& refusal) {
    std::array<unsigned char, kTgaHeaderBytes> b{};
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    const auto header = parse_tga_header(b.data(), refusal);
    return header ? std::optional<Size>(header->size) : std::nullopt;
}

std::uint32_t expand5(unsigned int v) {
    return (v << 3) | (v >> 2);
}

// One stored pixel or colour map entry of `bits` bits as 0xAARRGGBB. Grey
// pixels of 16 bits are grey, then alpha. The top bit of a 16-bit colour is
// alpha only where the header counts an alpha bit (`alpha16`); writers leave
// it unset as often as not.
std::uint32_t tga_colour(const unsigned char* p, int bits, bool grey, bool alpha16) {
    if (grey) {
        const std::uint32_t v = p[0];
        const std::uint32_t a = bits == 16 ? p[1] : 0xFFU;
        return (a << 24) | (v << 16) | (v << 8) | v;
    }
    switch (bits) {
        case 15:
        case 16: {
            const unsigned int v = p[0] | (p[1] << 8);
            const std::uint32_t a = bits == 16 && alpha16 && (v & 0x8000U) == 0 ? 0 : 0xFFU;
            return (a << 24) | (expand5((v >> 10) & 31) << 16) | (expand5((v >> 5) & 31) << 8) |
                   expand5(v & 31);
        }
        case 24:
            return 0xFF000000U | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        default:  // 32
            return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                   (std::uint32_t{p[1]} << 8) | p[0];
    }
}

// Where the stored pixels go: rows from the bottom up unless stored top-down,
// each row from the left unless stored right-to-left.
class TgaPlacer {
  public:
    TgaPlacer(SDL_Surface* s, const TgaHeader& h)
        : s_(s), h_(h), total_(static_cast<long long>(h.size.w) * h.size.h) {}
    bool full() const { return n_ == total_; }
    void put(std::uint32_t colour) {
        if (col_ == 0) {
            row_pixels_ = &at(n_);  // the stored row's first pixel
        }
        const int step = h_.right_to_left ? -col_ : col_;
        row_pixels_[step] = colour;
        alpha_seen_ |= colour >> 24;
        ++n_;
        if (++col_ == h_.size.w) {
            col_ = 0;
        }
    }
    // Whether any placed pixel is not fully transparent.
    bool any_alpha() const { return alpha_seen_ != 0; }
    // Makes every placed pixel opaque: a picture whose alpha is zero throughout
    // comes from a writer that left the alpha bits unset, not a blank picture.
    void make_opaque() {
        for (long long i = 0; i < n_; ++i) {
            at(i) |= 0xFF000000U;
        }
    }

  private:
    // The surface pixel of the i-th stored pixel.
    std::uint32_t& at(long long i) {
        const int row = static_cast<int>(i / h_.size.w);
        const int col = static_cast<int>(i % h_.size.w);
        const int x = h_.right_to_left ? h_.size.w - 1 - col : col;
        const int y = h_.top_down ? row : h_.size.h - 1 - row;
        return pixels_of(
            s_)[static_cast<std::size_t>(y) * stride_of(s_) + static_cast<std::size_t>(x)];
    }

    SDL_Surface* s_;
    const TgaHeader& h_;
    long long total_;
    long long n_ = 0;
    int col_ = 0;                          // of the stored row being placed
    std::uint32_t* row_pixels_ = nullptr;  // where its first pixel goes
    std::uint32_t alpha_seen_ = 0;
};

ImageDecode decode_tga(std::FILE* f, std::optional<Size> scale, const DecodeCancel* cancel) {
    ImageDecode result;
    std::vector<unsigned char> file;
    if (!read_rest_of_file(f, file, result.error)) {
        return result;
    }
    const std::string ends_early = "the file ends before the picture does";
    std::string refusal;
    const auto parsed =
        file.size() >= kTgaHeaderBytes ? parse_tga_header(file.data(), refusal) : std::nullopt;
    if (!parsed) {
        result.error = !refusal.empty() ? refusal : "not a TGA picture the engine reads";
        return result;
    }
    const TgaHeader& h = *parsed;
    if (!image_size_acceptable(h.size)) {
        result.error = limits_text(h.size);
        return result;
    }
    std::size_t at = kTgaHeaderBytes + static_cast<std::size_t>(h.id_length);
    // The colour map, converted once; an unused one (a true-colour picture
    // may carry one) is skipped.
    std::vector<std::uint32_t> map;
    if (h.map_type == 1) {
        const std::size_t map_bytes =
            static_cast<std::size_t>(h.map_length) * static_cast<std::size_t>(h.map_entry_bytes());
        if (file.size() < at || file.size() - at < map_bytes) {
            result.error = ends_early;
            return result;
        }
        if (h.colour_mapped()) {
            map.resize(static_cast<std::size_t>(h.map_length));
            for (std::size_t i = 0; i < map.size(); ++i) {
                map[i] = tga_colour(&file[at + i * static_cast<std::size_t>(h.map_entry_bytes())],
                                    h.map_bits, false, h.alpha_bits > 0);
            }
        }
        at += map_bytes;
    }
    if (file.size() < at) {
        result.error = ends_early;
        return result;
    }
    SurfacePtr argb = make_argb_surface(h.size.w, h.size.h);
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    SDL_FillRect(argb.get(), nullptr, 0);
    // One stored pixel as a colour; colour-mapped indices outside the map
    // are opaque black.
    const int bytes = h.pixel_bytes();
    const auto colour_of = [&h, &map](const unsigned char* p) -> std::uint32_t {
        if (!h.colour_mapped()) {
            return tga_colour(p, h.depth, h.grey(), h.alpha_bits > 0);
        }
        const long long index = (h.depth == 16 ? (p[0] | (p[1] << 8)) : p[0]) - h.map_first;
        return index >= 0 && index < static_cast<long long>(map.size())
                   ? map[static_cast<std::size_t>(index)]
                   : 0xFF000000U;
    };
    TgaPlacer out(argb.get(), h);
    const unsigned char* p = file.data() + at;
    const unsigned char* const end = file.data() + file.size();
    const auto left = [&p, end] { return static_cast<std::size_t>(end - p); };
    unsigned int steps = 0;  // pixels and packets read, for looking at `cancel` now and then
    while (!out.full()) {
        if ((steps++ & 0xFFFFU) == 0 && cancel_asked(cancel)) {
            result.error = kDecodeCancelled;
            return result;
        }
        if (!h.rle()) {
            if (left() < static_cast<std::size_t>(bytes)) {
                break;
            }
            out.put(colour_of(p));
            p += bytes;
            continue;
        }
        // A packet: a run of one pixel repeated, or a count of raw pixels.
        // Runs may cross rows, as many writers let them.
        if (left() < 1 + static_cast<std::size_t>(bytes)) {
            break;
        }
        const int packet = *p++;
        const int count = (packet & 0x7F) + 1;
        if ((packet & 0x80) != 0) {
            const std::uint32_t c = colour_of(p);
            p += bytes;
            for (int i = 0; i < count && !out.full(); ++i) {
                out.put(c);
            }
        } else {
            for (int i = 0; i < count && !out.full() && left() >= static_cast<std::size_t>(bytes);
                 ++i) {
                out.put(colour_of(p));
                p += bytes;
            }
        }
    }
    if (!out.any_alpha()) {
        out.make_opaque();
    }
    if (!out.full()) {
        // What was read is kept; the rest stays transparent.
        result.warnings.push_back(ends_early);
    }
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

}  // namespace

extern const FormatReader tga_reader{PictureFormat::tga, "TGA", is_tga, 0, probe_tga, decode_tga};

}  // namespace tarnwick
