// The engine as a player meets it: started in a working directory of its own,
// shown by a real X server, driven with real pointer and keyboard input, and
// judged by its console and by what its window shows.
//
// The test world is made of flat colours: every room picture is one colour
// and every indicator image another, so the expected frame follows from the
// inputs alone. Inside an indicator's rectangle every pixel has its colour;
// everywhere else the room's colour shows, except under an open text box.
//
// The engine samples the pointer at the end of each frame and judges clicks
// by what the previous frame recorded. So every step first waits until a
// screenshot shows the frame the pointer position must give, and only then
// presses. A check that something did not happen is always followed by a
// frame that can only appear after the event was handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------
// The test world

constexpr int kWinW = 640;
constexpr int kWinH = 480;
constexpr int kIconW = 40;  // indicator_size: not square, so that a swapped
constexpr int kIconH = 32;  // width and height shows
const std::string kWorldName = "Harness Hollow";

const char* const kConfig = kTestConfig;

// The text box: left 20, top 480 - 16 - 90, width 640 - 2 * 20, height 90.
const Box kTextBox{20, 374, 600, 90};

// Room pictures, each one colour.
const std::map<std::string, Rgb> kRoomColours = {
    {"hub", {70, 110, 150}},   {"west", {150, 60, 60}},   {"east", {60, 150, 60}},
    {"north", {150, 150, 60}}, {"south", {60, 150, 150}}, {"fwd", {150, 60, 150}},
    {"back", {110, 110, 110}}, {"side", {200, 140, 90}},
};

// The hub has every exit and five zones, one for each icon; each other room
// leads back to it. "side" also has an exit to a room whose picture is
// missing, and the hub's crate an exit to a room whose descriptor is missing.
const std::map<std::string, std::string> kRoomFiles = {
    {"hub.json", R"({"image": "hub.png",
      "exits": {"left": "west.json", "right": "east.json", "up": "north.json",
                "down": "south.json", "forward": "fwd.json", "backward": "back.json"},
      "actions": [
        {"rect": [111, 80, 200, 151],
         "look": {"result": "text", "contents": "The clock stopped at noon."}},
        {"rect": [430, 80, 530, 150],
         "look": {"result": "text", "contents": "A desk covered in maps."},
         "use": {"result": "text", "contents": "The drawer is locked."}},
        {"rect": [230, 80, 330, 160], "go": {"result": "exit", "contents": "side.json"}},
        {"rect": [110, 230, 200, 300], "use": {"result": "exit", "contents": "nowhere.json"},
         "go": {"result": "text", "contents": "Never shown."}},
        {"rect": [430, 230, 530, 300],
         "look": {"result": "text", "contents": "A hatch in the floor."},
         "go": {"result": "exit", "contents": "south.json"}}]})"},
    {"west.json", R"({"image": "west.png", "exits": {"right": "hub.json"}})"},
    {"east.json", R"({"image": "east.png", "exits": {"left": "hub.json"}})"},
    {"north.json", R"({"image": "north.png", "exits": {"down": "hub.json"}})"},
    {"south.json", R"({"image": "south.png", "exits": {"up": "hub.json"}})"},
    {"fwd.json", R"({"image": "fwd.png", "exits": {"backward": "hub.json"}})"},
    {"back.json", R"({"image": "back.png", "exits": {"forward": "hub.json"}})"},
    {"side.json",
     R"({"image": "side.png", "exits": {"left": "broken.json", "backward": "hub.json"}})"},
    {"broken.json", R"({"image": "missing.png", "exits": {}})"},
};

const char* const kIndicatorOrder[] = {
    "chevron_left",  "chevron_right",  "chevron_up",   "chevron_down",
    "arrow_forward", "arrow_backward", "arrow_double", "look",
    "use",           "lookuse",        "go",           "lookgo",
};

// Where each navigation indicator is drawn: padding 6 from its edge, centred
// on the other axis: (640 - 40) / 2 = 300, (480 - 32) / 2 = 224.
const std::map<std::string, Point> kNavIndicatorAt = {
    {"chevron_left", {6, 224}},   {"chevron_right", {594, 224}}, {"chevron_up", {300, 6}},
    {"chevron_down", {300, 442}}, {"arrow_forward", {300, 224}}, {"arrow_backward", {300, 224}},
    {"arrow_double", {300, 224}},
};

void write_world(const Scratch& dir, const std::string& first_room = "hub.json") {
    dir.write("config.json", kConfig);
    fs::create_directories(dir.path() / "images");
    for (const auto& [name, colour] : kIndicatorColours) {
        // Drawn at 20 x 20 and stretched by the engine to 40 x 32.
        ASSERT_TRUE(write_flat_png(dir.path() / "images" / (name + ".png"), 20, 20, colour));
    }
    dir.write("w/world.json",
              R"({"name": ")" + kWorldName + R"(", "first_room": ")" + first_room + R"("})");
    for (const auto& [file, text] : kRoomFiles) {
        dir.write("w/" + file, text);
    }
    for (const auto& [room, colour] : kRoomColours) {
        ASSERT_TRUE(write_flat_png(dir.path() / "w" / (room + ".png"), 32, 24, colour));
    }
}

// ---------------------------------------------------------------------------
// Expected frames

struct Frame {
    std::string room;       // its flat colour fills the window
    std::string indicator;  // empty: no indicator drawn
    Point indicator_at;     // top-left corner
    bool text_box = false;  // an open text box in kTextBox
};

std::string describe(const Frame& f) {
    std::string out = "room '" + f.room + "'";
    if (!f.indicator.empty()) {
        out += " with " + f.indicator + " at (" + std::to_string(f.indicator_at.x) + ", " +
               std::to_string(f.indicator_at.y) + ")";
    } else {
        out += " with no indicator";
    }
    out += f.text_box ? ", text box open" : ", no text box";
    return out;
}

Frame nav_frame(const std::string& room, const std::string& indicator, bool text_box = false) {
    Frame f{room, indicator, {}, text_box};
    if (!indicator.empty()) {
        f.indicator_at = kNavIndicatorAt.at(indicator);
    }
    return f;
}

