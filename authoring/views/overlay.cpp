/*
 * Draws a debug overlay for one room onto a transparent ARGB surface the size of the game window.
 * It tints each navigation region and outlines each action zone, labels exits and zones with their
 * targets, kinds, conditions and reasons for being unreachable, and adds pixel rulers and the text
 * box outline. draw_overlay runs in a fixed order: it classifies every pixel into a region, tints
 * the regions, draws the rulers, then draws the exit labels, the zone labels and the text box
 * label. Each label goes through draw_label with a shared `taken` list, so a later label moves off
 * earlier ones. All drawing goes through blend_pixel, which composites over what is already there.
 */
#include "views/overlay.hpp"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "check/reach.hpp"
#include "common/safetext.hpp"
#include "core/configcheck.hpp"
#include "core/interaction.hpp"

namespace tarnwick::authoring {

namespace {

// Tried in order after the TARNWICK_FONT variable; the first path that opens is used.
const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

// Drawn one pixel outside each zone outline, so the outline stays visible on light pictures.
constexpr Rgba kShadow{0, 0, 0, 200};
constexpr Rgba kRulerBack{0, 0, 0, 150};
constexpr Rgba kRulerTick{255, 255, 255, 230};
// Thickness in pixels of both the top and the left ruler; left-side exit labels are pushed to the
// right of it.
constexpr int kRulerBreadth = 18;

// Treats each pixel as one 32-bit value: rows are pitch bytes apart, so the row offset is taken in
// bytes and x in whole pixels. There is no bounds check here; blend_pixel checks before calling.
Uint32* pixel_at(SDL_Surface* s, int x, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) +
                                     static_cast<std::ptrdiff_t>(y) * s->pitch) +
           x;
}

// A line from (x0, y) to (x1, y) or (x, y0) to (x, y1), inclusive; dashed
// draws 6 pixels of every 10.
void hline(SDL_Surface* s, int x0, int x1, int y, Rgba c, bool dashed = false) {
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
        // The dash phase is measured from x0, not from the lower end, and the double modulo keeps
        // negative offsets in 0..9. For example, with x0 = 20 and x = 13: -7 % 10 is -7, adding 10
        // gives 3, and 3 is below 6, so the pixel is drawn.
        if (!dashed || ((x - x0) % 10 + 10) % 10 < 6) {
            blend_pixel(s, x, y, c);
        }
    }
}
// Vertical twin of hline, with the same dash phase rule measured from y0.
void vline(SDL_Surface* s, int x, int y0, int y1, Rgba c, bool dashed = false) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
        if (!dashed || ((y - y0) % 10 + 10) % 10 < 6) {
            blend_pixel(s, x, y, c);
        }
    }
}
// The outline on the pixels x0..x1, y0..y1 (edges included).
void outline(SDL_Surface* s, int x0, int y0, int x1, int y1, Rgba c, bool dashed = false) {
    // The four corners are blended twice, so a colour that is not fully opaque comes out more
    // opaque there.
    hline(s, x0, x1, y0, c, dashed);
    hline(s, x0, x1, y1, c, dashed);
    vline(s, x0, y0, y1, c, dashed);
    vline(s, x1, y0, y1, c, dashed);
}

// The dashed square of an indicator or icon of the given size at `at`: a light
// dashed line with a dark one just inside it, visible on any picture.
void icon_square(SDL_Surface* s, Point at, Size size) {
    // With a 16-pixel icon, the outer ring spans at..at+15 and the inner ring spans at+1..at+14.
    outline(s, at.x, at.y, at.x + size.w - 1, at.y + size.h - 1, kIconOutline, true);
    outline(s, at.x + 1, at.y + 1, at.x + size.w - 2, at.y + size.h - 2, kIconShadow, true);
}

// Rects are half-open, so rects that only touch do not overlap. For example, a at x 0 with w 10
// and b at x 10: 10 < 10 fails, so there is no overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Floors, then clamps to ±1e6 before the cast, so a huge JSON number cannot overflow int. For
// example, 12.7 becomes 12 and -0.5 becomes -1.
int clamp_to_int(double v) {
    return static_cast<int>(std::clamp(std::floor(v), -1e6, 1e6));
}

