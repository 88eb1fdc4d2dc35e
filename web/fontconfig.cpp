// fontconfig's interface over a font plan, for the web build (see
// fontconfig/fontconfig.h). The plan, written by `tarnwick-world package
// --web`:
//
//   {"fonts": [{"file": "/game/fonts/0.ttf", "index": 0, "colour": false,
//               "chars": [65, 66, ...]}, ...],
//    "order": {"": [0, 2, 1], "ja": [1, 0, 2], ...}}
//
// A sort for a language lists the fonts in that language's order (the order
// for "" when the plan has none for it). A font's character set holds only the
// characters it drew when packaged: a font listed before it lacked each of
// them, so the engine's first font "having" a character is the one it chose
// on the desktop.

#include "fontconfig/fontconfig.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct _FcCharSet {
    std::vector<unsigned int> chars;  // sorted
};

struct _FcPattern {
    std::string lang;
    int font = -1;  // a font of the plan, or -1 for a query
};

namespace {

struct PlanFont {
    std::string file;
    int index = 0;
    bool colour = false;
    _FcCharSet charset;
};

struct Plan {
    bool loaded = false;
    std::vector<PlanFont> fonts;
    std::vector<std::pair<std::string, std::vector<int>>> order;
};

Plan& plan() {
    static Plan p;
    return p;
}

// Loads the plan once and caches it. A failed load leaves `loaded` false, so the next call tries
// again. An unset variable, an unreadable file or malformed JSON all return false, because parse
// is called with exceptions off and yields a non-object.
bool load_plan() {
    Plan& p = plan();
    if (p.loaded) {
        return true;
    }
    const char* path = std::getenv("TARNWICK_WEB_FONTS");
    if (path == nullptr) {
        return false;
    }
    std::ifstream in(path);
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc.contains("fonts") || !doc["fonts"].is_array()) {
        return false;
    }
    for (const auto& f : doc["fonts"]) {
        PlanFont font;
        font.file = f.value("file", "");
        font.index = f.value("index", 0);
        font.colour = f.value("colour", false);
        if (f.contains("chars") && f["chars"].is_array()) {
            for (const auto& c : f["chars"]) {
                // Only non-negative integers are kept, so negative or fractional entries are
                // dropped. Duplicates are kept, which binary_search tolerates.
                if (c.is_number_unsigned()) {
                    font.charset.chars.push_back(c.get<unsigned int>());
                }
            }
        }
        // FcCharSetHasChar relies on this sort, because it uses binary_search.
        std::sort(font.charset.chars.begin(), font.charset.chars.end());
        p.fonts.push_back(std::move(font));
    }
    if (doc.contains("order") && doc["order"].is_object()) {
        for (const auto& [lang, list] : doc["order"].items()) {
            std::vector<int> fonts;
            for (const auto& i : list) {
                // The sign is checked before the unsigned read, so a negative index cannot wrap
                // into a large size_t. Out-of-range entries are skipped, so every stored index is
                // valid for `fonts`.
                if (i.is_number_integer() && i.get<int>() >= 0 &&
                    i.get<std::size_t>() < p.fonts.size()) {
                    fonts.push_back(i.get<int>());
                }
            }
            // A language whose entries were all invalid still gets an empty list. FcFontSort
            // treats that as found and returns an empty set.
            p.order.emplace_back(lang, std::move(fonts));
        }
    }
    p.loaded = true;
    return true;
}

// Query patterns carry font -1 and get nullptr here, so every getter below answers FcResultNoMatch
// for them.
const PlanFont* font_of(const FcPattern* p) {
    if (p == nullptr || p->font < 0 || static_cast<std::size_t>(p->font) >= plan().fonts.size()) {
        return nullptr;
    }
    return &plan().fonts[static_cast<std::size_t>(p->font)];
}

}  // namespace