// Returns what differs between a screenshot and the frame, or "" when none.
// The text box is translucent over the room, so inside it (away from its
// rounded corners) every pixel must differ from the room colour; it is drawn
// last, over any indicator.
std::string mismatch(const Screenshot& shot, const Frame& f) {
    if (shot.w != kWinW || shot.h != kWinH) {
        return "the window is " + std::to_string(shot.w) + " x " + std::to_string(shot.h) +
               (shot.empty()
                    ? " (no screenshot; last X error " + std::to_string(XServer::last_error()) + ")"
                    : "");
    }
    const Rgb room = kRoomColours.at(f.room);
    const Box icon =
        f.indicator.empty() ? Box{} : Box{f.indicator_at.x, f.indicator_at.y, kIconW, kIconH};
    const Rgb icon_colour = f.indicator.empty() ? Rgb{} : kIndicatorColours.at(f.indicator);
    const Box box_inner = kTextBox.inset(8);
    long wrong = 0;
    std::string first;
    for (int y = 0; y < shot.h; ++y) {
        for (int x = 0; x < shot.w; ++x) {
            const Rgb got = shot.at(x, y);
            std::string problem;
            if (f.text_box && kTextBox.contains(x, y)) {
                if (box_inner.contains(x, y) && distance(got, room) <= 10) {
                    problem = "the room colour where the text box should be";
                }
            } else if (icon.contains(x, y)) {
                if (distance(got, icon_colour) > 2) {
                    problem = "expected " + f.indicator + " " + to_string(icon_colour);
                }
            } else if (distance(got, room) > 2) {
                problem = "expected the room colour " + to_string(room);
            }
            if (!problem.empty()) {
                if (wrong++ == 0) {
                    first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            to_string(got) + ": " + problem;
                }
            }
        }
    }
    if (wrong == 0) {
        return "";
    }
    return first + " (" + std::to_string(wrong) + " pixels differ)";
}

// ---------------------------------------------------------------------------
// Routes between rooms of the test world, by a click in a navigation region.

struct Route {
    const char* from;
    const char* to;
    int button;
    Point at;
    const char* nav;    // the region's name, as logged
    const char* after;  // indicator shown in the new room with the pointer still there
};

const Route kRoutes[] = {
    {"hub", "west", 1, {50, 240}, "left", ""},
    {"west", "hub", 1, {600, 240}, "right", "chevron_right"},
    {"hub", "north", 1, {320, 30}, "up", ""},
    {"north", "hub", 1, {320, 450}, "down", "chevron_down"},
    {"hub", "south", 1, {320, 450}, "down", ""},
    {"south", "hub", 1, {320, 30}, "up", "chevron_up"},
    {"hub", "east", 1, {600, 240}, "right", ""},
    {"east", "hub", 1, {50, 240}, "left", "chevron_left"},
    {"hub", "fwd", 1, {320, 240}, "double", "arrow_backward"},  // left button: forward
    {"fwd", "hub", 3, {320, 240}, "backward", "arrow_double"},
    {"hub", "back", 3, {320, 240}, "double", "arrow_forward"},  // right button: backward
    {"back", "hub", 1, {320, 240}, "forward", "arrow_double"},
};

const Route& route(const std::string& from, const std::string& to) {
    for (const Route& r : kRoutes) {
        if (from == r.from && to == r.to) {
            return r;
        }
    }
    throw std::logic_error("no route from " + from + " to " + to);
}

std::string region_indicator(const std::string& nav) {
    if (nav == "left" || nav == "right" || nav == "up" || nav == "down") {
        return "chevron_" + nav;
    }
    return "arrow_" + nav;
}

// ---------------------------------------------------------------------------
// The fixture: one engine run, its window, and steps that act and wait.

