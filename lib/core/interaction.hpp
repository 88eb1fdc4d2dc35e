#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/configcheck.hpp"
#include "core/cursor.hpp"
#include "core/geometry.hpp"

// The rules of interaction as plain functions: where the navigation regions
// lie, which zone claims the pointer, what a click does, where the text box
// goes. The App only wires them to SDL.

namespace tarnwick {

// Region bounds in window pixels. Products of a window dimension and a share
// are formed in double precision and rounded down (0.29 x 800 gives 231).
struct NavBounds {
    int ss_min_x, ss_max_x, ss_region_left, ss_region_right;
    int ss_min_y, ss_max_y, ss_region_up, ss_region_down;
    int nf_min_x, nf_max_x, nf_min_y, nf_max_y;
};

NavBounds nav_bounds(Size window, const NavigationSettings& nav);

// Which of the six exits a room has; only the presence of the keys counts.
struct ExitSet {
    bool left = false, right = false, up = false, down = false, forward = false, backward = false;
};
ExitSet exits_of(const nlohmann::json& exits);

// An "exit" result of an action record: the record's index, its kind ("look",
// "use" or "go") and the room file it leads to.
struct ExitResult {
    std::size_t record = 0;
    const char* kind = "";
    std::string target;
};
// The "exit" results of a room descriptor's actions, in record order and, in
// a record, look, use, go; results whose contents is no text are left out.
std::vector<ExitResult> exit_results(const nlohmann::json& room);

// The room files one click in a checked room descriptor can lead to, each
// once, nearest first: its exits (forward, then left, right, backward, up and
// down), then the "exit" results of its actions in their order.
std::vector<std::string> rooms_ahead(const nlohmann::json& room);

// The region under the pointer and the indicator image it shows.
struct NavRegion {
    Nav nav;
    const char* image;  // key in the indicator map
};

// Tries the left, right, top and bottom strips, then the centre box, with strict
// comparisons; a region counts only when the room has its exit.
std::optional<NavRegion> locate_nav(const NavBounds& b, Point p, const ExitSet& exits);

// Top-left corner at which the region's indicator of size image is drawn.
Point nav_indicator_position(Nav nav, Size window, int padding, Size image);

// The action kinds a record offers (the keys present).
struct KindSet {
    bool look = false, use = false, go = false;
    bool any() const { return look || use || go; }
};
KindSet kinds_of(const nlohmann::json& record);

// The icon that shows a set of kinds, or nothing for a record with no kind.
std::optional<const char*> icon_for(KindSet kinds);

enum class ScanOutcome {
    claimed,  // a zone contains the pointer: record and icon are set
    none,     // no zone does: the cursor's action becomes nothing
    stopped,  // a record with no kind ended the scan: the action keeps its value
};

struct ZoneScan {
    ScanOutcome outcome = ScanOutcome::none;
    ActionRecord record = nullptr;
    const char* icon = nullptr;
    std::size_t index = 0;  // of the claiming record in room["actions"]
};

// One record of room["actions"] as the zone scan reads it. A record with no
// kind has no icon; it ends the scan, so nothing after it is kept.
struct Zone {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const char* icon = nullptr;
    ActionRecord record = nullptr;
};
using ZoneTable = std::vector<Zone>;

// The zones of a checked room descriptor, in order, up to and including the
// first record with no kind. The records are pointed to, not copied: the
// table is valid as long as the descriptor is. Taking it once when a room is
// entered keeps the scan that runs on every frame free of JSON lookups.
ZoneTable zone_table(const nlohmann::json& room);

// Takes the records of room["actions"] in order; the first whose rect strictly
// contains p claims it. A record with no kind ends the scan where it stands,
// whether or not it contains p.
ZoneScan scan_zones(const ZoneTable& zones, Point p);
ZoneScan scan_zones(const nlohmann::json& room, Point p);

// Top-left corner of an icon of size icon centred on a zone: half the zone's
// extent and half the icon's, each rounded down. May be negative; a corner
// beyond 2^28 pixels from the origin is moved to that distance.
Point icon_position(const nlohmann::json& rect, Size icon);
Point icon_position(const Zone& zone, Size icon);

// A press of button 1 or 3 remembers the record, else the region, under the
// pointer; a press over neither keeps what was remembered.
void remember_press(Cursor& cursor);

struct ReleaseOutcome {
    enum class Row { action, nav, none };
    Row row = Row::none;
    std::optional<std::string> kind;  // the kind to perform (row action)
    std::optional<Nav> direction;     // where to navigate (row nav)
    std::string debug_line;           // empty when the row writes none
    bool close_box = false;
};

// What a release of button 1 (left) or 3 (right) does, judged by the cursor as
// the last drawn frame left it.
ReleaseOutcome decide_release(int button, const Cursor& cursor);

// The text box along the bottom of the window; nothing is clamped.
Rect textbox_rect(Size window, const GuiSettings& gui);

}  // namespace tarnwick
