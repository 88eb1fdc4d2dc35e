/*
 * Checks the text layout against real fonts opened at 20 points with SDL_ttf alone. layout_text
 * must break text into lines within the width without splitting UTF-8 characters or dropping
 * anything but spaces and line feeds, a line limit cuts a layout short and marks it incomplete,
 * and fit_text_box reports the lines a box needs and shows.
 */
#include "ui/textlayout.hpp"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The text layout runs without a window: these tests start SDL_ttf only.

namespace tarnwick::text {
namespace {

class TextLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        std::string error;
        fonts_ = FontSet::open(20, error);
        ASSERT_NE(fonts_, nullptr) << error;
    }
    // The fonts are released before TTF_Quit, while SDL_ttf is still running.
    void TearDown() override {
        fonts_.reset();
        TTF_Quit();
    }
    std::unique_ptr<FontSet> fonts_;
};

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 gives 0x80, so the second byte of
// "\xC3\xA9" is one, while 0xC3 & 0xC0 gives 0xC0, a lead byte.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Checks what every layout must satisfy: lines in order, each inside the
// width and starting and ending on character boundaries, and nothing but
// spaces and line feeds left out between them.
void expect_well_formed(const TextLayout& layout, int width, const std::string& name) {
    const std::string& t = layout.text;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        ASSERT_LE(pos, line.begin) << name << " line " << i;
        ASSERT_LE(line.begin, line.end) << name << " line " << i;
        ASSERT_LE(line.end, t.size()) << name << " line " << i;
        // The bytes between the last line's end and this line's start are what the layout left
        // out.
        for (std::size_t k = pos; k < line.begin; ++k) {
            EXPECT_TRUE(t[k] == ' ' || t[k] == '\n') << name << ": dropped byte " << k;
        }
        for (const std::size_t edge : {line.begin, line.end}) {
            EXPECT_FALSE(edge < t.size() && is_continuation(t[edge]))
                << name << ": line " << i << " splits a character at byte " << edge;
        }
        // A line holding a single character, its first byte followed only by continuation bytes,
        // may exceed the width because nothing smaller can be placed, as in the width-1 case
        // below.
        const bool single_char =
            line.end > line.begin &&
            std::all_of(t.begin() + static_cast<std::ptrdiff_t>(line.begin) + 1,
                        t.begin() + static_cast<std::ptrdiff_t>(line.end), is_continuation);
        if (!single_char) {
            EXPECT_LE(line.width, width) << name << " line " << i;
        }
        EXPECT_EQ(line.height, layout.line_height);
        pos = line.end;
    }
    // Bytes after the last line obey the same rule, such as the final line feed of the paragraphs
    // case.
    for (std::size_t k = pos; k < t.size(); ++k) {
        EXPECT_TRUE(t[k] == ' ' || t[k] == '\n') << name << ": dropped byte " << k;
    }
}

TEST_F(TextLayoutTest, LinesKeepCharactersWholeAndGiveBackTheText) {
    std::string accents;
    for (int i = 0; i < 120; ++i) {
        accents += "\xC3\xA9x";  // é then x, no space: must break between code points
    }
    struct Case {
        std::string name;
        std::string text;
        int width;
    };
    const std::vector<Case> cases = {
        {"words", "The lantern gutters as the wind finds its way through the shutters.", 120},
        {"paragraphs and blank line", "First line.\n\nThird after a blank.\n", 200},
        {"long word", accents, 90},
        {"narrower than a character", "\xE2\x82\xAC\xE2\x82\xAC wide", 1},
        {"runs of spaces", "a    b        c", 30},
    };
    for (const Case& c : cases) {
        const TextLayout layout = layout_text(c.text, c.width, *fonts_);
        EXPECT_TRUE(layout.complete) << c.name;
        EXPECT_GE(layout.lines.size(), 1u) << c.name;
        expect_well_formed(layout, c.width, c.name);
    }
}

TEST_F(TextLayoutTest, BreaksBetweenWordsAndKeepsBlankLines) {
    const TextLayout one = layout_text("alpha beta", 4000, *fonts_);
    ASSERT_EQ(one.lines.size(), 1u);
    // One pixel less than "alpha beta" needs on one line forces a single break, at the space.
    const TextLayout two = layout_text("alpha beta", one.lines[0].width - 1, *fonts_);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.text.substr(two.lines[1].begin, two.lines[1].end - two.lines[1].begin), "beta");

    // The empty line between the two line feeds counts, giving three lines.
    EXPECT_EQ(layout_text("a\n\nb", 4000, *fonts_).lines.size(), 3u);
    // The last argument caps the count at two lines, so "c" and "d" stay unlaid and complete is
    // false.
    const TextLayout cut = layout_text("a\nb\nc\nd", 4000, *fonts_, 2);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.lines.size(), 2u);
}

TEST_F(TextLayoutTest, BoxFitCountsLinesNeededAndShown) {
    const Size window{800, 600};
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "Many words to fill the box beyond what it can show at once. ";
    }
    // Forty repeats of the sentence need more lines than a box 100 high holds, so it scrolls yet
    // still shows at least one line.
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
