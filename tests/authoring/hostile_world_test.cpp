// The world tool run over a world from someone else: names made to escape the
// output folder or to break what shows them, links planted where the tool
// writes, text that once crashed the checker, and a world whose map dot
// could not lay out.

#include <SDL_image.h>
#include <expat.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "check/checker.hpp"
#include "common/gamedir.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "engine/sdlsupport.hpp"
#include "output/names.hpp"
#include "output/writer.hpp"
#include "test_support.hpp"
#include "views/map.hpp"
#include "views/sheet.hpp"

namespace tarnwick::authoring {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const char* const kConfig = R"({
  "window": {"size": [320, 240]},
  "navigation": {"edge_margin_width": 0.1, "edge_region_breadth": 0.1,
                 "forward_region_width": 0.2, "indicator_size": [32, 32],
                 "indicator_padding": 4},
  "gui": {"textbox_margin_sides": 10, "textbox_margin_bottom": 10, "textbox_height": 60},
  "world": "w",
  "log": {"level": "info", "file": null}
})";

// A game directory: the sample's indicator images, kConfig, w/pic.png, and the
// case's files (world.json defaults to first_room a.json).
struct Game {
    test::TempDir dir;
    explicit Game(const Files& files) {
        fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "images", dir.path() / "images",
                 fs::copy_options::recursive);
        SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 320, 240, 32, SDL_PIXELFORMAT_RGBA32));
        fs::create_directories(dir.path() / "w");
        IMG_SavePNG(s.get(), (dir.path() / "w/pic.png").c_str());
        dir.write("config.json", kConfig);
        dir.write("w/world.json", R"({"name": "W", "first_room": "a.json"})");
        for (const auto& [name, text] : files) {
            dir.write(name, text);
        }
    }
    std::string root() const { return dir.path().string(); }
};

// A room whose exits lead to the given files (at most six).
std::string room_to(const std::vector<std::string>& targets) {
    static const char* const kNames[] = {"left", "right", "up", "down", "forward", "backward"};
    nlohmann::json exits = nlohmann::json::object();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        exits[kNames[i]] = targets[i];
    }
    return nlohmann::json{{"image", "pic.png"}, {"exits", exits}}.dump();
}
const std::string kPlainRoom = R"({"image": "pic.png", "exits": {}})";

// What a command printed, and how it ended.
struct ToolRun {
    int status = 0;
    std::string out;
    std::string err;
};

ToolRun run(int (*command)(const Args&), const Args& args) {
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
    ToolRun r;
    r.status = command(args);
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Every file under dir, relative to it.
std::set<std::string> files_under(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory()) {
            out.insert(entry.path().lexically_relative(dir).generic_string());
        }
    }
    return out;
}

TEST(OutputNames, StayInsideTheFolderAndNeverClash) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        NameStyle style;
        std::vector<std::string> expected;  // in the order of keys
    };
    const std::vector<Case> cases = {
        {"a room's path inside the world",
         {"hall.json", "sub/attic.json"},
         NameStyle::readable,
         {"hall.png", "sub/attic.png"}},
        {"absolute names are made relative, as the engine joins them",
         {"/home/someone/.bashrc.json", "//etc/x.json"},
         NameStyle::readable,
         {"home/someone/.bashrc.png", "etc/x.png"}},
        {"each .. becomes a folder _up",
         {"../up.json", "../../a/b.json"},
         NameStyle::readable,
         {"_up/up.png", "_up/_up/a/b.png"}},
        {"two rooms, one stem", {"c.json", "c.txt"}, NameStyle::readable, {"c.png", "c-2.png"}},
        {"names that differ in letter case only",
         {"C.json", "c.json"},
         NameStyle::readable,
         {"C.png", "c-2.png"}},
        {"a room named like another room's folder",
         {"d.json", "d.png/e.json"},
         NameStyle::readable,
         {"d.png", "d.png_e.png"}},
        {"control characters, bytes that are no UTF-8, a NUL",
         {std::string("x\n\x1b[1m.json"), "bad\xff.json", std::string("n\0ul.json", 9)},
         NameStyle::readable,
         {"x__[1m.png", "bad_.png", "n_ul.png"}},
        {"readable names keep what a URL encodes; plain ones do not",
         {"a#b?%41 \u00e9\u202e.json"},
         NameStyle::readable,
         {"a#b?%41 \u00e9_.png"}},
        {"plain", {"a#b?%41 \u00e9\u202e.json"}, NameStyle::plain, {"a_b__41_\u00e9_.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto names = output_names(c.keys, ".png", c.style);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(names.at(c.keys[i]), c.expected[i]);
        }
    }
}

