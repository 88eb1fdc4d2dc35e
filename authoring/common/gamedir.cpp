#include "common/gamedir.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "common/jsonpos.hpp"
#include "common/progress.hpp"
#include "core/configcheck.hpp"
#include "core/descriptorcheck.hpp"
#include "core/interaction.hpp"
#include "core/jsonfile.hpp"
#include "core/roomrules.hpp"
#include "picture/picture.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

std::string GameDir::fs_path(const std::string& engine_path) const {
    if (root.empty() || root == ".") {
        return engine_path;
    }
    return (fs::path(root) / engine_path).string();
}

std::optional<std::string> package_path(const std::string& engine_path) {
    const fs::path p = fs::path(engine_path).lexically_normal();
    if (p.empty() || p.is_absolute()) {
        return std::nullopt;
    }
    const std::string text = p.generic_string();
    if (text == ".." || text.rfind("../", 0) == 0 || text == ".") {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> outside_game(const GameDir& game, const std::string& engine_path) {
    const std::optional<std::string> inside = package_path(engine_path);
    if (!inside) {
        return engine_path + " is named from outside the game folder";
    }
    std::error_code ec;
    const fs::path file = game.fs_path(engine_path);
    if (!fs::exists(fs::symlink_status(file, ec))) {
        return std::nullopt;
    }
    // The usual case, asked for every file of every room: no name on the way
    // down from the game folder is a link, so the file lies where its name
    // says, inside. One lstat() a name, where resolving the whole path costs
    // a readlink() for every name of it, the game folder's own included.
    fs::path at = game.root;
    bool linked = false;
    for (const fs::path& part : fs::path(*inside)) {
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            linked = true;
            break;
        }
    }
    if (!linked) {
        return std::nullopt;
    }
    const fs::path root = fs::canonical(game.root, ec);
    if (ec) {
        return std::nullopt;
    }
    // Every link on the way resolved, the last one too (a broken link keeps
    // its own name, which still lies inside).
    const fs::path real = fs::weakly_canonical(file, ec);
    if (ec) {
        return std::nullopt;
    }
    const std::string rel = real.lexically_relative(root).generic_string();
    if (rel.empty() || rel == ".." || rel.rfind("../", 0) == 0) {
        return engine_path + " is a symbolic link (or lies in a linked folder) that leads to " +
               real.string() + ", outside the game folder";
    }
    return std::nullopt;
}

std::vector<std::string> room_pictures(const WorldGraph& graph, const GameDir& game,
                                       const RoomNode& node) {
    std::vector<std::string> out;
    if (!node.doc) {
        return out;
    }
    const auto add = [&](const nlohmann::json& owner) {
        const auto image = owner.find("image");
        if (image != owner.end() && image->is_string()) {
            out.push_back(game.world_dir + "/" + image->get<std::string>());
        }
    };
    add(*node.doc);
    const auto variants = node.doc->find("variants");
    if (graph.state.declared && variants != node.doc->end() && variants->is_array()) {
        for (const nlohmann::json& v : *variants) {
            if (v.is_object()) {
                add(v);
            }
        }
    }
    return out;
}

std::vector<std::string> room_sounds(const WorldGraph& graph, const GameDir& game,
                                     const RoomNode& node) {
    std::vector<std::string> out;
    RoomRules rules;
    if (!node.doc || read_room_rules(*node.doc, graph.state, rules)) {
        return out;
    }
    for (const NamedSound& sound : sounds_of(rules, graph.state)) {
        const std::string path = game.world_dir + "/" + sound.file;
        if (std::find(out.begin(), out.end(), path) == out.end()) {
            out.push_back(path);
        }
    }
    return out;
}

GameDirLoad load_game_dir(const std::string& root) {
    GameDirLoad out;
    GameDir game;
    game.root = root.empty() ? "." : root;
    const std::string config_path = game.fs_path("config.json");
    JsonRead read = read_json_file(config_path);
    if (!read.doc) {
        out.error = config_path + ": " + read.message;
        return out;
    }
    if (const auto fault = check_config(*read.doc)) {
        out.error = config_path + ": " + *fault;
        return out;
    }
    game.config = std::move(*read.doc);
    game.world_dir = game.config.at("world").get<std::string>();
    out.game = std::move(game);
    return out;
}

std::string room_key(const std::string& file) {
    // Most names are already in their normal form ("f012/r01234.json"): no
    // leading or doubled slash, no "." or ".." part, no trailing slash. Those
    // are their own key, without the cost of building a path (a big world
    // asks for its keys hundreds of thousands of times).
    bool plain = !file.empty() && file.front() != '/' && file.back() != '/';
    for (std::size_t start = 0; plain && start <= file.size();) {
        std::size_t end = file.find('/', start);
        if (end == std::string::npos) {
            end = file.size();
        }
        const std::size_t len = end - start;
        plain = len > 0 && !(len == 1 && file[start] == '.') &&
                !(len == 2 && file[start] == '.' && file[start + 1] == '.');
        start = end + 1;
    }
    return plain ? file : fs::path(file).lexically_normal().generic_string();
}

const RoomNode* WorldGraph::room(const std::string& file) const {
    const auto it = rooms.find(room_key(file));
    return it == rooms.end() ? nullptr : &it->second;
}

namespace {

bool is_exit_name(const std::string& key) {
    for (const char* name : {"left", "right", "up", "down", "forward", "backward"}) {
        if (key == name) {
            return true;
        }
    }
    return false;
}

// Reads one room descriptor the way the engine would, recording why it would
// not load.
void read_room(const GameDir& game, const StateDeclarations& state, RoomNode& node,
               bool keep_text) {
    // A link to something that is no descriptor at all is the referring
    // key's mistake, not the target's: say what the target is.
    if (node.file.empty()) {
        node.not_room = "an empty name";
        node.problem = node.not_room + ", not a room descriptor";
        return;
    }
    // Read first: a descriptor that parses is neither missing, nor a folder,
    // nor a picture, and a big world is mostly such descriptors, each then
    // opened once.
    const std::string fs_file = game.fs_path(node.path);
    std::string text;
    JsonRead read = read_json_file(fs_file, text);
    if (!read.doc) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(fs_file, ec)) && !fs::exists(fs_file, ec)) {
            node.missing = true;
            node.problem = "no such file";
            return;
        }
        if (fs::is_directory(fs_file, ec)) {
            node.not_room = "a directory";
        } else if (probe_image_size(fs_file)) {
            node.not_room = "a picture";
        }
        node.problem = node.not_room.empty() ? json_problem(read, fs_file)
                                             : node.not_room + ", not a room descriptor";
        return;
    }
    if (read.doc->is_object() && read.doc->empty()) {
        node.problem = "the descriptor is an empty object";
        return;
    }
    if (const auto fault = check_room_descriptor(*read.doc, state)) {
        node.problem = *fault;
        return;
    }
    node.doc = std::move(read.doc);
    if (keep_text) {
        node.text = std::move(text);
    }
}

