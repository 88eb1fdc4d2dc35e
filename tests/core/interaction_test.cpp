/*
 * Checks the core interaction rules without opening a window. It covers which rooms follow a room,
 * the pixel bounds of the navigation regions, which region holds a point, where indicators and
 * zone icons sit, how a point scans a room's action records, how a press and release pair becomes
 * a release outcome, and where the text box goes. Most tables share one 800 x 600 window and one
 * set of navigation settings, so the numbers worked out in NavBounds.WorkedExample carry through
 * the pointer, indicator and icon tables. The click tests fill a Cursor by hand, as the last frame
 * would leave it, before calling remember_press or decide_release.
 */
#include "core/interaction.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using json = nlohmann::json;

// The pointer, indicator and zone tables assume this 800 x 600 window, so their numbers (40, 80,
// 280, 368 and so on) follow from it.
const Size kWindow{800, 600};
// With kWindow, the first three fractions give margins of 40 x 30, edge strips 80 x 60 deep and a
// 240 x 180 centre box.
const NavigationSettings kNav{0.05, 0.1, 0.3, 10};
// Every exit is present, so a region answers wherever its bounds reach, and where regions overlap
// only locate_nav's own precedence decides.
const ExitSet kAllExits{true, true, true, true, true, true};

// Turns locate_nav's optional result into the region's name, or "nothing" when no region with an
// exit holds the point, so table rows compare as strings.
std::string located(Point p, const ExitSet& exits) {
    const auto r = locate_nav(nav_bounds(kWindow, kNav), p, exits);
    return r ? nav_name(r->nav) : "nothing";
}

// Exits come first in a fixed order (forward, left, right, backward, up, down). Then come the
// contents of each "exit" result in record order, skipping rooms already listed, so l.json appears
// once. Text results are not rooms. A record with no kind is passed over without ending the list.
// Input that is not an object yields nothing.
TEST(RoomsAhead, ExitsNearestFirstThenExitResultsEachOnce) {
    const struct {
        const char* name;
        const char* room;
        std::vector<std::string> ahead;
    } cases[] = {
        {"no exits, no actions", R"({"image": "a.png", "exits": {}})", {}},
        {"exits in their order, not the file's",
         R"({"exits": {"down": "d.json", "left": "l.json", "forward": "f.json",
                       "backward": "b.json", "up": "u.json", "right": "r.json"}})",
         {"f.json", "l.json", "r.json", "b.json", "u.json", "d.json"}},
        {"exit results after the exits, each room once",
         R"({"exits": {"left": "l.json"},
             "actions": [{"rect": [0, 0, 1, 1], "look": {"result": "text", "contents": "t.json"},
                          "go": {"result": "exit", "contents": "g.json"}},
                         {"rect": [0, 0, 1, 1], "use": {"result": "exit", "contents": "l.json"}},
                         {"rect": [0, 0, 1, 1]},
                         {"rect": [0, 0, 1, 1], "use": {"result": "exit", "contents": "u.json"}}]})",
         {"l.json", "g.json", "u.json"}},
        {"not a room", "[1, 2]", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rooms_ahead(json::parse(c.room)), c.ahead) << c.name;
    }
}

// Each near bound is a fraction of the window side, floored (0.05 x 800 = 40, 0.1 x 800 = 80), and
// each far bound is the side minus it (760, 720). The centre box is the window centre plus or
// minus half of 0.3 times each side: 400 +/- 120 and 300 +/- 90.
TEST(NavBounds, WorkedExample) {
    const NavBounds b = nav_bounds(kWindow, kNav);
    EXPECT_EQ(b.ss_min_x, 40);
    EXPECT_EQ(b.ss_max_x, 760);
    EXPECT_EQ(b.ss_region_left, 80);
    EXPECT_EQ(b.ss_region_right, 720);
    EXPECT_EQ(b.ss_min_y, 30);
    EXPECT_EQ(b.ss_max_y, 570);
    EXPECT_EQ(b.ss_region_up, 60);
    EXPECT_EQ(b.ss_region_down, 540);
    EXPECT_EQ(b.nf_min_x, 280);
    EXPECT_EQ(b.nf_max_x, 520);
    EXPECT_EQ(b.nf_min_y, 210);
    EXPECT_EQ(b.nf_max_y, 390);
}

