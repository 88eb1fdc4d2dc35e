#include "views/preview.hpp"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/gamedir.hpp"
#include "common/jsonpos.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "core/configcheck.hpp"
#include "core/descriptorcheck.hpp"
#include "core/jsonfile.hpp"
#include "engine/app.hpp"
#include "engine/resourcemanager.hpp"
#include "engine/sdlsupport.hpp"
#include "engine/startup.hpp"
#include "engine/ui.hpp"
#include "engine/world.hpp"
#include "picture/picture.hpp"
#include "views/overlay.hpp"

// The engine's own window, run loop and drawing, with an author's tools around
// it: the sheet overlay on F1, files reloaded as they change, and keys to jump
// between rooms. The engine's classes run unchanged; the preview only drops
// changed files from the cache (which the engine never does) and draws over
// the finished frame.

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

void preview_usage(std::ostream& out) {
    out << "usage: tarnwick-world preview [GAME_DIR] [ROOM.json]\n\n"
           "Plays the world in GAME_DIR (default: the current directory) in the engine's\n"
           "own window, starting in ROOM.json (default: the first room). When the current\n"
           "room's descriptor or picture changes on disk it is reloaded at once; a reload\n"
           "that fails keeps the last good room on screen and shows why.\n\n"
           "  F1          show or hide the regions, zones and rulers, and the pointer's\n"
           "              position in window and picture pixels\n"
           "  F5          reload the current room now\n"
           "  Page Down   next room file        Page Up   previous room file\n"
           "  F6, F7      in a world with state: choose the previous or next flag or item\n"
           "  F8          set or clear the chosen flag, give or take the chosen item\n"
           "  Escape      quit\n"
           "The game state starts when the world loads and lasts across reloads.\n";
}

// One line on the console; what it quotes of the world is escaped.
void say(const std::string& line) {
    std::cout << terminal_safe(line) << std::endl;
}

// What identifies one version of a file on disk: whether it is there (and
// why not), what kind of file it is, which file it is (device and inode: a
// file replaced by another is another file even with the same time and
// size), and when and how much it was last written. Any difference is a
// change, so a FIFO that is deleted or made a folder is noticed as surely as
// an edit.
struct FileSig {
    int error = 0;  // errno of stat(); 0 when it succeeded
    mode_t kind = 0;
    dev_t device = 0;
    ino_t inode = 0;
    long long mtime_s = 0;
    long mtime_ns = 0;
    long long size = 0;
    long long ctime_s = 0;
    long ctime_ns = 0;
    auto fields() const {
        return std::tie(error, kind, device, inode, mtime_s, mtime_ns, size, ctime_s, ctime_ns);
    }
    bool operator==(const FileSig& o) const { return fields() == o.fields(); }
    bool operator!=(const FileSig& o) const { return !(*this == o); }
};

FileSig sig_of(const std::string& path) {
    FileSig s;
    struct stat st {};
    // Following links, as the engine does when it opens the file.
    if (stat(path.c_str(), &st) != 0) {
        s.error = errno;
        return s;
    }
    s.kind = st.st_mode & S_IFMT;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.mtime_s = st.st_mtim.tv_sec;
    s.mtime_ns = st.st_mtim.tv_nsec;
    s.ctime_s = st.st_ctim.tv_sec;
    s.ctime_ns = st.st_ctim.tv_nsec;
    s.size = st.st_size;
    return s;
}

// Why a room would not load, in the words of the engine's own checks and
// decoder.
std::string room_problem(const std::string& dir, const std::string& file, Size window,
                         const StateDeclarations& names) {
    const std::string path = dir + "/" + file;
    JsonRead read = read_json_file(path);
    if (!read.doc) {
        return path + ": " + json_problem(read, path);
    }
    if (read.doc->is_object() && read.doc->empty()) {
        return path + ": the descriptor is an empty object";
    }
    if (const auto fault = check_room_descriptor(*read.doc, names)) {
        return path + ": " + *fault;
    }
    const std::string picture = dir + "/" + (*read.doc)["image"].get<std::string>();
    if (const auto problem = picture_file_problem(picture)) {
        return picture + ": " + *problem;
    }
    // The header was fine: the picture's data is what failed.
    const ImageDecode decoded = decode_image(picture, window);
    if (!decoded.image) {
        return picture + ": " + decoded.error;
    }
    return path + ": the room did not load (see the console)";
}

