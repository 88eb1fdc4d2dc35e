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
    if (vars == nullptr || (vars->is_object() && vars->empty())) {
        log.error("Unable to load room descriptor: " + file);
        return false;
    }
    if (const auto fault = check_room_descriptor(*vars)) {
        log.error("Invalid room descriptor: " + path + ": " + *fault);
        return false;
    }
    zones = zone_table(*vars);
    exits = exits_of((*vars)["exits"]);
    const std::string& name = (*vars)["image"].get_ref<const std::string&>();
    image =
        resource.load_image(world.dir + "/" + name, window_size(config), ImageUse::room_picture);
    if (image == nullptr) {
        log.error("Unable to load room image: " + name);
        return false;
    }
    log.info("Finished loading room: " + file);
    return true;
}

}  // namespace tarnwick
