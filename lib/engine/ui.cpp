#include "engine/ui.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

#include "engine/boxfit.hpp"
#include "text/textlayout.hpp"

namespace tarnwick::ui {

namespace {

// ---------------------------------------------------------------------------
// Look and metrics. Everything is designed for a 768-pixel-high window and
// scaled with the window height through the font's point size.

constexpr int kLinesPerNotch = 3;

// The rendered text of a box is kept in at most about this many pixels (16 MB).
// A text that needs more is rendered in chunks of kLinesPerChunk lines as they
// scroll into view, and the oldest chunks are dropped.
constexpr long long kTextPixelBudget = 4LL * 1024 * 1024;
constexpr std::size_t kLinesPerChunk = 16;

// A box lays out this many lines of its text when it opens, and this many
// more on each later frame until it has all of them. A text of megabytes then
// opens at once and leaves the frames around it free for the player's clicks;
// any text the box shows without scrolling far is laid out whole at once.
constexpr std::size_t kLinesAtOpen = 2000;
constexpr std::size_t kLinesPerFrame = 2000;
struct Rgba {
    Uint8 r, g, b, a;
};

constexpr Rgba kFillTop{24, 27, 37, 212};
constexpr Rgba kFillBottom{10, 12, 17, 220};
constexpr Rgba kBorder{208, 214, 226, 210};
constexpr SDL_Color kTextColor{238, 235, 226, 255};
constexpr SDL_Color kShadowColor{0, 0, 0, 255};
constexpr Uint32 kShadowOpacity = 192;  // of 256
constexpr Rgba kCueActive{236, 234, 226, 235};
constexpr Rgba kCueInactive{236, 234, 226, 55};
constexpr Rgba kTrack{236, 234, 226, 40};
constexpr Rgba kThumb{236, 234, 226, 170};

// A length designed for the reference window, scaled to this one; never below
// `minimum`.
int scaled(int px, double scale, int minimum = 1) {
    return std::max(minimum, static_cast<int>(std::lround(px * scale)));
}

Uint32 pack(Rgba c, double coverage) {
    const auto a = static_cast<Uint32>(std::lround(std::clamp(coverage, 0.0, 1.0) * c.a));
    return (a << 24) | (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | Uint32{c.b};
}

Uint32* row_of(SDL_Surface* s, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + std::ptrdiff_t{y} * s->pitch);
}

// The part of `r` inside `clip`, computed without overflow; empty (w or h 0)
// when they do not meet.
Rect intersect(Rect r, Rect clip) {
    const long long x0 = std::max<long long>(r.x, clip.x);
    const long long y0 = std::max<long long>(r.y, clip.y);
    const long long x1 = std::min<long long>(0LL + r.x + r.w, 0LL + clip.x + clip.w);
    const long long y1 = std::min<long long>(0LL + r.y + r.h, 0LL + clip.y + clip.h);
    if (x1 <= x0 || y1 <= y0) {
        return Rect{0, 0, 0, 0};
    }
    return Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                static_cast<int>(y1 - y0)};
}

bool contains(Rect r, Point p) {
    return r.w > 0 && r.h > 0 && p.x >= r.x && p.y >= r.y && 0LL + p.x < 0LL + r.x + r.w &&
           0LL + p.y < 0LL + r.y + r.h;
}

// ---------------------------------------------------------------------------
// Drawing helpers

// Composites `src` over `dst` (both ARGB8888, straight alpha) at (dx, dy) with
// the "over" operator, scaling the source alpha by `opacity` (0 to 256). SDL's
// own blend keeps the destination's colour under transparent pixels, which
// would darken the antialiased edges of text drawn into a transparent surface.
void composite(const SDL_Surface* src, SDL_Surface* dst, int dx, int dy, Uint32 opacity) {
    const int x0 = std::max(0, -dx);
    const int y0 = std::max(0, -dy);
    const int x1 = std::min(src->w, dst->w - dx);
    const int y1 = std::min(src->h, dst->h - dy);
    for (int y = y0; y < y1; ++y) {
        const auto* s_row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) +
                                                            std::ptrdiff_t{y} * src->pitch);
        Uint32* d_row = row_of(dst, y + dy);
        for (int x = x0; x < x1; ++x) {
            const Uint32 s = s_row[x];
            const Uint32 sa = (((s >> 24) & 0xFF) * opacity) >> 8;
            if (sa == 0) {
                continue;
            }
            Uint32& d = d_row[x + dx];
            const Uint32 da = (d >> 24) & 0xFF;
            if (da == 0 || sa == 255) {
                d = (sa << 24) | (s & 0xFFFFFF);
                continue;
            }
            // Weights scaled by 255: source sa * 255, destination da * (255 - sa).
            const Uint32 ws = sa * 255;
            const Uint32 wd = da * (255 - sa);
            const Uint32 wo = ws + wd;
            auto channel = [&](int shift) {
                return ((((s >> shift) & 0xFF) * ws + ((d >> shift) & 0xFF) * wd + wo / 2) / wo) &
                       0xFF;
            };
            const Uint32 a = (wo + 127) / 255;
            d = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
        }
    }
}