// The picture a descriptor on disk names, if it can be read.
std::string picture_named(const std::string& dir, const std::string& file) {
    JsonRead read = read_json_file(dir + "/" + file);
    if (read.doc && read.doc->is_object()) {
        const auto it = read.doc->find("image");
        if (it != read.doc->end() && it->is_string()) {
            return dir + "/" + it->get<std::string>();
        }
    }
    return "";
}

// Keys pressed since the loop last looked; filled by an SDL event watch,
// which sees every event as SDL queues it, before the App takes the batch.
struct PreviewKeys {
    bool toggle_overlay = false;
    bool reload = false;
    int jump = 0;
    int choose = 0;     // steps through the declared names
    bool flip = false;  // changes the chosen name
};

int SDLCALL watch_keys(void* data, SDL_Event* event) {
    auto* keys = static_cast<PreviewKeys*>(data);
    if (event->type != SDL_KEYDOWN || event->key.repeat != 0) {
        return 1;
    }
    switch (event->key.keysym.sym) {
        case SDLK_F1:
            keys->toggle_overlay = true;
            break;
        case SDLK_F5:
            keys->reload = true;
            break;
        case SDLK_PAGEDOWN:
            ++keys->jump;
            break;
        case SDLK_PAGEUP:
            --keys->jump;
            break;
        case SDLK_F6:
            --keys->choose;
            break;
        case SDLK_F7:
            ++keys->choose;
            break;
        case SDLK_F8:
            keys->flip = true;
            break;
        default:
            break;
    }
    return 1;
}

// Draws text on a backing colour onto any surface (the window's may have no
// alpha channel), through a small ARGB surface that SDL blends.
void blit_text(SDL_Surface* target, TTF_Font* font, const std::vector<std::string>& lines, Point at,
               Rgba back, bool from_right = false) {
    if (font == nullptr || lines.empty()) {
        return;
    }
    const int line_h = TTF_FontLineSkip(font);
    int w = 0;
    for (const std::string& l : lines) {
        int lw = 0;
        TTF_SizeUTF8(font, l.c_str(), &lw, nullptr);
        w = std::max(w, lw);
    }
    w = std::min(w + 8, target->w);
    const int h = line_h * static_cast<int>(lines.size()) + 4;
    SurfacePtr box = make_argb_surface(w, h);
    if (!box) {
        return;
    }
    SDL_FillRect(box.get(), nullptr, SDL_MapRGBA(box->format, back.r, back.g, back.b, back.a));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        draw_label(box.get(), font, lines[i], {2, 2 + static_cast<int>(i) * line_h},
                   {255, 255, 255, 255}, {0, 0, 0, 0});
    }
    SDL_SetSurfaceBlendMode(box.get(), SDL_BLENDMODE_BLEND);
    SDL_Rect dst{from_right ? target->w - w - at.x : at.x, at.y, w, h};
    SDL_BlitSurface(box.get(), nullptr, target, &dst);
}

// Splits a long message into lines that fit about `chars` characters.
std::vector<std::string> wrap(const std::string& text, std::size_t chars) {
    chars = std::max<std::size_t>(chars, 8);
    std::vector<std::string> out;
    std::string rest = text;
    while (rest.size() > chars) {
        std::size_t cut = rest.rfind(' ', chars);
        if (cut == std::string::npos || cut == 0) {
            // No space: cut between two characters, not inside one.
            cut = chars;
            while (cut > 1 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) {
                --cut;
            }
        }
        out.push_back(rest.substr(0, cut));
        rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
    }
    out.push_back(rest);
    return out;
}