// Record numbers for a label, the first few and how many more.
std::string join_indices(const std::vector<std::size_t>& v, std::size_t total) {
    std::vector<std::string> names;
    // At most kListedCovering numbers are written out; total, which may exceed v.size(), goes to
    // capped_list so it can count the rest.
    for (std::size_t i = 0; i < v.size() && i < kListedCovering; ++i) {
        names.push_back(std::to_string(v[i]));
    }
    return capped_list(names, total);
}

// The order matches region_index's return values and the slots of broken_region in draw_overlay.
// Slot 6, "double", is the centre box that forward and backward share.
const char* const kRegionNames[] = {"left", "right", "up", "down", "forward", "backward", "double"};

int region_index(Nav nav) {
    switch (nav) {
        case Nav::left:
            return 0;
        case Nav::right:
            return 1;
        case Nav::up:
            return 2;
        case Nav::down:
            return 3;
        case Nav::forward:
            return 4;
        case Nav::backward:
            return 5;
        case Nav::double_:
            return 6;
    }
    // Reached only for a value outside the enum's listed cases.
    return 0;
}

// The kind each button performs on the record, by the engine's own release rule.
std::string button_kinds(const nlohmann::json& record) {
    // Points both the action and the last click at this record, then asks the engine's release
    // rule what buttons 1 and 3 (SDL's left and right) would do. "-" means no kind.
    Cursor c;
    c.action = &record;
    c.last_click = &record;
    const auto left = decide_release(1, c).kind;
    const auto right = decide_release(3, c).kind;
    return "L: " + left.value_or("-") + "  R: " + right.value_or("-");
}

std::string kinds_text(const nlohmann::json& record) {
    const KindSet k = kinds_of(record);
    std::string out;
    // Present kinds are joined with "+" in a fixed order. For example, look and go give "look+go".
    for (const auto& [has, name] : {std::pair{k.look, "look"}, {k.use, "use"}, {k.go, "go"}}) {
        if (has) {
            out += (out.empty() ? "" : "+") + std::string(name);
        }
    }
    return out.empty() ? "no kind" : out;
}

// The line drawn under an unreachable zone. A reachable zone gives "", which draw_label skips. A
// missing stopped_by prints as record 0.
std::string why_dead(const ZoneReach& z) {
    switch (z.state) {
        case ZoneState::reachable:
            return "";
        case ZoneState::empty:
            return "never reached: empty rect";
        case ZoneState::outside:
            return "never reached: outside the window";
        case ZoneState::after_kindless:
            return "never reached: record " + std::to_string(z.stopped_by.value_or(0)) +
                   " has no kind";
        case ZoneState::covered:
            return "never reached: covered by " + join_indices(z.covered_by, z.covered_count);
        case ZoneState::kindless:
            return "no kind: ends the scan here";
    }
    return "";
}

// Ticks fall every 10 pixels: 18 long at multiples of 100, 9 at multiples of 50, 4 otherwise.
void draw_rulers(SDL_Surface* s, TTF_Font* font) {
    const int w = s->w;
    const int h = s->h;
    fill_rect(s, {0, 0, w, kRulerBreadth}, kRulerBack);
    // The left band starts below the top band, so the shared corner is not blended twice.
    fill_rect(s, {0, kRulerBreadth, kRulerBreadth, h - kRulerBreadth}, kRulerBack);
    for (int x = 0; x < w; x += 10) {
        const int len = x % 100 == 0 ? kRulerBreadth : (x % 50 == 0 ? 9 : 4);
        vline(s, x, 0, len - 1, kRulerTick);
    }
    for (int y = 0; y < h; y += 10) {
        const int len = y % 100 == 0 ? kRulerBreadth : (y % 50 == 0 ? 9 : 4);
        hline(s, 0, len - 1, y, kRulerTick);
    }
    // Without a font, only the ticks are drawn; the numbers every 100 pixels need text.
    if (font == nullptr) {
        return;
    }
    for (int x = 100; x < w; x += 100) {
        draw_label(s, font, std::to_string(x), {x + 2, 1}, {255, 255, 255, 255});
    }
    for (int y = 100; y < h; y += 100) {
        draw_label(s, font, std::to_string(y), {kRulerBreadth + 1, y + 1}, {255, 255, 255, 255});
    }
}

}  // namespace

