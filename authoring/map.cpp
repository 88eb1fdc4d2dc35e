/*
 * Draws a scanned world as a Graphviz graph for the map subcommand. run_map parses the arguments,
 * loads the game directory and scans its rooms and links. make_thumbnails then writes a small
 * picture of each room and collects the rooms whose picture cannot be loaded. map_dot turns the
 * graph and those results into DOT text, using write_node for each room's label table and edges_of
 * for the exits merged into two-way edges. The text is either saved as it is (.dot) or laid out
 * and rendered by Graphviz through render_dot. The thumbnails must be made before map_dot, because
 * the node labels refer to them by file name.
 */
#include "authoring/map.hpp"

#include <SDL_image.h>
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "authoring/commands.hpp"
#include "authoring/markup.hpp"
#include "core/configcheck.hpp"
#include "picture/picture.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

// The height follows the window's aspect ratio (see make_thumbnails). For a 1280×720 window,
// thumbnails are 160×90.
constexpr int kThumbWidth = 160;

const char* const kRed = "#c0392b";
const char* const kStartBlue = "#1f5fbf";

// A DOT double-quoted string.
std::string dot_string(const std::string& text) {
    // Only the quote and the backslash get a backslash in front of them. A newline becomes the two
    // characters \n, which DOT shows as a line break, so a"b gives "a\"b".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (c == '\n') {
            out += "\\n";  // a line break inside the label
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Text inside an HTML-like label, on one line.
std::string html(std::string text) {
    // Newlines become spaces first, so a name or message cannot split a row of the label table.
    // The rest is left to escape_html.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return escape_html(text);
}

// Breaks a long problem text into lines of about width characters for a label.
std::string wrapped_html(const std::string& text, std::size_t width = 36) {
    // Greedy wrapping on whitespace, so runs of spaces collapse into one. A word longer than width
    // is never broken and sits alone on its line. Each line is escaped on its own and the lines
    // are joined with <BR/>. Empty text gives an empty string.
    std::istringstream words(text);
    std::string word;
    std::string line;
    std::string out;
    while (words >> word) {
        // With width 36 and a line of 32 characters, the next word of 7 needs 32+1+7 = 40 > 36, so
        // the line is closed and that word starts the next one.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += html(line) + "<BR/>";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + html(line);
}

// The empty string for any other label means "no way back", and edges_of then leaves that exit
// unpaired.
std::string opposite(const std::string& direction) {
    static const std::map<std::string, std::string> kOpposite = {
        {"left", "right"}, {"right", "left"},       {"up", "down"},
        {"down", "up"},    {"forward", "backward"}, {"backward", "forward"}};
    const auto it = kOpposite.find(direction);
    return it == kOpposite.end() ? "" : it->second;
}

// One drawn edge. result marks a dashed "exit" result link. label is the exit's direction, or the
// result's text. head_label is set only when the matching exit back was merged into this edge.
struct Edge {
    std::string from, to;
    bool result = false;
    std::string label;       // single edge
    std::string head_label;  // the way back, for an exit pair drawn as one edge
    // Compares every field, so sorting gives one fixed order and the DOT text stays the same from
    // run to run.
    bool operator<(const Edge& o) const {
        return std::tie(from, to, result, label, head_label) <
               std::tie(o.from, o.to, o.result, o.label, o.head_label);
    }
};

// Builds the edges to draw. Result links pass through unchanged. Exits are merged with their way
// back when one exists.
std::vector<Edge> edges_of(const WorldGraph& graph) {
    std::vector<Edge> exits;
    std::vector<Edge> edges;
    for (const Link& link : graph.links) {
        // The first_room link is drawn separately, from the world.json node in map_dot.
        if (link.kind == LinkKind::first_room) {
            continue;
        }
        Edge e{room_key(link.from), room_key(link.target), link.kind == LinkKind::result,
               link.label, ""};
        (e.result ? edges : exits).push_back(e);
    }
    // Sorting first makes the pairing deterministic: the exit that sorts first takes the head of
    // the merged edge.
    std::sort(exits.begin(), exits.end());
    // Pair each exit with an unused exit of the other room that leads straight
    // back through the opposite side.
    std::vector<bool> used(exits.size(), false);
    for (std::size_t i = 0; i < exits.size(); ++i) {
        if (used[i]) {
            continue;
        }
        used[i] = true;
        Edge e = exits[i];
        const std::string back = opposite(e.label);
        // A self-loop (from == to) or a label with no opposite never pairs. Example: hall→kitchen
        // "right" finds kitchen→hall "left" later in the sorted list, marks it used and becomes
        // one edge with both labels.
        for (std::size_t j = i + 1; j < exits.size() && e.from != e.to && !back.empty(); ++j) {
            if (!used[j] && exits[j].from == e.to && exits[j].to == e.from &&
                exits[j].label == back) {
                used[j] = true;
                e.head_label = back;
                break;
            }
        }
        edges.push_back(e);
    }
    // Merged exits and result edges are sorted again together, so the final order does not depend
    // on which list an edge came from.
    std::sort(edges.begin(), edges.end());
    return edges;
}

void write_node(std::ostream& out, const std::string& key, const RoomNode& node,
                const WorldGraph& graph, const MapOptions& options) {
    // A room counts as the first room only when world.json was read, since first_room is otherwise
    // not known.
    const bool first = graph.world_doc && room_key(graph.first_room) == key;
    const auto picture_problem = options.picture_problems.find(key);
    std::string problem = node.problem;
    // The room's own problem wins. A picture problem is shown only for a room that has none.
    if (problem.empty() && picture_problem != options.picture_problems.end()) {
        problem = "picture: " + picture_problem->second;
    }
    // The outer angle brackets make this an HTML-like label in DOT, so the table markup is read as
    // layout and not as text.
    std::string label = "<<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"2\">";
    if (options.thumbs.count(key) != 0) {
        // The path is relative. render_dot sets imagepath to the output's folder so that Graphviz
        // resolves it there.
        label += "<TR><TD><IMG SRC=\"" + html(options.thumbs_dir + "/" + thumbnail_name(key)) +
                 "\"/></TD></TR>";
    }
    label += "<TR><TD><B>" + html(node.file) + "</B></TD></TR>";
    if (first) {
        label += "<TR><TD>first room</TD></TR>";
    }
    if (node.missing) {
        label += "<TR><TD>missing file</TD></TR>";
    } else if (!problem.empty()) {
        label += "<TR><TD><FONT POINT-SIZE=\"9\">" + wrapped_html(problem) + "</FONT></TD></TR>";
    }
    if (!node.reachable) {
        label += "<TR><TD><I>unreached</I></TD></TR>";
    }
    label += "</TABLE>>";

    // The styles exclude each other in this order: missing file, then problem, then unreached.
    std::vector<std::string> attrs = {"label=" + label};
    if (node.missing) {
        attrs.insert(attrs.end(),
                     {"color=\"" + std::string(kRed) + "\"",
                      "fontcolor=\"" + std::string(kRed) + "\"", "style=\"rounded,dashed\""});
    } else if (!problem.empty()) {
        attrs.insert(attrs.end(), {"color=\"" + std::string(kRed) + "\"", "fillcolor=\"#f9d6d2\"",
                                   "penwidth=2"});
    } else if (!node.reachable) {
        attrs.insert(attrs.end(), {"fillcolor=\"#e4e4e4\"", "fontcolor=\"#555555\"",
                                   "style=\"rounded,filled,dashed\""});
    }
    // The first-room colour and pen width are appended after any style chosen above.
    if (first) {
        attrs.insert(attrs.end(), {"color=\"" + std::string(kStartBlue) + "\"", "penwidth=3"});
    }
    // The node ID goes through the same dot_string(room_key) quoting as the edge endpoints, so
    // both refer to the same node.
    out << "  " << dot_string(key) << " [";
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        out << (i == 0 ? "" : ", ") << attrs[i];
    }
    out << "];\n";
}

}  // namespace

