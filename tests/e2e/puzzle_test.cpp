// The sample world's puzzle played to its ending with real pointer and
// keyboard input, as a player would: the switch in the hall lights the study,
// the key on the study's desk is taken, the items strip is opened with `I`,
// the key is used on the side door of the entrance hall, and the door leads
// to the garden, the world's ending.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/configcheck.hpp"
#include "core/state.hpp"
#include "core/strip.hpp"
#include "harness.hpp"
#include "picture/picture.hpp"
#include "picture_shot.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A picture of the sample world as the engine shows it in a 1024 x 768 window.
Screenshot picture(const std::string& name) {
    return picture_shot(std::string(TARNWICK_SOURCE_DIR) + "/test_world/" + name,
                        tarnwick::Size{1024, 768});
}

// The mean difference of one channel between two pictures inside a box.
double mean_difference(const Screenshot& a, const Screenshot& b, Box box) {
    double sum = 0;
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            sum += distance(a.at(x, y), b.at(x, y));
        }
    }
    return sum / (box.w * box.h);
}

class SamplePuzzle : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "cannot connect to the X server " << XServer::display();
        x_.move_pointer(2, 2);
        const fs::path src = TARNWICK_SOURCE_DIR;
        for (const char* item : {"config.json", "images", "test_world"}) {
            fs::copy(src / item, dir_.path() / item, fs::copy_options::recursive);
        }
        config_ = json::parse(std::ifstream(src / "config.json"));
        config_["log"]["level"] = "debug";
        config_["log"]["file"] = nullptr;
        std::ofstream(dir_.path() / "config.json") << config_.dump(4);
    }

    void TearDown() override {
        if (engine_.running()) {
            engine_.kill_now();
        }
        if (HasFailure()) {
            dir_.keep();
            std::printf("--- engine console:\n%s--- engine stderr:\n%s---\n",
                        engine_.stdout_text().c_str(), engine_.stderr_text().c_str());
        }
    }

    void launch() {
        ASSERT_TRUE(engine_.start(dir_.path()));
        std::string why;
        ASSERT_TRUE(wait_for_window(engine_, x_, window_, origin_, why)) << why;
    }

    // Rests the pointer on p until a frame drawn for it is on screen (the
    // indicator there changes the picture), then clicks with `button`: the
    // click is judged by what that frame found under the pointer.
    void click_at(Point p, int button) {
        const Screenshot before = x_.screenshot(window_);
        x_.move_pointer(origin_.x + p.x, origin_.y + p.y);
        const bool drawn = poll_until([&] {
            const Screenshot now = x_.screenshot(window_);
            return !now.empty() && !same_pixels(before, now, Box{0, 0, now.w, now.h}, 0);
        });
        EXPECT_TRUE(drawn) << "no indicator appeared at " << p.x << "," << p.y;
        pause_ms(50);  // a frame or two more, for a slow sanitizer build
        x_.button(button, true);
        x_.button(button, false);
    }

    // Fails unless each line appears, in order, after line `from`.
    bool logged(const std::vector<std::string>& lines, std::size_t from) {
        const auto missing = engine_.wait_in_order(lines, from);
        if (missing) {
            ADD_FAILURE() << "expected the console line \"" << *missing;
        }
        return !missing;
    }

    // One move of the play-through: a click and the lines it must log.
    bool step(Point p, int button, const std::vector<std::string>& lines) {
        const std::size_t m = engine_.messages().size();
        click_at(p, button);
        return logged(lines, m);
    }

    // A key, and the lines it must log.
    bool key(const std::string& keysym, const std::vector<std::string>& lines) {
        const std::size_t m = engine_.messages().size();
        x_.tap_key(keysym);
        return logged(lines, m);
    }

    // Tab until the focus rests on `what` ("actions[1]", "item key").
    bool focus_on(const std::string& what) {
        const std::string line = "[App#debug] KEY FOCUS: " + what;
        for (int tries = 0; tries < 12; ++tries) {
            const std::size_t m = engine_.messages().size();
            x_.tap_key("Tab");
            // Each Tab logs where the focus went.
            std::string went;
            poll_until([&] {
                const std::vector<std::string> lines = engine_.messages();
                for (std::size_t i = m; i < lines.size(); ++i) {
                    if (lines[i].rfind("[App#debug] KEY FOCUS: ", 0) == 0) {
                        went = lines[i];
                        return true;
                    }
                }
                return false;
            });
            if (went == line) {
                return true;
            }
        }
        ADD_FAILURE() << "Tab never focused " << what;
        return false;
    }

    XClient x_;
    Scratch dir_;
    Engine engine_;
    json config_;
    unsigned long window_ = 0;
    Point origin_;
};