// A small shape in `colour`, antialiased by 4x4 supersampling of `inside`,
// which takes coordinates in pixels from the surface's top left.
template <class Inside>
SurfacePtr rasterize(int w, int h, Rgba colour, Inside inside) {
    SurfacePtr s = make_argb_surface(std::max(1, w), std::max(1, h));
    if (!s) {
        return s;
    }
    for (int y = 0; y < s->h; ++y) {
        Uint32* row = row_of(s.get(), y);
        for (int x = 0; x < s->w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    hits += inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0) ? 1 : 0;
                }
            }
            row[x] = pack(colour, hits / 16.0);
        }
    }
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
    return s;
}

SurfacePtr triangle(int w, int h, bool up, Rgba colour) {
    const double fw = w;
    const double fh = h;
    return rasterize(w, h, colour, [=](double x, double y) {
        const double t = up ? y / fh : 1.0 - y / fh;  // 0 at the tip, 1 at the base
        return std::abs(x - fw / 2.0) <= t * fw / 2.0;
    });
}

SurfacePtr capsule(int w, int h, Rgba colour) {
    const double r = w / 2.0;
    const double fh = h;
    return rasterize(w, h, colour, [=](double x, double y) {
        const double cy = std::clamp(y, r, std::max(r, fh - r));
        return (x - r) * (x - r) + (y - cy) * (y - cy) <= r * r;
    });
}

// Signed distance from (px, py) to a rectangle of size w x h at the origin
// with corners rounded by `radius`: negative inside.
double rounded_rect_distance(double px, double py, double w, double h, double radius) {
    const double qx = std::abs(px - w / 2.0) - (w / 2.0 - radius);
    const double qy = std::abs(py - h / 2.0) - (h / 2.0 - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double inside = std::min(std::max(qx, qy), 0.0);
    return outside + inside - radius;
}

// The shape of `src` (ARGB8888) in one colour, for the text's shadow.
SurfacePtr silhouette_of(const SDL_Surface* src, SDL_Color colour) {
    SurfacePtr s = make_argb_surface(src->w, src->h);
    if (!s) {
        return s;
    }
    const Uint32 rgb = (Uint32{colour.r} << 16) | (Uint32{colour.g} << 8) | Uint32{colour.b};
    for (int y = 0; y < src->h; ++y) {
        const auto* in = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) +
                                                         std::ptrdiff_t{y} * src->pitch);
        Uint32* out = row_of(s.get(), y);
        for (int x = 0; x < src->w; ++x) {
            out[x] = (in[x] & 0xFF000000u) | rgb;
        }
    }
    return s;
}

