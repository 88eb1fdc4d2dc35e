#include <SDL_ttf.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/fontset.hpp"

// Fonts: the primary font (TARNWICK_FONT, else DejaVu Sans) opened with
// FreeType, the text's point size for a window, and the fallback fonts that
// fontconfig offers for the characters the primary font lacks (fontset.hpp).

namespace tarnwick::text {

namespace {

constexpr int kReferenceHeight = 768;
constexpr int kMinPointSize = 12;
constexpr int kMaxPointSize = 40;

const char* const kFontEnvVar = "TARNWICK_FONT";
// DejaVu Sans where the common distributions install it; Debian's
// fonts-dejavu-core comes first.
const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

}  // namespace

int point_size_for(Size window) {
    if (window.h <= 0) {
        return kReferencePointSize;
    }
    const long size =
        std::lround(static_cast<double>(kReferencePointSize) * window.h / kReferenceHeight);
    return static_cast<int>(std::clamp<long>(size, kMinPointSize, kMaxPointSize));
}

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

}  // namespace tarnwick::text
