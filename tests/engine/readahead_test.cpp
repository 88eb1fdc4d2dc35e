// Room pictures decoded ahead on a second thread: a walk shows the same
// pictures and logs the same lines with read-ahead as without, a picture
// changed on disk after it was read ahead is shown as it is on disk, a broken
// one is reported only when its room is entered, and pictures read ahead stay
// within the part of the budget the cache leaves free.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "engine/world.hpp"
#include "engine_support.hpp"

namespace tarnwick {
namespace {

using test::ConsoleCapture;
using test::stripped_lines_since;
using test::TempDir;

constexpr std::size_t kPicture = 800 * 600 * 4;  // one room picture at the window size

Uint32 colour_of(const Image* image) {
    if (image == nullptr) {
        return 0;
    }
    const SDL_Surface* s = image->surface.get();
    return *static_cast<const Uint32*>(s->pixels);
}

class ReadAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_ = std::make_unique<ConsoleCapture>();
        dir_.write("w/world.json", R"({"name": "Ahead", "first_room": "a.json"})");
        dir_.write("w/a.json",
                   R"({"image": "a.png", "exits": {"forward": "b.json", "left": "c.json"},
            "actions": [{"rect": [0, 0, 10, 10], "go": {"result": "exit", "contents": "x.json"}}]})");
        dir_.write("w/b.json",
                   R"({"image": "b.png", "exits": {"backward": "a.json", "forward": "d.json"},
            "actions": [{"rect": [0, 0, 10, 10], "go": {"result": "exit", "contents": "x.json"}}]})");
        dir_.write("w/c.json", R"({"image": "c.png", "exits": {"right": "a.json"}})");
        dir_.write("w/d.json", R"({"image": "d.png", "exits": {"backward": "b.json"}})");
        dir_.write("w/x.json", R"({"image": "x.png", "exits": {"backward": "a.json"}})");
        test::write_png(dir_.file("w/a.png"), 40, 30, 0xFFFF0000U);
        test::write_png(dir_.file("w/b.png"), 40, 30, 0xFF00FF00U);
        test::write_png(dir_.file("w/c.png"), 40, 30, 0xFF0000FFU);
        test::write_png(dir_.file("w/d.png"), 40, 30, 0xFFFFFF00U);
        dir_.write("w/x.png", "not a picture at all");
    }
    void TearDown() override { reset_logging(); }

    struct Step {
        std::string room;
        bool enters = true;
        Uint32 colour = 0;  // of the picture shown after the step
    };

    // Walks the rooms of `steps` from the first room, with or without
    // read-ahead, and returns the lines logged. Before d is entered, its
    // picture is replaced on disk (after it was read ahead, when it was).
    // With read-ahead, the player looks at every room until the read-ahead
    // is done.
    std::vector<std::string> walk(bool ahead, const std::vector<Step>& steps, std::size_t budget) {
        test::write_png(dir_.file("w/d.png"), 40, 30, 0xFFFFFF00U);
        ResourceManager rm;
        test::load_config(rm, dir_, test::test_config(dir_.file("w"), "debug"));
        rm.picture_budget = budget;
        if (ahead) {
            rm.enable_read_ahead(dir_.file("w"), Size{800, 600});
        }
        const auto look_around = [&] {
            if (ReadAhead* worker = rm.read_ahead_worker()) {
                worker->wait_idle();
                EXPECT_LE(rm.picture_bytes() + worker->bytes(), budget);
            }
        };
        const std::size_t from = console_->lines().size();
        World world(*rm.config, rm);
        EXPECT_TRUE(world.load());
        look_around();
        if (ahead) {
            // b and c are decoded ahead; x, whose picture is broken, is not.
            EXPECT_EQ(rm.read_ahead_worker()->bytes(), std::min(2 * kPicture, budget - kPicture));
        }
        for (const Step& step : steps) {
            if (step.room == "d.json") {
                test::write_png(dir_.file("w/d.png"), 41, 30, 0xFF00FFFFU);
            }
            EXPECT_EQ(world.change_room(step.room), step.enters) << step.room;
            EXPECT_EQ(colour_of(world.room->image), step.colour) << step.room;
            look_around();
        }
        return stripped_lines_since(console_->lines(), from);
    }

    TempDir dir_;
    std::unique_ptr<ConsoleCapture> console_;
};

