// A frame that redraws only what changed must leave the window exactly as a
// full redraw would. Two real Apps on the sample world, one drawing only the
// changed rectangles and one redrawing the whole window every frame, take the
// same pointer moves, clicks, wheel turns, window events and room changes in
// lockstep; after every frame their windows must hold the same pixels.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "core/configcheck.hpp"
#include "engine/app.hpp"
#include "engine_support.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;

constexpr const char* kIndicators[] = {
    "chevron_left",  "chevron_right",  "chevron_up",   "chevron_down",
    "arrow_forward", "arrow_backward", "arrow_double", "look",
    "use",           "lookuse",        "go",           "lookgo"};

// One running engine: its own window, UI layer, world and App over a shared cache.
struct Side {
    WindowPtr window;
    std::unique_ptr<ui::UiLayer> gui;
    std::unique_ptr<World> world;
    std::unique_ptr<App> app;
};

// What the player does before one frame.
struct Step {
    enum Kind { move, press, release, wheel, expose, idle } kind = idle;
    Point at{};
    Uint8 button = SDL_BUTTON_LEFT;
    int notches = 0;
};
Step move_to(Point p) {
    return {Step::move, p, SDL_BUTTON_LEFT, 0};
}
Step just(Step::Kind kind, Uint8 button = SDL_BUTTON_LEFT) {
    return {kind, {}, button, 0};
}

class AppRedrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_ = std::make_unique<test::ConsoleCapture>();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        TTF_Init();
        json config = json::parse(test::read_file(TARNWICK_SOURCE_DIR "/config.json"));
        config["world"] = TARNWICK_SOURCE_DIR "/test_world";
        config["log"] = {{"level", "warn"}, {"file", nullptr}};
        test::load_config(rm_, dir_, config);
        for (const char* name : kIndicators) {
            images_[name] =
                rm_.load_image(std::string(TARNWICK_SOURCE_DIR "/images/") + name + ".png",
                               indicator_size(*rm_.config));
            ASSERT_NE(images_[name], nullptr) << name;
        }
        window_ = window_size(*rm_.config);
        for (Side* side : {&fast_, &full_}) {
            side->window.reset(SDL_CreateWindow("t", 0, 0, window_.w, window_.h, 0));
            ASSERT_TRUE(side->window) << SDL_GetError();
            side->gui = std::make_unique<ui::UiLayer>(window_);
            side->world = std::make_unique<World>(*rm_.config, rm_);
            ASSERT_TRUE(side->world->load());
            side->app = std::make_unique<App>(side->window.get(), *rm_.config, images_,
                                              *side->world, *side->gui);
            side->app->clock.enabled = false;
        }
        full_.app->always_full_redraw = true;
    }
    void TearDown() override {
        for (Side* side : {&fast_, &full_}) {
            side->app.reset();
            side->world.reset();
            side->gui.reset();
            side->window.reset();
        }
        rm_.resources.clear();
        TTF_Quit();
        SDL_Quit();
        reset_logging();
    }

    static void apply(Side& side, const Step& step) {
        SDL_Event e{};
        const Uint32 id = SDL_GetWindowID(side.window.get());
        switch (step.kind) {
            case Step::move:
                SDL_WarpMouseInWindow(side.window.get(), step.at.x, step.at.y);
                break;
            case Step::press:
            case Step::release:
                e.type = step.kind == Step::press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                e.button.windowID = id;
                e.button.button = step.button;
                e.button.state = step.kind == Step::press ? SDL_PRESSED : SDL_RELEASED;
                SDL_GetMouseState(&e.button.x, &e.button.y);
                SDL_PushEvent(&e);
                break;
            case Step::wheel:
                e.type = SDL_MOUSEWHEEL;
                e.wheel.windowID = id;
                e.wheel.y = step.notches;
                SDL_PushEvent(&e);
                break;
            case Step::expose:
                e.type = SDL_WINDOWEVENT;
                e.window.windowID = id;
                e.window.event = SDL_WINDOWEVENT_EXPOSED;
                SDL_PushEvent(&e);
                break;
            case Step::idle:
                break;
        }
        side.app->frame();
    }

    // Runs one step on both sides and compares their windows.
    void run(const Step& step) {
        // The pointer stays where the other side left it otherwise: give each
        // side its own last position back before the step.
        for (Side* side : {&fast_, &full_}) {
            SDL_WarpMouseInWindow(side->window.get(), pointer_.x, pointer_.y);
            apply(*side, step);
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
        if (step.kind == Step::move) {
            pointer_ = step.at;
        }
        ++frames_;
        const RedrawPlan& plan = fast_.app->last_redraw();
        nothing_ += plan.nothing() ? 1 : 0;
        partial_ += !plan.full && !plan.nothing() ? 1 : 0;
        const SDL_Surface* a = fast_.app->screen;
        const SDL_Surface* b = full_.app->screen;
        ASSERT_EQ(a->h, b->h);
        for (int y = 0; y < a->h; ++y) {
            const auto* ra = static_cast<const Uint8*>(a->pixels) + std::ptrdiff_t{y} * a->pitch;
            const auto* rb = static_cast<const Uint8*>(b->pixels) + std::ptrdiff_t{y} * b->pitch;
            ASSERT_EQ(std::memcmp(ra, rb, static_cast<std::size_t>(a->w) * 4), 0)
                << "frame " << frames_ << ", row " << y << ", room " << fast_.world->room->file
                << ", step kind " << step.kind;
        }
        ASSERT_EQ(fast_.world->room->file, full_.world->room->file);
    }

    // A pointer position: anywhere, inside a zone of the current room, or in
    // one of the edge strips or the centre box.
    Point target() {
        const json& room = *fast_.world->room->vars;
        const int roll = std::uniform_int_distribution<int>(0, 9)(rng_);
        const auto in = [&](int x1, int y1, int x2, int y2) {
            return Point{std::uniform_int_distribution<int>(x1, x2)(rng_),
                         std::uniform_int_distribution<int>(y1, y2)(rng_)};
        };
        const int w = window_.w;
        const int h = window_.h;
        if (roll < 4 && !room["actions"].empty()) {
            const json& r = room["actions"][std::uniform_int_distribution<std::size_t>(
                0, room["actions"].size() - 1)(rng_)]["rect"];
            return in(r[0].get<int>() + 1, r[1].get<int>() + 1, r[2].get<int>() - 1,
                      r[3].get<int>() - 1);
        }
        switch (roll) {
            case 4:
                return in(1, h / 4, w / 12, h * 3 / 4);
            case 5:
                return in(w * 11 / 12, h / 4, w - 1, h * 3 / 4);
            case 6:
                return in(w / 4, 1, w * 3 / 4, h / 12);
            case 7:
                return in(w / 4, h * 11 / 12, w * 3 / 4, h - 1);
            case 8:
                return in(w * 9 / 20, h * 9 / 20, w * 11 / 20, h * 11 / 20);
            default:
                return in(0, 0, w - 1, h - 1);
        }
    }

    test::TempDir dir_;
    std::unique_ptr<test::ConsoleCapture> console_;
    ResourceManager rm_;
    ImageMap images_;
    Size window_;
    Side fast_;
    Side full_;
    Point pointer_;
    std::mt19937 rng_{4711};
    int frames_ = 0;
    int nothing_ = 0;
    int partial_ = 0;
};

