#include "shipping/webpackage.hpp"

#include <SDL_ttf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <system_error>

#include "check/checker.hpp"
#include "common/gamedir.hpp"
#include "common/markup.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "core/configcheck.hpp"
#include "core/interaction.hpp"
#include "core/save.hpp"
#include "engine/boxfit.hpp"
#include "engine/startup.hpp"
#include "output/writer.hpp"
#include "shipping/fonts.hpp"
#include "shipping/icudata.hpp"
#include "shipping/programs.hpp"
#include "text/textlayout.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

void web_usage(std::ostream& out) {
    out << "usage: tarnwick-world package --web [GAME_DIR] -o DIR\n\n"
           "Checks the world in GAME_DIR (default: the current directory) and, when it has\n"
           "no error, writes a folder that any static web server can serve: index.html,\n"
           "the engine (tarnwick.js, tarnwick.wasm), the game's files and the parts of the\n"
           "fonts its texts use. Rooms are fetched as the player walks into them.\n\n"
           "Try it:  cd DIR && python3 -m http.server  (then open http://localhost:8000/)\n\n"
           "The web engine is taken from the folder named by TARNWICK_WEB_ENGINE, else from\n"
           "web/ beside this program (tools/web-build.sh builds it there).\n";
}

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return static_cast<bool>(in) || in.eof();
}

// A new file inside the staging folder, with the folders on its way.
bool write_file(const fs::path& path, const std::string& data, std::string& error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (const auto problem = write_new_file(path, data)) {
        error = *problem;
        return false;
    }
    return true;
}

// Writes a gzip-compressed copy of the staged file `file` beside it (".gz"
// added) when that is smaller: the page fetches it in place of the file and
// inflates it itself, so that a server that sends files as they are (as
// `python3 -m http.server` does) sends the engine and the fonts at their
// compressed size too. `bytes` is what the page downloads for the file.
bool write_gzipped(const fs::path& file, bool& written, std::uintmax_t& bytes, std::string& error) {
    written = false;
    std::string data;
    if (!read_file(file, data)) {
        error = file.string() + ": cannot read";
        return false;
    }
    bytes = data.size();
    const std::string packed = gzip_best(data);
    if (packed.empty() || packed.size() >= data.size()) {
        return true;
    }
    fs::path gz = file;
    gz += ".gz";
    if (!write_file(gz, packed, error)) {
        return false;
    }
    written = true;
    bytes = packed.size();
    return true;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

}  // namespace

std::string fill_placeholders(const std::string& page,
                              const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        bool filled = false;
        if (page[at] == '@') {
            for (const auto& [name, value] : values) {
                if (page.compare(at, name.size(), name) == 0) {
                    out += value;
                    at += name.size();
                    filled = true;
                    break;
                }
            }
        }
        if (!filled) {
            out += page[at++];
        }
    }
    return out;
}

