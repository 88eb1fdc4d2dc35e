/*
 * Turns the chunks from the first IDAT on into 0xAARRGGBB pixel rows. gather_idat packs the IDAT
 * payloads into one compressed stream at the start of the same buffer. It returns that stream's
 * length, or -1 to leave the file to libpng. Each row is then undone with unfilter_row, against
 * the row above it already undone, and widened by expand_row. PngLayout gives both of these the
 * row size, filter step and colour rules.
 */
#include "picture/png_rows.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarnwick {

namespace {

// Widening each byte to 32 bits before shifting keeps p[0] << 24 out of signed int, where a top
// bit set would overflow.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t kOpaque = 0xFF000000U;

// Callers pass 0..255 in each argument; nothing here masks them, so a wider value would spill into
// the next channel.
std::uint32_t argb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Picks whichever of left (a), above (b) or upper-left (c) is nearest a+b-c, ties going to a, then
// b. Example: a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so 15 is returned.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The filters that look left run one dependency chain per byte of a pixel. The
// pixel size is a constant here and the bytes to the left are carried in
// registers (not read back from the row just written, which would put a
// store-to-load delay into every chain); for the Average filter, which most
// encoders pick for photographs, this is most of the cost of a row.
template <int Step>
void unfilter_left(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior,
                   std::size_t bytes) {
    constexpr auto step = static_cast<std::size_t>(Step);
    if (bytes < step) {
        return;  // a row narrower than a pixel: not a valid PNG row, left as it is
    }
    std::array<int, Step> left{};
    std::array<int, Step> above_left{};
    // The first pixel has no left neighbour, which counts as zero. Sub leaves it alone, Average
    // adds half the byte above, and Paeth with a=c=0 always yields the byte above.
    for (std::size_t k = 0; k < step; ++k) {
        if (filter == 3) {
            row[k] = static_cast<std::uint8_t>(row[k] + (prior[k] >> 1));
        } else if (filter == 4) {
            row[k] = static_cast<std::uint8_t>(row[k] + prior[k]);
        }
        left[k] = row[k];
        above_left[k] = prior[k];
    }
    // Rows of 8-bit and 16-bit pixels are whole pixels; lower depths have a
    // step of one byte.
    const std::size_t whole = bytes / step * step;
    switch (filter) {
        case 1:
            for (std::size_t i = step; i < whole; i += step) {
                for (std::size_t k = 0; k < step; ++k) {
                    left[k] = (row[i + k] + left[k]) & 0xFF;
                    row[i + k] = static_cast<std::uint8_t>(left[k]);
                }
            }
            break;
        case 3:
            for (std::size_t i = step; i < whole; i += step) {
                for (std::size_t k = 0; k < step; ++k) {
                    // Average floors (left + above) / 2, and left is the byte just undone, which
                    // the next pixel of this chain needs.
                    left[k] = (row[i + k] + ((left[k] + prior[i + k]) >> 1)) & 0xFF;
                    row[i + k] = static_cast<std::uint8_t>(left[k]);
                }
            }
            break;
        default:  // 4, Paeth
            for (std::size_t i = step; i < whole; i += step) {
                for (std::size_t k = 0; k < step; ++k) {
                    const int above = prior[i + k];
                    left[k] = (row[i + k] + paeth(left[k], above, above_left[k])) & 0xFF;
                    // This column's byte above becomes the upper-left of the next pixel in the
                    // same chain.
                    above_left[k] = above;
                    row[i + k] = static_cast<std::uint8_t>(left[k]);
                }
            }
            break;
    }
}

// The most common row of all, 8-bit RGB. On a little-endian machine four bytes
// R G B (next) load as one word; swapping its bytes and shifting out the stray
// one gives 0x00RRGGBB, several times faster than assembling it byte by byte.
// The last pixel is read alone: a word there would reach past the row.
void rgb_row_to_argb(const std::uint8_t* row, int width, std::uint32_t* out) {
    int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Stops one pixel short, so the 4-byte load never passes the row's end; with width 1 only the
    // byte loop runs. Example: R=0x11 G=0x22 B=0x33 next=0x44 loads as 0x44332211, swaps to
    // 0x11223344, and shifts to 0x00112233.
    for (; x + 1 < width; ++x) {
        std::uint32_t word = 0;
        std::memcpy(&word, row + static_cast<std::size_t>(x) * 3, 4);
        out[x] = kOpaque | (__builtin_bswap32(word) >> 8);
    }
#endif
    for (; x < width; ++x) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        out[x] = kOpaque | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
}

// Low-depth samples, most significant bits first, as values 0..2^depth-1.
template <typename Take>
void each_packed_sample(const std::uint8_t* row, int width, int depth, Take take) {
    const int per_byte = 8 / depth;
    const unsigned int mask = (1U << depth) - 1U;
    for (int x = 0; x < width; ++x) {
        const unsigned int byte = row[x / per_byte];
        // Example at depth 2: per_byte is 4, and x=1 gives shift 8-2*2=4, so bits 5..4 of the
        // first byte.
        const int shift = 8 - depth * (x % per_byte + 1);
        take(x, (byte >> shift) & mask);
    }
}

}  // namespace

