/*
 * Checks `analyse_reach` against hand-worked rooms and against a pixel-by-pixel reference. The
 * reference calls `scan_zones` and `locate_nav` at every pixel of a small window. `analyse_reach`
 * reports, for each action record, whether any pixel reaches it or which earlier zones claim it.
 * For each exit, it reports whether some pixel of its region is free of zones. The hand-worked
 * cases pin down strict edges, clipping, covering lists and blocked exits. `capped_list`, which
 * shortens lists of names, is checked separately.
 */
#include "check/reach.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/interaction.hpp"

namespace tarnwick::authoring {
namespace {

using json = nlohmann::json;

// 640 x 480: edge strips up to x < 128 / x > 512 (rows 48 < y < 432), up to
// y < 96 / y > 384 (columns 64 < x < 576); centre box 240 < x < 400, 180 < y < 300.
constexpr Size kWindow{640, 480};
// Passed unchanged both to `analyse_reach` and to `nav_bounds`, so the analysis and the reference
// scan use the same region bounds.
const NavigationSettings kNav{0.1, 0.2, 0.25, 4};

json look() {
    return json{{"result", "text"}, {"contents", "x"}};
}

// The rect is two corners, x1, y1, x2, y2, and only pixels strictly between them belong to the
// zone. With `kind` false the record has no action, which makes it the kindless record the cases
// below use.
json zone(std::vector<double> rect, bool kind = true) {
    json r{{"rect", rect}};
    if (kind) {
        r["look"] = look();
    }
    return r;
}

// `covered_by` lists, for each zone, the zones that claim its pixels in the engine's scan. It is
// empty unless the zone's state is covered.
struct ZoneCase {
    const char* name;
    std::vector<json> actions;
    std::vector<ZoneState> states;
    std::vector<std::vector<std::size_t>> covered_by;  // per zone
};

TEST(AnalyseReach, ZoneStates) {
    using S = ZoneState;
    // Edges are strict, so rect 10..12 holds only pixel 11 and 10..11 holds none. In the union
    // case, zone 0 claims columns 101..200 and zone 1 claims 200..299, which together cover zone
    // 2's 151..249. In the last case, column 200 belongs only to the later zone.
    const ZoneCase cases[] = {
        {"one zone inside another is covered",
         {zone({100, 100, 300, 300}), zone({150, 150, 200, 200})},
         {S::reachable, S::covered},
         {{}, {0}}},
        {"covered by the union of two zones, neither alone",
         {zone({100, 100, 201, 300}), zone({199, 100, 300, 300}), zone({150, 150, 250, 250})},
         {S::reachable, S::reachable, S::covered},
         {{}, {}, {0, 1}}},
        {"a kindless record ends the scan for everything after it",
         {zone({0, 0, 50, 50}), zone({300, 300, 310, 310}, false), zone({400, 400, 450, 450})},
         {S::reachable, S::kindless, S::after_kindless},
         {{}, {}, {}}},
        {"x, y, w, h written as corners is empty; edges are outside",
         {zone({100, 100, 50, 50}), zone({10, 10, 11, 11}), zone({10, 10, 12, 12})},
         {S::empty, S::empty, S::reachable},
         {{}, {}, {}}},
        {"a zone beyond the window is outside",
         {zone({639, 0, 800, 100}), zone({-50, -50, 0, 10})},
         {S::outside, S::outside},
         {{}, {}}},
        {"a later zone sticking out one pixel is reachable",
         {zone({100, 100, 200, 200}), zone({100, 100, 201, 200})},
         {S::reachable, S::reachable},
         {{}, {}}},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        const json room{{"image", "a.png"}, {"exits", json::object()}, {"actions", c.actions}};
        const RoomReach reach = analyse_reach(room, kWindow, kNav);
        ASSERT_EQ(reach.zones.size(), c.states.size());
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            SCOPED_TRACE(i);
            // Compared by name, so a failure prints readable states.
            EXPECT_STREQ(zone_state_name(reach.zones[i].state), zone_state_name(c.states[i]));
            EXPECT_EQ(reach.zones[i].covered_by, c.covered_by[i]);
        }
    }
}

TEST(AnalyseReach, InsideIsClippedToTheWindow) {
    const json room{{"image", "a.png"},
                    {"exits", json::object()},
                    {"actions", {zone({10, 10, 12, 12}), zone({600, -20, 700, 30})}}};
    const RoomReach reach = analyse_reach(room, kWindow, kNav);
    // Rect 600, -20, 700, 30 has pixels 601..699 by -19..29. Clipped to the 640 by 480 window that
    // is 601..639 by 0..29, which gives width 39 and height 30.
    EXPECT_EQ(reach.zones[0].inside, (Rect{11, 11, 1, 1}));
    EXPECT_FALSE(reach.zones[0].partly_outside);
    EXPECT_EQ(reach.zones[1].inside, (Rect{601, 0, 39, 30}));
    EXPECT_TRUE(reach.zones[1].partly_outside);
}

// Forward and backward share the one centre region (`Nav::double_`), so both share one expected
// result. The left strip is blocked only by the zone over the whole window.
TEST(AnalyseReach, ExitsBlockedByZones) {
    const json exits{{"left", "l.json"}, {"forward", "f.json"}, {"backward", "b.json"}};
    struct Case {
        const char* name;
        std::vector<json> actions;
        bool left, centre;
        std::vector<std::size_t> centre_blocked_by;
    } cases[] = {
        {"no zones", {}, true, true, {}},
        {"a zone over the whole centre box", {zone({240, 180, 400, 300})}, true, false, {0}},
        {"one column of the centre box left free", {zone({241, 180, 400, 300})}, true, true, {}},
        {"two zones that cover it together",
         {zone({200, 100, 321, 400}), zone({319, 100, 500, 400})},
         true,
         false,
         {0, 1}},
        {"a kindless record covers nothing", {zone({0, 0, 640, 480}, false)}, true, true, {}},
        {"the whole window", {zone({-1, -1, 640, 480})}, false, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json room{{"image", "a.png"}, {"exits", exits}, {"actions", c.actions}};
        const RoomReach reach = analyse_reach(room, kWindow, kNav);
        ASSERT_EQ(reach.exits.size(), 3u);
        EXPECT_EQ(reach.exits.at("left").reachable, c.left);
        EXPECT_EQ(reach.exits.at("forward").nav, Nav::double_);
        EXPECT_EQ(reach.exits.at("forward").reachable, c.centre);
        EXPECT_EQ(reach.exits.at("backward").reachable, c.centre);
        EXPECT_EQ(reach.exits.at("forward").blocked_by, c.centre_blocked_by);
    }
}

// What the engine itself does at every pixel of a small window, against what
// the analysis says of whole cells: random rooms with overlapping zones, edges
// on and between pixels, zones sticking out of the window and records with
// no kind.
TEST(AnalyseReach, AgreesWithTheZoneScanAtEveryPixel) {
    constexpr Size kSmall{48, 36};
    std::mt19937 rng(7);
    // Draws an integer from -8 to 2 * extent + 16 and halves it. For width 48 that gives -4 to 56
    // in steps of 0.5, so edges fall both on and between pixels and reach past both sides of the
    // window.
    auto coord = [&](int extent) {
        return static_cast<double>(std::uniform_int_distribution<int>(-8, 2 * extent + 16)(rng)) /
               2.0;
    };
    const json exits{{"left", "l.json"}, {"up", "u.json"}, {"forward", "f.json"}};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        json actions = json::array();
        const int n = std::uniform_int_distribution<int>(1, 30)(rng);
        for (int i = 0; i < n; ++i) {
            double x1 = coord(kSmall.w), x2 = coord(kSmall.w);
            double y1 = coord(kSmall.h), y2 = coord(kSmall.h);
            // Roughly one zone in eight keeps its corners in draw order, which can make it empty.
            // Roughly one in forty has no kind.
            if (rng() % 8 != 0) {  // mostly well-formed
                std::tie(x1, x2) = std::minmax(x1, x2);
                std::tie(y1, y2) = std::minmax(y1, y2);
            }
            actions.push_back(zone({x1, y1, x2, y2}, rng() % 40 != 0));
        }
        const json room{{"image", "a.png"}, {"exits", exits}, {"actions", actions}};
        const RoomReach reach = analyse_reach(room, kSmall, kNav);

        const ZoneTable table = zone_table(room);
        const NavBounds b = nav_bounds(kSmall, kNav);
        const ExitSet set = exits_of(exits);
        std::vector<bool> claims(actions.size(), false);
        std::vector<std::set<std::size_t>> covering(actions.size());
        std::map<Nav, bool> shown;
        std::map<Nav, std::set<std::size_t>> blocking;
        for (int y = 0; y < kSmall.h; ++y) {
            for (int x = 0; x < kSmall.w; ++x) {
                const ZoneScan scan = scan_zones(table, Point{x, y});
                const auto region = locate_nav(b, Point{x, y}, set);
                // A pixel no zone claims shows its exit region, if it lies in one.
                if (scan.outcome != ScanOutcome::claimed) {
                    if (region) {
                        shown[region->nav] = true;
                    }
                    continue;
                }
                claims[scan.index] = true;
                if (region) {
                    blocking[region->nav].insert(scan.index);
                }
                // Every other zone whose open rect holds this pixel counts the claiming zone as
                // covering it. A rect with reversed corners can hold no pixel here.
                for (std::size_t i = 0; i < actions.size(); ++i) {
                    const json& r = actions[i]["rect"];
                    if (i != scan.index && r[0].get<double>() < x && x < r[2].get<double>() &&
                        r[1].get<double>() < y && y < r[3].get<double>()) {
                        covering[i].insert(scan.index);
                    }
                }
            }
        }
        for (std::size_t i = 0; i < actions.size(); ++i) {
            SCOPED_TRACE(i);
            const ZoneReach& z = reach.zones[i];
            // A zone is reachable exactly when the scan gave it at least one pixel.
            EXPECT_EQ(z.state == ZoneState::reachable, claims[i]);
            if (z.state == ZoneState::covered) {
                const std::vector<std::size_t> all(covering[i].begin(), covering[i].end());
                EXPECT_EQ(z.covered_count, all.size());
                // `std::set` keeps indices ascending, so the expected list is the lowest
                // `kListedCovering` of them. The count must still include all of them.
                EXPECT_EQ(z.covered_by,
                          std::vector<std::size_t>(
                              all.begin(), all.begin() + std::min(all.size(), kListedCovering)));
            }
        }
        for (const auto& [key, er] : reach.exits) {
            SCOPED_TRACE(key);
            // `operator[]` yields false for a region no free pixel reached, which is also the case
            // for a region with no pixels at all.
            EXPECT_EQ(er.reachable, shown[er.nav]);
            if (!er.reachable) {
                const auto& by = blocking[er.nav];
                EXPECT_EQ(er.blocked_by, std::vector<std::size_t>(by.begin(), by.end()));
            }
        }
    }
}

// Many zones covering one: the list keeps the first few, the count all.
TEST(AnalyseReach, CoveringZonesAreCountedBeyondTheList) {
    // Strip i has pixels 101 + 5i to 105 + 5i, so the strips touch without overlapping. The last
    // zone spans pixels 111..279, which meets strips 2 (111..115) through 35 (276..280), 34 strips
    // in all.
    json actions = json::array();
    for (int i = 0; i < 40; ++i) {
        actions.push_back(zone({100.0 + 5 * i, 100, 106.0 + 5 * i, 200}));
    }
    actions.push_back(zone({110, 120, 280, 180}));
    const json room{{"image", "a.png"}, {"exits", json::object()}, {"actions", actions}};
    const RoomReach reach = analyse_reach(room, kWindow, kNav);
    const ZoneReach& z = reach.zones.back();
    EXPECT_EQ(z.state, ZoneState::covered);
    EXPECT_EQ(z.covered_count, 34u);  // strips 2 to 35
    // The count goes past the list, and the list starts at the lowest covering index.
    ASSERT_EQ(z.covered_by.size(), kListedCovering);
    EXPECT_EQ(z.covered_by.front(), 2u);
}

TEST(CappedList, NamesTheFirstAndCountsTheRest) {
    const std::vector<std::string> abcd{"a", "b", "c", "d"};
    EXPECT_EQ(capped_list({"a"}, 1), "a");
    EXPECT_EQ(capped_list({"a", "b"}, 2), "a and b");
    EXPECT_EQ(capped_list({"a", "b", "c"}, 3), "a, b and c");
    // With four names and a total of four, three are named and the fourth is counted. The
    // remainder is written with thousands separators, as in 1207 - 3 = 1,204.
    EXPECT_EQ(capped_list(abcd, 4), "a, b, c and 1 other");
    EXPECT_EQ(capped_list(abcd, 1207), "a, b, c and 1,204 others");
    // A third argument of 1 names only the first entry, so 1205 - 1 = 1,204 are counted.
    EXPECT_EQ(capped_list({"a"}, 1205, 1), "a and 1,204 others");
}

TEST(AnalyseReach, UnknownExitKeysAreNoRegions) {
    // "Left" and "back" are not among the exit keys the other tests use. The room also has no
    // "actions" member at all.
    const json room{{"image", "a.png"}, {"exits", {{"Left", "x.json"}, {"back", "y.json"}}}};
    EXPECT_TRUE(analyse_reach(room, kWindow, kNav).exits.empty());
}

}  // namespace
}  // namespace tarnwick::authoring
