/*
 * Turns a room descriptor, and, when a state is given, its state rules, into what the pointer
 * meets and what a click does. zone_table lists the action records in order up to the first with
 * no kind. scan_zones claims the first zone holding a point, and locate_nav tests the edge and
 * centre regions from nav_bounds against the room's exits. A press must pass through
 * remember_press before decide_release, which counts a click only when press and release fall on
 * the same target. With InState set, the rules decide which kinds and exits exist; without it, the
 * raw JSON keys do.
 */
#include "core/interaction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

using json = nlohmann::json;

// Floors and saturates: 2.7 gives 2 and -0.5 gives -1; anything past the int range pins to the
// nearer limit, and NaN pins to the minimum.
int floor_to_int(double v) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    const double f = std::floor(v);
    if (!(f >= lo)) {  // also catches NaN
        return std::numeric_limits<int>::min();
    }
    if (f > hi) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(f);
}

// How far from the origin a drawing position may lie (see icon_position).
constexpr double kFarOff = 1 << 28;

// Halves toward minus infinity, so 3 gives 1 and -3 gives -2, where integer division would give
// -1.
int floor_half(int v) {
    return floor_to_int(static_cast<double>(v) / 2.0);
}

}  // namespace

const char* nav_name(Nav nav) {
    switch (nav) {
        case Nav::left:
            return "left";
        case Nav::right:
            return "right";
        case Nav::up:
            return "up";
        case Nav::down:
            return "down";
        case Nav::forward:
            return "forward";
        case Nav::backward:
            return "backward";
        case Nav::double_:
            return "double";
    }
    return "";
}

NavBounds nav_bounds(Size window, const NavigationSettings& nav) {
    const double w = window.w;
    const double h = window.h;
    NavBounds b{};
    // With a window 800 wide and a margin fraction of 0.1, ss_min_x is 80 and ss_max_x is 720;
    // each far bound is taken by subtraction, so both sides are equally wide.
    b.ss_min_x = floor_to_int(w * nav.edge_margin_width);
    b.ss_max_x = window.w - b.ss_min_x;
    b.ss_region_left = floor_to_int(w * nav.edge_region_breadth);
    b.ss_region_right = window.w - b.ss_region_left;
    b.ss_min_y = floor_to_int(h * nav.edge_margin_width);
    b.ss_max_y = window.h - b.ss_min_y;
    b.ss_region_up = floor_to_int(h * nav.edge_region_breadth);
    b.ss_region_down = window.h - b.ss_region_up;
    const int half_x = floor_to_int(w * nav.forward_region_width / 2.0);
    const int half_y = floor_to_int(h * nav.forward_region_width / 2.0);
    // The centre box is centred on the half window: an 800-wide window with a forward width of 0.5
    // gives half_x 200 and a box from 200 to 600.
    b.nf_min_x = floor_half(window.w) - half_x;
    b.nf_max_x = floor_half(window.w) + half_x;
    b.nf_min_y = floor_half(window.h) - half_y;
    b.nf_max_y = floor_half(window.h) + half_y;
    return b;
}

ExitSet exits_of(const json& exits, const InState& in) {
    ExitSet e;
    if (in) {
        const auto there = [&](Nav way) {
            // Any status other than absent counts, so an exit that is not open still shows its
            // region.
            return exit_in(in->rules, way, in->state).is != ExitIn::Is::absent;
        };
        e.left = there(Nav::left);
        e.right = there(Nav::right);
        e.up = there(Nav::up);
        e.down = there(Nav::down);
        e.forward = there(Nav::forward);
        e.backward = there(Nav::backward);
        return e;
    }
    // Without state, a key's presence is enough, whatever its value.
    e.left = exits.contains("left");
    e.right = exits.contains("right");
    e.up = exits.contains("up");
    e.down = exits.contains("down");
    e.forward = exits.contains("forward");
    e.backward = exits.contains("backward");
    return e;
}

