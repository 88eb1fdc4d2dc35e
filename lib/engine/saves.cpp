#include "engine/saves.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/configcheck.hpp"
#include "engine/app.hpp"
#include "engine/boxfit.hpp"
#include "engine/world.hpp"
#include "text/textlayout.hpp"
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page's side (web/pre.js): writes the save folder back to the browser's
// storage. Declared outside any namespace: it has C linkage.
EM_JS(void, tarnwick_saves_written, (), {
    if (Module.tarnwickSaved) {
        Module.tarnwickSaved();
    }
});

// 1 when the game has this file: one the page has, or a room of the package.
EM_JS(int, tarnwick_has_file, (const char* path),
      { return Module.tarnwickHas ? Module.tarnwickHas(UTF8ToString(path)) : 1; });
#endif

namespace tarnwick {

namespace {

// How long the hint stays at most, in seconds of play.
constexpr double kHintSeconds = 20.0;
// The most names tried when moving a refused save aside.
constexpr int kMaxAsideNames = 1000;

// The width a text box needs to show text in lines of at most `most` pixels,
// and how many lines it takes then (in h).
Rect fitted_box(ui::UiLayer& gui, const std::string& text, int most) {
    const Size window = gui.window();
    const text::BoxMetrics m = text::box_metrics(window);
    const int line = gui.font()->line_height();
    // What the box keeps beside its text: the padding, the shadow and, should
    // the text scroll after all, the scroll cue.
    const int beside = 2 * m.pad + m.shadow + m.cue_w + m.cue_gap + 2;
    const Rect probe{0, 0, std::max(1, most), 100 * line + 2 * m.pad};
    text::TextLayout layout;
    const text::BoxFit fit = text::fit_text_box(text, probe, window, *gui.font(), &layout);
    int used = 0;
    for (const text::TextLine& l : layout.lines) {
        used = std::max(used, l.width);
    }
    return {0, 0, std::min(std::max(1, most), used + beside),
            static_cast<int>(std::max<std::size_t>(1, fit.lines_needed))};
}

std::string errno_text(int error) {
    return std::strerror(error);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

std::string slot_file(int slot) {
    return "save-" + std::to_string(slot) + ".json";
}

// ---------------------------------------------------------------------------
// The folder

SaveFolder::SaveFolder(std::string path, bool create) : path_(std::move(path)) {
    std::error_code ec;
    if (create) {
        std::filesystem::create_directories(path_, ec);
    }
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = ec ? ec.message() : errno_text(errno);
    }
}

SaveFolder::~SaveFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string SaveFolder::shown(const std::string& file) const {
    return path_ == "." ? file : path_ + "/" + file;
}

SaveFolder::Read SaveFolder::read(const std::string& file, std::string& text,
                                  std::string& why) const {
    text.clear();
    if (fd_ < 0) {
        return Read::missing;
    }
    // Not through a link, and without waiting on a FIFO put there.
    Fd in{::openat(fd_, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) {
        if (errno == ENOENT) {
            return Read::missing;
        }
        why = errno == ELOOP ? std::string("it is a link, not a file") : errno_text(errno);
        return Read::failed;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return Read::failed;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxSaveBytes) {
        why = save_too_large();
        return Read::failed;
    }
    // One byte more than the file holds is asked for, in case it grew; past
    // the limit, the rest is not read.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxSaveBytes) + 1);
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(in.fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = errno_text(errno);
            return Read::failed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (got > kMaxSaveBytes) {
        why = save_too_large();
        return Read::failed;
    }
    return Read::ok;
}

std::optional<std::string> SaveFolder::write(const std::string& file,
                                             const std::string& text) const {
    if (fd_ < 0) {
        return "the folder cannot be opened: " + error_;
    }
    const std::string temp = "." + file + ".tmp";
    // A temporary file a crash left behind is thrown away: it was never the save.
    ::unlinkat(fd_, temp.c_str(), 0);
    Fd out{::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (out.fd < 0) {
        return errno_text(errno);
    }
    auto fail = [&](int error) -> std::optional<std::string> {
        ::unlinkat(fd_, temp.c_str(), 0);
        return errno_text(error);
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(out.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(out.fd) != 0) {
        return fail(errno);
    }
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        return fail(errno);
    }
    if (::renameat(fd_, temp.c_str(), fd_, file.c_str()) != 0) {
        return fail(errno);
    }
    // The rename is on the disk once the folder is.
    ::fsync(fd_);
    return std::nullopt;
}

std::optional<std::string> SaveFolder::move_aside(const std::string& file, std::string& why) const {
    if (fd_ < 0) {
        why = "the folder cannot be opened: " + error_;
        return std::nullopt;
    }
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const std::string aside = file + ".refused" + (n == 1 ? "" : "-" + std::to_string(n));
        // A rename that refuses to replace what has the new name: no file is
        // ever written over (a folder or a FIFO under the save's name moves
        // too).
#ifdef __EMSCRIPTEN__
        // A page's file system has neither such renames nor hard links; one
        // page runs one engine, so a name that is free stays free.
        struct stat taken {};
        if (::fstatat(fd_, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            continue;
        }
        if (::renameat(fd_, file.c_str(), fd_, aside.c_str()) == 0) {
            return aside;
        }
        why = errno_text(errno);
        return std::nullopt;
#else
        if (::renameat2(fd_, file.c_str(), fd_, aside.c_str(), RENAME_NOREPLACE) == 0) {
            ::fsync(fd_);
            return aside;
        }
#endif
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            why = errno_text(errno);
            return std::nullopt;
        }
        // A file system without such renames: a hard link under the new name
        // fails just as well when the name is taken. Then the old name goes.
        if (::linkat(fd_, file.c_str(), fd_, aside.c_str(), 0) == 0) {
            if (::unlinkat(fd_, file.c_str(), 0) != 0) {
                why = errno_text(errno);
                ::unlinkat(fd_, aside.c_str(), 0);
                return std::nullopt;
            }
            ::fsync(fd_);
            return aside;
        }
        if (errno != EEXIST) {
            why = errno_text(errno);
            return std::nullopt;
        }
    }
    why = "every name from " + file + ".refused to " + file + ".refused-" +
          std::to_string(kMaxAsideNames) + " is taken";
    return std::nullopt;
}

std::optional<long long> SaveFolder::modified(const std::string& file) const {
    struct stat st {};
    if (fd_ < 0 || ::fstatat(fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<long long>(st.st_mtime);
}

// ---------------------------------------------------------------------------
// The writer

SaveWriter::SaveWriter(const SaveFolder& folder, SaveSettings settings,
                       std::shared_ptr<const StateDeclarations> names)
    : folder_(folder), settings_(std::move(settings)), names_(std::move(names)) {
#ifndef __EMSCRIPTEN__
    thread_ = std::thread([this] { run(); });
#endif
}

SaveWriter::~SaveWriter() {
#ifndef __EMSCRIPTEN__
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
#endif
}

void SaveWriter::put(const std::string& file, const SavedGame& game) {
#ifdef __EMSCRIPTEN__
    // A page has no second thread, and its files are in memory: the save is
    // written at once, and the page puts the folder in the browser's storage
    // in the background.
    queue_[file] = game;
    write_queued();
    tarnwick_saves_written();
#else
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_[file] = game;
    }
    wake_.notify_one();
#endif
}

void SaveWriter::flush() {
#ifndef __EMSCRIPTEN__
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
#endif
}

std::vector<SaveWriter::Report> SaveWriter::take_reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Report> out;
    out.swap(reports_);
    return out;
}

unsigned SaveWriter::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void SaveWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and everything is written
        }
        busy_ = true;
        lock.unlock();
        write_queued();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) {
            idle_.notify_all();
        }
    }
}

