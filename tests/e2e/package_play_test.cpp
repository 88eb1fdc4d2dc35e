// The sample game's archive, as `tarnwick-world package` writes it, played as
// a player would: unpacked into a folder the player cannot write to, started
// with ./play on a real X server, with the engine and libraries that came in
// the archive. The archive is unpacked by the package_sample test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "core/configcheck.hpp"
#include "core/strip.hpp"
#include "harness.hpp"
#include "picture/image.hpp"
#include "picture/picture.hpp"
#include "picture_shot.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kName = "tarnwick-sample-house";
const std::string kTop = kName + "-1.0-x86_64";
constexpr int kWinW = 1024;
constexpr int kWinH = 768;

// Every file and folder below root with its size and modification time: what
// a run must leave as it found it.
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        out[e.path().lexically_relative(root).string()] =
            std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
    }
    return out;
}

// What differs between two listings, one path a line; "" when nothing does.
std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [path, stat] : after) {
        const auto was = before.find(path);
        if (was == before.end()) {
            out += "added " + path + "\n";
        } else if (was->second != stat) {
            out += "changed " + path + "\n";
        }
    }
    for (const auto& [path, stat] : before) {
        if (after.count(path) == 0) {
            out += "removed " + path + "\n";
        }
    }
    return out;
}

void set_writable(const fs::path& root, bool writable) {
    const auto perms = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_symlink()) {
            fs::permissions(e.path(), writable ? fs::perms::owner_write : perms, how);
        }
    }
    fs::permissions(root, writable ? fs::perms::owner_write : perms, how);
}

