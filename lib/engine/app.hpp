#pragma once

#include <SDL.h>

#include <bitset>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cursor.hpp"
#include "core/interaction.hpp"
#include "core/logger.hpp"
#include "core/redraw.hpp"
#include "core/strip.hpp"
#include "engine/framelimiter.hpp"
#include "engine/ui.hpp"
#include "engine/world.hpp"
#include "picture/image.hpp"

namespace tarnwick {

using ImageMap = std::map<std::string, const Image*>;
class Saves;

// The running engine: handles events, draws and presents frames at up to 60
// per second, and turns clicks into room changes and texts.
class App {
  public:
    App(SDL_Window* window, const nlohmann::json& config, const ImageMap& images, World& world,
        ui::UiLayer& gui);

    // Runs frames until done.
    void main_loop();
    // One frame: events, drawing, the limiter, the pointer sample, the UI layer.
    void frame();
    // Handles every pending event once, as one batch.
    void event_loop();
    // Handles one event as the batch does (exposed for tests).
    void handle_event(const SDL_Event& event);
    // Runs the zone scan, records its outcome in the cursor and sets the
    // zone's icon as the frame's indicator; true when a zone claimed the pointer.
    bool demarc_action_indicator();
    // Finds the navigation region under the pointer, records it in the cursor
    // and sets its indicator as the frame's indicator.
    void demarc_nav_indicator();
    // Performs one action kind of the cursor's current record.
    void do_action(const std::string& act_type);
    // Performs a kind entry of the room descriptor `file`, with its rules
    // (nullptr: as written): its contents as the state chooses them, then its
    // effects, then its result.
    void perform(const nlohmann::json& entry, const KindRule* kind, const std::string& file);
    // Replaces the open text box, if any, with one showing text.
    void show_text(const std::string& text);
    // After the game was replaced by another (started again, restored): no
    // item in hand, no text box, everything redrawn.
    void game_replaced();

    // The items strip, in a world that declares items: whether it is open,
    // and the item the player holds to use on a zone, if any.
    bool has_strip() const { return !world.names->items.empty(); }
    void toggle_strip();
    bool strip_open() const { return strip_open_; }
    std::optional<std::uint16_t> held_item() const { return held_; }
    const StripLayout& strip() const { return strip_; }
    // Draws and presents one frame: the room picture, the indicator the zone
    // scan or the navigation regions chose, the UI layer. The window keeps what
    // the previous frame presented, so only the rectangles whose contents differ
    // from it are drawn and presented (none when nothing changed); a new room
    // picture, a new window surface or a request_full_redraw() draws and
    // presents everything. The pixels are always those of a full redraw.
    void render();
    // Makes the next render() draw and present the whole window: for callers
    // that changed what a frame shows behind the App's back (a reloaded
    // picture, pixels drawn over the window) or lost the window's contents.
    void request_full_redraw() { full_redraw = true; }
    // What the last render() drew and presented.
    const RedrawPlan& last_redraw() const { return last_plan_; }

    // When true every frame draws and presents the whole window, as if each
    // frame were the first (a reference for tests and benchmarks).
    bool always_full_redraw = false;

    SDL_Window* window;
    SDL_Surface* screen;
    FrameLimiter clock;
    int fps = 60;
    bool done = false;
    std::vector<Uint8> keys;
    Cursor cursor;
    const nlohmann::json& config;
    const ImageMap& images;
    World& world;
    ui::UiLayer& gui;
    ui::TextBox* text_dialog = nullptr;
    Logger log{"App"};

    // Hooks for the authoring preview; the engine leaves them unset. overlay is
    // called after the UI layer whenever the frame draws anything, with the
    // window's surface clipped to what is being redrawn (it may be called once
    // per changed rectangle, and not at all on a frame that draws nothing).
    // Set full_redraw (or call request_full_redraw()) after changing what the
    // window shows behind the App's back (a reloaded room, an overlay that
    // moved): the next frame then redraws the whole window and clears it.
    std::function<void(SDL_Surface*)> overlay;
    bool full_redraw = false;
    // The saves of a world that keeps them (engine/saves.hpp), else nullptr:
    // it sees every frame's changes and takes the game menu's keys.
    Saves* saves = nullptr;

  private:
    // Lays the strip out again when it opened, closed or the items carried
    // changed since the frame before.
    void update_strip();
    // The frame's indicator and cursor while the pointer is on the strip or an
    // item is held; false when neither (the zones and regions then decide).
    bool demarc_strip_indicator();
    // A release on the strip or with an item held; false when the release is
    // none of the strip's business.
    bool release_on_strip(int button);
    void use_held_item(ActionRecord record);
    void drop_item();
    const Image* item_icon(std::uint16_t item);
    void take_key_snapshot();
    bool escape_held() const;
    void press(int button);
    void release(int button);
    void close_text_box();
    void draw(const Image* image, Point at);
    // The description of the frame about to be drawn (see redraw.hpp).
    FrameScene describe_frame() const;
    // Draws the whole frame within the window surface's clip rectangle.
    void paint();

    // The window's size and the navigation regions, read from the
    // configuration once: it does not change while the App runs.
    Size win_;
    NavigationSettings nav_settings_;
    NavBounds nav_bounds_;
    // The indicator the current frame draws, chosen by the demarc functions.
    const Image* indicator_image_ = nullptr;
    Point indicator_at_;
    // What the window shows now; nothing when its contents are unknown.
    std::optional<FrameScene> shown_;
    RedrawPlan last_plan_;

    bool strip_open_ = false;
    std::optional<std::uint16_t> held_;
    StripLayout strip_;
    ui::ItemStrip strip_view_;
    // What the strip was laid out for: open or not, and the items carried.
    std::optional<std::pair<bool, std::bitset<kMaxItems>>> strip_for_;
    // What of the strip the last frame found under the pointer, and the zone
    // an item held would be used on there; and the same at the last press.
    StripHit hover_;
    ActionRecord item_target_ = nullptr;
    std::optional<StripHit> pressed_on_strip_;
    ActionRecord pressed_item_target_ = nullptr;
    // Item icons by item index, loaded once each (nullptr: it did not load).
    std::map<std::uint16_t, const Image*> item_icons_;
};

}  // namespace tarnwick
