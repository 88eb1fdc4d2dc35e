#include "views/map.hpp"

#include <SDL_image.h>
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/markup.hpp"
#include "common/progress.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "core/configcheck.hpp"
#include "output/cache.hpp"
#include "output/names.hpp"
#include "output/png.hpp"
#include "output/writer.hpp"
#include "picture/picture.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbWidth = 160;
// The record of the thumbnails made, inside their folder.
const char* const kThumbCache = ".tarnwick-cache.json";
// The record of the drawings made (map.svg...), beside it.
const char* const kDrawingCache = ".tarnwick-drawings.json";

const char* const kRed = "#c0392b";
const char* const kStartBlue = "#1f5fbf";
// Exits that lead on only while a condition holds.
const char* const kGatedAmber = "#b86e00";

// Layouts with more nodes than this (rooms, and the points dot adds where an
// edge crosses a rank) go to the force-directed layout: dot's crossing
// reduction and positioning grow much faster than the graph beyond it.
constexpr std::size_t kLayeredLayoutBudget = 2000;
// Edge labels past this many are left out of the simpler layout: placing them
// costs more than the layout itself.
constexpr std::size_t kFallbackEdgeLabels = 300;
// Past this many rooms the simpler layout's overlap removal (Graphviz's prism)
// makes 10 attempts rather than up to 1,000: on 10,000 rooms that takes 6 s
// rather than 15, and leaves about one room in ten touching a neighbour.
constexpr std::size_t kFullOverlapRemoval = 3000;

