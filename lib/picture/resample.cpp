#include "picture/resample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarnwick {

namespace {

// Weights are fixed-point with 14 fraction bits and sum to exactly one, so a
// weighted sum of 8-bit values fits an int32 with room to spare. Between the two
// passes each channel is kept as a 16-bit value with 6 extra fraction bits, so
// only the final rounding to 8 bits shows.
constexpr int kWeightBits = 14;
constexpr std::int32_t kOne = std::int32_t{1} << kWeightBits;
constexpr int kMidBits = 6;  // fraction bits of the between-passes value
constexpr int kHorizontalShift = kWeightBits - kMidBits;
constexpr int kVerticalShift = kWeightBits + kMidBits;

// For each output index: the first source index it reads, how many, and their
// weights (count[i] entries from offset[i]).
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<std::int32_t> weights;
    int max_count = 0;
};

Taps compute_taps(int src, int dst) {
    Taps t;
    const auto n = static_cast<std::size_t>(dst);
    t.first.resize(n);
    t.count.resize(n);
    t.offset.resize(n);
    const double scale = static_cast<double>(src) / dst;
    std::vector<double> w;
    for (int i = 0; i < dst; ++i) {
        w.clear();
        int first = 0;
        if (scale > 1.0) {
            // Area average: the output pixel covers [lo, hi) of the source.
            const double lo = i * scale;
            const double hi = std::min((i + 1) * scale, static_cast<double>(src));
            first = static_cast<int>(std::floor(lo));
            const int last = std::min(static_cast<int>(std::ceil(hi)) - 1, src - 1);
            for (int j = first; j <= last; ++j) {
                w.push_back(std::min(j + 1.0, hi) - std::max(static_cast<double>(j), lo));
            }
        } else {
            // Linear interpolation between the two nearest source centres.
            const double centre = (i + 0.5) * scale - 0.5;
            const int j0 = static_cast<int>(std::floor(centre));
            const double f = centre - j0;
            if (j0 < 0) {
                first = 0;
                w.push_back(1.0);
            } else if (j0 >= src - 1) {
                first = src - 1;
                w.push_back(1.0);
            } else {
                first = j0;
                w.push_back(1.0 - f);
                w.push_back(f);
            }
        }
        double total = 0;
        for (const double v : w) {
            total += v;
        }
        const auto ii = static_cast<std::size_t>(i);
        t.first[ii] = first;
        t.count[ii] = static_cast<int>(w.size());
        t.offset[ii] = t.weights.size();
        t.max_count = std::max(t.max_count, t.count[ii]);
        std::int32_t sum = 0;
        std::size_t biggest = t.weights.size();
        for (const double v : w) {
            const auto q = static_cast<std::int32_t>(std::lround(v / total * kOne));
            if (biggest == t.weights.size() || q > t.weights[biggest]) {
                biggest = t.weights.size();
            }
            t.weights.push_back(q);
            sum += q;
        }
        t.weights[biggest] += kOne - sum;  // weights sum to exactly one
    }
    return t;
}

// Where the three colours of an 8-bit RGB source row (R, G, B in memory) go
// among the four bytes of a 0xAARRGGBB pixel in memory, and where its alpha goes.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr std::array<std::size_t, 3> kRgbAt = {1, 2, 3};
constexpr std::size_t kAlphaAt = 0;
#else
constexpr std::array<std::size_t, 3> kRgbAt = {2, 1, 0};
constexpr std::size_t kAlphaAt = 3;
#endif