void SaveWriter::write_queued() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::map<std::string, SavedGame> batch;
    batch.swap(queue_);
    lock.unlock();
    for (const auto& [file, game] : batch) {
        const std::string text = save_text(settings_, *names_, game);
        const auto error = folder_.write(file, text);
        lock.lock();
        ++written_;
        const std::string shown = folder_.shown(file);
        if (file != kSaveFile) {
            // The player's own slot: every outcome is answered.
            reports_.push_back({file, error.has_value(), error ? *error : ""});
        } else if (error && !failing_) {
            failing_ = true;
            reports_.push_back({file, true,
                                "Unable to save the game in " + shown + ": " + *error +
                                    "; play goes on, and each change tries again"});
        } else if (!error && failing_) {
            failing_ = false;
            reports_.push_back({file, false, "Saving works again: " + shown});
        }
        lock.unlock();
    }
}

// ---------------------------------------------------------------------------
// The game's side

Saves::Saves(std::string folder, SaveSettings settings,
             std::shared_ptr<const StateDeclarations> names)
    : folder_(std::move(folder)), settings_(std::move(settings)), names_(std::move(names)) {
    writer_ = std::make_unique<SaveWriter>(folder_, settings_, names_);
}

Saves::~Saves() = default;

std::unique_ptr<Saves> Saves::open(const nlohmann::json& config, const World& world) {
    if (world.vars == nullptr) {
        return nullptr;
    }
    SaveSettings settings;
    // Checked with the rest of the world descriptor: it cannot fail here.
    (void)read_save_settings(*world.vars, settings);
    if (!settings.saves(*world.names)) {
        return nullptr;
    }
#ifdef __EMSCRIPTEN__
    // In a page, the folder the page keeps in the browser's storage.
    (void)config;
    const std::string folder = kWebSaveFolder;
#else
    const std::string folder = saves_folder(config);
#endif
    std::unique_ptr<Saves> saves(new Saves(folder, std::move(settings), world.names));
    if (!saves->folder_.ok()) {
        saves->log.error("Unable to open the save folder " + folder + ": " +
                         saves->folder_.error() + "; the game will not be saved");
    }
    return saves;
}

