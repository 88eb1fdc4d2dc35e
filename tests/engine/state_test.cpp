// A world with state, played through the World and the App: exits and zones
// that come and go with the state, effects logged with the room that made
// them, the locked door's text, pictures and texts chosen by the state, and
// the pictures the state will ask for read ahead.

#include <gtest/gtest.h>

#include <cstring>

#include "app_fixture.hpp"
#include "core/savemenu.hpp"
#include "engine/saves.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::strip_timestamp;

constexpr std::uint32_t kDark = 0xFF202020U;
constexpr std::uint32_t kLit = 0xFFE0E0A0U;
constexpr std::uint32_t kKey = 0xFFC08020U;
constexpr std::size_t kPicture = std::size_t{800} * 600 * 4;

class StateTest : public test::AppFixture {
  protected:
    void SetUp() override {
        start_sdl();
        dir_.write("w/world.json", R"({"name": "Mill", "first_room": "hall.json",
            "flags": {"lamp_lit": false, "door_open": false},
            "items": {"key": {"name": "Brass key", "icon": "key.png", "look": "A small key."}},
            "nothing_happens": "Nothing."})");
        dir_.write("w/hall.json", R"({"image": "hall.png",
            "variants": [{"when": "lamp_lit", "image": "hall_lit.png"}],
            "exits": {
                "forward": {"to": "vault.json", "when": "door_open", "else": "The door is locked."},
                "left": {"to": "cellar.json", "when": "lamp_lit"},
                "right": "cellar.json"
            },
            "actions": [
                {"rect": [100, 100, 200, 200], "when": {"all": ["!key", "!door_open"]},
                 "use": {"result": "text", "contents": "You take the key.", "give": ["key"]}},
                {"rect": [300, 100, 400, 200], "when": "!lamp_lit",
                 "use": {"result": "text", "contents": "You light the lamp.", "set": ["lamp_lit"]}},
                {"rect": [300, 100, 400, 200], "when": "lamp_lit",
                 "look": {"result": "text", "contents": "The lamp burns.", "when": "!key",
                          "variants": [{"when": "door_open", "contents": "It lights the vault."}]},
                 "use": {"result": "text", "contents": "You blow it out.", "clear": ["lamp_lit"]}},
                {"rect": [600, 100, 700, 200],
                 "look": {"result": "text", "contents": "A heavy door."},
                 "go": {"result": "exit", "contents": "vault.json", "when": "key",
                        "set": ["door_open"], "take": ["key"]}},
                {"rect": [600, 300, 700, 400],
                 "with": {"key": {"result": "text", "contents": "The chest opens.",
                                  "set": ["door_open"]}}}
            ]})");
        dir_.write("w/vault.json", R"({"image": "hall.png", "exits": {"backward": "hall.json"}})");
        dir_.write("w/cellar.json", R"({"image": "cellar.png",
            "variants": [{"when": "lamp_lit", "image": "cellar_lit.png"}],
            "exits": {"right": "hall.json"}})");
        test::write_png(dir_.file("w/hall.png"), 80, 60, kDark);
        test::write_png(dir_.file("w/hall_lit.png"), 80, 60, kLit);
        test::write_png(dir_.file("w/cellar.png"), 80, 60, kDark);
        test::write_png(dir_.file("w/cellar_lit.png"), 80, 60, kLit);
        test::write_png(dir_.file("w/key.png"), 16, 16, kKey);
        test::load_config(rm_, dir_, test::test_config(dir_.file("w"), "debug"));
        make_indicators([](std::size_t) { return 0xFF0000FFU; });
        open_window();
    }

    // Renders with the pointer at p, then clicks there with the button.
    void click_at(Point p, Uint8 button = SDL_BUTTON_LEFT) {
        app_->cursor.update(p);
        app_->render();
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = button;
            SDL_PushEvent(&e);
        }
        app_->event_loop();
        app_->render();
    }
    std::string box_text() const {
        return app_->text_dialog != nullptr ? app_->text_dialog->text() : "";
    }
    void key_down(SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
        app_->event_loop();
    }
    std::uint32_t picture_colour() const {
        const SDL_Surface* s = world_->room->image->surface.get();
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(*static_cast<const Uint32*>(s->pixels), s->format, &r, &g, &b);
        return 0xFF000000U | (r << 16) | (g << 8) | b;
    }
    // The lines of the World and App namespaces since line `from`.
    std::vector<std::string> lines_since(std::size_t from) const {
        std::vector<std::string> out;
        const auto& all = console_->lines();
        for (std::size_t i = from; i < all.size(); ++i) {
            const std::string m = strip_timestamp(all[i]);
            if (m.rfind("[World#", 0) == 0 || m.rfind("[App#debug] ACTION", 0) == 0 ||
                m.rfind("[App#debug] CLOSED", 0) == 0) {
                out.push_back(m);
            }
        }
        return out;
    }
    std::size_t line_count() const { return console_->lines().size(); }
};

