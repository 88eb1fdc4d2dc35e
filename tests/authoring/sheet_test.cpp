#include "views/sheet.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "check/checker.hpp"
#include "common/gamedir.hpp"
#include "common/tool.hpp"
#include "core/configcheck.hpp"
#include "core/interaction.hpp"
#include "output/png.hpp"
#include "output/writer.hpp"
#include "picture/picture.hpp"
#include "picture/surface.hpp"
#include "test_support.hpp"
#include "views/overlay.hpp"

namespace tarnwick::authoring {
namespace {

Rgba pixel(SDL_Surface* s, int x, int y) {
    const Uint32 v = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                      static_cast<std::ptrdiff_t>(y) * s->pitch +
                                                      static_cast<std::ptrdiff_t>(x) * 4);
    return {static_cast<Uint8>(v >> 16), static_cast<Uint8>(v >> 8), static_cast<Uint8>(v),
            static_cast<Uint8>(v >> 24)};
}

class Sheet : public ::testing::Test {
  protected:
    void SetUp() override {
        GameDirLoad load = load_game_dir(TARNWICK_SOURCE_DIR);
        ASSERT_TRUE(load.game) << load.error;
        game = std::move(*load.game);
        win = window_size(game.config);
        ImageDecode decoded = decode_image(game.fs_path("test_world/room01.jpg"), win);
        ASSERT_TRUE(decoded.image) << decoded.error;
        picture = std::move(decoded.image);
    }
    SurfacePtr sheet_of(const nlohmann::json& room) {
        SheetDraw d = draw_sheet(game, room, nullptr);
        EXPECT_TRUE(d.surface) << d.error;
        return std::move(d.surface);
    }
    // The picture's own pixel there: nothing of the overlay covers it.
    Rgba plain(int x, int y) { return pixel(picture->surface.get(), x, y); }

    GameDir game;
    Size win;
    std::unique_ptr<Image> picture;
};

// The strips end exactly where the engine's strict comparisons end them: the
// last column inside a strip is tinted, the first outside is the picture.
TEST_F(Sheet, RegionEdgesFollowTheEngineBounds) {
    const auto room = nlohmann::json::parse(
        R"({"image": "room01.jpg", "exits": {"left": "a.json", "right": "b.json", "down": "c.json"}})");
    const SurfacePtr s = sheet_of(room);
    ASSERT_TRUE(s);
    const NavBounds b = nav_bounds(win, navigation_settings(game.config));
    const int y = b.ss_max_y - 30;
    EXPECT_FALSE(pixel(s.get(), b.ss_region_left - 1, y) == plain(b.ss_region_left - 1, y));
    EXPECT_EQ(pixel(s.get(), b.ss_region_left, y), plain(b.ss_region_left, y));
    EXPECT_FALSE(pixel(s.get(), b.ss_region_right + 1, y) == plain(b.ss_region_right + 1, y));
    EXPECT_EQ(pixel(s.get(), b.ss_region_right, y), plain(b.ss_region_right, y));
    // The corner: column ss_min_x is in the left strip above row ss_max_y and
    // in no strip from there on (the bottom strip starts right of it).
    const int x = b.ss_min_x;
    EXPECT_FALSE(pixel(s.get(), x, b.ss_max_y - 1) == plain(x, b.ss_max_y - 1));
    EXPECT_EQ(pixel(s.get(), x, b.ss_max_y), plain(x, b.ss_max_y));
    const int mid = b.ss_min_x + 60;
    EXPECT_EQ(pixel(s.get(), mid, b.ss_region_down), plain(mid, b.ss_region_down));
    EXPECT_FALSE(pixel(s.get(), mid, b.ss_region_down + 1) == plain(mid, b.ss_region_down + 1));
    // No forward exit: the centre box is not drawn.
    EXPECT_EQ(pixel(s.get(), win.w / 2 + 100, win.h / 2 - 20),
              plain(win.w / 2 + 100, win.h / 2 - 20));
}

// Outlines lie on the rect's edges, which the zone excludes; a covered zone
// is drawn in the other colour.
TEST_F(Sheet, ZoneOutlinesOnTheRectEdges) {
    const auto room = nlohmann::json::parse(R"({"image": "room01.jpg", "exits": {},
        "actions": [{"rect": [300, 200, 500, 400], "look": {"result": "text", "contents": "a"}},
                    {"rect": [350, 250, 450, 350], "use": {"result": "text", "contents": "b"}}]})");
    const SurfacePtr s = sheet_of(room);
    ASSERT_TRUE(s);
    EXPECT_EQ(pixel(s.get(), 300, 300), kZoneOutline);
    EXPECT_EQ(pixel(s.get(), 500, 230), kZoneOutline);
    EXPECT_EQ(pixel(s.get(), 400, 400), kZoneOutline);
    EXPECT_EQ(pixel(s.get(), 301, 300), plain(301, 300));
    EXPECT_EQ(pixel(s.get(), 499, 230), plain(499, 230));
    // The covered zone: dashed, six pixels drawn of every ten from its corner.
    EXPECT_EQ(pixel(s.get(), 350, 270), kDeadZoneOutline);
    EXPECT_EQ(pixel(s.get(), 350, 277), plain(350, 277));
    // The icon of the first zone, where the engine puts it, is outlined.
    const Point icon = icon_position(room["actions"][0]["rect"], indicator_size(game.config));
    EXPECT_FALSE(pixel(s.get(), icon.x, icon.y + 1) == plain(icon.x, icon.y + 1));
}

