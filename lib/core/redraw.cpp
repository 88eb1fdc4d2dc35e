#include "core/redraw.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

bool empty(Rect r) {
    return r.w <= 0 || r.h <= 0;
}

bool overlap(Rect a, Rect b) {
    return !empty(clip_rect(a, b));
}

// Adds r, clipped to the window, merging it with every rectangle it overlaps
// (repeatedly, since the merged box can reach further ones), so the result
// never draws or presents a pixel twice.
void add_rect(std::vector<Rect>& rects, Rect r, Size window) {
    r = clip_rect(r, Rect{0, 0, window.w, window.h});
    if (empty(r)) {
        return;
    }
    bool merged = true;
    while (merged) {
        merged = false;
        for (auto it = rects.begin(); it != rects.end(); ++it) {
            if (overlap(*it, r)) {
                r = bounding_box(*it, r);
                rects.erase(it);
                merged = true;
                break;
            }
        }
    }
    rects.push_back(r);
}

}  // namespace

Rect bounding_box(Rect a, Rect b) {
    if (empty(a)) {
        return b;
    }
    if (empty(b)) {
        return a;
    }
    const int x1 = std::min(a.x, b.x);
    const int y1 = std::min(a.y, b.y);
    const long long x2 = std::max(0LL + a.x + a.w, 0LL + b.x + b.w);
    const long long y2 = std::max(0LL + a.y + a.h, 0LL + b.y + b.h);
    return {x1, y1, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1)};
}

Rect clip_rect(Rect r, Rect clip) {
    const long long x1 = std::max(r.x, clip.x);
    const long long y1 = std::max(r.y, clip.y);
    const long long x2 = std::min(0LL + r.x + r.w, 0LL + clip.x + clip.w);
    const long long y2 = std::min(0LL + r.y + r.h, 0LL + clip.y + clip.h);
    if (x2 <= x1 || y2 <= y1) {
        return {static_cast<int>(x1), static_cast<int>(y1), 0, 0};
    }
    return {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1),
            static_cast<int>(y2 - y1)};
}

RedrawPlan plan_redraw(const std::optional<FrameScene>& shown, const FrameScene& next) {
    RedrawPlan plan;
    if (!shown || shown->surface != next.surface || shown->window != next.window ||
        shown->picture != next.picture) {
        plan.full = true;
        return plan;
    }
    if (shown->indicator != next.indicator) {
        if (shown->indicator) {
            add_rect(plan.rects, shown->indicator->rect, next.window);
        }
        if (next.indicator) {
            add_rect(plan.rects, next.indicator->rect, next.window);
        }
    }
    if (shown->overlays != next.overlays) {
        for (const PlacedImage& image : shown->overlays) {
            add_rect(plan.rects, image.rect, next.window);
        }
        for (const PlacedImage& image : next.overlays) {
            add_rect(plan.rects, image.rect, next.window);
        }
    }
    // Boxes are few (one, in practice): when anything about them differs, the
    // rectangles of all of them, before and after, are redrawn. Their stacking
    // order matters, so the lists are compared as a whole.
    if (shown->boxes != next.boxes) {
        for (const BoxLook& box : shown->boxes) {
            add_rect(plan.rects, box.rect, next.window);
        }
        for (const BoxLook& box : next.boxes) {
            add_rect(plan.rects, box.rect, next.window);
        }
    }
    return plan;
}

}  // namespace tarnwick
