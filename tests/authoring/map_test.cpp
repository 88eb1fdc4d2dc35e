#include "views/map.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "common/tool.hpp"
#include "test_support.hpp"

namespace tarnwick::authoring {
namespace {

namespace fs = std::filesystem;

// Runs `tarnwick-world map GAME -o DIR/map.dot` and returns the DOT text, with
// the output folder, which it names as the thumbnails' imagepath, as "OUT".
std::string map_text(const std::string& game, const test::TempDir& out) {
    const std::string file = out.file("map.dot");
    EXPECT_EQ(run_map({game, "-o", file}), kToolOk);
    std::string text = test::read_file(file);
    const std::string dir = "\"" + out.path().lexically_normal().string() + "\"";
    const std::size_t at = text.find(dir);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) {
        text.replace(at, dir.size(), "\"OUT\"");
    }
    return text;
}

// The inode of a file: a file the tools write again is a new one.
ino_t inode(const fs::path& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Map, SampleWorldDot) {
    test::TempDir out;
    const std::string expected =
        test::read_file(std::string(TARNWICK_SOURCE_DIR) + "/tests/data/sample_world.dot");
    EXPECT_EQ(map_text(TARNWICK_SOURCE_DIR, out), expected);
    // One thumbnail per picture, beside the output.
    for (const char* room : {"room01", "room02", "room03", "room04", "room05"}) {
        EXPECT_TRUE(fs::exists(out.path() / "map-thumbs" / (std::string(room) + ".png"))) << room;
    }
    // Graphviz renders the DOT text from another working directory, and finds
    // the thumbnails.
    const std::string command =
        "cd / && dot -Tsvg '" + out.file("map.dot") + "' -o '" + out.file("again.svg") + "' 2>&1";
    std::string said;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
            said += buffer;
        }
        EXPECT_EQ(pclose(p), 0) << said;
    }
    EXPECT_EQ(said, "");
    EXPECT_NE(test::read_file(out.file("again.svg")).find("map-thumbs/room01.png"),
              std::string::npos);
}

// A broken exit, a descriptor that does not parse, a room whose picture is
// missing, an "exit" result, and two rooms that only each other reach.
TEST(Map, BrokenWorldDot) {
    test::TempDir game;
    game.write("config.json", R"({
      "window": {"size": [640, 480]},
      "navigation": {"edge_margin_width": 0.1, "edge_region_breadth": 0.3,
                     "forward_region_width": 0.2, "indicator_size": [32, 32],
                     "indicator_padding": 4},
      "gui": {"textbox_margin_sides": 10, "textbox_margin_bottom": 10, "textbox_height": 100},
      "world": "w", "log": {"level": "info", "file": null}})");
    game.write("w/world.json", R"({"name": "Broken", "first_room": "a.json"})");
    fs::copy_file(std::string(TARNWICK_SOURCE_DIR) + "/test_world/room01.jpg",
                  game.path() / "w/pic.jpg");
    game.write("w/a.json", R"({"image": "pic.jpg", "exits": {"left": "gone.json",
        "right": "b.json", "up": "bad.json"}, "actions": [{"rect": [0, 0, 9, 9],
        "look": {"result": "text", "contents": "x"}, "go": {"result": "exit",
        "contents": "b.json"}}]})");
    game.write("w/b.json", R"({"image": "nopic.jpg", "exits": {"left": "a.json"}})");
    // Its parse error's column counts the "ï" once, as an editor does.
    game.write("w/bad.json", R"({"image": "pïc.jpg", "exits": )");
    game.write("w/c.json", R"({"image": "pic.jpg", "exits": {"forward": "d.json"}})");
    game.write("w/d.json", R"({"image": "pic.jpg", "exits": {"backward": "c.json"}})");
    test::TempDir out;
    const std::string expected =
        test::read_file(std::string(TARNWICK_SOURCE_DIR) + "/tests/data/broken_world.dot");
    EXPECT_EQ(map_text(game.path().string(), out), expected);
}

