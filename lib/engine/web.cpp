#include "engine/web.hpp"

#include <emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/jsonfile.hpp"
#include "engine/app.hpp"

// The page's side (web/pre.js): imports of C linkage, so declared outside
// any namespace.
// 1 when the file is here (or cannot be had), 0 while it is on its way.
EM_JS(int, tarnwick_request_file, (const char* path),
      { return Module.tarnwickRequest(UTF8ToString(path)); });

// Fetches a room's descriptor and then its picture, ahead of the player.
EM_JS(void, tarnwick_fetch_ahead, (const char* descriptor),
      { Module.tarnwickAhead(UTF8ToString(descriptor)); });

// Tells the page a frame was drawn (its loading indicator, the tests' count).
EM_JS(void, tarnwick_frame_drawn, (), { Module.tarnwickFrame(); });

// 1 once the fonts and ICU's data are in (a page without such a list: 1).
EM_JS(int, tarnwick_text_ready, (),
      { return Module.tarnwickTextReady ? Module.tarnwickTextReady() : 1; });

// Replaces the text of the page's live region, which screen readers announce.
EM_JS(void, tarnwick_announce, (const char* text), {
    var live = document.getElementById("live");
    if (live) {
        live.textContent = UTF8ToString(text);
    }
});

// Shows the open text box's text in the page's text panel, which a phone held
// upright shows under the picture at the browser's own text size; "" hides it.
EM_JS(void, tarnwick_text_panel, (const char* text), {
    var panel = document.getElementById("text");
    if (panel) {
        panel.textContent = UTF8ToString(text);
        panel.scrollTop = 0;
    }
});

namespace tarnwick::web {

void announce(const std::string& text) {
    tarnwick_announce(text.c_str());
}

namespace {

void run_frame(void* arg) {
    auto& app = *static_cast<App*>(arg);
    // requestAnimationFrame follows the display, which may refresh faster than
    // the engine's 60 frames a second: a frame comes at most every 1/60 s, with
    // a little slack for the timer's jitter.
    static double last = 0;
    const double now = emscripten_get_now();
    if (last != 0 && now - last < 1000.0 / app.fps - 2.0) {
        return;
    }
    last = now;
    app.frame();
    tarnwick_frame_drawn();
    // The text panel follows the text box: a new box, a box closed.
    static std::uint64_t panel_box = 0;
    const std::uint64_t box = app.text_dialog != nullptr ? app.text_dialog->serial() : 0;
    if (box != panel_box) {
        panel_box = box;
        tarnwick_text_panel(app.text_dialog != nullptr ? app.text_dialog->text().c_str() : "");
    }
    if (app.done) {
        emscripten_cancel_main_loop();
        std::exit(0);
    }
}

}  // namespace

bool room_files_ready(const std::string& dir, const std::string& room_file) {
    const std::string descriptor = dir + "/" + room_file;
    if (tarnwick_request_file(descriptor.c_str()) == 0) {
        return false;
    }
    // The descriptor names the picture; what it says is checked when the room
    // is entered, as on the desktop.
    const JsonRead read = read_json_file(descriptor);
    if (!read.doc || !read.doc->is_object()) {
        return true;
    }
    // In a world with state the room may show any of its variants' pictures,
    // and change to another while the player is in it: all of them are asked
    // for, so that none is missing when the state chooses it.
    std::vector<std::string> pictures;
    const auto image = read.doc->find("image");
    if (image != read.doc->end() && image->is_string()) {
        pictures.push_back(image->get<std::string>());
    }
    const auto variants = read.doc->find("variants");
    if (variants != read.doc->end() && variants->is_array()) {
        for (const auto& variant : *variants) {
            if (!variant.is_object()) {
                continue;
            }
            const auto other = variant.find("image");
            if (other != variant.end() && other->is_string()) {
                pictures.push_back(other->get<std::string>());
            }
        }
    }
    bool ready = true;
    for (const std::string& name : pictures) {
        const std::string picture = dir + "/" + name;
        ready = tarnwick_request_file(picture.c_str()) != 0 && ready;
    }
    return ready;
}

bool is_here(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool text_files_ready() {
    return tarnwick_text_ready() != 0;
}

void fetch_file(const std::string& path) {
    (void)tarnwick_request_file(path.c_str());
}

void fetch_ahead(const std::string& descriptor) {
    tarnwick_fetch_ahead(descriptor.c_str());
}

void run_frames(App& app) {
    // The browser's frames pace the engine: the limiter must not wait (a wait
    // in a page is a busy loop that blocks it).
    app.clock.enabled = false;
    emscripten_set_main_loop_arg(run_frame, &app, 0, 1);
    std::abort();  // not reached: the call above does not return
}

}  // namespace tarnwick::web
