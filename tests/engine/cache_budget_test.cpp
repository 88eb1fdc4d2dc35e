// The cache's memory budget for room pictures, and pictures shared by the path
// texts that name one file.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/world.hpp"
#include "engine_support.hpp"

namespace tarnwick {
namespace {

using test::ConsoleCapture;
using test::stripped_lines_since;
using test::TempDir;

constexpr std::size_t kPicture = 800 * 600 * 4;  // one room picture at the window size

class CacheBudgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_ = std::make_unique<ConsoleCapture>();
        dir_.write("w/world.json", R"({"name": "Budget", "first_room": "a.json"})");
        for (const char* room : {"a", "b", "c", "d"}) {
            dir_.write(std::string("w/") + room + ".json",
                       std::string(R"({"image": ")") + room + R"(.png", "exits": {}})");
        }
        test::write_png(dir_.file("w/a.png"), 40, 30, 0xFFFF0000U);
        test::write_png(dir_.file("w/b.png"), 40, 30, 0xFF00FF00U);
        test::write_png(dir_.file("w/c.png"), 40, 30, 0xFF0000FFU);
        test::write_png(dir_.file("w/d.png"), 40, 30, 0xFFFFFF00U);
        test::load_config(rm_, dir_, test::test_config(dir_.file("w"), "debug"));
    }
    void TearDown() override { reset_logging(); }

    std::vector<std::string> messages_since(std::size_t from) const {
        return stripped_lines_since(console_->lines(), from);
    }
    bool holds(const std::string& picture) const { return rm_.contains(dir_.file("w/" + picture)); }
    static std::vector<std::uint8_t> pixels(const Image& image) {
        const SDL_Surface* s = image.surface.get();
        const auto* p = static_cast<const std::uint8_t*>(s->pixels);
        return {p, p + static_cast<std::ptrdiff_t>(s->pitch) * s->h};
    }

    TempDir dir_;
    std::unique_ptr<ConsoleCapture> console_;
    ResourceManager rm_;
};

TEST_F(CacheBudgetTest, LeastRecentlyShownIsReleasedAndComesBackTheSame) {
    rm_.picture_budget = 2 * kPicture + kPicture / 2;  // two pictures and a half
    World world(*rm_.config, rm_);
    ASSERT_TRUE(world.load());
    const std::vector<std::uint8_t> a_pixels = pixels(*world.room->image);
    ASSERT_TRUE(world.change_room("b.json"));
    ASSERT_TRUE(world.change_room("a.json"));  // a is now shown more recently than b
    EXPECT_TRUE(holds("a.png") && holds("b.png"));
    ASSERT_TRUE(world.change_room("c.json"));  // no room for three: b goes
    EXPECT_TRUE(holds("a.png"));
    EXPECT_FALSE(holds("b.png"));
    EXPECT_TRUE(holds("c.png"));
    EXPECT_LE(rm_.picture_bytes(), rm_.picture_budget);

    ASSERT_TRUE(world.change_room("b.json"));  // a goes; c is on screen while b loads
    EXPECT_FALSE(holds("a.png"));
    const std::size_t from = console_->lines().size();
    ASSERT_TRUE(world.change_room("a.json"));
    const std::string a = dir_.file("w/a.png");
    const std::string c = dir_.file("w/c.png");
    EXPECT_EQ(messages_since(from),
              (std::vector<std::string>{
                  "[Room#info] Loading room: a.json",
                  "[Resource#debug] Releasing image file to stay within the memory budget: " + c,
                  "[Resource#info] Loading image file: " + a + ", at scale: [800, 600]",
                  "[Resource#info] Finished loading image file: " + a,
                  "[Room#info] Finished loading room: a.json"}));
    EXPECT_EQ(pixels(*world.room->image), a_pixels);
    // Descriptors are never released.
    for (const char* room : {"a.json", "b.json", "c.json"}) {
        EXPECT_TRUE(rm_.contains(dir_.file("w/") + room)) << room;
    }
}

// Four rooms under a budget of three and a half pictures: each time one
// must go, it is the least recently shown, never the room just left.
TEST_F(CacheBudgetTest, EvictionFollowsTheOrderOfShowing) {
    rm_.picture_budget = 3 * kPicture + kPicture / 2;
    World world(*rm_.config, rm_);
    ASSERT_TRUE(world.load());
    const auto held = [this] {
        std::string out;
        for (const char* p : {"a", "b", "c", "d"}) {
            out += holds(std::string(p) + ".png") ? p : "-";
        }
        return out;
    };
    const struct {
        const char* room;
        const char* held;  // after entering it
    } steps[] = {
        {"b.json", "ab--"}, {"c.json", "abc-"}, {"d.json", "-bcd"},  // a, shown first, goes
        {"b.json", "-bcd"},  // held: b is now the most recently shown
        {"a.json", "ab-d"},  // c goes, not b, which was shown later
        {"c.json", "abc-"},  // d goes; a, just left, and b stay
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.room);
        ASSERT_TRUE(world.change_room(step.room));
        EXPECT_EQ(held(), step.held);
        EXPECT_LE(rm_.picture_bytes(), rm_.picture_budget);
    }
}

