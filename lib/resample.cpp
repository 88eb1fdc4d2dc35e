/*
 * Scales an ARGB picture to a new size in two separable passes: each row is resampled into a
 * buffer dst_w wide and src_h tall, then each column of that buffer into the destination.
 * compute_taps turns a source and output length into, for every output index, a run of source
 * pixels and fixed-point weights, area-averaged when shrinking and linearly interpolated
 * otherwise. resample_pass applies those taps along lines whose pixel and line spacing are given,
 * so one routine serves both rows and columns. When any source pixel is not opaque, colours are
 * premultiplied before the passes and unpremultiplied after, so colours of transparent pixels do
 * not bleed into their neighbours.
 */
#include "resample.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwick {

namespace {

constexpr int kPrecisionBits = 22;  // weights sum to 1 << 22; 255 << 22 fits an int32
constexpr std::int32_t kOne = std::int32_t{1} << kPrecisionBits;

// For each output index, the first source index it reads and its weights.
struct Taps {
    // Indexed by output position: first is the first source index read, count how many consecutive
    // source pixels follow, and offset where their weights begin in weights.
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // count[i] entries from offset[i]
    std::vector<std::size_t> offset;
};

Taps compute_taps(int src, int dst) {
    Taps t;
    t.first.resize(static_cast<std::size_t>(dst));
    t.count.resize(static_cast<std::size_t>(dst));
    t.offset.resize(static_cast<std::size_t>(dst));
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
            int j0 = static_cast<int>(std::floor(centre));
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
        t.first[static_cast<std::size_t>(i)] = first;
        t.count[static_cast<std::size_t>(i)] = static_cast<int>(w.size());
        t.offset[static_cast<std::size_t>(i)] = t.weights.size();
        // Rounding each weight separately can leave the sum a few units off kOne; the remainder
        // goes to the first largest weight so that a flat colour comes out unchanged.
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

inline std::uint32_t clamp_channel(std::int64_t acc) {
    // Adding half of kOne before the shift rounds to nearest; the clamp keeps every channel within
    // 0 to 255.
    const std::int64_t v = (acc + (kOne >> 1)) >> kPrecisionBits;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// Resamples `lines` lines of `length` pixels each; `step` is the distance
// between neighbouring pixels of a line and `stride` between lines.
void resample_pass(const std::uint32_t* src, std::size_t src_step, std::size_t src_stride,
                   std::uint32_t* dst, std::size_t dst_step, std::size_t dst_stride, int lines,
                   const Taps& taps, int out_length) {
    for (int line = 0; line < lines; ++line) {
        const std::uint32_t* in = src + static_cast<std::size_t>(line) * src_stride;
        std::uint32_t* out = dst + static_cast<std::size_t>(line) * dst_stride;
        for (int i = 0; i < out_length; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            const std::int32_t* w = &taps.weights[taps.offset[ii]];
            const std::uint32_t* p = in + static_cast<std::size_t>(taps.first[ii]) * src_step;
            // Accumulators are 64-bit because each product of a weight and a channel value
            // approaches 255 << 22 and several are summed.
            std::int64_t a = 0, r = 0, g = 0, b = 0;
            for (int k = 0; k < taps.count[ii]; ++k) {
                const std::uint32_t px = p[static_cast<std::size_t>(k) * src_step];
                const std::int64_t wk = w[k];
                a += wk * (px >> 24);
                r += wk * ((px >> 16) & 0xFFU);
                g += wk * ((px >> 8) & 0xFFU);
                b += wk * (px & 0xFFU);
            }
            out[ii * dst_step] = (clamp_channel(a) << 24) | (clamp_channel(r) << 16) |
                                 (clamp_channel(g) << 8) | clamp_channel(b);
        }
    }
}

std::uint32_t premultiply(std::uint32_t px) {
    const std::uint32_t a = px >> 24;
    if (a == 255) {
        return px;
    }
    // Rounds to nearest: c 200 and a 128 give (25600 + 127) / 255 = 100.
    const auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((px >> 16) & 0xFFU) << 16) | (mul((px >> 8) & 0xFFU) << 8) |
           mul(px & 0xFFU);
}

std::uint32_t unpremultiply(std::uint32_t px) {
    const std::uint32_t a = px >> 24;
    if (a == 255) {
        return px;
    }
    // A fully transparent pixel carries no colour, so it becomes transparent black.
    if (a == 0) {
        return 0;
    }
    // Rounded division capped at 255, since resampling can leave a colour slightly above its
    // alpha: c 100 and a 128 give (25500 + 64) / 128 = 199.
    const auto div = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (div((px >> 16) & 0xFFU) << 16) | (div((px >> 8) & 0xFFU) << 8) |
           div(px & 0xFFU);
}

}  // namespace

void resample_argb(const std::uint32_t* src, int src_w, int src_h, int src_stride,
                   std::uint32_t* dst, int dst_w, int dst_h, int dst_stride) {
    const auto sw = static_cast<std::size_t>(src_w);
    const auto sh = static_cast<std::size_t>(src_h);
    const auto ss = static_cast<std::size_t>(src_stride);

    bool translucent = false;
    // The scan stops at the first pixel that is not opaque; a fully opaque picture skips both the
    // premultiplied copy and the final unpremultiply.
    for (std::size_t y = 0; y < sh && !translucent; ++y) {
        for (std::size_t x = 0; x < sw; ++x) {
            if ((src[y * ss + x] >> 24) != 255) {
                translucent = true;
                break;
            }
        }
    }
    std::vector<std::uint32_t> premultiplied;
    const std::uint32_t* input = src;
    std::size_t input_stride = ss;
    if (translucent) {
        // The copy is packed, so its stride becomes the source width rather than src_stride.
        premultiplied.resize(sw * sh);
        for (std::size_t y = 0; y < sh; ++y) {
            for (std::size_t x = 0; x < sw; ++x) {
                premultiplied[y * sw + x] = premultiply(src[y * ss + x]);
            }
        }
        input = premultiplied.data();
        input_stride = sw;
    }

    // Horizontal pass into a buffer dst_w wide and src_h tall, then vertical.
    const auto dw = static_cast<std::size_t>(dst_w);
    std::vector<std::uint32_t> mid(dw * sh);
    resample_pass(input, 1, input_stride, mid.data(), 1, dw, src_h, compute_taps(src_w, dst_w),
                  dst_w);
    const auto ds = static_cast<std::size_t>(dst_stride);
    // Here a line is a column: neighbouring pixels lie dw apart in mid and dst_stride apart in
    // dst, and the next column starts one pixel over.
    resample_pass(mid.data(), dw, 1, dst, ds, 1, dst_w, compute_taps(src_h, dst_h), dst_h);

    if (translucent) {
        for (std::size_t y = 0; y < static_cast<std::size_t>(dst_h); ++y) {
            for (std::size_t x = 0; x < dw; ++x) {
                dst[y * ds + x] = unpremultiply(dst[y * ds + x]);
            }
        }
    }
}

}  // namespace tarnwick