TEST_F(StateTest, TheKeyOpensTheDoorStepByStep) {
    start_app();
    const std::size_t from = line_count();
    // The door is locked: its exit is there, and answers with its text.
    click_at({400, 300});
    EXPECT_EQ(box_text(), "The door is locked.");
    EXPECT_EQ(world_->room->file, "hall.json");
    // The door's go is not there without the key: a left click looks.
    click_at({650, 150});
    EXPECT_EQ(box_text(), "A heavy door.");
    click_at({150, 150});
    EXPECT_EQ(box_text(), "You take the key.");
    // The key's zone is gone.
    app_->cursor.update({150, 150});
    app_->render();
    EXPECT_EQ(app_->cursor.action, nullptr);
    // With the key the door offers go too: a right click goes, opening it.
    click_at({650, 150}, SDL_BUTTON_RIGHT);
    EXPECT_EQ(world_->room->file, "vault.json");
    EXPECT_EQ(lines_since(from), (std::vector<std::string>{
                                     "[App#debug] CLOSED EXIT TEXT: The door is locked.",
                                     "[App#debug] ACTION TEXT RESULT CONTENTS: A heavy door.",
                                     "[App#debug] ACTION TEXT RESULT CONTENTS: You take the key.",
                                     "[World#info] Item given: key (hall.json)",
                                     "[App#debug] ACTION EXIT RESULT CONTENTS: vault.json",
                                     "[World#info] Flag set: door_open (hall.json)",
                                     "[World#info] Item taken: key (hall.json)",
                                 }));
    // Back in the hall the forward exit leads on, and the key stays gone.
    ASSERT_TRUE(world_->change_room("hall.json"));
    click_at({150, 150});
    EXPECT_EQ(app_->cursor.action, nullptr);
    click_at({400, 300});
    EXPECT_EQ(world_->room->file, "vault.json");
}

TEST_F(StateTest, ThePictureAndTheTextsFollowTheLamp) {
    start_app();
    EXPECT_EQ(picture_colour(), kDark);
    EXPECT_FALSE(world_->room->exits.left);
    EXPECT_EQ(world_->navigate("left"), std::nullopt);  // not there: as if not written
    click_at({350, 150});
    EXPECT_EQ(box_text(), "You light the lamp.");
    EXPECT_EQ(picture_colour(), kLit);
    EXPECT_EQ(world_->room->picture, "hall_lit.png");
    EXPECT_TRUE(world_->room->exits.left);
    // The lit lamp's record now claims the zone: look, with its variant.
    click_at({350, 150});
    EXPECT_EQ(box_text(), "The lamp burns.");
    click_at({350, 150}, SDL_BUTTON_RIGHT);
    EXPECT_EQ(box_text(), "You blow it out.");
    EXPECT_EQ(picture_colour(), kDark);
    // Entered in the lit state, the cellar shows its lit picture.
    click_at({350, 150});
    ASSERT_EQ(world_->navigate("left"), std::optional<bool>(true));
    EXPECT_EQ(world_->room->picture, "cellar_lit.png");
    EXPECT_EQ(picture_colour(), kLit);
}

