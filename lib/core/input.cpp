/*
 * Judges keyboard focus and finger taps as plain functions over a zone table. reading_order keeps
 * the zones the scan could claim and arranges them in lines. step_focus walks that order with
 * wrap-around, naming zones by record index rather than by table position. A tap is resolved by
 * target_at, which asks scan_zones and then locate_nav, and decide_tap or decide_long_press then
 * update the preview held in TapState. Labels and indicator names are read from a room's exits and
 * the Nav value.
 */
#include "core/input.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

// Window pixels run from 0 to w - 1, so the inside must end past 0 and start before w - 1; in an
// 800-wide window a zone with x1 = 799 is dropped.
bool reachable(const Zone& zone, Size window) {
    // The inside of a zone holds the points strictly between its edges.
    return zone.x1 < zone.x2 && zone.y1 < zone.y2 && zone.x2 > 0 && zone.y2 > 0 &&
           zone.x1 < window.w - 1 && zone.y1 < window.h - 1;
}

double centre_x(const Zone& z) {
    return (z.x1 + z.x2) / 2.0;
}
double centre_y(const Zone& z) {
    return (z.y1 + z.y2) / 2.0;
}

}  // namespace

std::vector<std::size_t> reading_order(const ZoneTable& zones, Size window) {
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i].icon == nullptr) {
            break;  // the scan ends here: nothing after it is ever claimed
        }
        if (reachable(zones[i], window)) {
            picked.push_back(i);
        }
    }
    // Top to bottom first, so that each line starts with its highest zone.
    std::stable_sort(picked.begin(), picked.end(), [&](std::size_t a, std::size_t b) {
        return centre_y(zones[a]) < centre_y(zones[b]);
    });
    std::vector<std::size_t> out;
    out.reserve(picked.size());
    // Each line is anchored on its first zone; later zones join while their vertical centre lies
    // strictly inside the anchor's top and bottom, so with an anchor from y 100 to 200 a centre at
    // 150 joins and one at 200 starts the next line.
    std::size_t line_start = 0;
    while (line_start < picked.size()) {
        const Zone& anchor = zones[picked[line_start]];
        std::size_t line_end = line_start + 1;
        while (line_end < picked.size()) {
            const double cy = centre_y(zones[picked[line_end]]);
            if (!(anchor.y1 < cy && cy < anchor.y2)) {
                break;
            }
            ++line_end;
        }
        std::vector<std::size_t> line(picked.begin() + static_cast<std::ptrdiff_t>(line_start),
                                      picked.begin() + static_cast<std::ptrdiff_t>(line_end));
        std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) {
            const double ax = centre_x(zones[a]);
            const double bx = centre_x(zones[b]);
            // Equal centres fall back to the record index, which keeps record order within a line.
            return ax < bx || (ax == bx && a < b);
        });
        out.insert(out.end(), line.begin(), line.end());
        line_start = line_end;
    }
    return out;
}

std::optional<std::size_t> step_focus(const ZoneTable& zones, Size window,
                                      std::optional<std::size_t> current, bool backward) {
    const std::vector<std::size_t> order = reading_order(zones, window);
    if (order.empty()) {
        return std::nullopt;
    }
    std::optional<std::size_t> at;
    if (current) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Matched by record index, because zone_table can leave records out, and table
            // positions then differ from record indices.
            if (zones[order[i]].index == *current) {
                at = i;
                break;
            }
        }
    }
    std::size_t next = 0;
    if (!at) {
        // With four zones, forward from the last (3) wraps to 0, and backward from the first wraps
        // to 3.
        next = backward ? order.size() - 1 : 0;
    } else if (backward) {
        next = *at == 0 ? order.size() - 1 : *at - 1;
    } else {
        next = *at + 1 == order.size() ? 0 : *at + 1;
    }
    return zones[order[next]].index;
}

const Zone* zone_with_index(const ZoneTable& zones, std::size_t index) {
    for (const Zone& zone : zones) {
        // The terminating zone has a null icon, so the record that ends the scan is never
        // returned.
        if (zone.icon != nullptr && zone.index == index) {
            return &zone;
        }
    }
    return nullptr;
}

const std::string* label_of(const nlohmann::json& object) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto label = object.find("label");
    // The pointer refers into `object` and stays valid only while that JSON is unchanged.
    return label != object.end() && label->is_string() ? &label->get_ref<const std::string&>()
                                                       : nullptr;
}