TEST_F(SamplePuzzle, PlaysThroughToTheGarden) {
    launch();
    ASSERT_FALSE(HasFailure());
    const json world = json::parse(std::ifstream(dir_.path() / "test_world/world.json"));
    tarnwick::StateDeclarations names;
    ASSERT_FALSE(tarnwick::read_state_declarations(world, names));

    // The hall: the light switch lights the study.
    ASSERT_TRUE(step({876, 500}, 1,
                     {"[App#debug] FULL LEFT CLICK IN ACTION ZONE",
                      "[App#debug] ACTION TEXT RESULT CONTENTS: You flick the switch. Somewhere "
                      "behind the wall a relay clicks, and along the hall light spills under the "
                      "study door.",
                      "[World#info] Flag set: study_lit (room01.json)"}));
    // Through the right-hand door into the study, which is lit now, and a
    // key lies on the desk.
    ASSERT_TRUE(step({1000, 384}, 1, {"[Room#info] Finished loading room: room04.json"}));
    const Screenshot lit = picture("room04_key.jpg");
    const Screenshot dark = picture("room04.jpg");
    ASSERT_FALSE(lit.empty() || dark.empty());
    const Box shelves{60, 150, 500, 250};  // away from every indicator
    Screenshot shown;
    EXPECT_TRUE(poll_until([&] {
        shown = x_.screenshot(window_);
        return !shown.empty() && mean_difference(shown, lit, shelves) < 2.0;
    })) << "the study does not show its lit picture: mean difference "
        << mean_difference(shown, lit, shelves) << " from it, "
        << mean_difference(shown, dark, shelves) << " from the dark one";

    ASSERT_TRUE(step({460, 460}, 3,
                     {"[App#debug] FULL RIGHT CLICK IN ACTION ZONE",
                      "[World#info] Item given: key (room04.json)"}));

    // Out through the left door into the entrance hall; the side door is
    // locked.
    ASSERT_TRUE(step({40, 384}, 1, {"[Room#info] Finished loading room: room02.json"}));
    ASSERT_TRUE(step({270, 420}, 3,
                     {"[App#debug] ACTION TEXT RESULT CONTENTS: The door is locked. There must be "
                      "a key somewhere in the house."}));

    // The items strip, opened from the keyboard, holds the key: a right
    // click takes it in hand, a left click on the door uses it there.
    std::size_t m = engine_.messages().size();
    x_.tap_key("i");
    ASSERT_TRUE(logged({"[App#debug] ITEMS OPENED"}, m));
    tarnwick::GameState carrying;
    carrying.items.set(names.find("key")->index);
    const tarnwick::StripLayout strip = tarnwick::strip_layout(
        {1024, 768}, tarnwick::indicator_size(config_),
        config_["navigation"]["indicator_padding"].get<int>(), carrying, names.items.size(), true);
    ASSERT_EQ(strip.slots.size(), 1U);
    const tarnwick::Rect slot = strip.slots[0];
    ASSERT_TRUE(
        step({slot.x + slot.w / 2, slot.y + slot.h / 2}, 3, {"[App#debug] ITEM PICKED: key"}));
    ASSERT_TRUE(
        step({270, 420}, 1,
             {"[App#debug] ITEM USED: key", "[World#info] Flag set: door_unlocked (room02.json)",
              "[World#info] Item taken: key (room02.json)"}));

    // The door opens onto the garden, the ending.
    ASSERT_TRUE(step({270, 420}, 3, {"[Room#info] Finished loading room: room05.json"}));
    ASSERT_TRUE(step({744, 260}, 1,
                     {"[App#debug] ACTION TEXT RESULT CONTENTS: The old oak stands black against "
                      "the evening sky, and the first stars come out above it. You have found the "
                      "way out of the house. Thank you for playing."}));

    m = engine_.messages().size();
    x_.escape_key(true);
    pause_ms(100);
    x_.escape_key(false);
    EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(logged({"[Tarnwick#info] Shutting down..."}, m));
}

