#include "ui/textlayout.hpp"

#include <SDL_ttf.h>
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
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "resample.hpp"
#include "sdlsupport.hpp"

namespace tarnwick::text {

namespace {

constexpr int kReferenceHeight = 768;
constexpr int kReferencePointSize = 20;
constexpr int kMinPointSize = 12;
constexpr int kMaxPointSize = 40;

// A word longer than this is not measured whole: its width is the sum of its
// characters' advances, as for a word that needs breaking.
constexpr std::size_t kMaxMeasuredWordBytes = 1024;

const char* const kFontEnvVar = "TARNWICK_FONT";
// DejaVu Sans where the common distributions install it; Debian's
// fonts-dejavu-core comes first.
const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

// A length designed for the reference window, scaled to this one; never below
// `minimum`.
int scaled(int px, double scale, int minimum = 1) {
    return std::max(minimum, static_cast<int>(std::lround(px * scale)));
}

// The code point starting at byte `i` of valid UTF-8, and its length.
char32_t decode(const std::string& s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    const auto cont = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
    if (c < 0xE0) {
        len = 2;
        return (static_cast<char32_t>(c & 0x1F) << 6) | cont(1);
    }
    if (c < 0xF0) {
        len = 3;
        return (static_cast<char32_t>(c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    len = 4;
    return (static_cast<char32_t>(c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string sanitize_utf8(const std::string& in) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(in[i]);
        const auto printable = [](char b) { return b >= 0x20 && b < 0x7F; };
        if (printable(in[i])) {
            // A run of printable ASCII goes over at once.
            std::size_t j = i + 1;
            while (j < n && printable(in[j])) {
                ++j;
            }
            out.append(in, i, j - i);
            i = j;
            continue;
        }
        if (c < 0x80) {
            if (c == '\r') {
                out += '\n';
                if (i + 1 < n && in[i + 1] == '\n') {
                    ++i;
                }
            } else if (c == '\n') {
                out += '\n';
            } else if (c == '\t') {
                out += ' ';
            } else if (c >= 0x20 && c != 0x7F) {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte,
        // which rules out overlong forms, surrogates and values past U+10FFFF.
        std::size_t len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t good = 1;  // bytes of a well-formed prefix
        while (len != 0 && good < len && i + good < n) {
            const auto cc = static_cast<unsigned char>(in[i + good]);
            if (cc < (good == 1 ? lo : 0x80) || cc > (good == 1 ? hi : 0xBF)) {
                break;
            }
            ++good;
        }
        if (len == 0 || good < len) {
            out += kReplacement;
            i += good;
            continue;
        }
        const bool c1_control = c == 0xC2 && static_cast<unsigned char>(in[i + 1]) < 0xA0;
        if (!c1_control) {
            out.append(in, i, len);
        }
        i += len;
    }
    return out;
}

int point_size_for(Size window) {
    if (window.h <= 0) {
        return kReferencePointSize;
    }
    const long size =
        std::lround(static_cast<double>(kReferencePointSize) * window.h / kReferenceHeight);
    return static_cast<int>(std::clamp<long>(size, kMinPointSize, kMaxPointSize));
}

// ---------------------------------------------------------------------------
// Fonts

namespace {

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
const char* script_language(char32_t cp) {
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

bool is_emoji_presentation(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EMOJI_PRESENTATION) != 0;
}

// Characters that join the one before them in a cluster and so must come
// from the same font: combining marks, joiners, variation selectors, emoji
// modifiers and tags.
bool joins_previous(char32_t cp) {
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
bool is_invisible(char32_t cp) {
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

}  // namespace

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

FontSet::FontSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontSet::~FontSet() = default;

int FontSet::point_size() const {
    return impl_->point_size;
}
int FontSet::line_height() const {
    return impl_->line_height;
}
const std::string& FontSet::primary_path() const {
    return impl_->path;
}

std::unique_ptr<FontSet> FontSet::open(int point_size, std::string& error) {
    if (TTF_WasInit() <= 0) {
        error = "SDL_ttf is not initialised, so no font can be opened";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->point_size = std::max(1, point_size);
    if (FT_Init_FreeType(&impl->library) != 0) {
        error = "cannot start the FreeType font library";
        return nullptr;
    }
    const auto describe_ft_failure = [](const char* path) {
        std::FILE* f = std::fopen(path, "rb");
        if (f == nullptr) {
            return std::string(std::strerror(errno));
        }
        std::fclose(f);
        return std::string("not a font file FreeType can read");
    };
    const char* chosen = std::getenv(kFontEnvVar);
    if (chosen != nullptr && *chosen != '\0') {
        if (impl->open_face(chosen, 0, false) != 0) {
            error = std::string("cannot open font file '") + chosen + "' (named by " + kFontEnvVar +
                    "): " + describe_ft_failure(chosen);
            return nullptr;
        }
        impl->path = chosen;
    } else {
        std::string tried;
        for (const char* path : kFontCandidates) {
            if (impl->open_face(path, 0, false) == 0) {
                impl->path = path;
                break;
            }
            tried += std::string(tried.empty() ? "" : "; ") + "'" + path +
                     "': " + describe_ft_failure(path);
        }
        if (impl->faces.empty()) {
            error = "cannot open a font file (install fonts-dejavu-core or set " +
                    std::string(kFontEnvVar) + "): " + tried;
            return nullptr;
        }
    }
    const FT_Size_Metrics& metrics = impl->faces[0].face->size->metrics;
    const double scale = impl->faces[0].scale;
    impl->line_height = std::max(1, static_cast<int>(std::ceil(metrics.height * scale / 64.0)));
    impl->ascent = std::max(1, static_cast<int>(std::ceil(metrics.ascender * scale / 64.0)));
    impl->fontconfig_ok = FcInit() != FcFalse;
    impl->text_face.assign(0x110000, -1);
    UErrorCode status = U_ZERO_ERROR;
    impl->line_breaks.reset(ubrk_open(UBRK_LINE, "", nullptr, 0, &status));
    impl->clusters.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) {
        error = std::string("cannot set up line breaking: ") + u_errorName(status);
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<FontSet>(new FontSet(std::move(impl)));
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// Languages that choose between the regional forms of Han characters.
enum class HanLang { none, ja, ko, zh };

const char* lang_name(HanLang l) {
    switch (l) {
        case HanLang::ja:
            return "ja";
        case HanLang::ko:
            return "ko";
        case HanLang::zh:
            return "zh-cn";
        case HanLang::none:
            break;
    }
    return "";
}

bool is_han_like(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

// Pieces shaped at once when measuring: long enough to keep the cost of each
// shaping call small, short enough that the shaper's per-run work stays small.
constexpr std::size_t kShapeChunkBytes = 2048;
// Pieces at most this long are remembered with their width.
constexpr std::size_t kMaxCachedBytes = 64;
constexpr std::size_t kMaxCacheEntries = 200000;

class Shaper {
  public:
    Shaper(FontSet::Impl& fonts, const std::string& text, std::vector<char32_t>* undrawable)
        : fonts_(fonts), text_(text), undrawable_(undrawable) {}

    // Takes the direction and the language of Han characters from the start
    // of the paragraph [p0, p1): its first strongly directed character, and
    // kana or hangul among its first few thousand bytes.
    void set_paragraph(std::size_t p0, std::size_t p1) {
        p1 = std::min(p1, p0 + 4096);
        lang_ = HanLang::none;
        rtl_ = false;
        bool strong = false;
        bool han = false;
        for (std::size_t i = p0; i < p1;) {
            std::size_t len = 1;
            const char32_t cp = decode(text_, i, len);
            i += len;
            if (!strong) {
                const auto dir = u_charDirection(static_cast<UChar32>(cp));
                if (dir == U_LEFT_TO_RIGHT) {
                    strong = true;
                } else if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC) {
                    strong = true;
                    rtl_ = true;
                }
            }
            if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF)) {
                lang_ = HanLang::ja;
            } else if (lang_ == HanLang::none &&
                       ((cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x1100 && cp <= 0x11FF) ||
                        (cp >= 0x3130 && cp <= 0x318F))) {
                lang_ = HanLang::ko;
            }
            han = han || is_han_like(cp);
            if (strong && lang_ == HanLang::ja) {
                break;
            }
        }
        if (lang_ == HanLang::none && han) {
            lang_ = HanLang::zh;
        }
    }
    bool rtl() const { return rtl_; }

    // Splits [b, e) into runs of one font each, recording undrawable
    // characters. Returns whether any character is undrawable.
    bool itemise(std::size_t b, std::size_t e, std::vector<FontRun>& runs) {
        runs.clear();
        bool missing = false;
        int prev_face = 0;
        for (std::size_t i = b; i < e;) {
            std::size_t len = 1;
            const char32_t cp = decode(text_, i, len);
            int face = 0;
            if (i > b && (joins_previous(cp) || is_invisible(cp)) && prev_face >= 0 &&
                (is_invisible(cp) || fonts_.has(prev_face, cp))) {
                face = prev_face;
            } else if (is_invisible(cp)) {
                face = prev_face >= 0 ? prev_face : 0;
            } else {
                bool emoji = is_emoji_presentation(cp);
                if (!emoji && i + len < e) {
                    std::size_t next_len = 1;
                    emoji = decode(text_, i + len, next_len) == 0xFE0F;
                }
                face = face_for(cp, emoji);
                if (face < 0) {
                    missing = true;
                    note_undrawable(cp);
                    face = 0;  // shows the primary font's missing-glyph mark
                }
            }
            if (!runs.empty() && runs.back().face == face) {
                runs.back().end = i + len;
            } else {
                runs.push_back(FontRun{i, i + len, face});
            }
            prev_face = face;
            i += len;
        }
        return missing;
    }

    // Shapes [b, e) in visual order, in the paragraph's direction. Each
    // glyph's cluster is the byte offset of its character from b.
    raqm_glyph_t* shape(std::size_t b, std::size_t e, std::size_t& count) {
        count = 0;
        last_missing_ = itemise(b, e, runs_);
        rq_.reset(raqm_create());
        if (!rq_ || e <= b) {
            return nullptr;
        }
        // Handed over as code points: the shaper's UTF-8 entry maps every
        // glyph's position back to bytes from the start of the text, which
        // costs time in the square of the piece's length.
        codepoints_.clear();
        offsets_.clear();
        std::vector<std::size_t> run_starts;  // code point index of each run
        std::size_t next_run = 0;
        for (std::size_t i = b; i < e;) {
            while (next_run < runs_.size() && runs_[next_run].begin <= i) {
                run_starts.push_back(codepoints_.size());
                ++next_run;
            }
            std::size_t len = 1;
            codepoints_.push_back(static_cast<std::uint32_t>(decode(text_, i, len)));
            offsets_.push_back(static_cast<std::uint32_t>(i - b));
            i += len;
        }
        raqm_t* rq = rq_.get();
        if (!raqm_set_text(rq, codepoints_.data(), codepoints_.size()) ||
            !raqm_set_par_direction(rq, rtl_ ? RAQM_DIRECTION_RTL : RAQM_DIRECTION_LTR)) {
            return nullptr;
        }
        for (std::size_t r = 0; r < runs_.size() && r < run_starts.size(); ++r) {
            const std::size_t start = run_starts[r];
            const std::size_t stop =
                r + 1 < run_starts.size() ? run_starts[r + 1] : codepoints_.size();
            raqm_set_freetype_face_range(rq,
                                         fonts_.faces[static_cast<std::size_t>(runs_[r].face)].face,
                                         start, stop - start);
        }
        if (!raqm_layout(rq)) {
            return nullptr;
        }
        raqm_glyph_t* glyphs = raqm_get_glyphs(rq, &count);
        for (std::size_t k = 0; glyphs != nullptr && k < count; ++k) {
            glyphs[k].cluster = glyphs[k].cluster < offsets_.size()
                                    ? offsets_[glyphs[k].cluster]
                                    : static_cast<std::uint32_t>(e - b);
        }
        return glyphs;
    }

    // The advance of a shaped glyph in 26.6 pixels at the text's size.
    long long advance(const raqm_glyph_t& g) const { return scaled(g.x_advance, g.ftface); }
    long long scaled(int v, FT_Face face) const {
        const Face& f = face_of(face);
        return f.scale == 1.0 ? v : std::llround(v * f.scale);
    }
    const Face& face_of(FT_Face face) const {
        for (const Face& f : fonts_.faces) {
            if (f.face == face) {
                return f;
            }
        }
        return fonts_.faces[0];
    }

    // The width of [b, e) in 26.6 pixels, shaped as one piece.
    long long width(std::size_t b, std::size_t e) {
        if (e <= b) {
            return 0;
        }
        const bool cacheable = e - b <= kMaxCachedBytes;
        if (cacheable) {
            key_.assign(text_, b, e - b);
            const auto found = fonts_.measured.find(key_);
            if (found != fonts_.measured.end()) {
                if (found->second.undrawable) {
                    itemise(b, e, runs_);  // notes them for this text
                }
                return found->second.width;
            }
        }
        long long sum = 0;
        bool missing = false;
        for (std::size_t s = b; s < e;) {
            const std::size_t stop = piece_end(s, e);
            std::size_t count = 0;
            const raqm_glyph_t* glyphs = shape(s, stop, count);
            missing = missing || last_missing_;
            for (std::size_t k = 0; k < count; ++k) {
                sum += advance(glyphs[k]);
            }
            s = stop;
        }
        if (cacheable) {
            if (fonts_.measured.size() >= kMaxCacheEntries) {
                fonts_.measured.clear();
            }
            fonts_.measured.emplace(key_, FontSet::Impl::Measured{sum, missing});
        }
        return sum;
    }

    // Advances (26.6 pixels) of the clusters of [b, e): pairs of the
    // cluster's end and its advance, clusters being user-perceived
    // characters (a base with its marks, an emoji sequence, a flag).
    void cluster_advances(std::size_t b, std::size_t e,
                          std::vector<std::pair<std::size_t, long long>>& out) {
        out.clear();
        for (std::size_t s = b; s < e;) {
            const std::size_t stop = piece_end(s, e);
            if (!simple_advances(s, stop, out)) {
                shaped_advances(s, stop, out);
            }
            s = stop;
        }
    }

    // Text of letters that need no shaping (Latin, Greek, Cyrillic without
    // combining marks) drawn with the primary font: each character is a
    // cluster, and its advance is measured once per font set. Returns false,
    // adding nothing, for any other text.
    bool simple_advances(std::size_t s, std::size_t e,
                         std::vector<std::pair<std::size_t, long long>>& out) {
        for (std::size_t i = s; i < e; ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if (c >= 0xD6 || c == 0xCC || c == 0xCD) {  // U+0590 on, or U+0300..U+036F
                return false;
            }
        }
        const std::size_t first = out.size();
        for (std::size_t i = s; i < e;) {
            std::size_t len = 1;
            const char32_t cp = decode(text_, i, len);
            if (fonts_.face_for(cp, false, "") != 0) {
                out.resize(first);
                return false;
            }
            out.emplace_back(i + len, fonts_.primary_advance(cp));
            i += len;
        }
        return true;
    }

    void shaped_advances(std::size_t s, std::size_t e,
                         std::vector<std::pair<std::size_t, long long>>& out) {
        std::vector<long long> at(e - s, 0);
        std::size_t count = 0;
        const raqm_glyph_t* glyphs = shape(s, e, count);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t pos = glyphs[k].cluster;
            if (pos < at.size()) {
                at[pos] += advance(glyphs[k]);
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        UText* ut = utext_openUTF8(nullptr, text_.data() + s, static_cast<int64_t>(e - s), &status);
        UBreakIterator* it = fonts_.clusters.get();
        ubrk_setUText(it, ut, &status);
        std::size_t prev = 0;
        long long sum = 0;
        if (U_SUCCESS(status)) {
            for (int32_t pos = ubrk_next(it); pos != UBRK_DONE; pos = ubrk_next(it)) {
                const auto end = static_cast<std::size_t>(pos);
                for (std::size_t k = prev; k < end && k < at.size(); ++k) {
                    sum += at[k];
                }
                out.emplace_back(s + end, sum);
                sum = 0;
                prev = end;
            }
        }
        utext_close(ut);
        if (prev < e - s) {  // only if the break iterator failed
            for (std::size_t k = prev; k < at.size(); ++k) {
                sum += at[k];
            }
            out.emplace_back(e, sum);
        }
    }

    // Where the piece of [s, e) to shape next ends: at most kShapeChunkBytes
    // on, moved back to the start of a character that begins a cluster (a
    // space, or a character that joins nothing before it).
    std::size_t piece_end(std::size_t s, std::size_t e) const {
        if (e - s <= kShapeChunkBytes) {
            return e;
        }
        std::size_t stop = s + kShapeChunkBytes;
        while (stop > s && is_continuation(text_[stop])) {
            --stop;
        }
        for (std::size_t k = stop; k > s + kShapeChunkBytes / 2;) {
            std::size_t len = 1;
            if (!is_continuation(text_[k]) && !joins_previous(decode(text_, k, len))) {
                return k;
            }
            --k;
        }
        return stop > s ? stop : e;
    }

    int face_for(char32_t cp, bool emoji) {
        // In Chinese, Japanese or Korean text, characters the primary font
        // lacks come from the font made for that language where it has them.
        if (!emoji && cp >= 0x1100 && lang_ != HanLang::none) {
            const std::uint64_t key = (static_cast<std::uint64_t>(lang_) << 32) | cp;
            const auto found = han_faces_.find(key);
            if (found != han_faces_.end()) {
                return found->second;
            }
            const int face = fonts_.has(0, cp) ? 0 : fonts_.fallback(cp, false, lang_name(lang_));
            han_faces_.emplace(key, face);
            return face;
        }
        return fonts_.face_for(cp, emoji, "");
    }

  private:
    static bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

    void note_undrawable(char32_t cp) {
        if (undrawable_ != nullptr && seen_.insert(cp).second) {
            undrawable_->push_back(cp);
        }
    }

    FontSet::Impl& fonts_;
    const std::string& text_;
    std::vector<char32_t>* undrawable_;
    std::unordered_set<char32_t> seen_;
    HanLang lang_ = HanLang::none;
    bool rtl_ = false;
    bool last_missing_ = false;
    std::vector<FontRun> runs_;
    std::vector<std::uint32_t> codepoints_;
    std::vector<std::uint32_t> offsets_;
    RaqmPtr rq_;
    std::string key_;
    std::unordered_map<std::uint64_t, int> han_faces_;
};

int to_pixels(long long v26_6) {
    return static_cast<int>(std::min<long long>((v26_6 + 63) / 64, INT32_MAX));
}

class Wrapper {
  public:
    Wrapper(FontSet::Impl& fonts, TextLayout& out, int width, std::size_t max_lines)
        : fonts_(fonts),
          out_(out),
          text_(out.text),
          width_(static_cast<long long>(width) * 64),
          max_lines_(max_lines),
          shaper_(fonts, out.text, &out.undrawable) {}

    // Lays the whole text out; returns false when it stopped at max_lines.
    bool run() {
        std::size_t start = 0;
        while (start <= text_.size()) {
            std::size_t stop = text_.find('\n', start);
            if (stop == std::string::npos) {
                stop = text_.size();
            }
            if (!paragraph(start, stop)) {
                return false;
            }
            start = stop + 1;
        }
        return true;
    }

  private:
    bool push(std::size_t b, std::size_t e, long long w) {
        if (out_.lines.size() >= max_lines_) {
            return false;
        }
        out_.lines.push_back(TextLine{b, e, to_pixels(w), out_.line_height, shaper_.rtl()});
        return true;
    }

    // The end of [b, e) without the spaces that hang at a line's end.
    std::size_t trimmed(std::size_t b, std::size_t e) const {
        while (e > b && text_[e - 1] == ' ') {
            --e;
        }
        return e;
    }

    bool paragraph(std::size_t p0, std::size_t p1) {
        if (p1 == p0) {
            return push(p0, p0, 0);  // a blank line still takes a line
        }
        shaper_.set_paragraph(p0, p1);
        // Break opportunities by the Unicode line breaking rules, taken as the
        // lines are filled: a layout that stops at max_lines does not run the
        // rules over the rest of a long paragraph.
        UErrorCode status = U_ZERO_ERROR;
        const UTextPtr ut(
            utext_openUTF8(nullptr, text_.data() + p0, static_cast<int64_t>(p1 - p0), &status));
        UBreakIterator* it = fonts_.line_breaks.get();
        ubrk_setUText(it, ut.get(), &status);
        bool rules_ok = U_SUCCESS(status);
        bool reached_end = false;
        // The next break after the last one, and whether it is a hard one;
        // false after the paragraph's end.
        const auto next_break = [&](std::size_t& at, bool& hard) {
            if (reached_end) {
                return false;
            }
            const int32_t pos = rules_ok ? ubrk_next(it) : UBRK_DONE;
            if (pos == UBRK_DONE) {
                rules_ok = false;
                at = p1;
                hard = false;
            } else {
                at = p0 + static_cast<std::size_t>(pos);
                hard = ubrk_getRuleStatus(it) >= UBRK_LINE_HARD;
            }
            reached_end = at >= p1;
            return true;
        };

        bool open = false;
        std::size_t line_b = p0;
        std::size_t line_e = p0;  // end of the line's last piece, spaces trimmed
        long long line_w = 0;     // up to line_e
        long long line_full = 0;  // with the spaces after line_e
        std::size_t b = p0;
        std::size_t e = p0;
        bool hard = false;
        while (next_break(e, hard)) {
            const std::size_t te = trimmed(b, e);
            if (te - b > kShapeChunkBytes) {
                // Far too long for a line as a rule: measured cluster by
                // cluster in one pass, and broken where it reaches the width.
                if (open && !push(line_b, line_e, line_w)) {
                    return false;
                }
                open = true;
                if (!break_inside(b, te, line_b, line_w)) {
                    return false;
                }
                line_e = te;
                line_full = line_w + shaper_.width(te, e);
            } else {
                place(b, te, e, open, line_b, line_e, line_w, line_full);
            }
            if (!ok_) {
                return false;
            }
            if (hard && e < p1) {
                if (!push(line_b, line_e, line_w)) {
                    return false;
                }
                open = false;
            }
            b = e;
        }
        if (open) {
            return push(line_b, line_e, line_w);
        }
        return true;
    }

    // Adds the piece [b, e) (its spaces start at te) to the open line when it
    // fits, else ends that line and starts a new one with it.
    void place(std::size_t b, std::size_t te, std::size_t e, bool& open, std::size_t& line_b,
               std::size_t& line_e, long long& line_w, long long& line_full) {
        {
            const long long w = shaper_.width(b, te);
            const long long full = w + shaper_.width(te, e);
            if (open && line_full + w <= width_) {
                line_e = te;
                line_w = line_full + w;
                line_full += full;
                return;
            }
            if (open && !push(line_b, line_e, line_w)) {
                ok_ = false;
                return;
            }
            open = true;
            line_b = b;
            line_e = te;
            line_w = w;
            line_full = full;
            if (w > width_) {
                ok_ = break_inside(b, te, line_b, line_w);
                line_full = line_w + (full - w);
            }
        }
    }

    // Breaks a piece wider than the line between its clusters, each line as
    // full as it can be (at least one cluster, so the text always advances).
    // Leaves the last part open: its start and width in `rest_b`, `rest_w`.
    // The piece is measured a chunk at a time, so a word of megabytes never
    // holds all its advances at once, and a layout that stops at max_lines
    // measures no further than the line it stopped at.
    bool break_inside(std::size_t b, std::size_t e, std::size_t& rest_b, long long& rest_w) {
        std::size_t start = b;
        std::size_t prev = b;
        long long run = 0;
        for (std::size_t s = b; s < e;) {
            const std::size_t stop = shaper_.piece_end(s, e);
            shaper_.cluster_advances(s, stop, clusters_);
            for (const auto& [end, adv] : clusters_) {
                if (run > 0 && run + adv > width_) {
                    if (!push(start, prev, run)) {
                        return false;
                    }
                    start = prev;
                    run = 0;
                }
                run += adv;
                prev = end;
            }
            s = stop;
        }
        rest_b = start;
        rest_w = run;
        return true;
    }

    FontSet::Impl& fonts_;
    TextLayout& out_;
    const std::string& text_;
    long long width_;
    std::size_t max_lines_;
    Shaper shaper_;
    std::vector<std::pair<std::size_t, long long>> clusters_;
    bool ok_ = true;  // false once max_lines is reached
};

}  // namespace

TextLayout layout_text(const std::string& text, int width, FontSet& fonts, std::size_t max_lines) {
    TextLayout out;
    out.text = sanitize_utf8(text);
    out.line_height = fonts.line_height();
    Wrapper wrapper(fonts.impl(), out, std::clamp(width, 1, kMaxWrapWidth), max_lines);
    out.complete = wrapper.run();
    return out;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// Rasterises glyph `gid` of `face`; colour glyphs keep their colours and are
// scaled from the font's bitmap size to the text's.
Glyph rasterise(const Face& face, unsigned gid) {
    Glyph g;
    const FT_Int32 flags = face.colour ? FT_LOAD_COLOR : FT_LOAD_TARGET_LIGHT;
    if (FT_Load_Glyph(face.face, gid, flags) != 0) {
        return g;
    }
    FT_GlyphSlot slot = face.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return g;
    }
    const FT_Bitmap& bm = slot->bitmap;
    const int w = static_cast<int>(bm.width);
    const int h = static_cast<int>(bm.rows);
    if (w <= 0 || h <= 0) {
        return g;
    }
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                v = static_cast<std::uint32_t>(row[x]) << 24;
            } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                v = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0xFF000000u : 0;
            } else if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                // Premultiplied BGRA to straight ARGB.
                const auto* bgra = row + static_cast<std::ptrdiff_t>(x) * 4;
                const std::uint32_t bb = bgra[0];
                const std::uint32_t gg = bgra[1];
                const std::uint32_t rr = bgra[2];
                const std::uint32_t a = bgra[3];
                if (a != 0) {
                    const auto un = [a](std::uint32_t c) { return std::min(255u, c * 255 / a); };
                    v = (a << 24) | (un(rr) << 16) | (un(gg) << 8) | un(bb);
                }
                g.colour = true;
            }
            px[static_cast<std::size_t>(y) * w + x] = v;
        }
    }
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    if (face.scale != 1.0) {
        const int sw = std::max(1, static_cast<int>(std::lround(w * face.scale)));
        const int sh = std::max(1, static_cast<int>(std::lround(h * face.scale)));
        std::vector<std::uint32_t> scaled_px(static_cast<std::size_t>(sw) * sh);
        resample_argb(px.data(), w, h, w, scaled_px.data(), sw, sh, sw);
        px.swap(scaled_px);
        g.left = static_cast<int>(std::lround(g.left * face.scale));
        g.top = static_cast<int>(std::lround(g.top * face.scale));
        g.w = sw;
        g.h = sh;
    } else {
        g.w = w;
        g.h = h;
    }
    g.pixels = std::move(px);
    return g;
}

// Composites straight-alpha `src` over the straight-alpha pixel `dst`.
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t sa = src >> 24;
    if (sa == 0) {
        return dst;
    }
    const std::uint32_t da = dst >> 24;
    if (sa == 255 || da == 0) {
        return src;
    }
    const std::uint32_t oa = sa * 255 + da * (255 - sa);  // scaled by 255
    std::uint32_t out = (oa / 255) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t sc = (src >> shift) & 0xFF;
        const std::uint32_t dc = (dst >> shift) & 0xFF;
        const std::uint32_t c = (sc * sa * 255 + dc * da * (255 - sa)) / oa;
        out |= std::min(255u, c) << shift;
    }
    return out;
}

}  // namespace

std::vector<ShapedGlyph> shape_line(const TextLayout& layout, std::size_t index, FontSet& fonts) {
    std::vector<ShapedGlyph> out;
    if (index >= layout.lines.size()) {
        return out;
    }
    const TextLine& line = layout.lines[index];
    if (line.end <= line.begin) {
        return out;
    }
    FontSet::Impl& im = fonts.impl();
    Shaper shaper(im, layout.text, nullptr);
    // The paragraph's direction decides the order of the line's runs.
    std::size_t p0 = line.begin == 0 ? std::string::npos : layout.text.rfind('\n', line.begin - 1);
    p0 = p0 == std::string::npos ? 0 : p0 + 1;
    std::size_t p1 = layout.text.find('\n', line.begin);
    p1 = p1 == std::string::npos ? layout.text.size() : p1;
    shaper.set_paragraph(p0, p1);
    std::size_t count = 0;
    const raqm_glyph_t* glyphs = shaper.shape(line.begin, line.end, count);
    if (glyphs == nullptr) {
        return out;
    }
    out.reserve(count);
    long long pen = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const raqm_glyph_t& rg = glyphs[k];
        const Face& face = shaper.face_of(rg.ftface);
        ShapedGlyph g;
        g.cluster = line.begin + rg.cluster;
        g.glyph = rg.index;
        g.font = static_cast<int>(&face - im.faces.data());
        g.x = pen + shaper.scaled(rg.x_offset, rg.ftface);
        g.y = shaper.scaled(rg.y_offset, rg.ftface);
        g.advance = shaper.advance(rg);
        pen += g.advance;
        out.push_back(g);
    }
    return out;
}

int FontSet::font_count() const {
    return static_cast<int>(impl_->faces.size());
}

std::string FontSet::font_family(int font) const {
    if (font < 0 || font >= font_count()) {
        return "";
    }
    const FT_Face face = impl_->faces[static_cast<std::size_t>(font)].face;
    return face->family_name != nullptr ? face->family_name : "";
}

SurfacePtr render_line(const TextLayout& layout, std::size_t index, FontSet& fonts,
                       SDL_Color colour, bool silhouette) {
    const std::vector<ShapedGlyph> shaped = shape_line(layout, index, fonts);
    if (shaped.empty()) {
        return nullptr;
    }
    const TextLine& line = layout.lines[index];
    FontSet::Impl& im = fonts.impl();
    struct Placed {
        const Glyph* glyph;
        int x;
        int y;
    };
    std::vector<Placed> placed;
    placed.reserve(shaped.size());
    long long pen = 0;  // 26.6
    int right = 1;
    for (const ShapedGlyph& sg : shaped) {
        const Face& face = im.faces[static_cast<std::size_t>(sg.font)];
        const std::uint64_t key = (static_cast<std::uint64_t>(sg.font) << 32) | sg.glyph;
        auto found = im.glyphs.find(key);
        if (found == im.glyphs.end()) {
            found = im.glyphs.emplace(key, rasterise(face, sg.glyph)).first;
        }
        const Glyph& g = found->second;
        const int x = static_cast<int>(std::lround(static_cast<double>(sg.x) / 64.0)) + g.left;
        const int y =
            im.ascent - static_cast<int>(std::lround(static_cast<double>(sg.y) / 64.0)) - g.top;
        if (!g.pixels.empty()) {
            placed.push_back(Placed{&g, x, y});
            right = std::max(right, x + g.w);
        }
        pen += sg.advance;
    }
    right = std::max(right, to_pixels(pen));
    const int width = std::min(std::max(right, line.width), kMaxWrapWidth + 64);
    const int height = layout.line_height + std::max(2, layout.line_height / 4);
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!s) {
        return s;
    }
    SDL_FillRect(s.get(), nullptr, 0);
    const std::uint32_t rgb = (static_cast<std::uint32_t>(colour.r) << 16) |
                              (static_cast<std::uint32_t>(colour.g) << 8) | colour.b;
    for (const Placed& p : placed) {
        const Glyph& g = *p.glyph;
        for (int gy = 0; gy < g.h; ++gy) {
            const int y = p.y + gy;
            if (y < 0 || y >= s->h) {
                continue;
            }
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) +
                                                         static_cast<std::ptrdiff_t>(y) * s->pitch);
            for (int gx = 0; gx < g.w; ++gx) {
                const int x = p.x + gx;
                if (x < 0 || x >= s->w) {
                    continue;
                }
                std::uint32_t v = g.pixels[static_cast<std::size_t>(gy) * g.w + gx];
                if (!g.colour || silhouette) {
                    const std::uint32_t a = (v >> 24) * colour.a / 255;
                    v = (a << 24) | rgb;
                }
                row[x] = over(v, row[x]);
            }
        }
    }
    return s;
}

