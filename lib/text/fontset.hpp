#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <raqm.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/textlayout.hpp"
#include "text/utf8.hpp"

// Inside a FontSet, for the files of this folder only: the opened faces, the
// installed fonts fontconfig lists, which face draws each character (found
// once, remembered), ICU's break iterators, and the caches of measured pieces
// and rasterised glyphs. The layout (layout.cpp) and the drawing (draw.cpp)
// both work on it.

namespace tarnwick::text {

// One opened font file. Scalable fonts are set to the text's pixel size;
// bitmap-only fonts (colour emoji come as bitmaps of one fixed size) keep
// their nearest size and are scaled to the text's when drawn.
struct Face {
    FT_Face face = nullptr;
    std::string file;
    int index = 0;
    double scale = 1.0;  // from the face's pixel size to the text's
    bool colour = false;
};

// A font that fontconfig lists, not opened until a character needs it.
struct Candidate {
    std::string file;
    int index = 0;
    bool colour = false;
    FcCharSet* charset = nullptr;  // owned by the font set that listed it
    int opened = -1;               // index in faces once opened
};

// The language most texts in the script of `cp` are written in, so that
// fontconfig puts the fonts made for that script first (a font that merely
// covers its characters may lack the script's conjuncts); "" for others.
inline const char* script_language(char32_t cp) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &status);
    if (U_FAILURE(status)) {
        return "";
    }
    static const struct {
        UScriptCode script;
        const char* lang;
    } kLanguages[] = {
        {USCRIPT_DEVANAGARI, "hi"}, {USCRIPT_BENGALI, "bn"},  {USCRIPT_GURMUKHI, "pa"},
        {USCRIPT_GUJARATI, "gu"},   {USCRIPT_ORIYA, "or"},    {USCRIPT_TAMIL, "ta"},
        {USCRIPT_TELUGU, "te"},     {USCRIPT_KANNADA, "kn"},  {USCRIPT_MALAYALAM, "ml"},
        {USCRIPT_SINHALA, "si"},    {USCRIPT_THAI, "th"},     {USCRIPT_LAO, "lo"},
        {USCRIPT_TIBETAN, "bo"},    {USCRIPT_MYANMAR, "my"},  {USCRIPT_KHMER, "km"},
        {USCRIPT_GEORGIAN, "ka"},   {USCRIPT_ARMENIAN, "hy"}, {USCRIPT_ETHIOPIC, "am"},
        {USCRIPT_ARABIC, "ar"},     {USCRIPT_HEBREW, "he"},   {USCRIPT_GREEK, "el"},
        {USCRIPT_CYRILLIC, "ru"},   {USCRIPT_HANGUL, "ko"},   {USCRIPT_HIRAGANA, "ja"},
        {USCRIPT_KATAKANA, "ja"},   {USCRIPT_HAN, "zh-cn"},
    };
    for (const auto& l : kLanguages) {
        if (l.script == script) {
            return l.lang;
        }
    }
    return "";
}

inline bool is_emoji_presentation(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EMOJI_PRESENTATION) != 0;
}

// Characters that join the one before them in a cluster and so must come
// from the same font: combining marks, joiners, variation selectors, emoji
// modifiers and tags.
inline bool joins_previous(char32_t cp) {
    if (cp == 0x200D || cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) ||
        (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F) ||
        (cp >= 0xE0100 && cp <= 0xE01EF) || cp == 0x20E3) {
        return true;
    }
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK;
}