// An exit to a room that does not load is tinted as broken, unlike a working
// one; the indicator squares are a light dash with a dark one inside, which
// shows on a white picture.
TEST_F(Sheet, BrokenExitsAndTwoToneSquares) {
    test::TempDir world;
    {
        std::string error;
        const auto dir = OutputDir::open(world.path().string(), error);
        ASSERT_TRUE(dir) << error;
        const SurfacePtr white = make_argb_surface(win.w, win.h);
        SDL_FillRect(white.get(), nullptr, 0xFFFFFFFFU);
        ASSERT_EQ(write_png(*dir, "white.png", white.get(), error), WriteStatus::ok) << error;
    }
    GameDir on_white = game;
    on_white.root = world.path().string();
    on_white.world_dir = ".";
    const auto room = nlohmann::json::parse(
        R"({"image": "white.png", "exits": {"left": "gone.json", "right": "b.json"}})");
    SheetDraw d =
        draw_sheet(on_white, room, nullptr, [](const std::string& t) { return t == "b.json"; });
    ASSERT_TRUE(d.surface) << d.error;
    const NavBounds b = nav_bounds(win, navigation_settings(game.config));
    const int y = win.h / 2;
    const Rgba broken = pixel(d.surface.get(), b.ss_region_left - 5, y);
    const Rgba working = pixel(d.surface.get(), b.ss_region_right + 5, y);
    EXPECT_GT(broken.r - broken.g, 40);    // red over white
    EXPECT_GT(working.g - working.r, 40);  // the right exit's green
    const Size icon = indicator_size(game.config);
    const Point at = nav_indicator_position(
        Nav::left, win, navigation_settings(game.config).indicator_padding, icon);
    const Rgba dark = pixel(d.surface.get(), at.x + 2, at.y + 1);
    EXPECT_LT(dark.r + dark.g + dark.b, 150);
}

// Labels stay inside the surface, cut short when too long, and move off the
// labels already drawn.
TEST(SheetLabels, InsideAndApart) {
    ASSERT_EQ(TTF_Init(), 0);
    {
        const FontPtr font = open_label_font({640, 480});
        ASSERT_TRUE(font);
        const SurfacePtr s = make_argb_surface(200, 100);
        const Rect cut = draw_label(s.get(), font.get(), std::string(200, 'W'), {150, 10});
        EXPECT_GE(cut.x, 0);
        EXPECT_LE(cut.x + cut.w, 200);
        std::vector<Rect> taken;
        const Rect a = draw_label(s.get(), font.get(), "right", {180, 40}, {}, {}, &taken);
        const Rect c = draw_label(s.get(), font.get(), "text box", {150, 40}, {}, {}, &taken);
        EXPECT_LE(a.x + a.w, 200);
        EXPECT_TRUE(c.y >= a.y + a.h || c.y + c.h <= a.y) << a.y << " " << c.y;
    }
    TTF_Quit();
}

// Each zone of a world with state says when it is there under its label.
TEST(SheetLabels, ZoneConditions) {
    StateDeclarations names;
    ASSERT_FALSE(read_state_declarations(nlohmann::json::parse(R"({"flags": {"lit": false},
        "items": {"key": {"name": "Key", "icon": "k.png"}}})"),
                                         names));
    const struct {
        const char* record;
        const char* text;
    } cases[] = {
        {R"({"rect": [0, 0, 9, 9], "look": {"result": "text", "contents": "x"}})", ""},
        {R"({"rect": [0, 0, 9, 9], "when": {"all": ["lit", "!key"]},
             "use": {"result": "text", "contents": "x", "when": "!lit"},
             "go": {"result": "exit", "contents": "b.json"},
             "with": {"key": {"result": "text", "contents": "y", "when": "lit"}}})",
         "if lit and not key; use if not lit; with key if lit"},
        {R"({"rect": [0, 0, 9, 9], "with": {"key": {"result": "text", "contents": "y"}}})",
         "with key"},
    };
    for (const auto& c : cases) {
        const nlohmann::json record = nlohmann::json::parse(c.record);
        EXPECT_EQ(record_conditions(record, &names), c.text) << c.record;
        EXPECT_EQ(record_conditions(record, nullptr), "") << "without state: " << c.record;
    }
}

}  // namespace
}  // namespace tarnwick::authoring

