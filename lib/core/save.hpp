#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/jsonfile.hpp"
#include "core/state.hpp"

// Saved games as plain data. A save is a small JSON document naming the world,
// the room and the state by name:
//
//     {"format": 1, "world": "The Old Mill", "version": "1.2", "room": "hall.json",
//      "flags": {"door_open": true, "lamp_lit": false}, "items": ["key"]}
//
// Names, not positions, so that a save outlives the author's next version:
// reading one back against the world as it is now drops what the world no
// longer declares, gives what it newly declares its starting value and finds
// a room that is gone through the world's renames, each change listed. The
// engine and `tarnwick-world check --saves` read saves with the same function.

namespace tarnwick {

// The format this engine writes, and the newest it reads.
constexpr int kSaveFormat = 1;
// A save is read whole, like any JSON file the engine reads.
constexpr std::size_t kMaxSaveBytes = kMaxJsonBytes;
// How many renames are followed from one room: an author who renamed a room
// twice keeps both lines; a cycle ends here.
constexpr int kMaxRenameSteps = 64;

// What world.json says about saving: the world's name and version, which
// identify its saves, where a save of a room that is gone goes, and whether a
// world without state resumes its room.
struct SaveSettings {
    std::string world;                           // the world's "name"
    std::optional<std::string> version;          // its "version", when a text
    std::string first_room;                      // "first_room"
    std::map<std::string, std::string> renames;  // "renames": old room file to new
    bool resume = false;                         // "resume": true

    // Whether the engine keeps a save of this world: one with state always,
    // one without only when its author asked.
    bool saves(const StateDeclarations& names) const { return names.declared || resume; }
};

// Reads the saving keys of a world descriptor that has a name and a first
// room. Returns the fault sentence ("renames.hall.json must be a room file
// name"), or nothing. "version" is the packaging tool's business: one that is
// not a text is simply not part of a save.
std::optional<std::string> read_save_settings(const nlohmann::json& world, SaveSettings& out);

// Whether a room file named by a save may be opened: a relative name inside
// the world directory, written like a descriptor's file names (no control
// character), without "." or ".." parts or an empty one. A save is the
// player's file, not the author's: nothing in it may lead out of the world.
bool is_save_room_name(const std::string& name);

// Where the player is: the room descriptor's file and the state.
struct SavedGame {
    std::string room;
    GameState state;
    bool operator==(const SavedGame& o) const { return room == o.room && state == o.state; }
    bool operator!=(const SavedGame& o) const { return !(*this == o); }
};

// The save of a game, as a document and as the text written to the file
// (one line and a line break). Flags are written with their values, items
// carried by name.
// (Keys in the order above, so that a save reads well in an editor.)
nlohmann::ordered_json save_json(const SaveSettings& world, const StateDeclarations& names,
                                 const SavedGame& game);
std::string save_text(const SaveSettings& world, const StateDeclarations& names,
                      const SavedGame& game);

// One change reading a save made to fit the world as it is now.
struct SaveChange {
    enum class Kind {
        flag_dropped,  // a flag the world no longer declares (`value`: its saved value)
        item_dropped,  // an item the world no longer declares
        flag_new,      // a flag the save lacks: it takes its starting value (`value`)
        room_renamed,  // the room is gone; the renames lead to `to`
        room_gone,     // the room is gone and no rename leads on: `to` is the first room
    };
    Kind kind = Kind::flag_dropped;
    std::string name;  // the flag, the item or the saved room
    std::string to;    // the room entered instead
    bool value = false;
    // Whether the player loses something by it (a warning), or the save goes
    // on as it was meant (a note: a new flag, a room renamed).
    bool loses() const;
    bool operator==(const SaveChange& o) const {
        return kind == o.kind && name == o.name && to == o.to && value == o.value;
    }
};

// "flag 'lamp' is no longer declared: dropped (it was set)": one sentence.
std::string describe(const SaveChange& change);

// Whether a room file exists in the world (the engine asks its file system).
using RoomExists = std::function<bool(const std::string&)>;

struct SaveRead {
    // Why the save cannot be used, in words ("it is a save of another world,
    // 'X'"); nothing when it can.
    std::optional<std::string> fault;
    SavedGame game;  // the room and state to resume, when there is no fault
    std::vector<SaveChange> changes;
};

// Reads a save document against the world as declared now.
SaveRead read_save(const nlohmann::json& doc, const SaveSettings& world,
                   const StateDeclarations& names, const RoomExists& room_exists);

// The same for the text of a save file, refusing what is not a whole JSON
// document ("it is empty", "it is not valid JSON: ...").
SaveRead read_save_text(const std::string& text, const SaveSettings& world,
                        const StateDeclarations& names, const RoomExists& room_exists);

// Why a file larger than kMaxSaveBytes is refused: "it is larger than 4 MiB".
std::string save_too_large();

// The room a save's room leads to: itself when it exists, else the first
// existing room its renames lead to, else nothing.
std::optional<std::string> follow_renames(const std::map<std::string, std::string>& renames,
                                          const std::string& room, const RoomExists& room_exists);

}  // namespace tarnwick