// Characters that take no font of their own: they are drawn as nothing.
inline bool is_invisible(char32_t cp) {
    return cp == 0x200D || cp == 0x200C || cp == 0x200B || cp == 0x200E || cp == 0x200F ||
           cp == 0x2060 || cp == 0xFEFF || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

struct BreakIteratorDeleter {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorDeleter>;

struct UTextDeleter {
    void operator()(UText* t) const { utext_close(t); }
};
using UTextPtr = std::unique_ptr<UText, UTextDeleter>;

struct RaqmDeleter {
    void operator()(raqm_t* r) const { raqm_destroy(r); }
};
using RaqmPtr = std::unique_ptr<raqm_t, RaqmDeleter>;

// A run of text drawn with one font: [begin, end) in bytes.
struct FontRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    int face = 0;
};

// A rasterised glyph: straight-alpha ARGB pixels, its offset from the pen
// position on the baseline, and whether it has its own colours.
struct Glyph {
    int w = 0;
    int h = 0;
    int left = 0;
    int top = 0;
    bool colour = false;
    std::vector<std::uint32_t> pixels;  // colour glyphs: ARGB; others: coverage in alpha
};

struct FontSet::Impl {
    FT_Library library = nullptr;
    std::vector<Face> faces;  // faces[0] is the primary font
    std::string path;
    int point_size = 0;
    int line_height = 0;
    int ascent = 0;

    // Installed fonts in fontconfig's order of preference for sans-serif text
    // in a language ("" for none), listed when first needed.
    std::map<std::string, std::vector<Candidate>> candidates;
    std::vector<FcFontSet*> listed;
    bool fontconfig_ok = false;
    // Why fontconfig was not started, when the environment names a
    // configuration it must not read; "" otherwise.
    std::string fallback_problem;

    // The characters each face drew (by index in faces), while recording.
    bool recording = false;
    std::vector<std::set<char32_t>> drawn;
    void note_drawn(int face, char32_t cp) {
        if (face >= 0) {
            if (drawn.size() <= static_cast<std::size_t>(face)) {
                drawn.resize(static_cast<std::size_t>(face) + 1);
            }
            drawn[static_cast<std::size_t>(face)].insert(cp);
        }
    }

    // Which face draws a code point: -1 not yet looked up, -2 none.
    std::vector<std::int16_t> text_face;  // indexed by code point
    std::unordered_map<char32_t, int> emoji_face;

    BreakIteratorPtr line_breaks;
    BreakIteratorPtr clusters;

    // Widths (26.6 pixels) of short pieces of text already measured, and
    // whether they hold characters no font draws.
    struct Measured {
        long long width = 0;
        bool undrawable = false;
    };
    std::unordered_map<std::string, Measured> measured;

    std::unordered_map<std::uint64_t, Glyph> glyphs;
    std::unordered_map<char32_t, long long> primary_advances;  // 26.6 pixels

    // The advance of `cp` in the primary font, unshaped.
    long long primary_advance(char32_t cp) {
        const auto found = primary_advances.find(cp);
        if (found != primary_advances.end()) {
            return found->second;
        }
        FT_Fixed adv = 0;
        const FT_UInt gid = FT_Get_Char_Index(faces[0].face, cp);
        if (FT_Get_Advance(faces[0].face, gid, FT_LOAD_DEFAULT, &adv) != 0) {
            adv = 0;
        }
        const long long v = std::llround(static_cast<double>(adv) / 1024.0 * faces[0].scale);
        primary_advances.emplace(cp, v);
        return v;
    }

    ~Impl() {
        glyphs.clear();
        for (Face& f : faces) {
            FT_Done_Face(f.face);
        }
        for (FcFontSet* s : listed) {
            FcFontSetDestroy(s);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }

    bool has(int face, char32_t cp) const {
        return FT_Get_Char_Index(faces[static_cast<std::size_t>(face)].face, cp) != 0;
    }

    // Opens a font file at the text's size; returns its index in faces or -1.
    int open_face(const std::string& file, int index, bool colour) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
            return -1;
        }
        Face f;
        f.face = face;
        f.file = file;
        f.index = index;
        f.colour = colour || FT_HAS_COLOR(face);
        if (FT_IS_SCALABLE(face)) {
            if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(point_size) * 64, 72, 72) != 0) {
                FT_Done_Face(face);
                return -1;
            }
        } else if (face->num_fixed_sizes > 0) {
            // The smallest strike at least as large as the text, else the largest.
            int best = 0;
            for (int i = 0; i < face->num_fixed_sizes; ++i) {
                const FT_Pos ppem = face->available_sizes[i].y_ppem;
                const FT_Pos best_ppem = face->available_sizes[best].y_ppem;
                const FT_Pos want = static_cast<FT_Pos>(point_size) * 64;
                if ((ppem >= want && (best_ppem < want || ppem < best_ppem)) ||
                    (best_ppem < want && ppem > best_ppem)) {
                    best = i;
                }
            }
            if (FT_Select_Size(face, best) != 0) {
                FT_Done_Face(face);
                return -1;
            }
            f.scale = point_size * 64.0 / static_cast<double>(face->available_sizes[best].y_ppem);
        } else {
            FT_Done_Face(face);
            return -1;
        }
        faces.push_back(f);
        return static_cast<int>(faces.size()) - 1;
    }

    std::vector<Candidate>& candidates_for(const std::string& lang) {
        const auto found = candidates.find(lang);
        if (found != candidates.end()) {
            return found->second;
        }
        std::vector<Candidate>& list = candidates[lang];
        if (!fontconfig_ok) {
            return list;
        }
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        if (!lang.empty()) {
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
        }
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        if (sorted == nullptr) {
            return list;
        }
        listed.push_back(sorted);
        for (int i = 0; i < sorted->nfont; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcChar8* file = nullptr;
            FcCharSet* charset = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) {
                continue;
            }
            Candidate c;
            c.file = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) {
                c.index = index;
            }
            FcBool colour = FcFalse;
            if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch) {
                c.colour = colour != FcFalse;
            }
            c.charset = charset;
            list.push_back(std::move(c));
        }
        return list;
    }

    // The first installed font in the language's order that has `cp` (a
    // colour one first when `emoji`); opens it. -2 when none has it.
    int fallback(char32_t cp, bool emoji, const std::string& lang) {
        std::vector<Candidate>& list = candidates_for(lang);
        for (int pass = emoji ? 0 : 1; pass < 2; ++pass) {
            for (Candidate& c : list) {
                if ((pass == 0 && !c.colour) || FcCharSetHasChar(c.charset, cp) == FcFalse) {
                    continue;
                }
                if (c.opened == -1) {
                    c.opened = -2;
                    for (std::size_t i = 0; i < faces.size(); ++i) {
                        if (faces[i].file == c.file && faces[i].index == c.index) {
                            c.opened = static_cast<int>(i);
                        }
                    }
                    if (c.opened == -2) {
                        const int opened = open_face(c.file, c.index, c.colour);
                        c.opened = opened >= 0 ? opened : -2;
                    }
                }
                if (c.opened >= 0 && has(c.opened, cp)) {
                    return c.opened;
                }
            }
        }
        return -2;
    }

    // The face that draws `cp`, -2 when none can. Emoji prefer a colour font;
    // Han characters follow the language of the text around them.
    int face_for(char32_t cp, bool emoji, const std::string& lang) {
        if (emoji) {
            const auto found = emoji_face.find(cp);
            if (found != emoji_face.end()) {
                return found->second;
            }
            int face = -2;
            for (std::size_t i = 0; i < faces.size() && face < 0; ++i) {
                if (faces[i].colour && has(static_cast<int>(i), cp)) {
                    face = static_cast<int>(i);
                }
            }
            if (face < 0) {
                face = fallback(cp, true, lang);
            }
            if (face < 0) {
                face = face_for(cp, false, lang);
            }
            emoji_face.emplace(cp, face);
            return face;
        }
        if (cp >= text_face.size()) {
            return -2;
        }
        std::int16_t& slot = text_face[cp];
        if (slot != -1) {
            return slot;
        }
        int face = -2;
        if (has(0, cp)) {
            face = 0;
        } else {
            face = fallback(cp, false, lang.empty() ? script_language(cp) : lang);
        }
        slot = static_cast<std::int16_t>(face);
        return face;
    }
};

}  // namespace tarnwick::text
