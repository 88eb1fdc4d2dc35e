/*
 * Tests config checking, text-size parsing and JSON file reading. check_config returns an empty
 * optional for a good config, or a message naming the first bad key by its dotted path, and
 * accessors such as window_size read typed values back from a checked config. Each fault case
 * starts from a fresh good_config and changes a single key through a JSON pointer. The JSON tests
 * check the exact nesting limit and that read_json_file sorts failures into open and parse kinds.
 */
#include <gtest/gtest.h>

#include "core/configcheck.hpp"
#include "core/jsonfile.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// The smallest config these tests treat as good. Every fault case copies it and changes exactly
// one key.
json good_config() {
    return json::parse(R"({
        "window": {"size": [800, 600]},
        "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.05,
                       "edge_region_breadth": 0.1, "forward_region_width": 0.3,
                       "indicator_padding": 10},
        "gui": {"textbox_margin_sides": 10, "textbox_margin_bottom": 10, "textbox_height": 100},
        "world": "test_world",
        "log": {"level": "info", "file": null}
    })");
}

TEST(ConfigCheck, AcceptsAGoodConfigAndReadsIt) {
    const json c = good_config();
    EXPECT_FALSE(check_config(c));
    EXPECT_EQ(window_size(c), (Size{800, 600}));
    EXPECT_EQ(indicator_size(c), (Size{64, 64}));
    EXPECT_DOUBLE_EQ(navigation_settings(c).forward_region_width, 0.3);
    EXPECT_EQ(gui_settings(c).textbox_height, 100);
}

TEST(ConfigCheck, RefusesMissingOrMistypedKeysNamingThem) {
    const struct {
        // Case fields: pointer is the key to change, value the replacement, and remove set with a
        // null value erases the key instead. expected is the required start of the fault.
        const char* pointer;  // JSON pointer to change
        json value;           // null with remove=true removes the key
        bool remove;
        const char* expected;
    } cases[] = {
        {"/window/size", nullptr, true, "window.size is missing"},
        {"/window/size", json::array({800}), false, "window.size must be"},
        {"/window/size", json::array({800, 600, 1}), false, "window.size must be"},
        {"/window/size", json::array({0, 600}), false, "window.size must be"},
        {"/window/size", json::array({-800, 600}), false, "window.size must be"},
        {"/window/size", json::array({100000, 100000}), false, "window.size must be"},
        {"/window/size", json::array({800.5, 600}), false, "window.size must be"},
        {"/window/size", "800x600", false, "window.size must be"},
        {"/navigation/indicator_size", json::array({64, "64"}), false,
         "navigation.indicator_size must be"},
        {"/navigation/edge_margin_width", "0.1", false, "navigation.edge_margin_width must be"},
        {"/navigation/edge_region_breadth", -0.1, false, "navigation.edge_region_breadth must be"},
        {"/navigation/forward_region_width", 1e300, false,
         "navigation.forward_region_width must be"},
        {"/navigation/indicator_padding", 1.5, false, "navigation.indicator_padding must be"},
        {"/gui/textbox_height", nullptr, true, "gui.textbox_height is missing"},
        // Distances near the integer limit would overflow the text box rectangle.
        {"/gui/textbox_margin_sides", 2147483647, false, "gui.textbox_margin_sides must be"},
        {"/gui/textbox_margin_bottom", -2147483647, false, "gui.textbox_margin_bottom must be"},
        {"/gui", json::array(), false, "the section \"gui\" must be an object"},
        {"/world", 3, false, "world must be"},
        {"/world", "", false, "world must be"},
        {"/log/file", nullptr, true, "log.file is missing"},
        {"/log/file", 5, false, "log.file must be"},
        {"/log/level", nullptr, true, "log.level is missing"},
        {"/log/stdout", "yes", false, "log.stdout must be"},
        {"/log", nullptr, true, "the section \"log\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        json config = good_config();
        const json::json_pointer ptr(c.pointer);
        if (c.remove) {
            // Removal goes through the parent. For "/window/size" the parent is "/window" and
            // back() is "size". For "/log" the parent is the root.
            config[ptr.parent_pointer()].erase(ptr.back());
        } else {
            // Assigning through a pointer also adds a key that was absent, which is how the
            // "/log/stdout" case gets a key good_config lacks.
            config[ptr] = c.value;
        }
        const auto fault = check_config(config);
        ASSERT_TRUE(fault);
        // rfind with position 0 only matches at the start, so this checks that the fault begins
        // with the expected text and allows anything after it.
        EXPECT_EQ(fault->rfind(c.expected, 0), 0U) << *fault;
    }
    EXPECT_EQ(check_config(json::array()), "the top level must be an object");
}

TEST(ConfigCheck, AcceptsAnyLevelValueForTheLoggerToMend) {
    json config = good_config();
    config["log"]["level"] = 42;
    // A level of 42 still passes the check, so the level's type and value are not checked here.
    EXPECT_FALSE(check_config(config));
}

// The player's text size: a whole percentage from 50 to 400, else the size
// the window gives, with a sentence saying so.
TEST(TextSize, PercentTable) {
    const struct {
        const char* text;
        int percent;
        bool problem;
    } cases[] = {
        {nullptr, 100, false}, {"150", 150, false}, {"50", 50, false},   {"400", 400, false},
        {"49", 100, true},     {"401", 100, true},  {"", 100, true},     {"abc", 100, true},
        {"150%", 100, true},   {"1e3", 100, true},  {"-150", 100, true}, {"99999999999", 100, true},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(text_size_percent(c.text, problem), c.percent) << (c.text ? c.text : "unset");
        EXPECT_EQ(!problem.empty(), c.problem) << (c.text ? c.text : "unset");
    }
}

TEST(JsonFile, NestingLimitIsExact) {
    // Alternates arrays and objects to the given depth. For depth 3 it builds [{"k":[0]}]: openers
    // for i = 0, 1, 2, then 0, then closers in reverse.
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += i % 2 == 0 ? "[" : "{\"k\":";
        }
        text += "0";
        for (int i = depth - 1; i >= 0; --i) {
            text += i % 2 == 0 ? "]" : "}";
        }
        return text;
    };
    // Exactly kMaxJsonDepth levels must parse, and one level more must fail as a parse failure.
    const JsonRead deepest = parse_json_text(nested(kMaxJsonDepth));
    EXPECT_TRUE(deepest.doc) << deepest.message;
    const JsonRead too_deep = parse_json_text(nested(kMaxJsonDepth + 1));
    EXPECT_FALSE(too_deep.doc);
    EXPECT_EQ(too_deep.failure, JsonFailure::parse);
}

