#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geometry.hpp"
#include "core/state.hpp"

// The items strip of a world with items: a button in the window's top-left
// corner opens and closes it; while open, a band along the top of the window
// holds one slot per item carried, in the order of their names. The pointer on
// the button, or anywhere on the open band, is on the strip: no zone and no
// navigation region is found under it.

namespace tarnwick {

struct StripLayout {
    Rect button;                       // opens and closes the strip
    Rect band;                         // the open strip behind the slots; w and h 0 when closed
    std::vector<Rect> slots;           // one per item carried, in the order of `items`
    std::vector<std::uint16_t> items;  // the items carried, by index
};

// The strip for the items carried in `state` (of `count` declared), with
// slots of the indicators' size `icon`, `padding` pixels apart and from the
// window's edges. Slots that do not fit across the window go on further rows.
StripLayout strip_layout(Size window, Size icon, int padding, const GameState& state,
                         std::size_t count, bool open);

// What of the strip a point is on. Containment is half-open, as for pixels:
// the rect {x, y, w, h} holds x <= px < x + w and y <= py < y + h.
struct StripHit {
    enum class On : std::uint8_t { nothing, button, band, slot };
    On on = On::nothing;
    std::size_t slot = 0;  // for On::slot
};
StripHit strip_hit(const StripLayout& layout, Point p);

}  // namespace tarnwick