// Near bounds floor 0.05 x 801 = 40.05 to 40, and far ones subtract from the full 801, giving 761
// and 721. The centre box works from the floored half, so it matches the 800 x 600 box.
TEST(NavBounds, OddWindowHalvesAreRoundedDownAndAxesKeptApart) {
    // 801 x 601: the halves are 400 and 300, the centre half extents
    // floor(120.15) = 120 and floor(90.15) = 90.
    const NavBounds b = nav_bounds({801, 601}, kNav);
    EXPECT_EQ(b.ss_min_x, 40);
    EXPECT_EQ(b.ss_max_x, 761);
    EXPECT_EQ(b.ss_region_left, 80);
    EXPECT_EQ(b.ss_region_right, 721);
    EXPECT_EQ(b.ss_min_y, 30);
    EXPECT_EQ(b.ss_max_y, 571);
    EXPECT_EQ(b.ss_region_up, 60);
    EXPECT_EQ(b.ss_region_down, 541);
    EXPECT_EQ(b.nf_min_x, 280);
    EXPECT_EQ(b.nf_max_x, 520);
    EXPECT_EQ(b.nf_min_y, 210);
    EXPECT_EQ(b.nf_max_y, 390);
}

// 0.29 is stored a little below 0.29, so its double product with 800 falls just short of 232 and
// flooring gives 231. A zero centre fraction leaves a box of no width.
TEST(NavBounds, ProductsAreRoundedDownInDoublePrecision) {
    EXPECT_EQ(nav_bounds({800, 600}, {0.0, 0.29, 0.0, 0}).ss_region_left, 231);
    const NavBounds empty_centre = nav_bounds(kWindow, {0.05, 0.1, 0.0, 10});
    EXPECT_EQ(empty_centre.nf_min_x, empty_centre.nf_max_x);
}

// Bounds are strict: a point on a region's inner edge (x 80, x 720, y 540, x 280) belongs to none.
// Where the left and up strips overlap, as at (60, 45), left wins unless the room has no left
// exit. The centre box answers "double" when both forward and backward exist, the single one
// otherwise. The margins and corners beyond the strips answer nothing.
TEST(LocateNav, PointerTable) {
    // Each variant of the full set drops exits to show which region takes over a point or falls
    // silent.
    ExitSet no_left = kAllExits;
    no_left.left = false;
    ExitSet forward_only = kAllExits;
    forward_only.backward = false;
    ExitSet backward_only = kAllExits;
    backward_only.forward = false;
    ExitSet no_centre = kAllExits;
    no_centre.forward = no_centre.backward = false;
    // One exit each, so that a point just outside a region's edge is not taken
    // by a neighbouring region.
    ExitSet left_only;
    left_only.left = true;
    ExitSet right_only;
    right_only.right = true;
    ExitSet up_only;
    up_only.up = true;
    ExitSet down_only;
    down_only.down = true;
    ExitSet forward_alone;
    forward_alone.forward = true;
    const struct {
        Point p;
        ExitSet exits;
        const char* nav;
    } cases[] = {
        {{50, 300}, kAllExits, "left"},
        {{79, 300}, kAllExits, "left"},
        {{80, 300}, kAllExits, "nothing"},
        {{720, 300}, kAllExits, "nothing"},
        {{721, 300}, kAllExits, "right"},
        {{60, 45}, kAllExits, "left"},
        {{60, 45}, no_left, "up"},
        {{50, 300}, no_left, "nothing"},
        {{20, 20}, kAllExits, "nothing"},
        {{400, 20}, kAllExits, "up"},
        {{400, 540}, kAllExits, "nothing"},
        {{400, 541}, kAllExits, "down"},
        {{280, 300}, kAllExits, "nothing"},
        {{281, 300}, kAllExits, "double"},
        {{400, 300}, kAllExits, "double"},
        {{400, 300}, forward_only, "forward"},
        {{400, 300}, backward_only, "backward"},
        {{400, 300}, no_centre, "nothing"},
        {{0, 0}, kAllExits, "nothing"},
        {{799, 599}, kAllExits, "nothing"},
        {{50, 300}, ExitSet{}, "nothing"},
        // The other sides of every region (the rows above hold the inner side
        // of each strip and the left side of the centre box): the last pixel
        // inside, the first outside.
        {{50, 31}, left_only, "left"},
        {{50, 30}, left_only, "nothing"},
        {{50, 569}, left_only, "left"},
        {{50, 570}, left_only, "nothing"},
        {{750, 31}, right_only, "right"},
        {{750, 30}, right_only, "nothing"},
        {{750, 569}, right_only, "right"},
        {{750, 570}, right_only, "nothing"},
        {{400, 59}, up_only, "up"},
        {{400, 60}, up_only, "nothing"},
        {{41, 20}, up_only, "up"},
        {{40, 20}, up_only, "nothing"},
        {{759, 20}, up_only, "up"},
        {{760, 20}, up_only, "nothing"},
        {{41, 580}, down_only, "down"},
        {{40, 580}, down_only, "nothing"},
        {{759, 580}, down_only, "down"},
        {{760, 580}, down_only, "nothing"},
        {{519, 300}, forward_alone, "forward"},
        {{520, 300}, forward_alone, "nothing"},
        {{400, 211}, forward_alone, "forward"},
        {{400, 210}, forward_alone, "nothing"},
        {{400, 389}, forward_alone, "forward"},
        {{400, 390}, forward_alone, "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(located(c.p, c.exits), c.nav) << "(" << c.p.x << ", " << c.p.y << ")";
    }
}

// A 0.9 centre fraction widens the box to x 40..760 and y 30..570, so (50, 300) in the left strip
// lies inside it. With no left exit, the box answers, naming forward and its arrow image.
TEST(LocateNav, WideCentreBoxTakesTheLeftStripOfARoomWithoutLeft) {
    const NavBounds b = nav_bounds(kWindow, {0.05, 0.1, 0.9, 10});
    ExitSet e;
    e.forward = true;
    const auto r = locate_nav(b, {50, 300}, e);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nav, Nav::forward);
    EXPECT_STREQ(r->image, "arrow_forward");
}