Rgba mix(Rgba a, Rgba b, double t) {
    auto m = [t](Uint8 x, Uint8 y) {
        return static_cast<Uint8>(std::lround(x + (static_cast<double>(y) - x) * t));
    };
    return Rgba{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// The part `visible` (window coordinates) of the panel that fills `box`: a
// translucent dark fill, slightly lighter at the top, inside a light border,
// with rounded, antialiased corners.
SurfacePtr render_panel(Rect box, Rect visible, int border, int radius) {
    SurfacePtr s = make_argb_surface(visible.w, visible.h);
    if (!s) {
        return s;
    }
    const double w = box.w;
    const double h = box.h;
    const double r = std::min({static_cast<double>(radius), w / 2.0, h / 2.0});
    for (int y = 0; y < visible.h; ++y) {
        Uint32* row = row_of(s.get(), y);
        const double py = (0LL + visible.y + y - box.y) + 0.5;
        const Rgba fill = mix(kFillTop, kFillBottom, std::clamp(py / h, 0.0, 1.0));
        for (int x = 0; x < visible.w; ++x) {
            const double px = (0LL + visible.x + x - box.x) + 0.5;
            const double d = rounded_rect_distance(px, py, w, h, r);
            const double outer = std::clamp(0.5 - d, 0.0, 1.0);
            if (outer <= 0.0) {
                row[x] = 0;
                continue;
            }
            const double inner = std::clamp(0.5 - (d + border), 0.0, 1.0);
            row[x] = pack(mix(kBorder, fill, inner), outer);
        }
    }
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
    return s;
}

std::uint64_t next_box_serial() {
    static std::uint64_t last = 0;  // boxes are made on the loop's thread only
    return ++last;
}

void blit(SDL_Surface* src, const SDL_Rect* src_rect, SDL_Surface* target, int x, int y) {
    if (src == nullptr) {
        return;
    }
    SDL_Rect dst{x, y, 0, 0};
    SDL_BlitSurface(src, src_rect, target, &dst);
}

}  // namespace

// ---------------------------------------------------------------------------
// TextBox

struct TextBox::Impl {
    bool shown = false;  // some of the box lies inside the window
    text::FontSet* fonts = nullptr;
    text::TextLayout layout;  // the first lines at creation, the rest frame by frame
    int wrap_width = 1;       // the width the layout wraps at
    int skip = 0;             // line height in pixels
    int shadow = 1;           // shadow offset in pixels

    SurfacePtr panel;  // only the part of the panel inside the window
    Point panel_pos;

    // Where the text shows: left, top, width of the text column, and the
    // height of the view onto it (a whole number of lines when it scrolls).
    Rect view;
    // The rows of the view that lie inside the window, relative to view.y.
    int visible_top = 0;
    int visible_bottom = 0;

    // The rendered text, in chunks: chunk c holds the lines from
    // c * chunk_lines on. A text whose rendering fits the pixel budget is one
    // chunk, rendered at creation. A longer one is rendered a chunk at a time as
    // it scrolls into view, keeping at most max_chunks; so one wheel notch never
    // renders more than a chunk or two.
    std::size_t chunk_lines = 0;
    std::vector<SurfacePtr> chunks;
    std::deque<std::size_t> rendered;  // chunk indices, oldest first
    std::size_t max_chunks = 0;
    // Rows below its slot that a line may reach: its shadow, and glyphs a
    // pixel taller than the line height.
    int bleed = 0;

    // The "more" cue, present only when the text overflows.
    bool overflow = false;
    SurfacePtr up_on, up_off, down_on, down_off, track, thumb;
    Point up_pos, down_pos, track_pos;
    int thumb_travel = 0;

    int total_height() const { return static_cast<int>(layout.lines.size()) * skip; }

    // Where the scroll cue goes and how it is scaled; set at creation.
    int cue_x = 0;
    int cue_w = 0;
    double scale = 1.0;
    int window_h = 0;

    // The scroll range for the lines laid out so far, and the cue that shows
    // it: made when the text first overflows, its thumb sized again as the
    // layout grows.
    void fit_cue(int& max_scroll) {
        max_scroll = std::max(0, total_height() - view.h);
        overflow = max_scroll > 0;
        if (!overflow) {
            return;
        }
        const int tri_h = std::max(4, cue_w * 2 / 3);
        if (!up_on) {
            up_on = triangle(cue_w, tri_h, true, kCueActive);
            up_off = triangle(cue_w, tri_h, true, kCueInactive);
            down_on = triangle(cue_w, tri_h, false, kCueActive);
            down_off = triangle(cue_w, tri_h, false, kCueInactive);
            up_pos = Point{cue_x, view.y};
            down_pos = Point{cue_x, view.y + view.h - tri_h};
        }
        const int bar_w = scaled(4, scale, 3);
        const int bar_gap = scaled(6, scale, 3);
        const int track_h = view.h - 2 * (tri_h + bar_gap);
        const int thumb_h = std::max(scaled(18, scale, 8),
                                     static_cast<int>(1LL * track_h * view.h / total_height()));
        // The thumb and track are as tall as the view at most, so a huge box
        // cannot make them large.
        if (track_h >= thumb_h && track_h <= window_h) {
            if (!track) {
                track = capsule(bar_w, track_h, kTrack);
            }
            if (!thumb || thumb->h != thumb_h) {
                thumb = capsule(bar_w, thumb_h, kThumb);
            }
            track_pos = Point{cue_x + (cue_w - bar_w) / 2, view.y + tri_h + bar_gap};
            thumb_travel = track_h - thumb_h;
        }
    }

    void plan_chunks() {
        const std::vector<text::TextLine>& lines = layout.lines;
        if (fonts == nullptr || lines.empty() || view.w <= 0 || skip <= 0) {
            return;
        }
        bleed = shadow + 2;
        const long long line_pixels = 1LL * view.w * skip;
        // A layout still growing is always rendered in chunks, so that the
        // chunks already rendered stay valid as lines are added.
        const bool whole = layout.complete && chunks.empty() &&
                           line_pixels * static_cast<long long>(lines.size()) <= kTextPixelBudget;
        chunk_lines = whole ? lines.size() : kLinesPerChunk;
        chunks.resize((lines.size() + chunk_lines - 1) / chunk_lines);
        // Always room for every chunk the view can touch at once.
        const auto view_lines = static_cast<std::size_t>((visible_bottom - visible_top) / skip) + 2;
        const std::size_t needed = view_lines / chunk_lines + 2;
        const auto affordable = static_cast<std::size_t>(
            kTextPixelBudget / (line_pixels * static_cast<long long>(chunk_lines)));
        max_chunks = std::max(needed, affordable);
    }

    // The chunks that hold the lines visible at `scroll`, as [first, last].
    bool visible_chunks(int scroll, std::size_t& first, std::size_t& last) const {
        if (chunks.empty() || visible_bottom <= visible_top) {
            return false;
        }
        const long long top = 0LL + scroll + visible_top;
        const long long bottom = 0LL + scroll + visible_bottom;
        const auto count = static_cast<long long>(layout.lines.size());
        const long long first_line = std::clamp<long long>(top / skip, 0, count - 1);
        const long long last_line = std::clamp<long long>((bottom - 1) / skip, 0, count - 1);
        first = static_cast<std::size_t>(first_line) / chunk_lines;
        last = static_cast<std::size_t>(last_line) / chunk_lines;
        return true;
    }

    SurfacePtr render_chunk(std::size_t c) const {
        const std::size_t first = c * chunk_lines;
        const std::size_t end = std::min(layout.lines.size(), first + chunk_lines);
        SurfacePtr s = make_argb_surface(view.w, static_cast<int>(end - first) * skip + bleed);
        if (!s) {
            return s;
        }
        SDL_FillRect(s.get(), nullptr, 0);
        for (std::size_t i = first; i < end; ++i) {
            const text::TextLine& line = layout.lines[i];
            const int y = static_cast<int>(i - first) * skip;
            // Right-to-left paragraphs align to the right edge of the column.
            const int x = line.rtl ? std::max(0, view.w - shadow - line.width) : 0;
            SurfacePtr glyphs = text::render_line(layout, i, *fonts, kTextColor);
            if (glyphs) {
                SurfacePtr shade = silhouette_of(glyphs.get(), kShadowColor);
                if (shade) {
                    composite(shade.get(), s.get(), x + shadow, y + shadow, kShadowOpacity);
                }
                composite(glyphs.get(), s.get(), x, y, 256);
            }
        }
        SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
        return s;
    }

    // Renders the chunks visible at `scroll` that are not rendered yet,
    // dropping the oldest others when the budget is full.
    void ensure_rendered(int scroll) {
        std::size_t first = 0;
        std::size_t last = 0;
        if (!visible_chunks(scroll, first, last)) {
            return;
        }
        for (std::size_t c = first; c <= last; ++c) {
            if (chunks[c]) {
                continue;
            }
            for (auto it = rendered.begin();
                 rendered.size() >= max_chunks && it != rendered.end();) {
                if (*it < first || *it > last) {
                    chunks[*it].reset();
                    it = rendered.erase(it);
                } else {
                    ++it;
                }
            }
            chunks[c] = render_chunk(c);
            if (chunks[c]) {
                rendered.push_back(c);
            }
        }
    }

    void draw_text(SDL_Surface* target, int scroll) const {
        std::size_t first = 0;
        std::size_t last = 0;
        if (!visible_chunks(scroll, first, last)) {
            return;
        }
        const long long top = 0LL + scroll + visible_top;
        const long long bottom = 0LL + scroll + visible_bottom;
        for (std::size_t c = first; c <= last; ++c) {
            const SDL_Surface* chunk = chunks[c].get();
            if (chunk == nullptr) {
                continue;  // could not be rendered: that part stays blank
            }
            const long long chunk_top = static_cast<long long>(c * chunk_lines) * skip;
            const long long part_top = std::max(top, chunk_top);
            const long long part_bottom = std::min(bottom, chunk_top + chunk->h);
            if (part_bottom <= part_top) {
                continue;
            }
            SDL_Rect src{0, static_cast<int>(part_top - chunk_top), view.w,
                         static_cast<int>(part_bottom - part_top)};
            blit(chunks[c].get(), &src, target, view.x,
                 view.y + static_cast<int>(part_top - scroll));
        }
    }

    void draw_cue(SDL_Surface* target, int scroll, int max_scroll) const {
        if (!overflow) {
            return;
        }
        blit(scroll > 0 ? up_on.get() : up_off.get(), nullptr, target, up_pos.x, up_pos.y);
        blit(scroll < max_scroll ? down_on.get() : down_off.get(), nullptr, target, down_pos.x,
             down_pos.y);
        if (track && thumb) {
            blit(track.get(), nullptr, target, track_pos.x, track_pos.y);
            const long long offset = max_scroll > 0 ? 1LL * thumb_travel * scroll / max_scroll : 0;
            blit(thumb.get(), nullptr, target, track_pos.x, track_pos.y + static_cast<int>(offset));
        }
    }
};

TextBox::TextBox(std::string text, Rect rect, UiLayer& layer)
    : text_(std::move(text)),
      rect_(rect),
      serial_(next_box_serial()),
      impl_(std::make_unique<Impl>()) {
    Impl& im = *impl_;
    const Size window = layer.window();
    if (rect_.w <= 0 || rect_.h <= 0 || window.w <= 0 || window.h <= 0) {
        return;  // covers no pixel: draws nothing
    }
    const text::BoxMetrics metrics = text::box_metrics(window);

    // Only the part of the panel inside the window is ever seen, so only that
    // part is kept: a rectangle far larger than the window costs no memory.
    const Rect window_rect{0, 0, window.w, window.h};
    const Rect visible = intersect(rect_, window_rect);
    if (visible.w <= 0 || visible.h <= 0) {
        return;  // entirely outside the window
    }
    im.panel = render_panel(rect_, visible, metrics.border, metrics.radius);
    im.panel_pos = Point{visible.x, visible.y};
    im.shown = true;
    lay_out_text(layer);
}

void TextBox::take_font(UiLayer& layer) {
    if (!impl_->shown || impl_->fonts != nullptr || layer.font() == nullptr) {
        return;
    }
    lay_out_text(layer);
    // Its pixels are new: to the frames it is another box.
    serial_ = next_box_serial();
}

void TextBox::lay_out_text(UiLayer& layer) {
    Impl& im = *impl_;
    const Size window = layer.window();
    const text::BoxMetrics metrics = text::box_metrics(window);
    const double scale = metrics.scale;
    const int pad = metrics.pad;
    im.fonts = layer.font();
    const long long inner_w = 0LL + rect_.w - 2LL * pad;
    const long long inner_h = 0LL + rect_.h - 2LL * pad;
    if (im.fonts == nullptr || inner_w <= 0 || inner_h <= 0 || text_.empty()) {
        return;
    }
    im.shadow = metrics.shadow;
    const int inner_x = rect_.x + pad;
    const int inner_y = rect_.y + pad;
    const text::BoxFit fit =
        text::fit_text_box(text_, rect_, window, *im.fonts, &im.layout, kLinesAtOpen);
    im.skip = fit.line_height;
    const int cue_w = metrics.cue_w;
    const auto lines_that_fit = fit.lines_shown;
    const int column_w = fit.column_width;
    im.overflow = fit.scrolls;
    int view_h = static_cast<int>(std::min<long long>(inner_h, std::numeric_limits<int>::max()));
    int view_y = inner_y;
    if (im.overflow && lines_that_fit >= 1) {
        // Show whole lines only, and split what is left over between the top
        // and the bottom so the padding stays even.
        const int whole = static_cast<int>(
            std::min<long long>(static_cast<long long>(lines_that_fit) * im.skip, view_h));
        view_y += (view_h - whole) / 2;
        view_h = whole;
    }
    im.view = Rect{inner_x, view_y, column_w, view_h};
    const long long vis_top = std::max<long long>(0, 0LL - view_y);
    const long long vis_bottom = std::min<long long>(view_h, 0LL + window.h - view_y);
    if (vis_bottom > vis_top) {
        im.visible_top = static_cast<int>(vis_top);
        im.visible_bottom = static_cast<int>(vis_bottom);
    }
    im.wrap_width = std::max(1, column_w - im.shadow);
    im.cue_x = static_cast<int>(
        std::min<long long>(0LL + inner_x + inner_w - cue_w, std::numeric_limits<int>::max()));
    im.cue_w = cue_w;
    im.scale = scale;
    im.window_h = window.h;
    im.fit_cue(max_scroll_);
    im.plan_chunks();
    im.ensure_rendered(scroll_);
    if (im.layout.complete) {
        make_warning(layer);
    }
}

void TextBox::make_warning(UiLayer& layer) {
    const Impl& im = *impl_;
    if (im.layout.undrawable.empty() ||
        !layer.warned_.insert(std::hash<std::string>{}(text_)).second) {
        return;
    }
    constexpr std::size_t kQuoted = 40;
    std::string start = im.layout.text;
    if (start.size() > kQuoted) {
        std::size_t cut = kQuoted;
        while (cut > 0 && (static_cast<unsigned char>(start[cut]) & 0xC0) == 0x80) {
            --cut;  // never cut a character in two
        }
        start = start.substr(0, cut) + "...";
    }
    warning_ = "No installed font can draw " + text::describe_code_points(im.layout.undrawable) +
               " in the text \"" + start + "\"; the box shows the rest";
}

bool TextBox::lay_out_more(UiLayer& layer) {
    Impl& im = *impl_;
    if (im.layout.complete || im.fonts == nullptr) {
        return false;
    }
    const std::size_t before = im.layout.lines.size();
    text::continue_layout(im.layout, im.wrap_width, *im.fonts,
                          std::min(before + kLinesPerFrame, text::kMaxLines));
    // A chunk rendered while it held fewer lines than a chunk holds is
    // rendered again with its new lines.
    if (im.chunk_lines > 0 && before % im.chunk_lines != 0) {
        const std::size_t last = before / im.chunk_lines;
        if (last < im.chunks.size() && im.chunks[last]) {
            im.chunks[last].reset();
            im.rendered.erase(std::remove(im.rendered.begin(), im.rendered.end(), last),
                              im.rendered.end());
        }
    }
    if (!im.layout.complete && im.layout.lines.size() >= text::kMaxLines) {
        im.layout.complete = true;  // cut at the most lines a box holds
    }
    im.fit_cue(max_scroll_);
    im.plan_chunks();
    im.ensure_rendered(scroll_);
    if (im.layout.complete) {
        make_warning(layer);
    }
    return true;
}

TextBox::~TextBox() = default;

bool TextBox::complete() const {
    return impl_->layout.complete;
}

const std::vector<char32_t>& TextBox::undrawable() const {
    return impl_->layout.undrawable;
}

void TextBox::scroll_by(int notches) {
    if (max_scroll_ <= 0 || notches == 0) {
        return;
    }
    const long long step = 1LL * kLinesPerNotch * impl_->skip;
    const long long wanted = 0LL + scroll_ - 1LL * notches * step;
    scroll_ = static_cast<int>(std::clamp<long long>(wanted, 0, max_scroll_));
    impl_->ensure_rendered(scroll_);
}

void TextBox::scroll_pages(int pages) {
    if (max_scroll_ <= 0 || pages == 0) {
        return;
    }
    const long long page = std::max(impl_->skip, impl_->view.h - impl_->skip);
    const long long wanted = 0LL + scroll_ - std::clamp(pages, -1000000, 1000000) * page;
    scroll_ = static_cast<int>(std::clamp<long long>(wanted, 0, max_scroll_));
    impl_->ensure_rendered(scroll_);
}

void TextBox::scroll_pixels(int pixels) {
    if (max_scroll_ <= 0 || pixels == 0) {
        return;
    }
    const long long wanted = 0LL + scroll_ - pixels;
    scroll_ = static_cast<int>(std::clamp<long long>(wanted, 0, max_scroll_));
    impl_->ensure_rendered(scroll_);
}

void TextBox::draw(SDL_Surface* target) const {
    if (target == nullptr || !impl_->panel) {
        return;
    }
    blit(impl_->panel.get(), nullptr, target, impl_->panel_pos.x, impl_->panel_pos.y);
    impl_->draw_text(target, scroll_);
    impl_->draw_cue(target, scroll_, max_scroll_);
}

// ---------------------------------------------------------------------------
// Labels

SurfacePtr render_label(const std::string& text, int max_width, UiLayer& layer) {
    text::FontSet* fonts = layer.font();
    if (fonts == nullptr || text.empty()) {
        return nullptr;
    }
    const text::BoxMetrics metrics = text::box_metrics(layer.window());
    const int pad = std::max(2, metrics.pad / 2);
    const int shadow = metrics.shadow;
    const int wrap = std::max(1, max_width - 2 * pad - shadow);
    constexpr std::size_t kLabelLines = 2;
    const text::TextLayout layout = text::layout_text(text, wrap, *fonts, kLabelLines);
    if (layout.lines.empty()) {
        return nullptr;
    }
    int text_w = 1;
    for (const text::TextLine& line : layout.lines) {
        text_w = std::max(text_w, line.width);
    }
    const int skip = fonts->line_height();
    const int w = text_w + shadow + 2 * pad;
    const int h = static_cast<int>(layout.lines.size()) * skip + shadow + 2 * pad;
    const Rect box{0, 0, w, h};
    SurfacePtr s = render_panel(box, box, std::max(1, metrics.border), metrics.radius / 2);
    if (!s) {
        return s;
    }
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        SurfacePtr glyphs = text::render_line(layout, i, *fonts, kTextColor);
        if (!glyphs) {
            continue;
        }
        const int x = pad + (layout.lines[i].rtl ? text_w - layout.lines[i].width : 0);
        const int y = pad + static_cast<int>(i) * skip;
        if (SurfacePtr shade = silhouette_of(glyphs.get(), kShadowColor)) {
            composite(shade.get(), s.get(), x + shadow, y + shadow, kShadowOpacity);
        }
        composite(glyphs.get(), s.get(), x, y, 256);
    }
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
    return s;
}