std::optional<std::string> web_game_files(const GameDir& game, const WorldGraph& graph,
                                          std::vector<WebFile>& start,
                                          std::vector<WebFile>& later) {
    std::set<std::string> taken;
    const auto add = [&](std::vector<WebFile>& list,
                         const std::string& engine_path) -> std::optional<std::string> {
        const auto target = package_path(engine_path);
        if (!target) {
            return engine_path +
                   ": the engine would read it from outside the game folder, which a web "
                   "server does not serve";
        }
        if (taken.insert(*target).second) {
            list.push_back({game.fs_path(engine_path), *target});
        }
        return std::nullopt;
    };
    std::optional<std::string> fault;
    fault = add(start, "config.json");
    for (const auto& [name, file] : indicator_files()) {
        (void)name;
        fault = fault ? fault : add(start, file);
    }
    fault = fault ? fault : add(start, graph.world_path);
    // The first room before the others: it is read before the first frame.
    std::vector<const RoomNode*> rooms;
    if (const RoomNode* first = graph.room(graph.first_room)) {
        rooms.push_back(first);
    }
    for (const auto& [key, node] : graph.rooms) {
        (void)key;
        if (node.reachable && node.doc && (rooms.empty() || &node != rooms.front())) {
            rooms.push_back(&node);
        }
    }
    for (std::size_t i = 0; i < rooms.size() && !fault; ++i) {
        const RoomNode& node = *rooms[i];
        std::vector<WebFile>& list = i == 0 ? start : later;
        fault = add(list, node.path);
        // In a world with state the room may show any of its pictures.
        for (const std::string& picture : room_pictures(graph, game, node)) {
            fault = fault ? fault : add(list, picture);
        }
        // Its sounds, the first room's too: the engine fetches them when the
        // room is entered and plays each once it is here. A browser lets a
        // page play sound only after the player's first click, so they need
        // not delay the first frame.
        for (const std::string& sound : room_sounds(graph, game, node)) {
            fault = fault ? fault : add(later, sound);
        }
    }
    // The items' icons, which the strip shows from the first frame on.
    for (const ItemInfo& item : graph.state.item_info) {
        fault = fault ? fault : add(start, game.world_dir + "/" + item.icon);
    }
    return fault;
}

// ---------------------------------------------------------------------------
// Fonts

namespace {

// Whether the text can make the engine choose fonts by the language of its
// paragraphs (kana, hangul or Han characters set it): such a text is laid out
// with fonts of its own, so that every choice it can lead to is seen.
bool may_set_language(const std::string& utf8) {
    for (unsigned char c : utf8) {
        if (c >= 0xE1) {  // a lead byte of U+1000 and above
            return true;
        }
    }
    return false;
}

// Lays out and draws `text` as the text box does, so that every font it
// needs is opened and its characters noted.
void draw_as_text_box(const std::string& text, const GameDir& game, text::FontSet& fonts) {
    const Size window = window_size(game.config);
    text::TextLayout layout;
    text::fit_text_box(text, textbox_rect(window, gui_settings(game.config)), window, fonts,
                       &layout);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        text::render_line(layout, i, fonts, SDL_Color{255, 255, 255, 255});
    }
}

}  // namespace

std::optional<std::string> collect_font_usage(const GameDir& game, const WorldGraph& graph,
                                              text::FontSet::Usage& usage) {
    // SDL_ttf counts its starts, so this pairs with any caller's own.
    struct Ttf {
        bool ok = TTF_Init() == 0;
        ~Ttf() {
            if (ok) {
                TTF_Quit();
            }
        }
    } ttf;
    if (!ttf.ok) {
        return std::string("cannot start SDL_ttf: ") + TTF_GetError();
    }
    std::vector<std::string> texts;
    for (const auto& [key, node] : graph.rooms) {
        (void)key;
        if (!node.reachable || !node.doc || !node.doc->contains("actions")) {
            continue;
        }
        for (const auto& record : (*node.doc)["actions"]) {
            for (const auto& [kind, entry] : record.items()) {
                if (kind != "rect" && entry.is_object() && entry.value("result", "") == "text" &&
                    entry.contains("contents") && entry["contents"].is_string()) {
                    texts.push_back(entry["contents"].get<std::string>());
                }
            }
        }
    }
    const int points = text::point_size_for(window_size(game.config));
    std::string error;
    std::unique_ptr<text::FontSet> shared = text::FontSet::open(points, error);
    if (!shared) {
        return "the text box's font cannot be opened: " + error;
    }
    shared->record_usage();
    std::vector<text::FontSet::Usage> parts;
    for (const std::string& t : texts) {
        if (!may_set_language(t)) {
            draw_as_text_box(t, game, *shared);
            continue;
        }
        std::unique_ptr<text::FontSet> own = text::FontSet::open(points, error);
        if (!own) {
            return "the text box's font cannot be opened: " + error;
        }
        own->record_usage();
        draw_as_text_box(t, game, *own);
        parts.push_back(own->usage());
    }
    usage = shared->usage();
    for (const auto& part : parts) {
        usage.merge(part);
    }
    return std::nullopt;
}

