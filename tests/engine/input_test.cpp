// The App played without a mouse: SDL finger events injected as SDL would
// deliver them, keys, and the labels that both show.

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace tarnwick {
namespace {

using test::strip_timestamp;

constexpr std::uint32_t kRoomColour = 0xFF404040U;

// 800 x 600: the left strip is x < 80 (y 31..569), the centre box x 281..519,
// y 211..389.
class InputTest : public test::AppFixture {
  protected:
    void SetUp() override {
        start_sdl();
        dir_.write("w/world.json", R"({"name": "Input World", "first_room": "a.json"})");
        dir_.write("w/a.json", R"({"image": "a.png",
            "exits": {"left": {"to": "b.json", "label": "To the garden"},
                      "forward": "b.json", "backward": "b.json"},
            "actions": [
                {"rect": [100, 200, 300, 260], "label": "A painting",
                 "look": {"result": "text", "contents": "A painting."}},
                {"rect": [400, 400, 500, 500], "use": {"result": "text", "contents": "Used."}},
                {"rect": [600, 400, 700, 500], "look": {"result": "text", "contents": "Long."}}
            ]})");
        dir_.write("w/b.json", R"({"image": "b.png", "exits": {"right": "a.json"},
            "actions": [{"rect": [100, 100, 300, 300], "look": {"result": "text", "contents": "B."}}]})");
        test::write_png(dir_.file("w/a.png"), 80, 60, kRoomColour);
        test::write_png(dir_.file("w/b.png"), 80, 60, 0xFF808080U);
        test::load_config(rm_, dir_, test::test_config(dir_.file("w"), "debug"));
        make_indicators([](std::size_t i) {
            return 0xFF102030U + static_cast<std::uint32_t>(i + 1) * 0x00091107U;
        });
        open_window();
        start_app();
        app_->render();
    }

    std::uint32_t colour_of(const char* name) const {
        return static_cast<const std::uint32_t*>(images_.at(name)->surface->pixels)[0];
    }

    // A finger event at window pixel p, `ms` after the run's start.
    void finger(Uint32 type, Point p, Uint32 ms, SDL_FingerID id = 1) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.timestamp = ms;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = (p.x + 0.5F) / 800.0F;
        e.tfinger.y = (p.y + 0.5F) / 600.0F;
        app_->handle_event(e);
    }
    // A short touch that does not move, then the frame after it.
    void tap(Point p) {
        finger(SDL_FINGERDOWN, p, now_ += 100);
        finger(SDL_FINGERUP, p, now_ += 80);
        app_->render();
    }
    void long_press(Point p) {
        finger(SDL_FINGERDOWN, p, now_ += 100);
        finger(SDL_FINGERUP, p, now_ += 600);
        app_->render();
    }
    void key(SDL_Keycode code, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        e.key.keysym.mod = mod;
        app_->handle_event(e);
        app_->render();
    }
    std::string box_text() const {
        return app_->text_dialog != nullptr ? app_->text_dialog->text() : "(none)";
    }
    std::size_t lines_with(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : console_->lines()) {
            n += strip_timestamp(line).find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    Uint32 now_ = 1000;
};

const Point kPainting{150, 230};  // actions[0] of a.json, look, labelled
const Point kUse{450, 450};       // actions[1], use
const Point kLong{650, 450};      // actions[2], look
const Point kLeft{40, 300};       // the left strip
const Point kCentre{400, 300};    // the centre box: "double" in a.json

TEST_F(InputTest, ATapPreviewsAndASecondTapOnTheSameTargetActs) {
    tap(kPainting);
    EXPECT_EQ(box_text(), "(none)");
    // The icon shows where the finger landed, as hovering there would, with
    // the zone's label; the mouse pointer is elsewhere.
    EXPECT_EQ(pixel(168, 198), colour_of("look"));
    ASSERT_EQ(app_->overlays().size(), 2U);  // the touch control, the label over the icon
    EXPECT_EQ(app_->overlays_under(), 1U);
    const auto& [label, at] = app_->overlays()[1];
    EXPECT_GE(at.y, 198 + 64);  // under the icon
    EXPECT_NE(pixel(at.x + label->width() / 2, at.y + label->height() / 2), kRoomColour);

    tap(kPainting);
    EXPECT_EQ(box_text(), "A painting.");
    EXPECT_EQ(lines_with("FULL LEFT CLICK IN ACTION ZONE"), 1U);
}

TEST_F(InputTest, ASecondTapOnAnotherTargetNeverActsOnTheFirst) {
    tap(kPainting);
    tap(kUse);  // moves the preview
    EXPECT_EQ(box_text(), "(none)");
    EXPECT_EQ(pixel(418, 418), colour_of("use"));
    EXPECT_EQ(pixel(168, 198), kRoomColour);
    tap(kLeft);
    EXPECT_EQ(world_->room->file, "a.json");
    EXPECT_EQ(box_text(), "(none)");
    EXPECT_EQ(pixel(10, 268), colour_of("chevron_left"));

    // Through the exit with a second tap; in the new room the first tap on a
    // zone only previews it, whatever the previous room's taps recorded.
    tap(kLeft);
    ASSERT_EQ(world_->room->file, "b.json");
    tap(Point{150, 150});
    EXPECT_EQ(world_->room->file, "b.json");
    EXPECT_EQ(box_text(), "(none)");
    tap(Point{150, 150});
    EXPECT_EQ(box_text(), "B.");
    // A tap on nothing closes the text box.
    tap(Point{700, 300});
    EXPECT_EQ(box_text(), "(none)");
}

