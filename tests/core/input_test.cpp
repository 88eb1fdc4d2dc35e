#include "core/input.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

using json = nlohmann::json;

const Size kWindow{800, 600};
const NavigationSettings kNav{0.05, 0.1, 0.3, 10};

// A room whose records are given as rects; every record offers look unless
// its rect is null (a record with no kind).
json room_of(const std::vector<json>& rects) {
    json room = {{"image", "a.png"}, {"exits", json::object()}, {"actions", json::array()}};
    for (const json& r : rects) {
        json record = {{"rect", r.is_null() ? json{0, 0, 1, 1} : r}};
        if (!r.is_null()) {
            record["look"] = {{"result", "text"}, {"contents", "x"}};
        }
        room["actions"].push_back(record);
    }
    return room;
}

TEST(ReadingOrder, LinesFromTheTopEachFromTheLeft) {
    const struct {
        const char* name;
        std::vector<json> rects;
        std::vector<std::size_t> order;  // record indices
    } cases[] = {
        {"one line, written right to left", {{500, 100, 600, 200}, {100, 100, 200, 200}}, {1, 0}},
        {"two lines",
         {{100, 300, 200, 400}, {500, 100, 600, 200}, {100, 100, 200, 200}},
         {2, 1, 0}},
        // The second zone's centre (y 170) lies inside the first's edges: one line.
        {"a zone a little lower is on the same line",
         {{500, 100, 600, 200}, {100, 140, 200, 200}},
         {1, 0}},
        // A tall zone on the left starts the line; a zone beside it whose centre
        // lies within its height joins it, one below its bottom does not.
        {"a tall zone gathers its neighbours",
         {{100, 100, 200, 500}, {300, 380, 400, 420}, {300, 80, 400, 120}, {300, 520, 400, 560}},
         {2, 0, 1, 3}},
        {"a record with no kind ends the order",
         {{100, 100, 200, 200}, nullptr, {0, 0, 50, 50}},
         {0}},
        {"empty and outside zones are left out",
         {{300, 300, 300, 400}, {900, 100, 1000, 200}, {100, 100, 200, 200}, {-50, -50, 0, 0}},
         {2}},
        {"equal centres keep the record order",
         {{100, 100, 200, 200}, {100, 100, 200, 200}},
         {0, 1}},
        {"no zones", {}, {}},
    };
    for (const auto& c : cases) {
        const ZoneTable zones = zone_table(room_of(c.rects));
        std::vector<std::size_t> got;
        for (const std::size_t i : reading_order(zones, kWindow)) {
            got.push_back(zones[i].index);
        }
        EXPECT_EQ(got, c.order) << c.name;
    }
}

TEST(StepFocus, TabAndShiftTabGoRound) {
    // Reading order: record 2, record 0, record 1.
    const ZoneTable zones =
        zone_table(room_of({{400, 100, 500, 200}, {100, 400, 200, 500}, {100, 100, 200, 200}}));
    using Opt = std::optional<std::size_t>;
    const struct {
        Opt from;
        bool backward;
        Opt to;
    } cases[] = {
        {std::nullopt, false, 2},
        {std::nullopt, true, 1},
        {2, false, 0},
        {0, false, 1},
        {1, false, 2},
        {2, true, 1},
        {0, true, 2},
        {7, false, 2},  // a record no longer there: as from nothing
        {7, true, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step_focus(zones, kWindow, c.from, c.backward), c.to)
            << "from " << (c.from ? std::to_string(*c.from) : "nothing")
            << (c.backward ? " back" : " on");
    }
    EXPECT_EQ(step_focus(zone_table(room_of({})), kWindow, std::nullopt, false), std::nullopt);
}