TEST_F(ReadAheadTest, WalkShowsAndLogsWhatItDoesWithoutIt) {
    const std::vector<Step> steps = {
        {"c.json", true, 0xFF0000FFU},
        {"a.json", true, 0xFFFF0000U},
        {"b.json", true, 0xFF00FF00U},
        {"x.json", false, 0xFF00FF00U},  // broken: reported now, the player stays in b
        {"d.json", true, 0xFF00FFFFU},   // replaced on disk after it was read ahead
        {"b.json", true, 0xFF00FF00U},
        {"a.json", true, 0xFFFF0000U},
    };
    for (const std::size_t budget : {100 * kPicture, 2 * kPicture, 3 * kPicture}) {
        const std::vector<std::string> without = walk(false, steps, budget);
        const std::vector<std::string> with = walk(true, steps, budget);
        EXPECT_EQ(with, without) << "budget of " << budget / kPicture << " pictures";
    }
}

TEST_F(ReadAheadTest, OnlyTheWantedRoomsPicturesAreKept) {
    ResourceManager rm;
    test::load_config(rm, dir_, test::test_config(dir_.file("w"), "info"));
    ReadAhead ahead(dir_.file("w"), Size{800, 600});
    const auto target = [&](const std::string& room) {
        return ReadAhead::Target{dir_.file("w/" + room), ""};
    };
    ahead.want({target("b.json"), target("c.json"), target("d.json")}, {}, 2 * kPicture);
    ahead.wait_idle();
    EXPECT_EQ(ahead.bytes(), 2 * kPicture);  // the two nearest fit
    ahead.trim(kPicture);                    // the cache needs room: the farther one goes
    EXPECT_EQ(ahead.bytes(), kPicture);
    EXPECT_EQ(ahead.take(dir_.file("w/c.png"), Size{800, 600}).image, nullptr);
    ahead.want({target("b.json"), target("c.json"), target("d.json")}, {}, 2 * kPicture);
    ahead.wait_idle();
    EXPECT_EQ(ahead.bytes(), 2 * kPicture);

    // A move that leaves c and d behind drops their pictures; b is kept.
    ahead.want({target("b.json")}, {}, 2 * kPicture);
    ahead.wait_idle();
    EXPECT_EQ(ahead.bytes(), kPicture);
    EXPECT_EQ(ahead.take(dir_.file("w/c.png"), Size{800, 600}).image, nullptr);
    // Taken at another size, or once taken: nothing.
    EXPECT_EQ(ahead.take(dir_.file("w/b.png"), Size{640, 480}).image, nullptr);
    const ImageDecode b = ahead.take(dir_.file("w/b.png"), Size{800, 600});
    ASSERT_NE(b.image, nullptr);
    EXPECT_EQ(colour_of(b.image.get()), 0xFF00FF00U);
    EXPECT_EQ(ahead.take(dir_.file("w/b.png"), Size{800, 600}).image, nullptr);
    EXPECT_EQ(ahead.bytes(), 0U);

    // A picture the cache holds already is not decoded again.
    ahead.want({target("d.json")}, {dir_.file("w/d.png")}, 2 * kPicture);
    ahead.wait_idle();
    EXPECT_EQ(ahead.bytes(), 0U);
}