class EngineE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "cannot connect to the X server " << XServer::display();
        ASSERT_FALSE(dir_.path().empty()) << "cannot create a scratch directory";
        // Park the pointer outside where the window will open.
        x_.move_pointer(2, 2);
    }

    void TearDown() override {
        if (engine_.running()) {
            if (window_ != 0) {
                x_.send_delete_window(window_);
            }
            const auto status = engine_.wait_exit();
            EXPECT_EQ(status, std::optional<int>(0))
                << "the engine did not end cleanly when its window was closed";
        }
        if (HasFailure()) {
            dir_.keep();
            std::printf("--- engine console:\n%s--- engine stderr:\n%s---\n",
                        engine_.stdout_text().c_str(), engine_.stderr_text().c_str());
        }
    }

    // Starts the engine and waits for its window and main loop.
    void launch() {
        ASSERT_TRUE(engine_.start(dir_.path()));
        std::string why;
        ASSERT_TRUE(wait_for_window(engine_, x_, window_, origin_, why)) << why;
    }

    void point_at(Point p) { x_.move_pointer(origin_.x + p.x, origin_.y + p.y); }

    void click(int button) {
        x_.button(button, true);
        x_.button(button, false);
    }

    std::size_t mark() const { return engine_.messages().size(); }

    // Waits until the window shows the frame; on timeout fails, naming it and
    // keeping the last screenshot.
    bool shows(const Frame& f, Screenshot* out = nullptr) {
        Screenshot shot;
        std::string problem;
        const bool ok = poll_until([&] {
            shot = x_.screenshot(window_);
            problem = mismatch(shot, f);
            return problem.empty();
        });
        if (!ok) {
            const fs::path png = dir_.path() / ("screenshot-" + std::to_string(++shots_) + ".png");
            shot.save_png(png);
            ADD_FAILURE() << "expected the window to show " << describe(f) << "; " << problem
                          << "\n  last screenshot: " << png.string();
        }
        if (out != nullptr) {
            *out = shot;
        }
        return ok;
    }

    // Moves the pointer and waits for the frame that position gives. When the
    // frame on show already looks like the expected one, it first moves to a
    // spot that shows something else, so that the wait proves a new frame.
    bool look_at(Point p, const Frame& f) {
        if (f.room == last_.room && f.indicator == last_.indicator &&
            f.text_box == last_.text_box) {
            Frame other = f.indicator.empty() ? nav_frame(f.room, reference_indicator(f.room))
                                              : nav_frame(f.room, "");
            other.text_box = f.text_box;
            point_at(f.indicator.empty() ? reference_point(f.room) : Point{160, 200});
            if (!shows(other)) {
                return false;
            }
        }
        point_at(p);
        const bool ok = shows(f);
        last_ = f;
        return ok;
    }

    // A point that shows an indicator in each room (and (160, 200) shows none anywhere).
    static Point reference_point(const std::string& room) {
        if (room == "hub" || room == "east") return {50, 240};
        if (room == "west") return {600, 240};
        if (room == "north") return {320, 450};
        if (room == "south") return {320, 30};
        return {320, 240};  // fwd, back: the centre box; side: backward
    }
    static std::string reference_indicator(const std::string& room) {
        if (room == "hub" || room == "east") return "chevron_left";
        if (room == "west") return "chevron_right";
        if (room == "north") return "chevron_down";
        if (room == "south") return "chevron_up";
        if (room == "fwd" || room == "side") return "arrow_backward";
        return "arrow_forward";
    }

    // Fails unless each message appears, in this order, after line `from`.
    bool logged(const std::vector<std::string>& messages, std::size_t from) {
        const auto missing = engine_.wait_in_order(messages, from);
        if (missing) {
            ADD_FAILURE() << "expected the console line \"" << *missing;
        }
        return !missing;
    }

    // Lines written since `from` that start with `prefix`.
    std::vector<std::string> lines_since(std::size_t from, const std::string& prefix) const {
        std::vector<std::string> out;
        const auto all = engine_.messages();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].compare(0, prefix.size(), prefix) == 0) {
                out.push_back(all[i]);
            }
        }
        return out;
    }

    // Clicks through a navigation region and checks the room change.
    bool travel(const Route& r, bool text_box_open = false) {
        if (!look_at(r.at, nav_frame(r.from, region_indicator(r.nav), text_box_open))) {
            return false;
        }
        const std::size_t m = mark();
        click(r.button);
        const std::string button = r.button == 1 ? "LEFT" : "RIGHT";
        if (!logged({"[App#debug] FULL " + button + " CLICK IN NAV REGION: " + r.nav,
                     std::string("[Room#info] Loading room: ") + r.to + ".json",
                     std::string("[Room#info] Finished loading room: ") + r.to + ".json"},
                    m)) {
            return false;
        }
        const Frame arrived = nav_frame(r.to, r.after);
        last_ = arrived;
        return shows(arrived);
    }

    // A full click on an action zone of the hub, after waiting for its icon.
    bool click_zone(Point p, const Frame& before, int button = 1) {
        if (!look_at(p, before)) {
            return false;
        }
        const std::size_t m = mark();
        click(button);
        return logged({std::string("[App#debug] FULL ") + (button == 1 ? "LEFT" : "RIGHT") +
                       " CLICK IN ACTION ZONE"},
                      m);
    }

    XClient x_;
    Scratch dir_;
    Engine engine_;
    unsigned long window_ = 0;
    Point origin_;
    Frame last_;
    int shots_ = 0;
};

// The icon of each hub zone, centred on it: x1 + floor((x2 - x1) / 2) - 20,
// y1 + floor((y2 - y1) / 2) - 16.
Frame zone_frame(const std::string& icon, Point at, bool text_box = false) {
    return Frame{"hub", icon, at, text_box};
}
const Frame kClock = zone_frame("look", {135, 99});     // [111, 80, 200, 151]
const Frame kDesk = zone_frame("lookuse", {460, 99});   // [430, 80, 530, 150]
const Frame kDoor = zone_frame("go", {260, 104});       // [230, 80, 330, 160]
const Frame kCrate = zone_frame("use", {135, 249});     // [110, 230, 200, 300]: use and go
const Frame kHatch = zone_frame("lookgo", {460, 249});  // [430, 230, 530, 300]
const Point kClockAt{150, 115};
const Point kDeskAt{480, 115};
const Point kDoorAt{280, 120};
const Point kCrateAt{150, 260};
const Point kNowhere{160, 200};  // in no zone and no region of any room

// ---------------------------------------------------------------------------
// Start-up

TEST_F(EngineE2e, StartUpOpensACentredWindowCaptionedWithTheWorldName) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());

    std::vector<std::string> expected = {
        "Welcome to Tarnwick PreAlpha.",
        "Starting up...",
        "Loading configuration...",
        "Initializing logger...",
        "[logger#info] Finished initializing logger.",
        "[Tarnwick#info] Loading required images...",
    };
    for (const char* name : kIndicatorOrder) {
        const std::string file = std::string("images/") + name + ".png";
        expected.push_back("[Resource#info] Loading image file: " + file + ", at scale: [40, 32]");
        expected.push_back("[Resource#info] Finished loading image file: " + file);
    }
    for (const char* line : {
             "[Tarnwick#info] Finished loading required images.",
             "[Tarnwick#info] Initializing game world...",
             "[Resource#info] Loading JSON file: w/world.json",
             "[Resource#info] Finished loading JSON file: w/world.json",
             "[World#info] Finished loading game world: w (Harness Hollow)",
             "[Room#info] Loading room: hub.json",
             "[Resource#info] Loading JSON file: w/hub.json",
             "[Resource#info] Finished loading JSON file: w/hub.json",
             "[Resource#info] Loading image file: w/hub.png, at scale: [640, 480]",
             "[Resource#info] Finished loading image file: w/hub.png",
             "[Room#info] Finished loading room: hub.json",
             "[App#info] Entering main loop.",
         }) {
        expected.push_back(line);
    }
    std::vector<std::string> got = engine_.messages();
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, expected);

    EXPECT_EQ(x_.net_wm_name(window_), kWorldName);
    EXPECT_EQ(x_.wm_name(window_), kWorldName);
    const Box screen = x_.screen();
    const auto geometry = x_.geometry(window_);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(to_string(*geometry),
              to_string(Box{(screen.w - kWinW) / 2, (screen.h - kWinH) / 2, kWinW, kWinH}))
        << "the window must have the configured size and be centred on the " << screen.w << " x "
        << screen.h << " screen";

    // The pointer is outside the window: the room picture alone.
    EXPECT_TRUE(shows(nav_frame("hub", "")));
}