// A world that names rooms by absolute paths and paths out of its folder:
// every sheet lands inside DIR, under its own name, and the index shows it.
TEST(HostileWorld, SheetWritesOnlyInsideItsFolder) {
    test::TempDir victim;
    const std::string absolute = (victim.path() / "x.json").string();
    Game game({{"w/a.json", room_to({absolute, "../up.json", "c.json", "c.txt"})},
               {"w" + absolute, kPlainRoom},
               {"up.json", kPlainRoom},
               {"w/c.json", kPlainRoom},
               {"w/c.txt", kPlainRoom}});
    test::TempDir out;
    const ToolRun r = run(run_sheet, {game.root(), "-o", out.path().string()});
    EXPECT_EQ(r.status, kToolOk) << r.err;
    EXPECT_TRUE(fs::is_empty(victim.path()));
    const std::string inside = absolute.substr(1, absolute.size() - 6) + ".png";
    EXPECT_EQ(files_under(out.path()),
              (std::set<std::string>{"a.png", "c.png", "c-2.png", "_up/up.png", inside,
                                     "index.html", ".tarnwick-cache.json"}));
    const std::string index = test::read_file(out.file("index.html"));
    for (const char* src : {"c.png", "c-2.png", "_up/up.png"}) {
        EXPECT_NE(index.find("<img src=\"" + std::string(src) + "\""), std::string::npos) << src;
    }
}

// Links planted where the tools write: a folder that is a link is refused
// with a line saying so; a file that is a link is replaced, and what it
// pointed to is left alone.
TEST(HostileWorld, ToolsNeverWriteThroughLinks) {
    Game game({{"w/a.json", room_to({"sub/r.json"})}, {"w/sub/r.json", kPlainRoom}});
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link in out/ -> "dir" or "file"
        int (*command)(const Args&);
        std::string output;  // relative to out/
        int status;
    };
    const std::vector<Case> cases = {
        {"the sheets folder", {{"sheets", "dir"}}, run_sheet, "sheets", kToolCannotRun},
        {"a sheet's subfolder", {{"sheets/sub", "dir"}}, run_sheet, "sheets", kToolCannotRun},
        {"a sheet and the index",
         {{"sheets/a.png", "file"}, {"sheets/index.html", "file"}},
         run_sheet,
         "sheets",
         kToolOk},
        {"the map's folder", {{"maps", "dir"}}, run_map, "maps/map.svg", kToolCannotRun},
        {"the thumbnails' folder", {{"map-thumbs", "dir"}}, run_map, "map.svg", kToolCannotRun},
        {"the map and a thumbnail",
         {{"map.svg", "file"}, {"map-thumbs/pic.png", "file"}},
         run_map,
         "map.svg",
         kToolOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir out;
        test::TempDir victim;
        victim.write("precious.txt", "mine");
        for (const auto& [link, kind] : c.links) {
            fs::create_directories((out.path() / link).parent_path());
            fs::create_symlink(kind == "dir" ? victim.path() : victim.path() / "precious.txt",
                               out.path() / link);
        }
        const ToolRun r = run(c.command, {game.root(), "-o", out.file(c.output)});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(files_under(victim.path()), std::set<std::string>{"precious.txt"});
        EXPECT_EQ(test::read_file(victim.file("precious.txt")), "mine");
        if (c.status == kToolCannotRun) {
            EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
        } else {
            for (const auto& entry : c.links) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out.path() / entry.first)))
                    << entry.first;
            }
        }
    }
}

