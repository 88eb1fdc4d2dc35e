#include "text/textlayout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/fonts_fixture.hpp"

// The text layout runs without a window: these tests start SDL_ttf only.

namespace tarnwick::text {
namespace {

using TextLayoutTest = FontsTest;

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
        for (std::size_t k = pos; k < line.begin; ++k) {
            EXPECT_TRUE(t[k] == ' ' || t[k] == '\n') << name << ": dropped byte " << k;
        }
        for (const std::size_t edge : {line.begin, line.end}) {
            EXPECT_FALSE(edge < t.size() && is_continuation(t[edge]))
                << name << ": line " << i << " splits a character at byte " << edge;
        }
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

// A word of several kilobytes is measured a piece at a time: the lines it
// breaks into are as full across those pieces as within them, and a layout cut
// short gives the same lines as far as it goes.
TEST_F(TextLayoutTest, WordOfKilobytesFillsEveryLineAndCutsCleanly) {
    std::string word;
    for (int i = 0; i < 3000; ++i) {
        word += "\xC3\xA9x";
    }
    const int width = 100;
    const TextLayout full = layout_text(word, width, *fonts_);
    expect_well_formed(full, width, "word of 9000 bytes");
    int widest = 0;
    for (const char* c : {"\xC3\xA9", "x"}) {
        widest = std::max(widest, layout_text(c, 4000, *fonts_).lines.at(0).width);
    }
    for (std::size_t i = 0; i + 1 < full.lines.size(); ++i) {
        // One more character would not have fitted.
        EXPECT_GT(full.lines[i].width + widest, width) << "line " << i;
    }
    const TextLayout cut = layout_text(word, width, *fonts_, 4);
    EXPECT_FALSE(cut.complete);
    ASSERT_EQ(cut.lines.size(), 4u);
    for (std::size_t i = 0; i < cut.lines.size(); ++i) {
        EXPECT_EQ(cut.lines[i].begin, full.lines[i].begin) << "line " << i;
        EXPECT_EQ(cut.lines[i].end, full.lines[i].end) << "line " << i;
        EXPECT_EQ(cut.lines[i].width, full.lines[i].width) << "line " << i;
    }
}

// A layout laid out a few lines at a time gives the lines of one laid out at
// once: paragraphs, blank lines, a word broken across lines, right-to-left
// and Han text, and a character no font has, whose note is made once.
TEST_F(TextLayoutTest, ContinuedLayoutGivesTheLinesOfAWholeOne) {
    std::string word;
    for (int i = 0; i < 1500; ++i) {
        word += "\xC3\xA9x";
    }
    const std::string text =
        "The lantern gutters as the wind finds its way through the shutters.\n\n\n" + word +
        " and then some words after the long one\n"
        "\xD9\x88\xD8\xB5\xD9\x84\xD9\x86\xD8\xA7 \xD9\x81\xD9\x8A "
        "\xD8\xA7\xD9\x84\xD8\xB3\xD8\xA7\xD8\xB9\xD8\xA9 9 "
        "\xD9\x85\xD8\xB3\xD8\xA7\xD8\xA1\xD9\x8B "
        "\xD9\x85\xD8\xB9 Pierre \xD9\x88\xD9\x83\xD8\xA7\xD9\x86 "
        "\xD8\xA7\xD9\x84\xD8\xA8\xD8\xAD\xD8\xB1\n"
        "\xE9\xA3\x8E\xE5\xBE\x88\xE5\xA4\xA7\xEF\xBC\x8C\xE4\xBD\x86\xE7\x82\x89\xE7\x81\xAB\xE5"
        "\xBE\x88\xE6\x9A\x96\xE3\x80\x82 "
        "\xF4\x8F\xBF\xBD end \xF4\x8F\xBF\xBD\n";
    const int width = 90;
    const TextLayout whole = layout_text(text, width, *fonts_);
    ASSERT_GT(whole.lines.size(), 40u);
    for (const std::size_t step : {1, 3, 16}) {
        TextLayout part = layout_text(text, width, *fonts_, step);
        while (!part.complete) {
            const std::size_t before = part.lines.size();
            continue_layout(part, width, *fonts_, before + step);
            ASSERT_GT(part.lines.size(), before) << "step " << step;
        }
        ASSERT_EQ(part.lines.size(), whole.lines.size()) << "step " << step;
        for (std::size_t i = 0; i < whole.lines.size(); ++i) {
            EXPECT_EQ(part.lines[i].begin, whole.lines[i].begin)
                << "step " << step << " line " << i;
            EXPECT_EQ(part.lines[i].end, whole.lines[i].end) << "step " << step << " line " << i;
            EXPECT_EQ(part.lines[i].width, whole.lines[i].width)
                << "step " << step << " line " << i;
            EXPECT_EQ(part.lines[i].rtl, whole.lines[i].rtl) << "step " << step << " line " << i;
        }
        EXPECT_EQ(part.undrawable, whole.undrawable) << "step " << step;
    }
    EXPECT_EQ(whole.undrawable, std::vector<char32_t>{0x10FFFD});
}

TEST_F(TextLayoutTest, BreaksBetweenWordsAndKeepsBlankLines) {
    const TextLayout one = layout_text("alpha beta", 4000, *fonts_);
    ASSERT_EQ(one.lines.size(), 1u);
    const TextLayout two = layout_text("alpha beta", one.lines[0].width - 1, *fonts_);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.text.substr(two.lines[1].begin, two.lines[1].end - two.lines[1].begin), "beta");
    // The space after "beta" hangs at the line's end: a width that fits
    // "alpha beta" exactly keeps "beta" on the first line.
    const TextLayout three = layout_text("alpha beta gamma", one.lines[0].width, *fonts_);
    ASSERT_EQ(three.lines.size(), 2u);
    EXPECT_EQ(three.text.substr(0, three.lines[0].end), "alpha beta");

