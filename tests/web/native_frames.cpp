// The desktop engine's frames of a scripted play, for the browser test to
// compare the web build's frames with. Runs in a game directory (config.json,
// images/, the world) with SDL's dummy video driver:
//
//   native_frames SCENARIO OUT_DIR
//
// SCENARIO is the browser test's list of steps: {"move": [x, y]} rests the
// pointer there, {"click": [x, y], "button": "left"|"right"} moves there and
// presses and releases, {"key": "i"} presses and releases a letter key,
// {"shot": NAME} writes the window as OUT_DIR/NAME.png.
// Other steps (checks of the browser's own, taps, the live region and the
// page's sound) are skipped. The engine's console lines go to standard
// output as usual.

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/configcheck.hpp"
#include "engine/app.hpp"
#include "engine/resourcemanager.hpp"
#include "engine/saves.hpp"
#include "engine/sdlsupport.hpp"
#include "engine/startup.hpp"
#include "engine/ui.hpp"
#include "engine/world.hpp"

using namespace tarnwick;

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "native_frames: %s\n", why.c_str());
    return 1;
}

// A few frames, as the browser test lets the page run between its steps.
void run_frames(App& app) {
    for (int i = 0; i < 3; ++i) {
        app.frame();
    }
}

void push_button(SDL_Window* window, Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// A letter key, as the keyboard gives it: its scancode and its key.
void push_key(SDL_Window* window, Uint32 type, char letter) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a'));
    e.key.keysym.sym = letter;
    SDL_PushEvent(&e);
}

int run(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: native_frames SCENARIO OUT_DIR");
    }
    std::ifstream in(argv[1]);
    const nlohmann::json steps = nlohmann::json::parse(in, nullptr, false);
    if (!steps.is_array()) {
        return fail(std::string("cannot read the steps in ") + argv[1]);
    }
    const std::string out_dir = argv[2];

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlSession sdl;
    ResourceManager resource;
    nlohmann::json* config = resource.load_initial_config("config.json");
    if (config == nullptr || !sdl.video_ok()) {
        return fail("cannot start: config.json or the video system");
    }
    const ImageMap images = load_images(*config, resource);
    const Size win = window_size(*config);
    WindowPtr window(SDL_CreateWindow(VERSION, 0, 0, win.w, win.h, 0));
    if (!window || SDL_GetWindowSurface(window.get()) == nullptr) {
        return fail(std::string("cannot open the window: ") + SDL_GetError());
    }
    ui::UiLayer gui(win);
    World world(*config, resource);
    if (!world.open()) {
        return fail("the world did not load");
    }
    // A world that keeps saves shows the game menu's hint, as the page does;
    // its saves go to a fresh folder of their own, so that none made before
    // is resumed.
    char saves_dir[] = "/tmp/tarnwick-native-saves-XXXXXX";
    if (mkdtemp(saves_dir) == nullptr) {
        return fail("cannot make a folder for the saves");
    }
    (*config)["saves"] = saves_dir;
    struct RemovedAtTheEnd {  // after the saves' writer has ended
        std::string dir;
        ~RemovedAtTheEnd() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } removed{saves_dir};
    const std::unique_ptr<Saves> saves = Saves::open(*config, world);
    if (!world.change_room(world.first_room())) {
        return fail("the world did not load");
    }
    App app(window.get(), *config, images, world, gui);
    app.saves = saves.get();
    app.clock.enabled = false;
    run_frames(app);

    for (const auto& step : steps) {
        if (step.contains("move") || step.contains("click")) {
            const auto& at = step.contains("move") ? step["move"] : step["click"];
            const int x = at[0].get<int>();
            const int y = at[1].get<int>();
            SDL_WarpMouseInWindow(window.get(), x, y);
            run_frames(app);
            if (step.contains("click")) {
                const Uint8 button = step.value("button", std::string("left")) == "right"
                                         ? SDL_BUTTON_RIGHT
                                         : SDL_BUTTON_LEFT;
                push_button(window.get(), SDL_MOUSEBUTTONDOWN, button, x, y);
                run_frames(app);
                push_button(window.get(), SDL_MOUSEBUTTONUP, button, x, y);
                run_frames(app);
            }
        } else if (step.contains("key")) {
            const std::string key = step["key"].get<std::string>();
            if (key.size() != 1 || key[0] < 'a' || key[0] > 'z') {
                return fail("a key step takes one lower-case letter, not " + key);
            }
            push_key(window.get(), SDL_KEYDOWN, key[0]);
            run_frames(app);
            push_key(window.get(), SDL_KEYUP, key[0]);
            run_frames(app);
        } else if (step.contains("shot")) {
            run_frames(app);
            const std::string file = out_dir + "/" + step["shot"].get<std::string>() + ".png";
            if (IMG_SavePNG(SDL_GetWindowSurface(window.get()), file.c_str()) != 0) {
                return fail("cannot write " + file + ": " + SDL_GetError());
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // A step of the wrong shape in the scenario.
        return fail(std::string("cannot follow the steps: ") + e.what());
    }
}