namespace {

// Copies the faces that drew something into out/fonts, whole or in part
// (font_part), and describes them for the web engine.
std::optional<std::string> write_fonts(const text::FontSet::Usage& usage, const fs::path& out,
                                       nlohmann::json& plan, std::vector<std::string>& files) {
    plan = nlohmann::json::object();
    plan["fonts"] = nlohmann::json::array();
    std::map<std::string, std::string> copied;  // source file -> package path
    std::vector<int> index_of(usage.faces.size(), -1);
    for (std::size_t i = 0; i < usage.faces.size(); ++i) {
        const auto& face = usage.faces[i];
        if (face.chars.empty() && i != 0) {
            continue;
        }
        FontPart part;
        if (auto problem = font_part(face, part)) {
            return problem;
        }
        std::string target;
        int index = face.index;
        if (part.whole) {
            const auto found = copied.find(face.file);
            if (found != copied.end()) {
                target = found->second;
            } else {
                target = "fonts/" + std::to_string(files.size()) +
                         fs::path(face.file).extension().string();
                std::string data;
                std::string error;
                if (!read_file(face.file, data) || !write_file(out / target, data, error)) {
                    return face.file + ": cannot copy this font file";
                }
                copied[face.file] = target;
                files.push_back(target);
            }
        } else {
            target = "fonts/" + std::to_string(files.size()) + ".otf";
            std::string error;
            if (!write_file(out / target, part.data, error)) {
                return error;
            }
            files.push_back(target);
            index = 0;
        }
        nlohmann::json entry;
        entry["file"] = "/game/" + target;
        entry["index"] = index;
        entry["colour"] = face.colour;
        nlohmann::json chars = nlohmann::json::array();
        for (char32_t cp : face.chars) {
            chars.push_back(static_cast<std::uint32_t>(cp));
        }
        entry["chars"] = std::move(chars);
        index_of[i] = static_cast<int>(plan["fonts"].size());
        plan["fonts"].push_back(std::move(entry));
    }
    nlohmann::json order = nlohmann::json::object();
    for (const auto& [lang, faces] : usage.order) {
        nlohmann::json list = nlohmann::json::array();
        for (int f : faces) {
            if (f >= 0 && static_cast<std::size_t>(f) < index_of.size() && index_of[f] >= 0) {
                list.push_back(index_of[f]);
            }
        }
        order[lang] = std::move(list);
    }
    plan["order"] = std::move(order);
    return std::nullopt;
}

// Every string of a descriptor, however deep: texts, names, labels.
void collect_strings(const nlohmann::json& doc, std::string& out) {
    if (doc.is_string()) {
        out += doc.get_ref<const std::string&>();
        out += '\n';
    } else if (doc.is_structured()) {
        for (const auto& value : doc) {
            collect_strings(value, out);
        }
    }
}

// The engine's ICU data file, named as the engine looks for it
// ("icudt72l.dat"), in the engine's folder; empty when there is none.
fs::path engine_icu_data(const fs::path& engine) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(engine, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 9 && name.compare(0, 5, "icudt") == 0 &&
            name.compare(name.size() - 5, 5, "l.dat") == 0 && entry.is_regular_file(ec)) {
            return entry.path();
        }
    }
    return {};
}

