#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/configcheck.hpp"
#include "core/cursor.hpp"
#include "core/geometry.hpp"
#include "core/roomrules.hpp"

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

// A room's rules (read_room_rules) and the game state they are judged in. The
// functions below that take one judge the room in that state; without one
// they read the descriptor as in a world without state, where every exit,
// record and kind written is there.
struct RoomInState {
    const RoomRules& rules;
    const GameState& state;
};
using InState = std::optional<RoomInState>;

// Which of the six exits a room has; only the presence of the keys counts.
// In a state: the exits that are there (open, or closed with an "else" text).
struct ExitSet {
    bool left = false, right = false, up = false, down = false, forward = false, backward = false;
};
ExitSet exits_of(const nlohmann::json& exits, const InState& in = std::nullopt);

// An "exit" result of an action record: the record's index, its kind ("look",
// "use" or "go", or "with" for what using an item does) and the room file it
// leads to.
struct ExitResult {
    std::size_t record = 0;
    const char* kind = "";
    std::string target;
    std::uint16_t item = 0;  // the item used, for kind "with"
};
// The "exit" results of a room descriptor's actions, in record order and, in
// a record, look, use, go; results whose contents is no text are left out.
// In a state: those of the records and kinds there, each with the contents
// the state chooses, and after a record's kinds, the results of using the
// items carried on it.
std::vector<ExitResult> exit_results(const nlohmann::json& room, const InState& in = std::nullopt);

// The room files one click in a checked room descriptor can lead to, each
// once, nearest first: its exits (forward, then left, right, backward, up and
// down), then the "exit" results of its actions in their order. In a state:
// its open exits, then exit_results in that state.
std::vector<std::string> rooms_ahead(const nlohmann::json& room, const InState& in = std::nullopt);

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
    bool operator==(const KindSet& o) const { return look == o.look && use == o.use && go == o.go; }
};
KindSet kinds_of(const nlohmann::json& record);
// The kinds a record offers in a state: none while the record's condition
// fails, else those whose own condition holds.
KindSet kinds_of(const RecordRule& record, const GameState& state);

// The icon that shows a set of kinds, or nothing for a record with no kind.
std::optional<const char*> icon_for(KindSet kinds);

enum class ScanOutcome {
    claimed,  // a zone contains the pointer: record and icon are set
    none,     // no zone does: the cursor's action becomes nothing
    stopped,  // a record with no kind ended the scan: the action keeps its value
};

// One record of room["actions"] as the zone scan reads it. A record with no
// kind has no icon; it ends the scan, so nothing after it is kept.
struct Zone {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const char* icon = nullptr;
    ActionRecord record = nullptr;
    std::size_t index = 0;  // of the record in room["actions"]
    KindSet kinds;          // what the record offers (in the table's state)
};
using ZoneTable = std::vector<Zone>;

struct ZoneScan {
    ScanOutcome outcome = ScanOutcome::none;
    ActionRecord record = nullptr;
    const char* icon = nullptr;
    std::size_t index = 0;       // of the claiming record in room["actions"]
    const Zone* zone = nullptr;  // the claiming zone, in the table scanned
};

// The zones of a checked room descriptor, in order, up to and including the
// first record with no kind. The records are pointed to, not copied: the
// table is valid as long as the descriptor is. Taking it once when a room is
// entered (and again when the state changes) keeps the scan that runs on every
// frame free of JSON lookups and condition tests.
//
// In a state, a record is left out, as if it were not written, while its
// condition fails, and so is a record that offers no kind in that state
// although it is written with some (or only with "with"). Only a record
// written with none of look, use and go ends the table.
ZoneTable zone_table(const nlohmann::json& room, const InState& in = std::nullopt);

// The zones an item held by the player can be used on, in a state: the
// records there, in order, written with a kind or with "with" (a record whose
// kinds are all absent in the state included: the item's "with" entry, or the
// world's nothing_happens text, answers there), up to a record written with
// neither, which ends the table as in zone_table. Each has the icon "use".
ZoneTable item_zone_table(const RoomInState& in);

// Takes the records of room["actions"] in order; the first whose rect strictly
// contains p claims it. A record with no kind ends the scan where it stands,
// whether or not it contains p.
ZoneScan scan_zones(const ZoneTable& zones, Point p);
ZoneScan scan_zones(const nlohmann::json& room, Point p, const InState& in = std::nullopt);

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
// The same, with the kinds the cursor's record offers now (kinds_of in the
// current state). A record that offers none, its condition having failed since
// the frame, gets its debug line and nothing more.
ReleaseOutcome decide_release(int button, const Cursor& cursor, KindSet action_kinds);

// The text box along the bottom of the window; nothing is clamped.
Rect textbox_rect(Size window, const GuiSettings& gui);

}  // namespace tarnwick
