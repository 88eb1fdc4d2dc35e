/*
 * Runs World against a small world that SetUp writes to a temporary directory: a.json leads left
 * to b.json, b.json leads right to c/d.json, and c/d.json leads left back to a.json, while
 * a.json's up exit names a file that is never written. Each test builds a World through
 * make_world, which hands it the shared ResourceManager and a callback that records the window
 * caption. A test marks the console with line_count and compares only the lines logged after that
 * mark. The tests cover load order, caching of rooms and pictures, failed moves, and the last line
 * each broken world logs.
 */
#include "engine/world.hpp"

#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::ConsoleCapture;
using test::stripped_lines_since;
using test::TempDir;

class WorldTest : public ::testing::Test {
  protected:
    // Capture starts before load_config, which resets logging and loads the configuration, so its
    // lines reach the console this fixture reads.
    void SetUp() override {
        console_ = std::make_unique<ConsoleCapture>();
        world_dir_ = dir_.file("w");
        dir_.write("w/world.json", R"({"name": "Test World", "first_room": "a.json"})");
        // The up exit names broken.json, which is never written, so a later move through it fails
        // to load a room.
        dir_.write("w/a.json",
                   R"({"image": "a.png", "exits": {"left": "b.json", "up": "broken.json"}})");
        dir_.write("w/b.json", R"({"image": "shared.png", "exits": {"right": "c/d.json"}})");
        dir_.write("w/c/d.json", R"({"image": "shared.png", "exits": {"left": "a.json"}})");
        // Both pictures are 40x30 while the configured window is 800x600, so loading one scales
        // it, as the first test's log line and size check show.
        test::write_png(dir_.file("w/a.png"), 40, 30, 0xFFFF0000U);
        test::write_png(dir_.file("w/shared.png"), 40, 30, 0xFF00FF00U);
        test::load_config(rm_, dir_, test::test_config(world_dir_, "info"));
    }
    void TearDown() override { reset_logging(); }

    std::vector<std::string> messages_since(std::size_t from) const {
        return stripped_lines_since(console_->lines(), from);
    }
    std::size_t line_count() const { return console_->lines().size(); }

    World make_world() {
        // The caption lambda captures this, so caption_ changes only through World's callback; it
        // keeps its default until load sets it.
        return World(*rm_.config, rm_, [this](const std::string& c) { caption_ = c; });
    }

    TempDir dir_;
    std::string world_dir_;
    std::unique_ptr<ConsoleCapture> console_;
    ResourceManager rm_;
    std::string caption_ = "Tarnwick PreAlpha";
};

TEST_F(WorldTest, LoadLogsInOrderAndSetsTheCaption) {
    World world = make_world();
    const std::size_t from = line_count();
    ASSERT_TRUE(world.load());
    const std::string w = world_dir_;
    // world.json is read and its name logged before the first room. Then a.json loads its
    // descriptor and its picture, scaled to the window size.
    EXPECT_EQ(messages_since(from),
              (std::vector<std::string>{
                  "[Resource#info] Loading JSON file: " + w + "/world.json",
                  "[Resource#info] Finished loading JSON file: " + w + "/world.json",
                  "[World#info] Finished loading game world: " + w + " (Test World)",
                  "[Room#info] Loading room: a.json",
                  "[Resource#info] Loading JSON file: " + w + "/a.json",
                  "[Resource#info] Finished loading JSON file: " + w + "/a.json",
                  "[Resource#info] Loading image file: " + w + "/a.png, at scale: [800, 600]",
                  "[Resource#info] Finished loading image file: " + w + "/a.png",
                  "[Room#info] Finished loading room: a.json",
              }));
    EXPECT_EQ(caption_, "Test World");
    ASSERT_NE(world.room, nullptr);
    EXPECT_EQ(world.room->image->size(), (Size{800, 600}));
}