class Preview {
  public:
    Preview(GameDir game, ResourceManager& resource, World& world, App& app)
        : game_(std::move(game)), resource_(resource), world_(world), app_(app) {}

    void run(const std::string& start_room);

  private:
    std::string room_path(const std::string& file) const { return world_.dir + "/" + file; }
    std::string shown_picture() const;
    void enter(const std::string& file, const char* verb);
    void reload();
    void show_failure(const std::string& file);
    void poll_files();
    void jump(int by);
    void after_frame();
    void change_state(int choose, bool flip);
    void draw_overlay_on(SDL_Surface* screen);
    void drop(const std::string& path);

    GameDir game_;
    ResourceManager& resource_;
    World& world_;
    App& app_;
    PreviewKeys keys_;
    FontPtr font_;

    std::string current_file_;  // the room the author is looking at
    const Room* seen_room_ = nullptr;
    unsigned seen_failures_ = 0;  // World::failed_changes when last looked at
    std::string error_;  // why the last load of current_file_ failed; empty when it did not
    std::map<std::string, FileSig> attempt_sigs_;  // files of the failed load, as they were
    std::map<std::string, FileSig> cached_sigs_;   // cached files, as first seen
    // Items taken out of the cache. A Room, the cursor or an open click may
    // still point into them, so they live until the preview ends.
    std::vector<Resource> retired_;

    bool show_overlay_ = false;
    SurfacePtr overlay_;
    const nlohmann::json* overlay_for_ = nullptr;
    std::optional<Size> picture_size_;
    std::size_t chosen_ = 0;  // the flag or item F8 changes, as flip_effect counts
};

std::string Preview::shown_picture() const {
    const Room* room = world_.room.get();
    if (room == nullptr || room->vars == nullptr) {
        return "";
    }
    return room_path((*room->vars)["image"].get<std::string>());
}

void Preview::drop(const std::string& path) {
    if (auto item = resource_.release(path)) {
        retired_.push_back(std::move(*item));
    }
    cached_sigs_.erase(path);
}

// Changes to file and reports the outcome; on failure the room shown stays.
void Preview::enter(const std::string& file, const char* verb) {
    current_file_ = file;
    // The cursor may hold a record of the room being replaced: let the next
    // frame find the record under the pointer afresh.
    app_.cursor.action = nullptr;
    app_.cursor.last_click = {};
    // The files as they are before the load: a change that lands while they
    // are read is then seen by the next poll.
    const std::string desc_path = room_path(file);
    const std::string picture_path = picture_named(world_.dir, file);
    if (!resource_.contains(desc_path)) {
        cached_sigs_[desc_path] = sig_of(desc_path);
    }
    if (!picture_path.empty() && !resource_.contains(picture_path)) {
        cached_sigs_[picture_path] = sig_of(picture_path);
    }
    const bool entered = world_.change_room(file);
    seen_failures_ = world_.failed_changes;
    if (entered) {
        error_.clear();
        attempt_sigs_.clear();
        seen_room_ = world_.room.get();
        say(std::string(verb) + " room: " + file);
    } else {
        show_failure(file);
    }
    app_.full_redraw = true;
}

// Shows why file did not load, in the window and on the console, and watches
// its files so that the room is entered once they are fixed.
void Preview::show_failure(const std::string& file) {
    current_file_ = file;
    error_ = room_problem(world_.dir, file, window_size(game_.config), *world_.names);
    attempt_sigs_.clear();
    const std::string desc = room_path(file);
    attempt_sigs_[desc] = sig_of(desc);
    const std::string picture = picture_named(world_.dir, file);
    if (!picture.empty()) {
        attempt_sigs_[picture] = sig_of(picture);
    }
    say("Could not load room " + file + ": " + error_);
    if (world_.room != nullptr) {
        say("Still showing the last good room: " + world_.room->file);
    }
    app_.full_redraw = true;
}