TEST_F(EngineE2e, SampleWorldStartsUp) {
    const fs::path src = TARNWICK_SOURCE_DIR;
    for (const char* item : {"config.json", "images", "test_world"}) {
        ASSERT_TRUE(fs::exists(src / item)) << (src / item) << " is missing";
        fs::copy(src / item, dir_.path() / item, fs::copy_options::recursive);
    }
    const json config = json::parse(std::ifstream(src / "config.json"));
    const std::string world_dir = config["world"].get<std::string>();
    const json world = json::parse(std::ifstream(src / world_dir / "world.json"));
    const std::string name = world["name"].get<std::string>();
    const std::string first_room = world["first_room"].get<std::string>();
    const int w = config["window"]["size"][0].get<int>();
    const int h = config["window"]["size"][1].get<int>();

    launch();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(logged(
        {"Welcome to Tarnwick PreAlpha.", "Starting up...", "Loading configuration...",
         "Initializing logger...", "[Tarnwick#info] Loading required images...",
         "[Tarnwick#info] Finished loading required images.",
         "[Tarnwick#info] Initializing game world...",
         "[World#info] Finished loading game world: " + world_dir + " (" + name + ")",
         "[Room#info] Loading room: " + first_room,
         "[Room#info] Finished loading room: " + first_room, "[App#info] Entering main loop."},
        0));
    EXPECT_EQ(x_.net_wm_name(window_), name);
    const Box screen = x_.screen();
    const auto geometry = x_.geometry(window_);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(to_string(*geometry), to_string(Box{(screen.w - w) / 2, (screen.h - h) / 2, w, h}));

    // The first room's picture fills the window: far from a uniform black.
    Screenshot shot;
    EXPECT_TRUE(poll_until([&] {
        shot = x_.screenshot(window_);
        if (shot.empty()) return false;
        std::map<int, int> colours;
        for (const Rgb& c : shot.px) {
            ++colours[(c.r << 16) | (c.g << 8) | c.b];
        }
        return colours.size() > 64;
    })) << "the window does not show a picture";

    const std::size_t m = mark();
    x_.send_delete_window(window_);
    EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(logged({"[Tarnwick#info] Shutting down..."}, m));
}

// ---------------------------------------------------------------------------
// Indicators

struct Sight {
    const char* room;
    Point pointer;
    const char* indicator;  // "" for none
    Point at;               // where the indicator is drawn
    const char* why;
};

// Region bounds of the test configuration: see kConfig.
const Sight kSights[] = {
    {"hub", {50, 240}, "chevron_left", {6, 224}, "inside the left strip"},
    {"hub", {99, 240}, "chevron_left", {6, 224}, "last column of the left strip"},
    {"hub", {100, 240}, "", {}, "x == ss_region_left: not in the left strip"},
    {"hub", {50, 46}, "chevron_left", {6, 224}, "first row of the left strip"},
    {"hub", {50, 45}, "", {}, "y == ss_min_y, x below ss_min_x: in no strip"},
    {"hub", {50, 435}, "", {}, "y == ss_max_y: in no strip"},
    {"hub", {541, 240}, "chevron_right", {594, 224}, "first column of the right strip"},
    {"hub", {540, 240}, "", {}, "x == ss_region_right: not in the right strip"},
    {"hub", {630, 400}, "chevron_right", {594, 224}, "drawn mid-side wherever in the strip"},
    {"hub", {20, 20}, "", {}, "top-left corner"},
    {"hub", {620, 460}, "", {}, "bottom-right corner"},
    {"hub", {80, 60}, "chevron_left", {6, 224}, "left and top strips overlap: left first"},
    {"hub", {61, 30}, "chevron_up", {300, 6}, "first column of the top strip"},
    {"hub", {60, 30}, "", {}, "x == ss_min_x: not in the top strip"},
    {"hub", {320, 74}, "chevron_up", {300, 6}, "last row of the top strip"},
    {"hub", {320, 75}, "", {}, "y == ss_region_up: not in the top strip"},
    {"hub", {320, 406}, "chevron_down", {300, 442}, "first row of the bottom strip"},
    {"hub", {320, 405}, "", {}, "y == ss_region_down: not in the bottom strip"},
    {"hub", {320, 240}, "arrow_double", {300, 224}, "centre box with forward and backward"},
    {"hub", {221, 240}, "arrow_double", {300, 224}, "first column of the centre box"},
    {"hub", {220, 240}, "", {}, "x == nf_min_x: not in the centre box"},
    {"hub", {419, 314}, "arrow_double", {300, 224}, "last column and row of the centre box"},
    {"hub", {420, 240}, "", {}, "x == nf_max_x"},
    {"hub", {320, 315}, "", {}, "y == nf_max_y"},
    {"hub", {150, 115}, "look", {135, 99}, "look zone: icon centred on the odd-sized zone"},
    {"hub", {112, 81}, "look", {135, 99}, "look zone, first pixel inside"},
    {"hub", {199, 150}, "look", {135, 99}, "look zone, last pixel inside"},
    {"hub", {111, 115}, "", {}, "on the zone's left edge: outside"},
    {"hub", {200, 115}, "", {}, "on the zone's right edge: outside"},
    {"hub", {150, 151}, "", {}, "on the zone's bottom edge: outside"},
    {"hub", {480, 115}, "lookuse", {460, 99}, "look and use zone"},
    {"hub", {280, 120}, "go", {260, 104}, "go zone"},
    {"hub", {150, 260}, "use", {135, 249}, "use and go zone shows use"},
    {"hub", {480, 260}, "lookgo", {460, 249}, "look and go zone"},
    {"south", {80, 60}, "chevron_up", {300, 6}, "no left exit: the top strip takes the overlap"},
    {"south", {50, 240}, "", {}, "left strip of a room without a left exit"},
    {"south", {320, 240}, "", {}, "centre box of a room without forward or backward"},
    {"fwd", {320, 240}, "arrow_backward", {300, 224}, "centre box with backward only"},
    {"back", {320, 240}, "arrow_forward", {300, 224}, "centre box with forward only"},
};

