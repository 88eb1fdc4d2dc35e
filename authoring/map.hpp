#pragma once

#include <map>
#include <set>
#include <string>

#include "authoring/gamedir.hpp"

// The world's rooms and links as a Graphviz graph: one node per room, one edge
// per exit (an exit pair that goes both ways is one edge) and one dashed edge
// per "exit" result. Graphviz lays it out; this module only writes the DOT.

namespace tarnwick::authoring {

struct MapOptions {
    // Folder, relative to the output's own folder, holding one thumbnail PNG
    // per room (see thumbnail_name); empty: no thumbnails.
    std::string thumbs_dir;
    // Rooms (by key) whose thumbnail was written.
    std::set<std::string> thumbs;
    // Rooms (by key) whose picture the engine would fail to load, with why.
    std::map<std::string, std::string> picture_problems;
};

// The file name of a room's thumbnail inside MapOptions::thumbs_dir.
std::string thumbnail_name(const std::string& room_key);

// The DOT text: nodes and edges sorted by name, so the same world always gives
// the same text and an edit shows as a small diff.
std::string map_dot(const WorldGraph& graph, const MapOptions& options);

}  // namespace tarnwick::authoring