void Preview::reload() {
    const std::string picture = shown_picture();
    drop(room_path(current_file_));
    if (!picture.empty()) {
        drop(picture);
    }
    const std::string named = picture_named(world_.dir, current_file_);
    if (!named.empty()) {
        drop(named);
    }
    enter(current_file_, "Reloaded");
}

// Looks for changed files: one of the current room reloads it; any other file
// the cache holds is dropped, so that the next room to use it reads it again.
void Preview::poll_files() {
    const std::string desc = room_path(current_file_);
    const std::string picture = shown_picture();
    bool reload_current = false;
    std::vector<std::string> paths;
    for (const auto& entry : resource_.resources) {
        paths.push_back(entry.first);
    }
    for (const std::string& path : paths) {
        if (path == "config.json" || path.rfind("images/", 0) == 0) {
            continue;  // read once at start-up, as the engine does
        }
        const FileSig now = sig_of(path);
        const auto seen = cached_sigs_.find(path);
        if (seen == cached_sigs_.end()) {
            cached_sigs_[path] = now;
        } else if (seen->second != now) {
            if (path == desc || path == picture) {
                reload_current = true;
            } else {
                drop(path);
            }
        }
    }
    for (const auto& [path, sig] : attempt_sigs_) {
        if (sig_of(path) != sig) {
            reload_current = true;
        }
    }
    if (reload_current) {
        reload();
    }
}

void Preview::jump(int by) {
    const WorldGraph graph = scan_world(game_);
    std::vector<std::string> files;
    for (const auto& [key, node] : graph.rooms) {
        if (!node.missing) {
            files.push_back(key);
        }
    }
    if (files.empty()) {
        return;
    }
    const auto here = std::find(files.begin(), files.end(), room_key(current_file_));
    const long n = static_cast<long>(files.size());
    long at = here == files.end() ? (by > 0 ? -1 : 0) : here - files.begin();
    at = ((at + by) % n + n) % n;
    enter(files[static_cast<std::size_t>(at)], "Entered");
}

// A room entered, or not, through play (a click on an exit or an "exit"
// result).
void Preview::after_frame() {
    const Room* room = world_.room.get();
    if (room != seen_room_ && room != nullptr) {
        seen_room_ = room;
        current_file_ = room->file;
        error_.clear();
        attempt_sigs_.clear();
        say("Entered room: " + room->file);
    }
    // A move through an exit or an "exit" result whose room did not load: the
    // player stays, and the author sees why, as for a failed reload.
    if (world_.failed_changes != seen_failures_) {
        seen_failures_ = world_.failed_changes;
        show_failure(world_.failed_room);
    }
}

void Preview::change_state(int choose, bool flip) {
    const StateDeclarations& names = *world_.names;
    const std::size_t count = names.flags.size() + names.items.size();
    if (count == 0) {
        return;
    }
    const long long at = (static_cast<long long>(chosen_) + choose) % static_cast<long long>(count);
    chosen_ = static_cast<std::size_t>(at < 0 ? at + static_cast<long long>(count) : at);
    if (flip) {
        // Logged and judged as any change the world makes, the room's
        // picture and zones following at once; the author is its cause.
        world_.apply(flip_effect(names, world_.state, chosen_), "preview");
    }
    app_.full_redraw = true;
}