// Stretches one row horizontally into 4-byte pixels. With Channels 4 the input
// is 4-byte pixels too, and the four bytes of a pixel are treated alike,
// whatever their order, so it serves any 32-bit layout. With Channels 3 the
// input is R, G, B samples of an opaque picture, placed as 0xAARRGGBB with full
// alpha: exactly what stretching the same pixels widened to 0xFFRRGGBB gives,
// since the weights sum to one. `In` is std::uint8_t (plain pixels) or
// std::uint16_t (values times 64); `Shift` takes the weighted sum to what `Out`
// holds.
template <typename In, typename Out, int Shift, int Channels = 4>
void stretch_row(const In* in, Out* out, const Taps& taps, int out_w) {
    constexpr std::int32_t kHalf = std::int32_t{1} << (Shift - 1);
    // Full alpha as Out holds it: 255, or 255 times 64 between the passes.
    constexpr auto kFull = static_cast<Out>(sizeof(Out) == 1 ? 255 : 255 << kMidBits);
    for (int i = 0; i < out_w; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const std::int32_t* w = &taps.weights[taps.offset[ii]];
        const In* p = in + static_cast<std::size_t>(taps.first[ii]) * Channels;
        std::int32_t c0 = 0;
        std::int32_t c1 = 0;
        std::int32_t c2 = 0;
        std::int32_t c3 = 0;
        const int count = taps.count[ii];
        for (int k = 0; k < count; ++k, p += Channels) {
            const std::int32_t wk = w[k];
            c0 += wk * p[0];
            c1 += wk * p[1];
            c2 += wk * p[2];
            if constexpr (Channels == 4) {
                c3 += wk * p[3];
            }
        }
        Out* o = out + ii * 4;
        if constexpr (Channels == 4) {
            o[0] = static_cast<Out>((c0 + kHalf) >> Shift);
            o[1] = static_cast<Out>((c1 + kHalf) >> Shift);
            o[2] = static_cast<Out>((c2 + kHalf) >> Shift);
            o[3] = static_cast<Out>((c3 + kHalf) >> Shift);
        } else {
            o[kRgbAt[0]] = static_cast<Out>((c0 + kHalf) >> Shift);
            o[kRgbAt[1]] = static_cast<Out>((c1 + kHalf) >> Shift);
            o[kRgbAt[2]] = static_cast<Out>((c2 + kHalf) >> Shift);
            o[kAlphaAt] = kFull;
        }
    }
}

// The alpha of a 0xAARRGGBB pixel.
inline std::uint32_t alpha_of(std::uint32_t px) {
    return px >> 24;
}

std::uint32_t premultiply(std::uint32_t px) {
    const std::uint32_t a = alpha_of(px);
    const auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((px >> 16) & 0xFFU) << 16) | (mul((px >> 8) & 0xFFU) << 8) |
           mul(px & 0xFFU);
}

std::uint32_t unpremultiply(std::uint32_t px) {
    const std::uint32_t a = alpha_of(px);
    if (a == 255) {
        return px;
    }
    if (a == 0) {
        return 0;
    }
    const auto div = [a](std::uint32_t c) {
        return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
    };
    return (a << 24) | (div((px >> 16) & 0xFFU) << 16) | (div((px >> 8) & 0xFFU) << 8) |
           div(px & 0xFFU);
}

}  // namespace

// Two orders, both streaming. When the picture shrinks vertically, each
// incoming row is first added, weighted, into the one or two output rows it
// belongs to (a plain vectorisable multiply-add over the whole row), and only
// the finished output rows are stretched horizontally: the costly horizontal
// pass then runs dst_h times instead of src_h times. When the picture grows
// vertically, each incoming row is stretched horizontally first and kept in a
// small ring from which the output rows are interpolated.
struct RowResampler::Impl {
    Taps horizontal;
    Taps vertical;
    int src_w = 0;
    int channels = 4;  // of a source row: 4 for 0xAARRGGBB, 3 for RGB
    int dst_w = 0;
    int dst_h = 0;
    std::uint8_t* dst = nullptr;
    std::size_t dst_stride = 0;  // in bytes
    bool vertical_first = false;
    int next_in = 0;   // source rows taken so far
    int next_out = 0;  // output rows written so far

    // Vertical first: weighted sums of the source rows of two output rows in
    // flight, and one finished row as values times 64.
    std::array<std::vector<std::int32_t>, 2> sums;
    std::vector<std::uint16_t> mid;

