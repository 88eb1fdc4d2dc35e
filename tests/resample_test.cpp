#include "resample.hpp"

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
