#pragma once

#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/logger.hpp"
#include "core/save.hpp"
#include "core/savemenu.hpp"

// Saved games on the desktop: the save folder, the writer thread that puts
// saves on disk, and the game's side (resuming, saving on every change, the
// game menu). The rules of what a save holds and how it is read back are in
// core/save.hpp.

union SDL_Event;

namespace tarnwick {

class App;
class World;

namespace ui {
class TextBox;
}

// In a web page, the folder web/pre.js keeps in the browser's storage.
constexpr const char* kWebSaveFolder = "/saves";

// The file the game saves itself in, and the player's slots.
constexpr const char* kSaveFile = "save.json";
std::string slot_file(int slot);  // "save-1.json"

// A folder of saves, opened once: every file is opened relative to it, by a
// name the engine chose, and never through a link, so nothing a save holds
// can lead outside it.
class SaveFolder {
  public:
    // Opens the folder, creating it when missing (unless told not to);
    // error() says why not.
    explicit SaveFolder(std::string path, bool create = true);
    ~SaveFolder();
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    // The name a log line gives a file of the folder ("saves/save.json").
    std::string shown(const std::string& file) const;

    enum class Read { ok, missing, failed };
    // Reads a file of at most kMaxSaveBytes; failed with why when it is no
    // regular file (a link, a folder), too large or unreadable.
    Read read(const std::string& file, std::string& text, std::string& why) const;
    // Replaces the file as one step: a fresh temporary file, written,
    // flushed to the disk, renamed over the file, and the folder flushed,
    // so that a crash at any moment leaves the old save or the new one.
    // Returns the error, or nothing.
    std::optional<std::string> write(const std::string& file, const std::string& text) const;
    // Renames the file to the first free "FILE.refused", "FILE.refused-2",
    // ..., never over another file; returns the name, or nothing with why.
    std::optional<std::string> move_aside(const std::string& file, std::string& why) const;
    // When the file was last written (seconds since the epoch), or nothing.
    std::optional<long long> modified(const std::string& file) const;

  private:
    std::string path_;
    int fd_ = -1;
    std::string error_;
};

// Writes saves on a thread of its own. put() only copies the game into the
// queue, replacing a save of the same file not yet written: the main thread
// never waits on the disk, and a burst of changes is one write. (In a web
// page, which has one thread and its files in memory, put() writes at once.)
class SaveWriter {
  public:
    SaveWriter(const SaveFolder& folder, SaveSettings settings,
               std::shared_ptr<const StateDeclarations> names);
    // Writes what is queued, then ends the thread.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    void put(const std::string& file, const SavedGame& game);
    // Waits until everything queued so far is written (or failed).
    void flush();
    // Lines for the main thread's log: the first failure of a run of
    // failures, and the first success after one. (The logger is the main
    // thread's.)
    struct Report {
        std::string file;
        bool failed = false;
        // For the game's own file, the whole line; for a slot, the error.
        std::string line;
    };
    std::vector<Report> take_reports();
    // Saves written and failed so far.
    unsigned written() const;

  private:
    void run();
    // Writes what is queued now (on the writer thread; in a page, at once).
    void write_queued();

    const SaveFolder& folder_;
    SaveSettings settings_;
    std::shared_ptr<const StateDeclarations> names_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, SavedGame> queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool failing_ = false;
    unsigned written_ = 0;
    std::vector<Report> reports_;
    std::thread thread_;
};

// The saves of one world: made at start-up for a world that keeps them (one
// with state, or one whose author asked to resume), else not at all.
class Saves {
  public:
    // Nothing for a world that keeps no saves.
    static std::unique_ptr<Saves> open(const nlohmann::json& config, const World& world);
    ~Saves();

    // Reads the game's save, when there is one: the room and state to start
    // from. A save that cannot be used is reported, moved aside and the game
    // starts anew (nothing).
    std::optional<SavedGame> resume(const World& world);
    // Enters the saved game: its state, then its room; when the room does
    // not load, the first room. False when neither loads.
    bool enter(World& world, const SavedGame& game);

    // After each frame's events: queues a save when the room or the state
    // changed, logs what the writer reported, and keeps the hint and the
    // menu on screen as they should be.
    void after_events(App& app);
    // A key or a click the menu takes (the App then does nothing else with
    // it but hand it to the UI layer). Only F2 while the menu is closed.
    bool handle_event(const SDL_Event& event, App& app);
    // At the end of the run: the last save, written before returning.
    void at_quit(const World& world);

    bool menu_open() const { return menu_.open; }
    const SaveFolder& folder() const { return folder_; }
    SaveWriter& writer() { return *writer_; }

  private:
    Saves(std::string folder, SaveSettings settings,
          std::shared_ptr<const StateDeclarations> names);
    // Reads a save file against the world; false, with the line logged, the
    // file moved aside, when it cannot be used.
    std::optional<SavedGame> read_file(const World& world, const std::string& file,
                                       const char* then);
    void act(const MenuRow& row, App& app);
    void report_line(const SaveWriter::Report& report);
    void read_slot_labels();
    void show_menu(App& app);
    void hide_menu(App& app);
    void show_hint(App& app);
    void hide_hint(App& app);
    std::optional<SavedGame> now(const World& world) const;

    SaveFolder folder_;
    SaveSettings settings_;
    std::shared_ptr<const StateDeclarations> names_;
    std::unique_ptr<SaveWriter> writer_;
    std::optional<SavedGame> last_put_;
    // A refused save that could not be moved aside is never written over.
    bool keep_off_save_file_ = false;
    SaveMenu menu_;
    std::array<std::string, kSaveSlots> slot_labels_;
    ui::TextBox* menu_box_ = nullptr;
    ui::TextBox* hint_box_ = nullptr;
    bool hint_done_ = false;
    std::string hint_room_;
    Logger log{"Saves"};
};

}  // namespace tarnwick