// ".json" is removed only when something stands before it. Slashes, backslashes, spaces and quotes
// become "_", so "cellar/well.json" gives "cellar_well.png".
std::string thumbnail_name(const std::string& key) {
    std::string name = key;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
        name.resize(name.size() - 5);
    }
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ' ' || c == '"') {
            c = '_';
        }
    }
    return name + ".png";
}

// Writes, in order: the graph defaults, the world.json node, the reachable rooms, the unreached
// rooms in a cluster, and then the edges. std::map order and edges_of's sorting keep the text
// stable.
std::string map_dot(const WorldGraph& graph, const MapOptions& options) {
    std::ostringstream out;
    out << "digraph world {\n"
        << "  graph [rankdir=LR, nodesep=0.35, ranksep=0.9, fontname=\"DejaVu Sans\", "
           "fontsize=12];\n"
        << "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#f6f3ec\", "
           "fontname=\"DejaVu Sans\", fontsize=11, margin=0.05];\n"
        << "  edge [fontname=\"DejaVu Sans\", fontsize=10, color=\"#444444\"];\n";

    // world.json, pointing at the first room.
    std::string world_label = "world.json";
    // With world.json loaded, its node shows the world's name in blue. Otherwise it shows why the
    // file could not be used, in red.
    if (graph.world_doc) {
        world_label += "\n" + (*graph.world_doc)["name"].get<std::string>();
        out << "  \"world.json\" [shape=note, fillcolor=\"#dde8f7\", color=\"" << kStartBlue
            << "\", label=" << dot_string(world_label) << "];\n";
    } else {
        world_label += "\n" + graph.world_problem;
        out << "  \"world.json\" [shape=note, fillcolor=\"#f9d6d2\", color=\"" << kRed
            << "\", fontcolor=\"" << kRed << "\", label=" << dot_string(world_label) << "];\n";
    }

    // Reachable rooms come first and at top level. Unreached ones are written below, inside a
    // dashed cluster.
    for (const auto& [key, node] : graph.rooms) {
        if (node.reachable) {
            write_node(out, key, node, graph, options);
        }
    }
    bool any_unreached = false;
    for (const auto& entry : graph.rooms) {
        any_unreached = any_unreached || !entry.second.reachable;
    }
    if (any_unreached) {
        // Graphviz draws a subgraph as a framed group only when its name starts with "cluster".
        out << "  subgraph cluster_unreached {\n"
            << "    label=\"not reached from the first room\"; style=dashed; color=\"#888888\"; "
               "fontcolor=\"#555555\";\n";
        for (const auto& [key, node] : graph.rooms) {
            if (!node.reachable) {
                // Only indentation, so the cluster's nodes read as nested in the DOT text.
                out << "  ";
                write_node(out, key, node, graph, options);
            }
        }
        out << "  }\n";
    }

    if (graph.world_doc) {
        out << "  \"world.json\" -> " << dot_string(room_key(graph.first_room)) << " [color=\""
            << kStartBlue << "\", penwidth=2, label=\"first_room\"];\n";
    }
    // Result edges are dashed purple. A merged exit pair is drawn with arrows at both ends, the
    // tail label at the from room and the head label at the to room. A plain exit carries its
    // label in the middle.
    for (const Edge& e : edges_of(graph)) {
        out << "  " << dot_string(e.from) << " -> " << dot_string(e.to) << " [";
        if (e.result) {
            out << "label=" << dot_string(e.label) << ", style=dashed, color=\"#7a4fb0\", "
                << "fontcolor=\"#7a4fb0\"";
        } else if (!e.head_label.empty()) {
            out << "dir=both, taillabel=" << dot_string(e.label)
                << ", headlabel=" << dot_string(e.head_label) << ", labeldistance=2.2";
        } else {
            out << "label=" << dot_string(e.label);
        }
        // An edge to a room that is not in the graph (null) keeps the default colour. Only an edge
        // into a room whose file is missing turns red.
        const RoomNode* target = graph.room(e.to);
        if (target != nullptr && target->missing) {
            out << ", color=\"" << kRed << "\", fontcolor=\"" << kRed << "\"";
        }
        out << "];\n";
    }
    out << "}\n";
    return out.str();
}

