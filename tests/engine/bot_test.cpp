// Long play: a seeded bot drives a real App (SDL's dummy video driver, no frame
// limiter) through many frames of random pointer motion, presses, releases,
// wheel turns and key events, over the sample world and over a generated world
// of 200 rooms that uses every exit direction and every kind of action result.
// Under AddressSanitizer this shows that no frame reads or leaks memory it
// should not; in every build it shows that memory stops growing once every
// room is in the cache.

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <set>

#include "core/configcheck.hpp"
#include "core/interaction.hpp"
#include "core/save.hpp"
#include "engine/app.hpp"
#include "engine/saves.hpp"
#include "engine_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_ASAN 1
#endif
#endif
#ifdef TARNWICK_ASAN
// From the sanitizer runtime (declared here: GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

// AddressSanitizer holds freed memory in a quarantine (256 MB by default)
// before reusing it, which would show as resident memory growing for as long
// as frames free anything. A small quarantine keeps that within the slack the
// test allows and still catches a use of recently freed memory.
// ASAN_OPTIONS in the environment still overrides this.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=2";
}
#endif

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::ConsoleCapture;
using test::TempDir;

constexpr const char* kIndicators[] = {
    "chevron_left",  "chevron_right",  "chevron_up",   "chevron_down",
    "arrow_forward", "arrow_backward", "arrow_double", "look",
    "use",           "lookuse",        "go",           "lookgo"};

