#include "engine/boxfit.hpp"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

// The text box's geometry, laid out with the text layer's fonts: SDL_ttf
// only, no window.

namespace tarnwick::text {
namespace {

class BoxFitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        std::string error;
        fonts_ = FontSet::open(20, error);
        ASSERT_NE(fonts_, nullptr) << error;
    }
    void TearDown() override {
        fonts_.reset();
        TTF_Quit();
    }
    std::unique_ptr<FontSet> fonts_;
};

TEST_F(BoxFitTest, BoxFitCountsLinesNeededAndShown) {
    const Size window{800, 600};
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "Many words to fill the box beyond what it can show at once. ";
    }
    const BoxFit fit = fit_text_box(text, Rect{10, 490, 780, 100}, window, *fonts_);
    EXPECT_TRUE(fit.scrolls);
    EXPECT_GT(fit.lines_needed, fit.lines_shown);
    EXPECT_GE(fit.lines_shown, 1u);

    const BoxFit small = fit_text_box("A key.", Rect{10, 490, 780, 100}, window, *fonts_);
    EXPECT_FALSE(small.scrolls);
    EXPECT_EQ(small.lines_needed, 1u);
}

}  // namespace
}  // namespace tarnwick::text
