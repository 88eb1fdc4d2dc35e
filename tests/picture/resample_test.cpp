#include "picture/resample.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick {
namespace {

std::vector<std::uint32_t> resample(const std::vector<std::uint32_t>& src, int sw, int sh, int dw,
                                    int dh) {
    std::vector<std::uint32_t> dst(static_cast<std::size_t>(dw * dh));
    resample_argb(src.data(), sw, sh, sw, dst.data(), dw, dh, dw);
    return dst;
}

TEST(Resample, ShrinkingAveragesEveryPixel) {
    // A 1-pixel checkerboard of black and white must become an even grey, not
    // black or white as with skipping pixels.
    std::vector<std::uint32_t> board(64 * 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            board[static_cast<std::size_t>(y * 64 + x)] = ((x + y) % 2) ? 0xFFFFFFFFU : 0xFF000000U;
        }
    }
    for (const std::uint32_t px : resample(board, 64, 64, 8, 8)) {
        EXPECT_NEAR(static_cast<int>(px & 0xFFU), 128, 1);
        EXPECT_EQ(px >> 24, 0xFFU);
    }
    // A non-integer factor still averages.
    for (const std::uint32_t px : resample(board, 64, 64, 10, 7)) {
        EXPECT_NEAR(static_cast<int>((px >> 8) & 0xFFU), 128, 12);
    }
}

TEST(Resample, ShrinkingByANonIntegerFactorWeighsPartlyCoveredPixels) {
    // Red follows the column and green the row, through the levels below. Five
    // pixels into two: each output pixel covers 2.5 source pixels, weights
    // 0.4, 0.4, 0.2 and 0.2, 0.4, 0.4. Five into three: 1.67 each, weights
    // 0.6, 0.4 / 0.2, 0.6, 0.2 / 0.4, 0.6. Along an axis that keeps its size
    // (one row) the level is the first one, 0.
    const int levels[] = {0, 50, 100, 150, 250};
    const std::vector<int> into_two = {40, 180};
    const std::vector<int> into_three = {20, 100, 210};
    const struct {
        int sw, sh, dw, dh;
        std::vector<int> red;    // per output column
        std::vector<int> green;  // per output row
    } cases[] = {
        {5, 5, 2, 3, into_two, into_three},
        {5, 5, 3, 2, into_three, into_two},
        {5, 1, 2, 1, into_two, {0}},
        {1, 5, 1, 3, {0}, into_three},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        std::vector<std::uint32_t> src;
        for (int y = 0; y < c.sh; ++y) {
            for (int x = 0; x < c.sw; ++x) {
                src.push_back(0xFF000007U | static_cast<std::uint32_t>(levels[x]) << 16 |
                              static_cast<std::uint32_t>(levels[y]) << 8);
            }
        }
        const auto out = resample(src, c.sw, c.sh, c.dw, c.dh);
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x) {
                const std::uint32_t want = 0xFF000007U |
                                           static_cast<std::uint32_t>(c.red[x]) << 16 |
                                           static_cast<std::uint32_t>(c.green[y]) << 8;
                EXPECT_EQ(out[static_cast<std::size_t>(y * c.dw + x)], want)
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(Resample, ExactSizeAndFlatColourKept) {
    const std::vector<std::uint32_t> flat(30 * 20, 0xFF336699U);
    for (const auto& [w, h] :
         {std::pair{7, 3}, std::pair{30, 20}, std::pair{95, 61}, std::pair{1, 1}}) {
        const auto out = resample(flat, 30, 20, w, h);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(w * h));
        for (const std::uint32_t px : out) {
            EXPECT_EQ(px, 0xFF336699U);
        }
    }
}

TEST(Resample, TransparentPixelsLeaveNoDarkFringe) {
    // White opaque on the left half, fully transparent black on the right:
    // the blended edge must stay white in colour, only less opaque.
    std::vector<std::uint32_t> src(8 * 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            src[static_cast<std::size_t>(y * 8 + x)] = x < 4 ? 0xFFFFFFFFU : 0x00000000U;
        }
    }
    const auto out = resample(src, 8, 2, 3, 1);
    const std::uint32_t edge = out[1];
    EXPECT_GT(edge >> 24, 0U);
    EXPECT_LT(edge >> 24, 255U);
    EXPECT_EQ(edge & 0x00FFFFFFU, 0x00FFFFFFU);
    EXPECT_EQ(out[2], 0U);
}

TEST(Resample, EnlargingInterpolates) {
    const std::vector<std::uint32_t> two = {0xFF000000U, 0xFFFFFFFFU};
    const auto out = resample(two, 2, 1, 8, 1);
    EXPECT_EQ(out.front(), 0xFF000000U);
    EXPECT_EQ(out.back(), 0xFFFFFFFFU);
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_GE(out[i] & 0xFFU, out[i - 1] & 0xFFU);
    }
}

}  // namespace
}  // namespace tarnwick