// An unterminated string of 60 KB once made the checker's regular
// expression recurse until the stack overflowed.
TEST(HostileWorld, UnterminatedLongStringIsASyntaxError) {
    Game game(
        {{"w/a.json", R"({"image": "pic.png", "exits": {"left": ")" + std::string(60000, 'a')}});
    const ToolRun check = run(run_check, {game.root()});
    EXPECT_EQ(check.status, kToolFindings);
    const std::string first = check.out.substr(0, check.out.find('\n'));
    EXPECT_EQ(first.rfind("w/a.json:1:60041: error: not valid JSON: parse error at line 1", 0), 0u)
        << first;
    EXPECT_NE(first.find("[json-syntax]"), std::string::npos);
    EXPECT_LT(first.size(), 400u);
    // The sheet runs the checker too: the room has no sheet, and says why.
    test::TempDir out;
    const ToolRun sheet = run(run_sheet, {game.root(), "-o", out.path().string()});
    EXPECT_EQ(sheet.status, kToolFindings);
    EXPECT_LT(sheet.err.size(), 400u);
}

// The layout by the graph's shape: a ring of rooms cross-linked by "exit"
// results is drawn with the simpler layout, and says so; the same ring
// without them, and the sample world, keep dot's.
TEST(HostileWorld, MapLayoutFollowsTheGraphsShape) {
    auto ring = [](int n, bool results) {
        Files files;
        auto name = [n](int i) { return "r" + std::to_string((i % n + n) % n) + ".json"; };
        files["w/world.json"] = R"({"name": "Ring", "first_room": "r0.json"})";
        for (int i = 0; i < n; ++i) {
            nlohmann::json room{{"image", "pic.png"},
                                {"exits", {{"left", name(i - 1)}, {"right", name(i + 1)}}}};
            if (results) {
                room["actions"] = {{{"rect", {10, 10, 50, 50}},
                                    {"go", {{"result", "exit"}, {"contents", name(7 * i)}}}}};
            }
            files["w/" + name(i)] = room.dump();
        }
        return files;
    };
    const GameDirLoad sample = load_game_dir(TARNWICK_SOURCE_DIR);
    ASSERT_TRUE(sample.game);
    EXPECT_EQ(choose_layout(scan_world(*sample.game)).engine, "dot");
    Game plain(ring(200, false));
    EXPECT_EQ(choose_layout(scan_world(*load_game_dir(plain.root()).game)).engine, "dot");

    Game crossed(ring(200, true));
    const MapLayout layout = choose_layout(scan_world(*load_game_dir(crossed.root()).game));
    EXPECT_EQ(layout.engine, "sfdp");
    EXPECT_FALSE(layout.edge_labels);
    test::TempDir out;
    const ToolRun r = run(run_map, {crossed.root(), "-o", out.file("map.svg")});
    EXPECT_EQ(r.status, kToolOk) << r.err;
    EXPECT_EQ(r.out.rfind("Drawn with a simpler layout (Graphviz sfdp)", 0), 0u) << r.out;
    EXPECT_NE(test::read_file(out.file("map.svg")).find("Drawn with a simpler layout"),
              std::string::npos);
}

// The character data of an XML document, or nothing when it is not
// well-formed.
std::optional<std::string> xml_text(const std::string& document) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    std::string text;
    XML_SetUserData(parser, &text);
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
        static_cast<std::string*>(data)->append(s, static_cast<std::size_t>(len));
    });
    const bool ok =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    if (!ok) {
        ADD_FAILURE() << "not well-formed XML: " << XML_ErrorString(XML_GetErrorCode(parser))
                      << " at line " << XML_GetCurrentLineNumber(parser);
    }
    XML_ParserFree(parser);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