    EXPECT_EQ(layout_text("a\n\nb", 4000, *fonts_).lines.size(), 3u);
    const TextLayout cut = layout_text("a\nb\nc\nd", 4000, *fonts_, 2);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.lines.size(), 2u);
}

// The glyph that draws the character at byte `at` of line 0, or nullptr.
const ShapedGlyph* glyph_at(const std::vector<ShapedGlyph>& glyphs, std::size_t at) {
    for (const ShapedGlyph& g : glyphs) {
        if (g.cluster == at) {
            return &g;
        }
    }
    return nullptr;
}

TEST_F(TextLayoutTest, EachCharacterComesFromAFontThatHasIt) {
    struct Case {
        std::string text;
        std::string probe;   // a character of the text
        std::string family;  // part of the family name of the font that must draw it
    };
    const std::vector<Case> cases = {
        {"A brass key.", "k", "DejaVu Sans"},
        {"灯台の本を読んだ。", "本", "Noto Sans CJK JP"},  // kana: Japanese forms
        {"我们读了灯塔的书。", "书", "Noto Sans CJK SC"},  // no kana: Chinese forms
        {"등대에서 책을 읽었다.", "책", "Noto Sans CJK KR"},
        {"समुद्र बहुत सुंदर था।", "स", "Lohit Devanagari"},
        {"Light 🌊 sea", "🌊", "Noto Color Emoji"},
        {"שלום", "ש", "DejaVu Sans"},
        {"مرحبا", "ح", "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        const TextLayout layout = layout_text(c.text, 4000, *fonts_);
        ASSERT_EQ(layout.lines.size(), 1u) << c.text;
        EXPECT_TRUE(layout.undrawable.empty()) << c.text;
        const auto glyphs = shape_line(layout, 0, *fonts_);
        const ShapedGlyph* g = glyph_at(glyphs, layout.text.find(c.probe));
        ASSERT_NE(g, nullptr) << c.text;
        EXPECT_NE(g->glyph, 0u) << c.text << ": missing-glyph mark";
        EXPECT_NE(fonts_->font_family(g->font).find(c.family), std::string::npos)
            << c.text << ": drawn with " << fonts_->font_family(g->font);
    }
}

TEST_F(TextLayoutTest, RightToLeftLineKeepsNumbersAndLatinInOrder) {
    // Hebrew, then a number and a Latin word inside it.
    const std::string text = "שלום 123 abc עולם";
    const TextLayout layout = layout_text(text, 4000, *fonts_);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_TRUE(layout.lines[0].rtl);
    const auto glyphs = shape_line(layout, 0, *fonts_);
    const auto x = [&](const char* s) {
        const ShapedGlyph* g = glyph_at(glyphs, text.find(s));
        EXPECT_NE(g, nullptr) << s;
        return g != nullptr ? g->x : -1;
    };
    // Words run from right to left; the digits and the letters of the Latin
    // word run from left to right; Hebrew letters run from right to left.
    EXPECT_GT(x("ש"), x("3"));
    EXPECT_LT(x("1"), x("2"));
    EXPECT_LT(x("2"), x("3"));
    EXPECT_GT(x("1"), x("c"));
    EXPECT_LT(x("a"), x("c"));
    EXPECT_GT(x("a"), x("ע"));
    EXPECT_GT(x("ש"), x("ל"));

    // An Arabic paragraph too: its words run from right to left.
    const std::string arabic = "مرحبا بالعالم";
    const TextLayout ar = layout_text(arabic, 4000, *fonts_);
    ASSERT_EQ(ar.lines.size(), 1u);
    EXPECT_TRUE(ar.lines[0].rtl);
    const auto ar_glyphs = shape_line(ar, 0, *fonts_);
    const ShapedGlyph* first = glyph_at(ar_glyphs, 0);
    const ShapedGlyph* second = glyph_at(ar_glyphs, arabic.find("بالعالم"));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_GT(first->x, second->x);

    // An LTR paragraph stays left to right.
    EXPECT_FALSE(layout_text("abc שלום", 4000, *fonts_).lines[0].rtl);
}

TEST_F(TextLayoutTest, ArabicLettersJoin) {
    // The same letter takes another form inside a word than standing alone.
    const std::string word = "مرحبا";
    const TextLayout joined = layout_text(word, 4000, *fonts_);
    const TextLayout alone = layout_text("ح", 4000, *fonts_);
    const auto shaped = shape_line(joined, 0, *fonts_);
    const ShapedGlyph* in_word = glyph_at(shaped, word.find("ح"));
    ASSERT_NE(in_word, nullptr);
    const auto single = shape_line(alone, 0, *fonts_);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NE(in_word->glyph, single[0].glyph);
    EXPECT_NE(in_word->glyph, 0u);
}

// The text of each line of `layout`.
std::vector<std::string> line_texts(const TextLayout& layout) {
    std::vector<std::string> out;
    for (const TextLine& l : layout.lines) {
        out.push_back(layout.text.substr(l.begin, l.end - l.begin));
    }
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

bool starts_with(const std::string& s, const std::string& p) {
    return s.compare(0, p.size(), p) == 0;
}
bool ends_with(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

TEST_F(TextLayoutTest, LinesBreakByTheUnicodeRules) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> never_first;  // marks no line may start with
        std::vector<std::string> never_last;   // marks no line may end with
        std::vector<std::string> units;        // sequences no break may split
    };
    const std::string family = "👨‍👩‍👧";
    const std::string decomposed_e = "e\xCC\x81";  // e + COMBINING ACUTE ACCENT
    const std::vector<Case> cases = {
        {"Japanese",
         "「今日は良い天気ですね。」と彼女は言った。明日も、きっと晴れるでしょう！",
         {"。", "、", "」", "！", "ょ"},
         {"「"},
         {}},
        {"Chinese",
         "风很大，但炉火很暖。我们明年春天还会再来的！（一定）",
         {"，", "。", "！", "）"},
         {"（"},
         {}},
        {"Latin punctuation",
         "He said (so): the keeper's lamp, the keeper's key! (Or not.)",
         {")", ":", ",", "!", "."},
         {"("},
         {}},
        {"emoji sequences", repeat(family, 8) + repeat("🇳🇴🇯🇵", 6), {}, {}, {family, "🇳🇴", "🇯🇵"}},
        {"combining marks", repeat(decomposed_e, 40), {"\xCC\x81"}, {}, {decomposed_e}},
    };
    for (const Case& c : cases) {
        bool broke = false;
        // From about four characters wide: narrower, a line can hold less
        // than a run the rules keep together, which then breaks by width.
        for (int width = 85; width <= 400; width += 9) {
            const TextLayout layout = layout_text(c.text, width, *fonts_);
            expect_well_formed(layout, width, c.name);
            broke = broke || layout.lines.size() > 1;
            for (const std::string& line : line_texts(layout)) {
                for (const std::string& mark : c.never_first) {
                    EXPECT_FALSE(starts_with(line, mark))
                        << c.name << " at " << width << ": line starts with " << mark;
                }
                for (const std::string& mark : c.never_last) {
                    EXPECT_FALSE(ends_with(line, mark))
                        << c.name << " at " << width << ": line ends with " << mark;
                }
            }
            // Every break falls outside the sequences that must stay whole.
            for (const TextLine& l : layout.lines) {
                for (const std::string& unit : c.units) {
                    for (std::size_t at = layout.text.find(unit); at != std::string::npos;
                         at = layout.text.find(unit, at + 1)) {
                        EXPECT_FALSE(l.begin > at && l.begin < at + unit.size())
                            << c.name << " at " << width << ": a line starts inside " << unit;
                    }
                }
            }
        }
        EXPECT_TRUE(broke) << c.name << " never needed a second line";
    }
    // A CJK paragraph breaks between characters, with no spaces to break at.
    const TextLayout cjk = layout_text("灯台守は毎晩ランプを磨いて火を灯した", 100, *fonts_);
    EXPECT_GT(cjk.lines.size(), 2u);
    // A ZWJ sequence is one glyph.
    const auto one = shape_line(layout_text(family, 4000, *fonts_), 0, *fonts_);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NE(one[0].glyph, 0u);
}

TEST_F(TextLayoutTest, OnlyCharactersNoFontHasAreUndrawable) {
    const std::string mixed =
        "旅の途中 风很大 등대지기님 وصلنا 9 Pierre הגענו ב־3 Ο φάρος Шторм समुद्र "
        "⚓🌊🕯️ 👨‍👩‍👧 🇳🇴";
    const TextLayout layout = layout_text(mixed, 300, *fonts_);
    EXPECT_TRUE(layout.undrawable.empty()) << describe_code_points(layout.undrawable);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        for (const ShapedGlyph& g : shape_line(layout, i, *fonts_)) {
            EXPECT_NE(g.glyph, 0u) << "missing-glyph mark for byte " << g.cluster << " in line "
                                   << i << " (" << fonts_->font_family(g.font) << ")";
        }
    }
    // A private-use character that no installed font has: named once, and
    // the rest of the line still laid out.
    const TextLayout odd = layout_text("a\xF4\x8F\xBF\xBD b \xF4\x8F\xBF\xBD", 4000, *fonts_);
    ASSERT_EQ(odd.undrawable, std::vector<char32_t>{0x10FFFD});
    EXPECT_EQ(describe_code_points(odd.undrawable), "U+10FFFD \xF4\x8F\xBF\xBD");
    EXPECT_EQ(odd.lines.size(), 1u);
    // Another text with that character as a whole word, measured from the
    // cache this time, still names it.
    EXPECT_EQ(layout_text("c \xF4\x8F\xBF\xBD", 4000, *fonts_).undrawable,
              std::vector<char32_t>{0x10FFFD});
}

}  // namespace
}  // namespace tarnwick::text

