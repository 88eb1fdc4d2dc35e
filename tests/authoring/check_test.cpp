/*
 * Builds small game directories in temporary directories and checks that the world checker reports
 * exactly what each one gets wrong. Game lays out a directory with the sample's images/, kConfig,
 * three generated PNGs and a default world.json, then writes a case's own files over them.
 * check_game_dir runs on that directory, and lines_of turns the report into formatted lines, which
 * are compared in full and in order, or only by their starts for the state search. BrokenWorlds
 * also reloads each directory and calls check_world on a fresh scan, so both entry points must
 * give the same lines. run_command captures what run_check prints, together with its exit status.
 */
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "check/checker.hpp"
#include "common/tool.hpp"
#include "engine/sdlsupport.hpp"
#include "test_support.hpp"

namespace tarnwick::authoring {
namespace {

namespace fs = std::filesystem;

// The 640x480 window is the size every generated picture, zone and text box check in these cases
// is measured against, and "world": "w" makes w/ the world directory that every case writes into.
// Cases that need another config either replace the whole text or edit a copy of it, as the
// world-missing case does by replacing the first "\"w\"", which is the world value because
// "window" and the other keys never match that exact string.
const char* kConfig = R"({
  "window": {"size": [640, 480]},
  "navigation": {"edge_margin_width": 0.1, "edge_region_breadth": 0.1,
                 "forward_region_width": 0.2, "indicator_size": [32, 32],
                 "indicator_padding": 4},
  "gui": {"textbox_margin_sides": 10, "textbox_margin_bottom": 10, "textbox_height": 100},
  "world": "w",
  "log": {"level": "info", "file": null}
})";

// A flat PNG of the given size.
void write_png(const fs::path& path, int w, int h) {
    // A 32-bit RGBA surface. Gtest's ASSERT macros return only from the current function, so a
    // failure here ends write_png and is recorded on the running test without stopping the caller.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    ASSERT_TRUE(s);
    // One opaque colour over the whole surface, so the file is a complete, valid picture of
    // exactly w by h pixels.
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, 90, 120, 150, 255));
    // Paths such as w/pic.png are written before anything else has created w/, so the parent is
    // made first.
    fs::create_directories(path.parent_path());
    // IMG_SavePNG returns 0 on success, so any other value fails the test.
    ASSERT_EQ(IMG_SavePNG(s.get(), path.string().c_str()), 0);
}

// The bytes of a flat PNG of the given size.
std::string png_bytes(int w, int h) {
    // The PNG is written to a throwaway directory and read back as bytes, so a case can place it
    // under any name or cut it short, as the cut-picture cases do with substr(0, 60).
    test::TempDir dir;
    write_png(dir.path() / "p.png", w, h);
    return test::read_file(dir.file("p.png"));
}

// The first `keep` bytes of a file of the sample world.
std::string sample_head(const std::string& file, std::size_t keep) {
    // Reads a file of the sample world from the source tree and keeps its first `keep` bytes; a
    // file shorter than that comes back whole. Keeping 2000 bytes of room01.jpg gives a JPEG whose
    // header reads but whose data stops early, which the --deep case reports as picture-damaged
    // rather than refused.
    return test::read_file(std::string(TARNWICK_SOURCE_DIR) + "/" + file).substr(0, keep);
}

// A game directory: the sample's indicator images, kConfig unless the case
// gives its own config.json, pic.png at the window's size, square.png and
// small.png, and the case's files (world.json defaults to first_room a.json).
using Files = std::map<std::string, std::string>;

// dir is constructed before the constructor body runs, so every write below lands in the fresh
// temporary directory, and all of it is written before any check starts.
struct Game {
    test::TempDir dir;
    explicit Game(const Files& files) {
        // Copies the sample's images/ directory whole, since the engine's working directory holds
        // images/ beside config.json and the world.
        fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "images", dir.path() / "images",
                 fs::copy_options::recursive);
        // pic.png matches the 640x480 window exactly, so rooms that use it draw no picture-aspect
        // or picture-small finding.
        write_png(dir.path() / "w/pic.png", 640, 480);
        // 480x480 has ratio 1.000 against the window's 1.333, which the refused-descriptors case
        // expects as a picture-aspect warning.
        write_png(dir.path() / "w/square.png", 480, 480);
        // 320x240 keeps the window's 4:3 ratio but is half its size, so it draws only
        // picture-small and no aspect warning.
        write_png(dir.path() / "w/small.png", 320, 240);
        dir.write("config.json", kConfig);
        // The default names a.json as first room; cases that test the descriptor itself supply
        // their own w/world.json.
        dir.write("w/world.json", R"({"name": "W", "first_room": "a.json"})");
        // The case's files are written last, so one with the same name as a default, such as
        // config.json or w/world.json, replaces it.
        for (const auto& [name, text] : files) {
            dir.write(name, text);
        }
    }
};

// Joins n copies of s; n of 0 or less gives an empty string. The text-overflow case uses it for
// twelve escaped "line\n" sequences.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// Formats each diagnostic in the report's own order, so the comparisons check the order of
// findings as well as their wording.
std::vector<std::string> lines_of(const CheckReport& report) {
    std::vector<std::string> out;
    for (const Diagnostic& d : report.diagnostics) {
        out.push_back(format_diagnostic(d));
    }
    return out;
}