extern "C" {

FcBool FcInit(void) {
    return load_plan() ? FcTrue : FcFalse;
}

FcPattern* FcPatternCreate(void) {
    return new _FcPattern;
}

void FcPatternDestroy(FcPattern* p) {
    delete p;
}

// Only the language is recorded. Other objects are ignored but still report success.
FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s) {
    if (p != nullptr && s != nullptr && std::string(object) == FC_LANG) {
        p->lang = reinterpret_cast<const char*>(s);
    }
    return FcTrue;
}

// The plan already fixes each language's order, so there is nothing to substitute.
FcBool FcConfigSubstitute(FcConfig*, FcPattern*, FcMatchKind) {
    return FcTrue;
}

void FcDefaultSubstitute(FcPattern*) {}

FcFontSet* FcFontSort(FcConfig*, FcPattern* p, FcBool, FcCharSet**, FcResult* result) {
    if (!load_plan() || p == nullptr) {
        *result = FcResultNoMatch;
        return nullptr;
    }
    const Plan& pl = plan();
    std::vector<int> order;
    // Does a linear scan for an exact match of the language string and copies that language's list
    // into `order`.
    const auto pick = [&](const std::string& lang) {
        for (const auto& [l, list] : pl.order) {
            if (l == lang) {
                order = list;
                return true;
            }
        }
        return false;
    };
    // For example, with orders {"": [0,2,1], "ja": [1,0,2]}, "ja" gives 1,0,2 and "fr" falls back
    // to 0,2,1. With neither order present, the fonts come in plan order 0..n-1.
    if (!pick(p->lang) && !pick("")) {
        for (std::size_t i = 0; i < pl.fonts.size(); ++i) {
            order.push_back(static_cast<int>(i));
        }
    }
    auto* set = new FcFontSet;
    set->nfont = static_cast<int>(order.size());
    set->sfont = set->nfont;
    set->fonts = new FcPattern*[order.size() + 1];
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Each result pattern names its font by plan index and has an empty language. The set owns
        // these patterns, and FcFontSetDestroy frees them.
        set->fonts[i] = new _FcPattern{"", order[i]};
    }
    *result = FcResultMatch;
    return set;
}

void FcFontSetDestroy(FcFontSet* s) {
    if (s == nullptr) {
        return;
    }
    // Frees exactly `nfont` patterns, which matches the count FcFontSort allocated.
    for (int i = 0; i < s->nfont; ++i) {
        delete s->fonts[i];
    }
    delete[] s->fonts;
    delete s;
}

FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s) {
    const PlanFont* f = font_of(p);
    // A plan font holds one value per object, so only n == 0 can match.
    if (f == nullptr || n != 0 || std::string(object) != FC_FILE) {
        return FcResultNoMatch;
    }
    *s = reinterpret_cast<FcChar8*>(const_cast<char*>(f->file.c_str()));
    return FcResultMatch;
}

FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i) {
    const PlanFont* f = font_of(p);
    if (f == nullptr || n != 0 || std::string(object) != FC_INDEX) {
        return FcResultNoMatch;
    }
    *i = f->index;
    return FcResultMatch;
}

FcResult FcPatternGetBool(const FcPattern* p, const char* object, int n, FcBool* b) {
    const PlanFont* f = font_of(p);
    if (f == nullptr || n != 0 || std::string(object) != FC_COLOR) {
        return FcResultNoMatch;
    }
    *b = f->colour ? FcTrue : FcFalse;
    return FcResultMatch;
}

FcResult FcPatternGetCharSet(const FcPattern* p, const char* object, int n, FcCharSet** c) {
    const PlanFont* f = font_of(p);
    if (f == nullptr || n != 0 || std::string(object) != FC_CHARSET) {
        return FcResultNoMatch;
    }
    *c = const_cast<FcCharSet*>(&f->charset);
    return FcResultMatch;
}

// A null set has no characters. Otherwise the lookup takes logarithmic time over the sorted list.
FcBool FcCharSetHasChar(const FcCharSet* fcs, unsigned int ucs4) {
    return fcs != nullptr && std::binary_search(fcs->chars.begin(), fcs->chars.end(), ucs4)
               ? FcTrue
               : FcFalse;
}

}  // extern "C"
