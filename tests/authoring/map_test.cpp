#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/commands.hpp"
#include "test_support.hpp"

namespace tarnwick::authoring {
namespace {

namespace fs = std::filesystem;

// Runs `tarnwick-world map GAME -o DIR/map.dot` and returns the DOT text.
std::string map_text(const std::string& game, const test::TempDir& out) {
    const std::string file = out.file("map.dot");
    EXPECT_EQ(run_map({game, "-o", file}), kToolOk);
    return test::read_file(file);
}

TEST(Map, SampleWorldDot) {
    test::TempDir out;
    const std::string expected =
        test::read_file(std::string(TARNWICK_SOURCE_DIR) + "/tests/data/sample_world.dot");
    EXPECT_EQ(map_text(TARNWICK_SOURCE_DIR, out), expected);
    // One thumbnail per room, beside the output.
    for (const char* room : {"room01", "room02", "room03", "room04"}) {
        EXPECT_TRUE(fs::exists(out.path() / "map-thumbs" / (std::string(room) + ".png"))) << room;
    }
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

TEST(Map, RefusesUnknownFormatAndMissingOutput) {
    EXPECT_EQ(run_map({TARNWICK_SOURCE_DIR, "-o", "map.gif"}), kToolCannotRun);
    EXPECT_EQ(run_map({TARNWICK_SOURCE_DIR}), kToolCannotRun);
}

}  // namespace
}  // namespace tarnwick::authoring