// A room to go back to, so that the rooms of a case have a way out.
const std::pair<const std::string, std::string> kBack = {
    "w/z.json", R"({"image": "pic.png", "exits": {"left": "a.json"}})"};

// name labels the case through SCOPED_TRACE; files are laid over Game's defaults; expected holds
// every formatted line the checker must produce, in order, as file:line:column: severity: message
// [check].
struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> expected;
    bool deep = false;  // check with --deep
};

// Forty thin zones side by side, then one lying across 34 of them.
std::string covered_by_many() {
    std::string text =
        "{\"image\": \"pic.png\", \"exits\": {\"right\": \"z.json\"},\n  \"actions\": [\n";
    for (int i = 0; i < 40; ++i) {
        text += "    {\"rect\": [" + std::to_string(100 + 5 * i) + ", 100, " +
                std::to_string(106 + 5 * i) +
                ", 200], \"look\": {\"result\": \"text\", \"contents\": \"x\"}},\n";
    }
    return text +
           "    {\"rect\": [110, 120, 280, 180], \"look\": {\"result\": \"text\", \"contents\": "
           "\"x\"}}\n]}";
}

// One small world per kind of mistake, and exactly what the checker says.
TEST(Check, BrokenWorlds) {
    const std::vector<Case> cases = {
        {"config.json that is no valid JSON",
         {{"config.json", "{\n  \"world\": \"w\",\n}\n"}},
         {"config.json:3:1: error: not valid JSON: parse error at line 3, column 1: syntax error "
          "while parsing object key - unexpected '}'; expected string literal; the engine stops at "
          "start-up [json-syntax]"}},
        {"config.json the engine refuses",
         {{"config.json", R"({
  "window": {"size": [640, 480]},
  "navigation": {"edge_margin_width": 0.1, "edge_region_breadth": 0.1,
                 "forward_region_width": 2, "indicator_size": [32, 32],
                 "indicator_padding": 4},
  "gui": {"textbox_margin_sides": 10, "textbox_margin_bottom": 10, "textbox_height": 100},
  "world": "w",
  "log": {"level": "info", "file": null}
})"}},
         {"config.json:4:18: error: navigation.forward_region_width must be a number from 0 to 1, "
          "not 2: the engine stops at start-up [config-refused]"}},
        {"world directory that does not exist",
         {{"config.json",
           std::string(kConfig).replace(std::string(kConfig).find("\"w\""), 3, "\"wrld\"")}},
         {"config.json:7:12: error: world names the directory \"wrld\", which does not exist: set "
          "it to the directory that holds world.json [world-missing]"}},
        {"world.json with a near-miss key for first_room",
         {{"w/world.json", "{\"name\": \"W\",\n \"firstRoom\": \"a.json\"}"}},
         {"w/world.json:2:2: error: first_room is missing, so the world will not load: rename "
          "\"firstRoom\" to \"first_room\" [descriptor-refused]"}},
        {"broken links",
         {{"w/a.json", R"({"image": "pic.png",
  "exits": {"left": "b.jsn", "right": "b.json"},
  "actions": [{"rect": [10, 100, 60, 150], "go": {"result": "exit", "contents": "gone.json"}}]
})"},
          {"w/b.json", R"({"image": "pic.png", "exits": {"left": "a.json"}})"},
          {"w/world.json", R"({"name": "W", "first_room": "a.jsn"})"}},
         {"w/world.json:1:29: error: first_room names \"a.jsn\", but w/a.jsn does not exist: did "
          "you mean \"a.json\"? [broken-link]",
          "w/world.json:1:29: note: rooms that nothing reaches from first_room are not reported "
          "while first_room names \"a.jsn\", which does not exist: it might lead to them; fix it "
          "and check again [unreached-held-back]",
          "w/a.json:2:21: error: exits.left names \"b.jsn\", but w/b.jsn does not exist: did you "
          "mean \"b.json\"? [broken-link]",
          "w/a.json:3:81: error: actions[0].go.contents names \"gone.json\", but w/gone.json does "
          "not exist [broken-link]"}},
        {"near-miss keys and exit names",
         {{"w/a.json", R"({"image": "pic.png",
  "exits": {"Left": "b.json", "back": "b.json", "right": "b.json", "$comment": "x"},
  "action": [],
  "actions": [{"rect": [10, 100, 60, 150], "look": {"result": "text", "contnets": "x"}}]
})"},
          {"w/b.json", R"({"image": "pic.png", "exit": {"left": "a.json"}})"}},
         {"w/a.json:2:13: warning: exits.Left is no exit name, so no region offers it: did you "
          "mean \"left\"? [unknown-exit]",
          "w/a.json:2:31: warning: exits.back is no exit name, so no region offers it: did you "
          "mean \"backward\"? [unknown-exit]",
          "w/a.json:3:3: warning: action is not a key the engine reads, so it is ignored: did you "
          "mean \"actions\"? [unknown-key]",
          "w/a.json:4:71: error: actions[0].look.contents is missing when result is \"text\", so "
          "the room will not load: rename \"contnets\" to \"contents\" [descriptor-refused]",
          "w/b.json:1:22: error: exits is missing, so the room will not load: rename \"exit\" to "
          "\"exits\" [descriptor-refused]",
          "w/world.json:1:29: note: rooms that nothing reaches from first_room are not reported "
          "while first_room leads to w/a.json, which does not load: it might lead to them; fix it "
          "and check again [unreached-held-back]"}},
        {"near misses in short and long names, and none where nothing is close",
         {{"w/a.json", R"({"image": "pic.png", "exits": {"lfet": "z.json", "dn": "z.json",
  "right": "z.json", "left": "kitchn_gardn.json", "down": "xyzzy.json", "up": "kitchen_garden.json"}})"},
          {"w/kitchen_garden.json", R"({"image": "pic.png", "exits": {"left": "a.json"}})"},
          kBack},
         {"w/a.json:1:32: warning: exits.lfet is no exit name, so no region offers it: did you "
          "mean \"left\"? [unknown-exit]",
          "w/a.json:1:50: warning: exits.dn is no exit name, so no region offers it; the names are "
          "left, right, up, down, forward and backward [unknown-exit]",
          "w/a.json:2:30: error: exits.left names \"kitchn_gardn.json\", but w/kitchn_gardn.json "
          "does not exist: did you mean \"kitchen_garden.json\"? [broken-link]",
          "w/a.json:2:59: error: exits.down names \"xyzzy.json\", but w/xyzzy.json does not exist "
          "[broken-link]"}},
        {"aspect ratios a few percent off the window's warn; within 1% they do not",
         {{"w/a.json", R"({"image": "wide.png", "exits": {"left": "b.json", "right": "c.json"}})"},
          {"w/b.json", R"({"image": "near.png", "exits": {"left": "a.json"}})"},
          {"w/c.json", R"({"image": "close.png", "exits": {"left": "a.json"}})"},
          // 16:10 against 4:3 is as far off as 16:10 against 16:9.
          {"w/wide.png", png_bytes(704, 480)},
          {"w/near.png", png_bytes(656, 480)},
          {"w/close.png", png_bytes(644, 480)}},
         {"w/a.json:1:11: warning: image w/wide.png is 704x480 and the window 640x480: its aspect "
          "ratio 1.467 differs from the window's 1.333, so it will be stretched out of shape; crop "
          "it to the window's ratio [picture-aspect]",
          "w/b.json:1:11: warning: image w/near.png is 656x480 and the window 640x480: its aspect "
          "ratio 1.367 differs from the window's 1.333, so it will be stretched out of shape; crop "
          "it to the window's ratio [picture-aspect]"}},
        {"pictures cut off after their header, without --deep",
         {{"w/a.json", R"({"image": "cut.png", "exits": {"left": "b.json"}})"},
          {"w/b.json", R"({"image": "cut.jpg", "exits": {"left": "a.json"}})"},
          {"w/cut.png", png_bytes(640, 480).substr(0, 60)},
          {"w/cut.jpg", sample_head("test_world/room01.jpg", 2000)}},
         {}},
        {"pictures cut off after their header, with --deep",
         {{"w/a.json", R"({"image": "cut.png", "exits": {"left": "b.json"}})"},
          {"w/b.json", R"({"image": "cut.jpg", "exits": {"left": "a.json"}})"},
          {"w/cut.png", png_bytes(640, 480).substr(0, 60)},
          {"w/cut.jpg", sample_head("test_world/room01.jpg", 2000)}},
         {"w/a.json:1:11: error: image w/cut.png does not decode (the file ends before the "
          "picture does), so the room will not load: export the picture again [picture-corrupt]",
          "w/b.json:1:11: warning: image w/cut.jpg is damaged (Premature end of JPEG file): the "
          "engine shows what decodes of it; export the picture again [picture-damaged]"},
         true},
        {"two rooms sharing a missing picture, two sharing a broken one",
         {{"w/a.json", R"({"image": "nopic.png", "exits": {"left": "b.json", "right": "c.json"}})"},
          {"w/b.json", R"({"image": "nopic.png", "exits": {"left": "a.json"}})"},
          {"w/c.json", R"({"image": "bad.png", "exits": {"left": "d.json"}})"},
          {"w/d.json", R"({"image": "bad.png", "exits": {"left": "a.json"}})"},
          {"w/bad.png", "no picture"}},
         {"w/a.json:1:11: error: image names \"nopic.png\", but w/nopic.png does not exist: the "
          "room will not load [picture-missing]",
          "w/b.json:1:11: error: image names \"nopic.png\", but w/nopic.png does not exist: the "
          "room will not load [picture-missing]",
          "w/c.json:1:11: error: image w/bad.png cannot be loaded: not a picture in an accepted "
          "format (PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, QOI or PNM), or its header is damaged "
          "[picture-refused]",
          "w/d.json:1:11: error: image w/bad.png cannot be loaded: not a picture in an accepted "
          "format (PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, QOI or PNM), or its header is damaged "
          "[picture-refused]"}},
        {"columns count characters after non-ASCII text, and not a byte-order mark",
         {{"w/a.json",
           "{\"image\": \"pic.png\", \"x\": \"\u00e9\u20ac\U0001F600\", \"exits\": "
           "{\"Left\": \"b.json\", \"right\": \"b.json\"}}"},
          {"w/b.json",
           "{\"image\": \"pic.png\", \"x\": \"\u00e9\u20ac\U0001F600\", \"exits\": "
           "{\"left\": \"c.json\"},}"},
          {"w/c.json",
           "\xEF\xBB\xBF{\"image\": \"pic.png\", \"exits\": {\"Left\": \"d.json\", "
           "\"right\": \"d.json\"}}"},
          {"w/d.json", "\xEF\xBB\xBF{\"image\": \"pic.png\", \"exits\": {\"left\": \"a.json\"},}"}},
         {"w/a.json:1:44: warning: exits.Left is no exit name, so no region offers it: did you "
          "mean \"left\"? [unknown-exit]",
          "w/a.json:1:71: note: rooms that nothing reaches from first_room are not reported while "
          "exits.right leads to w/b.json, which does not load: it might lead to them; fix it and "
          "check again [unreached-held-back]",
          "w/b.json:1:62: error: not valid JSON: parse error at line 1, column 62: syntax error "
          "while parsing object key - unexpected '}'; expected string literal; the room will not "
          "load [json-syntax]",
          "w/c.json:1:32: warning: exits.Left is no exit name, so no region offers it: did you "
          "mean \"left\"? [unknown-exit]",
          "w/d.json:1:50: error: not valid JSON: parse error at line 1, column 50: syntax error "
          "while parsing object key - unexpected '}'; expected string literal; the room will not "
          "load [json-syntax]"}},
        {"results that do nothing",
         {{"w/a.json", R"({"image": "pic.png", "exits": {"right": "z.json"},
  "actions": [{"rect": [10, 100, 60, 150], "go": {"result": "Exit", "contents": "z.json"}},
              {"rect": [10, 200, 60, 250], "look": {"result": "show", "contents": "x"}}]
})"},
          kBack},
         {"w/a.json:2:61: warning: actions[0].go.result is \"Exit\", which does nothing when "
          "performed: did you mean \"exit\"? [result-value]",
          "w/a.json:3:63: warning: actions[1].look.result is \"show\", which does nothing when "
          "performed; a result is \"text\" or \"exit\" [result-value]"}},
        {"misshapen rects and zones outside the window",
         {{"w/a.json", R"({"image": "pic.png", "exits": {"right": "z.json"},
  "actions": [
    {"rect": [100, 100, 50, 40], "look": {"result": "text", "contents": "x"}},
    {"rect": [100, 200, 100, 260], "look": {"result": "text", "contents": "x"}},
    {"rect": [300, 300, 301, 301], "look": {"result": "text", "contents": "x"}},
    {"rect": [600, 100, 700, 150], "look": {"result": "text", "contents": "x"}},
    {"rect": [700, 100, 800, 150], "look": {"result": "text", "contents": "x"}},
    {"rect": [100, 450, 150, 500], "look": {"result": "text", "contents": "x"}},
    {"rect": [100, -20, 150, 30], "look": {"result": "text", "contents": "x"}}
  ]
})"},
          kBack},
         {"w/a.json:3:14: warning: actions[0].rect [100, 100, 50, 40] has its right edge left of "
          "its left edge, so the zone is empty: a rect is [x1, y1, x2, y2], two corners, not [x, "
          "y, width, height]; did you mean [100, 100, 150, 140]? [rect-xywh]",
          "w/a.json:4:14: warning: actions[1].rect [100, 200, 100, 260] has no width or no height, "
          "so the zone is empty: give it x1 < x2 and y1 < y2 [rect-empty]",
          "w/a.json:5:14: warning: actions[2].rect holds no whole pixel strictly inside its edges, "
          "so the zone can never be pointed at: make it at least 2 pixels wide and high "
          "[rect-empty]",
          "w/a.json:6:14: warning: actions[3].rect reaches beyond the 640x480 window; the part "
          "outside can never be pointed at: keep x within 0..640 and y within 0..480 "
          "[zone-outside]",
          "w/a.json:7:14: warning: actions[4].rect lies wholly outside the 640x480 window, so the "
          "zone can never be pointed at: window coordinates run from 0 to the window's size "
          "[zone-outside]",
          "w/a.json:8:14: warning: actions[5].rect reaches beyond the 640x480 window; the part "
          "outside can never be pointed at: keep x within 0..640 and y within 0..480 "
          "[zone-outside]",
          "w/a.json:9:14: warning: actions[6].rect reaches beyond the 640x480 window; the part "
          "outside can never be pointed at: keep x within 0..640 and y within 0..480 "
          "[zone-outside]"}},
        {"zones nothing can reach, and what they hide",
         {{"w/a.json", R"({"image": "pic.png", "exits": {"forward": "z.json", "left": "z.json"},
  "actions": [
    {"rect": [200, 150, 440, 330], "use": {"result": "text", "contents": "x"},
                                   "go": {"result": "exit", "contents": "z.json"}},
    {"rect": [250, 200, 300, 250], "look": {"result": "text", "contents": "x"}},
    {"rect": [0, 0, 10, 10]},
    {"rect": [500, 400, 600, 450], "look": {"result": "text", "contents": "x"}},
    {"rect": [500, 300, 600, 350], "look": {"result": "text", "contents": "x"}}
  ]
})"},
          kBack},
         {"w/a.json:3:14: warning: exits.forward can never be taken: actions[0] covers the whole "
          "centre box that offers it; shrink or move the zone [exit-blocked]",
          "w/a.json:4:36: warning: actions[0].go can never be performed: a left click performs use "
          "and a right click use on this record; move it to a record of its own "
          "[kind-unperformable]",
          "w/a.json:5:14: warning: actions[1] is wholly covered by actions[0], which comes first "
          "in actions and claims every point of it, so it can never be clicked: move it before "
          "that one or make it stick out [zone-covered]",
          "w/a.json:6:5: warning: actions[2] has none of look, use and go: the zone scan stops "
          "there, so actions[3] and actions[4] after it can never be clicked; give it a kind or "
          "remove it [kindless-record]"}},
        {"a zone covered by many: the first few named, the rest counted",
         {{"w/a.json", covered_by_many()}, kBack},
         {"w/a.json:43:14: warning: actions[40] is wholly covered by actions[2], actions[3], "
          "actions[4] and 31 others, which come first in actions and claim every point of it, so "
          "it can never be clicked: move it before actions[2] (the first of them) or make it "
          "stick out [zone-covered]"}},
        {"rooms nothing reaches; a first room with no exit is no trap",
         {{"w/a.json", R"({"image": "pic.png", "exits": {}})"},
          {"w/sub/lost.json", R"({"image": "pic.png", "exits": {"up": "sub/lost.json"}})"}},
         {"w/sub/lost.json:1:1: warning: no exit or \"exit\" result leads here from first_room "
          "\"a.json\", so no player ever sees this room [unreached-room]",
          "w/sub/lost.json:1:38: note: exits.up leads back to this same room [self-link]"}},
        {"descriptors the engine refuses, and pictures",
         {{"w/a.json", R"({"image": "pic.png", "exits": {"left": "b.json", "right": "c.json",
  "up": "d.json", "down": "e.json"}})"},
          {"w/b.json", "{\"image\": \"pic.png\",\n \"exits\": {\"left\": \"a.json\"},}"},
          {"w/c.json", R"({"image": "pic.png", "exits": {"left": "a.json"},
  "actions": [{"rect": [1, 2, 3], "look": {"result": "text", "contents": "x"}}]})"},
          {"w/d.json", R"({"image": "nopic.png", "exits": {"left": "a.json"}})"},
          {"w/e.json", R"({"image": "square.png", "exits": {"left": "a.json",
  "right": "f.json"}})"},
          {"w/f.json", R"({"image": "small.png", "exits": {"left": "a.json"}})"}},
         {"w/e.json:1:11: warning: image w/square.png is 480x480 and the window 640x480: its "
          "aspect ratio 1.000 differs from the window's 1.333, so it will be stretched out of "
          "shape; crop it to the window's ratio [picture-aspect]",
          "w/b.json:2:30: error: not valid JSON: parse error at line 2, column 30: syntax error "
          "while parsing object key - unexpected '}'; expected string literal; the room will not "
          "load [json-syntax]",
          "w/c.json:2:16: error: actions[0].rect must be an array of four numbers, so the room "
          "will not load [descriptor-refused]",
          "w/d.json:1:11: error: image names \"nopic.png\", but w/nopic.png does not exist: the "
          "room will not load [picture-missing]",
          "w/f.json:1:11: warning: image w/small.png is 320x240 and the window 640x480: it will be "
          "enlarged and look blurred; use a picture at least as large as the window "
          "[picture-small]"}},
        {"texts the box cannot show whole",
         {{"w/a.json", R"({"image": "pic.png", "exits": {"right": "z.json"},
  "actions": [
    {"rect": [10, 100, 60, 150], "look": {"result": "text", "contents": ")" +
                           repeat("line\\n", 12) + R"("}},
    {"rect": [10, 200, 60, 250], "look": {"result": "text", "contents": "A private sign: \uE000."}}
  ]
})"},
          kBack},
         {"w/a.json:3:73: warning: actions[0].look.contents needs 13 lines in the text box, which "
          "shows 5 at once, so the player must scroll: shorten it, split it, or raise "
          "gui.textbox_height [text-overflow]",
          "w/a.json:4:73: warning: actions[1].look.contents holds characters that the text box's "
          "fonts cannot draw (U+E000 \uE000): they will not show; replace them or install a font "
          "that "
          "has them [text-glyphs]"}},
        {"sounds missing, refused and not decoding",
         {{"w/a.json", R"({"image": "pic.png", "ambience": {"file": "wind.ogg", "volume": 0.5},
  "exits": {"right": {"to": "z.json", "sound": "door.wav"}},
  "actions": [{"rect": [10, 100, 60, 150],
               "look": {"result": "text", "contents": "x", "sound": "cut.ogg"}}]})"},
          {"w/door.wav", sample_head("images/look.png", 200)},
          // A WAV header of 16-bit stereo at 44100 Hz, and no samples.
          {"w/cut.ogg", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0"
                                    "\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data\0\0\0\0",
                                    44)},
          kBack},
         {"w/a.json:1:43: error: ambience.file: w/wind.ogg does not exist, so the game plays the "
          "room in silence [sound-missing]",
          "w/a.json:2:48: error: exits.right.sound: w/door.wav cannot be played: not a sound in an "
          "accepted format (Ogg Vorbis, Opus, FLAC or WAV), or its header is damaged, so the game "
          "plays no sound there [sound-refused]",
          "w/a.json:4:69: error: actions[0].look.sound: w/cut.ogg does not decode: the sound "
          "holds no samples, so the game plays no sound there [sound-corrupt]"},
         true},
    };
    // All cases run inside one test, so SCOPED_TRACE puts the case's name into each failure
    // message to tell them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(c.files);
        CheckReport report;
        std::string cannot_run;
        CheckOptions options;
        options.deep = c.deep;
        // Every case here, even one whose config.json is not valid JSON, expects check_game_dir to
        // return true, with the problem reported as a diagnostic; ASSERT stops the whole test if a
        // case cannot run.
        ASSERT_TRUE(check_game_dir(game.dir.path().string(), options, report, cannot_run));
        EXPECT_EQ(lines_of(report), c.expected);
        // A world scanned without keeping its descriptors' bytes: the checker
        // reads them itself, and finds the same.
        const GameDirLoad load = load_game_dir(game.dir.path().string());
        // The comparison through load_game_dir runs only when that load yields a game, so the
        // cases with a broken config.json or a missing world directory are compared only once.
        if (load.game) {
            // The scan is made here without the descriptors' bytes, so the lines it gives,
            // positions included, must match those from check_game_dir.
            EXPECT_EQ(lines_of(check_world(*load.game, scan_world(*load.game), options)),
                      c.expected);
        }
    }
}