SurfacePtr render_reveal_control(Size size, const Image* symbol) {
    if (size.w <= 0 || size.h <= 0) {
        return nullptr;
    }
    const Rect box{0, 0, size.w, size.h};
    SurfacePtr s = render_panel(box, box, 2, std::min(size.w, size.h) / 6);
    if (!s || symbol == nullptr || !symbol->surface) {
        return s;
    }
    // The symbol a little smaller than the panel, centred in it.
    const Size inner{std::max(1, size.w * 3 / 4), std::max(1, size.h * 3 / 4)};
    if (SurfacePtr small = stretch_surface(symbol->surface.get(), inner)) {
        composite(small.get(), s.get(), (size.w - inner.w) / 2, (size.h - inner.h) / 2, 256);
    }
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
    return s;
}

// ---------------------------------------------------------------------------
// UiLayer

UiLayer::UiLayer(Size window, int text_percent, bool open_font_now) : window_(window) {
    const long scaled = std::lround(static_cast<double>(text::point_size_for(window_)) *
                                    std::clamp(text_percent, 50, 400) / 100.0);
    point_size_ = static_cast<int>(std::max(1L, scaled));
    if (open_font_now) {
        open_font();
    }
}

bool UiLayer::open_font() {
    if (!font_pending_) {
        return false;
    }
    font_pending_ = false;
    font_ = text::FontSet::open(point_size_, font_error_);
    for (const auto& box : boxes_) {
        box->take_font(*this);
    }
    return true;
}