// Resident memory of the process, in bytes.
long long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Bytes the program holds on the heap right now (freed memory excluded, also
// memory that AddressSanitizer keeps in quarantine).
long long heap_bytes() {
#ifdef TARNWICK_ASAN
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// A world of `count` rooms in dir/gen. Every room has all six exits and zones
// offering every combination of kinds, with texts, exits, results that do
// nothing, a record without kinds, overlapping and inverted rectangles, and
// now and then an exit to a missing or a broken room. Each way out (an exit
// direction, an exit result) follows its own random permutation of the rooms,
// so every room is entered by as many ways as it is left by and a random walk
// soon reaches all of them; one zone leads round a ring through all rooms.
// Pictures are tiny and partly shared.
void generate_world(const TempDir& dir, int count, std::mt19937& rng) {
    const auto room = [count](int i) {
        return "r" + std::to_string((i + count) % count) + ".json";
    };
    std::vector<std::vector<int>> ways(9, std::vector<int>(static_cast<std::size_t>(count)));
    for (auto& way : ways) {
        std::iota(way.begin(), way.end(), 0);
        std::shuffle(way.begin(), way.end(), rng);
    }
    const auto way_out = [&](std::size_t way, int i) -> std::string {
        if (way == 0 && i % 40 == 7) {
            return i % 80 == 7 ? "missing.json" : "broken.json";
        }
        return room(ways[way][static_cast<std::size_t>(i)]);
    };
    std::string long_text;
    for (int i = 0; i < 40; ++i) {
        long_text += "Sentence " + std::to_string(i) + " of a text taller than its box. ";
    }
    dir.write("gen/world.json", R"({"name": "Generated {World}", "first_room": "r0.json"})");
    dir.write("gen/broken.json", R"({"image": "p0.png", "exits": )");
    for (int i = 0; i < count; ++i) {
        const std::string picture = "p" + std::to_string(i % 160) + ".png";
        if (i < 160) {
            test::write_png(dir.file("gen/" + picture), 16, 12,
                            0xFF000000U | static_cast<std::uint32_t>(i * 0x10305U & 0xFFFFFFU));
        }
        const std::string texts[] = {"Room " + std::to_string(i) + ": a look {brace}.", long_text,
                                     "", "Caf\u00e9 \u2014 \u00fcn\u00efc\u00f6d\u00e9 \u2713",
                                     std::string(2000, 'w')};
        const auto text = [&](int k) {
            return json{{"result", "text"}, {"contents", texts[k % 5]}};
        };
        const auto exit_to = [](const std::string& to) {
            return json{{"result", "exit"}, {"contents", to}};
        };
        json actions = json::array({
            {{"rect", {40, 40, 120, 100}}, {"look", text(i)}, {"use", text(i + 1)}},
            {{"rect", {200, 40, 280, 100}}, {"look", text(i + 2)}, {"go", exit_to(way_out(6, i))}},
            {{"rect", {40, 140, 120, 200}},
             {"use", exit_to(way_out(7, i))},
             {"go", exit_to(way_out(8, i))}},
            {{"rect", {200, 140, 280, 200}}, {"go", exit_to(room(i + 1))}},
            {{"rect", {100, 90, 220, 150}}, {"look", {{"result", "nothing"}}}},
            {{"rect", {300, 10, 250, 60}}, {"use", text(i + 3)}},  // inverted: never claims
        });
        if (i % 10 == 0) {
            actions.push_back({{"rect", {0, 0, 320, 240}}});  // no kind: ends the scan
        }
        const json desc = {
            {"image", picture},
            {"exits",
             {{"left", way_out(0, i)},
              {"right", way_out(1, i)},
              {"up", way_out(2, i)},
              {"down", way_out(3, i)},
              {"forward", way_out(4, i)},
              {"backward", way_out(5, i)}}},
            {"actions", actions},
        };
        dir.write("gen/" + room(i), desc.dump());
    }
}

class BotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_ = std::make_unique<ConsoleCapture>();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        TTF_Init();
    }
    void TearDown() override {
        app_.reset();
        saves_.reset();
        world_.reset();
        gui_.reset();
        window_.reset();
        rm_.resources.clear();
        TTF_Quit();
        IMG_Quit();
        SDL_Quit();
        reset_logging();
    }

    // Starts an App on the world that `config` names, as start-up does.
    void start(const json& config) {
        test::load_config(rm_, dir_, config);
        const Size icon = indicator_size(*rm_.config);
        for (const char* name : kIndicators) {
            images_[name] =
                rm_.load_image(std::string(TARNWICK_SOURCE_DIR "/images/") + name + ".png", icon);
            ASSERT_NE(images_[name], nullptr) << name;
        }
        window_size_ = window_size(*rm_.config);
        window_.reset(SDL_CreateWindow("bot", 0, 0, window_size_.w, window_size_.h, 0));
        ASSERT_TRUE(window_) << SDL_GetError();
        gui_ = std::make_unique<ui::UiLayer>(window_size_);
        world_ = std::make_unique<World>(*rm_.config, rm_);
        ASSERT_TRUE(world_->load());
        app_ = std::make_unique<App>(window_.get(), *rm_.config, images_, *world_, *gui_);
        app_->clock.enabled = false;
    }

    void push_button(Uint32 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window_.get());
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        SDL_GetMouseState(&e.button.x, &e.button.y);
        SDL_PushEvent(&e);
    }

    // One frame, as the run loop runs it, with the checks that hold after any
    // frame.
    void frame() {
        app_->frame();
        ++frames_;
        ASSERT_FALSE(app_->done);
        ASSERT_NE(world_->room, nullptr);
        if (saves_ == nullptr) {
            ASSERT_LE(gui_->boxes().size(), 1U);
            ASSERT_EQ(app_->text_dialog == nullptr, gui_->boxes().empty());
        } else {
            // The text box, the game menu and the hint.
            ASSERT_LE(gui_->boxes().size(), 3U);
        }
        visited_.insert(world_->room->file);
    }

    // A random point strictly inside (x1, y1)-(x2, y2), clipped to the window.
    Point inside(double x1, double y1, double x2, double y2) {
        const int lo_x = std::max(0, static_cast<int>(std::floor(x1)) + 1);
        const int hi_x = std::min(window_size_.w - 1, static_cast<int>(std::ceil(x2)) - 1);
        const int lo_y = std::max(0, static_cast<int>(std::floor(y1)) + 1);
        const int hi_y = std::min(window_size_.h - 1, static_cast<int>(std::ceil(y2)) - 1);
        if (lo_x > hi_x || lo_y > hi_y) {
            return anywhere();
        }
        return {std::uniform_int_distribution<int>(lo_x, hi_x)(rng_),
                std::uniform_int_distribution<int>(lo_y, hi_y)(rng_)};
    }
    Point anywhere() {
        return {std::uniform_int_distribution<int>(0, window_size_.w - 1)(rng_),
                std::uniform_int_distribution<int>(0, window_size_.h - 1)(rng_)};
    }

    // A pointer position: anywhere, or where something happens in the current
    // room (an action zone, or the region of an exit it has).
    Point target() {
        const json& room = *world_->room->vars;
        const int roll = std::uniform_int_distribution<int>(0, 9)(rng_);
        if (roll < 1) {
            return anywhere();
        }
        const auto actions = room.find("actions");
        if (roll < 4 && actions != room.end() && !actions->empty()) {
            const json& rect = (*actions)[std::uniform_int_distribution<std::size_t>(
                0, actions->size() - 1)(rng_)]["rect"];
            return inside(rect[0].get<double>(), rect[1].get<double>(), rect[2].get<double>(),
                          rect[3].get<double>());
        }
        const NavBounds b = nav_bounds(window_size_, navigation_settings(*rm_.config));
        const int w = window_size_.w;
        const int h = window_size_.h;
        switch (std::uniform_int_distribution<int>(0, 4)(rng_)) {
            case 0:
                return inside(-1, b.ss_min_y, b.ss_region_left, b.ss_max_y);
            case 1:
                return inside(b.ss_region_right, b.ss_min_y, w, b.ss_max_y);
            case 2:
                return inside(b.ss_min_x, -1, b.ss_max_x, b.ss_region_up);
            case 3:
                return inside(b.ss_min_x, b.ss_region_down, b.ss_max_x, h);
            default:
                return inside(b.nf_min_x, b.nf_min_y, b.nf_max_x, b.nf_max_y);
        }
    }

    // One gesture of the bot: a move, a click (possibly with a move or the
    // other button in between), a wheel turn, a key, another button, or a
    // frame without input.
    void gesture() {
        std::uniform_int_distribution<int> pick(0, 99);
        std::uniform_int_distribution<int> coin(0, 1);
        const int roll = pick(rng_);
        if (roll < 30) {
            const Point p = target();
            SDL_WarpMouseInWindow(window_.get(), p.x, p.y);
            frame();
        } else if (roll < 80) {
            const Point p = target();
            SDL_WarpMouseInWindow(window_.get(), p.x, p.y);
            frame();
            const Uint8 button = pick(rng_) < 75 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
            push_button(SDL_MOUSEBUTTONDOWN, button);
            frame();
            if (pick(rng_) < 15) {
                const Point q = target();
                SDL_WarpMouseInWindow(window_.get(), q.x, q.y);
                frame();
            }
            const bool other = pick(rng_) < 15;
            push_button(
                SDL_MOUSEBUTTONUP,
                other ? (button == SDL_BUTTON_LEFT ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT) : button);
            frame();
        } else if (roll < 88) {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = SDL_GetWindowID(window_.get());
            e.wheel.y = std::uniform_int_distribution<int>(-3, 3)(rng_);
            SDL_PushEvent(&e);
            frame();
        } else if (roll < 94) {
            SDL_Event e{};
            e.type = coin(rng_) != 0 ? SDL_KEYDOWN : SDL_KEYUP;
            do {
                e.key.keysym.scancode = static_cast<SDL_Scancode>(
                    std::uniform_int_distribution<int>(4, SDL_NUM_SCANCODES - 1)(rng_));
            } while (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
            SDL_PushEvent(&e);
            frame();
        } else if (roll < 97) {
            push_button(coin(rng_) != 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP,
                        static_cast<Uint8>(std::uniform_int_distribution<int>(2, 7)(rng_)));
            frame();
        } else {
            frame();
        }
    }

    // Plays until `frames` frames have run. Returns the frame count at which
    // the last of `rooms` rooms was first entered (0 if never), measuring
    // memory at that moment.
    long play(long frames, std::size_t rooms) {
        long all_seen_at = 0;
        while (frames_ < frames && !HasFatalFailure()) {
            gesture();
            if (all_seen_at == 0 && visited_.size() >= rooms) {
                all_seen_at = frames_;
                rss_when_all_seen_ = resident_bytes();
                heap_when_all_seen_ = heap_bytes();
            }
        }
        return all_seen_at;
    }

    TempDir dir_;
    std::unique_ptr<ConsoleCapture> console_;
    ResourceManager rm_;
    ImageMap images_;
    Size window_size_;
    WindowPtr window_;
    std::unique_ptr<ui::UiLayer> gui_;
    std::unique_ptr<World> world_;
    std::unique_ptr<App> app_;
    std::unique_ptr<Saves> saves_;
    std::mt19937 rng_{20240607};
    long frames_ = 0;
    std::set<std::string> visited_;
    long long rss_when_all_seen_ = 0;
    long long heap_when_all_seen_ = 0;
};

