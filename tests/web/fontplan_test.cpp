// The web build's stand-in for fontconfig (web/fontconfig.cpp), on the
// desktop: it sorts the fonts of a plan as fontconfig sorted them where the
// package was made, and says a font has a character only when it drew it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fontconfig/fontconfig.h"
#include "test_support.hpp"

namespace {

struct Listed {
    std::string file;
    int index;
    bool colour;
    FcCharSet* charset;
};

std::vector<Listed> sort_for(const char* lang) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (lang != nullptr) {
        FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    }
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, p, FcFalse, nullptr, &result);
    FcPatternDestroy(p);
    std::vector<Listed> out;
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        Listed l{"", 0, false, nullptr};
        FcBool colour = FcFalse;
        EXPECT_EQ(FcPatternGetString(set->fonts[i], FC_FILE, 0, &file), FcResultMatch);
        EXPECT_EQ(FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &l.index), FcResultMatch);
        EXPECT_EQ(FcPatternGetBool(set->fonts[i], FC_COLOR, 0, &colour), FcResultMatch);
        EXPECT_EQ(FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &l.charset), FcResultMatch);
        l.file = reinterpret_cast<const char*>(file);
        l.colour = colour != FcFalse;
        out.push_back(l);
    }
    FcFontSetDestroy(set);
    return out;
}

TEST(WebFontPlan, SortsByTheLanguagesOrderAndKnowsOnlyTheCharactersDrawn) {
    tarnwick::test::TempDir dir;
    dir.write("fonts.json", R"({
        "fonts": [{"file": "/f/latin.ttf", "index": 0, "colour": false, "chars": [65, 66]},
                  {"file": "/f/jp.otf", "index": 0, "colour": false, "chars": [12354, 12290]},
                  {"file": "/f/sc.otf", "index": 2, "colour": false, "chars": [12290, 20320]},
                  {"file": "/f/emoji.otf", "index": 0, "colour": true, "chars": [9749]}],
        "order": {"": [0, 2, 1, 3], "ja": [1, 0, 2, 3]}})");
    setenv("TARNWICK_WEB_FONTS", dir.file("fonts.json").c_str(), 1);
    ASSERT_EQ(FcInit(), FcTrue);

    const std::vector<Listed> ja = sort_for("ja");
    ASSERT_EQ(ja.size(), 4U);
    EXPECT_EQ(ja[0].file, "/f/jp.otf");
    EXPECT_EQ(ja[2].file, "/f/sc.otf");
    EXPECT_EQ(ja[2].index, 2);
    EXPECT_TRUE(ja[3].colour);
    // A language the plan has no order for takes the order for none.
    const std::vector<Listed> other = sort_for("ko");
    ASSERT_EQ(other.size(), 4U);
    EXPECT_EQ(other[1].file, "/f/sc.otf");
    EXPECT_EQ(sort_for(nullptr)[1].file, "/f/sc.otf");

    // U+3002 was drawn with both CJK fonts, U+4F60 only with the Chinese one.
    EXPECT_EQ(FcCharSetHasChar(ja[0].charset, 0x3002), FcTrue);
    EXPECT_EQ(FcCharSetHasChar(ja[0].charset, 0x4F60), FcFalse);
    EXPECT_EQ(FcCharSetHasChar(ja[2].charset, 0x4F60), FcTrue);
    EXPECT_EQ(FcCharSetHasChar(ja[1].charset, 0x43), FcFalse);
}

}  // namespace
