// Saved games as a player meets them: the small state world of
// tests/data/save_world played with real pointer and keyboard input, quit
// with Escape or killed, and started again.
//
// The indicators are flat colours, so that a wait for the pointer's frame is
// a wait for one pixel: hall.json has its lamp zone ("use" icon) and exits
// left to cellar.json and right to attic.json.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The rooms' colours (tests/data/save_world/w/*.png).
const Rgb kHall{70, 110, 150};
const Rgb kHallLit{200, 190, 120};
const Rgb kCellar{150, 60, 60};

// Where the pointer goes for each move, and a pixel of the indicator the
// frame then draws (320 x 240 window, 32 x 32 indicators, padding 4).
struct Spot {
    Point at;
    Point icon_pixel;
    const char* icon;
};
const Spot kLeft{{15, 120}, {20, 120}, "chevron_left"};
const Spot kRight{{305, 120}, {300, 120}, "chevron_right"};
const Spot kLamp{{160, 135}, {160, 135}, "use"};  // zone [120, 110, 200, 160]
const Point kMiddle{160, 100};                    // no zone, no region, no box

class SavesE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok());
        x_.move_pointer(2, 2);
        fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "tests/data/save_world", dir_.path(),
                 fs::copy_options::recursive);
        fs::create_directories(dir_.path() / "images");
        for (const auto& [name, colour] : kIndicatorColours) {
            ASSERT_TRUE(write_flat_png(dir_.path() / "images" / (name + ".png"), 8, 8, colour));
        }
    }

    void TearDown() override {
        if (engine_.running()) {
            quit();
        }
        if (HasFailure()) {
            dir_.keep();
            std::printf("--- engine console:\n%s---\n", engine_.stdout_text().c_str());
        }
    }

    void launch(const std::string& program = TARNWICK_ENGINE,
                const std::vector<std::string>& args = {}) {
        window_ = 0;
        ASSERT_TRUE(engine_.start(dir_.path(), program, args));
        std::string why;
        ASSERT_TRUE(wait_for_window(engine_, x_, window_, origin_, why)) << why;
    }

    // Escape held across a few frames: the run ends and the game is saved.
    void quit() {
        x_.move_pointer(origin_.x + kMiddle.x, origin_.y + kMiddle.y);
        x_.escape_key(true);
        pause_ms(60);
        x_.escape_key(false);
        EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
    }

    bool pixel_is(Point p, Rgb colour) {
        return poll_until([&] {
            const Screenshot shot = x_.screenshot(window_);
            return !shot.empty() && distance(shot.at(p.x, p.y), colour) <= 2;
        });
    }

    // Points at the spot, waits for its indicator, clicks.
    bool click_at(const Spot& spot) {
        x_.move_pointer(origin_.x + spot.at.x, origin_.y + spot.at.y);
        if (!pixel_is(spot.icon_pixel, kIndicatorColours.at(spot.icon))) {
            ADD_FAILURE() << "no " << spot.icon << " indicator";
            return false;
        }
        x_.button(1, true);
        x_.button(1, false);
        return true;
    }

    bool logged(const std::string& line, std::size_t from) {
        if (engine_.wait_message(line, from) >= 0) {
            return true;
        }
        ADD_FAILURE() << "expected the console line \"" << line << "\"";
        return false;
    }

    std::size_t mark() const { return engine_.messages().size(); }

    void key(const std::string& name) {
        // The pointer over the window, where the keyboard focus follows it.
        x_.move_pointer(origin_.x + kMiddle.x, origin_.y + kMiddle.y);
        x_.tap_key(name);
        // A press right after a release of the same key at the same server
        // time is taken for the key's auto-repeat, which the menu ignores.
        pause_ms(50);
    }

    json save(const std::string& file = "save.json") const {
        std::ifstream in(dir_.path() / file);
        std::stringstream text;
        text << in.rdbuf();
        return json::parse(text.str(), nullptr, false);
    }

    XClient x_;
    Scratch dir_;
    Engine engine_;
    unsigned long window_ = 0;
    Point origin_;
};

TEST_F(SavesE2e, ResumesAfterEscapeWhereThePlayerLeft) {
    launch();
    ASSERT_FALSE(HasFailure());
    std::size_t m = mark();
    ASSERT_TRUE(click_at(kLamp));
    ASSERT_TRUE(logged("[World#info] Flag set: lamp_lit (hall.json)", m));
    ASSERT_TRUE(pixel_is(kMiddle, kHallLit));
    m = mark();
    ASSERT_TRUE(click_at(kLeft));
    ASSERT_TRUE(logged("[Room#info] Finished loading room: cellar.json", m));
    quit();
    const json saved = save();
    EXPECT_EQ(saved.value("room", ""), "cellar.json") << saved.dump();
    EXPECT_EQ(saved["flags"], json({{"lamp_lit", true}}));

    launch();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(logged("[Saves#info] Resuming the saved game save.json in cellar.json", 0));
    EXPECT_TRUE(pixel_is(kMiddle, kCellar));
    // And back in the hall the lamp is still lit.
    m = mark();
    ASSERT_TRUE(click_at(kRight));
    ASSERT_TRUE(logged("[Room#info] Finished loading room: hall.json", m));
    EXPECT_TRUE(pixel_is(kMiddle, kHallLit));
}

