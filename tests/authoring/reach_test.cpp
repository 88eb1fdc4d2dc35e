#include "authoring/reach.hpp"

#include <gtest/gtest.h>

namespace tarnwick::authoring {
namespace {

using json = nlohmann::json;

// 640 x 480: edge strips up to x < 128 / x > 512 (rows 48 < y < 432), up to
// y < 96 / y > 384 (columns 64 < x < 576); centre box 240 < x < 400, 180 < y < 300.
constexpr Size kWindow{640, 480};
const NavigationSettings kNav{0.1, 0.2, 0.25, 4};

json look() {
    return json{{"result", "text"}, {"contents", "x"}};
}

json zone(std::vector<double> rect, bool kind = true) {
    json r{{"rect", rect}};
    if (kind) {
        r["look"] = look();
    }
    return r;
}

struct ZoneCase {
    const char* name;
    std::vector<json> actions;
    std::vector<ZoneState> states;
    std::vector<std::vector<std::size_t>> covered_by;  // per zone
};

TEST(AnalyseReach, ZoneStates) {
    using S = ZoneState;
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
    EXPECT_EQ(reach.zones[0].inside, (Rect{11, 11, 1, 1}));
    EXPECT_FALSE(reach.zones[0].partly_outside);
    EXPECT_EQ(reach.zones[1].inside, (Rect{601, 0, 39, 30}));
    EXPECT_TRUE(reach.zones[1].partly_outside);
}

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

TEST(AnalyseReach, UnknownExitKeysAreNoRegions) {
    const json room{{"image", "a.png"}, {"exits", {{"Left", "x.json"}, {"back", "y.json"}}}};
    EXPECT_TRUE(analyse_reach(room, kWindow, kNav).exits.empty());
}

}  // namespace
}  // namespace tarnwick::authoring
