#pragma once

#include <map>
#include <string>

#include "common/gamedir.hpp"
#include "common/tool.hpp"

// The world's rooms and links as a Graphviz graph: one node per room, one edge
// per exit (an exit pair that goes both ways is one edge) and one dashed edge
// per "exit" result. Graphviz lays it out; this module only writes the DOT.

namespace tarnwick::authoring {

// tarnwick-world map.
int run_map(const Args& args);

struct MapOptions {
    // Folder, relative to the output's own folder, holding one thumbnail PNG
    // per distinct picture; empty: no thumbnails.
    std::string thumbs_dir;
    // Rooms (by key) with a thumbnail, with its file name inside thumbs_dir
    // (the picture's name, see output_names()); rooms showing one picture
    // share its thumbnail.
    std::map<std::string, std::string> thumbs;
    // Written into the graph as its imagepath, the folder the thumbnail paths
    // are relative to, so that the DOT text renders from any working
    // directory; empty: left out.
    std::string imagepath;
    // Rooms (by key) whose picture the engine would fail to load, with why.
    std::map<std::string, std::string> picture_problems;
};

// How the map is laid out. dot's layered layout reads best, but its work
// grows far faster than the graph when many links cross many ranks (a ring
// of rooms cross-linked by "exit" results): past a budget of nodes, counting
// the points dot adds where an edge crosses a rank, the force-directed sfdp
// layout is used, and the links lose their labels when they are many.
struct MapLayout {
    std::string engine = "dot";
    std::size_t layered_nodes = 0;  // nodes dot would lay out, estimated
    std::size_t rooms = 0;
    std::size_t edges = 0;
    bool edge_labels = true;
};
MapLayout choose_layout(const WorldGraph& graph);

// What to tell the user about a simpler layout; "" for dot's own.
std::string layout_note(const MapLayout& layout);

// The DOT text: nodes and edges sorted by name, so the same world always gives
// the same text and an edit shows as a small diff.
std::string map_dot(const WorldGraph& graph, const MapOptions& options);

}  // namespace tarnwick::authoring
