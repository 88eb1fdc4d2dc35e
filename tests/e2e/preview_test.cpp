// The authoring preview as an author meets it: started on a room of a world
// whose files are then rewritten while it runs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>

#include "harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The tests' configuration, with only the engine's info lines.
std::string preview_config() {
    nlohmann::json config = nlohmann::json::parse(kTestConfig);
    config["log"]["level"] = "info";
    return config.dump();
}
const Rgb kLook{128, 0, 255};
const Rgb kOther{90, 90, 90};
const Rgb kBefore{70, 110, 150};
const Rgb kAfter{200, 140, 60};

// A room with one look zone; the look icon (40 x 32) is drawn centred on it.
std::string room(int x1, int y1, int x2, int y2) {
    return R"({"image": "hall.png", "exits": {"left": "side.json"}, "actions": [{"rect": [)" +
           std::to_string(x1) + ", " + std::to_string(y1) + ", " + std::to_string(x2) + ", " +
           std::to_string(y2) + R"(], "look": {"result": "text", "contents": "A clock."}}]})";
}

class Preview : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "cannot connect to the X server " << XServer::display();
        x_.move_pointer(2, 2);
        dir_.write("config.json", preview_config());
        fs::create_directories(dir_.path() / "images");
        for (const auto& indicator : kIndicatorColours) {
            const std::string& name = indicator.first;
            const Rgb c = name == "look" ? kLook : kOther;
            ASSERT_TRUE(write_flat_png(dir_.path() / "images" / (name + ".png"), 20, 20, c));
        }
        dir_.write("w/world.json", R"({"name": "Live", "first_room": "side.json"})");
        dir_.write("w/side.json", R"({"image": "side.png", "exits": {"right": "hall.json"}})");
        ASSERT_TRUE(write_flat_png(dir_.path() / "w/side.png", 8, 8, {10, 10, 10}));
        dir_.write("w/hall.json", room(100, 100, 200, 200));
        ASSERT_TRUE(write_flat_png(dir_.path() / "w/hall.png", 32, 24, kBefore));
    }
    void TearDown() override {
        if (tool_.running()) {
            if (window_ != 0) {
                x_.send_delete_window(window_);
            }
            EXPECT_EQ(tool_.wait_exit(), std::optional<int>(0));
        }
        if (HasFailure()) {
            dir_.keep();
            std::printf("--- preview console:\n%s--- stderr:\n%s---\n", tool_.stdout_text().c_str(),
                        tool_.stderr_text().c_str());
        }
    }

    // Starts the preview on room and waits for its window; with `placed`,
    // also for the window's place on the screen, which point_at counts from.
    void start_on(const std::string& room, bool placed = true) {
        ASSERT_TRUE(tool_.start(dir_.path(), TARNWICK_WORLD_TOOL, {"preview", ".", room}));
        ASSERT_GE(tool_.wait_message("Entered room: " + room), 0);
        ASSERT_TRUE(poll_until([&] { return (window_ = x_.find_window(tool_.pid())) != 0; }));
        if (placed) {
            const auto geometry = x_.geometry(window_);
            ASSERT_TRUE(geometry.has_value());
            origin_ = {geometry->x, geometry->y};
        }
    }

    // Waits for a console line from index `from` on that starts with prefix
    // and holds `has`; returns it, or "" after the timeout.
    std::string wait_line(const std::string& prefix, const std::string& has, std::size_t from) {
        std::string found;
        poll_until([&] {
            const std::vector<std::string> lines = tool_.messages();
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (lines[i].rfind(prefix, 0) == 0 && lines[i].find(has) != std::string::npos) {
                    found = lines[i];
                    return true;
                }
            }
            return false;
        });
        EXPECT_NE(found, "") << "no line \"" << prefix << "...\" holding \"" << has << "\"";
        return found;
    }

    // Waits until the pixel at window position p has colour c.
    bool pixel_becomes(Point p, Rgb c) {
        Rgb got;
        const bool ok = poll_until([&] {
            const Screenshot shot = x_.screenshot(window_);
            if (shot.empty() || p.x >= shot.w || p.y >= shot.h) {
                return false;
            }
            got = shot.at(p.x, p.y);
            return distance(got, c) <= 2;
        });
        if (!ok) {
            ADD_FAILURE() << "pixel (" << p.x << ", " << p.y << ") is " << to_string(got)
                          << ", expected " << to_string(c);
        }
        return ok;
    }
    void point_at(Point p) { x_.move_pointer(origin_.x + p.x, origin_.y + p.y); }

    // Whether the red box that says why a room did not load shows at the top.
    bool error_box_shows() {
        return poll_until([&] {
            const Screenshot shot = x_.screenshot(window_);
            int red = 0;
            for (int y = 24; y < 60 && !shot.empty(); ++y) {
                for (int x = 24; x < 400; ++x) {
                    const Rgb c = shot.at(x, y);
                    red += c.r > 120 && c.g < 60 && c.b < 60 ? 1 : 0;
                }
            }
            return red > 1000;
        });
    }

    XClient x_;
    Scratch dir_;
    Engine tool_;
    unsigned long window_ = 0;
    Point origin_;
};