// The first room as the engine draws it: room01.jpg decoded and stretched to
// the window by the engine's own code.
Screenshot first_room() {
    return picture_shot(std::string(TARNWICK_SOURCE_DIR) + "/test_world/room01.jpg",
                        tarnwick::Size{kWinW, kWinH});
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PackagedArchive, PlaysFromAReadOnlyFolderWithItsLogInThePlayersOwn) {
    const fs::path unpacked = fs::path(TARNWICK_PACKAGE_WORK) / "unpacked" / kTop;
    ASSERT_TRUE(fs::exists(unpacked / "play")) << unpacked << " holds no play script";
    Scratch dir;
    const fs::path shelf = dir.path() / "shelf";
    fs::create_directories(shelf);
    fs::copy(unpacked, shelf / kTop, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    set_writable(shelf, false);
    const auto before = listing(shelf);

    const fs::path state = dir.path() / "state";
    ASSERT_EQ(setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    unsetenv("TARNWICK_FONT");
    const fs::path run_dir = dir.path() / "run";  // the console lines go here
    fs::create_directories(run_dir);
    Engine engine;
    ASSERT_TRUE(engine.start(run_dir, (shelf / kTop / "play").string(), {}));
    XClient x;
    ASSERT_TRUE(x.ok());
    x.move_pointer(1, 1);  // outside the centred window: no indicator
    unsigned long window = 0;
    ASSERT_TRUE(poll_until([&] { return (window = x.find_window(engine.pid())) != 0; }))
        << "no window; console:\n"
        << engine.stdout_text() << engine.stderr_text();
    EXPECT_GE(engine.wait_message("[App#info] Entering main loop."), 0) << engine.stdout_text();

    const Screenshot expected = first_room();
    ASSERT_FALSE(expected.empty());
    // The sample world has items and state: the strip's button sits over the
    // picture in the top-left corner and the game menu's hint beside it, along
    // the top, for the first seconds; below them the window is the picture.
    const json config = json::parse(std::ifstream(fs::path(TARNWICK_SOURCE_DIR) / "config.json"));
    const tarnwick::Rect button =
        tarnwick::strip_layout({kWinW, kWinH}, tarnwick::indicator_size(config),
                               config["navigation"]["indicator_padding"].get<int>(), {}, 1, false)
            .button;
    const int below = button.y + button.h;
    Screenshot shot;
    const bool shown = poll_until([&] {
        shot = x.screenshot(window);
        return shot.w == kWinW && shot.h == kWinH &&
               same_pixels(shot, expected, Box{0, below, kWinW, kWinH - below}, 2);
    });
    EXPECT_TRUE(shown) << "the window does not show the first room";
    if (!shown) {
        dir.keep();
        shot.save_png(dir.path() / "shot.png");
        expected.save_png(dir.path() / "expected.png");
    }

    // The console: no error or critical line, the log file among them.
    for (const std::string& line : engine.messages()) {
        EXPECT_EQ(line.find("#error]"), std::string::npos) << line;
        EXPECT_EQ(line.find("#critical]"), std::string::npos) << line;
    }
    EXPECT_EQ(engine.stderr_text(), "");

    x.send_delete_window(window);
    EXPECT_EQ(engine.wait_exit(), std::optional<int>(0));

    // The log went to the player's own folder, beside links to the game.
    const fs::path work = state / kName;
    EXPECT_NE(read_text(work / "tarnwick.log").find("[App#info] Entering main loop."),
              std::string::npos);
    for (const char* entry : {"config.json", "images", "test_world"}) {
        EXPECT_TRUE(fs::is_symlink(work / entry)) << entry;
        EXPECT_EQ(fs::read_symlink(work / entry), fs::canonical(shelf / kTop / "game") / entry);
    }
    EXPECT_EQ(changes(before, listing(shelf)), "") << "the run wrote into the game's folder";
    set_writable(shelf, true);
}

// The window once the engine has drawn what the last input asked for: unlike
// `before` (what it showed until then), and unchanged for a third of a
// second, many frames.
Screenshot settled(XClient& x, unsigned long window, const Screenshot& before) {
    const Box all{0, 0, kWinW, kWinH};
    Screenshot last;
    double since = seconds_since_start();
    poll_until([&] {
        const Screenshot shot = x.screenshot(window);
        if (last.empty() || !same_pixels(shot, last, all, 0)) {
            last = shot;
            since = seconds_since_start();
            return false;
        }
        return shot.w == kWinW && shot.h == kWinH &&
               (before.empty() || !same_pixels(shot, before, all, 0)) &&
               seconds_since_start() - since > 0.33;
    });
    return last;
}

// Plays through the sample game's texts in a started engine: the painting's
// long text in the first room (lines broken by ICU), then the study's map
// with its notes in nine scripts and emoji. Returns the window with each
// text box open, the pointer resting where no indicator shows.
std::vector<Screenshot> texts_shown(Engine& engine, XClient& x) {
    std::vector<Screenshot> shots;
    unsigned long window = 0;
    if (!poll_until([&] { return (window = x.find_window(engine.pid())) != 0; }) ||
        engine.wait_message("[App#info] Entering main loop.") < 0) {
        ADD_FAILURE() << "no window; console:\n" << engine.stdout_text() << engine.stderr_text();
        return shots;
    }
    const auto at = x.geometry(window);
    if (!at) {
        ADD_FAILURE() << "no geometry";
        return shots;
    }
    const auto click_at = [&](int px, int py) {
        x.move_pointer(at->x + px, at->y + py);
        pause_ms(100);
        x.button(1, true);
        x.button(1, false);
        pause_ms(100);
        x.move_pointer(at->x + 160, at->y + 300);  // on no zone and in no edge region
    };
    x.move_pointer(at->x + 160, at->y + 300);
    Screenshot room = settled(x, window, Screenshot{});
    click_at(245, 335);  // the painting
    shots.push_back(settled(x, window, room));
    click_at(160, 300);  // a release on no zone closes the box
    room = settled(x, window, shots.back());
    click_at(1010, 384);  // the right edge: the study
    room = settled(x, window, room);
    click_at(787, 250);  // the map
    shots.push_back(settled(x, window, room));
    return shots;
}

// The texts as the archive draws them, with its own engine, libraries, ICU's
// break data alone and the parts of the fonts the texts use, and as the
// engine built here draws them with the whole fonts this machine has: alike
// to the pixel.
TEST(PackagedArchive, DrawsEveryTextAsTheEngineWithTheWholeFonts) {
    const fs::path unpacked = fs::path(TARNWICK_PACKAGE_WORK) / "unpacked" / kTop;
    ASSERT_TRUE(fs::exists(unpacked / "play")) << unpacked << " holds no play script";
    Scratch dir;
    ASSERT_EQ(setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1), 0);
    unsetenv("TARNWICK_FONT");
    unsetenv("FONTCONFIG_FILE");
    // The game's sounds go to SDL's silent driver: a test machine has no
    // sound card, and the warning that says so is not what this test reads.
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
    XClient x;
    ASSERT_TRUE(x.ok());

    const fs::path game = dir.path() / "game";
    fs::create_directories(game);
    for (const char* item : {"config.json", "images", "test_world"}) {
        fs::copy(fs::path(TARNWICK_SOURCE_DIR) / item, game / item, fs::copy_options::recursive);
    }
    Engine built;
    ASSERT_TRUE(built.start(game));
    const std::vector<Screenshot> expected = texts_shown(built, x);
    built.kill_now();

    const fs::path run_dir = dir.path() / "run";
    fs::create_directories(run_dir);
    Engine archive;
    ASSERT_TRUE(archive.start(run_dir, (unpacked / "play").string(), {}));
    const std::vector<Screenshot> shown = texts_shown(archive, x);
    archive.kill_now();

    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool same = same_pixels(shown[i], expected[i], Box{0, 0, kWinW, kWinH}, 0);
        EXPECT_TRUE(same) << "text " << i << " is drawn differently";
        if (!same || std::getenv("KEEPSHOTS")) {
            dir.keep();
            shown[i].save_png(dir.path() / ("archive-" + std::to_string(i) + ".png"));
            expected[i].save_png(dir.path() / ("built-" + std::to_string(i) + ".png"));
        }
    }
    for (const std::string& line : archive.messages()) {
        EXPECT_EQ(line.find("#warn]"), std::string::npos) << line;
        EXPECT_EQ(line.find("#error]"), std::string::npos) << line;
    }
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