int PngLayout::channels() const {
    switch (colour) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:  // grey, palette
            return 1;
    }
}

std::size_t PngLayout::row_bytes() const {
    // Counted in bits as size_t, so a wide 16-bit row cannot overflow int, and rounded up to whole
    // bytes. Example: width 3 at 1-bit grey is 3 bits, so 1 byte.
    const std::size_t bits = static_cast<std::size_t>(width) *
                             static_cast<std::size_t>(channels()) * static_cast<std::size_t>(depth);
    return (bits + 7) / 8;
}

int PngLayout::filter_step() const {
    // Example: 16-bit RGBA gives 4*16/8=8 and 16-bit RGB gives 6. Depths below 8 give 0, which is
    // raised to 1.
    return std::max(1, channels() * depth / 8);
}

// Up (2) never looks left, so it needs no step. Sub, Average and Paeth go to unfilter_left, built
// for each step that filter_step yields for PNG's colour and depth pairs. Any other step returns
// false like an unknown filter.
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior,
                  std::size_t bytes, int step) {
    switch (filter) {
        case 0:
            return true;
        case 2:
            for (std::size_t i = 0; i < bytes; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            }
            return true;
        case 1:
        case 3:
        case 4:
            break;
        default:
            return false;
    }
    switch (step) {
        case 1:
            unfilter_left<1>(filter, row, prior, bytes);
            return true;
        case 2:
            unfilter_left<2>(filter, row, prior, bytes);
            return true;
        case 3:
            unfilter_left<3>(filter, row, prior, bytes);
            return true;
        case 4:
            unfilter_left<4>(filter, row, prior, bytes);
            return true;
        case 6:
            unfilter_left<6>(filter, row, prior, bytes);
            return true;
        case 8:
            unfilter_left<8>(filter, row, prior, bytes);
            return true;
        default:
            return false;
    }
}