TEST_F(CacheBudgetTest, PictureOnScreenStaysEvenAloneOverTheBudget) {
    rm_.picture_budget = kPicture / 2;
    World world(*rm_.config, rm_);
    ASSERT_TRUE(world.load());
    const Image* a = world.room->image;
    std::size_t from = console_->lines().size();
    ASSERT_TRUE(world.change_room("a.json"));  // entering it again releases nothing
    EXPECT_EQ(world.room->image, a);
    EXPECT_EQ(messages_since(from).size(), 2U);  // the room's own two lines
    EXPECT_FALSE(world.change_room("missing.json"));
    EXPECT_TRUE(holds("a.png"));

    // While b loads, a is still on screen: both are held for that moment.
    ASSERT_TRUE(world.change_room("b.json"));
    EXPECT_TRUE(holds("a.png") && holds("b.png"));
    ASSERT_TRUE(world.change_room("c.json"));
    EXPECT_FALSE(holds("a.png"));
    EXPECT_TRUE(holds("b.png") && holds("c.png"));
    EXPECT_EQ(pixels(*world.room->image)[0], 0xFF);  // c's blue (B, G, R, A in memory)
}

TEST_F(CacheBudgetTest, IndicatorsAndOtherImagesAreNeverReleased) {
    rm_.picture_budget = 0;
    const Image* icon = rm_.load_image(dir_.file("w/c.png"), Size{64, 64});
    ASSERT_NE(icon, nullptr);
    World world(*rm_.config, rm_);
    ASSERT_TRUE(world.load());
    ASSERT_TRUE(world.change_room("b.json"));
    ASSERT_TRUE(world.change_room("c.json"));  // c.png at the window's size: another picture
    EXPECT_EQ(rm_.load_image(dir_.file("w/c.png")), icon);  // still held, still the first
    EXPECT_EQ(icon->width(), 64);
}

TEST_F(CacheBudgetTest, PathsNamingOneFileShareOnePictureButKeepTheirLines) {
    const std::string plain = dir_.file("w/a.png");
    const std::string dotted = dir_.file("w/./a.png");
    const std::string up = dir_.file("w/../w/a.png");
    const Image* first = rm_.load_image(plain, Size{800, 600}, ImageUse::room_picture);
    ASSERT_NE(first, nullptr);
    const std::size_t from = console_->lines().size();
    EXPECT_EQ(rm_.load_image(dotted, Size{800, 600}, ImageUse::room_picture), first);
    EXPECT_EQ(messages_since(from),
              (std::vector<std::string>{
                  "[Resource#info] Loading image file: " + dotted + ", at scale: [800, 600]",
                  "[Resource#info] Finished loading image file: " + dotted}));
    EXPECT_TRUE(rm_.contains(plain) && rm_.contains(dotted));
    EXPECT_EQ(rm_.picture_bytes(), kPicture);  // counted once
    // Another size is another picture.
    const Image* small = rm_.load_image(up, Size{80, 60}, ImageUse::room_picture);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small, first);
    // A changed file is another picture, even under a path text seen before.
    test::write_png(dir_.file("w/a2.png"), 40, 30, 0xFF00FF00U);
    std::filesystem::rename(dir_.file("w/a2.png"), plain);
    const Image* changed = rm_.load_image(dir_.file("w/.//a.png"), Size{800, 600});
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed, first);
}

TEST(PictureBudget, FromTheEnvironment) {
    const char* saved = std::getenv("TARNWICK_CACHE_MB");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("TARNWICK_CACHE_MB", "256", 1);
    EXPECT_EQ(picture_budget_from_environment().bytes, 256U << 20);
    EXPECT_EQ(picture_budget_from_environment().problem, "");
    for (const char* bad : {"", "-1", "12MB", " 5", "99999999999999999999999"}) {
        setenv("TARNWICK_CACHE_MB", bad, 1);
        const PictureBudget b = picture_budget_from_environment();
        EXPECT_NE(b.problem.find("not a whole number of megabytes"), std::string::npos) << bad;
        EXPECT_GT(b.bytes, 0U) << bad;
    }
    unsetenv("TARNWICK_CACHE_MB");
    EXPECT_GT(picture_budget_from_environment().bytes, 0U);
    if (saved != nullptr) {
        setenv("TARNWICK_CACHE_MB", keep.c_str(), 1);
    }
}

}  // namespace
}  // namespace tarnwick