// The links out of an accepted room descriptor, keys in document order.
void links_of(const RoomNode& node, const StateDeclarations& state, std::vector<Link>& out) {
    const nlohmann::json& doc = *node.doc;
    // Only the six exit names are followed: the engine offers no region for
    // any other key.
    for (const auto& [direction, target] : doc["exits"].items()) {
        if (!is_exit_name(direction)) {
            continue;
        }
        if (target.is_string()) {
            out.push_back(Link{LinkKind::exit, node.file, "exits." + direction, direction,
                               target.get<std::string>(), ""});
        } else if (target.is_object() && target.contains("to") && target["to"].is_string()) {
            // An exit with a condition: a link all the same, which the state
            // search judges; its label says when it leads on (the map and the
            // sheets' index show it).
            const std::string when =
                target.contains("when") ? condition_text(target["when"], state) : "";
            std::string label = direction;
            if (!when.empty()) {
                label.append(" if ").append(when);
            }
            out.push_back(Link{LinkKind::exit, node.file, "exits." + direction + ".to", label,
                               target["to"].get<std::string>(), when});
        }
    }
    // The engine's own reading of which results move the player. A result
    // leads on while its record's condition and its kind's both hold.
    for (const ExitResult& result : exit_results(doc)) {
        const std::string index = std::to_string(result.record);
        std::string key_path = "actions[";
        key_path.append(index).append("].").append(result.kind).append(".contents");
        std::string when;
        if (state.declared) {
            const nlohmann::json& record = doc["actions"][result.record];
            nlohmann::json all = nlohmann::json::array();
            if (record.contains("when")) {
                all.push_back(record["when"]);
            }
            if (record[result.kind].contains("when")) {
                all.push_back(record[result.kind]["when"]);
            }
            if (!all.empty()) {
                when =
                    condition_text(all.size() == 1 ? all[0] : nlohmann::json{{"all", all}}, state);
            }
        }
        std::string label = index + " " + result.kind;
        if (!when.empty()) {
            label.append(" if ").append(when);
        }
        out.push_back(
            Link{LinkKind::result, node.file, std::move(key_path), label, result.target, when});
    }
}

}  // namespace