namespace tarnwick::authoring {
namespace {

// The whole command: a sheet per reachable room and an index linking them,
// with the checker's findings for each room.
TEST(SheetCommand, WritesEverySheetAndTheIndex) {
    test::TempDir out;
    ASSERT_EQ(run_sheet({TARNWICK_SOURCE_DIR, "-o", out.path().string()}), kToolOk);
    for (const char* room : {"room01", "room02", "room03", "room04"}) {
        EXPECT_TRUE(std::filesystem::exists(out.path() / (std::string(room) + ".png"))) << room;
    }
    const std::string index = test::read_file(out.file("index.html"));
    EXPECT_NE(index.find("<img src=\"room02.png\""), std::string::npos);
    EXPECT_NE(
        index.find(
            "exit <bdi>left</bdi> &rarr; <a href=\"#room03.json\"><bdi>room03.json</bdi></a>"),
        std::string::npos);
    EXPECT_NE(index.find("The checker found nothing in this room."), std::string::npos);
}

// Two rooms showing one picture that is missing: neither can be drawn, so
// the command ends with status 1, and the checker's error is given for both
// rooms, in the index and in its JSON form.
TEST(SheetCommand, RoomsSharingAMissingPictureEachSayIt) {
    namespace fs = std::filesystem;
    test::TempDir game;
    for (const char* part : {"config.json", "images", "test_world"}) {
        fs::copy(fs::path(TARNWICK_SOURCE_DIR) / part, game.path() / part,
                 fs::copy_options::recursive);
    }
    for (const char* room : {"room01.json", "room02.json"}) {
        const std::string file = game.file(std::string("test_world/") + room);
        auto doc = nlohmann::json::parse(test::read_file(file));
        doc["image"] = "gone.jpg";
        game.write(std::string("test_world/") + room, doc.dump());
    }
    test::TempDir out;
    EXPECT_EQ(run_sheet({game.path().string(), "-o", out.path().string()}), kToolFindings);
    const std::string index = test::read_file(out.file("index.html"));
    for (const char* room : {"room01.json", "room02.json"}) {
        SCOPED_TRACE(room);
        const std::size_t start = index.find("<section id=\"" + std::string(room) + "\">");
        ASSERT_NE(start, std::string::npos);
        const std::string section = index.substr(start, index.find("</section>", start) - start);
        EXPECT_NE(section.find("gone.jpg does not exist: the room will not load</bdi> "
                               "[picture-missing]"),
                  std::string::npos)
            << section;
    }
    std::ostringstream json_out;
    std::streambuf* saved = std::cout.rdbuf(json_out.rdbuf());
    const int status = run_check({"--format=json", game.path().string()});
    std::cout.rdbuf(saved);
    EXPECT_EQ(status, kToolFindings);
    std::set<std::string> files;
    const auto doc = nlohmann::json::parse(json_out.str());
    for (const auto& d : doc["diagnostics"]) {
        if (d["check"] == "picture-missing") {
            files.insert(d["file"].get<std::string>());
        }
    }
    EXPECT_EQ(files, (std::set<std::string>{"test_world/room01.json", "test_world/room02.json"}));
}

// The index lists the findings of every room, those without a sheet too, and
// never says "found nothing" under a room whose sheet could not be drawn.
TEST(SheetCommand, IndexListsEveryRoomsFindings) {
    namespace fs = std::filesystem;
    test::TempDir game;
    fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "config.json", game.path() / "config.json");
    fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "images", game.path() / "images");
    const fs::path world = game.path() / "test_world";
    fs::create_directories(world);
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room01.jpg", world / "a.jpg");
    // A PNG of the window's size whose header is sound and whose pixel data
    // is not: the checker finds nothing, drawing it fails.
    {
        std::string error;
        const auto dir = OutputDir::open(world.string(), error);
        ASSERT_TRUE(dir) << error;
        const SurfacePtr grey = make_argb_surface(1024, 768);
        SDL_FillRect(grey.get(), nullptr, 0xFF808080U);
        ASSERT_EQ(write_png(*dir, "bad.png", grey.get(), error), WriteStatus::ok) << error;
    }
    std::string png = test::read_file((world / "bad.png").string());
    for (std::size_t i = 60; i < png.size() - 12; ++i) {
        png[i] = static_cast<char>(png[i] ^ 0x5A);
    }
    game.write("test_world/bad.png", png);
    game.write("test_world/world.json", R"({"name": "Index", "first_room": "a.json"})");
    game.write("test_world/a.json", R"({"image": "a.jpg", "ambience": "wind.ogg",
        "exits": {"left": {"to": "b.json", "sound": {"file": "door.wav", "volume": 0.5}}}})");
    game.write("test_world/b.json", R"({"image": "bad.png", "exits": {"right": "a.json"}})");
    game.write("test_world/lost.json", R"({"image": "a.jpg", "exits": {}})");
    test::TempDir out;
    EXPECT_EQ(run_sheet({game.path().string(), "-o", out.path().string()}), kToolFindings);
    const std::string index = test::read_file(out.file("index.html"));
    const auto section = [&](const std::string& id) {
        const std::size_t start = index.find("<section id=\"" + id + "\">");
        return start == std::string::npos
                   ? std::string()
                   : index.substr(start, index.find("</section>", start) - start);
    };
    // Its sounds are listed (and, missing, reported).
    EXPECT_NE(section("a.json").find("<li>ambience <code><bdi>ambience</bdi></code> &#9835; "
                                     "<bdi>wind.ogg</bdi></li>"),
              std::string::npos)
        << index;
    EXPECT_NE(section("a.json").find("<li>sound <code><bdi>exits.left.sound.file</bdi></code> "
                                     "&#9835; <bdi>door.wav</bdi></li>"),
              std::string::npos)
        << index;
    EXPECT_NE(section("a.json").find("[sound-missing]"), std::string::npos) << index;
    EXPECT_NE(section("b.json").find("bad.png"), std::string::npos) << index;
    EXPECT_EQ(section("b.json").find("found nothing"), std::string::npos) << index;
    const std::size_t without = index.find("<h2>Rooms without a sheet</h2>");
    ASSERT_NE(without, std::string::npos) << index;
    EXPECT_GT(index.find("<section id=\"lost.json\">"), without);
    EXPECT_NE(section("lost.json").find("[unreached-room]"), std::string::npos) << index;
}

