#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/logger.hpp"
#include "core/roomrules.hpp"
#include "core/state.hpp"
#include "engine/resourcemanager.hpp"
#include "engine/room.hpp"

namespace tarnwick {

// The world, its current room and the game state. Every room change builds a
// new Room; when it fails to load, the room the player was in stays current.
class World {
  public:
    using CaptionSetter = std::function<void(const std::string&)>;

    World(const nlohmann::json& config, ResourceManager& resource, CaptionSetter set_caption = {});

    // Loads world.json, starts the game state it declares and enters the
    // first room.
    bool load();
    // The first half of load(): world.json and the game state, no room yet
    // (a saved game may start elsewhere).
    bool open();
    // The world descriptor's first room; only once open() succeeded.
    const std::string& first_room() const;
    // Reads the state that vars (a checked world descriptor) declares and
    // starts the game from it. load() calls it; a caller that sets vars
    // itself calls it before the first room change. Until then the world
    // plays as one that declares no state.
    void start_state();
    // Moves through an exit of the current room; nothing when it has none
    // (in the current state: an exit whose condition fails is not taken).
    std::optional<bool> navigate(const std::string& direction);
    bool change_room(const std::string& room_file);

    // How the current room's exit in `direction` stands in the current state.
    ExitIn exit_now(const std::string& direction) const;
    // The rules of an action record of a room entered during the run, or
    // nullptr for a record the world has not seen.
    const RecordRule* record_rule(ActionRecord record) const;
    // The room descriptor file a record of a room entered belongs to.
    const std::string& file_of(ActionRecord record) const;
    // Applies a kind entry's effects, logging each change with the room file
    // that made it, and judges the current room again when anything changed.
    void apply(const Effects& effects, const std::string& file);
    // The rules of a checked room descriptor of this world, read once per
    // document: descriptors stay in the cache for the whole run, and so do
    // the records the cursor points to.
    const RoomRules& rules_of(const nlohmann::json& descriptor, const std::string& file);

    // The state world.json declares (nothing declared until start_state());
    // shared with the read-ahead thread, which chooses pictures by it.
    std::shared_ptr<const StateDeclarations> names = std::make_shared<StateDeclarations>();
    GameState state;

    // The room of the last change that failed to load, and how many have
    // failed so far, so that a watcher sees each failure, two in a row to one
    // room included.
    std::string failed_room;
    unsigned failed_changes = 0;

    const nlohmann::json& config;
    std::string dir;
    const nlohmann::json* vars = nullptr;
    std::unique_ptr<Room> room;
    ResourceManager& resource;
    Logger log{"World"};
    CaptionSetter set_caption;
#ifdef __EMSCRIPTEN__
    // The room whose files a web page is still fetching: change_room() is
    // called with it again each frame until it is entered or fails.
    std::optional<std::string> waiting_for;
#endif

  private:
    // Starts reading ahead the rooms one click away from the current room in
    // the current state, and the pictures it shows in other states.
    void read_ahead();

    struct Compiled {
        RoomRules rules;
        std::string file;
    };
    struct RecordOf {
        const RecordRule* rule = nullptr;
        const Compiled* room = nullptr;
    };
    std::unordered_map<const nlohmann::json*, std::unique_ptr<Compiled>> compiled_;
    std::unordered_map<ActionRecord, RecordOf> records_;
};

// The picture (a name in the world directory) a room descriptor shows in a
// state, for the read-ahead thread: "" for a descriptor that would not load.
// It holds what it needs, so it may run after the world has moved on.
PictureChooser picture_chooser(std::shared_ptr<const StateDeclarations> names,
                               const GameState& state);

// The sound files a room descriptor names, for the read-ahead thread: none for
// a descriptor that would not load.
SoundLister sound_lister(std::shared_ptr<const StateDeclarations> names);

}  // namespace tarnwick
