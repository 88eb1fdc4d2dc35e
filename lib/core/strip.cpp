/*
 * Lays out the items strip for the items carried and finds which part of it a point lies on.
 * strip_layout gathers carried indexes in index order, always places the button, and only when
 * open places slots and a band covering them. strip_hit tests the button, then slots, then band,
 * so a slot wins over the band around it.
 */
#include "core/strip.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

// A rect with no width or height holds no point, so a closed strip's empty band never claims the
// pointer.
bool holds_point(const Rect& r, Point p) {
    return r.w > 0 && r.h > 0 && p.x >= r.x && p.x - r.x < r.w && p.y >= r.y && p.y - r.y < r.h;
}

}  // namespace

StripLayout strip_layout(Size window, Size icon, int padding, const GameState& state,
                         std::size_t count, bool open) {
    StripLayout out;
    const int pad = std::max(0, padding);
    out.button = Rect{pad, pad, icon.w, icon.h};
    for (std::size_t i = 0; i < count && i < kMaxItems; ++i) {
        if (state.items[i]) {
            out.items.push_back(static_cast<std::uint16_t>(i));
        }
    }
    if (!open) {
        return out;
    }
    // Slots start right of the button and wrap below it; a window narrower
    // than two slots still gets one slot a row.
    const int first_x = out.button.x + icon.w + pad;
    const long long step_x = static_cast<long long>(icon.w) + pad;
    const long long step_y = static_cast<long long>(icon.h) + pad;
    long long x = first_x;
    long long y = pad;
    for (std::size_t i = 0; i < out.items.size(); ++i) {
        // Example: window 300 wide, icon 64, pad 8 gives slots at x 80, 152 and 224; the fourth
        // would end at 360, past 292, so it wraps.
        if (x != first_x && x + icon.w > window.w - pad) {
            x = first_x;
            y += step_y;
        }
        out.slots.push_back(Rect{static_cast<int>(x), static_cast<int>(y), icon.w, icon.h});
        x += step_x;
    }
    // The band ends one padding below the last row, or below the button row when nothing is
    // carried, and never past the window.
    const long long bottom = (out.slots.empty() ? pad + icon.h : out.slots.back().y + icon.h) + pad;
    out.band = Rect{0, 0, window.w, static_cast<int>(std::min<long long>(bottom, window.h))};
    return out;
}

StripHit strip_hit(const StripLayout& layout, Point p) {
    if (holds_point(layout.button, p)) {
        return StripHit{StripHit::On::button, 0};
    }
    for (std::size_t i = 0; i < layout.slots.size(); ++i) {
        if (holds_point(layout.slots[i], p)) {
            return StripHit{StripHit::On::slot, i};
        }
    }
    if (holds_point(layout.band, p)) {
        return StripHit{StripHit::On::band, 0};
    }
    return {};
}

}  // namespace tarnwick