// Names that end a DOT string, an HTML-like label or an XML comment, that
// hold Graphviz's own escapes (\N), that are no UTF-8, or that hold a NUL:
// Graphviz reads the graph, the SVG is well-formed, and the labels show the
// names as they are. (The engine refuses control characters in an exit, so
// the name with a line break is a room found on disk that nothing reaches.)
TEST(HostileWorld, MapOfHostileNamesIsWellFormed) {
    const std::string quote = "q\"<&>]]>--\\N.json";
    const std::string broken = "line\nbreak.json";
    Game game({{"w/world.json",
                R"({"name": "a<b>&\"c\" </TD> \u0000 \u0001\nd", "first_room": "a.json"})"},
               {"w/a.json", room_to({quote, "missing\u00ff<.json"})},
               {"w/" + quote, kPlainRoom},
               {"w/" + broken, kPlainRoom},
               {"w/bad\xff.json", kPlainRoom}});
    for (const char* file : {"map.svg", "map.dot"}) {
        SCOPED_TRACE(file);
        test::TempDir out;
        const ToolRun r = run(run_map, {game.root(), "-o", out.file(file)});
        ASSERT_EQ(r.status, kToolOk) << r.err;
    }
    test::TempDir out;
    ASSERT_EQ(run(run_map, {game.root(), "-o", out.file("map.svg")}).status, kToolOk);
    const auto text = xml_text(test::read_file(out.file("map.svg")));
    ASSERT_TRUE(text);
    for (const std::string& shown :
         {std::string("a<b>&\"c\" </TD> \u2400 \u2401\u240Ad"), quote,
          std::string("line\u240Abreak.json"), std::string("bad\uFFFD.json"),
          std::string("missing\u00ff<.json")}) {
        EXPECT_NE(text->find(shown), std::string::npos) << shown;
    }
}

// Every text Graphviz draws for a graph, from `dot -Tjson`: the texts of the
// drawing operations of the graph, its nodes and its edges, one per line.
std::string drawn_texts(const nlohmann::json& j) {
    std::string out;
    if (j.is_object()) {
        if (j.value("op", "") == "T" && j.contains("text")) {
            out += j["text"].get<std::string>() + "\n";
        }
        for (const auto& [key, value] : j.items()) {
            (void)key;
            out += drawn_texts(value);
        }
    } else if (j.is_array()) {
        for (const auto& value : j) {
            out += drawn_texts(value);
        }
    }
    return out;
}

// The text of an HTML document as a browser reads it, tags and entities
// resolved.
std::string html_text(const std::string& document) {
    const htmlDocPtr doc =
        htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc == nullptr) {
        ADD_FAILURE() << "the HTML parser read nothing";
        return "";
    }
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    std::string out = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    xmlFreeDoc(doc);
    return out;
}

// A world name holding a quote, and room names holding what DOT and HTML
// read as markup: Graphviz reads the DOT file the map command writes, and
// the map and the sheets' index show every name as it is, also quoted in a
// message.
TEST(HostileWorld, DotAndIndexShowMarkupInNamesAsItIs) {
    const std::string world_name = "say \"hi\" & <b>bye</b>";
    const std::string amp = "x&amp;y.json";
    const std::string tag = "<i>.json";
    const std::string gone = "gone<&lt;>.json";
    Game game(
        {{"w/world.json", nlohmann::json{{"name", world_name}, {"first_room", "a.json"}}.dump()},
         {"w/a.json", room_to({amp, tag, gone})},
         {"w/" + amp, kPlainRoom},
         {"w/" + tag, kPlainRoom}});
    test::TempDir out;
    ASSERT_EQ(run(run_map, {game.root(), "-o", out.file("map.dot")}).status, kToolOk);
    // Graphviz's own reader, run beside the thumbnails the file names.
    const std::string command =
        "cd '" + out.path().string() + "' && dot -Tjson map.dot > map.json 2> dot.err";
    ASSERT_EQ(std::system(command.c_str()), 0)  // NOLINT(cert-env33-c): the test's own tool
        << test::read_file(out.file("dot.err")) << test::read_file(out.file("map.dot"));
    const std::string drawn =
        drawn_texts(nlohmann::json::parse(test::read_file(out.file("map.json"))));
    for (const std::string& name : {world_name, amp, tag, gone}) {
        EXPECT_NE(drawn.find(name + "\n"), std::string::npos) << name << " in\n" << drawn;
    }

    ASSERT_EQ(run(run_sheet, {game.root(), "-o", out.file("sheets")}).status, kToolOk);
    const std::string page = html_text(test::read_file(out.file("sheets/index.html")));
    for (const std::string& shown :
         {"Room sheets: " + world_name, amp, tag,
          std::string(
              "exits.up names \"gone<&lt;>.json\", but w/gone<&lt;>.json does not exist")}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown << " in\n" << page;
    }
}