// The engine's ICU data, less the break dictionaries of scripts that no
// string of the world uses, written to out/icu under its own name. Returns
// its path in the package, or sets `error`.
std::optional<std::string> write_icu_data_for(const fs::path& source, const WorldGraph& graph,
                                              const fs::path& out, std::string& error) {
    std::string bytes;
    if (!read_file(source, bytes)) {
        error = source.string() + ": cannot read";
        return std::nullopt;
    }
    IcuData data;
    if (const auto problem = read_icu_data(bytes, data)) {
        error = source.string() + ": " + *problem;
        return std::nullopt;
    }
    std::string texts;
    if (graph.world_doc) {
        collect_strings(*graph.world_doc, texts);
    }
    for (const auto& [key, node] : graph.rooms) {
        (void)key;
        if (node.doc) {
            collect_strings(*node.doc, texts);
        }
    }
    const std::string target = "icu/" + source.filename().string();
    if (!write_file(
            out / target,
            write_icu_data(without_unneeded_dictionaries(data, break_dictionaries_for(texts))),
            error)) {
        return std::nullopt;
    }
    return target;
}

}  // namespace

int run_web_package(const Args& args) {
    std::string game_dir = ".";
    std::string out_dir;
    bool have_game = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            web_usage(std::cout);
            return kToolOk;
        }
        if (a == "--web") {
            continue;
        }
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) {
                std::cerr << "tarnwick-world package: -o needs a directory\n";
                return kToolCannotRun;
            }
            out_dir = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tarnwick-world package: unknown option " << terminal_safe(a) << "\n\n";
            web_usage(std::cerr);
            return kToolCannotRun;
        } else if (!have_game) {
            game_dir = a;
            have_game = true;
        } else {
            std::cerr << "tarnwick-world package: more than one game directory given\n";
            return kToolCannotRun;
        }
    }
    if (out_dir.empty()) {
        std::cerr << "tarnwick-world package: no output directory given (-o DIR)\n\n";
        web_usage(std::cerr);
        return kToolCannotRun;
    }

    // The engine for the web, built apart from this program.
    const char* named = std::getenv("TARNWICK_WEB_ENGINE");
    const fs::path engine =
        named != nullptr && *named != '\0' ? fs::path(named) : program_dir() / "web";
    for (const char* part : {"tarnwick.js", "tarnwick.wasm", "shell.html"}) {
        if (!fs::is_regular_file(engine / part)) {
            std::cerr << "tarnwick-world package: " << (engine / part).string()
                      << ": the web engine is not built (tools/web-build.sh builds it, or "
                         "TARNWICK_WEB_ENGINE names its folder)\n";
            return kToolCannotRun;
        }
    }
    const fs::path icu_data = engine_icu_data(engine);
    if (icu_data.empty()) {
        std::cerr << "tarnwick-world package: " << (engine / "icudt*l.dat").string()
                  << ": the web engine's ICU data is missing (tools/web-build.sh writes it "
                     "beside the engine)\n";
        return kToolCannotRun;
    }

    CheckReport report;
    std::string cannot_run;
    if (!check_game_dir(game_dir, CheckOptions{}, report, cannot_run)) {
        std::cerr << "tarnwick-world package: " << cannot_run << "\n";
        return kToolCannotRun;
    }
    for (const Diagnostic& d : report.diagnostics) {
        if (d.severity != Severity::note) {
            std::cerr << format_diagnostic(d) << "\n";
        }
    }
    if (report.count(Severity::error) > 0) {
        std::cerr << "tarnwick-world package: not packaged: the world has "
                  << report.count(Severity::error) << " error(s) (see tarnwick-world check)\n";
        return kToolFindings;
    }
    GameDirLoad loaded = load_game_dir(game_dir);
    if (!loaded.game) {
        std::cerr << "tarnwick-world package: " << loaded.error << "\n";
        return kToolCannotRun;
    }
    const GameDir& game = *loaded.game;
    const WorldGraph graph = scan_world(game);

    std::vector<WebFile> start;
    std::vector<WebFile> later;
    if (const auto fault = web_game_files(game, graph, start, later)) {
        std::cerr << "tarnwick-world package: " << *fault << "\n";
        return kToolCannotRun;
    }

    // A folder of its own, filled before it replaces an earlier package. It
    // is made under a fresh private name beside the output folder (never
    // inside it, as `-o .` would have it), so neither the earlier package nor
    // anything else of the user's is touched before the new one is complete.
    const fs::path out(out_dir);
    std::error_code ec;
    const fs::path out_abs = fs::absolute(out, ec).lexically_normal();
    const fs::path out_full = out_abs.has_filename() ? out_abs : out_abs.parent_path();
    const std::string leaf = out_full.filename().string();
    struct stat out_st {};
    if (leaf.empty() || leaf == "..") {
        std::cerr << "tarnwick-world package: " << terminal_safe(out_dir)
                  << ": not a folder the package can replace; choose another\n";
        return kToolCannotRun;
    }
    if (lstat(out_full.c_str(), &out_st) == 0 && !S_ISDIR(out_st.st_mode)) {
        std::cerr << "tarnwick-world package: " << terminal_safe(out_dir)
                  << (S_ISLNK(out_st.st_mode)
                          ? " is a symbolic link: the tools write only into real folders, never "
                            "through a link they did not make; remove the link or write "
                            "somewhere else\n"
                          : " is not a folder\n");
        return kToolCannotRun;
    }
    if (fs::exists(out) && !fs::is_empty(out, ec) &&
        !(fs::is_regular_file(out / "index.html") && fs::is_regular_file(out / "tarnwick.js"))) {
        std::cerr << "tarnwick-world package: " << terminal_safe(out_dir)
                  << " is not empty and holds no earlier web package: choose another folder\n";
        return kToolCannotRun;
    }
    std::string error;
    const std::optional<OutputDir> parent = OutputDir::open(out_full.parent_path().string(), error);
    std::optional<StagingDir> staged = parent ? parent->make_staging(error) : std::nullopt;
    if (!staged) {
        std::cerr << "tarnwick-world package: " << terminal_safe(error) << "\n";
        return kToolCannotRun;
    }
    const fs::path staging = staged->path();
    const auto fail = [&](const std::string& why) {
        std::cerr << "tarnwick-world package: " << terminal_safe(why) << "\n";
        return kToolCannotRun;
    };

    std::uintmax_t first_bytes = 0;
    for (const auto* list : {&start, &later}) {
        for (const WebFile& f : *list) {
            fs::create_directories((staging / f.target).parent_path(), ec);
            if (const auto problem = copy_to_new_file(f.source, staging / f.target)) {
                return fail(*problem);
            }
            if (list == &start) {
                first_bytes += fs::file_size(f.source, ec);
            }
        }
    }

    // The fonts: the parts of them that the world's texts use.
    text::FontSet::Usage usage;
    nlohmann::json plan;
    std::vector<std::string> made_files;
    if (const auto fault = collect_font_usage(game, graph, usage)) {
        return fail(*fault);
    }
    if (const auto fault = write_fonts(usage, staging, plan, made_files)) {
        return fail(*fault);
    }
    if (!write_file(staging / "fonts" / "fonts.json", plan.dump(1), error)) {
        return fail(error);
    }
    made_files.push_back("fonts/fonts.json");

    // ICU's break data, which the first text layout reads.
    const auto icu_target = write_icu_data_for(icu_data, graph, staging, error);
    if (!icu_target) {
        return fail(error);
    }
    made_files.push_back(*icu_target);

    // The page. The fonts and ICU's data are fetched once the first frame's
    // files are in, while the engine starts: the first frame shows the room
    // without waiting for them, and its texts follow when they are here.
    nlohmann::json start_files = nlohmann::json::array();
    for (const WebFile& f : start) {
        start_files.push_back(f.target);
    }
    nlohmann::json text_files = nlohmann::json::array();
    nlohmann::json gzipped = nlohmann::json::array();
    std::uintmax_t text_bytes = 0;
    for (const std::string& f : made_files) {
        text_files.push_back(f);
        bool packed = false;
        std::uintmax_t bytes = 0;
        if (!write_gzipped(staging / f, packed, bytes, error)) {
            return fail(error);
        }
        if (packed) {
            gzipped.push_back(f);
        }
        text_bytes += bytes;
    }
    for (const char* part : {"tarnwick.js", "tarnwick.wasm"}) {
        if (const auto problem = copy_to_new_file(engine / part, staging / part)) {
            return fail(*problem);
        }
    }
    bool engine_packed = false;
    std::uintmax_t wasm_bytes = 0;
    if (!write_gzipped(staging / "tarnwick.wasm", engine_packed, wasm_bytes, error)) {
        return fail(error);
    }
    if (engine_packed) {
        gzipped.push_back("tarnwick.wasm");
    }
    nlohmann::json env;
    env["TARNWICK_FONT"] = plan["fonts"].empty() ? "" : plan["fonts"][0]["file"];
    env["TARNWICK_WEB_FONTS"] = "/game/fonts/fonts.json";
    env["ICU_DATA"] = "/game/icu";
    // Every room of the world, so that the page can tell a saved game's room
    // that is gone (to be renamed) from one not fetched yet.
    nlohmann::json rooms = nlohmann::json::array();
    for (const auto& [key, node] : graph.rooms) {
        if (node.doc) {
            if (const auto in_package = package_path(node.path)) {
                rooms.push_back(*in_package);
            }
        }
    }
    const nlohmann::json start_doc = {{"files", start_files},
                                      {"text", text_files},
                                      {"gzipped", gzipped},
                                      {"env", env},
                                      {"rooms", rooms}};
    std::string page;
    if (!read_file(engine / "shell.html", page)) {
        return fail((engine / "shell.html").string() + ": cannot read");
    }
    const Size win = window_size(game.config);
    std::string title = "Tarnwick";
    if (graph.world_doc && graph.world_doc->contains("name") &&
        (*graph.world_doc)["name"].is_string()) {
        title = (*graph.world_doc)["name"].get<std::string>();
    }
    std::string start_json =
        start_doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Inside a <script> element, "</" would end it early and "<!--" change
    // how it is read: no '<' is left in the data (in JSON, '<' stands only
    // inside strings, where \u003c means the same).
    replace_all(start_json, "<", "\\u003c");
    // A world that keeps saved games says where a page keeps them.
    SaveSettings saving;
    const bool keeps_saves = graph.world_doc && !read_save_settings(*graph.world_doc, saving) &&
                             saving.saves(graph.state);
    const std::string saves_note =
        keeps_saves ? "Saved games are kept in this browser, for this site, until its data is "
                      "cleared."
                    : "";
    page = fill_placeholders(page, {{"@TITLE@", escape_html(title)},
                                    {"@WIDTH@", std::to_string(win.w)},
                                    {"@HEIGHT@", std::to_string(win.h)},
                                    {"@SAVES@", saves_note},
                                    {"@START@", start_json}});
    if (!write_file(staging / "index.html", page, error)) {
        return fail(error);
    }
    const std::uintmax_t engine_bytes = fs::file_size(staging / "tarnwick.js", ec) + wasm_bytes;
    first_bytes += engine_bytes + page.size();

    // The staging folder was made private; the page is for everyone to read.
    fs::permissions(staging, fs::perms(0755), ec);
    if (parent->publish(*staged, "", leaf, error, true) != WriteStatus::ok) {
        return fail(error);
    }
    std::cout << "Packaged " << terminal_safe(title) << " for the web in " << terminal_safe(out_dir)
              << ": " << graph.rooms.size() << " rooms; " << first_bytes / 1024
              << " KiB to download before the first frame (engine " << engine_bytes / 1024
              << " KiB), the fonts and line-break data (" << text_bytes / 1024
              << " KiB) while it starts, the other rooms when they are entered.\n"
              << "Try it: cd " << terminal_safe(out_dir) << " && python3 -m http.server\n";
    return kToolOk;
}

}  // namespace tarnwick::authoring
