/*
 * Tests the ResourceManager's store of config, JSON and images: items are kept under the exact
 * path text and handed back on later calls, while a failed load is logged and not kept, so the
 * next call tries again. Image failures log a reason line that follows the logger's level, console
 * switch and file. A config that cannot be loaded leaves logging unset. The fixture loads an
 * info-level config before each test and resets logging after it, and messages() lets tests
 * compare log text without timestamps.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::ConsoleCapture;
using test::strip_timestamp;
using test::TempDir;

class ResourceManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_ = std::make_unique<ConsoleCapture>();
        // The info level lets the "Loading ..." and "Finished loading ..." lines reach the
        // console, where the tests count them.
        test::load_config(rm_, dir_, test::test_config(dir_.file("w"), "info"));
    }
    // Logging is reset after each test so the next test's config starts with no logger set up.
    void TearDown() override { reset_logging(); }

    // Tests note the size of this list before an action and index from there, so lines logged
    // during SetUp are not counted.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : console_->lines()) {
            out.push_back(strip_timestamp(line));
        }
        return out;
    }

    TempDir dir_;
    std::unique_ptr<ConsoleCapture> console_;
    ResourceManager rm_;
};

TEST_F(ResourceManagerTest, ConfigIsHeldOnceAndUnderItsPath) {
    const std::string path = dir_.file("config.json");
    nlohmann::json* first = rm_.config;
    // The file is removed first, so getting the same pointer back shows the held item was returned
    // and the file was not read again.
    std::filesystem::remove(path);
    EXPECT_EQ(rm_.load_initial_config(path), first);
    // The config is held under its own path as the unique_ptr<json> alternative of the stored
    // variant.
    const auto* held = std::get_if<std::unique_ptr<json>>(rm_.get(path));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->get(), first);
}

TEST_F(ResourceManagerTest, JsonIsLoadedOnceAndSharedByExactPath) {
    dir_.write("w/a.json", R"({"k": 1})");
    const size_t before = messages().size();
    const json* a = rm_.load_json(dir_.file("w/a.json"));
    ASSERT_NE(a, nullptr);
    std::filesystem::remove(dir_.file("w/a.json"));
    EXPECT_EQ(rm_.load_json(dir_.file("w/a.json")), a);  // the file is not read again
    auto lines = messages();
    // Exactly two lines: only the first load logs, and the cached second call logs nothing.
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before], "[Resource#info] Loading JSON file: " + dir_.file("w/a.json"));
    EXPECT_EQ(lines[before + 1],
              "[Resource#info] Finished loading JSON file: " + dir_.file("w/a.json"));

    dir_.write("w/b.json", R"({"k": 2})");
    const json* b1 = rm_.load_json(dir_.file("w/b.json"));
    const json* b2 = rm_.load_json(dir_.file("w/./b.json"));
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    // "w/./b.json" names the same file as "w/b.json", but the key is the path text, so two
    // separate items are made.
    EXPECT_NE(b1, b2);  // two path texts, two items
}

TEST_F(ResourceManagerTest, JsonFailuresAreLoggedAndRetried) {
    const std::string missing = dir_.file("w/missing.json");
    EXPECT_EQ(rm_.load_json(missing), nullptr);
    // Nothing is stored on failure, which is why the load at the end of this test succeeds once
    // the file exists.
    EXPECT_FALSE(rm_.contains(missing));
    dir_.write("w/bad.json", "{,}");
    EXPECT_EQ(rm_.load_json(dir_.file("w/bad.json")), nullptr);
    const auto lines = messages();
    const auto count = [&lines](const std::string& s) {
        return std::count(lines.begin(), lines.end(), s);
    };
    EXPECT_EQ(count("[Resource#error] Could not open JSON file: " + missing), 1);
    EXPECT_EQ(
        count("[Resource#error] JSON error from tarnwick config file: " + dir_.file("w/bad.json")),
        1);
    dir_.write("w/missing.json", R"({"now": "here"})");
    EXPECT_NE(rm_.load_json(missing), nullptr);
}

TEST_F(ResourceManagerTest, ImagesAreStretchedLoggedAfterwardsAndKeptAtFirstSize) {
    const std::string path = dir_.file("w/pic.png");
    test::write_png(path, 30, 10, 0xFF102030U);
    const size_t before = messages().size();
    const Image* img = rm_.load_image(path, Size{64, 64});
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->size(), (Size{64, 64}));
    // A 30x10 picture is stretched to 64x64. Asking again at 10x10 returns that same item, so the
    // first requested size is the one kept.
    EXPECT_EQ(rm_.load_image(path, Size{10, 10}), img);
    const auto lines = messages();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before],
              "[Resource#info] Loading image file: " + path + ", at scale: [64, 64]");
    EXPECT_EQ(lines[before + 1], "[Resource#info] Finished loading image file: " + path);
}

TEST_F(ResourceManagerTest, BrokenPicturesFailCleanlyAndAreRetried) {
    dir_.write("w/empty.png", "");
    dir_.write("w/text.jpg", "this is not a picture");
    // The lambda writes an 8x8 white PNG and returns its path, so `png` holds real PNG bytes to
    // cut up below.
    const auto png = test::read_file([this] {
        test::write_png(dir_.file("w/real.png"), 8, 8, 0xFFFFFFFFU);
        return dir_.file("w/real.png");
    }());
    dir_.write("w/truncated.png", png.substr(0, png.size() / 2));
    // A PNG header declaring 60000x60000 pixels: refused before decoding.
    std::string bomb = png.substr(0, 16);
    // In a PNG, bytes 16 to 23 are the big-endian width and height of the IHDR chunk. 0x0000EA60
    // is 60000, so the header declares 60000x60000.
    bomb += std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60", 8);
    bomb += png.substr(24);
    dir_.write("w/bomb.png", bomb);
    for (const char* name :
         {"w/missing.png", "w/empty.png", "w/text.jpg", "w/truncated.png", "w/bomb.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_.file(name);
        // The second call also fails and logs again, giving the count of two below, because
        // failures are never stored.
        EXPECT_EQ(rm_.load_image(path, Size{64, 64}), nullptr);
        EXPECT_EQ(rm_.load_image(path, Size{64, 64}), nullptr);
        const auto lines = messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "[Resource#error] Could not load image file: " + path),
                  2);
        EXPECT_FALSE(rm_.contains(path));
    }
    // The refusal reason names the declared size.
    EXPECT_NE(console_->text().find("60000x60000"), std::string::npos);
}

// The reason an image failed is a logged line: it obeys the level and the
// console switch and reaches the log file.
TEST(ImageFailureReason, FollowsTheErrorLineThroughTheLogger) {
    // on_console and in_file are the expected results. At the critical level, the error line is
    // dropped from both the console and the file.
    const struct {
        const char* level;
        bool console;
        bool on_console;
        bool in_file;
    } cases[] = {
        {"error", true, true, true},
        {"error", false, false, true},
        {"critical", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + (c.console ? " console" : " no console"));
        reset_logging();
        TempDir dir;
        ConsoleCapture console;
        ResourceManager rm;
        json config = test::test_config(dir.file("w"), c.level);
        config["log"]["file"] = dir.file("t.log");
        config["log"]["stdout"] = c.console;
        test::load_config(rm, dir, config);
        const std::string path = dir.file("missing.png");
        EXPECT_EQ(rm.load_image(path, Size{8, 8}), nullptr);
        const std::string error = "[Resource#error] Could not load image file: " + path + "\n";
        const std::string reason =
            "[Resource#error] ImageError: No such file or directory: " + path + "\n";
        const std::string file = test::read_file(dir.file("t.log"));
        // For the console text and the file text in turn, the error line is expected wherever that
        // output should show it.
        for (const auto& [text, shown, in_file] : {std::tuple{console.text(), c.on_console, false},
                                                   std::tuple{file, false, c.in_file}}) {
            const bool expected = shown || in_file;
            const auto at = text.find(error);
            EXPECT_EQ(at != std::string::npos, expected) << text;
            if (expected && at != std::string::npos) {
                // The reason is the very next line.
                const auto next = text.find('\n', at + error.size());
                // The text between the end of the error line and the next newline must contain the
                // reason.
                EXPECT_NE(text.substr(at + error.size(), next + 1 - at - error.size()).find(reason),
                          std::string::npos)
                    << text;
            }
            // The reason appears only where the error line is expected, so it never shows up where
            // that line is suppressed.
            EXPECT_EQ(text.find("ImageError: No such") != std::string::npos, expected) << text;
        }
    }
    // Reset again so later tests do not keep writing to this case's log file.
    reset_logging();
}

TEST(ConfigLoad, FailuresAreToldApartAndNothingIsSetUp) {
    TempDir dir;
    // The trailing comma makes bad.json fail to parse. incomplete.json parses but is refused as
    // invalid.
    dir.write("bad.json", R"({"window": {"size": [800, 600]},})");
    dir.write("incomplete.json", R"({"window": {"size": [800, 600]}})");
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"missing.json", "[config#critical] Could not open tarnwick config file: "},
        {"bad.json", "[config#critical] JSON error from tarnwick config file: "},
        {"incomplete.json", "[config#critical] Invalid tarnwick config file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reset_logging();
        ConsoleCapture console;
        ResourceManager rm;
        EXPECT_EQ(rm.load_initial_config(dir.file(c.file)), nullptr);
        const auto lines = console.lines();
        // There must be at least three lines: the critical line, further report lines, and a
        // closing empty line.
        ASSERT_GE(lines.size(), 3U);
        // rfind at position 0 returning 0 is a prefix test, so the path may be followed by a
        // reason.
        EXPECT_EQ(strip_timestamp(lines[0]).rfind(c.line + dir.file(c.file), 0), 0U) << lines[0];
        EXPECT_EQ(lines.back(), "");  // the short report ends with an empty line
        // No log level is set and no initializing line is printed, so a failed config sets up no
        // logger.
        EXPECT_FALSE(_LOGLEVEL.has_value());
        EXPECT_EQ(console.text().find("Initializing logger..."), std::string::npos);
    }
}

}  // namespace
}  // namespace tarnwick