// Side indicators sit the margin away from their edge and are centred on the other axis. Left is
// at (10, (600 - 64) / 2 = 268), right at x 800 - 10 - 64 = 726, and down at y 600 - 10 - 64 =
// 526. Double and backward share the centre, (368, 268).
TEST(NavIndicatorPosition, WorkedExample) {
    const Size icon{64, 64};
    EXPECT_EQ(nav_indicator_position(Nav::left, kWindow, 10, icon), (Point{10, 268}));
    EXPECT_EQ(nav_indicator_position(Nav::right, kWindow, 10, icon), (Point{726, 268}));
    EXPECT_EQ(nav_indicator_position(Nav::up, kWindow, 10, icon), (Point{368, 10}));
    EXPECT_EQ(nav_indicator_position(Nav::down, kWindow, 10, icon), (Point{368, 526}));
    EXPECT_EQ(nav_indicator_position(Nav::double_, kWindow, 10, icon), (Point{368, 268}));
    EXPECT_EQ(nav_indicator_position(Nav::backward, kWindow, 10, icon), (Point{368, 268}));
}

// Each half is floored before subtracting. Right is 801 - 10 - 33 = 758 and down is 601 - 10 - 21
// = 570; the centred coordinates are 400 - 16 = 384 and 300 - 10 = 290.
TEST(NavIndicatorPosition, OddWindowAndNonSquareIcon) {
    // 801 x 601 and a 33 x 21 icon: halves 400, 300, 16 and 10.
    const Size window{801, 601};
    const Size icon{33, 21};
    EXPECT_EQ(nav_indicator_position(Nav::left, window, 10, icon), (Point{10, 290}));
    EXPECT_EQ(nav_indicator_position(Nav::right, window, 10, icon), (Point{758, 290}));
    EXPECT_EQ(nav_indicator_position(Nav::up, window, 10, icon), (Point{384, 10}));
    EXPECT_EQ(nav_indicator_position(Nav::down, window, 10, icon), (Point{384, 570}));
    EXPECT_EQ(nav_indicator_position(Nav::forward, window, 10, icon), (Point{384, 290}));
}

