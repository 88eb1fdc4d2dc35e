// Hostile files met during the run. Each room change to one of them fails with
// lines that name the file and say what is wrong, the player stays in the room
// they were in, and the game goes on; nothing crashes, blocks or allocates
// what a header merely claims.

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/jsonfile.hpp"
#include "engine/app.hpp"
#include "engine_support.hpp"
#include "sound/player.hpp"
#include "sound/source.hpp"

namespace tarnwick {
namespace {

using test::ConsoleCapture;
using test::strip_timestamp;
using test::TempDir;

constexpr std::uintmax_t kMiB = std::uintmax_t{1024} * 1024;

// Bytes this process has read from files so far.
long long bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

std::string repeat(const std::string& part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

std::string be16(int v) {
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// A real JPEG whose frame header is rewritten to declare w x h pixels.
std::string jpeg_declaring(const std::string& jpeg, int w, int h) {
    std::string out = jpeg;
    std::size_t i = 2;
    while (i + 9 < out.size()) {
        const auto marker = static_cast<unsigned char>(out[i + 1]);
        const int length =
            (static_cast<unsigned char>(out[i + 2]) << 8) | static_cast<unsigned char>(out[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            out.replace(i + 5, 4, be16(h) + be16(w));
            return out;
        }
        i += 2 + static_cast<std::size_t>(length);
    }
    ADD_FAILURE() << "no frame header in the JPEG";
    return out;
}

// A 24-bit BMP header declaring w x h pixels, with almost no pixel data.
std::string bmp_declaring(int w, int h) {
    const auto le32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) {
            s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return s;
    };
    std::string s = "BM" + le32(54 + 64) + le32(0) + le32(54);
    s += le32(40) + le32(w) + le32(h) + std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(0);
    s += le32(2835) + le32(2835) + le32(0) + le32(0);
    return s + std::string(64, '\0');
}

class HostileRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_ = std::make_unique<ConsoleCapture>();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        TTF_Init();
        dir_.write("w/world.json", R"({"name": "Hostile", "first_room": "a.json"})");
        dir_.write("w/a.json", R"({"image": "a.png", "exits": {}})");
        test::write_png(dir_.file("w/a.png"), 40, 30, 0xFF336699U);
        test::load_config(rm_, dir_, test::test_config(dir_.file("w"), "info"));
        world_ = std::make_unique<World>(*rm_.config, rm_);
        ASSERT_TRUE(world_->load());
    }
    void TearDown() override {
        world_.reset();
        rm_.resources.clear();
        TTF_Quit();
        IMG_Quit();
        SDL_Quit();
        reset_logging();
    }

    std::string path(const std::string& name) const { return dir_.file("w/" + name); }
    // A room descriptor whose picture is `image`.
    void room_with_image(const std::string& room, const std::string& image) {
        dir_.write("w/" + room, R"({"image": ")" + image + R"(", "exits": {}})");
    }
    std::string real_jpeg() {
        SurfacePtr s = make_argb_surface(16, 16);
        SDL_FillRect(s.get(), nullptr, 0xFF808080U);
        const std::string file = dir_.file("real.jpg");
        EXPECT_EQ(IMG_SaveJPG(s.get(), file.c_str(), 90), 0) << IMG_GetError();
        return test::read_file(file);
    }
    // The console's lines written after `offset` bytes, without timestamps.
    std::string messages_since(std::size_t offset) const {
        std::istringstream in(console_->text().substr(offset));
        std::string out;
        std::string line;
        while (std::getline(in, line)) {
            out += strip_timestamp(line) + "\n";
        }
        return out;
    }

    TempDir dir_;
    std::unique_ptr<ConsoleCapture> console_;
    ResourceManager rm_;
    std::unique_ptr<World> world_;
};

TEST_F(HostileRunTest, HostileRoomsFailWithTheirReasonAndThePlayerStays) {
    // Descriptors.
    dir_.write("w/deep_arrays.json", std::string(1000000, '['));
    dir_.write("w/deep_objects.json", repeat(R"({"":)", 1000000));
    dir_.write("w/huge.json", "");
    std::filesystem::resize_file(path("huge.json"), 200 * kMiB);  // sparse: nothing is written
    dir_.write("w/bad_utf8.json", "{\"image\": \"a.png\", \"exits\": {}, \"note\": \"\xff\xfe\"}");
    dir_.write("w/surrogate.json", R"({"image": "\udcff.png", "exits": {}})");
    dir_.write("w/nul_in_image.json", R"({"image": "a.png\u0000.txt", "exits": {}})");
    dir_.write("w/newline_in_exit.json",
               R"({"image": "a.png", "exits": {"left": "b.json\n2020-01-01 [World#critical] x"}})");
    std::filesystem::create_directory(path("dir.json"));
    ASSERT_EQ(mkfifo(path("fifo.json").c_str(), 0600), 0);

    // Pictures.
    const std::string png = [this] {
        test::write_png(path("real.png"), 8, 8, 0xFFFFFFFFU);
        return test::read_file(path("real.png"));
    }();
    const std::string jpeg = real_jpeg();
    dir_.write("w/empty.png", "");
    dir_.write("w/truncated.png", png.substr(0, png.size() / 2));
    dir_.write("w/text.jpg", "this is a text file, renamed");
    dir_.write(
        "w/bomb.png",
        png.substr(0, 16) + std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60", 8) + png.substr(24));
    dir_.write("w/bomb.jpg", jpeg_declaring(jpeg, 60000, 60000));
    // The frame header hidden behind thousands of segments and stray bytes,
    // both of which the JPEG decoder walks past.
    const std::string bomb = jpeg_declaring(jpeg, 60000, 60000);
    dir_.write("w/bomb_far.jpg",
               bomb.substr(0, 2) + repeat("\xFF\xFE" + be16(2), 5000) + "xyz" + bomb.substr(2));
    dir_.write("w/bomb.bmp", bmp_declaring(20000, 20000));
    dir_.write("w/bomb.ppm", "P6\n20000 20000\n255\n" + std::string(64, '\0'));
    // One side beyond its limit, the total far within its own.
    dir_.write("w/tall.ppm", "P6\n100 20001\n255\n" + std::string(64, '\0'));
    dir_.write("w/wide.ppm", "P6\n20001 100\n255\n" + std::string(64, '\0'));
    dir_.write("w/huge.jpg", jpeg);
    std::filesystem::resize_file(path("huge.jpg"), 300 * kMiB);
    ASSERT_EQ(mkfifo(path("pic.fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(path("pic_dir.png"));
    for (const char* image : {"empty.png", "truncated.png", "text.jpg", "bomb.png", "bomb.jpg",
                              "bomb_far.jpg", "bomb.bmp", "bomb.ppm", "tall.ppm", "wide.ppm",
                              "huge.jpg", "pic.fifo", "pic_dir.png", "a.json"}) {
        room_with_image(std::string("pic_") + image + ".json", image);
    }

    const std::string no_json = "[Resource#error] Could not open JSON file: ";
    const std::string bad_json = "[Resource#error] JSON error from tarnwick config file: ";
    const std::string no_image = "[Resource#error] Could not load image file: ";
    const std::string declares =
        "the picture declares 60000x60000 pixels, beyond the limit of 20000 pixels per side";
    const std::string unknown =
        "not a picture in an accepted format (PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, QOI or PNM), "
        "or its header is damaged";
    // Within the limit per side: the one in all is named.
    const std::string declares_20000 =
        "the picture declares 20000x20000 pixels, 400 million in all, beyond the limit of 80 "
        "million pixels in all";
    const struct {
        std::string room;
        std::vector<std::string> lines;
    } cases[] = {
        {"deep_arrays.json",
         {bad_json + path("deep_arrays.json"),
          "JSONDecodeError: arrays and objects nested deeper than 256 levels",
          "[Room#error] Unable to load room descriptor: deep_arrays.json"}},
        {"deep_objects.json",
         {bad_json + path("deep_objects.json"),
          "JSONDecodeError: arrays and objects nested deeper than 256 levels"}},
        {"huge.json",
         {no_json + path("huge.json"), "OSError: File too large (209715200 bytes, the limit is " +
                                           std::to_string(kMaxJsonBytes) +
                                           "): " + path("huge.json")}},
        {"bad_utf8.json", {bad_json + path("bad_utf8.json")}},
        {"surrogate.json", {bad_json + path("surrogate.json")}},
        {"nul_in_image.json",
         {"[Room#error] Invalid room descriptor: " + path("nul_in_image.json") +
          ": image must not contain control characters"}},
        {"newline_in_exit.json",
         {"[Room#error] Invalid room descriptor: " + path("newline_in_exit.json") +
          ": exits.left must not contain control characters"}},
        {"dir.json",
         {no_json + path("dir.json"), "IsADirectoryError: Is a directory: " + path("dir.json")}},
        {"fifo.json",
         {no_json + path("fifo.json"), "OSError: Not a regular file: " + path("fifo.json")}},
        {"missing.json", {no_json + path("missing.json")}},
        {"a.png",  // a name that the cache already holds as a picture
         {no_json + path("a.png"),
          "OSError: the path is already held as an image: " + path("a.png")}},
        {"pic_empty.png.json",
         {no_image + path("empty.png"), "ImageError: " + unknown + ": " + path("empty.png"),
          "[Room#error] Unable to load room image: empty.png"}},
        {"pic_truncated.png.json", {no_image + path("truncated.png")}},
        {"pic_text.jpg.json",
         {no_image + path("text.jpg"), "ImageError: " + unknown + ": " + path("text.jpg")}},
        {"pic_bomb.png.json", {no_image + path("bomb.png"), "ImageError: " + declares}},
        {"pic_bomb.jpg.json", {no_image + path("bomb.jpg"), "ImageError: " + declares}},
        {"pic_bomb_far.jpg.json", {no_image + path("bomb_far.jpg"), "ImageError: " + declares}},
        {"pic_bomb.bmp.json", {no_image + path("bomb.bmp"), "ImageError: " + declares_20000}},
        {"pic_bomb.ppm.json", {no_image + path("bomb.ppm"), "ImageError: " + declares_20000}},
        {"pic_tall.ppm.json",
         {no_image + path("tall.ppm"), "ImageError: the picture declares 100x20001 pixels"}},
        {"pic_wide.ppm.json",
         {no_image + path("wide.ppm"), "ImageError: the picture declares 20001x100 pixels"}},
        {"pic_huge.jpg.json",
         {no_image + path("huge.jpg"),
          "ImageError: the file is 314572800 bytes, beyond the limit"}},
        {"pic_pic.fifo.json", {no_image + path("pic.fifo"), "ImageError: not a regular file"}},
        {"pic_pic_dir.png.json", {no_image + path("pic_dir.png"), "ImageError: Is a directory"}},
        {"pic_a.json.json",  // a picture name that the cache holds as a descriptor
         {no_image + path("a.json"), "ImageError: the path is already held as a JSON document"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        const std::size_t before = console_->text().size();
        EXPECT_FALSE(world_->change_room(c.room));
        ASSERT_NE(world_->room, nullptr);
        EXPECT_EQ(world_->room->file, "a.json");
        const std::string fresh = messages_since(before);
        for (const auto& line : c.lines) {
            EXPECT_NE(fresh.find(line), std::string::npos) << "missing: " << line << "\ngot:\n"
                                                           << fresh;
        }
        EXPECT_NE(fresh.find("[Room#info] Loading room: " + c.room), std::string::npos);
    }
    // Files beyond the size limits are refused on their size alone: hardly a
    // byte of them is read (rchar counts every byte the process reads).
    for (const char* room : {"huge.json", "pic_huge.jpg.json"}) {
        SCOPED_TRACE(room);
        const long long before = bytes_read();
        EXPECT_FALSE(world_->change_room(room));
        EXPECT_LT(bytes_read() - before, 1 << 20);
    }
    // The player is still in the first room and can go on.
    EXPECT_TRUE(world_->change_room("a.json"));
}

// A zone far larger than any window: its icon lies far outside the window and
// drawing it must stay inside the integer range (a corner near INT_MAX made
// the blit's clipping overflow).
TEST_F(HostileRunTest, ZonesFarLargerThanTheWindowDrawSafely) {
    dir_.write("w/far.json", R"({"image": "a.png", "exits": {}, "actions": [
        {"rect": [216, 314, 3e26, 528], "look": {"result": "text", "contents": "east"}},
        {"rect": [-1e308, 0, 100, 100], "use": {"result": "text", "contents": "west"}},
        {"rect": [0, -1.5e308, 1e308, 1.7e308], "go": {"result": "exit", "contents": "a.json"}}]})");
    ASSERT_TRUE(world_->change_room("far.json"));
    test::write_png(path("icon.png"), 8, 8, 0xFFFF0000U);
    const Image* icon = rm_.load_image(path("icon.png"), Size{64, 64});
    ASSERT_NE(icon, nullptr);
    ImageMap images;
    for (const char* name :
         {"chevron_left", "chevron_right", "chevron_up", "chevron_down", "arrow_forward",
          "arrow_backward", "arrow_double", "look", "use", "lookuse", "go", "lookgo"}) {
        images[name] = icon;
    }
    WindowPtr window(SDL_CreateWindow("t", 0, 0, 800, 600, 0));
    ASSERT_TRUE(window) << SDL_GetError();
    ui::UiLayer gui(Size{800, 600});
    App app(window.get(), *rm_.config, images, *world_, gui);
    const auto& actions = (*world_->room->vars)["actions"];
    const struct {
        Point at;
        std::size_t record;
    } cases[] = {{{300, 400}, 0}, {{50, 50}, 1}, {{700, 200}, 2}};
    for (const auto& c : cases) {
        app.cursor.update(c.at);
        app.render();
        EXPECT_EQ(app.cursor.action, &actions[c.record]);
    }
}

// A WAV header as a writer would put it, with what it declares given here.
std::string wav_header(int format, int channels, std::uint32_t rate, int bits,
                       std::uint32_t data_bytes) {
    std::string h = "RIFF";
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    const auto u16 = [&](std::uint32_t v) {
        h += static_cast<char>(v & 0xFF);
        h += static_cast<char>((v >> 8) & 0xFF);
    };
    u32(36 + data_bytes);
    h += "WAVEfmt ";
    u32(16);
    u16(static_cast<std::uint32_t>(format));
    u16(static_cast<std::uint32_t>(channels));
    u32(rate);
    u32(rate * static_cast<std::uint32_t>(channels * bits / 8));
    u16(static_cast<std::uint32_t>(channels * bits / 8));
    u16(static_cast<std::uint32_t>(bits));
    h += "data";
    u32(data_bytes);
    return h;
}

// Broken and hostile sound files: each is refused with a reason (or, cut
// short, plays what it holds), nothing allocates what a header claims, and
// the player logs the file with the reason and goes on.
TEST(HostileSound, BrokenFilesAreRefusedWithTheirReason) {
    TempDir dir;
    const std::string pcm(400, '\x10');
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;  // a prefix; nullptr: it loads
    } cases[] = {
        {"empty.wav", "", "not a sound in an accepted format (Ogg Vorbis, Opus, FLAC or WAV)"},
        {"picture.ogg", "\x89PNG\r\n\x1a\n" + std::string(64, '\0'),
         "not a sound in an accepted format"},
        {"aiff.wav",
         "FORM\0\0\0\x20"
         "AIFFCOMM" +
             std::string(64, '\0'),
         "not a sound in an accepted format"},
        {"ogg_garbage.ogg", "OggS" + std::string(200, '\x55'), "the sound cannot be read: "},
        {"flac_garbage.flac", "fLaC" + std::string(200, '\x55'), "the sound cannot be read: "},
        {"header_only.wav", wav_header(1, 2, 44100, 16, 0), "the sound holds no samples"},
        // Claims a gigabyte of samples and holds 400 bytes: the 100 frames
        // there are played.
        {"cut_short.wav", wav_header(1, 2, 44100, 16, 1U << 30) + pcm, nullptr},
        {"many_channels.wav", wav_header(1, 1000, 44100, 16, 400) + pcm, "the sound"},
        {"huge_rate.wav", wav_header(1, 2, 4000000000U, 16, 400) + pcm, "the sound"},
        {"slow_rate.wav", wav_header(1, 1, 10, 16, 400) + pcm,
         "the sound declares 10 samples a second, outside 1000 to 384000"},
        {"long.wav", wav_header(1, 1, 8000, 8, 8000 * 31) + std::string(8000 * 31, '\x80'),
         "the sound lasts more than 30 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        std::string why;
        auto source = SoundSource::open(dir.file(c.name), why);
        std::string reason = why;
        if (source) {
            const DecodedSound decoded = decode_sound(std::move(source));
            reason = decoded.error;
            if (c.reason == nullptr) {
                EXPECT_EQ(decoded.samples.size(), 200U);
            }
        }
        if (c.reason == nullptr) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_EQ(reason.rfind(c.reason, 0), 0U) << reason;
        }
        // The check's probe agrees on what cannot be read at all.
        const std::string probed = probe_sound_file(dir.file(c.name));
        EXPECT_EQ(probed.empty(), c.reason == nullptr || std::string(c.name) == "long.wav")
            << probed;
    }
    std::string why;
    EXPECT_FALSE(SoundSource::open(dir.file("nothing.ogg"), why));
    EXPECT_EQ(why, "the file does not exist");
    EXPECT_FALSE(SoundSource::open(dir.path().string(), why));
    EXPECT_EQ(why, "not a regular file");

    // Through the player, with SDL's dummy audio driver: each broken file is
    // logged with its reason and the next one still plays.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ConsoleCapture console;
    {
        ResourceManager rm;
        test::load_config(rm, dir, test::test_config(dir.path().string(), "info"));
        SoundPlayer player(*rm.config, dir.path().string());
        for (const char* name : {"picture.ogg", "many_channels.wav", "cut_short.wav"}) {
            const std::string file = name;
            player.play(SoundRule{&file, 1.0});
        }
        const std::string ambience = "ogg_garbage.ogg";
        player.set_ambience(AmbienceNow{ambience, 1.0});
        EXPECT_TRUE(player.audible());
    }
    unsetenv("SDL_AUDIODRIVER");
    const std::string text = console.text();
    EXPECT_NE(text.find("[Sound#error] SoundError: not a sound in an accepted format"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Sound#info] Finished loading sound file: " + dir.file("cut_short.wav")),
              std::string::npos);
    EXPECT_NE(text.find("[Sound#error] Could not load sound file: " + dir.file("ogg_garbage.ogg")),
              std::string::npos);
}

}  // namespace
}  // namespace tarnwick