std::optional<SavedGame> Saves::read_file(const World& world, const std::string& file,
                                          const char* then) {
    std::string text;
    std::string why;
    const SaveFolder::Read got = folder_.read(file, text, why);
    if (got == SaveFolder::Read::missing) {
        return std::nullopt;
    }
    SaveRead read;
    if (got == SaveFolder::Read::failed) {
        read.fault = why;
    } else {
        read = read_save_text(text, settings_, *names_, [&world](const std::string& room) {
            const std::string path = world.dir + "/" + room;
#ifdef __EMSCRIPTEN__
            // A page fetches a room when it is entered: the package says
            // which rooms it has.
            return tarnwick_has_file(path.c_str()) != 0;
#else
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
        });
    }
    const std::string shown = folder_.shown(file);
    if (read.fault) {
        std::string aside_why;
        const auto aside = folder_.move_aside(file, aside_why);
        std::string line = "Refused the saved game " + shown + ": " + *read.fault;
        if (aside) {
            line += "; it is kept as " + folder_.shown(*aside) + ", and " + then;
        } else {
            line += "; it could not be moved aside (" + aside_why + "), so it is kept as it is, " +
                    "never written over, and " + then;
            if (file == kSaveFile) {
                keep_off_save_file_ = true;
            }
        }
        log.error(line);
        return std::nullopt;
    }
    for (const SaveChange& change : read.changes) {
        log.warn("Saved game " + shown + ": " + describe(change));
    }
    return read.game;
}

std::optional<SavedGame> Saves::resume(const World& world) {
    auto game = read_file(world, kSaveFile, "the game starts anew");
    if (game) {
        log.info("Resuming the saved game " + folder_.shown(kSaveFile) + " in " + game->room);
    }
    return game;
}

bool Saves::enter(World& world, const SavedGame& game) {
    world.state = game.state;
    if (world.change_room(game.room)) {
        return true;
    }
#ifdef __EMSCRIPTEN__
    if (world.waiting_for) {
        // In a page the room's files may still be on their way: App::frame
        // enters it once they are here. Until then the player waits in the
        // room shown, or at the start in the first room, whose files came
        // before the engine started.
        if (world.room != nullptr) {
            world.room->judge(world.state);
            return true;
        }
        const std::string saved = *world.waiting_for;
        const bool entered = world.change_room(settings_.first_room);
        world.waiting_for = saved;
        return entered;
    }
#endif
    if (game.room != settings_.first_room) {
        log.warn("The saved room " + game.room +
                 " did not load: the game goes on in the first room, " + settings_.first_room);
        if (world.change_room(settings_.first_room)) {
            return true;
        }
    }
    // The player stays where they were, in the state they asked for.
    if (world.room != nullptr) {
        world.room->judge(world.state);
    }
    return false;
}