// A DOT double-quoted string of text that display_text() made safe, but for
// line breaks put in by this file, which become label line breaks. Only the
// quote needs its backslash for the parser; a backslash is doubled so that
// Graphviz's label escapes (\N, \G, \l...) stay plain text.
std::string dot_string(const std::string& safe) {
    std::string out = "\"";
    for (const char c : safe) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// World text as a DOT string: anything that cannot be shown is replaced.
std::string dot_text(const std::string& text) {
    return dot_string(display_text(text));
}

// Text inside an HTML-like label, made safe by display_text(). Graphviz
// still reads its label escapes (\N, \G...) in such text, after the
// entities: a backslash is doubled to stay a backslash.
std::string html_safe(const std::string& safe) {
    std::string out;
    for (const char c : escape_html(safe)) {
        out += c;
        if (c == '\\') {
            out += c;
        }
    }
    return out;
}

// World text inside an HTML-like label.
std::string html(const std::string& text) {
    return html_safe(display_text(text));
}

// Breaks a long problem text into lines of about width bytes for a label.
std::string wrapped_html(const std::string& text, std::size_t width = 36) {
    const std::string safe = display_text(text);
    std::string out;
    std::string line;
    std::size_t start = 0;
    while (start <= safe.size()) {
        std::size_t end = safe.find(' ', start);
        if (end == std::string::npos) {
            end = safe.size();
        }
        const std::string word = safe.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += html_safe(line) + "<BR/>";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + html_safe(line);
}

struct Edge {
    std::string from, to;
    bool result = false;
    bool gated = false;      // leads on only while a condition holds
    std::string label;       // single edge
    std::string head_label;  // the way back, for an exit pair drawn as one edge
    bool operator<(const Edge& o) const {
        return std::tie(from, to, result, gated, label, head_label) <
               std::tie(o.from, o.to, o.result, o.gated, o.label, o.head_label);
    }
};

// All the ways between two rooms of one sort are one edge, so that the labels
// of parallel edges never lie on top of each other: the exits from a to b and
// from b to a are one edge, with an arrow at each end when they go both ways
// and the exits of the room at each end labelled there ("left, up"); the
// "exit" results from a to b are one dashed edge, labelled with each record.
// The ways that lead on only while a condition holds are edges of their own,
// dotted, each label saying when, and never drawn with a way back.
std::vector<Edge> edges_of(const WorldGraph& graph) {
    // By (from, to, result, gated): the labels, in the order found.
    std::map<std::tuple<std::string, std::string, bool, bool>, std::vector<std::string>> ways;
    for (const Link& link : graph.links) {
        if (link.kind == LinkKind::first_room) {
            continue;
        }
        ways[{room_key(link.from), room_key(link.target), link.kind == LinkKind::result,
              !link.when.empty()}]
            .push_back(link.label);
    }
    const auto joined = [](const std::vector<std::string>& labels) {
        std::string out;
        for (const std::string& l : labels) {
            out += (out.empty() ? "" : ", ") + l;
        }
        return out;
    };
    std::vector<Edge> edges;
    for (const auto& [way, labels] : ways) {
        const auto& [from, to, result, gated] = way;
        Edge e{from, to, result, gated, joined(labels), ""};
        if (!result && !gated && from != to) {
            const auto back = ways.find({to, from, false, false});
            if (back != ways.end()) {
                if (to < from) {
                    continue;  // drawn with the way back, from the room first in order
                }
                e.head_label = joined(back->second);
            }
        }
        edges.push_back(std::move(e));
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

// The DOT name of each node: the room's file name made safe to show, made
// unique again where two names became one ("world.json" is the world's own).
std::map<std::string, std::string> node_ids(const WorldGraph& graph) {
    std::map<std::string, std::string> ids;
    std::set<std::string> taken{"world.json"};
    for (const auto& entry : graph.rooms) {
        const std::string base = display_text(entry.first);
        std::string id = base;
        for (int n = 2; !taken.insert(id).second; ++n) {
            id = base + " (" + std::to_string(n) + ")";
        }
        ids[entry.first] = id;
    }
    return ids;
}

void write_node(std::ostream& out, const std::string& id, const std::string& key,
                const RoomNode& node, const WorldGraph& graph, const MapOptions& options) {
    const bool first = graph.world_doc && room_key(graph.first_room) == key;
    const auto picture_problem = options.picture_problems.find(key);
    std::string problem = node.problem;
    if (problem.empty() && picture_problem != options.picture_problems.end()) {
        problem = "picture: " + picture_problem->second;
    }
    std::string label = "<<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"2\">";
    const auto thumb = options.thumbs.find(key);
    if (thumb != options.thumbs.end()) {
        label += "<TR><TD><IMG SRC=\"" + html(options.thumbs_dir + "/" + thumb->second) +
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
    if (first) {
        attrs.insert(attrs.end(), {"color=\"" + std::string(kStartBlue) + "\"", "penwidth=3"});
    }
    out << "  " << dot_string(id) << " [";
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        out << (i == 0 ? "" : ", ") << attrs[i];
    }
    out << "];\n";
}

// How many nodes dot would lay out: the rooms, and one more for every rank an
// edge crosses. Ranked as dot ranks, roughly: cycles broken where a depth-first
// walk from world.json finds them, then each node one rank (two, when edges
// carry labels) after its furthest predecessor. dot's own ranking is never
// worse than this, so the count errs on the side of the simpler layout.
std::size_t layered_layout_nodes(const WorldGraph& graph, const std::vector<Edge>& edges) {
    std::map<std::string, std::size_t> index;
    index.emplace("", 0);  // world.json
    for (const auto& entry : graph.rooms) {
        index.emplace(entry.first, index.size());
    }
    const std::size_t n = index.size();
    std::vector<std::pair<std::size_t, std::size_t>> arcs;
    if (graph.world_doc) {
        arcs.emplace_back(0, index.at(room_key(graph.first_room)));
    }
    for (const Edge& e : edges) {
        arcs.emplace_back(index.at(e.from), index.at(e.to));
    }
    std::vector<std::vector<std::size_t>> out(n);
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        out[arcs[k].first].push_back(k);
    }
    // Depth-first, without recursion: an arc to a node still on the walk's
    // path closes a cycle and is turned round.
    std::vector<int> state(n, 0);  // 0 unseen, 1 on the path, 2 done
    std::vector<bool> reversed(arcs.size(), false);
    for (std::size_t root = 0; root < n; ++root) {
        if (state[root] != 0) {
            continue;
        }
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty()) {
            auto& [v, next] = stack.back();
            if (next == out[v].size()) {
                state[v] = 2;
                stack.pop_back();
                continue;
            }
            const std::size_t k = out[v][next++];
            const std::size_t w = arcs[k].second;
            if (state[w] == 1) {
                reversed[k] = true;
            } else if (state[w] == 0) {
                state[w] = 1;
                stack.emplace_back(w, 0);
            }
        }
    }
    // Longest paths over what is now acyclic, in topological order.
    std::vector<std::vector<std::size_t>> succ(n);
    std::vector<std::size_t> indegree(n, 0);
    for (std::size_t k = 0; k < arcs.size(); ++k) {
        auto [a, b] = arcs[k];
        if (reversed[k]) {
            std::swap(a, b);
        }
        if (a != b) {
            succ[a].push_back(b);
            ++indegree[b];
        }
    }
    const std::size_t step = edges.empty() ? 1 : 2;
    std::vector<std::size_t> rank(n, 0);
    std::vector<std::size_t> ready;
    for (std::size_t v = 0; v < n; ++v) {
        if (indegree[v] == 0) {
            ready.push_back(v);
        }
    }
    while (!ready.empty()) {
        const std::size_t v = ready.back();
        ready.pop_back();
        for (const std::size_t w : succ[v]) {
            rank[w] = std::max(rank[w], rank[v] + step);
            if (--indegree[w] == 0) {
                ready.push_back(w);
            }
        }
    }
    std::size_t nodes = n;
    for (const auto& [a, b] : arcs) {
        const std::size_t span = rank[a] > rank[b] ? rank[a] - rank[b] : rank[b] - rank[a];
        nodes += span > 1 ? span - 1 : 0;
    }
    return nodes;
}

MapLayout layout_for(const WorldGraph& graph, const std::vector<Edge>& edges) {
    MapLayout layout;
    layout.edges = edges.size();
    layout.rooms = graph.rooms.size();
    layout.layered_nodes = layered_layout_nodes(graph, edges);
    if (layout.layered_nodes > kLayeredLayoutBudget) {
        layout.engine = "sfdp";
        layout.edge_labels = edges.size() <= kFallbackEdgeLabels;
    }
    return layout;
}

// The DOT text of the graph whose edges and layout are given (a big world's
// edges are worked out once, not once for each use).
std::string dot_of(const WorldGraph& graph, const MapOptions& options,
                   const std::vector<Edge>& edges, const MapLayout& layout) {
    const std::map<std::string, std::string> ids = node_ids(graph);
    std::ostringstream out;
    out << "digraph world {\n";
    if (layout.engine == "dot") {
        // The iteration limits keep dot's ranking, crossing reduction and
        // positioning within a bound on graphs near the budget. Every layout
        // is drawn at most 150 inches a side, so that a PNG or PDF of a huge
        // world stays within what a picture (and memory) can hold.
        out << "  graph [rankdir=LR, nodesep=0.35, ranksep=0.9, fontname=\"DejaVu Sans\", "
               "fontsize=12, nslimit=4, nslimit1=4, mclimit=0.5, searchsize=30, "
               "size=\"150,150\"];\n";
    } else {
        out << "  graph [layout=" << layout.engine
            << ", overlap=" << (layout.rooms > kFullOverlapRemoval ? "prism10" : "prism")
            << ", splines=false, outputorder=edgesfirst, size=\"150,150\", "
               "fontname=\"DejaVu Sans\", fontsize=12, labelloc=t, label="
            << dot_string(layout_note(layout)) << "];\n";
    }
    if (!options.imagepath.empty()) {
        out << "  graph [imagepath=" << dot_string(options.imagepath) << "];\n";
    }
    out << "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#f6f3ec\", "
           "fontname=\"DejaVu Sans\", fontsize=11, margin=0.05];\n"
        << "  edge [fontname=\"DejaVu Sans\", fontsize=10, color=\"#444444\"];\n";

    // world.json, pointing at the first room.
    if (graph.world_doc) {
        out << "  \"world.json\" [shape=note, fillcolor=\"#dde8f7\", color=\"" << kStartBlue
            << "\", label="
            << dot_string("world.json\n" +
                          display_text((*graph.world_doc)["name"].get<std::string>()))
            << "];\n";
    } else {
        out << "  \"world.json\" [shape=note, fillcolor=\"#f9d6d2\", color=\"" << kRed
            << "\", fontcolor=\"" << kRed
            << "\", label=" << dot_string("world.json\n" + display_text(graph.world_problem))
            << "];\n";
    }

    for (const auto& [key, node] : graph.rooms) {
        if (node.reachable) {
            write_node(out, ids.at(key), key, node, graph, options);
        }
    }
    bool any_unreached = false;
    for (const auto& entry : graph.rooms) {
        any_unreached = any_unreached || !entry.second.reachable;
    }
    if (any_unreached) {
        out << "  subgraph cluster_unreached {\n"
            << "    label=\"not reached from the first room\"; style=dashed; color=\"#888888\"; "
               "fontcolor=\"#555555\";\n";
        for (const auto& [key, node] : graph.rooms) {
            if (!node.reachable) {
                out << "  ";
                write_node(out, ids.at(key), key, node, graph, options);
            }
        }
        out << "  }\n";
    }

    const auto label = [&](const char* attr, const std::string& text) {
        return layout.edge_labels ? std::string(attr) + "=" + dot_text(text) : std::string();
    };
    const auto attrs = [](const std::vector<std::string>& list) {
        std::string joined;
        for (const std::string& a : list) {
            if (!a.empty()) {
                joined += (joined.empty() ? "" : ", ") + a;
            }
        }
        return joined;
    };
    if (graph.world_doc) {
        out << "  \"world.json\" -> " << dot_string(ids.at(room_key(graph.first_room))) << " ["
            << attrs({"color=\"" + std::string(kStartBlue) + "\"", "penwidth=2",
                      label("label", "first_room")})
            << "];\n";
    }
    for (const Edge& e : edges) {
        std::vector<std::string> list;
        if (e.result) {
            list = {label("label", e.label), e.gated ? "style=dotted" : "style=dashed",
                    "color=\"#7a4fb0\"", "fontcolor=\"#7a4fb0\""};
        } else if (e.gated) {
            list = {label("label", e.label), "style=dotted", "penwidth=1.5",
                    "color=\"" + std::string(kGatedAmber) + "\"",
                    "fontcolor=\"" + std::string(kGatedAmber) + "\""};
        } else if (!e.head_label.empty()) {
            list = {"dir=both", label("taillabel", e.label), label("headlabel", e.head_label),
                    layout.edge_labels ? "labeldistance=2.2" : ""};
        } else {
            list = {label("label", e.label)};
        }
        const RoomNode* target = graph.room(e.to);
        if (target != nullptr && target->missing) {
            list.insert(list.end(), {"color=\"" + std::string(kRed) + "\"",
                                     "fontcolor=\"" + std::string(kRed) + "\""});
        }
        out << "  " << dot_string(ids.at(e.from)) << " -> " << dot_string(ids.at(e.to)) << " ["
            << attrs(list) << "];\n";
    }
    out << "}\n";
    return out.str();
}

}  // namespace

MapLayout choose_layout(const WorldGraph& graph) {
    return layout_for(graph, edges_of(graph));
}

std::string map_dot(const WorldGraph& graph, const MapOptions& options) {
    const std::vector<Edge> edges = edges_of(graph);
    return dot_of(graph, options, edges, layout_for(graph, edges));
}

std::string layout_note(const MapLayout& layout) {
    if (layout.engine == "dot") {
        return "";
    }
    std::string note = "Drawn with a simpler layout (Graphviz " + layout.engine +
                       "): laid out in layers, these " + std::to_string(layout.rooms) +
                       " rooms and " + std::to_string(layout.edges) + " links would need about " +
                       std::to_string(layout.layered_nodes) + " nodes, more than the " +
                       std::to_string(kLayeredLayoutBudget) +
                       " that layout handles in reasonable time";
    if (!layout.edge_labels) {
        note += "; the links are not labelled";
    }
    return note;
}

namespace {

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

// Writes a small picture of each distinct picture the rooms show, stretched as
// the engine stretches it to the window and then scaled down, and records the
// rooms whose picture the engine could not load. A picture unchanged since an
// earlier run into the same folder (same path, size, times, window) is not
// decoded again: its thumbnail, or the problem found, comes from the cache.
// inputs gets what the thumbnails were made from, for the drawing's own cache.
MapOptions make_thumbnails(const GameDir& game, const WorldGraph& graph, const OutputDir& out,
                           const std::string& thumbs_dir, Progress& progress, std::string& inputs) {
    MapOptions options;
    options.thumbs_dir = thumbs_dir;
    const Size window = window_size(game.config);
    const Size thumb{kThumbWidth, std::max(1, kThumbWidth * window.h / std::max(1, window.w))};
    // The pictures, by the key of their path as the engine opens it, with
    // their name as the rooms give it (relative to the world directory).
    std::map<std::string, std::string> pictures;
    for (const auto& [key, node] : graph.rooms) {
        if (node.doc) {
            const std::string image = (*node.doc)["image"].get<std::string>();
            pictures.emplace(room_key(game.fs_path(game.world_dir + "/" + image)), image);
        }
    }
    std::vector<std::string> names_in;
    names_in.reserve(pictures.size());
    for (const auto& entry : pictures) {
        names_in.push_back(room_key(entry.second));
    }
    const std::map<std::string, std::string> names =
        output_names(names_in, ".png", NameStyle::plain);
    OutputCache cache(out, thumbs_dir + "/" + kThumbCache);
    const std::string size_key = "thumb " + std::to_string(thumb.w) + "x" +
                                 std::to_string(thumb.h) + " of " + std::to_string(window.w) + "x" +
                                 std::to_string(window.h) + " " + program_identity() + " ";
    // Each picture's thumbnail name, or its problem; one picture at a time,
    // so that memory holds one decoded picture however many there are.
    struct Made {
        std::string file;
        std::string problem;
    };
    std::map<std::string, Made> made;
    for (const auto& [picture, image] : pictures) {
        const std::string key = size_key + file_identity(picture);
        inputs.append(picture).append("\n").append(key).append("\n");
        const std::string rel = thumbs_dir + "/" + names.at(room_key(image));
        Made& m = made[picture];
        if (const OutputCache::Hit hit = cache.find(picture, key); hit.found) {
            m = {hit.file.empty() ? "" : names.at(room_key(image)), hit.problem};
            continue;
        }
        SurfacePtr small;
        if (const auto problem = picture_file_problem(picture)) {
            m.problem = *problem;
        } else if (ImageDecode decoded = decode_image(picture, window); !decoded.image) {
            m.problem = decoded.error;
        } else {
            small = stretch_surface(decoded.image->surface.get(), thumb);
        }
        if (!m.problem.empty()) {
            cache.record(picture, key, "", m.problem);
            continue;
        }
        std::string error;
        if (small && write_png(out, rel, small.get(), error) == WriteStatus::ok) {
            m.file = names.at(room_key(image));
            cache.record(picture, key, rel);
        } else {
            if (!small) {
                error = "cannot write " + out.shown(rel) + ": " + SDL_GetError();
            }
            progress.print("tarnwick-world map: " + terminal_safe(error));
        }
    }
    for (const auto& [key, node] : graph.rooms) {
        progress.advance();
        if (!node.doc) {
            continue;
        }
        const std::string image = (*node.doc)["image"].get<std::string>();
        const Made& m = made.at(room_key(game.fs_path(game.world_dir + "/" + image)));
        if (!m.problem.empty()) {
            options.picture_problems[key] = image + ": " + m.problem;
        } else if (!m.file.empty()) {
            options.thumbs.emplace(key, m.file);
        }
    }
    std::string error;
    if (cache.save(error, OutputCache::Stale::remove) != WriteStatus::ok) {
        progress.print("tarnwick-world map: " + terminal_safe(error));
    }
    return options;
}

// One Graphviz context for the whole process, never freed. Graphviz's pango
// text plugin remembers a pointer to the last font name it measured, and that
// name lives in the context's font table: freeing the context and laying out
// again in a new one (the preview, the tests) makes the plugin read freed memory.
GVC_t* graphviz_context() {
    static GVC_t* const gvc = gvContext();
    return gvc;
}

// Lays the graph out with Graphviz and renders it in format to file in out;
// on failure, error says why.
bool render_dot(const std::string& dot, const std::string& format, const OutputDir& out,
                const std::string& file, const std::string& image_dir, std::string& error) {
    GVC_t* gvc = graphviz_context();
    Agraph_t* g = agmemread(dot.c_str());
    if (g == nullptr) {
        error = "Graphviz could not read the graph";
        return false;
    }
    // Thumbnail paths in the labels are relative to the output's folder.
    std::string dir = image_dir.empty() ? "." : image_dir;
    agattr(g, AGRAPH, const_cast<char*>("imagepath"), dir.data());
    const char* engine = agget(g, const_cast<char*>("layout"));
    bool ok = gvLayout(gvc, g, engine != nullptr && *engine != '\0' ? engine : "dot") == 0;
    if (ok) {
        ok = out.write(
                 file,
                 [&](std::FILE* f, std::string& why) {
                     if (gvRender(gvc, g, format.c_str(), f) != 0) {
                         why = "Graphviz could not draw it";
                         return false;
                     }
                     return true;
                 },
                 error) == WriteStatus::ok;
        gvFreeLayout(gvc, g);
    } else {
        error = "Graphviz could not lay out " + out.shown(file);
    }
    agclose(g);
    return ok;
}

}  // namespace

int run_map(const Args& args) {
    MapArgs parsed;
    bool have_game = false;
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
            parsed.output = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tarnwick-world map: unknown option " << terminal_safe(a) << "\n\n";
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
    if (ext != ".svg" && ext != ".png" && ext != ".pdf" && ext != ".dot") {
        std::cerr << "tarnwick-world map: " << terminal_safe(parsed.output)
                  << ": the file name must end in .svg, .png, .pdf or .dot\n";
        return kToolCannotRun;
    }
    GameDirLoad loaded = load_game_dir(parsed.game);
    if (!loaded.game) {
        std::cerr << "tarnwick-world map: " << terminal_safe(loaded.error) << "\n";
        return kToolCannotRun;
    }
    const std::string out_dir = output.parent_path().string();
    std::string error;
    const std::optional<OutputDir> out = OutputDir::open(out_dir, error);
    if (!out) {
        std::cerr << "tarnwick-world map: " << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    const std::string file = output.filename().string();
    // The thumbnails' folder: made here, or refused when it is a link.
    const std::string thumbs_dir = output.stem().string() + "-thumbs";
    if (out->make_folder(thumbs_dir, error) != WriteStatus::ok) {
        std::cerr << "tarnwick-world map: " << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    Progress progress("map", "rooms read", 0);
    const WorldGraph graph = scan_world(*loaded.game, false, &progress);
    progress.restart("rooms", graph.rooms.size());
    std::string inputs;
    MapOptions options = make_thumbnails(*loaded.game, graph, *out, thumbs_dir, progress, inputs);
    if (ext == ".dot") {
        // The DOT text names the thumbnails' folder absolutely, so that it
        // renders from anywhere; a name the DOT text could not carry as it
        // stands is left out (the text then renders from the output's folder).
        std::error_code ec;
        const std::string abs =
            fs::absolute(out_dir.empty() ? "." : out_dir, ec).lexically_normal().string();
        if (!ec && display_text(abs) == abs && abs.find('\n') == std::string::npos) {
            options.imagepath = abs;
        }
    }
    const std::vector<Edge> edges = edges_of(graph);
    const MapLayout layout = layout_for(graph, edges);
    const std::string dot = dot_of(graph, options, edges, layout);
    bool unchanged = false;
    if (ext == ".dot") {
        if (out->write_text(file, dot, error) != WriteStatus::ok) {
            progress.finish();
            std::cerr << "tarnwick-world map: " << terminal_safe(error) << "\n";
            return kToolCannotRun;
        }
    } else {
        // A drawing made from the same graph text and thumbnails by this
        // program, and still as it was written, is not laid out again.
        OutputCache drawn(*out, thumbs_dir + "/" + kDrawingCache);
        const std::string key = hash_hex(program_identity() + "\n" + dot + "\n" + inputs);
        if (drawn.find(file, key).found) {
            unchanged = true;
        } else {
            progress.phase("laying out and drawing " + std::to_string(graph.rooms.size()) +
                           " rooms");
            if (!render_dot(dot, ext.substr(1), *out, file, out_dir, error)) {
                progress.finish();
                std::cerr << "tarnwick-world map: " << terminal_safe(error) << "\n";
                return kToolCannotRun;
            }
            drawn.record(file, key, file);
        }
        if (drawn.save(error, OutputCache::Stale::keep) != WriteStatus::ok) {
            progress.print("tarnwick-world map: " + terminal_safe(error));
        }
    }
    progress.finish();
    if (layout.engine != "dot") {
        std::cout << terminal_safe(layout_note(layout)) << "\n";
    }
    if (unchanged) {
        std::cout << terminal_safe(out->shown(file)) << " (" << graph.rooms.size()
                  << " rooms) is unchanged since the last run, not drawn again\n";
    } else {
        std::cout << "Wrote " << terminal_safe(out->shown(file)) << " (" << graph.rooms.size()
                  << " rooms)\n";
    }
    return kToolOk;
}

}  // namespace tarnwick::authoring