TEST_F(WorldTest, ReenteringARoomReadsNothingAndSharedPicturesDecodeOnce) {
    World world = make_world();
    ASSERT_TRUE(world.load());
    // Pointer identity shows reuse: coming back to a.json must yield the very same parsed vars,
    // not a fresh parse.
    const json* first_vars = world.room->vars;
    ASSERT_EQ(world.navigate("left"), std::optional<bool>(true));
    const Image* shared = world.room->image;
    ASSERT_EQ(world.navigate("right"), std::optional<bool>(true));  // c/d.json, same picture
    EXPECT_EQ(world.room->file, "c/d.json");
    EXPECT_EQ(world.room->image, shared);
    // Re-entering a.json logs only the Room lines and no Resource loads, because its descriptor
    // and picture are already cached.
    const std::size_t from = line_count();
    ASSERT_EQ(world.navigate("left"), std::optional<bool>(true));
    EXPECT_EQ(world.room->vars, first_vars);
    EXPECT_EQ(messages_since(from),
              (std::vector<std::string>{"[Room#info] Loading room: a.json",
                                        "[Room#info] Finished loading room: a.json"}));
    std::size_t pictures = 0;
    for (const auto& entry : rm_.resources) {
        pictures += std::holds_alternative<std::shared_ptr<Image>>(entry.second) ? 1 : 0;
    }
    EXPECT_EQ(pictures, 2U);
}

TEST_F(WorldTest, MissingExitWarnsAndFailedChangeKeepsTheRoom) {
    World world = make_world();
    ASSERT_TRUE(world.load());
    Room* before = world.room.get();
    std::size_t from = line_count();
    // EXPECT_FALSE passes here only for an empty optional, since optional(false) tests true. An
    // unknown exit gives nullopt, while an exit whose room fails to load gives false.
    EXPECT_FALSE(world.navigate("down"));
    EXPECT_EQ(messages_since(from),
              (std::vector<std::string>{
                  "[World#warn] Attempt to navigate through non-existent exit: down"}));
    from = line_count();
    EXPECT_EQ(world.navigate("up"), std::optional<bool>(false));
    // The failed load of broken.json leaves the current room in place.
    EXPECT_EQ(world.room.get(), before);
    const auto lines = messages_since(from);
    // Only the last line is compared, because the lines before it depend on how far the load got.
    EXPECT_EQ(lines.back(), "[Room#error] Unable to load room descriptor: broken.json");
}

TEST_F(WorldTest, BrokenWorldsFailWithTheirLines) {
    // caption_set is true only once world.json parses with a first_room. The case with a name but
    // no first_room leaves the caption at its default, while a bad first room does not undo it.
    const struct {
        const char* name;
        const char* world;
        const char* room;
        bool picture;
        const char* last_line;
        bool caption_set;
    } cases[] = {
        {"empty world", "{}", nullptr, true, "[World#critical] Unable to load game world: ", false},
        {"world without first_room", R"({"name":"N"})", nullptr, true,
         "[World#critical] Unable to load game world: ", false},
        {"missing first room", R"({"name":"N","first_room":"none.json"})", nullptr, true,
         "[Room#error] Unable to load room descriptor: none.json", true},
        {"empty first room", R"({"name":"N","first_room":"r.json"})", "{}", true,
         "[Room#error] Unable to load room descriptor: r.json", true},
        {"first room picture missing", R"({"name":"N","first_room":"r.json"})",
         R"({"image":"gone.jpg","exits":{}})", false,
         "[Room#error] Unable to load room image: gone.jpg", true},
        {"malformed first room", R"({"name":"N","first_room":"r.json"})",
         R"({"image":"a.png","exits":{},"actions":[{"rect":[1,2,3]}]})", true,
         "[Room#error] Invalid room descriptor: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory and ResourceManager, so nothing cached by SetUp or by
        // an earlier case is reused. Only the config is copied, with its world path redirected.
        TempDir dir;
        dir.write("world.json", c.world);
        if (c.room != nullptr) {
            dir.write("r.json", c.room);
        }
        if (c.picture) {
            test::write_png(dir.file("a.png"), 4, 4, 0xFF000000U);
        }
        json config = *rm_.config;
        config["world"] = dir.path().string();
        ResourceManager rm;
        rm.log.emplace("Resource");
        std::string caption = "Tarnwick PreAlpha";
        World world(config, rm, [&caption](const std::string& s) { caption = s; });
        const std::size_t from = line_count();
        EXPECT_FALSE(world.load());
        const auto lines = messages_since(from);
        ASSERT_FALSE(lines.empty());
        // rfind at 0 is a prefix test, because several expected lines end in ": " and are followed
        // by a message not fixed here.
        EXPECT_EQ(lines.back().rfind(c.last_line, 0), 0U) << lines.back();
        EXPECT_EQ(caption != "Tarnwick PreAlpha", c.caption_set);
    }
}

}  // namespace
}  // namespace tarnwick