// Sheets kept between runs: a sheet whose descriptor, picture and config
// are unchanged is not drawn again; a changed picture or descriptor is.
TEST(SheetCommand, UnchangedSheetsAreNotDrawnAgain) {
    namespace fs = std::filesystem;
    test::TempDir game;
    fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "config.json", game.path() / "config.json");
    const fs::path world = game.path() / "test_world";
    fs::create_directories(world);
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room01.jpg", world / "a.jpg");
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room02.jpg", world / "b.jpg");
    game.write("test_world/world.json", R"({"name": "Cache", "first_room": "r1.json"})");
    game.write("test_world/r1.json", R"({"image": "a.jpg", "exits": {"left": "r2.json"}})");
    game.write("test_world/r2.json", R"({"image": "b.jpg", "exits": {"left": "r1.json"}})");
    test::TempDir out;
    const auto inode = [&](const char* file) {
        struct stat st {};
        return stat(out.file(file).c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto run = [&] {
        std::ostringstream said;
        std::streambuf* saved = std::cout.rdbuf(said.rdbuf());
        EXPECT_EQ(run_sheet({game.path().string(), "-o", out.path().string()}), kToolOk);
        std::cout.rdbuf(saved);
        return said.str();
    };
    run();
    const ino_t r1 = inode("r1.png");
    const ino_t r2 = inode("r2.png");
    ASSERT_NE(r1, 0U);
    EXPECT_NE(run().find("2 sheets unchanged since the last run"), std::string::npos);
    EXPECT_EQ(inode("r1.png"), r1);
    EXPECT_EQ(inode("r2.png"), r2);
    // r2's picture changed: r2 is drawn again, r1 is not.
    fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room03.jpg", world / "b.jpg",
                  fs::copy_options::overwrite_existing);
    const std::string said = run();
    EXPECT_NE(said.find("Wrote " + out.file("r2.png")), std::string::npos) << said;
    EXPECT_EQ(said.find("Wrote " + out.file("r1.png")), std::string::npos) << said;
    EXPECT_EQ(inode("r1.png"), r1);
    EXPECT_NE(inode("r2.png"), r2);
    // r1's descriptor edited: r1 is drawn again.
    game.write("test_world/r1.json", R"({"image": "a.jpg", "exits": {"right": "r2.json"}})");
    run();
    EXPECT_NE(inode("r1.png"), r1);
}

}  // namespace
}  // namespace tarnwick::authoring