// The three flags read as look, use, go. Look with use gives "lookuse" whatever go is, and look
// with go gives "lookgo". Without look, use outranks go, and an empty set has no icon.
TEST(IconFor, KindTable) {
    const struct {
        KindSet k;
        const char* icon;
    } cases[] = {{{true, true, true}, "lookuse"}, {{true, true, false}, "lookuse"},
                 {{true, false, true}, "lookgo"}, {{true, false, false}, "look"},
                 {{false, true, true}, "use"},    {{false, true, false}, "use"},
                 {{false, false, true}, "go"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(icon_for(c.k));
        EXPECT_STREQ(*icon_for(c.k), c.icon);
    }
    EXPECT_FALSE(icon_for(KindSet{}));
}

// Wraps an actions array, given as JSON text, in a minimal room, so each test writes only its
// records.
json room_with(const char* actions) {
    return json::parse(std::string(R"({"image":"a.jpg","exits":{},"actions":)") + actions + "}");
}

// Rects are [x1, y1, x2, y2], and a zone claims a point only strictly inside: x 100 and 300, and y
// 200 and 260, all miss. The icon goes at the rect's centre minus half the icon: (200, 230) - (32,
// 32) = (168, 198). The odd rect floors half of 201 to 100, giving 169. A zone by the corner puts
// its icon at (-12, -12), unclamped.
TEST(ScanZones, SingleZoneTable) {
    const json room = room_with(R"([{"rect":[100,200,300,260],"look":{"result":"x"}}])");
    const json odd = room_with(R"([{"rect":[101,200,302,261],"look":{"result":"x"}}])");
    const json corner = room_with(R"([{"rect":[0,0,40,40],"look":{"result":"x"}}])");
    const struct {
        const json* room;
        Point p;
        bool claimed;
        Point icon;
    } cases[] = {
        {&room, {150, 230}, true, {168, 198}}, {&room, {299, 259}, true, {168, 198}},
        {&room, {100, 230}, false, {}},        {&room, {300, 230}, false, {}},
        {&room, {150, 200}, false, {}},        {&room, {150, 260}, false, {}},
        {&odd, {150, 230}, true, {169, 198}},  {&corner, {20, 20}, true, {-12, -12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
        const ZoneScan s = scan_zones(*c.room, c.p);
        EXPECT_EQ(s.outcome == ScanOutcome::claimed, c.claimed);
        if (c.claimed) {
            EXPECT_EQ(s.record, &(*c.room)["actions"][0]);
            EXPECT_EQ(icon_position((*s.record)["rect"], {64, 64}), c.icon);
        } else {
            EXPECT_EQ(s.outcome, ScanOutcome::none);
        }
    }
}

// Centre, then offset: 101 + 100 - 16 = 185 and 200 + 30 - 10 = 220.
TEST(IconPosition, OddZoneAndNonSquareIcon) {
    // Half of 201 x 61 is 100 x 30, half of 33 x 21 is 16 x 10.
    EXPECT_EQ(icon_position(json::array({101, 200, 302, 261}), {33, 21}), (Point{185, 220}));
}

// Records are scanned in order, and the first that holds the point claims it, so (250, 250) goes
// to A although the third record holds it too. Reaching the kindless record stops the scan whether
// or not its rect holds the point, so at (350, 350) the third record is never reached.
TEST(ScanZones, RecordWithoutKindEndsTheScan) {
    const json room = room_with(R"([
        {"rect":[100,100,300,300],"look":{"result":"text","contents":"A"}},
        {"rect":[0,0,50,50]},
        {"rect":[200,200,400,400],"use":{"result":"text","contents":"B"}}])");
    const json& actions = room["actions"];
    ZoneScan s = scan_zones(room, {250, 250});
    EXPECT_EQ(s.outcome, ScanOutcome::claimed);
    EXPECT_EQ(s.record, &actions[0]);
    EXPECT_STREQ(s.icon, "look");
    EXPECT_EQ(scan_zones(room, {350, 350}).outcome, ScanOutcome::stopped);
    EXPECT_EQ(scan_zones(room, {20, 20}).outcome, ScanOutcome::stopped);

    // The copy's records have their own addresses, so the claim is compared against without_c, not
    // room. With the kindless record gone, the third record answers (350, 350); its centre (300,
    // 300) minus 32 gives (268, 268).
    json without_c = room;
    without_c["actions"].erase(1);
    s = scan_zones(without_c, {350, 350});
    EXPECT_EQ(s.record, &without_c["actions"][1]);
    EXPECT_STREQ(s.icon, "use");
    EXPECT_EQ(icon_position((*s.record)["rect"], {64, 64}), (Point{268, 268}));
    EXPECT_EQ(scan_zones(without_c, {20, 20}).outcome, ScanOutcome::none);
}

// A room without an actions key and one with an empty list both claim nothing. An inverted rect
// holds no point, so the second record takes (200, 200). Fractional bounds compare as numbers, and
// 11 lies inside 10.5..11.5.
TEST(ScanZones, EmptyOrMissingActionsAndInvertedRects) {
    EXPECT_EQ(scan_zones(json::parse(R"({"image":"a","exits":{}})"), {5, 5}).outcome,
              ScanOutcome::none);
    EXPECT_EQ(scan_zones(room_with("[]"), {5, 5}).outcome, ScanOutcome::none);
    const json room = room_with(R"([{"rect":[300,0,100,500],"look":{"result":"x"}},
                                    {"rect":[0,0,500,500],"use":{"result":"x"}}])");
    EXPECT_EQ(scan_zones(room, {200, 200}).record, &room["actions"][1]);
    const json fractional = room_with(R"([{"rect":[10.5,10.5,11.5,11.5],"go":{"result":"x"}}])");
    EXPECT_EQ(scan_zones(fractional, {11, 11}).outcome, ScanOutcome::claimed);
}

// Press/release pairs, judged by the cursor the last frame left.
TEST(Clicks, ReleaseTable) {
    // Five records share one rect but are told apart by address, so look_only and look_twin, equal
    // in contents, count as different zones.
    const json room = room_with(R"([
        {"rect":[0,0,10,10],"look":{"result":"x"}},
        {"rect":[0,0,10,10],"look":{"result":"x"}},
        {"rect":[0,0,10,10],"use":{"result":"x"},"go":{"result":"x"}},
        {"rect":[0,0,10,10],"go":{"result":"x"}},
        {"rect":[0,0,10,10],"use":{"result":"x"},"look":{"result":"x"}}])");
    const ActionRecord look_only = &room["actions"][0];
    const ActionRecord look_twin = &room["actions"][1];
    const ActionRecord use_go = &room["actions"][2];
    const ActionRecord go_only = &room["actions"][3];
    const ActionRecord use_look = &room["actions"][4];
    using Row = ReleaseOutcome::Row;
    // Each row gives what lies under the cursor at release (action, nav) and what the press
    // remembered (last). It then gives the expected row, kind, direction and debug line, and
    // whether the box closes.
    const struct {
        const char* name;
        int button;
        ActionRecord action;
        std::optional<Nav> nav;
        LastClick last;
        Row row;
        std::optional<std::string> kind;
        std::optional<Nav> direction;
        const char* line;
        bool close;
    } cases[] = {
        {"left on look",
         1,
         look_only,
         {},
         look_only,
         Row::action,
         "look",
         {},
         "FULL LEFT CLICK IN ACTION ZONE",
         false},
        {"left on use+look",
         1,
         use_look,
         {},
         use_look,
         Row::action,
         "look",
         {},
         "FULL LEFT CLICK IN ACTION ZONE",
         false},
        {"left on use+go",
         1,
         use_go,
         {},
         use_go,
         Row::action,
         "use",
         {},
         "FULL LEFT CLICK IN ACTION ZONE",
         false},
        {"left on go",
         1,
         go_only,
         {},
         go_only,
         Row::action,
         "go",
         {},
         "FULL LEFT CLICK IN ACTION ZONE",
         false},
        {"right on use+go",
         3,
         use_go,
         {},
         use_go,
         Row::action,
         "use",
         {},
         "FULL RIGHT CLICK IN ACTION ZONE",
         false},
        {"right on go",
         3,
         go_only,
         {},
         go_only,
         Row::action,
         "go",
         {},
         "FULL RIGHT CLICK IN ACTION ZONE",
         false},
        {"right on look only",
         3,
         look_only,
         Nav::left,
         look_only,
         Row::action,
         {},
         {},
         "FULL RIGHT CLICK IN ACTION ZONE",
         false},
        {"equal twin is another zone", 1, look_twin, {}, look_only, Row::none, {}, {}, "", true},
        {"left in left",
         1,
         nullptr,
         Nav::left,
         Nav::left,
         Row::nav,
         {},
         Nav::left,
         "FULL LEFT CLICK IN NAV REGION: left",
         true},
        {"left in double",
         1,
         nullptr,
         Nav::double_,
         Nav::double_,
         Row::nav,
         {},
         Nav::forward,
         "FULL LEFT CLICK IN NAV REGION: double",
         true},
        {"right in double",
         3,
         nullptr,
         Nav::double_,
         Nav::double_,
         Row::nav,
         {},
         Nav::backward,
         "FULL RIGHT CLICK IN NAV REGION: double",
         true},
        {"right in backward",
         3,
         nullptr,
         Nav::backward,
         Nav::backward,
         Row::nav,
         {},
         Nav::backward,
         "FULL RIGHT CLICK IN NAV REGION: backward",
         true},
        {"right in left", 3, nullptr, Nav::left, Nav::left, Row::none, {}, {}, "", true},
        {"right in forward", 3, nullptr, Nav::forward, Nav::forward, Row::none, {}, {}, "", true},
        {"other zone with stale nav",
         1,
         look_twin,
         Nav::up,
         Nav::up,
         Row::nav,
         {},
         Nav::up,
         "FULL LEFT CLICK IN NAV REGION: up",
         true},
        {"nav moved", 1, nullptr, Nav::up, Nav::left, Row::none, {}, {}, "", true},
        {"nothing remembered",
         1,
         look_only,
         Nav::left,
         std::monostate{},
         Row::none,
         {},
         {},
         "",
         true},
        {"nowhere", 3, nullptr, {}, Nav::left, Row::none, {}, {}, "", true},
    };
    // Each row gets a fresh Cursor, so no row sees a press remembered by another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cursor cursor;
        cursor.action = c.action;
        cursor.nav = c.nav;
        cursor.last_click = c.last;
        // The record under the cursor is judged first, and only when it is the remembered one.
        // Left picks look, then use, then go; right picks use, then go, and on a look-only record
        // acts with no kind. Otherwise the region under the cursor must equal the remembered one.
        // Left moves that way (forward from double), and right moves only backward, from double or
        // backward. Action rows keep the box open; the other rows close it.
        const ReleaseOutcome out = decide_release(c.button, cursor);
        EXPECT_EQ(out.row, c.row);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.direction, c.direction);
        EXPECT_EQ(out.debug_line, c.line);
        EXPECT_EQ(out.close_box, c.close);
    }
}

