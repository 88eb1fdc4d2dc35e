/*
 * Lists the folder's JSON saves (skipping dotfiles and config.json), reads each one through the
 * engine's SaveFolder and read_save_text against the world's save settings and declared state, and
 * turns a refusal or each reported SaveChange into a Diagnostic. check_name and key_path_of map
 * each change kind to a check name and to a key path, which JsonPositions turns into a line and
 * column. The diagnostics this call adds are then sorted by file and position, and earlier ones
 * are left where they were.
 */
#include "check/saves.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/jsonpos.hpp"
#include "core/save.hpp"
#include "engine/saves.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

// Both kinds of dropped value share one check name. The return after the switch covers a value
// matching no enumerator.
const char* check_name(SaveChange::Kind kind) {
    switch (kind) {
        case SaveChange::Kind::flag_dropped:
        case SaveChange::Kind::item_dropped:
            return "save-dropped";
        case SaveChange::Kind::flag_new:
            return "save-flag-new";
        case SaveChange::Kind::room_renamed:
            return "save-room-renamed";
        case SaveChange::Kind::room_gone:
            return "save-room-gone";
    }
    return "save-dropped";
}

// Where in the save's text a change is about: the flag's key, the item in
// the list, the room.
std::string key_path_of(const SaveChange& change, const nlohmann::json& doc) {
    switch (change.kind) {
        case SaveChange::Kind::flag_dropped:
            return member_path("flags", change.name);
        // The path of the first list entry equal to the dropped name, or the whole list when none
        // matches: items ["lamp","key"] dropping "key" gives "items[1]".
        case SaveChange::Kind::item_dropped: {
            const auto& items = doc["items"];
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i] == change.name) {
                    return "items[" + std::to_string(i) + "]";
                }
            }
            return "items";
        }
        case SaveChange::Kind::flag_new:
            return "flags";
        case SaveChange::Kind::room_renamed:
        case SaveChange::Kind::room_gone:
            return "room";
    }
    return "";
}

}  // namespace

// Returns false only when dir is not a folder or listing it fails. With no world document it still
// counts the saves and returns true.
bool check_saves(const GameDir& game, const WorldGraph& graph, const std::string& dir,
                 const CheckOptions& options, CheckReport& report, std::string& cannot_run) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        cannot_run = "--saves " + dir + ": no such folder";
        return false;
    }
    std::vector<std::string> files;
    // With an error_code the iterator reports failure through ec instead of throwing, which is why
    // ec is checked after the loop.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Every JSON file but the configuration, which sits beside the saves
        // in the engine's own folder.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name[0] != '.' &&
            name != "config.json") {
            files.push_back(name);
        }
    }
    if (ec) {
        cannot_run = "--saves " + dir + ": " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    // The count is set before the world check, so saves are counted even when none can be judged.
    report.saves = static_cast<int>(files.size());
    if (!graph.world_doc) {
        return true;  // the world's own error says why nothing can be judged
    }
    SaveSettings settings;
    (void)read_save_settings(*graph.world_doc, settings);
    // A room exists when its file under the world folder is a regular file. A filesystem error
    // counts as absent.
    const RoomExists room_exists = [&game](const std::string& room) {
        std::error_code e;
        return fs::is_regular_file(game.fs_path(game.world_dir + "/" + room), e);
    };
    // The engine's own reading of the folder: the same limits, never through
    // a link.
    const SaveFolder folder(dir, false);
    // --werror raises warnings to errors. Notes stay notes.
    const Severity warning = options.werror ? Severity::error : Severity::warning;
    // This call's diagnostics start here, so the final sort leaves the earlier ones alone.
    const std::size_t first = report.diagnostics.size();
    for (const std::string& name : files) {
        Diagnostic d;
        // When dir is "." the bare file name is reported, with no "./" prefix.
        d.file = (dir == "." ? name : (fs::path(dir) / name).string());
        std::string text;
        std::string why;
        SaveRead read;
        // A read failure is reported like any refusal, with a fallback reason when the folder
        // gives none.
        if (folder.read(name, text, why) != SaveFolder::Read::ok) {
            read.fault = why.empty() ? "it cannot be read" : why;
        } else {
            read = read_save_text(text, settings, graph.state, room_exists);
        }
        if (read.fault) {
            d.severity = warning;
            d.check = "save-refused";
            d.message = "the engine refuses this save: " + *read.fault +
                        "; it is moved aside and the game starts anew";
            report.diagnostics.push_back(d);
            continue;
        }
        // Parsed without exceptions. The document is only used to find a dropped item's place in
        // the list.
        const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        const JsonPositions positions(text);
        for (const SaveChange& change : read.changes) {
            Diagnostic c = d;
            // Changes that lose something take the warning severity. The others are notes.
            c.severity = change.loses() ? warning : Severity::note;
            c.check = check_name(change.kind);
            c.key_path = key_path_of(change, doc);
            const TextPos p = positions.key(c.key_path);
            c.line = p.line;
            c.column = p.column;
            c.message = describe(change);
            report.diagnostics.push_back(c);
        }
    }
    // File by file, then by position, as the world's own diagnostics.
    std::stable_sort(report.diagnostics.begin() + static_cast<std::ptrdiff_t>(first),
                     report.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
                         // Files compare first, then lines, then columns. The stable sort keeps
                         // diagnostics at the same position in the order they were read.
                         return std::tie(a.file, a.line, a.column) <
                                std::tie(b.file, b.line, b.column);
                     });
    return true;
}

}  // namespace tarnwick::authoring