void Preview::draw_overlay_on(SDL_Surface* screen) {
    const Room* room = world_.room.get();
    if (show_overlay_ && room != nullptr && room->vars != nullptr) {
        if (overlay_for_ != room->vars || !overlay_) {
            overlay_ = draw_overlay(game_.config, *room->vars, font_.get(), {},
                                    world_.names->declared ? world_.names.get() : nullptr);
            if (overlay_) {
                SDL_SetSurfaceBlendMode(overlay_.get(), SDL_BLENDMODE_BLEND);
            }
            overlay_for_ = room->vars;
            picture_size_ = probe_image_size(shown_picture());
        }
        if (overlay_) {
            SDL_BlitSurface(overlay_.get(), nullptr, screen, nullptr);
        }
        const Point p = app_.cursor.pos;
        const Size win = window_size(game_.config);
        std::string where = "window " + std::to_string(p.x) + ", " + std::to_string(p.y);
        if (picture_size_ && win.w > 0 && win.h > 0) {
            const long long px = 1LL * p.x * picture_size_->w / win.w;
            const long long py = 1LL * p.y * picture_size_->h / win.h;
            where += "   picture " + std::to_string(px) + ", " + std::to_string(py);
        }
        std::vector<std::string> lines = {display_text(room->file), where};
        if (world_.names->declared) {
            for (const std::string& l : state_lines(*world_.names, world_.state, chosen_)) {
                lines.push_back(display_text(l));
            }
            lines.emplace_back("F6/F7 choose, F8 change");
        }
        blit_text(screen, font_.get(), lines, {8, 24}, {0, 0, 0, 190}, true);
    }
    if (!error_.empty()) {
        std::vector<std::string> lines =
            wrap(display_text("Could not load " + current_file_ + ": " + error_),
                 static_cast<std::size_t>(screen->w / 9));
        if (room != nullptr) {
            lines.push_back(display_text("Showing the last good room, " + room->file +
                                         ", until the file is fixed."));
        }
        blit_text(screen, font_.get(), lines, {24, 24}, {150, 20, 20, 225});
    }
    // The overlay and the message change with the pointer and the files, not
    // with what the App drew: have every next frame drawn whole while they show.
    app_.full_redraw = show_overlay_ || !error_.empty();
}

void Preview::run(const std::string& start_room) {
    font_ = open_label_font(window_size(game_.config));
    app_.overlay = [this](SDL_Surface* screen) { draw_overlay_on(screen); };
    SDL_AddEventWatch(watch_keys, &keys_);
    enter(start_room, "Entered");
    auto next_poll = std::chrono::steady_clock::now() + kPollInterval;
    while (!app_.done) {
        app_.frame();
        after_frame();
        if (keys_.toggle_overlay) {
            show_overlay_ = !show_overlay_;
            app_.full_redraw = true;
        }
        if (keys_.reload) {
            reload();
        }
        if (keys_.jump != 0) {
            jump(keys_.jump);
        }
        if (keys_.choose != 0 || keys_.flip) {
            change_state(keys_.choose, keys_.flip);
        }
        keys_ = PreviewKeys{};
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_poll) {
            poll_files();
            for (const std::string& sound : app_.sound.reload_changed()) {
                say("Reloaded sound: " + sound);
            }
            next_poll = now + kPollInterval;
        }
    }
    SDL_DelEventWatch(watch_keys, &keys_);
    app_.overlay = nullptr;
}

}  // namespace

Effects flip_effect(const StateDeclarations& names, const GameState& state, std::size_t index) {
    Effects out;
    if (index < names.flags.size()) {
        const auto flag = static_cast<std::uint16_t>(index);
        (state.flags[flag] ? out.clear : out.set).push_back(flag);
    } else if (index - names.flags.size() < names.items.size()) {
        const auto item = static_cast<std::uint16_t>(index - names.flags.size());
        (state.items[item] ? out.take : out.give).push_back(item);
    }
    return out;
}

std::vector<std::string> state_lines(const StateDeclarations& names, const GameState& state,
                                     std::size_t selected) {
    std::vector<std::string> out;
    const auto listed = [&](const char* heading, const std::vector<std::string>& list,
                            std::size_t first, const auto& shown) {
        std::string line = heading;
        for (std::size_t i = 0; i < list.size(); ++i) {
            line += (i == 0 ? " " : ", ") + std::string(first + i == selected ? "> " : "") +
                    list[i] + " " + shown(i);
        }
        if (list.empty()) {
            line += " none";
        }
        out.push_back(line);
    };
    listed("flags:", names.flags, 0, [&](std::size_t i) { return state.flags[i] ? "on" : "off"; });
    listed("items:", names.items, names.flags.size(),
           [&](std::size_t i) { return state.items[i] ? "carried" : "not carried"; });
    return out;
}