// File names that a URL reads otherwise (#, ?, %) and a right-to-left
// override: the index links each sheet by its own name, encoded, and shows
// every name isolated.
TEST(HostileWorld, IndexLinksEveryNameAsItIs) {
    const std::string rlo = "\u202eevil.json";
    Game game({{"w/a.json", room_to({"a#b.json", "c?d.json", "x%41.json", "xA.json", rlo})},
               {"w/a#b.json", kPlainRoom},
               {"w/c?d.json", kPlainRoom},
               {"w/x%41.json", kPlainRoom},
               {"w/xA.json", kPlainRoom},
               {"w/" + rlo, kPlainRoom}});
    test::TempDir out;
    ASSERT_EQ(run(run_sheet, {game.root(), "-o", out.path().string()}).status, kToolOk);
    const std::string index = test::read_file(out.file("index.html"));
    // Each src, decoded as a browser decodes it, names that room's own sheet.
    std::set<std::string> sources;
    const std::string tag = "<img src=\"";
    for (std::size_t at = index.find(tag); at != std::string::npos; at = index.find(tag, at + 1)) {
        const std::size_t start = at + tag.size();
        const std::string s = index.substr(start, index.find('"', start) - start);
        std::string decoded;
        for (std::size_t i = 0; i < s.size(); ++i) {
            ASSERT_TRUE(s[i] != '#' && s[i] != '?' && s[i] != '&') << s;
            if (s[i] == '%') {
                decoded += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += s[i];
            }
        }
        sources.insert(decoded);
    }
    // The override is no part of a file name the tool makes.
    EXPECT_EQ(sources, (std::set<std::string>{"a.png", "a#b.png", "c?d.png", "x%41.png", "xA.png",
                                              "_evil.png"}));
    for (const std::string& name : sources) {
        EXPECT_TRUE(fs::is_regular_file(out.path() / name)) << name;
    }
    EXPECT_NE(index.find("<bdi>" + rlo + "</bdi>"), std::string::npos);
    EXPECT_NE(index.find("<a href=\"#a%23b.json\"><bdi>a#b.json</bdi></a>"), std::string::npos);
    EXPECT_NE(index.find("<section id=\"a#b.json\">"), std::string::npos);
}

// File names holding line breaks and escape sequences: every line the tools
// print stays one line, and no control character reaches the terminal.
TEST(HostileWorld, ConsoleLinesCarryNoControlCharacters) {
    const std::string evil = "evil\n\x1b[2J\u202e.json";
    Game game({{"w/a.json", room_to({evil, "gone\r\x1b]0;x\x07.json"})},
               {"w/" + evil, R"({"image": "pic.png", "exits": {"left": "a.json"}, "x": )"}});
    test::TempDir out;
    const std::vector<std::pair<const char*, ToolRun>> runs = {
        {"check", run(run_check, {game.root()})},
        {"sheet", run(run_sheet, {game.root(), "-o", out.path().string()})},
        {"map", run(run_map, {game.root(), "-o", out.file("m.dot")})},
        {"sheet of a missing room",
         run(run_sheet, {game.root(), "gone\r\x1b]0;x\x07.json", "-o", out.file("x")})},
    };
    for (const auto& [name, r] : runs) {
        SCOPED_TRACE(name);
        for (const std::string& text : {r.out, r.err}) {
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                EXPECT_EQ(line, terminal_safe(line));
                EXPECT_TRUE(line.rfind("w/", 0) == 0 || line.rfind("checked ", 0) == 0 ||
                            line.rfind("Wrote ", 0) == 0 || line.rfind("tarnwick-world ", 0) == 0)
                    << line;
            }
        }
    }
    EXPECT_NE(runs[0].second.out.find("w/evil\\n\\x1b[2J\\u202e.json:1:"), std::string::npos)
        << runs[0].second.out;
}