std::vector<std::string> rooms_ahead(const json& room, const InState& in) {
    std::vector<std::string> out;
    const auto add = [&](const std::string& name) {
        if (std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    };
    if (!room.is_object()) {
        return out;
    }
    // This order fixes the order of the list; add drops repeats, so each room keeps its first
    // place.
    constexpr Nav kNearestFirst[] = {Nav::forward,  Nav::left, Nav::right,
                                     Nav::backward, Nav::up,   Nav::down};
    if (in) {
        for (const Nav way : kNearestFirst) {
            const ExitIn exit = exit_in(in->rules, way, in->state);
            if (exit.is == ExitIn::Is::open) {
                // Only open exits count here, unlike exits_of, which counts every exit that is not
                // absent.
                add(*exit.to);
            }
        }
    } else if (const auto exits = room.find("exits"); exits != room.end() && exits->is_object()) {
        for (const Nav way : kNearestFirst) {
            const auto it = exits->find(nav_name(way));
            if (it != exits->end() && it->is_string()) {
                add(it->get<std::string>());
            }
        }
    }
    // Rooms reached through action results come after the exits, in record order.
    for (const ExitResult& result : exit_results(room, in)) {
        add(result.target);
    }
    return out;
}

namespace {

// A zone's edges from a checked record's "rect".
void set_edges(Zone& zone, const json& rect) {
    // Relies on the rect having been checked as four numbers; get<double> also reads integers.
    zone.x1 = rect[0].get<double>();
    zone.y1 = rect[1].get<double>();
    zone.x2 = rect[2].get<double>();
    zone.y2 = rect[3].get<double>();
}

// The exit results of a room in a state: see exit_results.
std::vector<ExitResult> exit_results_in(const RoomInState& in) {
    std::vector<ExitResult> out;
    const auto add = [&](std::size_t i, const KindRule& kind, const char* name,
                         std::uint16_t item) {
        const json& entry = *kind.entry;
        const auto result = entry.find("result");
        if (result == entry.end() || *result != "exit") {
            return;
        }
        // A kind for which contents_in gives nothing adds no result.
        if (const std::string* target = contents_in(kind, in.state)) {
            out.push_back(ExitResult{i, name, *target, item});
        }
    };
    for (std::size_t i = 0; i < in.rules.records.size(); ++i) {
        const RecordRule& record = in.rules.records[i];
        for (std::size_t k = 0; k < kKindNames.size(); ++k) {
            if (const KindRule* kind = kind_in(record, k, in.state)) {
                // Plain kinds carry item 0; a with entry carries its item's number.
                add(i, *kind, kKindNames[k], 0);
            }
        }
        for (const auto& [item, kind] : record.with) {
            // The item must be held, and with_in must choose this very entry for it; comparing
            // addresses rules out a different entry of the record.
            if (in.state.items[item] && with_in(record, item, in.state) == &kind) {
                add(i, kind, "with", item);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<ExitResult> exit_results(const json& room, const InState& in) {
    if (in) {
        return exit_results_in(*in);
    }
    std::vector<ExitResult> out;
    if (!room.is_object()) {
        return out;
    }
    const auto actions = room.find("actions");
    if (actions == room.end() || !actions->is_array()) {
        return out;
    }
    // Unlike zone_table, this walks every record, past one with no kind. i counts non-object
    // records too, so it stays the record index.
    for (std::size_t i = 0; i < actions->size(); ++i) {
        const json& record = (*actions)[i];
        if (!record.is_object()) {
            continue;
        }
        for (const char* kind : {"look", "use", "go"}) {
            const auto entry = record.find(kind);
            if (entry == record.end() || !entry->is_object()) {
                continue;
            }
            const auto result = entry->find("result");
            const auto contents = entry->find("contents");
            if (result != entry->end() && *result == "exit" && contents != entry->end() &&
                contents->is_string()) {
                out.push_back(ExitResult{i, kind, contents->get<std::string>()});
            }
        }
    }
    return out;
}

// The tests run left, right, up, down, then centre, and the first match wins. side_rows keeps the
// side columns clear of the top and bottom margins, and edge_columns does the same for the top and
// bottom rows. Every comparison is strict, so a pixel on a bound belongs to no region.
std::optional<NavRegion> locate_nav(const NavBounds& b, Point p, const ExitSet& exits) {
    const int x = p.x;
    const int y = p.y;
    const bool side_rows = b.ss_min_y < y && y < b.ss_max_y;
    const bool edge_columns = b.ss_min_x < x && x < b.ss_max_x;
    if (x < b.ss_region_left && side_rows && exits.left) {
        return NavRegion{Nav::left, "chevron_left"};
    }
    if (x > b.ss_region_right && side_rows && exits.right) {
        return NavRegion{Nav::right, "chevron_right"};
    }
    if (y < b.ss_region_up && edge_columns && exits.up) {
        return NavRegion{Nav::up, "chevron_up"};
    }
    if (y > b.ss_region_down && edge_columns && exits.down) {
        return NavRegion{Nav::down, "chevron_down"};
    }
    const bool in_centre = b.nf_min_x < x && x < b.nf_max_x && b.nf_min_y < y && y < b.nf_max_y;
    if (in_centre) {
        // A region for a missing exit is never returned: with no centre exit, the box falls
        // through to nothing.
        if (exits.forward && exits.backward) {
            return NavRegion{Nav::double_, "arrow_double"};
        }
        if (exits.forward) {
            return NavRegion{Nav::forward, "arrow_forward"};
        }
        if (exits.backward) {
            return NavRegion{Nav::backward, "arrow_backward"};
        }
    }
    return std::nullopt;
}

Point nav_indicator_position(Nav nav, Size window, int padding, Size image) {
    // A window 800 wide and an image 33 wide place the image at 400 - 16 = 384.
    const int centre_x = floor_half(window.w) - floor_half(image.w);
    const int centre_y = floor_half(window.h) - floor_half(image.h);
    switch (nav) {
        case Nav::left:
            return {padding, centre_y};
        case Nav::right:
            // The right and bottom indicators sit padding pixels in from the far edge, measured
            // from the image's far side.
            return {window.w - image.w - padding, centre_y};
        case Nav::up:
            return {centre_x, padding};
        case Nav::down:
            return {centre_x, window.h - image.h - padding};
        case Nav::forward:
        case Nav::backward:
        case Nav::double_:
            return {centre_x, centre_y};
    }
    return {centre_x, centre_y};
}

KindSet kinds_of(const json& record) {
    KindSet k;
    // Presence of the key alone decides, whatever it holds.
    k.look = record.contains("look");
    k.use = record.contains("use");
    k.go = record.contains("go");
    return k;
}

KindSet kinds_of(const RecordRule& record, const GameState& state) {
    KindSet k;
    // kind_in is asked for indices 0, 1 and 2 as look, use and go; a nullptr from it counts as
    // absent.
    k.look = kind_in(record, 0, state) != nullptr;
    k.use = kind_in(record, 1, state) != nullptr;
    k.go = kind_in(record, 2, state) != nullptr;
    return k;
}

std::optional<const char*> icon_for(KindSet k) {
    // Pairs are tested first, so a record with all three kinds shows lookuse, and use with go but
    // no look shows use.
    if (k.look && k.use) {
        return "lookuse";
    }
    if (k.look && k.go) {
        return "lookgo";
    }
    if (k.look) {
        return "look";
    }
    if (k.use) {
        return "use";
    }
    if (k.go) {
        return "go";
    }
    return std::nullopt;
}

ZoneTable zone_table(const json& room, const InState& in) {
    ZoneTable zones;
    const auto actions = room.find("actions");
    // A room without actions gives an empty table, which claims nothing.
    if (actions == room.end()) {
        return zones;
    }
    zones.reserve(actions->size());
    for (std::size_t i = 0; i < actions->size(); ++i) {
        const json& record = (*actions)[i];
        Zone zone;
        // record points into `room`, so the table is valid only while that JSON lives.
        zone.record = &record;
        zone.index = i;
        zone.kinds = kinds_of(record);
        if (in) {
            // Indexes the rules by action position, so they must hold one record rule per action,
            // in the same order.
            const RecordRule& rule = in->rules.records[i];
            if (!holds(rule.when, in->state)) {
                // A record whose when fails is left out altogether rather than ending the scan;
                // index keeps the record number, so gaps appear.
                continue;
            }
            if (rule.written_kind()) {
                zone.kinds = kinds_of(rule, in->state);
                if (!zone.kinds.any()) {
                    continue;
                }
            } else if (!rule.with.empty()) {
                // Only an item used on it answers; without look, use or go
                // written it would otherwise end the scan.
                continue;
            }
        }
        const auto icon = icon_for(zone.kinds);
        if (!icon) {
            // The first record with no kind goes in as a terminator with a null icon and no edges,
            // and nothing after it is read.
            zones.push_back(zone);
            break;
        }
        zone.icon = *icon;
        set_edges(zone, record["rect"]);
        zones.push_back(zone);
    }
    return zones;
}

ZoneTable item_zone_table(const RoomInState& in) {
    ZoneTable zones;
    for (std::size_t i = 0; i < in.rules.records.size(); ++i) {
        const RecordRule& rule = in.rules.records[i];
        if (!holds(rule.when, in.state)) {
            continue;
        }
        Zone zone;
        zone.record = rule.record;
        zone.index = i;
        zone.kinds = kinds_of(rule, in.state);
        // A record with neither a written kind nor a with entry ends the table, as in zone_table.
        if (!rule.written_kind() && rule.with.empty()) {
            zones.push_back(zone);
            break;
        }
        // Each record that holds and has a written kind or a with entry gets the use icon,
        // whatever its kinds are.
        zone.icon = "use";
        set_edges(zone, (*rule.record)["rect"]);
        zones.push_back(zone);
    }
    return zones;
}

ZoneScan scan_zones(const ZoneTable& zones, Point p) {
    ZoneScan scan;
    const double x = p.x;
    const double y = p.y;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const Zone& zone = zones[i];
        if (zone.icon == nullptr) {
            scan.outcome = ScanOutcome::stopped;
            return scan;
        }
        // Strict comparisons leave the edges outside; the first zone in table order wins, so
        // earlier records cover later ones where they overlap.
        if (zone.x1 < x && x < zone.x2 && zone.y1 < y && y < zone.y2) {
            scan.outcome = ScanOutcome::claimed;
            scan.record = zone.record;
            scan.icon = zone.icon;
            scan.index = zone.index;
            scan.zone = &zone;
            return scan;
        }
    }
    // Falling off the end returns the scan as constructed, with nothing claimed.
    return scan;
}

ZoneScan scan_zones(const json& room, Point p, const InState& in) {
    ZoneScan scan = scan_zones(zone_table(room, in), p);
    // record and icon still point into room and at string literals, so only zone has to be
    // cleared.
    scan.zone = nullptr;  // the table is gone
    return scan;
}

Point icon_position(const json& rect, Size icon) {
    Zone zone;
    set_edges(zone, rect);
    return icon_position(zone, icon);
}

Point icon_position(const Zone& zone, Size icon) {
    const double x1 = zone.x1;
    const double y1 = zone.y1;
    const double x2 = zone.x2;
    const double y2 = zone.y2;
    // A fractional edge is rounded down with the half extent, so whole-number
    // zones come out exactly as x1 + floor((x2 - x1) / 2) - floor(iw / 2).
    // A zone can be far larger than any window (its edges are any JSON
    // numbers), so the corner is kept within kFarOff: still far outside every
    // window, but small enough that a blit adding the icon's extent to it
    // cannot overflow.
    const auto corner = [](double edge, double extent, int icon_extent) {
        // For a zone from 10 to 51 and an icon 16 wide: floor(10 + floor(20.5)) - 8 = 22.
        const double v =
            std::floor(edge + std::floor(extent / 2.0)) - std::floor(icon_extent / 2.0);
        if (std::isnan(v)) {
            // A NaN corner is placed at kFarOff, well away from every window; infinities clamp to
            // plus or minus kFarOff.
            return static_cast<int>(kFarOff);
        }
        return static_cast<int>(std::clamp(v, -kFarOff, kFarOff));
    };
    return {corner(x1, x2 - x1, icon.w), corner(y1, y2 - y1, icon.h)};
}

void remember_press(Cursor& cursor) {
    // A record takes precedence over a region; a press on neither leaves last_click as it was.
    if (cursor.action != nullptr) {
        cursor.last_click = cursor.action;
    } else if (cursor.nav) {
        cursor.last_click = *cursor.nav;
    }
}

ReleaseOutcome decide_release(int button, const Cursor& cursor) {
    // The kinds come from the record's JSON keys; with no action, the set is empty.
    return decide_release(button, cursor,
                          cursor.action != nullptr ? kinds_of(*cursor.action) : KindSet{});
}

ReleaseOutcome decide_release(int button, const Cursor& cursor, KindSet k) {
    ReleaseOutcome out;
    const bool left = button == 1;
    const auto* remembered_record = std::get_if<ActionRecord>(&cursor.last_click);
    // A full click needs the release to land on the same record that was pressed.
    if (cursor.action != nullptr && remembered_record != nullptr &&
        *remembered_record == cursor.action) {
        out.row = ReleaseOutcome::Row::action;
        if (left) {
            out.debug_line = "FULL LEFT CLICK IN ACTION ZONE";
            if (k.look) {
                out.kind = "look";
            } else if (k.use) {
                out.kind = "use";
            } else if (k.go) {
                out.kind = "go";
            }
        } else {
            // The second button never looks: it gives use, else go, and a record with only look
            // gets the action row with no kind.
            out.debug_line = "FULL RIGHT CLICK IN ACTION ZONE";
            if (k.use) {
                out.kind = "use";
            } else if (k.go) {
                out.kind = "go";
            }
        }
        return out;
    }
    const auto* remembered_nav = std::get_if<Nav>(&cursor.last_click);
    if (cursor.nav && remembered_nav != nullptr && *remembered_nav == *cursor.nav) {
        const Nav nav = *cursor.nav;
        if (left) {
            out.row = ReleaseOutcome::Row::nav;
            out.debug_line = std::string("FULL LEFT CLICK IN NAV REGION: ") + nav_name(nav);
            // The double box answers the first button by going forward.
            out.direction = nav == Nav::double_ ? Nav::forward : nav;
            out.close_box = true;
            return out;
        }
        // The second button goes only backward, from the backward or double box; on an edge region
        // it falls through.
        if (nav == Nav::backward || nav == Nav::double_) {
            out.row = ReleaseOutcome::Row::nav;
            out.debug_line = std::string("FULL RIGHT CLICK IN NAV REGION: ") + nav_name(nav);
            out.direction = Nav::backward;
            out.close_box = true;
            return out;
        }
    }
    // Every other release, including one away from the pressed target, only closes the text box.
    out.close_box = true;
    return out;
}

Rect textbox_rect(Size window, const GuiSettings& gui) {
    // Anchored to the bottom: a window 600 high with a bottom margin of 20 and a box 120 high puts
    // the box's top at 460.
    return {gui.textbox_margin_sides, window.h - gui.textbox_margin_bottom - gui.textbox_height,
            window.w - 2 * gui.textbox_margin_sides, gui.textbox_height};
}

}  // namespace tarnwick