TEST_F(InputTest, ALongPressIsTheSecondButtonAndOneTapCanAct) {
    long_press(kUse);
    EXPECT_EQ(box_text(), "Used.");
    EXPECT_EQ(lines_with("FULL RIGHT CLICK IN ACTION ZONE"), 1U);
    // The centre box of a room with forward and backward: a long press goes back.
    long_press(kCentre);
    EXPECT_EQ(lines_with("FULL RIGHT CLICK IN NAV REGION: double"), 1U);
    EXPECT_EQ(world_->room->file, "b.json");

    app_->one_tap_acts = true;
    tap(Point{150, 150});
    EXPECT_EQ(box_text(), "B.");
}

TEST_F(InputTest, MouseEventsMadeFromAFingerDoNotActAgain) {
    app_->cursor.update(kPainting);
    app_->render();
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.which = SDL_TOUCH_MOUSEID;
        e.button.button = SDL_BUTTON_LEFT;
        app_->handle_event(e);
    }
    EXPECT_EQ(box_text(), "(none)");
    EXPECT_EQ(lines_with("MOUSE BUTTON DOWN"), 0U);
}

TEST_F(InputTest, ADragScrollsTheTextBoxAndIsNoTap) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "Line " + std::to_string(i) + "\n";
    }
    app_->show_text(text);
    ASSERT_GT(app_->text_dialog->max_scroll(), 0);
    finger(SDL_FINGERDOWN, {400, 580}, now_ += 100);
    finger(SDL_FINGERMOTION, {400, 560}, now_ += 20);
    finger(SDL_FINGERMOTION, {400, 500}, now_ += 20);
    EXPECT_EQ(app_->text_dialog->scroll(), 80);
    finger(SDL_FINGERUP, {400, 500}, now_ += 20);
    ASSERT_NE(app_->text_dialog, nullptr);  // no tap on nothing closed it
    EXPECT_EQ(lines_with("TAP"), 0U);
}

TEST_F(InputTest, TheTouchControlRevealsEveryIndicatorForAMoment) {
    EXPECT_EQ(app_->reveal_control().w, 0);  // no finger yet
    tap(Point{700, 300});
    const Rect control = app_->reveal_control();
    ASSERT_GT(control.w, 0);
    tap(Point{control.x + 5, control.y + 5});
    EXPECT_TRUE(app_->revealing());
    // Three zones, the left strip and the centre box, and the control.
    EXPECT_EQ(app_->overlays().size(), 6U);
    EXPECT_EQ(pixel(168, 198), colour_of("look"));
    EXPECT_EQ(pixel(418, 418), colour_of("use"));
    EXPECT_EQ(pixel(10, 268), colour_of("chevron_left"));
    EXPECT_EQ(pixel(368, 268), colour_of("arrow_double"));
    gui_->update(3.5);
    app_->render();
    EXPECT_FALSE(app_->revealing());
    EXPECT_EQ(pixel(418, 418), kRoomColour);
}

TEST_F(InputTest, KeysFocusInReadingOrderAndGoThroughExits) {
    key(SDLK_TAB);
    EXPECT_EQ(app_->focus(), std::optional<std::size_t>(0));
    EXPECT_EQ(pixel(168, 198), colour_of("look"));
    key(SDLK_TAB, KMOD_LSHIFT);  // back round to the last, the long text's zone
    EXPECT_EQ(app_->focus(), std::optional<std::size_t>(2));
    key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_EQ(app_->focus(), std::optional<std::size_t>(1));
    EXPECT_EQ(pixel(418, 418), colour_of("use"));
    key(SDLK_BACKSPACE);
    EXPECT_EQ(box_text(), "Used.");
    // Moving the mouse ends a focus.
    key(SDLK_TAB);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    app_->handle_event(motion);
    EXPECT_EQ(app_->focus(), std::nullopt);

    key(SDLK_UP);  // a.json has no up exit: nothing
    EXPECT_EQ(world_->room->file, "a.json");
    EXPECT_EQ(lines_with("Attempt to navigate"), 0U);
    key(SDLK_s);  // backward, through the centre box's second button
    EXPECT_EQ(world_->room->file, "b.json");
    EXPECT_EQ(box_text(), "(none)");  // closed as a click in a region closes it
    key(SDLK_RIGHT);
    EXPECT_EQ(world_->room->file, "a.json");
    EXPECT_EQ(lines_with("KEY HINT SHOWN"), 1U);
}

TEST_F(InputTest, WhatIsFocusedPreviewedOrShownIsSaid) {
    std::vector<std::string> said;
    app_->speak = [&](const std::string& text) { said.push_back(text); };
    app_->render();  // the room as entered: the world's name and the exits
    key(SDLK_TAB);   // a labelled zone: its label
    tap(kUse);       // an unlabelled one: what it offers
    tap(kUse);       // the text it shows
    key(SDLK_LEFT);  // into b.json
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Input World. exit forward. To the garden. exit backward. ",
                        std::string("Arrows, W (forward), S (back): go \u2022 Tab: next thing "
                                    "\u2022 Enter: look \u2022 Backspace: use \u2022 Page "
                                    "Up/Down: scroll the text"),
                        "A painting",
                        "something to use",
                        "Used.",
                        "exit right. ",
                    }));
}

TEST_F(InputTest, SelfVoicingThatCannotStartLeavesTheGamePlaying) {
    // No speech service runs here: the engine says so and plays on.
    setenv("TARNWICK_SPEECH", "1", 1);
    App voiced(window_.get(), *rm_.config, images_, *world_, *gui_);
    unsetenv("TARNWICK_SPEECH");
    if (!voiced.speak) {
        EXPECT_EQ(lines_with("[App#warn] Self-voicing (TARNWICK_SPEECH=1) is off: "), 1U);
    }
    voiced.render();
    EXPECT_EQ(world_->room->file, "a.json");
}

}  // namespace
}  // namespace tarnwick