    // Horizontal first: the last ring_rows rows stretched horizontally, and the
    // sums of one output row.
    std::size_t ring_rows = 0;
    std::vector<std::uint16_t> ring;
    std::vector<std::int32_t> acc;

    Impl(int src_w_, int src_h, std::uint32_t* dst_, int dst_w_, int dst_h_, int dst_stride_,
         Input input)
        : horizontal(compute_taps(src_w_, dst_w_)),
          vertical(compute_taps(src_h, dst_h_)),
          src_w(src_w_),
          channels(input == Input::rgb ? 3 : 4),
          dst_w(dst_w_),
          dst_h(dst_h_),
          dst(reinterpret_cast<std::uint8_t*>(dst_)),
          dst_stride(static_cast<std::size_t>(dst_stride_) * 4),
          vertical_first(src_h > dst_h_) {
        const std::size_t src_values =
            static_cast<std::size_t>(src_w) * static_cast<std::size_t>(channels);
        const std::size_t dst_values = static_cast<std::size_t>(dst_w) * 4;
        if (vertical_first) {
            sums[0].resize(src_values);
            sums[1].resize(src_values);
            mid.resize(src_values);
        } else {
            ring_rows = static_cast<std::size_t>(vertical.max_count);
            ring.resize(ring_rows * dst_values);
            acc.resize(dst_values);
        }
    }

    std::uint8_t* out_row(int oy) const { return dst + static_cast<std::size_t>(oy) * dst_stride; }

    void push(const std::uint8_t* row) {
        const int y = next_in++;
        if (vertical_first) {
            push_vertical_first(row, y);
        } else {
            push_horizontal_first(row, y);
        }
    }

    void push_vertical_first(const std::uint8_t* row, int y) {
        const std::size_t n = static_cast<std::size_t>(src_w) * static_cast<std::size_t>(channels);
        // Shrinking: a source row belongs to at most two output rows.
        for (int oy = next_out; oy < dst_h; ++oy) {
            const auto o = static_cast<std::size_t>(oy);
            const int first = vertical.first[o];
            if (first > y) {
                break;
            }
            const int k = y - first;
            if (k >= vertical.count[o]) {
                continue;
            }
            const std::int32_t w =
                vertical.weights[vertical.offset[o] + static_cast<std::size_t>(k)];
            std::int32_t* sum = sums[o & 1U].data();
            // A weight is at most kOne and a sample at most 255: both fit 16
            // bits, and written so the compiler multiplies 16 by 16 bits into
            // 32, several samples per instruction.
            const auto w16 = static_cast<std::int16_t>(w);
            if (k == 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    sum[i] = w16 * static_cast<std::int16_t>(row[i]);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    sum[i] += w16 * static_cast<std::int16_t>(row[i]);
                }
            }
        }
        while (next_out < dst_h) {
            const auto o = static_cast<std::size_t>(next_out);
            if (vertical.first[o] + vertical.count[o] - 1 > y) {
                break;
            }
            const std::int32_t* sum = sums[o & 1U].data();
            constexpr std::int32_t kHalf = std::int32_t{1} << (kHorizontalShift - 1);
            for (std::size_t i = 0; i < n; ++i) {
                mid[i] = static_cast<std::uint16_t>((sum[i] + kHalf) >> kHorizontalShift);
            }
            if (channels == 3) {
                stretch_row<std::uint16_t, std::uint8_t, kVerticalShift, 3>(
                    mid.data(), out_row(next_out), horizontal, dst_w);
            } else {
                stretch_row<std::uint16_t, std::uint8_t, kVerticalShift>(
                    mid.data(), out_row(next_out), horizontal, dst_w);
            }
            ++next_out;
        }
    }

    std::uint16_t* ring_row(int y) {
        return &ring[(static_cast<std::size_t>(y) % ring_rows) * static_cast<std::size_t>(dst_w) *
                     4];
    }

    void push_horizontal_first(const std::uint8_t* row, int y) {
        if (channels == 3) {
            stretch_row<std::uint8_t, std::uint16_t, kHorizontalShift, 3>(row, ring_row(y),
                                                                          horizontal, dst_w);
        } else {
            stretch_row<std::uint8_t, std::uint16_t, kHorizontalShift>(row, ring_row(y), horizontal,
                                                                       dst_w);
        }
        while (next_out < dst_h) {
            const auto o = static_cast<std::size_t>(next_out);
            if (vertical.first[o] + vertical.count[o] - 1 > y) {
                break;
            }
            emit_from_ring(next_out++);
        }
    }

    void emit_from_ring(int oy) {
        const auto oyy = static_cast<std::size_t>(oy);
        const std::int32_t* w = &vertical.weights[vertical.offset[oyy]];
        const int first = vertical.first[oyy];
        const int count = vertical.count[oyy];
        std::int32_t* a = acc.data();
        const std::size_t n = acc.size();
        {
            const std::uint16_t* r = ring_row(first);
            const auto w0 = static_cast<std::int16_t>(w[0]);
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = w0 * static_cast<std::int16_t>(r[i]);
            }
        }
        for (int k = 1; k < count; ++k) {
            const std::uint16_t* r = ring_row(first + k);
            const auto wk = static_cast<std::int16_t>(w[k]);
            for (std::size_t i = 0; i < n; ++i) {
                a[i] += wk * static_cast<std::int16_t>(r[i]);
            }
        }
        // Weights are never negative and sum to one: every result is 0..255.
        constexpr std::int32_t kHalf = std::int32_t{1} << (kVerticalShift - 1);
        std::uint8_t* out = out_row(oy);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<std::uint8_t>((a[i] + kHalf) >> kVerticalShift);
        }
    }
};

