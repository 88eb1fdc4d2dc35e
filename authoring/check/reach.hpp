#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/configcheck.hpp"
#include "core/cursor.hpp"
#include "core/geometry.hpp"

// What the pointer can reach in a room: which action zones can ever claim it
// and which exits' regions can ever be hovered. The window is cut into a grid
// at every edge the zone scan and the region lookup compare against, so that
// every pointer position in one cell gets the same answer; the answer is then
// exact for every integer pointer position in the window. The regions come
// from the engine's own lookup, one call per cell; the zone that claims a cell
// is the first one in actions whose rect holds it, as the engine's scan takes
// it, found by a sweep over the grid's columns, so the cost grows with the
// number of cells (bounded by the window's pixels) and n log n in the zones,
// not with zones times cells.

namespace tarnwick::authoring {

enum class ZoneState {
    reachable,       // the zone claims the pointer somewhere in the window
    empty,           // no integer position lies strictly inside its rect
    outside,         // its inside lies wholly outside the window
    after_kindless,  // a record with no kind before it ends the scan first
    covered,         // earlier zones claim every position of it
    kindless,        // the record has no kind: it never claims, it ends the scan
};

const char* zone_state_name(ZoneState s);

struct ZoneReach {
    std::size_t index = 0;  // in the room's actions
    ZoneState state = ZoneState::reachable;
    // The integer pointer positions strictly inside the rect, clipped to the
    // window; empty when none (state empty or outside).
    std::optional<Rect> inside;
    // Whether part of its inside lies outside the window.
    bool partly_outside = false;
    // after_kindless: the kindless record that ends the scan before it.
    std::optional<std::size_t> stopped_by;
    // covered: the earlier records that claim its positions, the first
    // kListedCovering of them in index order, and how many there are in all.
    std::vector<std::size_t> covered_by;
    std::size_t covered_count = 0;
};

struct ExitReach {
    Nav nav = Nav::left;     // the region offering the exit
    bool reachable = false;  // some window position shows its indicator
    // When unreachable: the records whose zones claim the region's positions.
    std::vector<std::size_t> blocked_by;
};

// How many of the zones that cover a zone are kept by name; a hostile room can
// have thousands, and a finding names a few and counts the rest.
constexpr std::size_t kListedCovering = 8;

struct RoomReach {
    std::vector<ZoneReach> zones;            // one per record of actions, in order
    std::map<std::string, ExitReach> exits;  // by exit key ("left", "forward", ...)
};

// The room must have passed check_room_descriptor().
RoomReach analyse_reach(const nlohmann::json& room, Size window, const NavigationSettings& nav);

// A list of names for a message, at most `shown` of them: "a", "a and b",
// "a, b and c", "a, b, c and 1,204 others". total counts every name, those in
// names included (names may hold only the first few).
std::string capped_list(const std::vector<std::string>& names, std::size_t total,
                        std::size_t shown = 3);

}  // namespace tarnwick::authoring
