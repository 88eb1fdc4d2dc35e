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

void FontSet::record_usage() {
    impl_->recording = true;
}

FontSet::Usage FontSet::usage() const {
    Usage u;
    const Impl& im = *impl_;
    for (std::size_t i = 0; i < im.faces.size(); ++i) {
        Usage::Face f;
        f.file = im.faces[i].file;
        f.index = im.faces[i].index;
        f.colour = im.faces[i].colour;
        if (i < im.drawn.size()) {
            f.chars = im.drawn[i];
        }
        u.faces.push_back(std::move(f));
    }
    for (const auto& [lang, list] : im.candidates) {
        std::vector<int>& order = u.order[lang];
        for (const Candidate& c : list) {
            for (std::size_t i = 0; i < im.faces.size(); ++i) {
                if (im.faces[i].file == c.file && im.faces[i].index == c.index &&
                    std::find(order.begin(), order.end(), static_cast<int>(i)) == order.end()) {
                    order.push_back(static_cast<int>(i));
                }
            }
        }
    }
    return u;
}

void FontSet::Usage::merge(const Usage& other) {
    std::vector<int> index_of(other.faces.size(), -1);
    for (std::size_t i = 0; i < other.faces.size(); ++i) {
        const Face& f = other.faces[i];
        for (std::size_t k = 0; k < faces.size(); ++k) {
            if (faces[k].file == f.file && faces[k].index == f.index) {
                index_of[i] = static_cast<int>(k);
            }
        }
        if (index_of[i] < 0) {
            index_of[i] = static_cast<int>(faces.size());
            faces.push_back({f.file, f.index, f.colour, {}});
        }
        faces[static_cast<std::size_t>(index_of[i])].chars.insert(f.chars.begin(), f.chars.end());
    }
    for (const auto& [lang, list] : other.order) {
        std::vector<int>& mine = order[lang];
        // Both lists follow fontconfig's one order for the language: a face
        // only the other set opened goes after the faces it follows there.
        std::size_t at = 0;
        for (int f : list) {
            const int k = index_of[static_cast<std::size_t>(f)];
            const auto found = std::find(mine.begin(), mine.end(), k);
            if (found == mine.end()) {
                mine.insert(mine.begin() + static_cast<std::ptrdiff_t>(at), k);
                ++at;
            } else {
                at = static_cast<std::size_t>(found - mine.begin()) + 1;
            }
        }
    }
}

std::string FontSet::font_family(int font) const {
    if (font < 0 || font >= font_count()) {
        return "";
    }
    const FT_Face face = impl_->faces[static_cast<std::size_t>(font)].face;
    return face->family_name != nullptr ? face->family_name : "";
}

}  // namespace tarnwick::text