// Worlds with state: the search over every state a player can reach finds a
// softlock with the moves that lead to it, an ending no play reaches, and a
// misspelt flag with the name meant.
TEST(Check, StateSearch) {
    // Both flags start false; the key item is the one thing the exits in these cases test for.
    const std::string world =
        R"({"name": "S", "first_room": "a.json", "flags": {"got": false, "open": false},
            "items": {"key": {"name": "Key", "icon": "pic.png", "look": "A key."}}})";
    // The forward exit to b.json opens only while the key is held and otherwise shows "Locked.";
    // the look zone gives the key and sets got, and its "!got" condition lets it do so only once.
    const std::string a =
        R"({"image": "pic.png", "exits": {"forward": {"to": "b.json", "when": "key", "else": "Locked."}},
            "actions": [{"rect": [40, 40, 100, 100], "look": {"result": "text",
              "contents": "You take the key.", "when": "!got", "set": ["got"], "give": ["key"]}}]})";
    // The use zone takes the key back. With got already set, a.json never gives another, and the
    // key is what forward needs, so after look in a.json, forward, then use in b.json the player
    // cannot reach end.json, which is the path the softlock error reports.
    const std::string b_breaks =
        R"({"image": "pic.png", "exits": {"backward": "a.json", "forward": {"to": "end.json", "when": "key"}},
            "actions": [{"rect": [40, 40, 100, 100], "use": {"result": "text", "contents": "It breaks.", "take": ["key"]}}]})";
    // Forward needs open, and no room sets it, so end.json is reached by no play; the expected
    // errors name both that ending and a softlock from the start.
    const std::string b_locked =
        R"({"image": "pic.png", "exits": {"backward": "a.json", "forward": {"to": "end.json", "when": "open"}}})";
    // A room marked as an ending with no exits, so reaching it counts as finishing the world.
    const std::string end = R"({"image": "pic.png", "exits": {}, "ending": true})";
    // Unlike Case, expected and warnings hold only the starts of lines, so trailing text such as
    // the check tag may be left out; notes are not compared at all.
    struct StateCase {
        const char* name;
        Files files;
        std::vector<std::string> expected;       // starts of the errors, in order
        std::vector<std::string> warnings = {};  // starts of the warnings, in order
    };
    // Cases that share world, a, b and end differ only in the files they replace. The
    // misspelt-flag case turns "!got" into "!gott", so a.json no longer loads and the only
    // expected error is the undeclared name. The strip case moves the look zone's corner to x 10,
    // y 30, inside the button square that the warning names.
    const StateCase cases[] = {
        {"a key that can be lost",
         {{"w/world.json", world}, {"w/a.json", a}, {"w/b.json", b_breaks}, {"w/end.json", end}},
         {"w/b.json: error: a player can be stuck here, with no way left to an ending (2 such "
          "states); the shortest way there: a.json: look actions[0], then a.json: forward, then "
          "b.json: use actions[0] [softlock]"},
         {"w/world.json:1:63: warning: flags.open is declared but no condition reads it"}},
        {"a door nothing opens",
         {{"w/world.json", world}, {"w/a.json", a}, {"w/b.json", b_locked}, {"w/end.json", end}},
         {"w/end.json: error: this ending is reached by no play from the start",
          "w/a.json: error: a player can be stuck here, with no way left to an ending (3 such "
          "states); the shortest way there: the start"},
         {"w/b.json:1:84: warning: exits.forward.when never holds in a state a player reaches",
          "w/world.json:1:63: warning: flags.open is declared but nothing ever sets or clears it"}},
        {"a misspelt flag",
         {{"w/world.json", world},
          {"w/a.json", std::string(a).replace(a.find("!got"), 4, "!gott")},
          {"w/b.json", b_breaks},
          {"w/end.json", end}},
         {"w/a.json:3:56: error: actions[0].look.when names 'gott', which the world does not "
          "declare, so the room will not load: did you mean \"got\"? [state-undeclared]"}},
        {"a world that can be finished",
         {{"w/world.json", world},
          {"w/a.json", a},
          {"w/b.json",
           R"({"image": "pic.png", "exits": {"backward": "a.json", "forward": {"to": "end.json", "when": "key"}}})"},
          {"w/end.json", end}},
         {},
         {"w/world.json:1:63: warning: flags.open is declared but no condition reads it "
          "[state-unused]"}},
        {"an icon that does not exist",
         {{"w/world.json", std::string(world).replace(world.find("pic.png"), 7, "none.png")},
          {"w/a.json", a},
          {"w/b.json",
           R"({"image": "pic.png", "exits": {"backward": "a.json", "forward": {"to": "end.json", "when": "key"}}})"},
          {"w/end.json", end}},
         {"w/world.json:2:54: error: items.key.icon: w/none.png does not exist, so the items strip "
          "shows no icon for it [item-icon]"},
         {"w/world.json:1:63: warning: flags.open is declared but no condition reads it"}},
        {"a way whose condition never holds",
         {{"w/world.json", world},
          {"w/a.json", a},
          {"w/b.json",
           R"({"image": "pic.png", "exits": {"backward": "a.json", "forward": {"to": "end.json", "when": "key"},
              "up": {"to": "end.json", "when": {"all": ["open", "!got"]}}}})"},
          {"w/end.json", end}},
         {},
         {"w/b.json:2:40: warning: exits.up.when never holds in a state a player reaches",
          "w/world.json:1:63: warning: flags.open is declared but nothing ever sets or clears it"}},
        {"a zone under the items strip's button",
         {{"w/world.json", world},
          {"w/a.json", std::string(a).replace(a.find("[40, 40,"), 8, "[10, 30,")},
          {"w/b.json",
           R"({"image": "pic.png", "exits": {"backward": "a.json", "forward": {"to": "end.json", "when": "key"}}})"},
          {"w/end.json", end}},
         {},
         {"w/a.json:2:34: warning: actions[0].rect reaches under the items strip's button (x 4 to "
          "36, y 4 to 36), which takes the clicks there: move the zone out of the corner "
          "[zone-under-strip]",
          "w/world.json:1:63: warning: flags.open is declared but no condition reads it"}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(c.files);
        CheckReport report;
        std::string cannot_run;
        ASSERT_TRUE(check_game_dir(game.dir.path().string(), {}, report, cannot_run));
        // Each line is sorted by its severity text; a line with neither ": error: " nor ":
        // warning: " is a note and is dropped.
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        for (const std::string& line : lines_of(report)) {
            if (line.find(": error: ") != std::string::npos) {
                errors.push_back(line);
            } else if (line.find(": warning: ") != std::string::npos) {
                warnings.push_back(line);
            }
        }
        // The counts are compared first, and on a mismatch the whole list is printed and the case
        // skipped, because comparing index by index would then pair the wrong lines.
        EXPECT_EQ(warnings.size(), c.warnings.size()) << ::testing::PrintToString(warnings);
        if (warnings.size() != c.warnings.size()) {
            continue;
        }
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            // rfind with position 0 finds the prefix only at the start, so the result is 0 exactly
            // when the line begins with the expected text.
            EXPECT_EQ(warnings[i].rfind(c.warnings[i], 0), 0U) << warnings[i];
        }
        // Errors use ASSERT, so a wrong error count stops the test instead of moving on to the
        // next case.
        ASSERT_EQ(errors.size(), c.expected.size()) << ::testing::PrintToString(errors);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].rfind(c.expected[i], 0), 0U) << errors[i];
        }
    }
}