UiLayer::~UiLayer() = default;

bool UiLayer::process_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            pointer_ = Point{event.motion.x, event.motion.y};
            pointer_known_ = true;
            return false;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            pointer_ = Point{event.button.x, event.button.y};
            pointer_known_ = true;
            return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                pointer_known_ = false;
            }
            return false;
        case SDL_MOUSEWHEEL: {
            if (!pointer_known_) {
                return false;
            }
            // Far beyond any text's length, and safe to negate.
            constexpr int kMaxNotches = 1000000;
            int notches = std::clamp(event.wheel.y, -kMaxNotches, kMaxNotches);
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                notches = -notches;
            }
            // The box drawn last is on top: it gets the wheel.
            for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
                TextBox& box = **it;
                if (contains(box.rect(), pointer_)) {
                    if (box.max_scroll() <= 0) {
                        return false;
                    }
                    box.scroll_by(notches);
                    return true;
                }
            }
            return false;
        }
        default:
            return false;
    }
}

void UiLayer::update(double seconds) {
    // Nothing moves on its own: scrolling jumps by whole lines. A box whose
    // text is still being laid out gets its next lines.
    elapsed_ += seconds;
    for (const auto& box : boxes_) {
        if (box->lay_out_more(*this) && box->complete() && !box->warning().empty()) {
            warnings_.push_back(box->warning());
        }
    }
}