std::string describe_code_points(const std::vector<char32_t>& code_points) {
    std::string out;
    for (const char32_t cp : code_points) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X ", static_cast<unsigned>(cp));
        if (!out.empty()) {
            out += ", ";
        }
        out += hex;
        encode(cp, out);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Box geometry

BoxMetrics box_metrics(Size window) {
    BoxMetrics m;
    m.scale = static_cast<double>(point_size_for(window)) / kReferencePointSize;
    m.pad = scaled(14, m.scale, 4);
    m.border = scaled(2, m.scale, 2);
    m.radius = scaled(8, m.scale, 2);
    m.shadow = scaled(1, m.scale, 1);
    m.cue_w = scaled(12, m.scale, 6);
    m.cue_gap = scaled(10, m.scale, 4);
    return m;
}

BoxFit fit_text_box(const std::string& text, Rect rect, Size window, FontSet& fonts,
                    TextLayout* layout) {
    BoxFit fit;
    fit.line_height = fonts.line_height();
    TextLayout local;
    TextLayout& lay = layout != nullptr ? *layout : local;
    lay = TextLayout{};
    lay.line_height = fit.line_height;
    const BoxMetrics m = box_metrics(window);
    const long long inner_w = 0LL + rect.w - 2LL * m.pad;
    const long long inner_h = 0LL + rect.h - 2LL * m.pad;
    if (rect.w <= 0 || rect.h <= 0 || inner_w <= 0 || inner_h <= 0 || text.empty()) {
        return fit;
    }
    // First try the full width, stopping as soon as the box is full; if the
    // text does not fit, lay it out again narrower, leaving room on the right
    // for the scroll cue.
    const auto column_for = [&](long long available) {
        return static_cast<int>(std::clamp<long long>(available, 1, kMaxWrapWidth + m.shadow));
    };
    fit.lines_shown = static_cast<std::size_t>(inner_h / fit.line_height);
    fit.column_width = column_for(inner_w);
    lay = layout_text(text, std::max(1, fit.column_width - m.shadow), fonts,
                      std::min(fit.lines_shown, kMaxLines));
    if (!lay.complete) {
        if (inner_w > m.cue_w + m.cue_gap + m.shadow) {
            fit.column_width = column_for(inner_w - m.cue_w - m.cue_gap);
        }
        lay = layout_text(text, std::max(1, fit.column_width - m.shadow), fonts, kMaxLines);
    }
    fit.lines_needed = lay.lines.size();
    fit.scrolls = fit.lines_needed > fit.lines_shown;
    fit.undrawable = lay.undrawable;
    return fit;
}

}  // namespace tarnwick::text