// The sample world in the source tree must draw no line at all, not even a note, and has 5 rooms
// and 5 pictures; adding a room or picture to it changes these counts.
TEST(Check, SampleWorldIsClean) {
    CheckReport report;
    std::string cannot_run;
    ASSERT_TRUE(check_game_dir(TARNWICK_SOURCE_DIR, {}, report, cannot_run)) << cannot_run;
    EXPECT_EQ(lines_of(report), std::vector<std::string>{});
    EXPECT_EQ(report.rooms, 5);
    EXPECT_EQ(report.pictures, 5);
}

// What `tarnwick-world check` prints, and its exit status.
struct CommandRun {
    int status;
    std::string out;
};

// Swaps std::cout's buffer for a string stream while run_check runs, then puts the saved buffer
// back, so the output can be compared without reaching the console.
CommandRun run_command(const Args& args) {
    std::ostringstream out;
    std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
    // The status is one of kToolOk, kToolFindings or kToolCannotRun, as the rows below expect.
    const int status = run_check(args);
    std::cout.rdbuf(saved);
    return {status, out.str()};
}

TEST(Check, ExitStatusesAndFormats) {
    // The "action" key is a near miss for "actions", giving one unknown-key warning; kBack gives
    // the left exit a room that leads back.
    Game warned({{"w/a.json", R"({"image": "pic.png", "action": [], "exits": {"left": "z.json"}})"},
                 kBack});
    // A single room whose only exit names a file that does not exist, giving one broken-link
    // error.
    Game broken(Files{{"w/a.json", R"({"image": "pic.png", "exits": {"left": "gone.json"}})"}});
    // An empty directory has no config.json, so the checker cannot run at all there.
    test::TempDir empty;
    const std::string w = warned.dir.path().string();
    const std::string b = broken.dir.path().string();
    // out_has is searched for as a substring of the output; the empty string is found in any
    // output, so those rows test only the status.
    struct Row {
        const char* name;
        Args args;
        int status;
        std::string out_has;
    };
    // A warning alone still exits with kToolOk; --werror turns it into an error and the status
    // into kToolFindings. Column 22 is where "action" opens in {"image": "pic.png", "action"...:
    // the brace is column 1, "image" covers 2 to 8, "pic.png" 11 to 19, and the key's quote comes
    // after the comma and space.
    const std::vector<Row> rows = {
        {"sample world, warnings as errors",
         {"--werror", TARNWICK_SOURCE_DIR},
         kToolOk,
         "checked 5 rooms and 5 pictures: 0 errors, 0 warnings, 0 notes\n"},
        {"a warning alone", {w}, kToolOk, "1 warning"},
        {"a warning made an error",
         {"--werror", w},
         kToolFindings,
         "w/a.json:1:22: error: action is not a key"},
        {"an error", {b}, kToolFindings, "1 error, 0 warnings"},
        {"deep", {"--deep", b}, kToolFindings, "1 error, 0 warnings"},
        {"json", {"--format", "json", b}, kToolFindings, R"("check": "broken-link")"},
        {"no config.json", {empty.path().string()}, kToolCannotRun, ""},
        {"unknown option", {"--strict", w}, kToolCannotRun, ""},
        {"two directories", {w, b}, kToolCannotRun, ""},
        {"bad format", {"--format=xml", w}, kToolCannotRun, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandRun run = run_command(row.args);
        EXPECT_EQ(run.status, row.status) << run.out;
        EXPECT_NE(run.out.find(row.out_has), std::string::npos) << run.out;
    }
    // The JSON form carries every field of each diagnostic and the summary.
    const nlohmann::json doc = nlohmann::json::parse(run_command({"--format=json", b}).out);
    // Column 40 points at the value, not the key: in the broken room, "left" covers 32 to 37, then
    // come the colon and a space, and "gone.json" opens at 40.
    EXPECT_EQ(doc["diagnostics"][0],
              (nlohmann::json{{"file", "w/a.json"},
                              {"line", 1},
                              {"column", 40},
                              {"severity", "error"},
                              {"check", "broken-link"},
                              {"message",
                               "exits.left names \"gone.json\", but w/gone.json does "
                               "not exist"},
                              {"key_path", "exits.left"}}));
    // The broken world has only a.json and so only one room and one picture, while the summary
    // still counts its one error.
    EXPECT_EQ(doc["summary"],
              (nlohmann::json{
                  {"rooms", 1}, {"pictures", 1}, {"errors", 1}, {"warnings", 0}, {"notes", 0}}));
}

// Labels and fingertips: in a world that writes labels, one note counts what
// is missing; the options list each at its key. A world without any label
// is not told (the sample world's check stays clean).
TEST(Check, LabelsAndFingertips) {
    // The left exit and zone 0 have labels; the right exit and zone 1 do not. Zone 0 is 30 pixels
    // wide and zone 1 is 100 by 100, so only zone 0 is smaller than a fingertip.
    Game game({{"w/a.json", R"({"image": "pic.png",
  "exits": {"left": {"to": "z.json", "label": "Back to the hall"}, "right": "z.json"},
  "actions": [
    {"rect": [100, 100, 130, 300], "label": "Lamp", "look": {"result": "text", "contents": "x"}},
    {"rect": [300, 100, 400, 200], "use": {"result": "text", "contents": "y"}}
  ]})"},
               kBack});
    const std::string dir = game.dir.path().string();
    // Without options the findings fold into one access-summary note at w/world.json: the
    // unlabelled exits are a.json's right and kBack's left, the unlabelled zone is actions[1], and
    // the small zone is actions[0].
    const CommandRun plain = run_command({dir});
    EXPECT_EQ(plain.status, kToolOk);
    // z.json's exit has no label either.
    EXPECT_EQ(plain.out,
              "w/world.json: note: for players without a mouse: 1 zone and 2 exits have no "
              "label (--labels lists them); 1 zone is smaller than a fingertip (--touch lists "
              "them) [access-summary]\n"
              "checked 2 rooms and 1 picture: 0 errors, 0 warnings, 1 note\n");

    // With both options each finding is listed at its own key instead. The small zone becomes a
    // warning, and the three notes are the two unlabelled exits and actions[1]. The status stays
    // kToolOk because --werror is not given.
    const CommandRun listed = run_command({"--labels", "--touch", dir});
    EXPECT_EQ(listed.status, kToolOk);
    const std::vector<std::string> want = {
        "w/a.json:2:68: note: exits.right has no label: a player who cannot see the picture does "
        "not know where it leads; write it as {\"to\": \"z.json\", \"label\": \"...\"} "
        "[label-missing]",
        "w/a.json:4:14: warning: actions[0].rect is 30 x 200 pixels in the 640x480 window, "
        "smaller than a fingertip: touch-target guidance asks for about 9 mm, 48 CSS pixels; "
        "make it at least 48 pixels wide and high [zone-small]",
        "w/a.json:5:5: note: actions[1] has no label: a player without a pointer, or who cannot "
        "see the picture, meets only its icon; give it a \"label\" that names it [label-missing]",
    };
    for (const std::string& line : want) {
        EXPECT_NE(listed.out.find(line + "\n"), std::string::npos) << line << "\n" << listed.out;
    }
    // Once both listings are asked for, the summary note is not printed.
    EXPECT_EQ(listed.out.find("access-summary"), std::string::npos) << listed.out;
    // A labelled exit written as an object leads on, in a world without state.
    EXPECT_NE(listed.out.find(": 0 errors, 1 warning, 3 notes\n"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace tarnwick::authoring
