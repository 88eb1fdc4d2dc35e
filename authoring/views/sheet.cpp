#include "views/sheet.hpp"

#include <SDL_image.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "check/checker.hpp"
#include "common/markup.hpp"
#include "common/progress.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "core/configcheck.hpp"
#include "core/roomrules.hpp"
#include "output/cache.hpp"
#include "output/names.hpp"
#include "output/png.hpp"
#include "output/writer.hpp"
#include "picture/picture.hpp"
#include "views/overlay.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

SheetDraw draw_sheet(const GameDir& game, const nlohmann::json& room, TTF_Font* font,
                     const TargetLoads& loads, const StateDeclarations* state) {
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
    SurfacePtr overlay = draw_overlay(game.config, room, font, loads, state);
    if (!sheet || !overlay) {
        out.error = std::string("cannot allocate the sheet: ") + SDL_GetError();
        return out;
    }
    // Black where the picture lets it through, as the engine's frame starts.
    SDL_FillRect(sheet.get(), nullptr, SDL_MapRGBA(sheet->format, 0, 0, 0, 255));
    draw_image(*decoded.image, sheet.get(), {0, 0});
    SDL_SetSurfaceBlendMode(overlay.get(), SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(overlay.get(), nullptr, sheet.get(), nullptr);
    out.surface = std::move(sheet);
    return out;
}

namespace {

// The record of the sheets drawn, inside the output folder.
const char* const kSheetCache = ".tarnwick-cache.json";

void sheet_usage(std::ostream& out) {
    out << "usage: tarnwick-world sheet [GAME_DIR] [ROOM.json ...] -o DIR\n\n"
           "Writes, for each named room (default: every room reachable from the first),\n"
           "a PNG of what the engine draws in that room with its navigation regions,\n"
           "action zones, icon positions, text box and rulers laid over it, and\n"
           "DIR/index.html showing every sheet with its exits.\n";
}

// Keeps SDL_ttf running while the sheets are drawn.
struct TtfSession {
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

struct RoomSheet {
    std::string key;
    const RoomNode* node = nullptr;
    std::string file;   // the sheet's name inside the output folder
    std::string error;  // why there is no sheet
};

// World text in the page: escaped, and isolated, so that a right-to-left
// override in one name cannot turn round what follows it.
std::string shown(const std::string& text) {
    return "<bdi>" + escape_html(display_text(text)) + "</bdi>";
}

// A link to a room's section: its id is the room key as shown.
std::string anchor(const std::string& key) {
    return escape_html(url_path(display_text(key)));
}

// One diagnostic as a list item: where, how bad, what.
std::string diagnostic_item(const Diagnostic& d) {
    std::string where = d.file;
    if (d.line > 0) {
        where += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    }
    return "<li class=\"" + std::string(severity_name(d.severity)) + "\"><code>" + shown(where) +
           "</code> " + severity_name(d.severity) + ": " + shown(d.message) + " [" +
           escape_html(d.check) + "]</li>\n";
}

// The room's findings; "found nothing" only for a room that has no sheet
// error of its own either (a picture that does not load is one).
void write_diagnostics(std::ostream& out, const std::vector<const Diagnostic*>& list,
                       bool has_error = false) {
    if (list.empty()) {
        if (!has_error) {
            out << "<p class=\"ok\">The checker found nothing in this room.</p>\n";
        }
        return;
    }
    out << "<ul class=\"diag\">\n";
    for (const Diagnostic* d : list) {
        out << diagnostic_item(*d);
    }
    out << "</ul>\n";
}

// The links out of each room (world.json's first_room left out), by room key,
// in the order found.
using LinksFrom = std::map<std::string, std::vector<const Link*>>;

LinksFrom links_by_room(const WorldGraph& graph) {
    LinksFrom out;
    for (const Link& l : graph.links) {
        if (l.kind != LinkKind::first_room) {
            out[room_key(l.from)].push_back(&l);
        }
    }
    return out;
}

const std::vector<const Link*>& links_out_of(const LinksFrom& links, const std::string& room) {
    static const std::vector<const Link*> kNone;
    const auto it = links.find(room);
    return it == links.end() ? kNone : it->second;
}

std::string index_html(const WorldGraph& graph, const std::vector<RoomSheet>& sheets,
                       const CheckReport& report, const LinksFrom& links_from) {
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
    auto link = [&](const std::string& target) {
        const std::string key = room_key(target);
        if (drawn.count(key) != 0) {
            return "<a href=\"#" + anchor(key) + "\">" + shown(target) + "</a>";
        }
        const RoomNode* node = graph.room(target);
        const std::string note = node != nullptr && node->missing ? " (missing)" : "";
        return shown(target) + "<span class=\"err\">" + note + "</span>";
    };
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
        for (const Link* l : links_out_of(links_from, s.key)) {
            out << "<li>" << (l->kind == LinkKind::exit ? "exit " : "action ") << shown(l->label)
                << " &rarr; " << link(l->target) << "</li>\n";
        }
        // The sounds the room names: its ambience and what its exits and
        // zones play, by the key that names each.
        RoomRules rules;
        if (s.node->doc && !read_room_rules(*s.node->doc, graph.state, rules)) {
            for (const NamedSound& sound : sounds_of(rules, graph.state)) {
                out << "<li>" << (sound.effect ? "sound " : "ambience ") << "<code>"
                    << shown(sound.key) << "</code> &#9835; " << shown(sound.file) << "</li>\n";
            }
        }
        out << "</ul>\n";
        write_diagnostics(out, by_room[s.key], !s.error.empty());
        out << "</section>\n";
    }
    // Findings of rooms that got no sheet: not reached from the first room,
    // not named on the command line, or not a room file at all.
    std::vector<std::string> others;
    for (const auto& [room, list] : by_room) {
        if (!room.empty() && !list.empty() && drawn.count(room) == 0) {
            others.push_back(room);
        }
    }
    if (!others.empty()) {
        out << "<h2>Rooms without a sheet</h2>\n";
        for (const std::string& room : others) {
            out << "<section id=\"" << escape_html(display_text(room)) << "\">\n<h3>" << shown(room)
                << "</h3>\n";
            write_diagnostics(out, by_room[room]);
            out << "</section>\n";
        }
    }
    out << "</body></html>\n";
    return out.str();
}

// Each sheet allocates and frees a few window-sized pictures (the decoded
// picture, the overlay, the sheet, the PNG being written). Mapped afresh for
// each sheet and unmapped after it, their pages are faulted in again every
// time, which cost a third of the CPU time of a run; kept in the heap, they
// are reused. Memory stays what one sheet per thread needs.
void keep_pictures_in_heap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest glibc allows
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace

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
    keep_pictures_in_heap();
    // Read once, for the sheets and for the checker whose findings go into
    // index.html.
    Progress progress("sheet", "rooms read", 0);
    const WorldGraph graph = scan_world(game, true, &progress);

    std::vector<RoomSheet> sheets;
    if (rooms.empty()) {
        for (const auto& [key, node] : graph.rooms) {
            if (node.reachable && !node.missing) {
                sheets.push_back({key, &node, "", ""});
            }
        }
    } else {
        for (const std::string& r : rooms) {
            const RoomNode* node = graph.room(r);
            if (node == nullptr || node->missing) {
                progress.finish();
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
        progress.finish();
        std::cerr << "tarnwick-world sheet: " << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    std::vector<std::string> keys;
    keys.reserve(sheets.size());
    for (const RoomSheet& s : sheets) {
        keys.push_back(s.key);
    }
    const std::map<std::string, std::string> names =
        output_names(keys, ".png", NameStyle::readable);
    // The checker starts and stops SDL_ttf by itself: it runs before this
    // command opens its own fonts.
    const CheckReport report = check_world(game, graph, CheckOptions{}, &progress);
    TtfSession ttf;

    // What each sheet is drawn from; a sheet whose inputs are all unchanged
    // since the run that wrote it is kept as it stands.
    const TargetLoads loads = [&graph](const std::string& target) {
        const RoomNode* node = graph.room(target);
        return node != nullptr && node->doc.has_value();
    };
    const char* font_env = std::getenv("TARNWICK_FONT");
    const std::string common = program_identity() + "\n" + game.config.dump() + "\n" +
                               (font_env != nullptr ? font_env : "") + "\n";
    // The links out of each room, indexed once for the cache keys and the index.
    const LinksFrom links_from = links_by_room(graph);
    OutputCache cache(*out, kSheetCache);
    std::vector<std::string> cache_keys(sheets.size());
    std::vector<std::size_t> to_draw;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        RoomSheet& s = sheets[i];
        s.file = names.at(s.key);
        if (!s.node->doc) {
            s.error = s.node->path + ": " + s.node->problem;
            continue;
        }
        const nlohmann::json& doc = *s.node->doc;
        std::string inputs =
            common + doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n" +
            file_identity(game.fs_path(game.world_dir + "/" + doc["image"].get<std::string>()));
        for (const Link* l : links_out_of(links_from, s.key)) {
            if (l->kind == LinkKind::exit) {
                inputs += "\n" + l->target + (loads(l->target) ? " loads" : " broken");
            }
        }
        cache_keys[i] = hash_hex(inputs);
        const OutputCache::Hit hit = cache.find(s.key, cache_keys[i]);
        if (hit.found && hit.problem.empty() && hit.file == s.file) {
            ++kept;
        } else {
            to_draw.push_back(i);
        }
    }

    // Drawn by a pool of threads, each with its own font (SDL_ttf's fonts are
    // not shared between threads); every sheet is drawn the same whichever
    // thread draws it, so the output does not depend on the order.
    const std::size_t threads = std::max<std::size_t>(
        1, std::min<std::size_t>(to_draw.size(), std::thread::hardware_concurrency()));
    std::vector<FontPtr> fonts;
    for (std::size_t t = 0; t < threads && ttf.ok; ++t) {
        fonts.push_back(open_label_font(window_size(game.config)));
    }
    if (fonts.empty() || !fonts.front()) {
        progress.print(
            "tarnwick-world sheet: no DejaVu Sans font found (set TARNWICK_FONT); "
            "the sheets will have no labels");
    }
    std::vector<WriteStatus> written(sheets.size(), WriteStatus::failed);
    progress.restart("rooms", sheets.size());
    progress.advance(sheets.size() - to_draw.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&](TTF_Font* font) {
        for (std::size_t n = next++; n < to_draw.size(); n = next++) {
            RoomSheet& s = sheets[to_draw[n]];
            SheetDraw drawn = draw_sheet(game, *s.node->doc, font, loads,
                                         graph.state.declared ? &graph.state : nullptr);
            if (!drawn.surface) {
                s.error = drawn.error;
            } else {
                written[to_draw[n]] = write_png(*out, s.file, drawn.surface.get(), s.error);
                if (written[to_draw[n]] == WriteStatus::ok) {
                    cache.record(s.key, cache_keys[to_draw[n]], s.file);
                }
            }
            progress.advance();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        pool.emplace_back(work, t < fonts.size() ? fonts[t].get() : nullptr);
    }
    work(fonts.empty() ? nullptr : fonts.front().get());
    for (std::thread& t : pool) {
        t.join();
    }
    progress.finish();

    // Told in the order of the rooms, whichever thread finished first.
    int failures = 0;
    bool refused = false;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const RoomSheet& s = sheets[i];
        if (written[i] == WriteStatus::ok) {
            std::cout << "Wrote " << terminal_safe(out->shown(s.file)) << "\n";
        }
        if (!s.error.empty()) {
            std::cerr << "tarnwick-world sheet: " << terminal_safe(s.error) << "\n";
            ++failures;
            refused = refused || written[i] == WriteStatus::refused;
        }
    }
    if (refused) {
        return kToolCannotRun;
    }
    if (kept > 0) {
        std::cout << kept << (kept == 1 ? " sheet" : " sheets")
                  << " unchanged since the last run, not drawn again\n";
    }
    // The rooms not drawn in this run keep their entries: a run for some
    // rooms leaves the others' sheets as current as they were.
    if (cache.save(error, OutputCache::Stale::keep) != WriteStatus::ok) {
        std::cerr << "tarnwick-world sheet: " << terminal_safe(error) << "\n";
    }
    if (out->write_text("index.html", index_html(graph, sheets, report, links_from), error) !=
        WriteStatus::ok) {
        std::cerr << "tarnwick-world sheet: " << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    std::cout << "Wrote " << terminal_safe(out->shown("index.html")) << "\n";
    return failures == 0 ? kToolOk : kToolFindings;
}

}  // namespace tarnwick::authoring