// A player who quits midway comes back where they were: the study lit, so
// that the key on its desk can be taken.
TEST_F(SamplePuzzle, QuitMidwayAndResumeThere) {
    launch();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(step({876, 500}, 1, {"[World#info] Flag set: study_lit (room01.json)"}));
    ASSERT_TRUE(step({1000, 384}, 1, {"[Room#info] Finished loading room: room04.json"}));
    x_.escape_key(true);
    pause_ms(100);
    x_.escape_key(false);
    ASSERT_EQ(engine_.wait_exit(), std::optional<int>(0));
    ASSERT_TRUE(fs::exists(dir_.path() / "save.json"));

    launch();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(logged({"[Saves#info] Resuming the saved game save.json in room04.json",
                        "[Room#info] Finished loading room: room04.json"},
                       0));
    ASSERT_TRUE(step({460, 460}, 3, {"[World#info] Item given: key (room04.json)"}));
}

// The same puzzle with the keyboard alone: the arrows go through the exits,
// Tab moves the focus, Enter is the first button and Backspace the second;
// with the items strip open (I), Tab goes through the items carried, and with
// an item in hand through the things it can be used on.
TEST_F(SamplePuzzle, PlaysThroughWithTheKeyboardAlone) {
    launch();
    ASSERT_FALSE(HasFailure());
    x_.move_pointer(2, 2);  // outside the window, out of the way

    ASSERT_TRUE(focus_on("actions[1]"));  // the light switch
    ASSERT_TRUE(key("Return", {"[App#debug] KEY FIRST BUTTON",
                               "[World#info] Flag set: study_lit (room01.json)"}));
    ASSERT_TRUE(key("Right", {"[Room#info] Finished loading room: room04.json"}));
    ASSERT_TRUE(focus_on("actions[0]"));  // the key on the desk
    ASSERT_TRUE(key("BackSpace", {"[App#debug] KEY SECOND BUTTON",
                                  "[World#info] Item given: key (room04.json)"}));
    ASSERT_TRUE(key("Left", {"[Room#info] Finished loading room: room02.json"}));

    ASSERT_TRUE(key("i", {"[App#debug] ITEMS OPENED"}));
    ASSERT_TRUE(focus_on("item key"));
    ASSERT_TRUE(key("BackSpace", {"[App#debug] ITEM PICKED: key"}));
    ASSERT_TRUE(focus_on("actions[0]"));  // the side door
    ASSERT_TRUE(key("Return", {"[App#debug] ITEM USED: key",
                               "[World#info] Flag set: door_unlocked (room02.json)",
                               "[World#info] Item taken: key (room02.json)"}));
    ASSERT_TRUE(focus_on("actions[0]"));
    ASSERT_TRUE(key("BackSpace", {"[Room#info] Finished loading room: room05.json"}));

    const std::size_t m = engine_.messages().size();
    x_.escape_key(true);
    pause_ms(100);
    x_.escape_key(false);
    EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(logged({"[Tarnwick#info] Shutting down..."}, m));
}

}  // namespace
}  // namespace e2e
