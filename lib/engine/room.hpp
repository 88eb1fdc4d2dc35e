#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/interaction.hpp"
#include "core/logger.hpp"
#include "engine/resourcemanager.hpp"
#include "picture/image.hpp"

namespace tarnwick {

class World;

// One entered room: its checked descriptor and its picture stretched to the
// window, both owned by the resource cache.
class Room {
  public:
    Room(const nlohmann::json& config, World& world, ResourceManager& resource, std::string file);

    // Loads the descriptor and the picture the world's state chooses; true
    // when both loaded and the descriptor has the shape the engine needs.
    bool load();
    // Takes the zones, exits and picture again after the state changed. A
    // picture that does not load is logged and the room keeps the one shown.
    void judge(const GameState& state);

    const nlohmann::json& config;
    World& world;
    ResourceManager& resource;
    std::string file;  // relative to the world directory, as the caller passed it
    const nlohmann::json* vars = nullptr;
    const Image* image = nullptr;
    // The descriptor's rules, held by the world.
    const RoomRules* rules = nullptr;
    // The name of the picture shown (image, or a variant's).
    std::string picture;
    // What the zone scan and the navigation lookup read on every frame, taken
    // from the descriptor once it has passed its checks, and again when the
    // state changes.
    ZoneTable zones;
    ExitSet exits;
    // The zones an item held can be used on (a world with items only).
    ZoneTable item_zones;
    Logger log{"Room"};
};

}  // namespace tarnwick