// Started on a room other than the first; the descriptor and the picture are
// rewritten and the window follows without a restart; a broken descriptor
// shows its error over the last good room until it is fixed.
TEST_F(Preview, ReloadsTheRoomAsItsFilesChange) {
    ASSERT_NO_FATAL_FAILURE(start_on("hall.json"));

    point_at({150, 150});
    ASSERT_TRUE(pixel_becomes({150, 150}, kLook));  // icon centred on the zone
    ASSERT_TRUE(pixel_becomes({400, 300}, kBefore));

    // The zone moves and the picture changes colour.
    const std::size_t before_edit = tool_.messages().size();
    dir_.write("w/hall.json", room(300, 100, 400, 200));
    ASSERT_TRUE(write_flat_png(dir_.path() / "w/hall.png", 32, 24, kAfter));
    EXPECT_TRUE(pixel_becomes({400, 300}, kAfter));
    EXPECT_TRUE(pixel_becomes({150, 150}, kAfter));  // the old zone is gone
    point_at({350, 150});
    EXPECT_TRUE(pixel_becomes({350, 150}, kLook));
    EXPECT_GE(tool_.wait_message("Reloaded room: hall.json", before_edit), 0);

    // A broken descriptor: the error is shown, the last good room stays and
    // keeps working.
    const std::size_t before_break = tool_.messages().size();
    dir_.write("w/hall.json", R"({"image": "hall.png", "exits": )");
    EXPECT_TRUE(error_box_shows()) << "no error message on screen";
    bool logged = false;
    for (const std::string& line : tool_.messages()) {
        logged = logged || line.rfind("Could not load room hall.json: w/hall.json:", 0) == 0;
    }
    EXPECT_TRUE(logged) << "no console line naming the file";
    EXPECT_GT(tool_.messages().size(), before_break);
    EXPECT_TRUE(pixel_becomes({400, 300}, kAfter));
    EXPECT_TRUE(pixel_becomes({350, 150}, kLook));

    // Fixed again: the message goes.
    dir_.write("w/hall.json", room(300, 100, 400, 200));
    EXPECT_GE(tool_.wait_message("Reloaded room: hall.json", before_break), 0);
    EXPECT_TRUE(pixel_becomes({40, 40}, kAfter));
}

// A sound changed on disk is read again: the ambience at once, an effect
// when it next plays.
TEST_F(Preview, ReloadsAChangedSound) {
    // A WAV of 16-bit mono silence, n frames long.
    const auto wav = [](std::uint32_t n) {
        std::string h = "RIFF";
        const auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                h += static_cast<char>((v >> (8 * i)) & 0xFF);
            }
        };
        u32(36 + 2 * n);
        h += "WAVEfmt ";
        u32(16);
        h += std::string("\x01\0\x01\0", 4);
        u32(8000);
        u32(16000);
        h += std::string("\x02\0\x10\0", 4);
        h += "data";
        u32(2 * n);
        return h + std::string(2 * n, '\0');
    };
    dir_.write("w/hum.wav", wav(800));
    dir_.write("w/side.json",
               R"({"image": "side.png", "ambience": "hum.wav", "exits": {"right": "hall.json"}})");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_NO_FATAL_FAILURE(start_on("side.json"));
    unsetenv("SDL_AUDIODRIVER");
    const std::size_t before = tool_.messages().size();
    pause_ms(50);
    dir_.write("w/hum.wav", wav(1600));
    EXPECT_GE(tool_.wait_message("Reloaded sound: w/hum.wav", before), 0);
}

