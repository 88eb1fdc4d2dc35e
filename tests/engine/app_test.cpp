#include "engine/app.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app_fixture.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::strip_timestamp;

constexpr std::uint32_t kRoomColour = 0xFF404040U;

// Each indicator gets its own colour so a pixel tells which one was drawn.
std::uint32_t indicator_colour(std::size_t index) {
    return 0xFF000000U | static_cast<std::uint32_t>((index + 1) * 0x131F07U & 0xFFFFFFU);
}

class AppTest : public test::AppFixture {
  protected:
    void SetUp() override {
        start_sdl();
        dir_.write("w/world.json", R"({"name": "App World", "first_room": "a.json"})");
        dir_.write("w/a.json", R"({"image": "a.png",
            "exits": {"left": "b.json", "forward": "b.json", "backward": "b.json", "up": "gone.json"},
            "actions": [
                {"rect": [100, 200, 300, 260], "look": {"result": "text", "contents": "A {brace} text"}},
                {"rect": [400, 400, 500, 500], "use": {"result": "text", "contents": "Used."},
                                               "go": {"result": "exit", "contents": "b.json"}},
                {"rect": [600, 400, 700, 500], "go": {"result": "exit", "contents": "gone.json"}}
            ]})");
        dir_.write("w/b.json", R"({"image": "b.png", "exits": {"right": "a.json"}})");
        // A room whose first record offers no kind: its scan always ends there.
        dir_.write("w/c.json", R"({"image": "b.png", "exits": {"right": "a.json"},
            "actions": [
                {"rect": [0, 0, 10, 10]},
                {"rect": [300, 200, 500, 400], "use": {"result": "text", "contents": "C"}}
            ]})");
        test::write_png(dir_.file("w/a.png"), 80, 60, kRoomColour);
        test::write_png(dir_.file("w/b.png"), 80, 60, 0xFF808080U);
        test::load_config(rm_, dir_, test::test_config(dir_.file("w"), "debug"));
        make_indicators(indicator_colour);
        open_window();
        start_app();
    }

    std::uint32_t colour_of(const char* name) const {
        return images_.at(name)->surface
                   ? static_cast<const std::uint32_t*>(images_.at(name)->surface->pixels)[0]
                   : 0;
    }

    // Renders with the pointer at p, as a frame after the pointer moved there.
    void point_at(Point p) {
        app_->cursor.update(p);
        app_->render();
    }
    void push_button(Uint32 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = 1;  // never consulted
        e.button.y = 1;
        SDL_PushEvent(&e);
    }
    void click(Uint8 button) {
        push_button(SDL_MOUSEBUTTONDOWN, button);
        push_button(SDL_MOUSEBUTTONUP, button);
        app_->event_loop();
    }
    std::vector<std::string> debug_lines() const {
        std::vector<std::string> out;
        for (const auto& line : console_->lines()) {
            const std::string m = strip_timestamp(line);
            if (m.rfind("[App#debug] ", 0) == 0) {
                out.push_back(m.substr(12));
            }
        }
        return out;
    }
};

TEST_F(AppTest, IndicatorsAreDrawnWhereTheyBelong) {
    point_at({50, 300});
    EXPECT_EQ(app_->cursor.nav, Nav::left);
    EXPECT_EQ(pixel(10, 268), colour_of("chevron_left"));
    EXPECT_EQ(pixel(73, 331), colour_of("chevron_left"));
    EXPECT_EQ(pixel(9, 268), kRoomColour);

    point_at({400, 300});
    EXPECT_EQ(app_->cursor.nav, Nav::double_);
    EXPECT_EQ(pixel(368, 268), colour_of("arrow_double"));
    EXPECT_EQ(pixel(10, 268), kRoomColour);

    point_at({20, 20});  // a corner: nothing
    EXPECT_FALSE(app_->cursor.nav);
    EXPECT_EQ(pixel(368, 10), kRoomColour);

    point_at({150, 230});  // the look zone claims the pointer; nav keeps its value
    EXPECT_EQ(app_->cursor.action, &(*world_->room->vars)["actions"][0]);
    EXPECT_FALSE(app_->cursor.nav);
    EXPECT_EQ(pixel(168, 198), colour_of("look"));
    EXPECT_EQ(pixel(231, 261), colour_of("look"));
    EXPECT_EQ(pixel(232, 262), kRoomColour);

    point_at({450, 450});
    EXPECT_EQ(pixel(418, 418), colour_of("use"));
}

TEST_F(AppTest, FullClickShowsTextAndAnotherReleaseClosesIt) {
    point_at({150, 230});
    click(SDL_BUTTON_LEFT);
    ASSERT_NE(app_->text_dialog, nullptr);
    EXPECT_EQ(app_->text_dialog->text(), "A {brace} text");
    EXPECT_EQ(app_->text_dialog->rect(), (Rect{10, 490, 780, 100}));
    EXPECT_EQ(debug_lines(),
              (std::vector<std::string>{"LEFT MOUSE BUTTON DOWN", "FULL LEFT CLICK IN ACTION ZONE",
                                        "ACTION TEXT RESULT CONTENTS: A {brace} text"}));
    app_->render();
    EXPECT_NE(pixel(400, 540), kRoomColour);  // the box is drawn

    // A second text replaces the first: one box only.
    point_at({450, 450});
    click(SDL_BUTTON_RIGHT);
    ASSERT_NE(app_->text_dialog, nullptr);
    EXPECT_EQ(app_->text_dialog->text(), "Used.");
    EXPECT_EQ(gui_->boxes().size(), 1U);

    // A release with nothing under the pointer closes it.
    point_at({20, 20});
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    app_->event_loop();
    EXPECT_EQ(app_->text_dialog, nullptr);
    EXPECT_TRUE(gui_->boxes().empty());
    app_->render();
    EXPECT_EQ(pixel(400, 540), kRoomColour);
}