// One thumbnail per distinct picture, kept between runs: an unchanged picture
// is not made again, a changed one is, and rooms sharing a picture share it.
TEST(Map, ThumbnailsOncePerPictureAndCached) {
    test::TempDir game;
    fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "config.json", game.path() / "config.json");
    const fs::path world = game.path() / "test_world";
    fs::create_directories(world);
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room01.jpg", world / "a.jpg");
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room02.jpg", world / "b.jpg");
    game.write("test_world/world.json", R"({"name": "Cache", "first_room": "r1.json"})");
    game.write("test_world/r1.json", R"({"image": "a.jpg", "exits": {"left": "r2.json"}})");
    game.write("test_world/r2.json", R"({"image": "b.jpg", "exits": {"left": "r3.json"}})");
    game.write("test_world/r3.json", R"({"image": "a.jpg", "exits": {"left": "r1.json"}})");
    test::TempDir out;
    const std::string first = map_text(game.path().string(), out);
    const fs::path thumbs = out.path() / "map-thumbs";
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(thumbs)) {
        files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"a.png", "b.png", ".tarnwick-cache.json"}));
    EXPECT_NE(
        first.find(
            R"("r3.json" [label=<<TABLE BORDER="0" CELLBORDER="0" CELLSPACING="2"><TR><TD><IMG SRC="map-thumbs/a.png"/>)"),
        std::string::npos)
        << first;
    const ino_t a = inode(thumbs / "a.png");
    const ino_t b = inode(thumbs / "b.png");
    EXPECT_EQ(map_text(game.path().string(), out), first);
    EXPECT_EQ(inode(thumbs / "a.png"), a);
    EXPECT_EQ(inode(thumbs / "b.png"), b);
    // b.jpg replaced by another picture: only its thumbnail is made again.
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room03.jpg", world / "b.jpg",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(map_text(game.path().string(), out), first);
    EXPECT_EQ(inode(thumbs / "a.png"), a);
    EXPECT_NE(inode(thumbs / "b.png"), b);
    // A thumbnail removed from the folder is made again.
    fs::remove(thumbs / "a.png");
    map_text(game.path().string(), out);
    EXPECT_TRUE(fs::exists(thumbs / "a.png"));
}

TEST(Map, RefusesUnknownFormatAndMissingOutput) {
    EXPECT_EQ(run_map({TARNWICK_SOURCE_DIR, "-o", "map.gif"}), kToolCannotRun);
    EXPECT_EQ(run_map({TARNWICK_SOURCE_DIR}), kToolCannotRun);
}

// In a world with state, an exit that leads on only while its condition
// holds is labelled with the condition.
TEST(Map, GatedExitsSayWhenTheyLeadOn) {
    test::TempDir game;
    fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "images", game.path() / "images",
             fs::copy_options::recursive);
    std::string config = test::read_file(TARNWICK_SOURCE_DIR "/config.json");
    const std::size_t key = config.find("\"world\"");
    config.replace(key, config.find(',', key) - key, "\"world\": \"w\"");
    game.write("config.json", config);
    fs::create_directories(game.path() / "w");
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room01.jpg", game.path() / "w/p.jpg");
    game.write("w/world.json", R"({"name": "S", "first_room": "a.json", "flags": {"lit": false}})");
    game.write("w/a.json", R"({"image": "p.jpg",
        "exits": {"forward": {"to": "b.json", "when": "!lit"}, "left": "b.json"},
        "actions": [{"rect": [1, 1, 50, 50], "when": "lit",
                     "go": {"result": "exit", "contents": "b.json", "when": "!lit"}},
                    {"rect": [60, 1, 90, 50], "go": {"result": "exit", "contents": "b.json"}}]})");
    game.write("w/b.json", R"({"image": "p.jpg", "exits": {"right": "a.json"}})");
    test::TempDir out;
    const std::string dot = map_text(game.path().string(), out);
    // The gated ways are edges of their own, dotted; the plain exits still
    // pair with their way back, and the plain result is dashed as before.
    for (
        const char* edge : {
            R"("a.json" -> "b.json" [label="forward if not lit", style=dotted, penwidth=1.5, color="#b86e00", fontcolor="#b86e00"];)",
            R"("a.json" -> "b.json" [label="0 go if lit and not lit", style=dotted, color="#7a4fb0", fontcolor="#7a4fb0"];)",
            R"("a.json" -> "b.json" [label="1 go", style=dashed, color="#7a4fb0", fontcolor="#7a4fb0"];)",
            R"("a.json" -> "b.json" [dir=both, taillabel="left", headlabel="right", labeldistance=2.2];)",
        }) {
        EXPECT_NE(dot.find(edge), std::string::npos) << edge << "\n" << dot;
    }
}

}  // namespace
}  // namespace tarnwick::authoring