int expand_row(const PngLayout& layout, const std::uint8_t* row, std::uint32_t* out) {
    const int w = layout.width;
    const bool trns = layout.has_trns;
    switch (layout.colour) {
        case 0:  // grey
            if (layout.depth < 8) {
                // Masking the tRNS value to the depth lets a value with stray high bits still
                // match. scale is 255, 85 or 17 for depths 1, 2 and 4; a 2-bit value of 2 becomes
                // 170 (binary 10101010), the same as repeating its bits.
                const unsigned int key = layout.trns_grey & ((1U << layout.depth) - 1U);
                const unsigned int scale = 255U / ((1U << layout.depth) - 1U);
                each_packed_sample(row, w, layout.depth, [&](int x, unsigned int v) {
                    const std::uint32_t g = v * scale;
                    out[x] = argb(g, g, g, trns && v == key ? 0U : 255U);
                });
            } else if (layout.depth == 8) {
                const unsigned int key = layout.trns_grey & 0xFFU;
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t g = row[x];
                    out[x] = argb(g, g, g, trns && g == key ? 0U : 255U);
                }
            } else {
                // The colour keeps only the high byte, but transparency compares the full 16-bit
                // sample with the tRNS value.
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(x) * 2;
                    const std::uint32_t g = p[0];
                    out[x] = argb(g, g, g, trns && be16(p) == layout.trns_grey ? 0U : 255U);
                }
            }
            return 0;
        case 2:  // RGB
            if (layout.depth == 8) {
                if (!trns) {
                    rgb_row_to_argb(row, w, out);
                    return 0;
                }
                const unsigned int r = layout.trns_rgb[0] & 0xFFU;
                const unsigned int g = layout.trns_rgb[1] & 0xFFU;
                const unsigned int b = layout.trns_rgb[2] & 0xFFU;
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
                    const bool clear = p[0] == r && p[1] == g && p[2] == b;
                    out[x] = argb(p[0], p[1], p[2], clear ? 0U : 255U);
                }
            } else {
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(x) * 6;
                    const bool clear = trns && be16(p) == layout.trns_rgb[0] &&
                                       be16(p + 2) == layout.trns_rgb[1] &&
                                       be16(p + 4) == layout.trns_rgb[2];
                    out[x] = argb(p[0], p[2], p[4], clear ? 0U : 255U);
                }
            }
            return 0;
        case 3: {  // palette
            // Indexes are below 256 at every depth, so they stay inside the 256-entry palette
            // array. The caller compares the largest with palette_size.
            int largest = 0;
            if (layout.depth < 8) {
                each_packed_sample(row, w, layout.depth, [&](int x, unsigned int v) {
                    out[x] = layout.palette[v];
                    largest = std::max(largest, static_cast<int>(v));
                });
            } else {
                for (int x = 0; x < w; ++x) {
                    out[x] = layout.palette[row[x]];
                    largest = std::max(largest, static_cast<int>(row[x]));
                }
            }
            return largest;
        }
        case 4: {  // grey and alpha
            // A 16-bit grey+alpha pixel is 4 bytes with the alpha high byte at 2; at 8 bits it is
            // 2 bytes with alpha at 1.
            const std::size_t size = layout.depth == 8 ? 2 : 4;
            const std::size_t alpha = size / 2;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * size;
                out[x] = argb(p[0], p[0], p[0], p[alpha]);
            }
            return 0;
        }
        default: {  // 6, RGBA
            // sample is the byte distance between channels, so p[0], p[sample] and so on are the
            // high bytes at 16 bits.
            const std::size_t sample = layout.depth == 8 ? 1 : 2;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4 * sample;
                out[x] = argb(p[0], p[sample], p[2 * sample], p[3 * sample]);
            }
            return 0;
        }
    }
}

long long gather_idat(std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    std::size_t gathered = 0;
    bool seen_idat = false;
    const auto intact = [&](std::uint32_t length) {
        // A chunk needs 12 + length bytes: length, type, data and CRC. Writing the check as a
        // subtraction from size keeps at + 12 + length from wrapping. The loop has already ensured
        // at <= size.
        if (length > 0x7FFFFFFFU || size - at < std::size_t{12} + length) {
            return false;  // a length PNG forbids, or the file ends inside the chunk
        }
        // The CRC covers the type and data but not the length field.
        const std::uint32_t crc = libdeflate_crc32(0, data + at + 4, std::size_t{4} + length);
        return crc == be32(data + at + 8 + length);
    };
    while (size - at >= 8) {
        const std::uint32_t length = be32(data + at);
        const std::uint8_t* type = data + at + 4;
        if (std::memcmp(type, "IDAT", 4) != 0) {
            // The first chunk that is not IDAT ends the walk. Success needs a zero-length IEND
            // with a good CRC and at least one IDAT before it. Bytes after that IEND are not
            // looked at.
            const bool end = std::memcmp(type, "IEND", 4) == 0 && length == 0 && intact(length);
            return end && seen_idat ? static_cast<long long>(gathered) : -1;
        }
        if (!intact(length)) {
            return -1;
        }
        // Source and destination can overlap, hence memmove. gathered never passes at, so this
        // only overwrites headers and payloads already read.
        std::memmove(data + gathered, data + at + 8, length);
        gathered += length;
        at += std::size_t{12} + length;
        seen_idat = true;
    }
    // Fewer than 8 bytes left means the data ended without reaching IEND.
    return -1;
}

}  // namespace tarnwick
