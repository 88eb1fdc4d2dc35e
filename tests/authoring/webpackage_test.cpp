#include "shipping/webpackage.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "shipping/icudata.hpp"
#include "test_support.hpp"

namespace tarnwick::authoring {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

TEST(WebPackagePath, InsideTheGameFolderOnly) {
    const struct {
        const char* engine_path;
        const char* inside;  // nullptr: refused
    } cases[] = {
        {"test_world/room01.jpg", "test_world/room01.jpg"},
        {"test_world/./pics//a.jpg", "test_world/pics/a.jpg"},
        {"test_world/../config.json", "config.json"},
        {"../elsewhere/a.jpg", nullptr},
        {"test_world/../../a.jpg", nullptr},
        {"/etc/passwd", nullptr},
        {".", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = package_path(c.engine_path);
        if (c.inside == nullptr) {
            EXPECT_FALSE(got) << c.engine_path;
        } else {
            EXPECT_EQ(got.value_or("(refused)"), c.inside) << c.engine_path;
        }
    }
}

// The bytes a gzip stream holds; empty when it is none.
std::string gunzip(const std::string& data) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        return {};
    }
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : std::string();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An engine for the web as tools/web-build.sh leaves it, in miniature.
class WebPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.write("tarnwick.js", "// engine");
        engine.write("tarnwick.wasm", "wasm");
        engine.write("shell.html", read_file(TARNWICK_SOURCE_DIR "/web/shell.html"));
        // ICU's data with its rules and two of its dictionaries.
        IcuData icu;
        icu.header = std::string(
            "\x20\x00\xda\x27\x14\x00\x00\x00\x00\x00\x02\x00"
            "CmnD",
            16);
        icu.header.resize(32, '\0');
        for (const char* item :
             {"brkitr/khmerdict.dict", "brkitr/line.brk", "brkitr/thaidict.dict"}) {
            icu.items.push_back({std::string("icudt72l/") + item, item});
        }
        engine.write("icudt72l.dat", write_icu_data(icu));
        setenv("TARNWICK_WEB_ENGINE", engine.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TARNWICK_WEB_ENGINE"); }
    int package(const std::string& game, const std::string& out) {
        return run_web_package({"--web", game, "-o", out});
    }
    TempDir engine;
    TempDir work;
};

TEST_F(WebPackage, TheSampleWorldWithItsFirstRoomUpFrontAndItsFonts) {
    const std::string out = work.file("site");
    ASSERT_EQ(package(TARNWICK_SOURCE_DIR, out), kToolOk);
    const std::string page = read_file(out + "/index.html");
    EXPECT_NE(page.find("<title>Tarnwick Sample House</title>"), std::string::npos);
    EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder was left";
    const std::size_t at = page.find("tarnwickStart: ");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = page.find(" };", at);
    const auto start = nlohmann::json::parse(page.substr(at + 15, end - at - 15));
    const auto& files = start["files"];
    const auto listed = [&](const std::string& f) {
        return std::find(files.begin(), files.end(), f) != files.end();
    };
    EXPECT_TRUE(listed("test_world/room01.jpg"));
    EXPECT_TRUE(listed("images/lookgo.png"));
    // The other rooms are there, but come when they are entered.
    EXPECT_FALSE(listed("test_world/room02.json"));
    EXPECT_TRUE(fs::is_regular_file(out + "/test_world/room02.jpg"));
    EXPECT_TRUE(fs::is_regular_file(out + "/tarnwick.wasm"));
    // The fonts and ICU's data come while the engine starts: the first frame
    // shows the room without waiting for them.
    const auto& text = start["text"];
    const std::string font = start["env"]["TARNWICK_FONT"];
    ASSERT_EQ(font.rfind("/game/", 0), 0U) << font;
    for (const std::string& f :
         {font.substr(6), std::string("fonts/fonts.json"), std::string("icu/icudt72l.dat")}) {
        EXPECT_FALSE(listed(f)) << f;
        EXPECT_NE(std::find(text.begin(), text.end(), f), text.end()) << f;
        EXPECT_TRUE(fs::is_regular_file(out + "/" + f)) << f;
    }
    // Beside the fonts, copies compressed for servers that send files as
    // they are; none where it would be larger (this engine's .wasm).
    const auto& gzipped = start["gzipped"];
    const auto packed = [&](const std::string& f) {
        return std::find(gzipped.begin(), gzipped.end(), f) != gzipped.end();
    };
    EXPECT_TRUE(packed(font.substr(6)));
    const std::string whole = read_file(out + font.substr(5));
    const std::string copy = read_file(out + font.substr(5) + ".gz");
    EXPECT_LT(copy.size(), whole.size());
    EXPECT_EQ(gunzip(copy), whole);
    EXPECT_FALSE(packed("tarnwick.wasm"));
    EXPECT_FALSE(fs::exists(out + "/tarnwick.wasm.gz"));

    // The map's text in many scripts: each of its characters was drawn by a
    // font of the package, and the Han ones by the font made for the
    // language of their line.
    const auto plan = nlohmann::json::parse(read_file(out + "/fonts/fonts.json"));
    EXPECT_EQ(start["env"]["TARNWICK_FONT"], plan["fonts"][0]["file"]);
    const auto drawn_by = [&](char32_t cp) {
        std::vector<int> fonts;
        for (std::size_t i = 0; i < plan["fonts"].size(); ++i) {
            const auto& chars = plan["fonts"][i]["chars"];
            if (std::find(chars.begin(), chars.end(), static_cast<std::uint32_t>(cp)) !=
                chars.end()) {
                fonts.push_back(static_cast<int>(i));
            }
        }
        return fonts;
    };
    for (char32_t cp : {U'嵐', U'书', U'따', U'ה', U'ع', U'प', U'☕'}) {
        EXPECT_EQ(drawn_by(cp).size(), 1U) << static_cast<std::uint32_t>(cp);
    }
    ASSERT_EQ(drawn_by(U'嵐').size(), 1U);
    EXPECT_EQ(plan["order"]["ja"][0], drawn_by(U'嵐')[0]);
    EXPECT_EQ(plan["order"]["zh-cn"][0], drawn_by(U'书')[0]);
    // Subsets of the big CJK font, not the font.
    const std::string cjk = plan["fonts"][drawn_by(U'嵐')[0]]["file"];
    EXPECT_LT(fs::file_size(out + cjk.substr(5)), 200000U);
}

// ICU's data comes with the fonts, less the dictionaries of the scripts no
// string of the world uses.
TEST_F(WebPackage, ICUsDataWithTheDictionariesTheTextsNeed) {
    const auto items_of = [](const std::string& site) {
        IcuData d;
        EXPECT_FALSE(read_icu_data(read_file(site + "/icu/icudt72l.dat"), d));
        std::vector<std::string> names;
        for (const auto& item : d.items) {
            names.push_back(item.name);
        }
        return names;
    };
    const std::string sample = work.file("sample");
    ASSERT_EQ(package(TARNWICK_SOURCE_DIR, sample), kToolOk);
    EXPECT_EQ(items_of(sample), std::vector<std::string>{"icudt72l/brkitr/line.brk"});
    const std::string page = read_file(sample + "/index.html");
    EXPECT_NE(page.find("\"icu/icudt72l.dat\""), std::string::npos) << "fetched by the page";
    EXPECT_NE(page.find("\"ICU_DATA\":\"/game/icu\""), std::string::npos);

    // A Thai text anywhere in the world, here its "nothing happens" line.
    const fs::path game = work.path() / "thai";
    fs::create_directories(game);
    for (const char* part : {"config.json", "images", "test_world"}) {
        fs::copy(fs::path(TARNWICK_SOURCE_DIR) / part, game / part, fs::copy_options::recursive);
    }
    std::string world = read_file((game / "test_world/world.json").string());
    const std::string line = "\"Nothing happens.\"";
    ASSERT_NE(world.find(line), std::string::npos);
    world.replace(world.find(line), line.size(), "\"ไม่มีอะไรเกิดขึ้น\"");
    write_text(game / "test_world/world.json", world);
    const std::string thai = work.file("thai-site");
    ASSERT_EQ(package(game.string(), thai), kToolOk);
    EXPECT_EQ(items_of(thai), (std::vector<std::string>{"icudt72l/brkitr/line.brk",
                                                        "icudt72l/brkitr/thaidict.dict"}));

    // An engine folder without it is not a built engine.
    fs::remove(engine.path() / "icudt72l.dat");
    testing::internal::CaptureStderr();
    EXPECT_EQ(package(TARNWICK_SOURCE_DIR, work.file("none")), kToolCannotRun);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the web engine's ICU data is missing"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(work.file("none")));
}

TEST_F(WebPackage, AWorldWithAnErrorIsNotPackaged) {
    TempDir game;
    game.write("config.json", read_file(TARNWICK_SOURCE_DIR "/config.json"));
    fs::copy(TARNWICK_SOURCE_DIR "/images", game.path() / "images");
    game.write("test_world/world.json", R"({"name": "Broken", "first_room": "nowhere.json"})");
    const std::string out = work.file("site");
    EXPECT_EQ(package(game.path().string(), out), kToolFindings);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(WebPackage, AFolderOfSomethingElseIsLeftAlone) {
    work.write("site/notes.txt", "mine");
    EXPECT_EQ(package(TARNWICK_SOURCE_DIR, work.file("site")), kToolCannotRun);
    EXPECT_EQ(read_file(work.file("site/notes.txt")), "mine");
    // An earlier package is replaced.
    work.write("other/index.html", "old");
    work.write("other/tarnwick.js", "old");
    EXPECT_EQ(package(TARNWICK_SOURCE_DIR, work.file("other")), kToolOk);
    EXPECT_NE(read_file(work.file("other/tarnwick.js")), "old");
}

// A world with state: its items' icons come before the first frame, and the
// other pictures a room can show are in the package.
TEST_F(WebPackage, AWorldWithStateCarriesItsIconsAndPictureVariants) {
    const fs::path game = work.path() / "game";
    fs::create_directories(game / "w");
    fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "images", game / "images",
             fs::copy_options::recursive);
    std::string config = read_file(TARNWICK_SOURCE_DIR "/config.json");
    const std::size_t key = config.find("\"world\"");
    const std::size_t value_end = config.find(',', key);
    config.replace(key, value_end - key, "\"world\": \"w\"");
    write_text(game / "config.json", config);
    for (const char* pic : {"a.jpg", "lit.jpg", "key.jpg"}) {
        fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world/room01.jpg", game / "w" / pic);
    }
    write_text(game / "w/world.json",
               R"({"name": "S", "first_room": "a.json", "flags": {"lit": false},
                   "items": {"key": {"name": "Key", "icon": "key.jpg"}}})");
    // And the sounds of a room, which a page carries like its pictures.
    fs::create_directories(game / "w/sounds");
    for (const char* sound : {"wind.ogg", "door.wav"}) {
        fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "test_world" / sound,
                      game / "w/sounds" / sound);
    }
    write_text(game / "w/a.json",
               R"({"image": "a.jpg", "variants": [{"when": "lit", "image": "lit.jpg"}], "exits": {},
                   "ambience": {"file": "sounds/wind.ogg", "variants": [{"when": "lit", "file": ""}]},
                   "actions": [{"rect": [0, 0, 10, 10], "use": {"result": "text", "contents": "On.",
                     "set": ["lit"], "give": ["key"], "sound": "sounds/door.wav"}},
                               {"rect": [20, 20, 30, 30], "with": {"key": {"result": "text",
                                 "contents": "It fits.", "when": "lit"}}}]})");
    const std::string out = work.file("site");
    ASSERT_EQ(package(game.string(), out), kToolOk);
    const std::string page = read_file(out + "/index.html");
    EXPECT_NE(page.find("Saved games are kept in this browser"), std::string::npos)
        << "the page says where the saves live";
    const std::size_t at = page.find("tarnwickStart: ");
    ASSERT_NE(at, std::string::npos);
    const auto start = nlohmann::json::parse(page.substr(at + 15, page.find(" };", at) - at - 15));
    const auto& files = start["files"];
    EXPECT_NE(std::find(files.begin(), files.end(), "w/key.jpg"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "w/lit.jpg"), files.end());
    EXPECT_TRUE(fs::is_regular_file(out + "/w/lit.jpg"));
    EXPECT_TRUE(fs::is_regular_file(out + "/w/key.jpg"));
    // A browser plays no sound before the player's first click: the first
    // room's sounds are carried, and fetched after the first frame.
    EXPECT_EQ(std::find(files.begin(), files.end(), "w/sounds/wind.ogg"), files.end());
    EXPECT_TRUE(fs::is_regular_file(out + "/w/sounds/wind.ogg"));
    EXPECT_TRUE(fs::is_regular_file(out + "/w/sounds/door.wav"));
}

}  // namespace
}  // namespace tarnwick::authoring