TEST_F(EngineE2e, IndicatorsShowWhereThePointerRests) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());
    std::string room = "hub";
    for (const Sight& s : kSights) {
        if (room != s.room) {
            if (room != "hub") {
                ASSERT_TRUE(travel(route(room, "hub")));
            }
            ASSERT_TRUE(travel(route("hub", s.room)));
            room = s.room;
        }
        SCOPED_TRACE(std::string(s.room) + " (" + std::to_string(s.pointer.x) + ", " +
                     std::to_string(s.pointer.y) + "): " + s.why);
        ASSERT_TRUE(look_at(s.pointer, Frame{s.room, s.indicator, s.at, false}));
    }
}

// ---------------------------------------------------------------------------
// Clicks

TEST_F(EngineE2e, LookShowsTextBoxThatAReleaseElsewhereClosesAndANewTextReplaces) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());

    std::size_t m = mark();
    ASSERT_TRUE(click_zone(kClockAt, kClock));
    ASSERT_TRUE(logged({"[App#debug] ACTION TEXT RESULT CONTENTS: The clock stopped at noon."}, m));
    ASSERT_TRUE(shows(zone_frame("look", {135, 99}, true)));
    last_ = zone_frame("look", {135, 99}, true);

    // Moving away leaves it open; a press and release in no zone and no
    // region is no full click, and closes it.
    ASSERT_TRUE(look_at(kNowhere, nav_frame("hub", "", true)));
    m = mark();
    click(1);
    ASSERT_TRUE(shows(nav_frame("hub", "")));
    last_ = nav_frame("hub", "");
    EXPECT_TRUE(lines_since(m, "[App#debug] FULL").empty());
    EXPECT_TRUE(lines_since(m, "[App#debug] ACTION").empty());

    // Open it again, then a second look replaces it.
    ASSERT_TRUE(click_zone(kClockAt, kClock));
    Screenshot first;
    ASSERT_TRUE(shows(zone_frame("look", {135, 99}, true), &first));
    last_ = zone_frame("look", {135, 99}, true);
    m = mark();
    ASSERT_TRUE(click_zone(kDeskAt, zone_frame("lookuse", {460, 99}, true)));
    ASSERT_TRUE(logged({"[App#debug] ACTION TEXT RESULT CONTENTS: A desk covered in maps."}, m));

    // Where the text runs the box changes; where it has no text, its panel
    // looks exactly as before, which a second box stacked over the first
    // (both translucent) would darken.
    const Box text_area{kTextBox.x + 8, kTextBox.y + 6, 280, 40};
    const Box panel_only{kTextBox.x + 400, kTextBox.y + 12, 180, 60};
    Screenshot second;
    ASSERT_TRUE(poll_until([&] {
        second = x_.screenshot(window_);
        return mismatch(second, zone_frame("lookuse", {460, 99}, true)).empty() &&
               !same_pixels(first, second, text_area);
    })) << "the text box did not change to the second text";
    EXPECT_TRUE(same_pixels(first, second, panel_only))
        << "the box's empty panel changed: is more than one box open?";

    // A right click on a zone offering use performs use.
    m = mark();
    click(3);
    ASSERT_TRUE(logged({"[App#debug] FULL RIGHT CLICK IN ACTION ZONE",
                        "[App#debug] ACTION TEXT RESULT CONTENTS: The drawer is locked."},
                       m));
    EXPECT_TRUE(poll_until([&] {
        const Screenshot third = x_.screenshot(window_);
        return !third.empty() && !same_pixels(second, third, text_area) &&
               same_pixels(first, third, panel_only);
    })) << "the text box did not change to the third text";
}

TEST_F(EngineE2e, ClicksInNavigationRegionsMoveBetweenRooms) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());
    // Every region of the hub, each with the left button, then the right
    // button in a "backward" and a "double" region.
    for (const Route& r : kRoutes) {
        SCOPED_TRACE(std::string(r.from) + " to " + r.to);
        ASSERT_TRUE(travel(r));
    }

    // A right click in a "left" region is no click.
    ASSERT_TRUE(look_at({50, 240}, nav_frame("hub", "chevron_left")));
    const std::size_t m = mark();
    click(3);
    ASSERT_TRUE(logged({"[App#debug] RIGHT MOUSE BUTTON DOWN"}, m));
    // A frame drawn after the release: still the hub.
    ASSERT_TRUE(look_at({320, 240}, nav_frame("hub", "arrow_double")));
    EXPECT_TRUE(lines_since(m, "[App#debug] FULL").empty());
    EXPECT_TRUE(lines_since(m, "[Room#").empty());
}

TEST_F(EngineE2e, ExitResultChangesRoomWithTheTextBoxStillOpen) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(click_zone(kClockAt, kClock));
    last_ = zone_frame("look", {135, 99}, true);
    ASSERT_TRUE(shows(last_));

    std::size_t m = mark();
    ASSERT_TRUE(click_zone(kDoorAt, zone_frame("go", {260, 104}, true)));
    ASSERT_TRUE(logged(
        {"[App#debug] ACTION EXIT RESULT CONTENTS: side.json",
         "[Room#info] Loading room: side.json", "[Room#info] Finished loading room: side.json"},
        m));
    last_ = nav_frame("side", "", true);
    ASSERT_TRUE(shows(last_)) << "the new room with the text box over it";

    // A full click in a navigation region closes it.
    ASSERT_TRUE(look_at({320, 240}, nav_frame("side", "arrow_backward", true)));
    m = mark();
    click(1);
    ASSERT_TRUE(logged({"[App#debug] FULL LEFT CLICK IN NAV REGION: backward",
                        "[Room#info] Finished loading room: hub.json"},
                       m));
    EXPECT_TRUE(shows(nav_frame("hub", "arrow_double")));
}