std::string region_label(const nlohmann::json& exits, Nav region) {
    if (!exits.is_object()) {
        return "";
    }
    const auto of = [&](Nav way) -> std::string {
        const auto it = exits.find(nav_name(way));
        // An exit written as a plain string is not an object, so it gives no label.
        const std::string* label = it != exits.end() ? label_of(*it) : nullptr;
        return label != nullptr ? *label : "";
    };
    if (region != Nav::double_) {
        return of(region);
    }
    const std::string forward = of(Nav::forward);
    const std::string backward = of(Nav::backward);
    // With one label empty the sum is just the other, so "Hall" and nothing reads "Hall", not
    // "Hall / ".
    if (forward.empty() || backward.empty()) {
        return forward + backward;
    }
    return forward + " / " + backward;
}

const char* nav_image(Nav region) {
    switch (region) {
        case Nav::left:
            return "chevron_left";
        case Nav::right:
            return "chevron_right";
        case Nav::up:
            return "chevron_up";
        case Nav::down:
            return "chevron_down";
        case Nav::forward:
            return "arrow_forward";
        case Nav::backward:
            return "arrow_backward";
        case Nav::double_:
            return "arrow_double";
    }
    return "";
}

std::optional<RegionClick> click_for_exit(Nav way, const ExitSet& exits) {
    switch (way) {
        case Nav::left:
            return exits.left ? std::optional<RegionClick>({Nav::left, 1}) : std::nullopt;
        case Nav::right:
            return exits.right ? std::optional<RegionClick>({Nav::right, 1}) : std::nullopt;
        case Nav::up:
            return exits.up ? std::optional<RegionClick>({Nav::up, 1}) : std::nullopt;
        case Nav::down:
            return exits.down ? std::optional<RegionClick>({Nav::down, 1}) : std::nullopt;
        case Nav::forward:
        case Nav::backward: {
            const bool forward = way == Nav::forward;
            if (!(forward ? exits.forward : exits.backward)) {
                return std::nullopt;
            }
            // In a room with both exits, either way is clicked in the double box and told apart by
            // the button: 1 goes forward, 3 goes backward.
            const Nav region = exits.forward && exits.backward ? Nav::double_ : way;
            return RegionClick{region, forward ? 1 : 3};
        }
        case Nav::double_:
            // double is a region, not an exit, so it has no click of its own.
            return std::nullopt;
    }
    return std::nullopt;
}

bool finger_sized(const Zone& zone) {
    return zone.x2 - zone.x1 >= kFingerPixels && zone.y2 - zone.y1 >= kFingerPixels;
}

TapTarget target_at(const ZoneTable& zones, const NavBounds& bounds, const ExitSet& exits,
                    Point p) {
    // A stopped scan, like an unclaimed point, falls through to the navigation regions.
    const ZoneScan scan = scan_zones(zones, p);
    if (scan.outcome == ScanOutcome::claimed) {
        return scan.record;
    }
    if (const auto region = locate_nav(bounds, p, exits)) {
        return region->nav;
    }
    return std::monostate{};
}

TapOutcome decide_tap(TapState& state, const TapTarget& landed, bool one_tap_acts) {
    TapOutcome out;
    out.target = landed;
    if (std::holds_alternative<std::monostate>(landed)) {
        state.previewed = std::monostate{};
        return out;
    }
    // Targets compare as whole variants, so the same record pointer or the same Nav counts as the
    // previewed target.
    if (one_tap_acts || state.previewed == landed) {
        state.previewed = std::monostate{};
        out.does = TapOutcome::Does::act;
        return out;
    }
    state.previewed = landed;
    out.does = TapOutcome::Does::preview;
    return out;
}

TapOutcome decide_long_press(TapState& state, const TapTarget& landed) {
    TapOutcome out;
    out.target = landed;
    // The preview is cleared first, so a long press on nothing still drops it.
    state.previewed = std::monostate{};
    if (!std::holds_alternative<std::monostate>(landed)) {
        out.does = TapOutcome::Does::act;
        out.button = 3;
    }
    return out;
}

// For example, a window of 1920 by 1080 gives 38 pixels, and one of 320 by 240 gives the floor of
// 8.
int tap_slop(Size window) {
    // About 2 mm on a phone held at reading distance: a fiftieth of the
    // window's larger side, never under 8 pixels.
    return std::max(8, std::max(window.w, window.h) / 50);
}

}  // namespace tarnwick
