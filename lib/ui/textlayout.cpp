#include "ui/textlayout.hpp"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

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

struct FontSet::Impl {
    FontPtr primary;
    std::string path;
    int point_size = 0;
    int line_height = 0;
    int space_width = 0;
    // Per code point: its advance in pixels, or -1 when the font lacks it.
    std::unordered_map<char32_t, int> advances;

    int advance(char32_t cp) {
        const auto it = advances.find(cp);
        if (it != advances.end()) {
            return it->second;
        }
        int adv = -1;
        if (TTF_GlyphIsProvided32(primary.get(), cp) != 0) {
            int minx = 0;
            int maxx = 0;
            int miny = 0;
            int maxy = 0;
            if (TTF_GlyphMetrics32(primary.get(), cp, &minx, &maxx, &miny, &maxy, &adv) != 0) {
                adv = 0;
            }
        }
        advances.emplace(cp, adv);
        return adv;
    }

    int measure(const std::string& s, std::size_t b, std::size_t e) const {
        const std::string part(s, b, e - b);
        int w = 0;
        int h = 0;
        return TTF_SizeUTF8(primary.get(), part.c_str(), &w, &h) == 0 ? w : 0;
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
    impl->point_size = point_size;
    auto try_open = [&](const char* path) -> bool {
        impl->primary.reset(TTF_OpenFont(path, point_size));
        if (impl->primary) {
            impl->path = path;
        }
        return impl->primary != nullptr;
    };
    const char* chosen = std::getenv(kFontEnvVar);
    if (chosen != nullptr && *chosen != '\0') {
        if (!try_open(chosen)) {
            error = std::string("cannot open font file '") + chosen + "' (named by " + kFontEnvVar +
                    "): " + TTF_GetError();
            return nullptr;
        }
    } else {
        std::string tried;
        for (const char* path : kFontCandidates) {
            if (try_open(path)) {
                break;
            }
            tried += std::string(tried.empty() ? "" : "; ") + "'" + path + "': " + TTF_GetError();
        }
        if (!impl->primary) {
            error = "cannot open a font file (install fonts-dejavu-core or set " +
                    std::string(kFontEnvVar) + "): " + tried;
            return nullptr;
        }
    }
    TTF_SetFontHinting(impl->primary.get(), TTF_HINTING_LIGHT);
    impl->line_height = std::max(1, TTF_FontLineSkip(impl->primary.get()));
    impl->space_width = std::max(0, impl->advance(U' '));
    error.clear();
    return std::unique_ptr<FontSet>(new FontSet(std::move(impl)));
}

// ---------------------------------------------------------------------------
// Layout

namespace {

class Wrapper {
  public:
    Wrapper(FontSet::Impl& fonts, TextLayout& out, int width, std::size_t max_lines)
        : fonts_(fonts), out_(out), text_(out.text), width_(width), max_lines_(max_lines) {}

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
    bool push(std::size_t b, std::size_t e, int w) {
        if (out_.lines.size() >= max_lines_) {
            return false;
        }
        out_.lines.push_back(TextLine{b, e, w, out_.line_height, false});
        return true;
    }

    // Advances of the code points of [b, e), noting the undrawable ones.
    // Returns their sum.
    int advances(std::size_t b, std::size_t e, std::vector<std::pair<std::size_t, int>>* each) {
        int sum = 0;
        for (std::size_t i = b; i < e;) {
            std::size_t len = 1;
            const char32_t cp = decode(text_, i, len);
            int adv = fonts_.advance(cp);
            if (adv < 0) {
                note_undrawable(cp);
                adv = fonts_.advance(0xFFFD);  // drawn as a box of about this size
                adv = std::max(adv, 0);
            }
            if (each != nullptr) {
                each->emplace_back(i + len, adv);
            }
            sum += adv;
            i += len;
        }
        return sum;
    }

    void note_undrawable(char32_t cp) {
        if (std::find(out_.undrawable.begin(), out_.undrawable.end(), cp) ==
            out_.undrawable.end()) {
            out_.undrawable.push_back(cp);
        }
    }

    bool paragraph(std::size_t p0, std::size_t p1) {
        bool open = false;
        bool any = false;
        std::size_t line_b = 0;
        std::size_t line_e = 0;
        int line_w = 0;
        std::size_t i = p0;
        std::vector<std::pair<std::size_t, int>> each;
        while (i < p1) {
            const std::size_t gap_b = i;
            while (i < p1 && text_[i] == ' ') {
                ++i;
            }
            if (i >= p1) {
                break;
            }
            const auto spaces = static_cast<int>(i - gap_b);
            std::size_t b = i;
            const std::size_t e = static_cast<std::size_t>(
                std::find(text_.begin() + static_cast<std::ptrdiff_t>(i),
                          text_.begin() + static_cast<std::ptrdiff_t>(p1), ' ') -
                text_.begin());
            i = e;
            // Each word is measured once; its characters' advances only when
            // it must be broken or is too long to measure whole.
            each.clear();
            const bool huge = e - b > kMaxMeasuredWordBytes;
            const int sum = advances(b, e, huge ? &each : nullptr);
            int w = huge ? sum : fonts_.measure(text_, b, e);
            if (open) {
                const long long joined = 0LL + line_w + 1LL * spaces * fonts_.space_width + w;
                if (joined <= width_) {
                    line_e = e;
                    line_w = static_cast<int>(joined);
                    continue;
                }
                if (!push(line_b, line_e, line_w)) {
                    return false;
                }
                open = false;
            }
            if (w > width_) {
                if (each.empty()) {
                    advances(b, e, &each);
                }
                // Greedy over the measured advances: at least one code point
                // per line, so the text always advances.
                int run = 0;
                std::size_t start = b;
                for (const auto& [end, adv] : each) {
                    if (run > 0 && run + adv > width_) {
                        if (!push(start, prev_end_, run)) {
                            return false;
                        }
                        any = true;
                        start = prev_end_;
                        run = 0;
                    }
                    run += adv;
                    prev_end_ = end;
                }
                b = start;
                w = run;
            }
            open = true;
            line_b = b;
            line_e = e;
            line_w = w;
        }
        if (open) {
            return push(line_b, line_e, line_w);
        }
        // An empty paragraph (a blank line) still takes a line.
        return any || push(p0, p0, 0);
    }

    FontSet::Impl& fonts_;
    TextLayout& out_;
    const std::string& text_;
    int width_;
    std::size_t max_lines_;
    std::size_t prev_end_ = 0;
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

SurfacePtr render_line(const TextLayout& layout, std::size_t index, FontSet& fonts,
                       SDL_Color colour) {
    if (index >= layout.lines.size()) {
        return nullptr;
    }
    const TextLine& line = layout.lines[index];
    if (line.end <= line.begin) {
        return nullptr;
    }
    const std::string part(layout.text, line.begin, line.end - line.begin);
    SurfacePtr s(TTF_RenderUTF8_Blended(fonts.impl().primary.get(), part.c_str(), colour));
    if (s && s->format->format != SDL_PIXELFORMAT_ARGB8888) {
        s.reset(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ARGB8888, 0));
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