TEST_F(BotTest, GeneratedWorldOfTwoHundredRooms) {
    constexpr int kRooms = 200;
    constexpr long kFrames = 100000;
    generate_world(dir_, kRooms, rng_);
    json config = test::test_config(dir_.file("gen"), "debug");
    config["window"]["size"] = {320, 240};
    config["navigation"]["indicator_size"] = {24, 24};
    config["gui"] = {
        {"textbox_margin_sides", 8}, {"textbox_margin_bottom", 8}, {"textbox_height", 60}};
    start(config);

    const long all_seen_at = play(kFrames, kRooms);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(all_seen_at, 0) << "only " << visited_.size() << " rooms visited in " << kFrames
                              << " frames";
    // Every room must be in the cache well before the end, so that the rest of
    // the run (at least a quarter of it) shows whether memory keeps growing.
    ASSERT_LT(all_seen_at, kFrames * 3 / 4);
    const long long rss_growth = resident_bytes() - rss_when_all_seen_;
    const long long heap_growth = heap_bytes() - heap_when_all_seen_;
    RecordProperty("frames_to_visit_all_rooms", static_cast<int>(all_seen_at));
    RecordProperty("rss_growth_kib", static_cast<int>(rss_growth / 1024));
    RecordProperty("heap_growth_kib", static_cast<int>(heap_growth / 1024));
    EXPECT_LT(heap_growth, 1LL << 20) << "the heap grew after every room had been visited";
    EXPECT_LT(rss_growth, 8LL << 20) << "resident memory grew after every room had been visited";
}

