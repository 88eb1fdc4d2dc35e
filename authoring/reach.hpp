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
// and which exits' regions can ever be hovered. Decided by running the engine's
// own zone scan and region lookup at one pointer position in each cell of a
// grid cut at every edge those rules compare against, so the answer is exact
// for every integer pointer position in the window, and can never drift from
// what the engine does.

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
    // covered: the earlier records that claim its positions, in index order.
    std::vector<std::size_t> covered_by;
};

struct ExitReach {
    Nav nav = Nav::left;     // the region offering the exit
    bool reachable = false;  // some window position shows its indicator
    // When unreachable: the records whose zones claim the region's positions.
    std::vector<std::size_t> blocked_by;
};

struct RoomReach {
    std::vector<ZoneReach> zones;            // one per record of actions, in order
    std::map<std::string, ExitReach> exits;  // by exit key ("left", "forward", ...)
};

// The room must have passed check_room_descriptor().
RoomReach analyse_reach(const nlohmann::json& room, Size window, const NavigationSettings& nav);

}  // namespace tarnwick::authoring