// Alpha 70 is a light tint; draw_overlay raises it to 230 on region edges. Any name other than the
// four sides, including "forward", "backward" and "double", gets the centre colour.
Rgba region_colour(const char* nav) {
    const std::string n = nav;
    if (n == "left") return {60, 140, 255, 70};
    if (n == "right") return {60, 220, 110, 70};
    if (n == "up") return {255, 150, 40, 70};
    if (n == "down") return {190, 90, 255, 70};
    return {40, 230, 230, 70};  // the centre box
}

FontPtr open_label_font(Size window) {
    // The point size follows the window height: 600 gives 10, 1080 gives 18, and 2000 gives 33,
    // clamped to 22.
    const int points = std::clamp(window.h / 60, 10, 22);
    if (const char* env = std::getenv("TARNWICK_FONT")) {
        if (TTF_Font* f = TTF_OpenFont(env, points)) {
            return FontPtr(f);
        }
    }
    for (const char* path : kFontCandidates) {
        if (TTF_Font* f = TTF_OpenFont(path, points)) {
            return FontPtr(f);
        }
    }
    // With no font, callers still draw every shape; draw_label returns an empty rect and the
    // rulers skip their numbers.
    return nullptr;
}

// Composites "over" onto a non-premultiplied pixel with alpha in the top byte: out alpha = sa +
// da(1 − sa), and each channel is weighted by its alpha and divided by out alpha. Since sa > 0
// here, oa never reaches zero. On a fully transparent pixel (da = 0), the result is the source
// colour with the source alpha.
void blend_pixel(SDL_Surface* s, int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= s->w || y >= s->h || c.a == 0) {
        return;
    }
    Uint32* p = pixel_at(s, x, y);
    const Uint32 d = *p;
    const double sa = c.a / 255.0;
    const double da = ((d >> 24) & 0xFF) / 255.0;
    const double oa = sa + da * (1 - sa);
    auto mix = [&](int sc, int dc) {
        return static_cast<Uint32>(std::lround((sc * sa + dc * da * (1 - sa)) / oa));
    };
    *p = (static_cast<Uint32>(std::lround(oa * 255)) << 24) | (mix(c.r, (d >> 16) & 0xFF) << 16) |
         (mix(c.g, (d >> 8) & 0xFF) << 8) | mix(c.b, d & 0xFF);
}

// The rect is half-open and clipped to the surface; a zero or negative size draws nothing.
void fill_rect(SDL_Surface* s, Rect r, Rgba c) {
    const int x0 = std::max(0, r.x);
    const int y0 = std::max(0, r.y);
    const int x1 = std::min(s->w, r.x + r.w);
    const int y1 = std::min(s->h, r.y + r.h);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            blend_pixel(s, x, y, c);
        }
    }
}