TEST(JsonFile, TellsOpenFailuresFromParseFailures) {
    test::TempDir dir;
    dir.write("good.json", R"({"a": [1, 2]})");
    dir.write("bad.json", R"({"a": [1, 2],})");
    dir.write("bad-utf8.json", "{\"a\": \"\xff\xfe\"}");
    // One hundred thousand nested brackets must come back as a parse failure like the other bad
    // texts.
    dir.write("deep.json", std::string(100000, '[') + std::string(100000, ']'));
    std::filesystem::create_directory(dir.path() / "adir");
    // A folder and a FIFO are not regular files. Both are expected to count as open failures, the
    // same as a missing file.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);

    EXPECT_EQ(read_json_file(dir.file("good.json")).doc, json::parse(R"({"a": [1, 2]})"));
    const struct {
        const char* name;
        JsonFailure failure;
    } cases[] = {{"missing.json", JsonFailure::open},   {"adir", JsonFailure::open},
                 {"fifo", JsonFailure::open},           {"bad.json", JsonFailure::parse},
                 {"bad-utf8.json", JsonFailure::parse}, {"deep.json", JsonFailure::parse}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonRead r = read_json_file(dir.file(c.name));
        EXPECT_FALSE(r.doc);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_FALSE(r.message.empty());
    }
    // With a second argument of 4, the same file that read fine above is reported as an open
    // failure, not a parse failure.
    const JsonRead big = read_json_file(dir.file("good.json"), 4);
    EXPECT_EQ(big.failure, JsonFailure::open);
}

}  // namespace
}  // namespace tarnwick