TEST_F(StateTest, TextVariantsAndKindConditions) {
    start_app();
    world_->state = world_->names->start;
    world_->state.flags[world_->names->find("lamp_lit")->index] = true;
    world_->state.flags[world_->names->find("door_open")->index] = true;
    ASSERT_TRUE(world_->change_room("hall.json"));
    click_at({350, 150});
    EXPECT_EQ(box_text(), "It lights the vault.");
    // Carrying the key, the lit lamp's look is not there: left clicks use.
    world_->state.items[world_->names->find("key")->index] = true;
    ASSERT_TRUE(world_->change_room("hall.json"));
    click_at({350, 150});
    EXPECT_EQ(box_text(), "You blow it out.");
}

TEST_F(StateTest, TheItemsStripPicksLooksUsesAndDrops) {
    start_app();
    ASSERT_TRUE(app_->has_strip());
    click_at({150, 150});  // take the key
    key_down(SDL_SCANCODE_I);
    EXPECT_TRUE(app_->strip_open());
    app_->render();
    ASSERT_EQ(app_->strip().slots.size(), 1U);
    const Rect slot = app_->strip().slots[0];
    const Point on_slot{slot.x + slot.w / 2, slot.y + slot.h / 2};
    EXPECT_EQ(pixel(slot.x + 1, slot.y + 1), kKey);  // its icon, at the indicators' size

    // Like a zone that offers look and use: left looks, right picks it up.
    const std::size_t from = line_count();
    click_at(on_slot);
    EXPECT_EQ(box_text(), "A small key.");
    click_at(on_slot, SDL_BUTTON_RIGHT);
    EXPECT_EQ(app_->held_item(), std::optional<std::uint16_t>(0));
    // Held, it follows the pointer; nothing answers it on the lamp.
    app_->cursor.update({350, 450});
    app_->render();
    EXPECT_EQ(pixel(350, 450), kKey);
    click_at({350, 150});
    EXPECT_EQ(box_text(), "Nothing.");
    EXPECT_EQ(app_->held_item(), std::nullopt);
    // Used on the chest, its "with" entry acts.
    click_at(on_slot, SDL_BUTTON_RIGHT);
    click_at({650, 350});
    EXPECT_EQ(box_text(), "The chest opens.");
    EXPECT_EQ(lines_since(from), (std::vector<std::string>{
                                     "[App#debug] ACTION TEXT RESULT CONTENTS: Nothing.",
                                     "[App#debug] ACTION TEXT RESULT CONTENTS: The chest opens.",
                                     "[World#info] Flag set: door_open (hall.json)",
                                 }));
    // A right click anywhere drops it; so does a click on the strip.
    click_at(on_slot, SDL_BUTTON_RIGHT);
    click_at({350, 450}, SDL_BUTTON_RIGHT);
    EXPECT_EQ(app_->held_item(), std::nullopt);
    click_at(on_slot, SDL_BUTTON_RIGHT);
    click_at({400, 40});
    EXPECT_EQ(app_->held_item(), std::nullopt);
    // The button closes it.
    click_at({40, 40});
    EXPECT_FALSE(app_->strip_open());
    EXPECT_EQ(pixel(slot.x + 1, slot.y + 1), kDark);
}

// Fingers follow the same rules: a closed exit answers with its "else" text,
// and on the strip a tap is a click and a long press a right click.
TEST_F(StateTest, FingersPlayTheStateAndTheStrip) {
    start_app();
    Uint32 ms = 1000;
    const auto touch = [&](Point p, Uint32 hold) {
        for (const Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
            SDL_Event e{};
            e.type = type;
            e.tfinger.fingerId = 1;
            e.tfinger.timestamp = ms += (type == SDL_FINGERUP ? hold : 100);
            e.tfinger.x = (p.x + 0.5F) / 800.0F;
            e.tfinger.y = (p.y + 0.5F) / 600.0F;
            app_->handle_event(e);
        }
        app_->render();
    };
    touch({400, 300}, 80);
    touch({400, 300}, 80);
    EXPECT_EQ(box_text(), "The door is locked.");
    EXPECT_EQ(world_->room->file, "hall.json");
    touch({150, 150}, 80);
    touch({150, 150}, 80);
    EXPECT_EQ(box_text(), "You take the key.");

    touch({40, 40}, 80);  // the strip's button
    ASSERT_TRUE(app_->strip_open());
    ASSERT_EQ(app_->strip().slots.size(), 1U);
    const Rect slot = app_->strip().slots[0];
    const Point on_slot{slot.x + slot.w / 2, slot.y + slot.h / 2};
    touch(on_slot, 80);
    EXPECT_EQ(box_text(), "A small key.");
    touch(on_slot, 700);
    EXPECT_EQ(app_->held_item(), std::optional<std::uint16_t>(0));
    touch({650, 350}, 80);  // used where the finger lands, at once
    EXPECT_EQ(box_text(), "The chest opens.");
    EXPECT_EQ(app_->held_item(), std::nullopt);
}