// Returns the drawn box, so callers can stack another label under it. It returns an empty rect for
// no font, empty text or a failed render.
Rect draw_label(SDL_Surface* s, TTF_Font* font, const std::string& text, Point at, Rgba text_colour,
                Rgba back, std::vector<Rect>* taken) {
    if (font == nullptr || text.empty()) {
        return {};
    }
    const int pad = 2;
    // Cut at a character boundary until it fits the surface's width.
    std::string shown = text;
    int w = 0;
    int h = 0;
    // Stops when sizing fails, when the text fits, or when one byte is left. Each pass drops one
    // byte, or the 3-byte UTF-8 ellipsis plus one byte before it, then appends a fresh ellipsis.
    while (TTF_SizeUTF8(font, shown.c_str(), &w, &h) == 0 && w + 2 * pad > s->w &&
           shown.size() > 1) {
        std::size_t cut =
            shown.size() -
            (shown.size() >= 4 && shown.compare(shown.size() - 3, 3, "\u2026") == 0 ? 4 : 1);
        // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead byte and no
        // character is split.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        shown = shown.substr(0, cut) + "\u2026";
    }
    const SDL_Color colour{text_colour.r, text_colour.g, text_colour.b, 255};
    SurfacePtr rendered(TTF_RenderUTF8_Blended(font, shown.c_str(), colour));
    if (!rendered) {
        return {};
    }
    Rect box{at.x, at.y, rendered->w + 2 * pad, rendered->h};
    // The box is clamped inside the surface; a box wider than the surface ends up at x 0.
    box.x = std::max(0, std::min(box.x, s->w - box.w));
    box.y = std::max(0, std::min(box.y, s->h - box.h));
    if (taken != nullptr) {
        // Down past each box it meets; from the bottom, up instead.
        const int step = box.h + 1;
        // A label whose bottom lies below three quarters of the height steps upward instead of
        // down. It moves up to 40 times by its height plus one, stopping early at a free spot or
        // at the surface edge. It is drawn and recorded where it stops, even if it still overlaps.
        const bool up = box.y + box.h > s->h * 3 / 4;
        for (int tries = 0; tries < 40; ++tries) {
            const bool hit = std::any_of(taken->begin(), taken->end(),
                                         [&](const Rect& t) { return overlaps(box, t); });
            if (!hit) {
                break;
            }
            const int next = box.y + (up ? -step : step);
            if (next < 0 || next + box.h > s->h) {
                break;
            }
            box.y = next;
        }
        taken->push_back(box);
    }
    fill_rect(s, box, back);
    // Without blend mode, the blit would copy the text's transparent background over the label box
    // instead of compositing the glyphs.
    SDL_SetSurfaceBlendMode(rendered.get(), SDL_BLENDMODE_BLEND);
    SDL_Rect dst{box.x + pad, box.y, rendered->w, rendered->h};
    SDL_BlitSurface(rendered.get(), nullptr, s, &dst);
    return box;
}

// Joins with "; ", in this order: the record's own "when", then each kind's "when", then each
// "with" item with its optional condition, as in "if …; use if …; with …". Returns "" without
// declared state or for a non-object record.
std::string record_conditions(const nlohmann::json& record, const StateDeclarations* state) {
    if (state == nullptr || !state->declared || !record.is_object()) {
        return "";
    }
    std::vector<std::string> parts;
    if (record.contains("when")) {
        parts.push_back("if " + condition_text(record["when"], *state));
    }
    for (const char* kind : {"look", "use", "go"}) {
        const auto entry = record.find(kind);
        if (entry != record.end() && entry->is_object() && entry->contains("when")) {
            parts.push_back(std::string(kind) + " if " + condition_text((*entry)["when"], *state));
        }
    }
    const auto with = record.find("with");
    if (with != record.end() && with->is_object()) {
        for (const auto& [item, entry] : with->items()) {
            std::string part = "with " + display_text(item);
            if (entry.is_object() && entry.contains("when")) {
                part += " if " + condition_text(entry["when"], *state);
            }
            parts.push_back(part);
        }
    }
    std::string out;
    for (const std::string& p : parts) {
        out += (out.empty() ? "" : "; ") + p;
    }
    return out;
}