TEST_F(BotTest, SampleWorld) {
    constexpr long kFrames = 20000;
    const std::string sample = TARNWICK_SOURCE_DIR "/test_world";
    ASSERT_TRUE(std::filesystem::exists(sample + "/world.json"));
    json config = json::parse(test::read_file(TARNWICK_SOURCE_DIR "/config.json"));
    config["world"] = sample;
    config["log"] = {{"level", "debug"}, {"file", nullptr}};
    start(config);
    play(kFrames, 4);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(visited_.size(), 4U);
}

// Random play over the small state world with its saves on (the random keys
// open the game menu too, and choose in it): the save is taken at random
// moments, and after the author's next version (a flag removed, a room
// renamed through renames, a room deleted) every one of them still loads,
// into a room that exists.
TEST_F(BotTest, StateWorldSavesLoadAfterTheAuthorsEdit) {
    constexpr long kFrames = 6000;
    namespace fs = std::filesystem;
    fs::copy(TARNWICK_SOURCE_DIR "/tests/data/save_world/w", dir_.file("w"),
             fs::copy_options::recursive);
    json config = test::test_config(dir_.file("w"), "warn");
    config["window"]["size"] = {320, 240};
    config["navigation"]["indicator_size"] = {32, 32};
    config["gui"] = {
        {"textbox_margin_sides", 8}, {"textbox_margin_bottom", 8}, {"textbox_height", 60}};
    config["saves"] = dir_.file("saves");
    start(config);
    ASSERT_FALSE(HasFatalFailure());
    saves_ = Saves::open(*rm_.config, *world_);
    ASSERT_NE(saves_, nullptr);
    app_->saves = saves_.get();

    std::vector<std::string> taken;
    while (frames_ < kFrames && !HasFatalFailure()) {
        gesture();
        if (std::uniform_int_distribution<int>(0, 99)(rng_) == 0) {
            saves_->writer().flush();
            taken.push_back(test::read_file(dir_.file("saves/save.json")));
        }
    }
    ASSERT_FALSE(HasFatalFailure());
    app_->saves = nullptr;
    saves_.reset();

    json next = json::parse(test::read_file(dir_.file("w/world.json")));
    next["flags"].erase("lamp_lit");
    next["flags"]["bell_rung"] = false;
    next["renames"] = {{"attic.json", "loft.json"}};
    SaveSettings settings;
    StateDeclarations names;
    ASSERT_FALSE(read_save_settings(next, settings));
    ASSERT_FALSE(read_state_declarations(next, names));
    const std::set<std::string> rooms = {"hall.json", "loft.json"};  // the cellar is gone
    std::set<std::string> saved_in;
    for (const std::string& text : taken) {
        SCOPED_TRACE(text);
        const SaveRead read = read_save_text(
            text, settings, names, [&](const std::string& room) { return rooms.count(room) != 0; });
        ASSERT_FALSE(read.fault) << *read.fault;
        const std::string was = json::parse(text)["room"].get<std::string>();
        const std::map<std::string, std::string> now = {
            {"hall.json", "hall.json"}, {"attic.json", "loft.json"}, {"cellar.json", "hall.json"}};
        EXPECT_EQ(read.game.room, now.at(was));
        ASSERT_GE(read.changes.size(), 2U);
        EXPECT_EQ(read.changes[0].kind, SaveChange::Kind::flag_dropped);  // lamp_lit
        EXPECT_EQ(read.changes[1].kind, SaveChange::Kind::flag_new);      // bell_rung
        saved_in.insert(was);
    }
    EXPECT_GE(taken.size(), 20U);
    EXPECT_GE(saved_in.size(), 2U) << "the play should have saved in more than one room";
}

}  // namespace
}  // namespace tarnwick