namespace {

// The game directory defaults to the current one. output stays empty until -o is given, and
// run_map refuses to run without it.
struct MapArgs {
    std::string game = ".";
    std::string output;
};

void map_usage(std::ostream& out) {
    out << "usage: tarnwick-world map [GAME_DIR] -o FILE\n\n"
           "Draws the rooms of the world in GAME_DIR (default: the current directory)\n"
           "and the exits between them with Graphviz. The output format follows FILE's\n"
           "extension: .svg, .png, .pdf, or .dot for the graph text itself. Room\n"
           "thumbnails are written to a folder beside FILE (map.svg: map-thumbs/).\n";
}

// Writes a small picture of each loadable room, stretched as the engine
// stretches it to the window and then scaled down, and records the rooms whose
// picture the engine could not load.
MapOptions make_thumbnails(const GameDir& game, const WorldGraph& graph, const fs::path& out_dir,
                           const std::string& thumbs_dir) {
    MapOptions options;
    options.thumbs_dir = thumbs_dir;
    const Size window = window_size(game.config);
    // Each std::max(1, …) keeps the thumbnail at least one pixel tall and avoids a division by
    // zero when the window width is 0.
    const Size thumb{kThumbWidth, std::max(1, kThumbWidth * window.h / std::max(1, window.w))};
    std::error_code ec;
    // A failure here is not reported by itself. Each thumbnail write then fails below and is
    // reported there.
    fs::create_directories(out_dir / thumbs_dir, ec);
    for (const auto& [key, node] : graph.rooms) {
        // Rooms without a document (missing or unreadable) have no picture name to look at.
        if (!node.doc) {
            continue;
        }
        const std::string image = (*node.doc)["image"].get<std::string>();
        const std::string picture = game.fs_path(game.world_dir + "/" + image);
        // The file check runs first and decoding second, and either failure is recorded under the
        // room's key with the picture's name in front.
        if (const auto problem = picture_file_problem(picture)) {
            options.picture_problems[key] = image + ": " + *problem;
            continue;
        }
        ImageDecode decoded = decode_image(picture, window);
        if (!decoded.image) {
            options.picture_problems[key] = image + ": " + decoded.error;
            continue;
        }
        const SurfacePtr small = stretch_surface(decoded.image->surface.get(), thumb);
        const std::string file = (out_dir / thumbs_dir / thumbnail_name(key)).string();
        // A key is added to thumbs only when its PNG was saved, so write_node never points a label
        // at a file that was not written. A failed save only warns, and the map is still drawn.
        if (small && IMG_SavePNG(small.get(), file.c_str()) == 0) {
            options.thumbs.insert(key);
        } else {
            std::cerr << "tarnwick-world map: cannot write " << file << ": " << SDL_GetError()
                      << "\n";
        }
    }
    return options;
}

// Lays the graph out with Graphviz's dot and renders it in format to path.
bool render_dot(const std::string& dot, const std::string& format, const fs::path& path,
                const fs::path& image_dir) {
    // agmemread parses the DOT text. Every path out of the function frees the graph and the
    // context, and a layout is freed only if it was made.
    GVC_t* gvc = gvContext();
    Agraph_t* g = agmemread(dot.c_str());
    if (g == nullptr) {
        gvFreeContext(gvc);
        std::cerr << "tarnwick-world map: Graphviz could not read the graph\n";
        return false;
    }
    // Thumbnail paths in the labels are relative to the output's folder.
    std::string dir = image_dir.empty() ? "." : image_dir.string();
    // The C API takes char*, hence the const_cast. An empty folder (output in the current
    // directory) becomes ".".
    agattr(g, AGRAPH, const_cast<char*>("imagepath"), dir.data());
    bool ok = gvLayout(gvc, g, "dot") == 0;
    if (ok) {
        ok = gvRenderFilename(gvc, g, format.c_str(), path.string().c_str()) == 0;
        gvFreeLayout(gvc, g);
    }
    agclose(g);
    gvFreeContext(gvc);
    if (!ok) {
        std::cerr << "tarnwick-world map: Graphviz could not draw " << path.string() << "\n";
    }
    return ok;
}

}  // namespace