TEST(TargetAt, JudgedWhereTheFingerLandsAlone) {
    // A zone, then a record with no kind over the left edge strip.
    json room = room_of({{100, 100, 300, 300}, nullptr});
    room["actions"][1]["rect"] = {0, 0, 80, 600};
    room["exits"] = {{"left", "l.json"}, {"forward", "f.json"}};
    const ZoneTable zones = zone_table(room);
    const ExitSet exits = exits_of(room["exits"]);
    const NavBounds b = nav_bounds(kWindow, kNav);
    const ActionRecord zone = &room["actions"][0];
    EXPECT_EQ(target_at(zones, b, exits, {150, 150}), TapTarget{zone});
    // The scan stops at the kindless record, which claims nothing: the region
    // under the finger answers, never a record seen earlier.
    EXPECT_EQ(target_at(zones, b, exits, {40, 300}), TapTarget{Nav::left});
    EXPECT_EQ(target_at(zones, b, exits, {400, 300}), TapTarget{Nav::forward});
    EXPECT_EQ(target_at(zones, b, exits, {700, 300}), TapTarget{});
}

std::string name_of(const TapTarget& t, const json& a, const json& b) {
    if (const auto* r = std::get_if<ActionRecord>(&t)) {
        return *r == &a ? "A" : *r == &b ? "B" : "?";
    }
    if (const auto* n = std::get_if<Nav>(&t)) {
        return nav_name(*n);
    }
    return "-";
}

TEST(DecideTap, PairsOfTaps) {
    // Two records with equal contents are two targets.
    const json a = {{"rect", {0, 0, 1, 1}}};
    const json b = a;
    const TapTarget A{&a};
    const TapTarget B{&b};
    const TapTarget left{Nav::left};
    const TapTarget fwd{Nav::forward};
    const TapTarget none{};
    using D = TapOutcome::Does;
    const struct {
        TapTarget first, second;
        bool one_tap;
        D first_does, second_does;
    } cases[] = {
        {A, A, false, D::preview, D::act},
        {left, left, false, D::preview, D::act},
        // A second tap on another target previews it and never acts.
        {A, B, false, D::preview, D::preview},
        {A, left, false, D::preview, D::preview},
        {left, A, false, D::preview, D::preview},
        {left, fwd, false, D::preview, D::preview},
        {fwd, left, false, D::preview, D::preview},
        {A, none, false, D::preview, D::nothing},
        {none, A, false, D::nothing, D::preview},
        {none, none, false, D::nothing, D::nothing},
        // With one tap acting, each tap acts on where it lands.
        {A, B, true, D::act, D::act},
        {left, A, true, D::act, D::act},
        {A, none, true, D::act, D::nothing},
    };
    for (const auto& c : cases) {
        TapState state;
        const std::string label = name_of(c.first, a, b) + " then " + name_of(c.second, a, b) +
                                  (c.one_tap ? " (one tap acts)" : "");
        const TapOutcome first = decide_tap(state, c.first, c.one_tap);
        const TapOutcome second = decide_tap(state, c.second, c.one_tap);
        EXPECT_EQ(first.does, c.first_does) << label;
        EXPECT_EQ(second.does, c.second_does) << label;
        // Whatever the second tap does, it is about where it landed.
        EXPECT_EQ(second.target, c.second) << label;
        EXPECT_EQ(second.button, 1) << label;
    }
}

TEST(DecideTap, ActingClearsThePreviewAndALongPressIsTheSecondButton) {
    const json a = {{"rect", {0, 0, 1, 1}}};
    const TapTarget A{&a};
    TapState state;
    decide_tap(state, A, false);
    EXPECT_EQ(decide_tap(state, A, false).does, TapOutcome::Does::act);
    EXPECT_EQ(decide_tap(state, A, false).does, TapOutcome::Does::preview);

    const TapOutcome press = decide_long_press(state, TapTarget{Nav::backward});
    EXPECT_EQ(press.does, TapOutcome::Does::act);
    EXPECT_EQ(press.button, 3);
    EXPECT_EQ(press.target, TapTarget{Nav::backward});
    EXPECT_EQ(state.previewed, TapTarget{});
    EXPECT_EQ(decide_long_press(state, TapTarget{}).does, TapOutcome::Does::nothing);
}

}  // namespace
}  // namespace tarnwick
