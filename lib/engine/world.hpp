#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/logger.hpp"
#include "engine/resourcemanager.hpp"
#include "engine/room.hpp"

namespace tarnwick {

// The world and its current room. Every room change builds a new Room; when it
// fails to load, the room the player was in stays current.
class World {
  public:
    using CaptionSetter = std::function<void(const std::string&)>;

    World(const nlohmann::json& config, ResourceManager& resource, CaptionSetter set_caption = {});

    // Loads world.json and enters the first room.
    bool load();
    // Moves through an exit of the current room; nothing when it has none.
    std::optional<bool> navigate(const std::string& direction);
    bool change_room(const std::string& room_file);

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
};

}  // namespace tarnwick
