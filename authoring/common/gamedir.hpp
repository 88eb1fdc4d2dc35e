#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/state.hpp"

// A game directory as the engine sees it, and the graph of its rooms, read with
// the engine's own JSON reader and descriptor checks. Shared by every
// subcommand of tarnwick-world, so that the checker, the map and the sheets
// agree on which rooms exist and how they link.

namespace tarnwick::authoring {

// A game directory laid out as the engine expects: config.json, images/ and the
// world directory that the configuration names.
struct GameDir {
    std::string root;       // the directory as given ("." by default)
    nlohmann::json config;  // accepted by check_config()
    std::string world_dir;  // the configuration's `world`, as the engine opens it

    // The file system path of a path as the engine opens it from its working
    // directory (root itself when root is ".").
    std::string fs_path(const std::string& engine_path) const;
};

// A path as the engine opens it from the game folder, as a path inside the
// game folder ("test_world/./a.jpg" gives "test_world/a.jpg"); nothing for a
// path that leaves the folder by its name (absolute, or through "..").
std::optional<std::string> package_path(const std::string& engine_path);

// Why the file at a path as the engine opens it lies outside the game folder,
// or nothing when it lies inside (or does not exist). A game folder is packaged
// and shipped as it is, so a name that climbs out of it, or a symbolic link on
// the way that points out of it, would ship someone else's file or a game
// that lacks it. The sentence names the path and where it leads.
std::optional<std::string> outside_game(const GameDir& game, const std::string& engine_path);

struct GameDirLoad {
    std::optional<GameDir> game;
    std::string error;  // when game is empty: the file and the problem, in words
};

// Reads and checks root/config.json exactly as the engine does at start-up.
GameDirLoad load_game_dir(const std::string& root);

enum class LinkKind {
    first_room,  // world.json's first_room
    exit,        // a key of a room's exits
    result,      // a kind entry whose result is "exit"
};

// One way from a room (or from world.json) to a room descriptor.
struct Link {
    LinkKind kind = LinkKind::exit;
    std::string from;      // room file name as named in descriptors; "" for world.json
    std::string key_path;  // "first_room", "exits.left", "actions[2].look.contents"
    std::string label;     // "left", or the record's index and kind: "2 look"
    std::string target;    // room file name, relative to the world directory
    // In a world with state, when the link leads on, as condition_text()
    // writes it ("door_open and not key"); "" for a link that always does.
    std::string when;
};

struct RoomNode {
    std::string file;  // relative to the world directory, as first named (or found)
    std::string path;  // as the engine opens it: world_dir + "/" + file
    // The parsed descriptor when it opened, parsed and passed the engine's
    // descriptor check; empty otherwise, with the reason in problem.
    std::optional<nlohmann::json> doc;
    // The bytes doc was parsed from, when the scan was asked to keep them (the
    // checker's positions come from them).
    std::string text;
    std::string problem;
    bool missing = false;  // no file at all (a broken link)
    // What the name a link gives is, when it is no room descriptor at all:
    // "a picture", "a directory", "an empty name"; "" otherwise.
    std::string not_room;
    bool reachable = false;  // reached from first_room through links
    bool named = false;      // some link names it (false: found only by the directory scan)
};

struct WorldGraph {
    std::string world_path;                   // world_dir + "/world.json"
    std::optional<nlohmann::json> world_doc;  // parsed and accepted world descriptor
    std::string world_problem;                // why world_doc is empty
    std::string first_room;
    // The state world.json declares (none when it declares none, or did not
    // load); rooms are checked against it as the engine checks them.
    StateDeclarations state;
    // Keyed by the room's file name in its normal form ("a/../b.json" and
    // "b.json" are one room): the engine opens both spellings of one file.
    std::map<std::string, RoomNode> rooms;
    std::vector<Link> links;  // in the order found: room by room, keys in document order

    // The node a link's target names, or nullptr.
    const RoomNode* room(const std::string& file) const;
};

// The pictures an accepted room can show, as the engine opens them (world_dir
// + "/" + name): its image, then, in a world with state, its variants' ones.
std::vector<std::string> room_pictures(const WorldGraph& graph, const GameDir& game,
                                       const RoomNode& node);
// The sound files a room names (its ambience and its variants, and the
// sounds of its exits and kinds), as the engine opens them: world_dir + "/" +
// the name; each once.
std::vector<std::string> room_sounds(const WorldGraph& graph, const GameDir& game,
                                     const RoomNode& node);

// The key under which a room file name is held in WorldGraph::rooms.
std::string room_key(const std::string& file);

// Follows every room reachable from first_room through exits and "exit"
// results, then reads every other *.json file under the world directory (but
// world.json) as a room that nothing reaches. Never throws; every file that
// cannot be read becomes a node with its problem.
class Progress;

// keep_text keeps each accepted descriptor's bytes in its node; a progress
// line, when given, counts the rooms read.
WorldGraph scan_world(const GameDir& game, bool keep_text = false, Progress* progress = nullptr);

}  // namespace tarnwick::authoring