namespace tarnwick::text {
namespace {

// What the web package copies: which font drew which character, and the
// order fontconfig offered the fonts in. Nothing is noted before recording.
TEST_F(TextLayoutTest, UsageNotesTheFontOfEachCharacterDrawn) {
    layout_text("Before", 400, *fonts_);
    fonts_->record_usage();
    const TextLayout l = layout_text("Ab \u3042\u3044", 400, *fonts_);
    ASSERT_FALSE(l.lines.empty());
    shape_line(l, 0, *fonts_);
    const FontSet::Usage u = fonts_->usage();
    ASSERT_FALSE(u.faces.empty());
    EXPECT_EQ(u.faces[0].file, fonts_->primary_path());
    EXPECT_EQ(u.faces[0].chars.count(U'A'), 1U);
    EXPECT_EQ(u.faces[0].chars.count(U'B'), 0U) << "laid out before recording";
    int kana = -1;
    for (std::size_t i = 1; i < u.faces.size(); ++i) {
        if (u.faces[i].chars.count(U'\u3042') != 0) {
            kana = static_cast<int>(i);
        }
    }
    ASSERT_GE(kana, 1) << "no fallback font noted for kana";
    const auto& ja = u.order.at("ja");
    EXPECT_NE(std::find(ja.begin(), ja.end(), kana), ja.end());

    // Merging another set's usage keeps each face once and adds its characters.
    FontSet::Usage more;
    more.faces.push_back({u.faces[0].file, u.faces[0].index, false, {U'Z'}});
    more.order["ja"] = {0};
    FontSet::Usage merged = u;
    merged.merge(more);
    EXPECT_EQ(merged.faces.size(), u.faces.size());
    EXPECT_EQ(merged.faces[0].chars.count(U'Z'), 1U);
    EXPECT_EQ(merged.order["ja"], u.order.at("ja"));
}

}  // namespace
}  // namespace tarnwick::text
