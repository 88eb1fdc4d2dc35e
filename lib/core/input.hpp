#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/cursor.hpp"
#include "core/geometry.hpp"
#include "core/interaction.hpp"

// Playing without a mouse: the keyboard's focus moving through a room's zones,
// and taps of a finger. Both are judged here as plain functions over the
// zone table, the region bounds and a little state; the App only turns SDL's
// key and finger events into calls of them.

namespace tarnwick {

// ---------------------------------------------------------------------------
// Keyboard focus

// The zones that the focus can reach, as indices into `zones`, in reading
// order: the zones the scan can claim (those before the first record with no
// kind, with an inside that lies at least partly in the window), taken in
// lines from the top, each line from the left. A zone starts a new line
// unless its vertical centre lies strictly inside the top and bottom edges of
// the zone that started the current line; zones of one line go by their
// horizontal centre. Ties keep the order of the records.
std::vector<std::size_t> reading_order(const ZoneTable& zones, Size window);

// The record index (Zone::index) that Tab (forward) or Shift+Tab (backward)
// moves the focus to from `current`, a record index or nothing. From
// nothing, or from a record that is no longer among the reachable zones, Tab
// goes to the first zone in reading order and Shift+Tab to the last; past the
// last or the first it comes round again. Nothing when no zone can be reached.
std::optional<std::size_t> step_focus(const ZoneTable& zones, Size window,
                                      std::optional<std::size_t> current, bool backward);

// The zone of `zones` whose record index is `index`, if it is in the table.
const Zone* zone_with_index(const ZoneTable& zones, std::size_t index);

// ---------------------------------------------------------------------------
// Labels

// The "label" text of a record, an exit written as an object or an item, or
// nullptr when it has none.
const std::string* label_of(const nlohmann::json& object);
// The label of the region a room shows for `region`: its exit's, or for the
// centre box of a room with both a forward and a backward exit both of
// theirs ("forward label / backward label"); empty when none is written.
std::string region_label(const nlohmann::json& exits, Nav region);

// The indicator image of a navigation region (a key of the indicator map).
const char* nav_image(Nav region);

// The region in which a click goes through the room's exit `way` (one of the
// six), and the button that does it: the centre box answers forward with
// the first button and backward with the second, and reads "double" in a
// room with both. Nothing when the room has no such exit.
struct RegionClick {
    Nav region;
    int button;
};
std::optional<RegionClick> click_for_exit(Nav way, const ExitSet& exits);

// The smallest zone a finger can hit reliably, in window pixels on each
// side: touch-target guidance asks for about 9 mm, which the platforms' own
// guidance puts at 48 CSS pixels (44 points on iOS).
constexpr int kFingerPixels = 48;
// Whether the inside of a zone is at least kFingerPixels wide and high.
bool finger_sized(const Zone& zone);

// ---------------------------------------------------------------------------
// Taps

// What a finger can land on: nothing, an action record, or a navigation region.
using TapTarget = LastClick;

// What lies under a point, judged at that point alone: the first zone of the
// table that contains it (a record with no kind ends the search, as in the
// scan, but then nothing is claimed: no record seen at an earlier position
// stands in), else the navigation region there, else nothing.
TapTarget target_at(const ZoneTable& zones, const NavBounds& bounds, const ExitSet& exits, Point p);

// The preview the taps have made so far: the target whose indicator and
// label show, waiting for a second tap.
struct TapState {
    TapTarget previewed;
};

struct TapOutcome {
    enum class Does {
        nothing,  // a tap on nothing: the preview goes (and the text box closes)
        preview,  // the target is now previewed
        act,      // the target acts, as a full click of `button` there
    };
    Does does = Does::nothing;
    TapTarget target;
    int button = 1;  // 1 (first button) or 3 (second), for Does::act
};

// A tap (a short touch that did not move) on `landed`. The first tap on a
// target previews it; a second tap on the previewed target acts on it with
// the first button; a tap on another target previews that one instead, and
// never acts on the first. With `one_tap_acts` every tap on a target acts at
// once. Acting clears the preview.
TapOutcome decide_tap(TapState& state, const TapTarget& landed, bool one_tap_acts);

// A long press on `landed`: the second button there, at once, whatever was
// previewed. A long press on nothing does what a tap on nothing does.
TapOutcome decide_long_press(TapState& state, const TapTarget& landed);

// How long a touch must last, in milliseconds, to be a long press; and how
// far, in window pixels, a finger may move and still tap (beyond it, the
// touch is a drag).
constexpr unsigned kLongPressMs = 500;
int tap_slop(Size window);

}  // namespace tarnwick
