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
#include "core/input.hpp"
#include "core/interaction.hpp"
#include "core/logger.hpp"
#include "core/redraw.hpp"
#include "core/strip.hpp"
#include "engine/dissolve.hpp"
#include "engine/framelimiter.hpp"
#include "engine/ui.hpp"
#include "engine/voice.hpp"
#include "engine/world.hpp"
#include "picture/image.hpp"
#include "sound/player.hpp"

namespace tarnwick {

using ImageMap = std::map<std::string, const Image*>;
class Saves;

// Logs, once the layer's font has been opened, why the text boxes show no
// text or which characters will go undrawn for want of fallback fonts.
void report_font(const ui::UiLayer& gui, const Logger& log);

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

    // Playing without a mouse (app_input.cpp): the keys that move through the
    // exits, move a focus through the zones, act and scroll the text box, and
    // SDL's finger events. Returns whether the event was one of those.
    bool handle_input_event(const SDL_Event& event);
    // The zone the keyboard's focus is on, by its record index in the room.
    std::optional<std::size_t> focus() const { return focus_; }
    // What the taps have previewed so far.
    const TapState& taps() const { return taps_; }
    // Whether every zone's icon and every exit's indicator show now (the
    // touch control asked for it a moment ago).
    bool revealing() const;
    // Where the touch control that shows them is, once a finger has touched
    // the window (w and h 0 before).
    Rect reveal_control() const;
    // Where the texts a player who cannot see the picture needs go: the
    // self-voicing (TARNWICK_SPEECH=1 on the desktop) or the page's live
    // region; unset, nothing is said.
    std::function<void(const std::string&)> speak;
    // Set when a single tap acts at once (the world's "one_tap_acts", or the
    // player's TARNWICK_ONE_TAP=1).
    bool one_tap_acts = false;
    // Whether Page Up, Page Down, Home and End scroll the text box (the
    // authoring preview takes Page Up and Page Down for itself).
    bool page_keys_scroll = true;
    void announce(const std::string& text);
    // The images drawn with the frame's indicator this frame, in drawing
    // order: the first overlays_under() under it (every indicator while
    // revealing, the key hint, the touch control), the rest (the label) over it.
    const std::vector<std::pair<const Image*, Point>>& overlays() const { return overlays_; }
    std::size_t overlays_under() const { return overlays_under_; }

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

    // The ambiences and the sounds of actions; silent until the world names
    // a sound.
    SoundPlayer sound;

  private:
    // After the events of a frame: the ambience of the room shown, and a
    // dissolve when the room changed and the world or room asks for one.
    void follow_room();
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
    // Playing without a mouse (app_input.cpp).
    void on_key(const SDL_KeyboardEvent& key);
    void on_finger(const SDL_TouchFingerEvent& finger);
    void finger_up(Point at, bool long_press);
    bool tap_on_strip(Point at, bool long_press);
    void start_input();
    void key_exit(Nav way);
    // What a full click of `button` on the target (a record or a region) does,
    // decided by the click rules as if the press and the release were there.
    void act_as_click(const TapTarget& target, int button);
    // Enter or Backspace on the open strip's focused item, or with an item in
    // hand on the focused zone: true when the key was the strip's.
    bool key_on_strip(int button, const Zone* zone);
    // Through an exit, as a full click in its region: the "else" text of a
    // closed one, else the room change and the text box closed.
    void go_through(Nav way);
    void do_action_on(ActionRecord record, const std::string& act_type);
    // Chooses the frame's focus or preview indicator and its label, and the
    // other overlays; `on_zone` tells whether the pointer's zone scan claimed.
    void demarc_access(bool on_zone);
    void add_label(const std::string& text);
    const Image* label_image(const std::string& text, int max_width);
    Point finger_point(float x, float y) const;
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
    // Playing without a mouse: a finger has touched the window; the key hint
    // was shown.
    bool touch_seen_ = false;
    bool hint_shown_ = false;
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

    // Playing without a mouse. The focus and the preview belong to the room
    // (its descriptor) they were made in.
    std::optional<std::size_t> focus_;
    const nlohmann::json* focus_room_ = nullptr;
    // The item of the open strip the keyboard's focus rests on, as a slot.
    std::optional<std::size_t> strip_focus_;
    // The zones Tab goes through: with an item in hand, every zone that can
    // take it, else the zones the pointer finds.
    const ZoneTable& focus_zones(const Room& room) const {
        return held_ ? room.item_zones : room.zones;
    }
    TapState taps_;
    const nlohmann::json* tap_room_ = nullptr;
    struct Touch {
        SDL_FingerID finger = 0;
        Point down_at;
        Point last;
        Uint32 down_ms = 0;
        bool dragging = false;
        bool on_text = false;  // went down on the open text box
    };
    std::optional<Touch> touch_;
    double hint_until_ = -1.0;
    double reveal_until_ = -1.0;
    std::vector<std::pair<const Image*, Point>> overlays_;
    std::size_t overlays_under_ = 0;
    std::map<std::string, std::unique_ptr<Image>> labels_;
    std::unique_ptr<Image> reveal_image_;
    std::unique_ptr<Voice> voice_;
    const nlohmann::json* announced_room_ = nullptr;
    // What a player hears of a zone or a region: its label, else what it offers.
    std::string spoken(const TapTarget& target) const;
    // The room the last frame showed, and the dissolve into the one after it.
    const Room* room_seen_ = nullptr;
    GameState state_seen_;  // the state the ambience was chosen in
    ScreenDissolve dissolve_;
};

}  // namespace tarnwick