// The sounds of the rooms one move away are opened as their pictures are
// decoded, each once, and only those of rooms still wanted; the world gives
// the read-ahead the engine's own list of a room's sounds.
TEST_F(ReadAheadTest, TheNextRoomsSoundsAreOpenedOnce) {
    dir_.write("w/b.json", R"({"image": "b.png", "ambience": "wind.wav",
        "exits": {"backward": {"to": "a.json", "sound": "door.wav"}}})");
    dir_.write("w/c.json", R"({"image": "c.png", "ambience": "wind.wav", "exits": {}})");
    dir_.write("w/wind.wav", test::read_file(TARNWICK_SOURCE_DIR "/test_world/door.wav"));
    dir_.write("w/door.wav", test::read_file(TARNWICK_SOURCE_DIR "/test_world/door.wav"));
    ResourceManager rm;
    test::load_config(rm, dir_, test::test_config(dir_.file("w"), "info"));
    rm.enable_read_ahead(dir_.file("w"), Size{800, 600});
    World world(*rm.config, rm);
    ASSERT_TRUE(world.load());
    rm.read_ahead_worker()->wait_idle();
    EXPECT_EQ(rm.read_ahead_worker()->sounds_warmed(), 2U);  // wind.wav once, door.wav
    // The lister is the engine's: a room that would not load names none.
    const auto list = sound_lister(world.names);
    EXPECT_EQ(list(nlohmann::json::parse(R"({"image": "b.png", "exits": {},
        "ambience": "w.ogg", "actions": [{"rect": [0, 0, 1, 1],
        "look": {"result": "text", "contents": "x", "sound": "s.wav"}}]})")),
              (std::vector<std::string>{"w.ogg", "s.wav"}));
    EXPECT_TRUE(list(nlohmann::json::parse(R"({"ambience": "w.ogg", "exits": {}})")).empty());
}

// A decoder that holds the worker until its decode is cancelled, or for ten
// seconds at most, and notes the pictures it started and those it saw
// cancelled.
class HoldingDecoder {
  public:
    ReadAhead::Decoder decoder() {
        return [this](const std::string& path, Size, const DecodeCancel* cancel) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                started_.push_back(path);
            }
            changed_.notify_all();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!cancel->load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (cancel->load()) {
                std::lock_guard<std::mutex> lock(mutex_);
                cancelled_.push_back(path);
            }
            ImageDecode decoded;
            decoded.error = kDecodeCancelled;
            return decoded;
        };
    }
    // Waits until `count` decodes have started; false after a minute.
    bool wait_started(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1),
                                 [&] { return started_.size() >= count; });
    }
    std::vector<std::string> cancelled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::vector<std::string> cancelled_;
};

// A decode under way is cancelled when the player's move leaves its room
// behind, and when the read-ahead ends (the engine shutting down): a picture
// that takes long to decode next door once kept the engine alive for over a
// minute after Escape.
TEST_F(ReadAheadTest, ADecodeUnderWayIsCancelledWhenNoLongerWanted) {
    HoldingDecoder holding;
    auto ahead = std::make_unique<ReadAhead>(dir_.file("w"), Size{800, 600}, holding.decoder());
    const auto target = [&](const std::string& room) {
        return ReadAhead::Target{dir_.file("w/" + room), ""};
    };
    ahead->want({target("b.json"), target("c.json")}, {}, 10 * kPicture);
    ASSERT_TRUE(holding.wait_started(1));
    ahead->want({target("c.json")}, {}, 10 * kPicture);  // b is left behind
    ASSERT_TRUE(holding.wait_started(2));
    ahead.reset();
    EXPECT_EQ(holding.cancelled(),
              (std::vector<std::string>{dir_.file("w/b.png"), dir_.file("w/c.png")}));
}

TEST(ReadAheadAllowed, TarnwickPrefetchZeroTurnsItOff) {
    const char* old = std::getenv("TARNWICK_PREFETCH");
    const std::string saved = old != nullptr ? old : "";
    std::string why;
    setenv("TARNWICK_PREFETCH", "0", 1);
    EXPECT_FALSE(read_ahead_allowed(why));
    EXPECT_EQ(why, "TARNWICK_PREFETCH is 0");
    setenv("TARNWICK_PREFETCH", "1", 1);
    const bool on = read_ahead_allowed(why);
    EXPECT_EQ(on, why.empty());
    if (old != nullptr) {
        setenv("TARNWICK_PREFETCH", saved.c_str(), 1);
    } else {
        unsetenv("TARNWICK_PREFETCH");
    }
}

}  // namespace
}  // namespace tarnwick
