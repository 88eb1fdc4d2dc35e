#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/geometry.hpp"

// Deciding which pixels of the window a frame has to draw and present. A still
// picture stays on screen for minutes; redrawing and presenting the whole window
// 60 times a second for it costs CPU (and battery) for no visible change. So
// every frame is described as plain data (what is drawn, where), compared with
// the description of the frame the window already shows, and only what differs
// is drawn again: the window's pixels stay exactly those of a full redraw.

namespace tarnwick {

// One image drawn at a place: `serial` tells the picture apart from every
// other one ever decoded (an address could be reused by a later picture).
struct PlacedImage {
    std::uint64_t serial = 0;
    Rect rect;
    bool operator==(const PlacedImage& o) const { return serial == o.serial && rect == o.rect; }
    bool operator!=(const PlacedImage& o) const { return !(*this == o); }
};

// One text box as drawn: its identity, its rectangle, how far it is scrolled
// and how far it can scroll (which grows while a long text is laid out, and
// with it the scroll cue).
struct BoxLook {
    std::uint64_t serial = 0;
    Rect rect;
    int scroll = 0;
    int max_scroll = 0;
    bool operator==(const BoxLook& o) const {
        return serial == o.serial && rect == o.rect && scroll == o.scroll &&
               max_scroll == o.max_scroll;
    }
    bool operator!=(const BoxLook& o) const { return !(*this == o); }
};

// Everything a frame's pixels depend on. Two equal scenes draw equal pixels.
struct FrameScene {
    Size window;                    // the window surface's size
    const void* surface = nullptr;  // the window surface drawn into
    std::uint64_t picture = 0;      // serial of the room picture; 0: none
    std::optional<PlacedImage> indicator;
    std::vector<BoxLook> boxes;  // in drawing order
    // Images drawn over the indicator (labels, hints), in drawing order.
    std::vector<PlacedImage> overlays;
};

// What a frame must draw and present: nothing, everything, or the listed
// rectangles (inside the window, not overlapping each other).
struct RedrawPlan {
    bool full = false;
    std::vector<Rect> rects;
    bool nothing() const { return !full && rects.empty(); }
};

// The plan that turns the window from showing `shown` into showing `next`.
// Without a shown frame (the first frame, or after the window's contents were
// lost or the caller asked for it), or when the window surface or the room
// picture changed, everything is redrawn. Otherwise the rectangles are those of
// the indicator and of the text boxes that appeared, moved, changed or went,
// before and after; overlapping rectangles are merged into their bounding box.
RedrawPlan plan_redraw(const std::optional<FrameScene>& shown, const FrameScene& next);

// The smallest rectangle covering both (an empty one covers nothing).
Rect bounding_box(Rect a, Rect b);
// The part of r inside clip; width or height 0 when they do not meet.
Rect clip_rect(Rect r, Rect clip);

}  // namespace tarnwick