TEST_F(StateTest, PicturesTheStateWillAskForAreReadAhead) {
    rm_.enable_read_ahead(dir_.file("w"), Size{800, 600});
    start_app();
    ReadAhead& ahead = *rm_.read_ahead_worker();
    ahead.wait_idle();
    // In the dark hall: no exit leads on (forward is locked, left not
    // there), and right leads to the cellar, dark; the hall's lit picture too.
    EXPECT_EQ(ahead.bytes(), 2 * kPicture);
    EXPECT_TRUE(ahead.take(dir_.file("w/cellar.png"), Size{800, 600}).image);
    click_at({350, 150});  // light the lamp
    ahead.wait_idle();
    // Now the cellar is lit: its lit picture is read, and the dark hall's
    // picture, held already, is not.
    EXPECT_TRUE(ahead.take(dir_.file("w/cellar_lit.png"), Size{800, 600}).image);
    EXPECT_EQ(ahead.bytes(), 0U);
}

// A world with state keeps saves, and its first frames show how to reach
// the game menu. In a web page the font may come after the first frame: the
// hint then waits for it instead of being given up.
TEST_F(StateTest, TheGameMenuHintWaitsForAFontThatComesLater) {
    (*rm_.config)["saves"] = dir_.file("saves");
    gui_ = std::make_unique<ui::UiLayer>(Size{800, 600}, 100, false);
    start_app();
    const std::unique_ptr<Saves> saves = Saves::open(*rm_.config, *world_);
    ASSERT_NE(saves, nullptr);
    app_->saves = saves.get();
    for (int i = 0; i < 3; ++i) {
        app_->frame();
    }
    EXPECT_TRUE(gui_->boxes().empty());
    ASSERT_TRUE(gui_->open_font());
    app_->frame();
    ASSERT_EQ(gui_->boxes().size(), 1U);
    EXPECT_EQ(gui_->boxes()[0]->text(), kSaveMenuHint);
    app_->saves = nullptr;
}

TEST_F(StateTest, AWorldWithoutStateIgnoresTheStateKeys) {
    // The same rooms in a world that declares nothing: the exits must be texts
    // there, so the hall is refused; a room with state keys as notes plays on.
    dir_.write("w/world.json", R"({"name": "Mill", "first_room": "plain.json"})");
    dir_.write("w/plain.json",
               R"({"image": "hall.png", "variants": [{"when": "x", "image": "hall_lit.png"}],
        "exits": {"left": "hall.json"},
        "actions": [{"rect": [100, 100, 200, 200], "when": "nothing",
                     "use": {"result": "text", "contents": "Still here.", "give": ["key"]}}]})");
    start_app();
    EXPECT_FALSE(world_->names->declared);
    EXPECT_EQ(picture_colour(), kDark);
    const std::size_t from = line_count();
    click_at({150, 150});
    EXPECT_EQ(box_text(), "Still here.");
    EXPECT_EQ(lines_since(from),
              (std::vector<std::string>{"[App#debug] ACTION TEXT RESULT CONTENTS: Still here."}));
    EXPECT_EQ(world_->navigate("left"), std::optional<bool>(false));
    EXPECT_EQ(strip_timestamp(console_->lines().back()),
              "[Room#error] Invalid room descriptor: " + dir_.file("w") +
                  "/hall.json: exits.left must be a text");
}

}  // namespace
}  // namespace tarnwick