int run_map(const Args& args) {
    MapArgs parsed;
    bool have_game = false;
    // -h answers at once, even when other arguments are wrong. Any other argument starting with
    // "-" is refused. The first argument without a dash is the game directory, and a second one is
    // an error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            map_usage(std::cout);
            return kToolOk;
        }
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) {
                std::cerr << "tarnwick-world map: -o needs a file name\n";
                return kToolCannotRun;
            }
            // A later -o replaces an earlier one.
            parsed.output = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tarnwick-world map: unknown option " << a << "\n\n";
            map_usage(std::cerr);
            return kToolCannotRun;
        } else if (!have_game) {
            parsed.game = a;
            have_game = true;
        } else {
            std::cerr << "tarnwick-world map: more than one game directory given\n";
            return kToolCannotRun;
        }
    }
    if (parsed.output.empty()) {
        std::cerr << "tarnwick-world map: no output file given (-o FILE)\n\n";
        map_usage(std::cerr);
        return kToolCannotRun;
    }
    const fs::path output(parsed.output);
    const std::string ext = output.extension().string();
    // The test is case-sensitive, so "MAP.SVG" is refused.
    if (ext != ".svg" && ext != ".png" && ext != ".pdf" && ext != ".dot") {
        std::cerr << "tarnwick-world map: " << parsed.output
                  << ": the file name must end in .svg, .png, .pdf or .dot\n";
        return kToolCannotRun;
    }
    GameDirLoad loaded = load_game_dir(parsed.game);
    if (!loaded.game) {
        std::cerr << "tarnwick-world map: " << loaded.error << "\n";
        return kToolCannotRun;
    }
    const WorldGraph graph = scan_world(*loaded.game);
    // For a bare "map.svg" the parent path is empty, so the thumbnails go to "map-thumbs" in the
    // current directory.
    const fs::path out_dir = output.parent_path();
    // The thumbnails are made even for .dot output, and the DOT text refers to them relative to
    // the output's folder.
    const MapOptions options =
        make_thumbnails(*loaded.game, graph, out_dir, output.stem().string() + "-thumbs");
    const std::string dot = map_dot(graph, options);
    if (ext == ".dot") {
        std::ofstream file(output, std::ios::binary);
        file << dot;
        file.close();
        // Checking after close catches a failure to open as well as a failed write or flush.
        if (!file) {
            std::cerr << "tarnwick-world map: cannot write " << parsed.output << "\n";
            return kToolCannotRun;
        }
    } else if (!render_dot(dot, ext.substr(1), output, out_dir)) {
        return kToolCannotRun;
    }
    // The count includes unreached and missing rooms.
    std::cout << "Wrote " << parsed.output << " (" << graph.rooms.size() << " rooms)\n";
    return kToolOk;
}

}  // namespace tarnwick::authoring