TEST_F(AppRedrawTest, ChangedRectanglesOnlyGiveTheFullRedrawsPixels) {
    std::set<std::string> rooms;
    for (int gesture = 0; gesture < 400 && !HasFatalFailure(); ++gesture) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (roll < 35) {
            // A sweep: the pointer moves in small steps, as a hand moves it.
            const Point to = target();
            const Point from = pointer_;
            for (int k = 1; k <= 4; ++k) {
                run(move_to({from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4}));
            }
        } else if (roll < 75) {
            run(move_to(target()));
            const Uint8 button = roll < 65 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
            run(just(Step::press, button));
            run(just(Step::release, button));
            run(just(Step::idle));
        } else if (roll < 88) {
            run({Step::wheel,
                 {},
                 SDL_BUTTON_LEFT,
                 std::uniform_int_distribution<int>(-3, 3)(rng_)});
        } else if (roll < 91) {
            run(just(Step::expose));
        } else {
            run(just(Step::idle));
        }
        rooms.insert(fast_.world->room->file);
    }
    ASSERT_FALSE(HasFatalFailure());
    // The walk saw every room and took both shortcuts many times.
    EXPECT_EQ(rooms.size(), 4U);
    EXPECT_GT(nothing_, frames_ / 10);
    EXPECT_GT(partial_, frames_ / 10);
}

}  // namespace
}  // namespace tarnwick
