#include "engine/world.hpp"

#include "core/descriptorcheck.hpp"
#include "core/interaction.hpp"
#ifdef __EMSCRIPTEN__
#include "core/jsonfile.hpp"
#include "engine/web.hpp"
#endif

namespace tarnwick {

namespace {

std::optional<Nav> way_named(const std::string& direction) {
    for (const Nav way : {Nav::left, Nav::right, Nav::up, Nav::down, Nav::forward, Nav::backward}) {
        if (direction == nav_name(way)) {
            return way;
        }
    }
    return std::nullopt;
}

}  // namespace

World::World(const nlohmann::json& config, ResourceManager& resource, CaptionSetter set_caption)
    : config(config),
      dir(config.at("world").get<std::string>()),
      resource(resource),
      set_caption(std::move(set_caption)) {}

bool World::load() {
    return open() && change_room(first_room());
}

const std::string& World::first_room() const {
    return (*vars)["first_room"].get_ref<const std::string&>();
}

bool World::open() {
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
    start_state();
    return true;
}

void World::start_state() {
    auto declared = std::make_shared<StateDeclarations>();
    if (vars != nullptr) {
        // Checked with the rest of the world descriptor: it cannot fail here.
        (void)read_state_declarations(*vars, *declared);
    }
    names = std::move(declared);
    state = names->start;
    compiled_.clear();
    records_.clear();
    if (room != nullptr && room->vars != nullptr) {
        room->rules = &rules_of(*room->vars, room->file);
        room->judge(state);
    }
}

const RoomRules& World::rules_of(const nlohmann::json& descriptor, const std::string& file) {
    auto& slot = compiled_[&descriptor];
    if (!slot) {
        slot = std::make_unique<Compiled>();
        slot->file = file;
        // The descriptor passed check_room_descriptor with these declarations.
        (void)read_room_rules(descriptor, *names, slot->rules);
        for (const RecordRule& record : slot->rules.records) {
            records_[record.record] = RecordOf{&record, slot.get()};
        }
    }
    return slot->rules;
}

const RecordRule* World::record_rule(ActionRecord record) const {
    const auto it = records_.find(record);
    return it != records_.end() ? it->second.rule : nullptr;
}

const std::string& World::file_of(ActionRecord record) const {
    static const std::string kUnknown;
    const auto it = records_.find(record);
    return it != records_.end() ? it->second.room->file : kUnknown;
}

ExitIn World::exit_now(const std::string& direction) const {
    const auto way = way_named(direction);
    if (room == nullptr || room->rules == nullptr || !way) {
        return {};
    }
    return exit_in(*room->rules, *way, state);
}

std::optional<bool> World::navigate(const std::string& direction) {
    const ExitIn exit = exit_now(direction);
    if (exit.is == ExitIn::Is::open) {
        // Copied: the room change replaces the room whose descriptor holds it.
        const std::string to = *exit.to;
        return change_room(to);
    }
    // A closed exit is there: the caller shows its "else" text instead.
    if (exit.is == ExitIn::Is::absent) {
        log.warn("Attempt to navigate through non-existent exit: " + direction);
    }
    return std::nullopt;
}

void World::apply(const Effects& effects, const std::string& file) {
    const std::vector<StateChange> changes = tarnwick::apply(effects, state);
    for (const StateChange& change : changes) {
        log.info(describe(change, *names) + " (" + file + ")");
    }
    if (!changes.empty() && room != nullptr) {
        room->judge(state);
        read_ahead();
    }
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
    read_ahead();
    return true;
}

void World::read_ahead() {
    // While the player looks at this room, the pictures of the rooms one
    // click away are decoded on the read-ahead thread.
    std::vector<std::string> ahead;
    for (const std::string& name : rooms_ahead(*room->vars, RoomInState{*room->rules, state})) {
        ahead.push_back(dir + "/" + name);
    }
    if (ReadAhead* worker = resource.read_ahead_worker()) {
        worker->warm_sounds(sound_lister(names));
    }
    if (!names->declared) {
        resource.read_ahead(ahead);
    } else {
        // The rooms ahead show the picture the state chooses, and this room
        // may change its own when the state does.
        std::vector<ReadAhead::Target> pictures;
        const std::string here = dir + "/" + room->file;
        for (const auto& variant : room->rules->images) {
            if (*variant.value != room->picture) {
                pictures.push_back({here, dir + "/" + *variant.value});
            }
        }
        if (*room->rules->image != room->picture) {
            pictures.push_back({here, dir + "/" + *room->rules->image});
        }
        resource.read_ahead(ahead, picture_chooser(names, state), std::move(pictures));
    }
#ifdef __EMSCRIPTEN__
    // In a page the same rooms' files are fetched ahead instead, with the
    // sounds of this room and of the rooms ahead whose descriptors are here
    // (from an earlier visit): a sound plays once its file has arrived.
    std::vector<std::string> sounds;
    for (const NamedSound& sound : sounds_of(*room->rules, *names)) {
        sounds.push_back(sound.file);
    }
    const SoundLister lister = sound_lister(names);
    for (const std::string& descriptor : ahead) {
        web::fetch_ahead(descriptor);
        if (web::is_here(descriptor)) {
            const JsonRead read = read_json_file(descriptor);
            if (read.doc) {
                for (std::string& file : lister(*read.doc)) {
                    sounds.push_back(std::move(file));
                }
            }
        }
    }
    for (const std::string& file : sounds) {
        web::fetch_file(dir + "/" + file);
    }
#endif
}

SoundLister sound_lister(std::shared_ptr<const StateDeclarations> names) {
    return [names = std::move(names)](const nlohmann::json& descriptor) {
        std::vector<std::string> files;
        RoomRules rules;
        if (check_room_descriptor(descriptor, *names) ||
            read_room_rules(descriptor, *names, rules)) {
            return files;
        }
        for (const NamedSound& sound : sounds_of(rules, *names)) {
            files.push_back(sound.file);
        }
        return files;
    };
}

PictureChooser picture_chooser(std::shared_ptr<const StateDeclarations> names,
                               const GameState& state) {
    return [names = std::move(names), state](const nlohmann::json& descriptor) -> std::string {
        // Runs on the read-ahead thread, on descriptors not checked yet: one
        // the room change would refuse gets no picture read ahead.
        if (check_room_descriptor(descriptor, *names)) {
            return "";
        }
        RoomRules rules;
        (void)read_room_rules(descriptor, *names, rules);
        return image_in(rules, state);
    };
}

}  // namespace tarnwick