TEST_F(SavesE2e, TheMenuSavesRestoresAndStartsAgain) {
    launch();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(click_at(kLamp));
    ASSERT_TRUE(pixel_is(kMiddle, kHallLit));
    // F2 opens the menu over the room; 2 saves to slot 1.
    key("F2");
    ASSERT_TRUE(poll_until([&] {
        const Screenshot shot = x_.screenshot(window_);
        return !shot.empty() && distance(shot.at(kMiddle.x, kMiddle.y), kHallLit) > 30;
    })) << "the menu did not open";
    std::size_t m = mark();
    key("2");
    ASSERT_TRUE(logged("[Saves#info] Saved the game in save-1.json", m));
    EXPECT_EQ(save("save-1.json").value("room", ""), "hall.json");

    // Elsewhere, 5 restores slot 1.
    m = mark();
    ASSERT_TRUE(click_at(kLeft));
    ASSERT_TRUE(logged("[Room#info] Finished loading room: cellar.json", m));
    m = mark();
    key("F2");
    key("5");
    ASSERT_TRUE(logged("[Saves#info] Restored the saved game save-1.json in hall.json", m));
    ASSERT_TRUE(pixel_is(kMiddle, kHallLit));

    // Escape while the menu is open closes the menu, and the game goes on.
    key("F2");
    ASSERT_TRUE(poll_until([&] {
        const Screenshot shot = x_.screenshot(window_);
        return !shot.empty() && distance(shot.at(kMiddle.x, kMiddle.y), kHallLit) > 30;
    }));
    x_.escape_key(true);
    pause_ms(60);
    x_.escape_key(false);
    ASSERT_TRUE(pixel_is(kMiddle, kHallLit)) << "the menu did not close";
    ASSERT_TRUE(engine_.running()) << "Escape in the menu ended the game";

    // Start again: chosen twice.
    m = mark();
    key("F2");
    key("1");
    key("1");
    ASSERT_TRUE(logged("[Saves#info] Starting again from the beginning.", m));
    EXPECT_TRUE(pixel_is(kMiddle, kHall));
    quit();
    EXPECT_EQ(save()["flags"], json({{"lamp_lit", false}}));
    EXPECT_EQ(save("save-1.json")["flags"], json({{"lamp_lit", true}})) << "slot 1 kept";
}

// The engine killed at random moments of play: the save is always a whole
// one, of a room the player was in, and the next start resumes it.
TEST_F(SavesE2e, SigkillAtRandomMomentsLeavesTheLastCompleteSave) {
    std::mt19937 random(20261217);
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string resumed = run == 0 ? "hall.json" : save().value("room", "?");
        launch();
        ASSERT_FALSE(HasFailure());
        if (run > 0) {
            EXPECT_GE(engine_.wait_message("[Saves#info] Resuming the saved game save.json in " +
                                           resumed),
                      0);
        }
        bool in_hall = resumed == "hall.json";
        ASSERT_TRUE(pixel_is(kMiddle, in_hall ? kHall : kCellar));
        const int moves = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < moves; ++i) {
            ASSERT_TRUE(click_at(in_hall ? kLeft : kRight));
            in_hall = !in_hall;
            if (i + 1 < moves) {
                ASSERT_TRUE(pixel_is(kMiddle, in_hall ? kHall : kCellar));
            }
        }
        pause_ms(static_cast<int>(random() % 40));
        engine_.kill_now();
        const json saved = save();
        ASSERT_FALSE(saved.is_discarded()) << "a torn save";
        EXPECT_EQ(saved.value("world", ""), "Save Fixture");
        const std::string room = saved.value("room", "");
        EXPECT_TRUE(room == "hall.json" || room == "cellar.json") << room;
        EXPECT_FALSE(fs::exists(dir_.path() / "save.json.refused"));
    }
}

// A read-only save folder, mounted in a user namespace of the engine's own:
// said once, and play goes on.
TEST_F(SavesE2e, ReadOnlySaveFolderIsReportedOnceWhilePlayGoesOn) {
    if (system("unshare -rm true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no user namespaces here to mount a read-only folder in";
    }
    json config;
    {
        std::ifstream in(dir_.path() / "config.json");
        in >> config;
    }
    config["saves"] = "saves";
    dir_.write("config.json", config.dump());
    fs::create_directories(dir_.path() / "saves");
    launch("/usr/bin/unshare",
           {"-rm", "sh", "-c", "mount -t tmpfs -o ro tmpfs saves && exec \"$0\"", TARNWICK_ENGINE});
    ASSERT_FALSE(HasFailure());
    bool in_hall = true;
    for (int i = 0; i < 4; ++i) {
        const std::size_t m = mark();
        ASSERT_TRUE(click_at(in_hall ? kLeft : kRight));
        in_hall = !in_hall;
        ASSERT_TRUE(logged(std::string("[Room#info] Finished loading room: ") +
                               (in_hall ? "hall.json" : "cellar.json"),
                           m));
    }
    quit();
    int reported = 0;
    for (const std::string& line : engine_.messages()) {
        reported += line ==
                    "[Saves#error] Unable to save the game in saves/save.json: Read-only file "
                    "system; play goes on, and each change tries again";
    }
    EXPECT_EQ(reported, 1);
}

}  // namespace
}  // namespace e2e
