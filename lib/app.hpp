#pragma once

#include <SDL.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cursor.hpp"
#include "framelimiter.hpp"
#include "image.hpp"
#include "logger.hpp"
#include "ui/ui.hpp"
#include "world.hpp"

namespace tarnwick {

using ImageMap = std::map<std::string, const Image*>;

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
    // Runs the zone scan and draws its icon; true when a zone claimed the pointer.
    bool demarc_action_indicator();
    // Finds the navigation region under the pointer and draws its indicator.
    void demarc_nav_indicator();
    // Performs one action kind of the cursor's current record.
    void do_action(const std::string& act_type);
    // Draws and presents one frame.
    void render();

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
    // called on every frame after the UI layer is drawn, just before the frame
    // is presented, with the window's surface. Set full_redraw after changing
    // what the window shows behind the App's back (a reloaded room, an overlay
    // that moved): the next frame then redraws the whole window and clears it.
    std::function<void(SDL_Surface*)> overlay;
    bool full_redraw = false;

  private:
    void take_key_snapshot();
    bool escape_held() const;
    void press(int button);
    void release(int button);
    void close_text_box();
    void draw(const Image* image, Point at);
};

}  // namespace tarnwick