std::vector<std::string> UiLayer::take_warnings() {
    return std::exchange(warnings_, {});
}

void UiLayer::draw(SDL_Surface* target) const {
    for (const auto& box : boxes_) {
        box->draw(target);
    }
}

TextBox* UiLayer::create_text_box(const std::string& text, Rect rect) {
    boxes_.push_back(std::make_unique<TextBox>(text, rect, *this));
    return boxes_.back().get();
}

void UiLayer::remove(TextBox* box) {
    const auto it =
        std::find_if(boxes_.begin(), boxes_.end(),
                     [box](const std::unique_ptr<TextBox>& b) { return b.get() == box; });
    if (it != boxes_.end()) {
        boxes_.erase(it);
    }
}

void ItemStrip::set(const StripLayout& layout, std::vector<const Image*> icons) {
    layout_ = layout;
    icons_ = std::move(icons);
    const Rect b = layout_.button;
    // Both lie inside the window (the strip is laid out in it): all of each
    // panel is made.
    button_ = b.w > 0 && b.h > 0 ? render_panel(b, b, 2, 8) : nullptr;
    if (button_) {
        // Three bars: the sign of a list that opens.
        const Uint32 bar = SDL_MapRGBA(button_->format, kBorder.r, kBorder.g, kBorder.b, 255);
        const int bar_h = std::max(2, b.h / 10);
        for (int i = -1; i <= 1; ++i) {
            SDL_Rect r{b.w / 4, b.h / 2 + i * (b.h / 5) - bar_h / 2, b.w / 2, bar_h};
            SDL_FillRect(button_.get(), &r, bar);
        }
    }
    const Rect band = layout_.band;
    band_ = band.w > 0 && band.h > 0 ? render_panel(band, band, 2, 8) : nullptr;
}

void ItemStrip::draw(SDL_Surface* target) const {
    if (target == nullptr) {
        return;
    }
    blit(band_.get(), nullptr, target, layout_.band.x, layout_.band.y);
    blit(button_.get(), nullptr, target, layout_.button.x, layout_.button.y);
    for (std::size_t i = 0; i < layout_.slots.size() && i < icons_.size(); ++i) {
        if (icons_[i] != nullptr) {
            draw_image(*icons_[i], target, Point{layout_.slots[i].x, layout_.slots[i].y});
        }
    }
}

}  // namespace tarnwick::ui