TEST_F(EngineE2e, FailedRoomChangeKeepsThePlayerWhereTheyWere) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());

    // An action exit to a room whose descriptor does not exist.
    std::size_t m = mark();
    ASSERT_TRUE(click_zone(kCrateAt, kCrate));
    ASSERT_TRUE(logged({"[App#debug] ACTION EXIT RESULT CONTENTS: nowhere.json",
                        "[Room#info] Loading room: nowhere.json",
                        "[Resource#info] Loading JSON file: w/nowhere.json",
                        "[Resource#error] Could not open JSON file: w/nowhere.json",
                        "[Room#error] Unable to load room descriptor: nowhere.json"},
                       m));
    // Still in the hub, and its zones and regions still answer.
    ASSERT_TRUE(look_at(kDoorAt, kDoor));
    m = mark();
    click(1);
    ASSERT_TRUE(logged({"[Room#info] Finished loading room: side.json"}, m));
    last_ = nav_frame("side", "");
    ASSERT_TRUE(shows(last_));

    // A navigation to a room whose picture does not exist.
    ASSERT_TRUE(look_at({50, 240}, nav_frame("side", "chevron_left")));
    m = mark();
    click(1);
    ASSERT_TRUE(logged(
        {"[App#debug] FULL LEFT CLICK IN NAV REGION: left", "[Room#info] Loading room: broken.json",
         "[Resource#error] Could not load image file: w/missing.png",
         "[Room#error] Unable to load room image: missing.png"},
        m));
    ASSERT_TRUE(look_at({320, 240}, nav_frame("side", "arrow_backward")))
        << "the player should still be in the side room";
    m = mark();
    click(1);
    ASSERT_TRUE(logged({"[App#debug] FULL LEFT CLICK IN NAV REGION: backward",
                        "[Room#info] Finished loading room: hub.json"},
                       m));
    EXPECT_TRUE(shows(nav_frame("hub", "arrow_double")));
}

// ---------------------------------------------------------------------------
// Ending the run

TEST_F(EngineE2e, EscapeHeldAcrossAFrameEndsTheRun) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());
    // The pointer over the window, where the keyboard focus follows it.
    ASSERT_TRUE(look_at({320, 240}, nav_frame("hub", "arrow_double")));
    const std::size_t m = mark();
    x_.escape_key(true);
    pause_ms(50);  // three frames: the press is seen while the key is still down
    x_.escape_key(false);
    EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(logged({"[Tarnwick#info] Shutting down..."}, m));
}

TEST_F(EngineE2e, ClosingTheWindowEndsTheRun) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());
    const std::size_t m = mark();
    x_.send_delete_window(window_);
    EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(logged({"[Tarnwick#info] Shutting down..."}, m));
    const auto lines = engine_.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[Tarnwick#info] Shutting down...");
}

// ---------------------------------------------------------------------------
// Start-ups that fail

struct FatalCase {
    const char* name;
    void (*spoil)(const Scratch&);
    int status;
    const char* line;
    bool window_shown;  // the window opens before the world stage
};

const FatalCase kFatalCases[] = {
    {"MissingConfig", [](const Scratch& d) { fs::remove(d.path() / "config.json"); }, 2,
     "[config#critical] Could not open tarnwick config file: config.json", false},
    {"MissingIndicator", [](const Scratch& d) { fs::remove(d.path() / "images" / "go.png"); }, 4,
     "[Tarnwick#critical] Unable to load required images.", false},
    {"MissingFirstRoomPicture", [](const Scratch& d) { fs::remove(d.path() / "w" / "hub.png"); }, 5,
     "[Room#error] Unable to load room image: hub.png", true},
};

// Names the case in test names and messages (ctest lists the value too).
void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class FatalStartUp : public EngineE2e, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalStartUp, EndsWithItsStatus) {
    const FatalCase& c = GetParam();
    write_world(dir_);
    c.spoil(dir_);
    x_.watch_maps();
    ASSERT_TRUE(engine_.start(dir_.path()));
    EXPECT_EQ(engine_.wait_exit(), std::optional<int>(c.status));
    EXPECT_GE(engine_.wait_message(c.line), 0) << "expected the console line " << c.line;
    EXPECT_LT(engine_.wait_message("[App#info] Entering main loop.", 0, 0), 0);
    EXPECT_EQ(!x_.maps_seen().empty(), c.window_shown)
        << (c.window_shown ? "no window was mapped" : "a window was mapped");
}

INSTANTIATE_TEST_SUITE_P(Statuses, FatalStartUp, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Texts in every script

// Bright pixels: the text colour, not the dark panel behind it.
bool bright(Rgb c) {
    return c.r + c.g + c.b > 3 * 150;
}

// A glyph's shape as the screen shows it: which pixels of its box are bright.
struct Stamp {
    int w = 0, h = 0;
    std::vector<bool> on;
};

// The bright pixels inside `area` of `shot`, cut to their bounding box.
Stamp stamp_of(const Screenshot& shot, Box area) {
    int x0 = area.x + area.w, y0 = area.y + area.h, x1 = -1, y1 = -1;
    for (int y = area.y; y < area.y + area.h; ++y) {
        for (int x = area.x; x < area.x + area.w; ++x) {
            if (bright(shot.at(x, y))) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    }
    Stamp s;
    if (x1 < 0) return s;
    s.w = x1 - x0 + 1;
    s.h = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            s.on.push_back(bright(shot.at(x, y)));
        }
    }
    return s;
}