RowResampler::RowResampler(int src_w, int src_h, std::uint32_t* dst, int dst_w, int dst_h,
                           int dst_stride, Input input)
    : impl_(std::make_unique<Impl>(src_w, src_h, dst, dst_w, dst_h, dst_stride, input)) {}

RowResampler::~RowResampler() = default;

void RowResampler::push_row(const std::uint32_t* row) {
    impl_->push(reinterpret_cast<const std::uint8_t*>(row));
}

void RowResampler::push_rgb_row(const std::uint8_t* row) {
    impl_->push(row);
}

bool premultiply_row(std::uint32_t* row, int width) {
    bool translucent = false;
    for (int x = 0; x < width; ++x) {
        if (alpha_of(row[x]) != 255) {
            row[x] = premultiply(row[x]);
            translucent = true;
        }
    }
    return translucent;
}

void unpremultiply_row(std::uint32_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        row[x] = unpremultiply(row[x]);
    }
}

void resample_argb(const std::uint32_t* src, int src_w, int src_h, int src_stride,
                   std::uint32_t* dst, int dst_w, int dst_h, int dst_stride) {
    const auto sw = static_cast<std::size_t>(src_w);
    const auto ss = static_cast<std::size_t>(src_stride);
    RowResampler resampler(src_w, src_h, dst, dst_w, dst_h, dst_stride);
    std::vector<std::uint32_t> scratch(sw);
    bool translucent = false;
    for (int y = 0; y < src_h; ++y) {
        const std::uint32_t* row = src + static_cast<std::size_t>(y) * ss;
        // Opaque rows go in as they are; only rows with transparency are copied
        // to be premultiplied.
        bool opaque = true;
        for (std::size_t x = 0; x < sw && opaque; ++x) {
            opaque = alpha_of(row[x]) == 255;
        }
        if (opaque) {
            resampler.push_row(row);
            continue;
        }
        std::memcpy(scratch.data(), row, sw * sizeof(std::uint32_t));
        premultiply_row(scratch.data(), src_w);
        translucent = true;
        resampler.push_row(scratch.data());
    }
    if (translucent) {
        for (int y = 0; y < dst_h; ++y) {
            unpremultiply_row(
                dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(dst_stride), dst_w);
        }
    }
}

}  // namespace tarnwick
