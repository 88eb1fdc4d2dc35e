/*
 * Loads a room: reads and checks its descriptor through the resource cache, derives zones, exits
 * and item zones from the world's rules and state, and loads its picture at window size as a room
 * picture. judge recomputes the same tables for a new state and swaps the picture only when the
 * chosen name changes. load must succeed before judge, which dereferences vars and rules.
 */
#include "engine/room.hpp"

#include "core/configcheck.hpp"
#include "core/descriptorcheck.hpp"
#include "engine/world.hpp"

namespace tarnwick {

Room::Room(const nlohmann::json& config, World& world, ResourceManager& resource, std::string file)
    : config(config), world(world), resource(resource), file(std::move(file)) {}

bool Room::load() {
    log.info("Loading room: " + file);
    const std::string path = world.dir + "/" + file;
    vars = resource.load_json(path);
    // An empty object fails just like an unreadable descriptor.
    if (vars == nullptr || (vars->is_object() && vars->empty())) {
        log.error("Unable to load room descriptor: " + file);
        return false;
    }
    if (const auto fault = check_room_descriptor(*vars, *world.names)) {
        log.error("Invalid room descriptor: " + path + ": " + *fault);
        return false;
    }
    rules = &world.rules_of(*vars, file);
    const RoomInState in{*rules, world.state};
    zones = zone_table(*vars, in);
    exits = exits_of((*vars)["exits"], in);
    if (!world.names->items.empty()) {
        item_zones = item_zone_table(in);
    }
    picture = image_in(*rules, world.state);
    image =
        resource.load_image(world.dir + "/" + picture, window_size(config), ImageUse::room_picture);
    if (image == nullptr) {
        log.error("Unable to load room image: " + picture);
        return false;
    }
    log.info("Finished loading room: " + file);
    return true;
}

void Room::judge(const GameState& state) {
    const RoomInState in{*rules, state};
    zones = zone_table(*vars, in);
    exits = exits_of((*vars)["exits"], in);
    if (!world.names->items.empty()) {
        item_zones = item_zone_table(in);
    }
    const std::string& name = image_in(*rules, state);
    // An unchanged name skips load_image, so no log lines are written and the picture's show time
    // is left as it was.
    if (name == picture) {
        return;
    }
    const Image* next =
        resource.load_image(world.dir + "/" + name, window_size(config), ImageUse::room_picture);
    // On failure the previous image and picture name stay in place.
    if (next == nullptr) {
        log.error("Unable to load room image: " + name);
        return;
    }
    image = next;
    picture = name;
}

}  // namespace tarnwick