// Places in `area` where the stamp shows: nearly all its bright pixels
// bright and nearly all its dark ones (the inside of an empty box) dark.
int count_stamps(const Screenshot& shot, Box area, const Stamp& s) {
    int found = 0;
    const int on = static_cast<int>(std::count(s.on.begin(), s.on.end(), true));
    const int off = static_cast<int>(s.on.size()) - on;
    for (int y = area.y; y + s.h <= area.y + area.h; ++y) {
        for (int x = area.x; x + s.w <= area.x + area.w; ++x) {
            int on_hits = 0, off_hits = 0;
            for (int dy = 0; dy < s.h; ++dy) {
                for (int dx = 0; dx < s.w; ++dx) {
                    const bool b = bright(shot.at(x + dx, y + dy));
                    const bool want = s.on[static_cast<std::size_t>(dy) * s.w + dx];
                    (want ? on_hits : off_hits) += (b == want) ? 1 : 0;
                }
            }
            if (on_hits * 10 >= on * 9 && off_hits * 10 >= off * 9) {
                ++found;
                x += s.w;
            }
        }
    }
    return found;
}

// The sample world's multilingual notes on the study's map, shown in a box
// tall enough for all of them: no character comes out as the empty box a
// font draws for a character it lacks. That box's look is taken from the
// screen, from a text of a character no installed font has.
TEST_F(EngineE2e, MultilingualTextShowsNoEmptyBoxes) {
    const fs::path src = TARNWICK_SOURCE_DIR;
    for (const char* item : {"config.json", "images", "test_world"}) {
        fs::copy(src / item, dir_.path() / item, fs::copy_options::recursive);
    }
    json config = json::parse(std::ifstream(src / "config.json"));
    config["gui"]["textbox_height"] = 330;
    config["log"]["level"] = "debug";
    std::ofstream(dir_.path() / "config.json") << config.dump(4);
    json world = json::parse(std::ifstream(src / "test_world/world.json"));
    world["first_room"] = "room04.json";
    std::ofstream(dir_.path() / "test_world/world.json") << world.dump(4);
    json room = json::parse(std::ifstream(src / "test_world/room04.json"));
    std::string notes;
    for (const json& a : room["actions"]) {
        if (a.contains("look") &&
            a["look"]["contents"].get<std::string>().find("Ευχαριστούμε") != std::string::npos) {
            notes = a["look"]["contents"].get<std::string>();
        }
    }
    ASSERT_FALSE(notes.empty()) << "the study has no multilingual notes";
    const std::string lacking = "\xF4\x8F\xBF\xBD";  // U+10FFFD: in no font
    room["actions"].push_back(
        {{"rect", {400, 40, 520, 120}}, {"look", {{"result", "text"}, {"contents", lacking}}}});
    std::ofstream(dir_.path() / "test_world/room04.json") << room.dump(4);

    launch();
    ASSERT_FALSE(HasFailure());
    const int margin = config["gui"]["textbox_margin_sides"].get<int>();
    const int bottom = config["gui"]["textbox_margin_bottom"].get<int>();
    const Box text_area{margin + 8, 768 - bottom - 330 + 8, 1024 - 2 * margin - 16, 330 - 16};

    // Opens the text of the zone at `p` and returns the settled screenshot.
    const auto open_text = [&](Point p, const std::string& text) {
        const std::size_t m = mark();
        Screenshot shot;
        const bool ok = poll_until([&] {
            point_at({p.x + 1, p.y});
            point_at(p);
            click(1);
            return !lines_since(m, "[App#debug] ACTION TEXT RESULT CONTENTS: " + text).empty();
        });
        EXPECT_TRUE(ok) << "no click reached the zone at " << p.x << "," << p.y;
        point_at({160, 300});  // away from the zone's icon
        // The box is open when its light border shows on the left edge and
        // the strip along its bottom, below the text, is all dark panel; then
        // wait for two equal frames.
        const auto panel_shown = [&](const Screenshot& sh) {
            if (sh.empty()) return false;
            for (int y = text_area.y; y < text_area.y + text_area.h; y += 10) {
                const Rgb c = sh.at(margin + 1, y);
                if (std::min({c.r, c.g, c.b}) < 120) return false;
            }
            for (int y = text_area.y + text_area.h - 12; y < text_area.y + text_area.h; ++y) {
                for (int x = text_area.x; x < text_area.x + text_area.w; ++x) {
                    const Rgb c = sh.at(x, y);
                    if (c.r + c.g + c.b > 3 * 60) return false;
                }
            }
            return true;
        };
        Screenshot before;
        const bool open = poll_until([&] {
            shot = x_.screenshot(window_);
            const bool settled =
                panel_shown(shot) && panel_shown(before) && same_pixels(before, shot, text_area, 0);
            before = shot;
            return settled;
        });
        EXPECT_TRUE(open) << "the text box did not open";
        return shot;
    };

    const Screenshot control = open_text({460, 80}, lacking);
    const Stamp empty_box = stamp_of(control, text_area);
    ASSERT_GT(empty_box.w, 3) << "the character no font has did not show";
    ASSERT_GT(empty_box.h, 5);
    EXPECT_EQ(count_stamps(control, text_area, empty_box), 1);
    EXPECT_FALSE(lines_since(0, "[App#warn] No installed font can draw U+10FFFD").empty());

    const Screenshot shot = open_text({787, 250}, notes.substr(0, notes.find('\n')));
    const fs::path png = dir_.path() / "multilingual.png";
    shot.save_png(png);
    if (const char* docs = std::getenv("TARNWICK_TEXT_SHOT")) {
        shot.save_png(docs);
    }
    EXPECT_EQ(count_stamps(shot, text_area, empty_box), 0) << "empty boxes in " << png.string();
    // The emoji on the last line are in colour.
    int vivid = 0;
    for (int y = text_area.y; y < text_area.y + text_area.h; ++y) {
        for (int x = text_area.x; x < text_area.x + text_area.w; ++x) {
            const Rgb c = shot.at(x, y);
            vivid += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 90 ? 1 : 0;
        }
    }
    EXPECT_GT(vivid, 100) << "no colour emoji in " << png.string();
    EXPECT_TRUE(lines_since(0, "[App#warn] No installed font can draw U+10FFFD").size() == 1);
    if (HasFailure()) {
        dir_.keep();
    }
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// The keyboard alone

TEST_F(EngineE2e, KeyboardAlonePlaysThroughExitsAndZones) {
    write_world(dir_);
    launch();
    ASSERT_FALSE(HasFailure());
    // The pointer stays outside the window: only keys play.
    const auto key_to = [&](const std::string& key, const std::vector<std::string>& lines) {
        const std::size_t m = mark();
        x_.tap_key(key);
        return logged(lines, m);
    };
    const auto room = [](const std::string& r) {
        return "[Room#info] Finished loading room: " + r;
    };
    // The arrows and W and S go as a click in the exit's region does: the
    // centre box of a room with both a forward and a backward exit answers W
    // with the first button and S with the second.
    const struct {
        const char* key;
        std::vector<std::string> lines;
    } exits[] = {
        {"Left",
         {"[App#debug] KEY EXIT: left", "[App#debug] FULL LEFT CLICK IN NAV REGION: left",
          room("west.json")}},
        {"Right", {"[App#debug] FULL LEFT CLICK IN NAV REGION: right", room("hub.json")}},
        {"Up", {"[App#debug] FULL LEFT CLICK IN NAV REGION: up", room("north.json")}},
        {"Down", {"[App#debug] FULL LEFT CLICK IN NAV REGION: down", room("hub.json")}},
        {"w",
         {"[App#debug] KEY EXIT: forward", "[App#debug] FULL LEFT CLICK IN NAV REGION: double",
          room("fwd.json")}},
        {"s", {"[App#debug] FULL RIGHT CLICK IN NAV REGION: backward", room("hub.json")}},
        {"s", {"[App#debug] FULL RIGHT CLICK IN NAV REGION: double", room("back.json")}},
        {"w", {"[App#debug] FULL LEFT CLICK IN NAV REGION: forward", room("hub.json")}},
        {"Right", {room("east.json")}},
    };
    for (const auto& e : exits) {
        SCOPED_TRACE(e.key);
        ASSERT_TRUE(key_to(e.key, e.lines));
    }
    // A key for an exit the room lacks does nothing: the key after it is
    // the first to log.
    std::size_t m = mark();
    x_.tap_key("Up");
    ASSERT_TRUE(key_to("Left", {"[App#debug] KEY EXIT: left", room("hub.json")}));
    EXPECT_EQ(lines_since(m, "[App#debug] KEY EXIT").size(), 1u);
    EXPECT_TRUE(lines_since(m, "[World#warn]").empty());

    // Tab goes through the zones in reading order: the top line (clock, door,
    // desk), then the lower one (crate, hatch); each shows its icon where the
    // pointer would.
    const auto icon_shows = [&](const Frame& f) {
        const Box icon{f.indicator_at.x, f.indicator_at.y, kIconW, kIconH};
        const Rgb want = kIndicatorColours.at(f.indicator);
        Screenshot shot;
        const bool ok = poll_until([&] {
            shot = x_.screenshot(window_);
            if (shot.w != kWinW) {
                return false;
            }
            for (int y = icon.y; y < icon.y + icon.h; ++y) {
                for (int x = icon.x; x < icon.x + icon.w; ++x) {
                    if (distance(shot.at(x, y), want) > 2) {
                        return false;
                    }
                }
            }
            return true;
        });
        if (!ok) {
            const fs::path png = dir_.path() / ("focus-" + std::to_string(++shots_) + ".png");
            shot.save_png(png);
            ADD_FAILURE() << "no " << f.indicator << " icon at (" << f.indicator_at.x << ", "
                          << f.indicator_at.y << "); last screenshot " << png.string();
        }
        return ok;
    };
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[0]"}));
    ASSERT_TRUE(icon_shows(kClock));
    ASSERT_TRUE(key_to(
        "Return", {"[App#debug] KEY FIRST BUTTON", "[App#debug] FULL LEFT CLICK IN ACTION ZONE",
                   "[App#debug] ACTION TEXT RESULT CONTENTS: The clock stopped at noon."}));
    // Acting ends the focus; Tab starts again from the first zone.
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[0]"}));
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[2]"}));
    ASSERT_TRUE(icon_shows(kDoor));
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[1]"}));
    ASSERT_TRUE(icon_shows(kDesk));
    ASSERT_TRUE(
        key_to("BackSpace",
               {"[App#debug] KEY SECOND BUTTON", "[App#debug] FULL RIGHT CLICK IN ACTION ZONE",
                "[App#debug] ACTION TEXT RESULT CONTENTS: The drawer is locked."}));
    // Shift+Tab from nothing goes to the last zone, then back.
    x_.key("Shift_L", true);
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[4]"}));
    ASSERT_TRUE(icon_shows(kHatch));
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[3]"}));
    x_.key("Shift_L", false);
    ASSERT_TRUE(icon_shows(kCrate));
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[4]"}));
    // Enter on the hatch looks; the text box is open, and an exit key
    // closes it as a click in the region does.
    ASSERT_TRUE(
        key_to("Return", {"[App#debug] ACTION TEXT RESULT CONTENTS: A hatch in the floor."}));
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[0]"}));
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[2]"}));
    // The door's go leads to the side room, and S back from there.
    ASSERT_TRUE(key_to("Return",
                       {"[App#debug] ACTION EXIT RESULT CONTENTS: side.json", room("side.json")}));
    ASSERT_TRUE(key_to("s", {room("hub.json")}));
    // Once back in the hub with no text box, nothing is focused and Enter
    // only closes (nothing to close): no click line.
    m = mark();
    x_.tap_key("Return");
    ASSERT_TRUE(key_to("Tab", {"[App#debug] KEY FOCUS: actions[0]"}));
    EXPECT_TRUE(lines_since(m, "[App#debug] FULL").empty());
    // The hint showed once, at the first key.
    EXPECT_EQ(lines_since(0, "[App#debug] KEY HINT SHOWN").size(), 1u);
}

class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (const auto problem = XServer::start()) {
            FAIL() << *problem;
        }
    }
    void TearDown() override { XServer::stop(); }
};

const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace
}  // namespace e2e
