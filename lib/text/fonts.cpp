#include <SDL_ttf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

// A fontconfig configuration is a few kilobytes; fontconfig reads whatever the
// file holds into memory, so /dev/zero would have it allocate without end.
constexpr long long kMaxFontconfigFileBytes = 1024 * 1024;

// Why the file at path cannot be a font or configuration file: it cannot be
// opened, or is no regular file (a FIFO would block the open for ever, and
// neither FreeType nor fontconfig can be stopped once waiting), or is larger
// than max_bytes; nothing when it may be opened. Never blocks.
std::optional<std::string> regular_file_problem(const char* path, long long max_bytes) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    struct stat st {};
    const bool stat_ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!stat_ok || !S_ISREG(st.st_mode)) {
        return std::string(stat_ok && S_ISDIR(st.st_mode) ? "Is a directory"
                                                          : "not a regular file");
    }
    if (max_bytes > 0 && static_cast<long long>(st.st_size) > max_bytes) {
        return "the file is " + std::to_string(st.st_size) + " bytes, beyond the limit of " +
               std::to_string(max_bytes);
    }
    return std::nullopt;
}

// Opens the font file at path as the primary font; why it cannot, in words.
std::optional<std::string> open_primary(FontSet::Impl& impl, const char* path) {
    if (auto problem = regular_file_problem(path, 0)) {
        return problem;
    }
    if (impl.open_face(path, 0, false) != 0) {
        return std::string("not a font file FreeType can read");
    }
    return std::nullopt;
}

// Why fontconfig is not to be started with the configuration the environment
// names, or nothing. A name that is not a path is looked up in fontconfig's
// own configuration folders, which the system owns.
std::optional<std::string> fontconfig_file_problem() {
    const char* file = std::getenv("FONTCONFIG_FILE");
    if (file == nullptr || file[0] != '/') {
        return std::nullopt;
    }
    if (auto problem = regular_file_problem(file, kMaxFontconfigFileBytes)) {
        return "FONTCONFIG_FILE names '" + std::string(file) + "': " + *problem;
    }
    return std::nullopt;
}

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
    const char* chosen = std::getenv(kFontEnvVar);
    if (chosen != nullptr && *chosen != '\0') {
        if (const auto problem = open_primary(*impl, chosen)) {
            error = std::string("cannot open font file '") + chosen + "' (named by " + kFontEnvVar +
                    "): " + *problem;
            return nullptr;
        }
        impl->path = chosen;
    } else {
        std::string tried;
        for (const char* path : kFontCandidates) {
            const auto problem = open_primary(*impl, path);
            if (!problem) {
                impl->path = path;
                break;
            }
            tried += std::string(tried.empty() ? "" : "; ") + "'" + path + "': " + *problem;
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
    if (auto problem = fontconfig_file_problem()) {
        impl->fallback_problem = std::move(*problem);
    } else {
        impl->fontconfig_ok = FcInit() != FcFalse;
    }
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

const std::string& FontSet::fallback_problem() const {
    return impl_->fallback_problem;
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