TEST_F(AppTest, EventsAreJudgedByThePreviousFrameNotTheirPosition) {
    // Before any frame nothing is recorded: a click does nothing.
    click(SDL_BUTTON_LEFT);
    EXPECT_EQ(app_->text_dialog, nullptr);
    EXPECT_EQ(world_->room->file, "a.json");
    // Navigation by the region the last frame saw; "double" goes forward on a
    // left click and backward on a right click, and a right click on "left" is no click.
    point_at({400, 300});
    click(SDL_BUTTON_LEFT);
    EXPECT_EQ(world_->room->file, "b.json");
    const auto lines = debug_lines();
    EXPECT_EQ(lines.back(), "FULL LEFT CLICK IN NAV REGION: double");
}

TEST_F(AppTest, RightClickOnLeftRegionIsNoClickAndFailedExitKeepsTheRoom) {
    point_at({50, 300});
    click(SDL_BUTTON_RIGHT);
    EXPECT_EQ(world_->room->file, "a.json");
    point_at({650, 450});  // go -> exit to a room that does not exist
    click(SDL_BUTTON_LEFT);
    EXPECT_EQ(world_->room->file, "a.json");
    point_at({150, 230});  // still playable
    click(SDL_BUTTON_LEFT);
    EXPECT_NE(app_->text_dialog, nullptr);
}

TEST_F(AppTest, ExitResultKeepsTheTextBoxOpen) {
    point_at({150, 230});
    click(SDL_BUTTON_LEFT);
    ASSERT_NE(app_->text_dialog, nullptr);
    point_at({450, 450});
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);  // left on use+go performs use
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);   // pairs across buttons: right = use
    app_->event_loop();
    EXPECT_EQ(app_->text_dialog->text(), "Used.");
    EXPECT_EQ(world_->room->file, "a.json");
}

TEST_F(AppTest, QuitSetsDoneOnlyForItselfEscapeTakesLaterEvents) {
    point_at({150, 230});
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    click(SDL_BUTTON_LEFT);  // still handled after the quit request
    EXPECT_TRUE(app_->done);
    EXPECT_NE(app_->text_dialog, nullptr);

    app_->done = false;
    app_->keys[SDL_SCANCODE_ESCAPE] = 1;  // Escape held in the snapshot
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    point_at({20, 20});
    app_->event_loop();
    EXPECT_TRUE(app_->done);
    EXPECT_NE(app_->text_dialog, nullptr);  // the release was not handled as a click
}

TEST_F(AppTest, ZoneClaimingThePointerLeavesNavAsTheRegionsLastSawIt) {
    point_at({50, 300});  // the left region
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    app_->event_loop();
    point_at({150, 230});  // straight into the look zone: the regions are not consulted
    EXPECT_EQ(app_->cursor.action, &(*world_->room->vars)["actions"][0]);
    EXPECT_EQ(app_->cursor.nav, Nav::left);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    app_->event_loop();
    EXPECT_EQ(world_->room->file, "b.json");
    EXPECT_EQ(debug_lines().back(), "FULL LEFT CLICK IN NAV REGION: left");
}

TEST_F(AppTest, ScanEndedByARecordWithoutKindKeepsTheRecordedAction) {
    point_at({150, 230});
    const ActionRecord look = &(*world_->room->vars)["actions"][0];
    ASSERT_EQ(app_->cursor.action, look);
    ASSERT_TRUE(world_->change_room("c.json"));
    point_at({400, 300});  // in c's second zone, but the scan ends at the first record
    EXPECT_EQ(app_->cursor.action, look);
    click(SDL_BUTTON_LEFT);  // so the click acts on the record of the room left behind
    ASSERT_NE(app_->text_dialog, nullptr);
    EXPECT_EQ(app_->text_dialog->text(), "A {brace} text");
}

TEST_F(AppTest, MainLoopRunsTheFrameInWhichDoneBecameTrue) {
    // The frame draws with the pointer on the look zone, over a window filled
    // with a colour that no frame draws, and is held to 20 frames a second.
    app_->cursor.pos = {150, 230};
    SDL_FillRect(app_->screen, nullptr, SDL_MapRGB(app_->screen->format, 255, 0, 255));
    app_->fps = 20;
    const auto start = std::chrono::steady_clock::now();
    app_->clock = FrameLimiter();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    app_->main_loop();
    const auto passed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(app_->done);
    const auto lines = console_->lines();
    EXPECT_EQ(strip_timestamp(lines.back()), "[App#info] Entering main loop.");

    // The frame in which the quit request arrived ran to its end: it drew,
    EXPECT_EQ(app_->cursor.action, &(*world_->room->vars)["actions"][0]);
    EXPECT_EQ(pixel(5, 5), kRoomColour);
    EXPECT_EQ(pixel(168, 198), colour_of("look"));
    // waited for the limiter,
    EXPECT_GE(passed, std::chrono::milliseconds(50));
    // sampled the pointer,
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    ASSERT_NE((Point{x, y}), (Point{150, 230}));
    EXPECT_EQ(app_->cursor.pos, (Point{x, y}));
    // and advanced the UI layer by the frame's time, in seconds.
    EXPECT_GE(gui_->elapsed(), 0.05);
    EXPECT_LT(gui_->elapsed(), 5.0);
}

}  // namespace
}  // namespace tarnwick
