#pragma once

// The part of fontconfig's interface the text layout uses, for the web build.
// A browser has no installed fonts to list: the package brings the fonts its
// texts need, and a plan (fonts.json, named by TARNWICK_WEB_FONTS) of which
// characters each font drew on the machine it was packaged on and in which
// order fontconfig offered them there for each language. Sorting by that plan
// makes the engine choose, for every character of the world's texts, the font
// the desktop engine chose. See web/fontconfig.cpp.

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char FcChar8;
typedef int FcBool;
#define FcFalse 0
#define FcTrue 1

typedef struct _FcPattern FcPattern;
typedef struct _FcCharSet FcCharSet;
typedef struct _FcConfig FcConfig;

typedef struct _FcFontSet {
    int nfont;
    int sfont;
    FcPattern** fonts;
} FcFontSet;

typedef enum _FcResult {
    FcResultMatch,
    FcResultNoMatch,
    FcResultTypeMismatch,
    FcResultNoId,
    FcResultOutOfMemory
} FcResult;

typedef enum _FcMatchKind { FcMatchPattern, FcMatchFont, FcMatchScan } FcMatchKind;

#define FC_FAMILY "family"
#define FC_LANG "lang"
#define FC_FILE "file"
#define FC_INDEX "index"
#define FC_CHARSET "charset"
#define FC_COLOR "color"

FcBool FcInit(void);
FcPattern* FcPatternCreate(void);
void FcPatternDestroy(FcPattern* p);
FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s);
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind);
void FcDefaultSubstitute(FcPattern* pattern);
FcFontSet* FcFontSort(FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp,
                      FcResult* result);
void FcFontSetDestroy(FcFontSet* s);
FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s);
FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i);
FcResult FcPatternGetBool(const FcPattern* p, const char* object, int n, FcBool* b);
FcResult FcPatternGetCharSet(const FcPattern* p, const char* object, int n, FcCharSet** c);
FcBool FcCharSetHasChar(const FcCharSet* fcs, unsigned int ucs4);

#ifdef __cplusplus
}
#endif