WorldGraph scan_world(const GameDir& game, bool keep_text, Progress* progress) {
    WorldGraph graph;
    graph.world_path = game.world_dir + "/world.json";
    JsonRead world = read_json_file(game.fs_path(graph.world_path));
    if (!world.doc) {
        graph.world_problem = json_problem(world, game.fs_path(graph.world_path));
    } else if (world.doc->is_object() && world.doc->empty()) {
        graph.world_problem = "the descriptor is an empty object";
    } else if (const auto fault = check_world_descriptor(*world.doc)) {
        graph.world_problem = *fault;
    } else {
        graph.world_doc = std::move(world.doc);
        graph.first_room = (*graph.world_doc)["first_room"].get<std::string>();
        // The world check has accepted the declarations.
        read_state_declarations(*graph.world_doc, graph.state);
    }

    // Breadth first from first_room, so rooms are visited nearest first.
    std::deque<std::string> queue;
    auto visit = [&](const std::string& file, bool reachable) -> RoomNode& {
        const std::string key = room_key(file);
        auto [it, inserted] = graph.rooms.try_emplace(key);
        RoomNode& node = it->second;
        if (inserted) {
            node.file = file;
            node.path = game.world_dir + "/" + file;
            read_room(game, graph.state, node, keep_text);
            if (progress != nullptr) {
                progress->advance();
            }
        }
        if (reachable && !node.reachable) {
            node.reachable = true;
            queue.push_back(key);
        }
        return node;
    };
    if (graph.world_doc) {
        graph.links.push_back(
            Link{LinkKind::first_room, "", "first_room", "first_room", graph.first_room, ""});
        visit(graph.first_room, true).named = true;
    }
    while (!queue.empty()) {
        const std::string key = queue.front();
        queue.pop_front();
        const RoomNode& node = graph.rooms.at(key);
        if (!node.doc) {
            continue;
        }
        const std::size_t first = graph.links.size();
        links_of(node, graph.state, graph.links);
        for (std::size_t i = first; i < graph.links.size(); ++i) {
            visit(graph.links[i].target, true).named = true;
        }
    }

    // Every other descriptor under the world directory: rooms nothing reaches.
    std::vector<std::string> unreached;
    std::error_code ec;
    const fs::path world_fs = game.fs_path(game.world_dir);
    for (fs::recursive_directory_iterator it(world_fs, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".json") {
            continue;
        }
        const std::string rel = it->path().lexically_relative(world_fs).generic_string();
        if (rel == "world.json" || graph.rooms.count(room_key(rel)) != 0) {
            continue;
        }
        unreached.push_back(rel);
    }
    std::sort(unreached.begin(), unreached.end());
    // Links out of unreached rooms are recorded too (a map shows them), but
    // what they name stays unreached unless first_room reaches it.
    std::deque<std::string> pending;
    std::set<std::string> expanded;
    for (const std::string& rel : unreached) {
        pending.push_back(room_key(rel));
        visit(rel, false);
    }
    while (!pending.empty()) {
        const std::string key = pending.front();
        pending.pop_front();
        const RoomNode& node = graph.rooms.at(key);
        if (node.reachable || !node.doc || !expanded.insert(key).second) {
            continue;
        }
        const std::size_t first = graph.links.size();
        links_of(node, graph.state, graph.links);
        for (std::size_t i = first; i < graph.links.size(); ++i) {
            visit(graph.links[i].target, false).named = true;
            pending.push_back(room_key(graph.links[i].target));
        }
    }
    return graph;
}

}  // namespace tarnwick::authoring