std::optional<SavedGame> Saves::now(const World& world) const {
    if (world.room == nullptr) {
        return std::nullopt;
    }
    return SavedGame{world.room->file, world.state};
}

void Saves::after_events(App& app) {
    const auto game = now(app.world);
    // (A folder that cannot be opened was reported once, at the start.)
    if (game && game != last_put_ && !keep_off_save_file_ && folder_.ok()) {
        writer_->put(kSaveFile, *game);
        last_put_ = game;
    }
    for (const SaveWriter::Report& report : writer_->take_reports()) {
        report_line(report);
        if (report.file == kSaveFile) {
            continue;
        }
        // The player asked for it: the answer shows in the window.
        const std::string slot = report.file.substr(5, report.file.find('.') - 5);
        app.show_text(report.failed
                          ? "The game could not be saved in slot " + slot + ": " + report.line + "."
                          : "Saved in slot " + slot + ".");
    }
    if (!hint_done_) {
        if (hint_box_ == nullptr && app.world.room != nullptr) {
            hint_room_ = app.world.room->file;
            show_hint(app);
        } else if (app.world.room == nullptr || app.world.room->file != hint_room_ ||
                   app.strip_open() || app.gui.elapsed() > kHintSeconds) {
            hide_hint(app);
        }
    }
}

void Saves::show_hint(App& app) {
    ui::UiLayer& gui = app.gui;
    if (gui.font_pending()) {
        return;  // its size comes from the font: shown once the font is open
    }
    if (gui.font() == nullptr) {
        hint_done_ = true;
        return;
    }
    const Size window = gui.window();
    const int margin = navigation_settings(app.config).indicator_padding;
    const Rect box = fitted_box(gui, kSaveMenuHint, window.w - 2 * margin);
    const int line = gui.font()->line_height();
    const text::BoxMetrics m = text::box_metrics(window);
    hint_box_ =
        gui.create_text_box(kSaveMenuHint, hint_rect(window, box.w, box.h, line, m.pad, margin));
}

void Saves::hide_hint(App& app) {
    if (hint_box_ != nullptr) {
        app.gui.remove(hint_box_);
        hint_box_ = nullptr;
    }
    hint_done_ = true;
}

void Saves::read_slot_labels() {
    std::array<std::string, kSaveSlots>& labels = slot_labels_;
    labels = {};
    for (int slot = 1; slot <= kSaveSlots; ++slot) {
        std::string text;
        std::string why;
        if (folder_.read(slot_file(slot), text, why) != SaveFolder::Read::ok) {
            continue;
        }
        const JsonRead parsed = parse_json_text(text);
        std::string& label = labels[static_cast<std::size_t>(slot - 1)];
        const auto room = parsed.doc && parsed.doc->is_object() ? parsed.doc->find("room")
                                                                : nlohmann::json::const_iterator{};
        if (parsed.doc && parsed.doc->is_object() && room != parsed.doc->end() &&
            room->is_string()) {
            label = room->get<std::string>();
            if (label.size() > 5 && label.compare(label.size() - 5, 5, ".json") == 0) {
                label.resize(label.size() - 5);
            }
            label = label.substr(0, 40);
        } else {
            label = "unreadable";
        }
        if (const auto when = folder_.modified(slot_file(slot))) {
            const std::time_t t = static_cast<std::time_t>(*when);
            std::tm local{};
            char buf[32];
            if (::localtime_r(&t, &local) != nullptr &&
                std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) > 0) {
                label += std::string(", ") + buf;
            }
        }
    }
}

void Saves::show_menu(App& app) {
    if (menu_box_ != nullptr) {
        app.gui.remove(menu_box_);
    }
    const Size window = app.gui.window();
    const text::BoxMetrics m = text::box_metrics(window);
    const std::string text = menu_text(menu_, slot_labels_);
    Rect box{0, 0, window.w * 3 / 5, 1 + kMenuRows};
    int line = 20;
    if (app.gui.font() != nullptr) {
        line = app.gui.font()->line_height();
        const int margin = navigation_settings(app.config).indicator_padding;
        box = fitted_box(app.gui, text, window.w - 2 * margin);
    }
    menu_box_ = app.gui.create_text_box(text, menu_rect(window, box.w, box.h, line, m.pad));
}

