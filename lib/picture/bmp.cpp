#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "picture/bytes.hpp"
#include "picture/decoder.hpp"

// BMP: its signature, its size from the information header, and its decoder,
// this file's own: every header from the 12-byte OS/2 one through the
// 16-to-64-byte OS/2 version 2 ones to the 124-byte version 5; 1, 2, 4 and
// 8 bits per pixel through a palette, 16 and 32 bits through any channel
// masks (BITFIELDS, and ALPHABITFIELDS with its alpha), 24 bits; run-length
// encoded 4-, 8- and 24-bit pixels, whose skipped pixels stay transparent.
// Huffman 1D, embedded JPEG and PNG, and 64-bit pixels are refused by name.

namespace tarnwick {

namespace {

bool is_bmp(const Signature& sig) {
    return sig.got >= 2 && sig.bytes[0] == 'B' && sig.bytes[1] == 'M';
}

enum class BmpCoding { plain, rle8, rle4, rle24, masks };

// One channel of a pixel of 16 or 32 bits: its mask, where it starts and how
// many bits it spans.
struct BmpChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;  // the channel's largest value

    explicit BmpChannel(std::uint32_t m = 0) : mask(m) {
        if (mask == 0) {
            return;
        }
        while (((mask >> shift) & 1U) == 0) {
            ++shift;
        }
        max = mask >> shift;
    }
    // The channel's value scaled to 0..255; `none` when it has no bits.
    std::uint32_t value(std::uint32_t pixel, std::uint32_t none) const {
        if (max == 0) {
            return none;
        }
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
    }
};

struct BmpHeader {
    Size size;
    bool top_down = false;
    int bits = 0;
    BmpCoding coding = BmpCoding::plain;
    bool os2_v1 = false;  // 12-byte header: 3-byte palette entries
    std::uint32_t pixels_at = 0;
    std::size_t palette_at = 0;
    std::size_t palette_count = 0;
    BmpChannel red, green, blue, alpha;
};

constexpr std::size_t kBmpHeadBytes = 14 + 124 + 16;  // up to the end of any masks

std::uint32_t u32_at(const unsigned char* b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

unsigned int u16_at(const unsigned char* b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// Reads the file and information headers from the first `n` bytes of the
// file. False, with `problem` set, for a header the decoder does not take.
bool parse_bmp_header(const unsigned char* b, std::size_t n, BmpHeader& h, std::string& problem) {
    const auto damaged = [&problem](const std::string& what) {
        problem = "the BMP's header is damaged: " + what;
        return false;
    };
    if (n < 18) {
        return damaged("the file ends within it");
    }
    h.pixels_at = u32_at(b, 10);
    const std::uint32_t info = u32_at(b, 14);
    // Windows headers are 40, 52, 56, 108 and 124 bytes; OS/2 ones 12, and 16
    // to 64 for version 2, which numbers its compressions its own way.
    const bool windows = info == 40 || info == 52 || info == 56 || info >= 108;
    const bool os2 = info == 12 || (info >= 16 && info <= 64 && !windows);
    if (!windows && !os2) {
        return damaged("an information header of " + std::to_string(info) + " bytes");
    }
    const std::size_t header_end = 14 + std::min<std::size_t>(info, 124);
    if (n < header_end) {
        return damaged("the file ends within it");
    }
    std::uint32_t compression = 0;
    std::size_t colours_used = 0;
    if (info == 12) {
        h.os2_v1 = true;
        h.size = Size{static_cast<int>(u16_at(b, 18)), static_cast<int>(u16_at(b, 20))};
        h.bits = static_cast<int>(u16_at(b, 24));
    } else {
        const auto w = static_cast<std::int32_t>(u32_at(b, 18));
        const auto height = static_cast<std::int32_t>(u32_at(b, 22));
        h.top_down = height < 0;
        h.size = Size{clamp_side(w), clamp_side(h.top_down ? -static_cast<long long>(height)
                                                           : static_cast<long long>(height))};
        h.bits = static_cast<int>(u16_at(b, 28));
        compression = info >= 20 ? u32_at(b, 30) : 0;
        colours_used = info >= 36 ? u32_at(b, 46) : 0;
    }
    const int bits = h.bits;
    std::size_t masks_after = 0;  // mask bytes after a 40-byte header
    switch (compression) {
        case 0:
            h.coding = BmpCoding::plain;
            break;
        case 1:
            h.coding = BmpCoding::rle8;
            break;
        case 2:
            h.coding = BmpCoding::rle4;
            break;
        case 3:
            if (os2 || bits == 1) {
                problem =
                    "BMP with Huffman 1D compression is not supported: save it "
                    "uncompressed or as PNG";
                return false;
            }
            h.coding = BmpCoding::masks;
            masks_after = info < 52 ? 12 : 0;
            break;
        case 4:
            if (os2 || bits == 24) {
                h.coding = BmpCoding::rle24;
                break;
            }
            problem = "BMP holding a JPEG is not supported: save the JPEG itself";
            return false;
        case 5:
            problem = "BMP holding a PNG is not supported: save the PNG itself";
            return false;
        case 6:
            h.coding = BmpCoding::masks;
            masks_after = info < 56 ? 16 : 0;
            break;
        default:
            return damaged("compression " + std::to_string(compression) + " is unknown");
    }
    const bool palette_bits = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (bits == 64) {
        problem = "64-bit BMP is not supported: save it with 8 bits per channel";
        return false;
    }
    if (!palette_bits && bits != 16 && bits != 24 && bits != 32) {
        return damaged(std::to_string(bits) + " bits per pixel");
    }
    if ((h.coding == BmpCoding::rle8 && bits != 8) || (h.coding == BmpCoding::rle4 && bits != 4) ||
        (h.coding == BmpCoding::rle24 && bits != 24) ||
        (h.coding == BmpCoding::masks && bits != 16 && bits != 32)) {
        return damaged("compression " + std::to_string(compression) + " with " +
                       std::to_string(bits) + " bits per pixel");
    }
    if (h.coding == BmpCoding::masks) {
        const std::size_t at = masks_after != 0 ? header_end : 54;
        if (n < at + (masks_after != 0 ? masks_after : 12)) {
            return damaged("the file ends within its channel masks");
        }
        h.red = BmpChannel(u32_at(b, at));
        h.green = BmpChannel(u32_at(b, at + 4));
        h.blue = BmpChannel(u32_at(b, at + 8));
        // The alpha mask: ALPHABITFIELDS always has one; BITFIELDS only in a
        // header that holds it.
        if (compression == 6 || info >= 56) {
            h.alpha = BmpChannel(u32_at(b, at + 12));
        }
    } else if (bits == 16) {
        h.red = BmpChannel(0x7C00);
        h.green = BmpChannel(0x03E0);
        h.blue = BmpChannel(0x001F);
    } else if (bits == 32) {
        h.red = BmpChannel(0xFF0000);
        h.green = BmpChannel(0xFF00);
        h.blue = BmpChannel(0xFF);
    }
    h.palette_at = header_end + masks_after;
    if (palette_bits) {
        const std::size_t most = std::size_t{1} << bits;
        h.palette_count = colours_used == 0 || colours_used > most ? most : colours_used;
    }
    return true;
}

std::optional<Size> probe_bmp(std::FILE* f, std::string& refusal) {
    std::array<unsigned char, kBmpHeadBytes> b{};  // from offset 0
    const std::size_t got = std::fread(b.data(), 1, b.size(), f);
    BmpHeader h;
    if (!parse_bmp_header(b.data(), got, h, refusal)) {
        return std::nullopt;
    }
    return h.size;
}

// Where rows go: from the bottom up unless the height was negative.
class BmpRows {
  public:
    BmpRows(SDL_Surface* s, bool top_down) : s_(s), top_down_(top_down) {}
    std::uint32_t* row(int y) const {
        const int at = top_down_ ? y : s_->h - 1 - y;
        return pixels_of(s_) + static_cast<std::size_t>(at) * stride_of(s_);
    }

  private:
    SDL_Surface* s_;
    bool top_down_;
};

// Uncompressed rows. Returns the number of whole rows the file holds, or of
// those decoded before the decode was cancelled.
int decode_bmp_plain(const std::vector<unsigned char>& file, const BmpHeader& h,
                     const std::vector<std::uint32_t>& palette, const BmpRows& rows,
                     const DecodeCancel* cancel) {
    const std::size_t stride =
        ((static_cast<std::size_t>(h.size.w) * static_cast<std::size_t>(h.bits) + 31) / 32) * 4;
    const int w = h.size.w;
    for (int y = 0; y < h.size.h; ++y) {
        const std::size_t at = h.pixels_at + static_cast<std::size_t>(y) * stride;
        if (at > file.size() || file.size() - at < stride || cancel_asked(cancel)) {
            return y;
        }
        const unsigned char* p = file.data() + at;
        std::uint32_t* out = rows.row(y);
        switch (h.bits) {
            case 1:
            case 2:
            case 4:
            case 8: {
                const int per_byte = 8 / h.bits;
                const unsigned int mask = (1U << h.bits) - 1;
                for (int x = 0; x < w; ++x) {
                    const int shift = 8 - h.bits * (x % per_byte + 1);
                    const unsigned int index = (p[x / per_byte] >> shift) & mask;
                    out[x] = palette[index];
                }
                break;
            }
            case 24:
                for (int x = 0; x < w; ++x, p += 3) {
                    out[x] = 0xFF000000U | (std::uint32_t{p[2]} << 16) |
                             (std::uint32_t{p[1]} << 8) | p[0];
                }
                break;
            default: {  // 16 or 32, through the masks
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t v = h.bits == 16
                                                ? u16_at(p, static_cast<std::size_t>(x) * 2)
                                                : u32_at(p, static_cast<std::size_t>(x) * 4);
                    out[x] = (h.alpha.value(v, 0xFF) << 24) | (h.red.value(v, 0) << 16) |
                             (h.green.value(v, 0) << 8) | h.blue.value(v, 0);
                }
                break;
            }
        }
    }
    return h.size.h;
}

enum class RleEnd { done, data_ended, cancelled };

// Run-length encoded pixels: runs and absolute stretches, ends of lines, a
// move ahead (delta) and the end of the picture. Pixels the data skips stay
// transparent, and so do those a run or a move puts past the end of a row:
// the column stops at the row's end, so that no number of moves (a 34 MB file
// of them once took it past the int range) can take it anywhere else.
RleEnd decode_bmp_rle(const std::vector<unsigned char>& file, const BmpHeader& h,
                      const std::vector<std::uint32_t>& palette, const BmpRows& rows,
                      const DecodeCancel* cancel) {
    std::size_t at = h.pixels_at;
    const auto left = [&] { return at <= file.size() ? file.size() - at : 0; };
    const int w = h.size.w;
    int x = 0;
    int y = 0;
    unsigned int steps = 0;  // codes read, for looking at `cancel` now and then
    const auto put = [&](std::uint32_t colour) {
        if (x < w && y < h.size.h) {
            rows.row(y)[x] = colour;
        }
        ++x;
    };
    const auto rgb = [](const unsigned char* p) {
        return 0xFF000000U | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    };
    while (y < h.size.h) {
        if ((steps++ & 0xFFFFU) == 0 && cancel_asked(cancel)) {
            return RleEnd::cancelled;
        }
        if (left() < 2) {
            return RleEnd::data_ended;
        }
        const int count = file[at];
        const int code = file[at + 1];
        at += 2;
        if (count > 0) {  // a run
            if (h.coding == BmpCoding::rle24) {
                if (left() < 2) {  // the run's first byte was read as `code`
                    return RleEnd::data_ended;
                }
                const unsigned char p[3] = {static_cast<unsigned char>(code), file[at],
                                            file[at + 1]};
                at += 2;
                const std::uint32_t c = rgb(p);
                for (int i = 0; i < count && x < w; ++i) {
                    put(c);
                }
            } else if (h.coding == BmpCoding::rle8) {
                for (int i = 0; i < count && x < w; ++i) {
                    put(palette[static_cast<std::size_t>(code)]);
                }
            } else {
                for (int i = 0; i < count && x < w; ++i) {
                    put(palette[static_cast<std::size_t>(i % 2 == 0 ? code >> 4 : code & 15)]);
                }
            }
            continue;
        }
        if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of picture
            return RleEnd::done;
        } else if (code == 2) {  // move right and up
            if (left() < 2) {
                return RleEnd::data_ended;
            }
            x = std::min(x + file[at], w);
            y += file[at + 1];  // the loop ends once past the last row
            at += 2;
        } else {  // `code` pixels as they are, padded to an even count of bytes
            const int n = code;
            std::size_t bytes = 0;
            if (h.coding == BmpCoding::rle24) {
                bytes = static_cast<std::size_t>(n) * 3;
            } else if (h.coding == BmpCoding::rle8) {
                bytes = static_cast<std::size_t>(n);
            } else {
                bytes = (static_cast<std::size_t>(n) + 1) / 2;
            }
            if (left() < bytes) {
                return RleEnd::data_ended;
            }
            const unsigned char* p = file.data() + at;
            for (int i = 0; i < n && x < w; ++i) {
                if (h.coding == BmpCoding::rle24) {
                    put(rgb(p + static_cast<std::size_t>(i) * 3));
                } else if (h.coding == BmpCoding::rle8) {
                    put(palette[p[i]]);
                } else {
                    const int b = p[i / 2];
                    put(palette[static_cast<std::size_t>(i % 2 == 0 ? b >> 4 : b & 15)]);
                }
            }
            at += bytes + (bytes & 1);
        }
    }
    return RleEnd::done;
}

ImageDecode decode_bmp(std::FILE* f, std::optional<Size> scale, const DecodeCancel* cancel) {
    ImageDecode result;
    std::vector<unsigned char> file;
    if (!read_rest_of_file(f, file, result.error)) {
        return result;
    }
    BmpHeader h;
    if (!parse_bmp_header(file.data(), file.size(), h, result.error)) {
        return result;
    }
    if (!image_size_acceptable(h.size)) {
        result.error = limits_text(h.size);
        return result;
    }
    // The palette, 256 entries whatever it holds: an index beyond its colours
    // is opaque black.
    std::vector<std::uint32_t> palette(256, 0xFF000000U);
    const std::size_t entry = h.os2_v1 ? 3 : 4;
    for (std::size_t i = 0; i < h.palette_count; ++i) {
        const std::size_t at = h.palette_at + i * entry;
        if (at + 3 > file.size()) {
            break;
        }
        palette[i] = 0xFF000000U | (std::uint32_t{file[at + 2]} << 16) |
                     (std::uint32_t{file[at + 1]} << 8) | file[at];
    }
    if (h.pixels_at == 0) {
        h.pixels_at = static_cast<std::uint32_t>(h.palette_at + h.palette_count * entry);
    }
    if (h.pixels_at >= file.size()) {
        result.error = "the file ends before the picture does";
        return result;
    }
    SurfacePtr argb = make_argb_surface(h.size.w, h.size.h);
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    SDL_FillRect(argb.get(), nullptr, 0);
    const BmpRows rows(argb.get(), h.top_down);
    if (h.coding == BmpCoding::rle8 || h.coding == BmpCoding::rle4 ||
        h.coding == BmpCoding::rle24) {
        const RleEnd end = decode_bmp_rle(file, h, palette, rows, cancel);
        if (end == RleEnd::cancelled) {
            result.error = kDecodeCancelled;
            return result;
        }
        if (end == RleEnd::data_ended) {
            result.warnings.emplace_back("the file ends before the picture does");
        }
    } else {
        const int got = decode_bmp_plain(file, h, palette, rows, cancel);
        if (got < h.size.h && cancel_asked(cancel)) {
            result.error = kDecodeCancelled;
            return result;
        }
        if (got < h.size.h) {
            result.warnings.push_back("the file ends before the picture does, after " +
                                      std::to_string(got) + " of " + std::to_string(h.size.h) +
                                      " rows");
        }
        // An alpha channel that is zero throughout comes from a writer that
        // left it unset: the picture is opaque.
        if (h.alpha.max != 0) {
            bool any = false;
            for (int y = 0; y < got && !any; ++y) {
                const std::uint32_t* row = rows.row(y);
                for (int x = 0; x < h.size.w && !any; ++x) {
                    any = (row[x] >> 24) != 0;
                }
            }
            for (int y = 0; y < got && !any; ++y) {
                std::uint32_t* row = rows.row(y);
                for (int x = 0; x < h.size.w; ++x) {
                    row[x] |= 0xFF000000U;
                }
            }
        }
    }
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

}  // namespace

extern const FormatReader bmp_reader{PictureFormat::bmp, "BMP", is_bmp, 0, probe_bmp, decode_bmp};

}  // namespace tarnwick
