/*
 * Tests UiLayer and its TextBoxes by drawing them onto an in-memory 640x480 ARGB surface and
 * comparing the pixels. Each comparison is against a plain background canvas, a layer holding only
 * empty-text panels, or a second layer built another way. The fixture starts SDL video with the
 * dummy driver and SDL_ttf before every test and shuts both down after it. Pointer and wheel
 * events are built by hand and passed to process_event. A motion event must come before a wheel
 * event, because the wheel only acts on the box under the last pointer position.
 */
#include "engine/ui.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/boxfit.hpp"

namespace tarnwick::ui {
namespace {

// Used both as the layers' window size and as the canvas size; at and diff index pixel vectors
// with this width, so every vector compared must come from a surface of this size.
constexpr Size kWindow{640, 480};
constexpr Uint32 kBackground = 0xFF3C6E50;
// Sits inside the window with 20-pixel margins on the left, right and bottom: 20 + 600 = 620 of
// 640 columns and 330 + 130 = 460 of 480 rows.
constexpr Rect kBottomBox{20, 330, 600, 130};

const std::string kShortText = "An old brass key lies in the dust.";

// Appends whole copies of the sentence until the size reaches min_bytes, so the result can
// overshoot by up to one sentence; a min_bytes of 0 gives an empty string.
std::string long_text(std::size_t min_bytes) {
    const std::string sentence =
        "The lantern gutters as the wind finds its way through the broken shutters, "
        "and the shadows of the bookshelves lean across the floor like tired giants. ";
    std::string text;
    while (text.size() < min_bytes) {
        text += sentence;
    }
    return text;
}

using Pixels = std::vector<Uint32>;

// A fresh surface filled with kBackground, so any pixel a layer leaves untouched compares equal to
// background().
SurfacePtr canvas() {
    SurfacePtr s = make_argb_surface(kWindow.w, kWindow.h);
    SDL_FillRect(s.get(), nullptr, kBackground);
    return s;
}

// Copies row by row through pitch, because rows may be padded past w * 4 bytes; the output is
// row-major with s->w entries per row and assumes 32-bit pixels.
Pixels pixels_of(const SDL_Surface* s) {
    Pixels out;
    for (int y = 0; y < s->h; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
        out.insert(out.end(), row, row + s->w);
    }
    return out;
}

// Each call draws onto a new canvas, so the vectors from separate calls are independent and can be
// compared with ==.
Pixels draw(const UiLayer& layer) {
    SurfacePtr target = canvas();
    layer.draw(target.get());
    return pixels_of(target.get());
}

// Half-open bounds: with kBottomBox, x = 619 is inside and x = 620 is not.
bool inside(Rect r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// Pixels that differ between a and b, inside and outside `r`.
struct Diff {
    int inside = 0;
    int outside = 0;
};
// Walks every window pixel, so both vectors must hold kWindow.w * kWindow.h entries; a count of 0
// outside shows the drawing stayed within r.
Diff diff(const Pixels& a, const Pixels& b, Rect r) {
    Diff d;
    for (int y = 0; y < kWindow.h; ++y) {
        for (int x = 0; x < kWindow.w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kWindow.w + x;
            if (a[i] != b[i]) {
                (inside(r, x, y) ? d.inside : d.outside) += 1;
            }
        }
    }
    return d;
}

Pixels background() {
    return pixels_of(canvas().get());
}

Uint32 at(const Pixels& p, int x, int y) {
    return p[static_cast<std::size_t>(y) * kWindow.w + x];
}

// Only the position is set; the layer uses it to choose which box the next wheel event goes to.
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// A negative y scrolls down the text, as checked below; the flipped direction reverses this, so
// wheel(1, true) acts like wheel(-1).
SDL_Event wheel(int y, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The dummy driver lets the tests run with no display, and it must be set before
        // SDL_InitSubSystem so that driver selection sees it.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL_ttf must be up before a UiLayer opens its font; one test shuts it down on purpose to
        // get a font error.
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    }
    void TearDown() override {
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// The player's text size scales the letters, not the box: at twice the size
// a text takes more lines, which the box scrolls.
TEST_F(UiTest, TextSizeScalesTheLettersNotTheBox) {
    UiLayer plain(kWindow);
    // The second argument of 200 doubles the point size, as the next check confirms.
    UiLayer large(kWindow, 200);
    ASSERT_NE(plain.font(), nullptr) << plain.font_error();
    ASSERT_NE(large.font(), nullptr) << large.font_error();
    EXPECT_EQ(large.font()->point_size(), 2 * plain.font()->point_size());
    std::string text = kShortText;
    // Joins four copies of kShortText with spaces.
    for (int i = 0; i < 3; ++i) {
        text += " " + kShortText;
    }
    TextBox* a = plain.create_text_box(text, kBottomBox);
    TextBox* b = large.create_text_box(text, kBottomBox);
    EXPECT_EQ(a->rect().w, b->rect().w);
    EXPECT_EQ(a->rect().h, b->rect().h);
    EXPECT_EQ(a->max_scroll(), 0) << "fits at the window's size";
    EXPECT_GT(b->max_scroll(), 0) << "at twice the size it scrolls";
}

TEST_F(UiTest, BoxDrawsPanelAndTextOnlyInsideItsRect) {
    UiLayer layer(kWindow);
    ASSERT_NE(layer.font(), nullptr) << layer.font_error();
    EXPECT_TRUE(layer.font_error().empty());
    TextBox* box = layer.create_text_box(kShortText, kBottomBox);
    ASSERT_EQ(layer.boxes().size(), 1u);
    EXPECT_EQ(box->text(), kShortText);
    EXPECT_EQ(box->max_scroll(), 0);

    const Pixels drawn = draw(layer);
    const Diff d = diff(background(), drawn, kBottomBox);
    EXPECT_EQ(d.outside, 0);
    const Rect& r = kBottomBox;
    const int mid_x = r.x + r.w / 2;
    const int mid_y = r.y + r.h / 2;
    // Probes the centre and the midpoint of each edge, the last row and column included, so the
    // panel must fill the rect right to its edges.
    for (auto [x, y] : {std::pair{mid_x, mid_y},
                        {r.x, mid_y},
                        {r.x + r.w - 1, mid_y},
                        {mid_x, r.y},
                        {mid_x, r.y + r.h - 1}}) {
        EXPECT_NE(at(drawn, x, y), kBackground) << x << "," << y;
    }

    // The text itself shows: the same rectangle without text looks different.
    UiLayer empty(kWindow);
    // The same rect with no text draws the panel alone; more than 100 differing pixels inside can
    // then only come from the glyphs.
    empty.create_text_box("", kBottomBox);
    EXPECT_GT(diff(draw(empty), drawn, kBottomBox).inside, 100);

    // A short text has nothing to scroll: the wheel over it is not used.
    layer.process_event(motion(mid_x, mid_y));
    EXPECT_FALSE(layer.process_event(wheel(-1)));
    EXPECT_EQ(box->scroll(), 0);
}

TEST_F(UiTest, RemoveStopsDrawingAndIgnoresUnknownHandles) {
    UiLayer layer(kWindow);
    const Rect top{20, 20, 300, 100};
    TextBox* first = layer.create_text_box(kShortText, top);
    layer.create_text_box(kShortText, kBottomBox);

    UiLayer other(kWindow);
    // A handle from another layer and a null handle are both unknown here, so the box count must
    // stay at 2.
    layer.remove(other.create_text_box(kShortText, top));
    layer.remove(nullptr);
    EXPECT_EQ(layer.boxes().size(), 2u);

    layer.remove(first);
    ASSERT_EQ(layer.boxes().size(), 1u);
    const Diff d = diff(background(), draw(layer), kBottomBox);
    EXPECT_EQ(d.outside, 0);  // the removed box at `top` is gone
    EXPECT_GT(d.inside, 0);   // the other one still draws
}

TEST_F(UiTest, WheelScrollsAnOverflowingBoxOnlyWhenPointedAt) {
    UiLayer layer(kWindow);
    ASSERT_NE(layer.font(), nullptr) << layer.font_error();
    TextBox* box = layer.create_text_box(long_text(2000), kBottomBox);
    ASSERT_GT(box->max_scroll(), 0);
    const Pixels before = draw(layer);

    // (10, 10) lies outside kBottomBox, so the wheel event is not consumed even though the text
    // overflows.
    layer.process_event(motion(10, 10));
    EXPECT_FALSE(layer.process_event(wheel(-1)));
    EXPECT_EQ(box->scroll(), 0);

    layer.process_event(motion(kBottomBox.x + 50, kBottomBox.y + 50));
    EXPECT_TRUE(layer.process_event(wheel(-1)));  // toward the user: down the text
    // Records the pixel distance of one notch, so the flipped wheel(1) below can be checked
    // against it.
    const int one_notch = box->scroll();
    EXPECT_GT(one_notch, 0);
    const Diff d = diff(before, draw(layer), kBottomBox);
    EXPECT_GT(d.inside, 100);
    EXPECT_EQ(d.outside, 0);

    EXPECT_TRUE(layer.process_event(wheel(1)));
    EXPECT_EQ(box->scroll(), 0);
    // Scrolling back to 0 must restore the exact pixels of the first draw.
    EXPECT_EQ(draw(layer), before);
    EXPECT_TRUE(layer.process_event(wheel(1, /*flipped=*/true)));
    EXPECT_EQ(box->scroll(), one_notch);

    // Scrolling stops at either end.
    layer.process_event(wheel(-100000));
    EXPECT_EQ(box->scroll(), box->max_scroll());
    layer.process_event(wheel(INT_MAX));
    EXPECT_EQ(box->scroll(), 0);
}

TEST_F(UiTest, WheelCountsOnlyPixelsOfTheBox) {
    // kBottomBox covers the columns 20 to 619 and the rows 330 to 459: its right
    // and bottom edges (x + w, y + h) lie outside it.
    UiLayer layer(kWindow);
    ASSERT_NE(layer.font(), nullptr) << layer.font_error();
    // The text must be long enough that the four one-notch scrolls of the used cases never reach
    // the end, so every used case changes the scroll.
    TextBox* box = layer.create_text_box(long_text(4000), kBottomBox);
    const struct {
        Point p;
        bool used;
    } cases[] = {
        {{619, 400}, true}, {{620, 400}, false}, {{100, 459}, true}, {{100, 460}, false},
        {{20, 400}, true},  {{19, 400}, false},  {{100, 330}, true}, {{100, 329}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
        layer.process_event(motion(c.p.x, c.p.y));
        // Read again for each case because the scroll accumulates across cases.
        const int before = box->scroll();
        EXPECT_EQ(layer.process_event(wheel(-1)), c.used);
        EXPECT_EQ(box->scroll() != before, c.used);
    }
}

TEST_F(UiTest, VeryLongTextScrollsToItsEndAndStillShowsText) {
    UiLayer layer(kWindow);
    ASSERT_NE(layer.font(), nullptr) << layer.font_error();
    TextBox* box = layer.create_text_box(long_text(100 * 1024), kBottomBox);
    EXPECT_GT(box->max_scroll(), 10000);

    UiLayer empty(kWindow);
    empty.create_text_box("", kBottomBox);
    const Pixels panel_only = draw(empty);
    // The left half of the box: text only, away from the scroll cue.
    const Rect text_column{kBottomBox.x, kBottomBox.y, kBottomBox.w / 2, kBottomBox.h};
    // -200 notches lands in the middle of the text, and -100000 clamps to the end; the text must
    // show in the left half at both positions.
    for (int notches : {-200, -100000}) {  // the middle, then the end
        layer.process_event(motion(kBottomBox.x + 50, kBottomBox.y + 50));
        layer.process_event(wheel(notches));
        EXPECT_GT(diff(panel_only, draw(layer), text_column).inside, 100) << box->scroll();
    }
    EXPECT_EQ(box->scroll(), box->max_scroll());
}

// A text of thousands of lines opens with its first part laid out, and each
// update lays out more until the box scrolls as far as a whole layout says;
// a character no font has, near the end, is named once it is reached.
TEST_F(UiTest, HugeTextOpensAtOnceAndIsLaidOutOverTheNextFrames) {
    UiLayer layer(kWindow);
    ASSERT_NE(layer.font(), nullptr) << layer.font_error();
    // The character that the checks below name as U+10FFFD is placed after 600 KiB, so it is
    // reached late in the layout and no warning exists yet.
    const std::string text = long_text(600 * 1024) + "\xF4\x8F\xBF\xBD the end.";
    TextBox* box = layer.create_text_box(text, kBottomBox);
    EXPECT_FALSE(box->complete());
    EXPECT_TRUE(box->warning().empty());
    const int first_max = box->max_scroll();
    EXPECT_GT(first_max, 0);
    EXPECT_NE(draw(layer), background());

    int updates = 0;
    // The cap of 1000 updates stops the loop if the layout never completes; until it completes,
    // every take_warnings call must come back empty.
    while (!box->complete() && updates < 1000) {
        EXPECT_TRUE(layer.take_warnings().empty());
        layer.update(0.016);
        ++updates;
    }
    ASSERT_TRUE(box->complete());
    // More than one update shows the layout was spread across frames and not finished in the first
    // one.
    EXPECT_GT(updates, 1);
    const std::vector<std::string> warnings = layer.take_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("U+10FFFD"), std::string::npos) << warnings[0];
    // Once complete, a further update must not raise the warning again.
    layer.update(0.016);
    EXPECT_TRUE(layer.take_warnings().empty());

    // A reference fit of the whole text in one pass; for example 5000 lines needed, 5 shown and a
    // line height of 20 give a max_scroll of 4995 * 20 = 99900.
    const text::BoxFit whole = text::fit_text_box(text, kBottomBox, kWindow, *layer.font());
    EXPECT_EQ(box->max_scroll(),
              static_cast<int>(whole.lines_needed - whole.lines_shown) * whole.line_height);
    EXPECT_GT(box->max_scroll(), first_max);

    // Scrolled to its end, the box shows the last lines.
    UiLayer empty(kWindow);
    empty.create_text_box("", kBottomBox);
    const Pixels panel_only = draw(empty);
    layer.process_event(motion(kBottomBox.x + 50, kBottomBox.y + 50));
    layer.process_event(wheel(-1000000));
    EXPECT_EQ(box->scroll(), box->max_scroll());
    const Rect text_column{kBottomBox.x, kBottomBox.y, kBottomBox.w / 2, kBottomBox.h};
    EXPECT_GT(diff(panel_only, draw(layer), text_column).inside, 100);
}

TEST_F(UiTest, WordWiderThanTheBoxIsBrokenIntoLines) {
    UiLayer layer(kWindow);
    ASSERT_NE(layer.font(), nullptr) << layer.font_error();
    std::string word;
    for (int i = 0; i < 300; ++i) {
        // Each repeat is the two bytes C3 A9 followed by x, so a break between C3 and A9 would
        // split a code point.
        word += "\xC3\xA9x";  // U+00E9 then x: breaks must fall between code points
    }
    const TextBox* box = layer.create_text_box(word, Rect{20, 20, 200, 100});
    EXPECT_GT(box->max_scroll(), 0);
}

TEST_F(UiTest, MalformedTextShowsAsItsCleanedForm) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Pairs of raw bytes and the text they should draw as; CRLF and a lone CR become newlines, a
    // tab becomes a space, and the other control bytes are dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xFF\xFE ok", fffd + fffd + " ok"},              // bytes never found in UTF-8
        {"cut \xE2\x82 here", "cut " + fffd + " here"},    // one mark for a cut sequence
        {"caf\xC3", "caf" + fffd},                         // cut short at the end
        {"\xC0\xAF overlong", fffd + fffd + " overlong"},  //
        {"\xED\xA0\x80 surrogate", fffd + fffd + fffd + " surrogate"},
        {"\xF4\x90\x80\x80 high", fffd + fffd + fffd + fffd + " high"},
        {std::string("nul\0inside", 10), "nulinside"},  // NUL would end the text
        {"one\r\ntwo\rthree\tfour\x01\x7F\xC2\x85", "one\ntwo\nthree four"},
    };
    UiLayer empty(kWindow);
    empty.create_text_box("", kBottomBox);
    const Pixels panel_only = draw(empty);
    for (const auto& [raw, clean] : cases) {
        // Each case gets its own layers, so boxes from earlier cases are not drawn alongside.
        UiLayer raw_layer(kWindow);
        ASSERT_NE(raw_layer.font(), nullptr) << raw_layer.font_error();
        raw_layer.create_text_box(raw, kBottomBox);
        UiLayer clean_layer(kWindow);
        clean_layer.create_text_box(clean, kBottomBox);
        const Pixels drawn = draw(raw_layer);
        EXPECT_EQ(drawn, draw(clean_layer)) << clean;
        // Requires visible text inside the box, so the equality above is not two blank panels
        // matching trivially.
        EXPECT_GT(diff(panel_only, drawn, kBottomBox).inside, 20) << clean;
    }
}

TEST_F(UiTest, EmptyOrOffWindowRectDrawsNothing) {
    // Zero or negative sizes, rects wholly off the window, and a last rect whose far edges lie
    // beyond INT_MAX.
    const std::vector<Rect> rects = {
        {10, 10, 0, 50},
        {10, 10, 50, 0},
        {10, 10, -5, 40},
        {0, 0, 0, 0},
        {700, 10, 100, 100},
        {10, -300, 100, 200},
        {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX},
    };
    for (const Rect& r : rects) {
        UiLayer layer(kWindow);
        TextBox* box = layer.create_text_box(long_text(2000), r);
        EXPECT_EQ(draw(layer), background()) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        // Even 2000 bytes of text leave nothing to scroll in such a box.
        EXPECT_EQ(box->max_scroll(), 0);
    }
}

TEST_F(UiTest, RectPartlyOutsideTheWindowIsDrawnClipped) {
    const std::vector<Rect> rects = {
        {-50, 400, 300, 200},
        {INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX},  // covers the window, edges far away
    };
    for (const Rect& r : rects) {
        UiLayer layer(kWindow);
        layer.create_text_box(long_text(2000), r);
        const Pixels drawn = draw(layer);
        const Diff d = diff(background(), drawn, r);
        EXPECT_EQ(d.outside, 0);
        // Probes 5 pixels right of and 40 pixels below the visible top-left corner; for the second
        // rect this is (5, 40).
        EXPECT_NE(at(drawn, std::max(r.x, 0) + 5, std::max(r.y, 0) + 40), kBackground);
    }
}

// A layer whose font comes later (a web page's fonts arrive after its first
// frame): a box made before shows its panel, and once the font is open it
// draws as a box made with the font does, under a new serial so that the
// frames draw it again. Long texts go on being laid out frame by frame.
TEST_F(UiTest, BoxesMadeBeforeTheFontShowTheirTextOnceItIsOpen) {
    // With false, the font is not opened at construction: font() stays null, font_pending() is
    // true and no error is recorded.
    UiLayer later(kWindow, 100, false);
    EXPECT_TRUE(later.font_pending());
    EXPECT_EQ(later.font(), nullptr);
    EXPECT_TRUE(later.font_error().empty());
    TextBox* box = later.create_text_box(kShortText, kBottomBox);
    TextBox* long_box = later.create_text_box(long_text(200000), {20, 20, 600, 200});
    UiLayer empty(kWindow);
    empty.create_text_box("", kBottomBox);
    empty.create_text_box("", {20, 20, 600, 200});
    // Until the font is open, both boxes draw only their panels.
    EXPECT_EQ(draw(later), draw(empty)) << "panels only until the font is open";
    later.update(0.016);
    // The long box has no layout yet, and an update does not give it one while the font is
    // pending.
    EXPECT_EQ(long_box->max_scroll(), 0);
    const std::uint64_t before = box->serial();

    ASSERT_TRUE(later.open_font());
    EXPECT_FALSE(later.font_pending());
    ASSERT_NE(later.font(), nullptr) << later.font_error();
    // A second call returns false because the font is already open.
    EXPECT_FALSE(later.open_font()) << "opened once";
    EXPECT_NE(box->serial(), before);

    UiLayer at_once(kWindow);
    at_once.create_text_box(kShortText, kBottomBox);
    TextBox* long_at_once = at_once.create_text_box(long_text(200000), {20, 20, 600, 200});
    EXPECT_EQ(draw(later), draw(at_once));
    EXPECT_EQ(long_box->max_scroll(), long_at_once->max_scroll());
    // Updates both layers until both long boxes are complete, giving up after 10000 rounds.
    for (int i = 0; i < 10000 && !(long_box->complete() && long_at_once->complete()); ++i) {
        later.update(0.016);
        at_once.update(0.016);
    }
    ASSERT_TRUE(long_box->complete());
    EXPECT_EQ(long_box->max_scroll(), long_at_once->max_scroll());
}

TEST_F(UiTest, WithoutFontBoxesShowTheirPanelOnly) {
    struct Case {
        const char* name;
        const char* font;  // TARNWICK_FONT, or nullptr: SDL_ttf not initialised
        const char* error_mentions;
    };
    // Two ways to be without a font: TARNWICK_FONT pointing at a missing file, and SDL_ttf shut
    // down.
    const std::vector<Case> cases = {
        {"missing file", "/nonexistent/dir/NoSuchFont.ttf", "/nonexistent/dir/NoSuchFont.ttf"},
        {"ttf not initialised", nullptr, "SDL_ttf"},
    };
    // Saved so that each case can put TARNWICK_FONT back for the following cases and tests.
    const char* saved = std::getenv("TARNWICK_FONT");
    const std::string saved_font = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        int ttf_count = 0;
        if (c.font != nullptr) {
            setenv("TARNWICK_FONT", c.font, 1);
        } else {
            // SDL_ttf counts its inits, so Quit is repeated until the count reaches zero, and the
            // number of calls is kept so the same number of TTF_Init calls can restore it.
            while (TTF_WasInit() > 0) {
                TTF_Quit();
                ++ttf_count;
            }
        }
        {
            // The inner scope destroys these layers before SDL_ttf and the environment are
            // restored.
            UiLayer layer(kWindow);
            EXPECT_EQ(layer.font(), nullptr) << c.name;
            EXPECT_NE(layer.font_error().find(c.error_mentions), std::string::npos)
                << c.name << ": " << layer.font_error();
            const TextBox* box = layer.create_text_box(long_text(2000), kBottomBox);
            EXPECT_EQ(box->max_scroll(), 0) << c.name;
            const Pixels drawn = draw(layer);
            EXPECT_GT(diff(background(), drawn, kBottomBox).inside, 0) << c.name;

            UiLayer empty(kWindow);
            empty.create_text_box("", kBottomBox);
            // The panel draws, but exactly as an empty-text panel does, so no text was rendered.
            EXPECT_EQ(drawn, draw(empty)) << c.name;
        }
        for (int i = 0; i < ttf_count; ++i) {
            TTF_Init();
        }
        if (saved != nullptr) {
            setenv("TARNWICK_FONT", saved_font.c_str(), 1);
        } else {
            unsetenv("TARNWICK_FONT");
        }
    }
}

}  // namespace
}  // namespace tarnwick::ui

namespace tarnwick::ui {
namespace {

// The layer names an undrawable character only for the first box with that text; a second box with
// the same text, or a text with no undrawable characters, gets no warning.
TEST_F(UiTest, UndrawableCharactersAreNamedOncePerText) {
    UiLayer layer(kWindow);
    ASSERT_NE(layer.font(), nullptr) << layer.font_error();
    const std::string odd = "A sign reads \xF4\x8F\xBF\xBD and 灯台.";  // U+10FFFD: in no font
    const TextBox* first = layer.create_text_box(odd, kBottomBox);
    // Lists the code points that no font could draw, once each.
    EXPECT_EQ(first->undrawable(), std::vector<char32_t>{0x10FFFD});
    EXPECT_NE(first->warning().find("U+10FFFD"), std::string::npos) << first->warning();
    EXPECT_NE(first->warning().find("A sign reads"), std::string::npos) << first->warning();
    EXPECT_TRUE(layer.create_text_box(odd, kBottomBox)->warning().empty());
    EXPECT_TRUE(layer.create_text_box("灯台", kBottomBox)->warning().empty());
}

}  // namespace
}  // namespace tarnwick::ui
