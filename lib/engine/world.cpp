#include "engine/world.hpp"

#include "core/descriptorcheck.hpp"
#include "core/interaction.hpp"
#ifdef __EMSCRIPTEN__
#include "engine/web.hpp"
#endif

namespace tarnwick {

World::World(const nlohmann::json& config, ResourceManager& resource, CaptionSetter set_caption)
    : config(config),
      dir(config.at("world").get<std::string>()),
      resource(resource),
      set_caption(std::move(set_caption)) {}

bool World::load() {
    const std::string path = dir + "/world.json";
    vars = resource.load_json(path);
    bool usable = vars != nullptr && !(vars->is_object() && vars->empty());
    if (usable) {
        if (const auto fault = check_world_descriptor(*vars)) {
            log.error("Invalid world descriptor: " + path + ": " + *fault);
            usable = false;
        }
    }
    if (!usable) {
        log.critical("Unable to load game world: " + dir);
        return false;
    }
    const std::string& name = (*vars)["name"].get_ref<const std::string&>();
    log.info("Finished loading game world: " + dir + " (" + name + ")");
    if (set_caption) {
        set_caption(name);
    }
    return change_room((*vars)["first_room"].get<std::string>());
}

std::optional<bool> World::navigate(const std::string& direction) {
    if (room != nullptr && room->vars != nullptr) {
        const nlohmann::json& exits = (*room->vars)["exits"];
        const auto exit = exits.find(direction);
        if (exit != exits.end()) {
            return change_room(exit->get<std::string>());
        }
    }
    log.warn("Attempt to navigate through non-existent exit: " + direction);
    return std::nullopt;
}

bool World::change_room(const std::string& room_file) {
#ifdef __EMSCRIPTEN__
    // In a web page the room's files come over the network: until they are
    // here the player stays where they are (see App::frame).
    if (!web::room_files_ready(dir, room_file)) {
        waiting_for = room_file;
        return false;
    }
    waiting_for.reset();
#endif
    auto next = std::make_unique<Room>(config, *this, resource, room_file);
    if (!next->load()) {
        // The player stays where they were: the current room keeps being drawn
        // and keeps answering clicks.
        failed_room = room_file;
        ++failed_changes;
        return false;
    }
    room = std::move(next);
    // While the player looks at this room, the pictures of the rooms one
    // click away are decoded on the read-ahead thread.
    std::vector<std::string> ahead;
    for (const std::string& name : rooms_ahead(*room->vars)) {
        ahead.push_back(dir + "/" + name);
    }
    resource.read_ahead(ahead);
#ifdef __EMSCRIPTEN__
    // In a page the same rooms' files are fetched ahead instead.
    for (const std::string& descriptor : ahead) {
        web::fetch_ahead(descriptor);
    }
#endif
    return true;
}

}  // namespace tarnwick