TEST(SafeText, EscapesForTheTerminalAndForDisplay) {
    struct Case {
        std::string in, terminal, display;
    };
    const std::vector<Case> cases = {
        {"plain \u00e9 \\ text", "plain \u00e9 \\ text", "plain \u00e9 \\ text"},
        {"a\nb\r\tc", "a\\nb\\r\\tc", "a\u240Ab\u240D\u2409c"},
        {"\x1b[31m\x7f", "\\x1b[31m\\x7f", "\u241B[31m\u2421"},
        {std::string("n\0l", 3), "n\\x00l", "n\u2400l"},
        {"\u0085\u009b", "\\u0085\\u009b", "\uFFFD\uFFFD"},
        {"\u202e\u2067\u200f\u2028", "\\u202e\\u2067\\u200f\\u2028", "\u202e\u2067\u200f\u2028"},
        {"\xff\xc0\xaf\xed\xa0\x80", "\\xff\\xc0\\xaf\\xed\\xa0\\x80",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\uFFFE\uFFFF", "\uFFFE\uFFFF", "\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        EXPECT_EQ(terminal_safe(c.in), c.terminal);
        EXPECT_EQ(display_text(c.in), c.display);
    }
    EXPECT_EQ(url_path("a b/c#d?e%f.png"), "a%20b/c%23d%3Fe%25f.png");
}

// Records of what the tools drew, written by someone else with values of the
// wrong type: every run of sheet and map still works, and draws again what
// the entry stood for; the entry is not written back.
TEST(HostileWorld, RecordsWithValuesOfTheWrongTypeAreLeftOut) {
    Game game({{"w/a.json", kPlainRoom}});
    const char* const junk[] = {
        R"({"version": 1, "entries": {"a.json": {"key": "k", "file": 5}}})",
        R"({"version": 1, "entries": {"a.json": {"key": "k", "file": null}}})",
        R"({"version": 1, "entries": {"a.json": {"key": "k", "size": "x"}}})",
        R"({"version": 1, "entries": {"a.json": {"key": "k", "problem": []}}})",
        R"({"version": 1, "entries": {"a.json": {"key": "k", "mtime_ns": "x"}}})",
        R"({"version": 1, "entries": {"a.json": {"key": 7}}})",
        R"({"version": "1", "entries": []})",
    };
    for (const char* record : junk) {
        SCOPED_TRACE(record);
        test::TempDir out;
        out.write("sheets/.tarnwick-cache.json", record);
        out.write("maps/map-thumbs/.tarnwick-cache.json", record);
        out.write("maps/map-thumbs/.tarnwick-drawings.json", record);
        const ToolRun sheet = run(run_sheet, {game.root(), "-o", out.file("sheets")});
        EXPECT_EQ(sheet.status, kToolOk) << sheet.err;
        EXPECT_TRUE(fs::exists(out.file("sheets/a.png")));
        const ToolRun map = run(run_map, {game.root(), "-o", out.file("maps/map.svg")});
        EXPECT_EQ(map.status, kToolOk) << map.err;
        for (const char* rec :
             {"sheets/.tarnwick-cache.json", "maps/map-thumbs/.tarnwick-drawings.json"}) {
            EXPECT_EQ(test::read_file(out.file(rec)).find("\"k\""), std::string::npos) << rec;
        }
    }
}

}  // namespace
}  // namespace tarnwick::authoring
