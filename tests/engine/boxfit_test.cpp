#include "engine/boxfit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "text/fonts_fixture.hpp"

// The text box's geometry, laid out with the text layer's fonts: SDL_ttf
// only, no window.

namespace tarnwick::text {
namespace {

using BoxFitTest = FontsTest;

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