// A record under the cursor is remembered in preference to the region under it. With neither, the
// earlier press is kept rather than cleared.
TEST(Clicks, PressRemembersRecordThenRegionElseKeeps) {
    const json record = json::parse(R"({"rect":[0,0,1,1],"look":{}})");
    Cursor cursor;
    cursor.nav = Nav::left;
    remember_press(cursor);
    EXPECT_EQ(std::get<Nav>(cursor.last_click), Nav::left);
    cursor.action = &record;
    remember_press(cursor);
    EXPECT_EQ(std::get<ActionRecord>(cursor.last_click), &record);
    cursor.action = nullptr;
    cursor.nav.reset();
    remember_press(cursor);
    EXPECT_EQ(std::get<ActionRecord>(cursor.last_click), &record);
}

// x is the first value and y is window height minus the second and third; width is window width
// minus twice the first, and height is the third. So 600 - 10 - 100 = 490 and 800 - 20 = 780.
// Values too large for the window give a negative y and width, passed through as they are.
TEST(TextboxRect, BottomOfTheWindowUnclamped) {
    EXPECT_EQ(textbox_rect({800, 600}, {10, 10, 100}), (Rect{10, 490, 780, 100}));
    EXPECT_EQ(textbox_rect({800, 600}, {500, 700, 100}), (Rect{500, -200, -200, 100}));
}

}  // namespace
}  // namespace tarnwick