void Saves::hide_menu(App& app) {
    if (menu_box_ != nullptr) {
        app.gui.remove(menu_box_);
        menu_box_ = nullptr;
    }
}

bool Saves::handle_event(const SDL_Event& event, App& app) {
    if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
        if (!menu_.open) {
            return false;
        }
        // A click while the menu is open is no click on the room: it closes
        // the menu.
        if (event.type == SDL_MOUSEBUTTONUP) {
            menu_ = SaveMenu{};
            hide_menu(app);
        }
        return true;
    }
    if (event.type != SDL_KEYDOWN) {
        return false;
    }
    const SDL_Scancode code = event.key.keysym.scancode;
    MenuKey key = MenuKey::toggle;
    int digit = 0;
    if (code == SDL_SCANCODE_F2) {
        if (event.key.repeat != 0) {
            return true;
        }
        key = MenuKey::toggle;
    } else if (!menu_.open) {
        return false;
    } else if (code == SDL_SCANCODE_UP) {
        key = MenuKey::up;
    } else if (code == SDL_SCANCODE_DOWN) {
        key = MenuKey::down;
    } else if (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) {
        key = MenuKey::enter;
    } else if (code == SDL_SCANCODE_ESCAPE) {
        key = MenuKey::close;
    } else if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        key = MenuKey::digit;
        digit = 1 + (code - SDL_SCANCODE_1);
    } else if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        key = MenuKey::digit;
        digit = 1 + (code - SDL_SCANCODE_KP_1);
    } else {
        return true;  // while the menu is open, no other key reaches the game
    }
    if (event.key.repeat != 0 && key != MenuKey::up && key != MenuKey::down) {
        return true;
    }
    const bool was_open = menu_.open;
    const MenuAnswer answer = press_menu_key(menu_, key, digit);
    if (menu_.open && !was_open) {
        // What the slots hold is read once as the menu opens.
        read_slot_labels();
    }
    if (menu_.open) {
        hide_hint(app);
        show_menu(app);
    } else {
        hide_menu(app);
    }
    if (answer.chosen) {
        act(*answer.chosen, app);
    }
    return true;
}

void Saves::act(const MenuRow& row, App& app) {
    World& world = app.world;
    switch (row.does) {
        case MenuRow::Does::start_again: {
            log.info("Starting again from the beginning.");
            app.game_replaced();
            SavedGame fresh{settings_.first_room, names_->start};
            enter(world, fresh);
            return;
        }
        case MenuRow::Does::save: {
            if (const auto game = now(world)) {
                writer_->put(slot_file(row.slot), *game);
            }
            return;
        }
        case MenuRow::Does::restore: {
            const std::string file = slot_file(row.slot);
            const std::string slot = std::to_string(row.slot);
            std::string text;
            std::string why;
            if (!folder_.modified(file) &&
                folder_.read(file, text, why) == SaveFolder::Read::missing) {
                app.show_text("Slot " + slot + " is empty.");
                return;
            }
            const auto game = read_file(world, file, "the game goes on");
            if (!game) {
                app.show_text("Slot " + slot + " could not be restored: it is damaged, or " +
                              "a save of another game (the log says why).");
                return;
            }
            app.game_replaced();
            enter(world, *game);
            log.info("Restored the saved game " + folder_.shown(file) + " in " + game->room);
            app.show_text("Restored slot " + slot + ".");
            return;
        }
    }
}

void Saves::at_quit(const World& world) {
    const auto game = now(world);
    if (game && game != last_put_ && !keep_off_save_file_ && folder_.ok()) {
        writer_->put(kSaveFile, *game);
        last_put_ = game;
    }
    writer_->flush();
    for (const SaveWriter::Report& report : writer_->take_reports()) {
        report_line(report);
    }
}

void Saves::report_line(const SaveWriter::Report& report) {
    if (report.file == kSaveFile) {
        if (report.failed) {
            log.error(report.line);
        } else {
            log.info(report.line);
        }
    } else if (report.failed) {
        log.error("Unable to save the game in " + folder_.shown(report.file) + ": " + report.line);
    } else {
        log.info("Saved the game in " + folder_.shown(report.file));
    }
}

}  // namespace tarnwick