// The descriptor turns into a FIFO, is deleted, becomes a folder: each
// change of kind or existence is seen and its reason shown. A picture whose
// header reads but whose data does not decode says why.
TEST_F(Preview, SeesEveryChangeOfKindAndSaysWhyAPictureFails) {
    ASSERT_NO_FATAL_FAILURE(start_on("hall.json", false));
    const fs::path desc = dir_.path() / "w/hall.json";
    const std::string failed = "Could not load room hall.json: w/hall.json: ";
    const struct {
        const char* name;
        void (*change)(const fs::path&);
        const char* reason;
    } steps[] = {
        {"made a FIFO",
         [](const fs::path& p) {
             fs::remove(p);
             mkfifo(p.c_str(), 0644);
         },
         "Not a regular file"},
        {"deleted", [](const fs::path& p) { fs::remove(p); }, "No such file or directory"},
        {"made a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t from = tool_.messages().size();
        step.change(desc);
        wait_line(failed, step.reason, from);
    }
    std::size_t from = tool_.messages().size();
    fs::remove(desc);
    dir_.write("w/hall.json", room(100, 100, 200, 200));
    EXPECT_GE(tool_.wait_message("Reloaded room: hall.json", from), 0);

    // Cut short after its header: the probe passes it, the decoder does not.
    from = tool_.messages().size();
    const fs::path picture = dir_.path() / "w/hall.png";
    ASSERT_TRUE(write_flat_png(picture, 32, 24, kAfter));
    fs::resize_file(picture, 40);
    const std::string line = wait_line("Could not load room hall.json: w/hall.png: ", "", from);
    EXPECT_EQ(line.find("see the console"), std::string::npos) << line;
}

// A click on an exit to a room that does not exist: the player stays, and the
// reason shows in the window as for a failed reload; once the room is written,
// the preview enters it.
TEST_F(Preview, AFailedMoveIsShownInTheWindow) {
    dir_.write("w/side.json", R"({"image": "side.png", "exits": {"right": "cellar.json"}})");
    ASSERT_NO_FATAL_FAILURE(start_on("side.json"));
    point_at({600, 240});  // the right edge strip
    ASSERT_TRUE(pixel_becomes({40, 40}, {10, 10, 10}));
    // The chevron shows that the pointer's move has been seen: a click sent
    // before that can reach a window that does not yet have the pointer.
    ASSERT_TRUE(poll_until([&] {
        const Screenshot shot = x_.screenshot(window_);
        for (int y = 0; y < shot.h && !shot.empty(); y += 2) {
            for (int x = 540; x < shot.w; x += 2) {
                if (distance(shot.at(x, y), kOther) <= 2) {
                    return true;
                }
            }
        }
        return false;
    })) << "no chevron at the right edge";
    const std::size_t from = tool_.messages().size();
    x_.button(1, true);
    x_.button(1, false);
    wait_line("Could not load room cellar.json: ", "", from);
    EXPECT_TRUE(error_box_shows()) << "no error message on screen";
    EXPECT_TRUE(pixel_becomes({300, 300}, {10, 10, 10}));  // still the same room

    dir_.write("w/cellar.json", R"({"image": "hall.png", "exits": {"left": "side.json"}})");
    EXPECT_GE(tool_.wait_message("Reloaded room: cellar.json", from), 0);
    EXPECT_TRUE(pixel_becomes({300, 300}, kBefore));
}

// F1 lays the sheet over the play: the zone's outline on its rect's edges.
TEST_F(Preview, F1ShowsTheSheetOverThePlay) {
    ASSERT_NO_FATAL_FAILURE(start_on("hall.json"));
    point_at({400, 300});  // keys go to the window under the pointer
    ASSERT_TRUE(pixel_becomes({100, 150}, kBefore));
    x_.tap_key("F1");
    EXPECT_TRUE(pixel_becomes({100, 150}, {255, 214, 0}));
    EXPECT_TRUE(pixel_becomes({200, 190}, {255, 214, 0}));
    EXPECT_TRUE(pixel_becomes({150, 150}, kBefore));  // inside the zone: the picture
    x_.tap_key("F1");
    EXPECT_TRUE(pixel_becomes({100, 150}, kBefore));
}

// In a world with state the author changes it from the keyboard: F8 sets
// the chosen flag and the room's picture follows; the state lasts across a
// reload of the room.
TEST_F(Preview, KeysChangeTheStateAndAReloadKeepsIt) {
    dir_.write("w/world.json",
               R"({"name": "Live", "first_room": "hall.json", "flags": {"lit": false}})");
    const std::string lit_room =
        R"({"image": "hall.png", "variants": [{"when": "lit", "image": "lit.png"}], "exits": {}})";
    dir_.write("w/hall.json", lit_room);
    ASSERT_TRUE(write_flat_png(dir_.path() / "w/lit.png", 32, 24, kAfter));
    ASSERT_NO_FATAL_FAILURE(start_on("hall.json"));
    ASSERT_TRUE(pixel_becomes({400, 300}, kBefore));

    std::size_t from = tool_.messages().size();
    x_.tap_key("F8");
    EXPECT_NE(wait_line("", "[World#info] Flag set: lit (preview)", from), "");
    ASSERT_TRUE(pixel_becomes({400, 300}, kAfter));

    // The descriptor is written again (the same text, a new file): the room
    // reloads in the state the author set.
    from = tool_.messages().size();
    dir_.write("w/hall.json", lit_room + " ");
    EXPECT_GE(tool_.wait_message("Reloaded room: hall.json", from), 0);
    EXPECT_TRUE(pixel_becomes({400, 300}, kAfter));

    from = tool_.messages().size();
    x_.tap_key("F8");
    EXPECT_NE(wait_line("", "[World#info] Flag cleared: lit (preview)", from), "");
    EXPECT_TRUE(pixel_becomes({400, 300}, kBefore));
}

}  // namespace
}  // namespace e2e