SurfacePtr draw_overlay(const nlohmann::json& config, const nlohmann::json& room, TTF_Font* font,
                        const TargetLoads& loads, const StateDeclarations* state) {
    // Condition text for object exits and records appears only when state is declared.
    const bool stateful = state != nullptr && state->declared;
    const Size win = window_size(config);
    const NavigationSettings nav = navigation_settings(config);
    const Size icon = indicator_size(config);
    SurfacePtr s = make_argb_surface(win.w, win.h);
    if (!s) {
        return s;
    }
    // Starts fully transparent, so blend_pixel's destination alpha begins at 0 everywhere.
    SDL_FillRect(s.get(), nullptr, 0);
    const RoomReach reach = analyse_reach(room, win, nav);
    const nlohmann::json& exits = room["exits"];

    // The navigation regions, pixel by pixel through the engine's own lookup,
    // so corners, overlaps and the strict edges come out exactly as played.
    const NavBounds bounds = nav_bounds(win, nav);
    const ExitSet exit_set = exits_of(exits);
    // An exit to a room that does not load: its region is tinted as broken.
    const auto broken = [&](const char* name) {
        return loads && exits.contains(name) && exits[name].is_string() &&
               !loads(exits[name].get<std::string>());
    };
    // Slots 0..5 follow kRegionNames; the centre slot is broken if either forward or backward is.
    bool broken_region[7] = {};
    for (int r = 0; r < 6; ++r) {
        broken_region[r] = broken(kRegionNames[r]);
    }
    broken_region[6] = broken("forward") || broken("backward");
    // Holds one byte per pixel, -1 where no region applies. The size is computed in size_t so a
    // large window cannot overflow int; 1920×1080 is about 2.07 million entries.
    std::vector<signed char> region(static_cast<std::size_t>(win.w) * win.h, -1);
    for (int y = 0; y < win.h; ++y) {
        for (int x = 0; x < win.w; ++x) {
            if (const auto r = locate_nav(bounds, {x, y}, exit_set)) {
                region[static_cast<std::size_t>(y) * win.w + x] =
                    static_cast<signed char>(region_index(r->nav));
            }
        }
    }
    // Returns -2 beyond the window, kept apart from -1 so the window border does not count as an
    // edge.
    auto region_at = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= win.w || y >= win.h) {
            return -2;
        }
        return region[static_cast<std::size_t>(y) * win.w + x];
    };
    for (int y = 0; y < win.h; ++y) {
        for (int x = 0; x < win.w; ++x) {
            const int r = region_at(x, y);
            if (r < 0) {
                continue;
            }
            Rgba c = broken_region[r] ? kBrokenExit : region_colour(kRegionNames[r]);
            // The region's last pixels on each side are drawn strong: its edge.
            const bool edge = region_at(x - 1, y) != r && region_at(x - 1, y) != -2;
            const bool edge2 = region_at(x + 1, y) != r && region_at(x + 1, y) != -2;
            const bool edge3 = region_at(x, y - 1) != r && region_at(x, y - 1) != -2;
            const bool edge4 = region_at(x, y + 1) != r && region_at(x, y + 1) != -2;
            if (edge || edge2 || edge3 || edge4) {
                c.a = 230;
            }
            blend_pixel(s.get(), x, y, c);
        }
    }

    // The rulers go under the labels, so that no label hides behind them.
    draw_rulers(s.get(), font);
    // The labels drawn so far, which later ones move off.
    std::vector<Rect> taken;

    // Where each exit's indicator is drawn, with its direction and target.
    for (const auto& [key, target] : exits.items()) {
        const auto found = reach.exits.find(key);
        if (found == reach.exits.end()) {
            continue;  // not one of the six exits: no region offers it
        }
        const Nav shown = found->second.nav;
        // The indicator sits where the engine draws it; the label goes just below it, icon.h + 2
        // down.
        const Point at = nav_indicator_position(shown, win, nav.indicator_padding, icon);
        icon_square(s.get(), at, icon);
        // Gives, for example, "left → Hall". An object target is spelled out only when state is
        // declared; otherwise the text stops after the arrow.
        std::string text = key + " \u2192 ";
        if (target.is_string()) {
            text += display_text(target.get<std::string>());
        } else if (stateful && target.is_object() && target.contains("to") &&
                   target["to"].is_string()) {
            text += display_text(target["to"].get<std::string>());
            if (target.contains("when")) {
                text += " if " + condition_text(target["when"], *state);
                text += target.contains("else") ? " (else a text)" : "";
            }
        }
        const bool dead_end = broken(key.c_str());
        if (dead_end) {
            text += "  (broken: the room does not load)";
        }
        if (!found->second.reachable) {
            text += "  (never shown: zones " +
                    join_indices(found->second.blocked_by, found->second.blocked_by.size()) + ")";
        }
        // These placements only start the label; draw_label still clamps it and moves it off
        // earlier labels in `taken`.
        Point label{at.x, at.y + icon.h + 2};
        if (key == "backward" && exit_set.forward) {
            label.y += 20;  // forward and backward share the centre box
        }
        if (shown == Nav::left) {
            label.x = std::max(label.x, kRulerBreadth + 2);
        }
        if (shown == Nav::right) {
            label.x = at.x + icon.w - 1;  // pushed back inside by draw_label
        }
        if (shown == Nav::down) {
            // Labels for the bottom exit go above the icon, since below it lies the window's edge.
            label.y = at.y - 20;
        }
        draw_label(s.get(), font, text, label,
                   dead_end ? Rgba{255, 170, 170, 255} : Rgba{255, 255, 255, 255}, {0, 0, 0, 170},
                   &taken);
    }

    // The action zones: the outline lies on the rect's own edges, which the
    // strict comparison leaves outside the zone; a dark line just outside
    // keeps it visible on light pictures.
    const nlohmann::json* actions =
        room.contains("actions") && room["actions"].is_array() ? &room["actions"] : nullptr;
    // The zone outline runs x1..x2 and y1..y2, with the shadow one pixel further out. Dead zones
    // draw both lines dashed.
    for (std::size_t i = 0; actions != nullptr && i < actions->size(); ++i) {
        const nlohmann::json& record = (*actions)[i];
        const nlohmann::json& rect = record["rect"];
        const int x1 = clamp_to_int(rect[0].get<double>());
        const int y1 = clamp_to_int(rect[1].get<double>());
        const int x2 = clamp_to_int(rect[2].get<double>());
        const int y2 = clamp_to_int(rect[3].get<double>());
        // A zone with no reach entry is treated as live.
        const ZoneReach* z = i < reach.zones.size() ? &reach.zones[i] : nullptr;
        const bool live = z == nullptr || z->state == ZoneState::reachable;
        const Rgba c = live ? kZoneOutline : kDeadZoneOutline;
        outline(s.get(), x1 - 1, y1 - 1, x2 + 1, y2 + 1, kShadow, !live);
        outline(s.get(), x1, y1, x2, y2, c, !live);
        if (const auto name = icon_for(kinds_of(record))) {
            const Point at = icon_position(rect, icon);
            icon_square(s.get(), at, icon);
            draw_label(s.get(), font, *name, {at.x + 2, at.y + 2}, {220, 220, 220, 255});
        }
        // Example: "2: look+use" followed by the button summary. A kindless record shows "no kind"
        // with no button part. The label sits at the rect's top-left corner, whichever corner the
        // rect lists first.
        std::string text = std::to_string(i) + ": " + kinds_text(record);
        if (kinds_of(record).any()) {
            text += "  " + button_kinds(record);
        }
        const Rect box = draw_label(
            s.get(), font, text, {std::min(x1, x2) + 2, std::min(y1, y2) + 2},
            live ? Rgba{255, 240, 150, 255} : Rgba{255, 150, 230, 255}, {0, 0, 0, 170}, &taken);
        // `below` tracks the lowest label so far, so the reason line stacks under the conditions
        // line when there is one.
        Rect below = box;
        if (const std::string when = record_conditions(record, state); !when.empty()) {
            below = draw_label(s.get(), font, when, {box.x, box.y + box.h + 1},
                               {255, 200, 120, 255}, {0, 0, 0, 170}, &taken);
        }
        if (z != nullptr && !live) {
            draw_label(s.get(), font, why_dead(*z), {below.x, below.y + below.h + 1},
                       {255, 150, 230, 255}, {0, 0, 0, 170}, &taken);
        }
    }

    // The text box.
    const Rect tb = textbox_rect(win, gui_settings(config));
    // Dashed so it reads apart from the solid live zone outlines; its label sits 40 pixels in from
    // the box's left side.
    outline(s.get(), tb.x, tb.y, tb.x + tb.w - 1, tb.y + tb.h - 1, kTextBoxOutline, true);
    draw_label(s.get(), font, "text box", {tb.x + 40, tb.y + 4}, {150, 240, 255, 255},
               {0, 0, 0, 170}, &taken);

    return s;
}

}  // namespace tarnwick::authoring
