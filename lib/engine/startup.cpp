#include "engine/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/configcheck.hpp"
#include "engine/quitsignal.hpp"
#include "engine/saves.hpp"
#include "engine/sdlsupport.hpp"
#include "engine/ui.hpp"
#ifdef __EMSCRIPTEN__
#include "engine/web.hpp"
#endif
#include "engine/world.hpp"
#include "text/textlayout.hpp"

namespace tarnwick {

namespace {

constexpr IndicatorFiles kIndicators = {{
    {"chevron_left", "images/chevron_left.png"},
    {"chevron_right", "images/chevron_right.png"},
    {"chevron_up", "images/chevron_up.png"},
    {"chevron_down", "images/chevron_down.png"},
    {"arrow_forward", "images/arrow_forward.png"},
    {"arrow_backward", "images/arrow_backward.png"},
    {"arrow_double", "images/arrow_double.png"},
    {"look", "images/look.png"},
    {"use", "images/use.png"},
    {"lookuse", "images/lookuse.png"},
    {"go", "images/go.png"},
    {"lookgo", "images/lookgo.png"},
}};

void print(const std::string& line) {
    std::FILE* out = log_streams().out;
    std::fputs((line + "\n").c_str(), out);
    std::fflush(out);
}

// Puts /dev/null on each of descriptors 0-2 that is closed. Left closed, the
// next file opened takes the number: SDL's X connection would become standard
// output, and the console lines would be written into the X stream.
void fill_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open() returns the lowest free descriptor, which is fd itself.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

bool names_driver(const char* requested, const std::string& driver) {
    // SDL takes a comma-separated list of drivers to try.
    std::string list = requested != nullptr ? requested : "";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (SDL_strcasecmp(list.substr(start, end - start).c_str(), driver.c_str()) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> invisible_video_driver(const char* driver, const char* requested) {
    if (driver == nullptr) {
        return std::nullopt;
    }
    const std::string name = driver;
    if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0) {
        return std::nullopt;
    }
    if (names_driver(requested, name)) {
        return std::nullopt;
    }
    return "no display was found (SDL fell back to its \"" + name +
           "\" video driver, which shows no window; set SDL_VIDEODRIVER=" + name +
           " to run without a window on purpose)";
}

const IndicatorFiles& indicator_files() {
    return kIndicators;
}

ImageMap load_images(const nlohmann::json& config, ResourceManager& resource) {
    ImageMap images;
    const Size scale = indicator_size(config);
    for (const auto& [name, file] : kIndicators) {
        images[name] = resource.load_image(file, scale);
    }
    return images;
}

int run_engine() {
    fill_closed_standard_descriptors();
    // A console whose reader has gone must not end the engine: the logger drops
    // it as a target and goes on with the log file.
    std::signal(SIGPIPE, SIG_IGN);
    setenv("SDL_VIDEO_CENTERED", "1", 1);
    // Presenting through the plain window framebuffer is the cheapest correct
    // path without a GPU (a software OpenGL rasteriser costs several times as
    // much CPU for the same pixels). SDL_FRAMEBUFFER_ACCELERATION=1 in the
    // environment overrides this on machines where the GPU path pays.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SdlSession sdl;
    install_quit_signal_handlers();

    print(std::string("Welcome to ") + VERSION + ".");
    print("Starting up...");
    ResourceManager resource;
    print("Loading configuration...");
    nlohmann::json* config = resource.load_initial_config("config.json");
    if (config == nullptr) {
        return kExitConfig;
    }
    Logger log("Tarnwick");

    log.info("Loading required images...");
    const ImageMap images = load_images(*config, resource);
    for (const auto& entry : images) {
        if (entry.second == nullptr) {
            log.critical("Unable to load required images.");
            return kExitImages;
        }
    }
    log.info("Finished loading required images.");

    const Size win = window_size(*config);
    if (!sdl.video_ok()) {
        log.critical("Unable to start the video system: " + sdl.error());
        return kExitDisplay;
    }
    if (const auto invisible =
            invisible_video_driver(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"))) {
        log.critical("Unable to start the video system: " + *invisible);
        return kExitDisplay;
    }
    WindowPtr window(
        SDL_CreateWindow(VERSION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win.w, win.h, 0));
    if (!window || SDL_GetWindowSurface(window.get()) == nullptr) {
        log.critical(std::string("Unable to open the window: ") + SDL_GetError());
        return kExitDisplay;
    }
    std::string text_size_problem;
    const int text_percent =
        text_size_percent(std::getenv("TARNWICK_TEXT_SIZE"), text_size_problem);
    if (!text_size_problem.empty()) {
        log.warn(text_size_problem);
    }
#ifdef __EMSCRIPTEN__
    // A web page fetches the fonts while the engine starts: until they are
    // here, the frames show the room, and the texts wait (App::frame).
    ui::UiLayer gui(win, text_percent, web::text_files_ready());
#else
    ui::UiLayer gui(win, text_percent);
#endif
    if (!gui.font_pending()) {
        report_font(gui, log);
    }

    // Pictures of the rooms one click away are decoded on a second core while
    // the player looks at a room.
    std::string no_read_ahead;
    if (read_ahead_allowed(no_read_ahead)) {
        resource.enable_read_ahead(config->at("world").get<std::string>(), win);
    }

    log.info("Initializing game world...");
    World world(*config, resource, [&window](const std::string& name) {
        SDL_SetWindowTitle(window.get(), name.c_str());
    });
    // A world that keeps saves starts where the player left it.
    if (!world.open()) {
        return kExitWorld;
    }
    std::unique_ptr<Saves> saves = Saves::open(*config, world);
    const std::optional<SavedGame> saved = saves ? saves->resume(world) : std::nullopt;
    if (saved ? !saves->enter(world, *saved) : !world.change_room(world.first_room())) {
        return kExitWorld;
    }

    {
        App app(window.get(), *config, images, world, gui);
        app.saves = saves.get();
        app.main_loop();
        // (In a web page main_loop() does not return: each save is written
        // as it is made.)
        if (saves) {
            saves->at_quit(world);
        }
    }
    log.info("Shutting down...");
    return kExitOk;
}

}  // namespace tarnwick
