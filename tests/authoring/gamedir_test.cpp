/*
 * Checks that loading a game directory and scanning its world gives a graph of rooms keyed by
 * normal-form names. Each room records whether it parsed, whether `first_room` reaches it, and
 * whether any link names it. Each link records the room it comes from, the JSON path of the key
 * that holds it, and the name as written. Every test loads a directory with `load_game_dir` before
 * calling `scan_world` on the loaded game.
 */
#include "common/gamedir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.hpp"

namespace tarnwick::authoring {
namespace {

// The config's `world` names the folder `w`, where the broken-links test writes `world.json` and
// its rooms.
const char* kConfig = R"({
  "window": {"size": [640, 480]},
  "navigation": {"edge_margin_width": 0.1, "edge_region_breadth": 0.3,
                 "forward_region_width": 0.2, "indicator_size": [32, 32],
                 "indicator_padding": 4},
  "gui": {"textbox_margin_sides": 10, "textbox_margin_bottom": 10, "textbox_height": 100},
  "world": "w",
  "log": {"level": "info", "file": null}
})";

TEST(ScanWorld, SampleWorldIsFiveReachableRooms) {
    const GameDirLoad load = load_game_dir(TARNWICK_SOURCE_DIR);
    ASSERT_TRUE(load.game) << load.error;
    const WorldGraph graph = scan_world(*load.game);
    EXPECT_EQ(graph.first_room, "room01.json");
    ASSERT_EQ(graph.rooms.size(), 5u);
    for (const auto& [key, node] : graph.rooms) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(node.doc) << node.problem;
        EXPECT_TRUE(node.reachable);
        // A node's path is the world folder joined to its file name.
        EXPECT_EQ(node.path, "test_world/" + node.file);
    }
}

// A world with a broken exit, a room named with two spellings, and two rooms
// that only each other reach.
TEST(ScanWorld, BrokenLinksAndUnreachedRooms) {
    test::TempDir dir;
    dir.write("config.json", kConfig);
    dir.write("w/world.json", R"({"name": "W", "first_room": "a.json"})");
    // Both the right exit and the action's `go` lead to `b.json`, one of them through a detour
    // spelling.
    dir.write("w/a.json", R"({"image": "a.jpg", "exits": {"left": "missing.json",
        "right": "sub/../b.json"}, "actions": [{"rect": [0, 0, 1, 1],
        "go": {"result": "exit", "contents": "b.json"}}]})");
    dir.write("w/b.json", R"({"image": "b.jpg", "exits": {}})");
    // Exit names are relative to the world folder, not to the room's own folder, so `c.json` names
    // its neighbour as `sub/d.json`.
    dir.write("w/sub/c.json", R"({"image": "c.jpg", "exits": {"up": "sub/d.json"}})");
    dir.write("w/sub/d.json", R"({"image": "d.jpg", "exits": {"down": "sub/c.json"}})");

    const GameDirLoad load = load_game_dir(dir.path().string());
    ASSERT_TRUE(load.game) << load.error;
    const WorldGraph graph = scan_world(*load.game);
    // Five nodes: a, b, the missing target, and sub/c and sub/d, which nothing reaches but which
    // are found on disk.
    ASSERT_EQ(graph.rooms.size(), 5u);
    const RoomNode* missing = graph.room("missing.json");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->missing);
    EXPECT_FALSE(missing->doc);
    ASSERT_NE(graph.room("sub/../b.json"), nullptr);
    // `room()` maps any spelling to its key, so both lookups return the same node pointer.
    EXPECT_EQ(graph.room("sub/../b.json"), graph.room("b.json"));
    EXPECT_TRUE(graph.room("b.json")->reachable);
    for (const char* unreached : {"sub/c.json", "sub/d.json"}) {
        SCOPED_TRACE(unreached);
        ASSERT_NE(graph.room(unreached), nullptr);
        EXPECT_TRUE(graph.room(unreached)->doc);
        EXPECT_FALSE(graph.room(unreached)->reachable);
        EXPECT_TRUE(graph.room(unreached)->named);
    }
    std::vector<std::string> labels;
    for (const Link& link : graph.links) {
        labels.push_back(link.from + " " + link.key_path + " " + link.target);
    }
    // The `first_room` link has an empty `from`, and each target keeps its spelling as written,
    // such as `sub/../b.json`.
    EXPECT_EQ(labels, (std::vector<std::string>{
                          " first_room a.json",
                          "a.json exits.left missing.json",
                          "a.json exits.right sub/../b.json",
                          "a.json actions[0].go.contents b.json",
                          "sub/c.json exits.up sub/d.json",
                          "sub/d.json exits.down sub/c.json",
                      }));
}

// Names already in their normal form are their own key without building a
// path; every other spelling must still meet the normal form.
TEST(RoomKey, AgreesWithTheNormalFormOfThePath) {
    for (const char* name : {"a.json", "sub/b.json", ".hidden.json", "..x.json", "a/..b/c.json",
                             "./a.json", "a/./b.json", "a//b.json", "a/../b.json", "../a.json",
                             "/abs.json", "sub/", "", ".", "..", "a/.", "a/.."}) {
        SCOPED_TRACE(name);
        // Edge cases such as "", ".", "a/.." and "sub/" must match too; for example, "a/../b.json"
        // gives "b.json".
        EXPECT_EQ(room_key(name), std::filesystem::path(name).lexically_normal().generic_string());
    }
}

TEST(ScanWorld, MissingConfigNamesTheFile) {
    test::TempDir dir;
    // The directory is empty, so there is no `config.json`, and the error must say which file it
    // lacks.
    const GameDirLoad load = load_game_dir(dir.path().string());
    EXPECT_FALSE(load.game);
    EXPECT_NE(load.error.find("config.json"), std::string::npos) << load.error;
}

}  // namespace
}  // namespace tarnwick::authoring
