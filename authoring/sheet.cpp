/*
 * Makes one PNG per room plus an HTML index of them. run_sheet parses the arguments, loads the
 * game folder, scans the world graph and chooses the rooms. It then opens the output folder, names
 * the files, runs the checker and opens the label font. Each room is drawn by draw_sheet (black,
 * then the picture, then the overlay blended on top) and written out. index_html then joins the
 * sheets, each room's exit and action links and the checker's diagnostics. A room that fails keeps
 * its reason in RoomSheet::error, which the index shows in place of the image.
 */
#include "authoring/sheet.hpp"

#include <SDL_image.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "authoring/check.hpp"
#include "authoring/commands.hpp"
#include "authoring/markup.hpp"
#include "authoring/outdir.hpp"
#include "authoring/overlay.hpp"
#include "authoring/safetext.hpp"
#include "core/configcheck.hpp"
#include "picture/picture.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

// Returns either a surface or an error, never both. The picture file is checked first, then
// decoded at the window size.
SheetDraw draw_sheet(const GameDir& game, const nlohmann::json& room, TTF_Font* font) {
    SheetDraw out;
    const Size win = window_size(game.config);
    const std::string image = room["image"].get<std::string>();
    const std::string path = game.fs_path(game.world_dir + "/" + image);
    if (const auto problem = picture_file_problem(path)) {
        out.error = path + ": " + *problem;
        return out;
    }
    ImageDecode decoded = decode_image(path, win);
    if (!decoded.image) {
        out.error = path + ": " + decoded.error;
        return out;
    }
    SurfacePtr sheet = make_argb_surface(win.w, win.h);
    SurfacePtr overlay = draw_overlay(game.config, room, font);
    if (!sheet || !overlay) {
        out.error = std::string("cannot allocate the sheet: ") + SDL_GetError();
        return out;
    }
    // Black where the picture lets it through, as the engine's frame starts.
    SDL_FillRect(sheet.get(), nullptr, SDL_MapRGBA(sheet->format, 0, 0, 0, 255));
    draw_image(*decoded.image, sheet.get(), {0, 0});
    // Blend mode lets the overlay's alpha mix over the picture instead of replacing its pixels.
    SDL_SetSurfaceBlendMode(overlay.get(), SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(overlay.get(), nullptr, sheet.get(), nullptr);
    out.surface = std::move(sheet);
    return out;
}

namespace {

void sheet_usage(std::ostream& out) {
    out << "usage: tarnwick-world sheet [GAME_DIR] [ROOM.json ...] -o DIR\n\n"
           "Writes, for each named room (default: every room reachable from the first),\n"
           "a PNG of what the engine draws in that room with its navigation regions,\n"
           "action zones, icon positions, text box and rulers laid over it, and\n"
           "DIR/index.html showing every sheet with its exits.\n";
}

// Keeps SDL_ttf running while the sheets are drawn.
struct TtfSession {
    // ok records whether TTF_Init succeeded, so TTF_Quit runs only to match a successful start.
    // Copying is deleted so it cannot run twice.
    bool ok = TTF_Init() == 0;
    ~TtfSession() {
        if (ok) {
            TTF_Quit();
        }
    }
    TtfSession() = default;
    TtfSession(const TtfSession&) = delete;
    TtfSession& operator=(const TtfSession&) = delete;
};

// An empty error with a file name means the index shows the image. Otherwise the index shows the
// error text in its place.
struct RoomSheet {
    std::string key;
    const RoomNode* node = nullptr;
    std::string file;   // the sheet's name inside the output folder
    std::string error;  // why there is no sheet
};

// World text in the page: escaped, and isolated, so that a right-to-left
// override in one name cannot turn round what follows it.
std::string shown(const std::string& text) {
    // display_text makes controls visible first, then escaping makes the text inert HTML.
    return "<bdi>" + escape_html(display_text(text)) + "</bdi>";
}

// A link to a room's section: its id is the room key as shown.
std::string anchor(const std::string& key) {
    // The href fragment is the section id's text, further percent-encoded by url_path.
    return escape_html(url_path(display_text(key)));
}

// One diagnostic as a list item: where, how bad, what.
std::string diagnostic_item(const Diagnostic& d) {
    // The position is added only when a line is known, e.g. "room.json:12:5". Otherwise it is the
    // file name alone.
    std::string where = d.file;
    if (d.line > 0) {
        where += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    }
    return "<li class=\"" + std::string(severity_name(d.severity)) + "\"><code>" + shown(where) +
           "</code> " + severity_name(d.severity) + ": " + shown(d.message) + " [" +
           escape_html(d.check) + "]</li>\n";
}

void write_diagnostics(std::ostream& out, const std::vector<const Diagnostic*>& list) {
    if (list.empty()) {
        out << "<p class=\"ok\">The checker found nothing in this room.</p>\n";
        return;
    }
    out << "<ul class=\"diag\">\n";
    for (const Diagnostic* d : list) {
        out << diagnostic_item(*d);
    }
    out << "</ul>\n";
}

std::string index_html(const WorldGraph& graph, const std::vector<RoomSheet>& sheets,
                       const CheckReport& report) {
    // Diagnostics with an empty room are world-wide and get their own heading before the rooms.
    std::map<std::string, std::vector<const Diagnostic*>> by_room;
    for (const Diagnostic& d : report.diagnostics) {
        by_room[d.room].push_back(&d);
    }
    std::set<std::string> drawn;
    for (const RoomSheet& s : sheets) {
        drawn.insert(s.key);
    }
    std::ostringstream out;
    const std::string name =
        graph.world_doc ? (*graph.world_doc)["name"].get<std::string>() : std::string();
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Room sheets"
        << (graph.world_doc ? ": " + escape_html(display_text(name)) : "")
        << "</title>\n<style>\n"
           "body{font-family:'DejaVu Sans',sans-serif;background:#222;color:#eee;margin:1em}\n"
           "section{margin:0 0 2em}img{max-width:100%;border:1px solid #555}\n"
           "a{color:#8cf}.err,.error{color:#f88}.warning{color:#fc6}.note{color:#aaa}\n"
           ".ok{color:#8c8}ul{margin:.3em 0}code{color:#ccc}\n"
           "</style></head><body>\n<h1>Room sheets"
        << (graph.world_doc ? ": " + shown(name) : "") << "</h1>\n<p>";
    for (const RoomSheet& s : sheets) {
        out << "<a href=\"#" << anchor(s.key) << "\">" << shown(s.key) << "</a> ";
    }
    out << "</p>\n";
    if (!by_room[""].empty()) {
        out << "<h2>The world as a whole</h2>\n";
        write_diagnostics(out, by_room[""]);
    }
    // A target with a drawn sheet becomes an in-page link. Otherwise it is plain text, marked
    // "(missing)" when the graph has it as a missing node.
    auto link = [&](const std::string& target) {
        const std::string key = room_key(target);
        if (drawn.count(key) != 0) {
            return "<a href=\"#" + anchor(key) + "\">" + shown(target) + "</a>";
        }
        const RoomNode* node = graph.room(target);
        const std::string note = node != nullptr && node->missing ? " (missing)" : "";
        return shown(target) + "<span class=\"err\">" + note + "</span>";
    };
    // The links out of each room, in the order found.
    std::map<std::string, std::vector<const Link*>> links_from;
    // first_room links are left out of the per-room lists; the first room is marked in its own
    // heading instead.
    for (const Link& l : graph.links) {
        if (l.kind != LinkKind::first_room) {
            links_from[room_key(l.from)].push_back(&l);
        }
    }
    for (const RoomSheet& s : sheets) {
        out << "<section id=\"" << escape_html(display_text(s.key)) << "\">\n<h2>"
            << shown(s.node->file);
        if (graph.world_doc && room_key(graph.first_room) == s.key) {
            out << " (first room)";
        }
        out << "</h2>\n";
        if (s.error.empty()) {
            // The file name as a URL (a # or ? in it is part of the name),
            // then as an attribute.
            out << "<img src=\"" << escape_html(url_path(s.file)) << "\" alt=\""
                << escape_html(display_text(s.key)) << "\">\n";
        } else {
            out << "<p class=\"err\">" << shown(s.error) << "</p>\n";
        }
        out << "<ul>\n";
        // links_from[] inserts an empty list for a room without links, giving an empty <ul>.
        for (const Link* l : links_from[s.key]) {
            out << "<li>" << (l->kind == LinkKind::exit ? "exit " : "action ") << shown(l->label)
                << " &rarr; " << link(l->target) << "</li>\n";
        }
        out << "</ul>\n";
        write_diagnostics(out, by_room[s.key]);
        out << "</section>\n";
    }
    out << "</body></html>\n";
    return out.str();
}

}  // namespace

// Any argument with a .json extension names a room, and the first other non-option names the game
// folder; a second one is an error. -o takes the next argument. Returns kToolOk, kToolCannotRun,
// or kToolFindings when some room got no sheet.
int run_sheet(const Args& args) {
    std::string game_dir = ".";
    std::string out_dir;
    std::vector<std::string> rooms;
    bool have_game = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            sheet_usage(std::cout);
            return kToolOk;
        }
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) {
                std::cerr << "tarnwick-world sheet: -o needs a directory\n";
                return kToolCannotRun;
            }
            out_dir = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tarnwick-world sheet: unknown option " << terminal_safe(a) << "\n\n";
            sheet_usage(std::cerr);
            return kToolCannotRun;
        } else if (fs::path(a).extension() == ".json") {
            rooms.push_back(a);
        } else if (!have_game) {
            game_dir = a;
            have_game = true;
        } else {
            std::cerr << "tarnwick-world sheet: more than one game directory given\n";
            return kToolCannotRun;
        }
    }
    if (out_dir.empty()) {
        std::cerr << "tarnwick-world sheet: no output directory given (-o DIR)\n\n";
        sheet_usage(std::cerr);
        return kToolCannotRun;
    }
    GameDirLoad loaded = load_game_dir(game_dir);
    if (!loaded.game) {
        std::cerr << "tarnwick-world sheet: " << terminal_safe(loaded.error) << "\n";
        return kToolCannotRun;
    }
    const GameDir& game = *loaded.game;
    const WorldGraph graph = scan_world(game);

    std::vector<RoomSheet> sheets;
    if (rooms.empty()) {
        // By default every reachable room that exists, in the key order of graph.rooms.
        for (const auto& [key, node] : graph.rooms) {
            if (node.reachable && !node.missing) {
                sheets.push_back({key, &node, "", ""});
            }
        }
    } else {
        for (const std::string& r : rooms) {
            const RoomNode* node = graph.room(r);
            // An unknown room stops the run before the output folder is opened.
            if (node == nullptr || node->missing) {
                std::cerr << "tarnwick-world sheet: " << terminal_safe(game.world_dir + "/" + r)
                          << ": no such room descriptor\n";
                return kToolCannotRun;
            }
            sheets.push_back({room_key(r), node, "", ""});
        }
    }

    std::string error;
    const std::optional<OutputDir> out = OutputDir::open(out_dir, error);
    if (!out) {
        std::cerr << "tarnwick-world sheet: " << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    std::vector<std::string> keys;
    keys.reserve(sheets.size());
    for (const RoomSheet& s : sheets) {
        keys.push_back(s.key);
    }
    // File names are computed from all keys at once and looked up by key in the loop below.
    const std::map<std::string, std::string> names =
        output_names(keys, ".png", NameStyle::readable);
    // The checker starts and stops SDL_ttf by itself: it runs before this
    // command opens its own font.
    const CheckReport report = check_world(game, CheckOptions{});
    TtfSession ttf;
    // Without a font the sheets are still drawn, with the null font passed on to draw_overlay.
    const FontPtr font = ttf.ok ? open_label_font(window_size(game.config)) : nullptr;
    if (!font) {
        std::cerr << "tarnwick-world sheet: no DejaVu Sans font found (set TARNWICK_FONT); "
                     "the sheets will have no labels\n";
    }
    int failures = 0;
    // A room fails for one of three reasons: its descriptor did not load, drawing failed, or
    // writing set an error. A refused write ends the whole run at once, with no index written. Any
    // other failure is printed and counted, and the loop goes on.
    for (RoomSheet& s : sheets) {
        s.file = names.at(s.key);
        if (!s.node->doc) {
            s.error = s.node->path + ": " + s.node->problem;
        } else {
            SheetDraw drawn = draw_sheet(game, *s.node->doc, font.get());
            if (!drawn.surface) {
                s.error = drawn.error;
            } else if (const WriteStatus written =
                           write_png(*out, s.file, drawn.surface.get(), s.error);
                       written == WriteStatus::refused) {
                std::cerr << "tarnwick-world sheet: " << terminal_safe(s.error) << "\n";
                return kToolCannotRun;
            } else if (written == WriteStatus::ok) {
                std::cout << "Wrote " << terminal_safe(out->shown(s.file)) << "\n";
            }
        }
        if (!s.error.empty()) {
            std::cerr << "tarnwick-world sheet: " << terminal_safe(s.error) << "\n";
            ++failures;
        }
    }
    // The index is written last so that it carries every room's error. Failing to write it stops
    // the run as cannot-run.
    if (out->write_text("index.html", index_html(graph, sheets, report), error) !=
        WriteStatus::ok) {
        std::cerr << "tarnwick-world sheet: " << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    std::cout << "Wrote " << terminal_safe(out->shown("index.html")) << "\n";
    // Only rooms without a sheet decide the status; checker diagnostics appear in the index but do
    // not change it.
    return failures == 0 ? kToolOk : kToolFindings;
}

}  // namespace tarnwick::authoring