int run_preview(const Args& args) {
    std::string game_dir = ".";
    std::string room;
    bool have_game = false;
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            preview_usage(std::cout);
            return kToolOk;
        }
        if (!a.empty() && a[0] == '-') {
            std::cerr << "tarnwick-world preview: unknown option " << terminal_safe(a) << "\n\n";
            preview_usage(std::cerr);
            return kToolCannotRun;
        }
        if (fs::path(a).extension() == ".json") {
            if (!room.empty()) {
                std::cerr << "tarnwick-world preview: more than one room given\n";
                return kToolCannotRun;
            }
            room = a;
        } else if (!have_game) {
            game_dir = a;
            have_game = true;
        } else {
            std::cerr << "tarnwick-world preview: more than one game directory given\n";
            return kToolCannotRun;
        }
    }
    GameDirLoad loaded = load_game_dir(game_dir);
    if (!loaded.game) {
        std::cerr << "tarnwick-world preview: " << terminal_safe(loaded.error) << "\n";
        return kToolCannotRun;
    }
    // The engine opens every file relative to its game directory.
    if (chdir(game_dir.c_str()) != 0) {
        std::cerr << "tarnwick-world preview: cannot enter " << terminal_safe(game_dir) << "\n";
        return kToolCannotRun;
    }
    GameDir game = std::move(*loaded.game);
    game.root = ".";

    // The engine's start-up, up to the world.
    setenv("SDL_VIDEO_CENTERED", "1", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SdlSession sdl;
    ResourceManager resource;
    nlohmann::json* config = resource.load_initial_config("config.json");
    if (config == nullptr) {
        return kToolCannotRun;
    }
    const ImageMap images = load_images(*config, resource);
    for (const auto& entry : images) {
        if (entry.second == nullptr) {
            std::cerr << "tarnwick-world preview: the indicator images under images/ did not "
                         "all load\n";
            return kToolCannotRun;
        }
    }
    if (!sdl.video_ok()) {
        std::cerr << "tarnwick-world preview: cannot start the video system: " << sdl.error()
                  << "\n";
        return kToolCannotRun;
    }
    const Size win = window_size(*config);
    WindowPtr window(
        SDL_CreateWindow(VERSION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win.w, win.h, 0));
    if (!window || SDL_GetWindowSurface(window.get()) == nullptr) {
        std::cerr << "tarnwick-world preview: cannot open the window: " << SDL_GetError() << "\n";
        return kToolCannotRun;
    }
    ui::UiLayer gui(win);

    World world(*config, resource);
    const std::string world_path = world.dir + "/world.json";
    world.vars = resource.load_json(world_path);
    if (world.vars == nullptr || (world.vars->is_object() && world.vars->empty())) {
        std::cerr << "tarnwick-world preview: " << terminal_safe(world_path) << " did not load\n";
        return kToolCannotRun;
    }
    if (const auto fault = check_world_descriptor(*world.vars)) {
        std::cerr << "tarnwick-world preview: " << terminal_safe(world_path + ": " + *fault)
                  << "\n";
        return kToolCannotRun;
    }
    // The game state starts once, here: reloading a room keeps it.
    world.start_state();
    const std::string name = (*world.vars)["name"].get<std::string>();
    SDL_SetWindowTitle(window.get(), (name + " (preview)").c_str());
    const std::string start = room.empty() ? (*world.vars)["first_room"].get<std::string>() : room;

    App app(window.get(), *config, images, world, gui);
    // Page Up and Page Down move between rooms here, not through the text.
    app.page_keys_scroll = false;
    Preview preview(std::move(game), resource, world, app);
    preview.run(start);
    return kToolOk;
}

}  // namespace tarnwick::authoring
