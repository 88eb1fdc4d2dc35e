// Sound through the built engine: SDL's disk audio driver writes what the
// engine mixes into a file, as 32-bit float stereo at 44100 Hz (the format
// the engine mixes in), so the bytes can be compared with the expected mix.
// The sounds are made here, of levels that are exact in binary: a constant
// level shows each gain, and a ramp shows whether a loop goes on unbroken.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
// The engine's cross-fade: 1.5 seconds.
constexpr std::size_t kFade = kRate * 3 / 2;
constexpr int kRamp = 441;  // frames in one period of the ramp

const char* const kConfig = kTestConfig;

// A WAV of 32-bit float samples, one channel.
void write_wav(const fs::path& path, const std::vector<float>& samples) {
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(1);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::vector<float> constant(float level, std::size_t frames) {
    return std::vector<float>(frames, level);
}

float ramp_at(std::size_t i) {
    return static_cast<float>(i % kRamp) / kRamp * 0.5F;
}

// The first sample that is not silence: the device starts a little before the
// first ambience does.
std::size_t onset(const std::vector<float>& out) {
    std::size_t i = 0;
    while (i < out.size() && out[i] == 0.0F) {
        ++i;
    }
    return i;
}

// The left channel of what the disk driver wrote.
std::vector<float> written(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> left(bytes.size() / 8);
    for (std::size_t i = 0; i < left.size(); ++i) {
        std::memcpy(&left[i], bytes.data() + i * 8, 4);
    }
    return left;
}

// Two rooms side by side, each a flat colour; the hub's zone plays a sound
// when looked at, and the right exit one when taken.
class SoundE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok());
        x_.move_pointer(2, 2);
        dir_.write("config.json", kConfig);
        fs::create_directories(dir_.path() / "images");
        for (const char* name :
             {"chevron_left", "chevron_right", "chevron_up", "chevron_down", "arrow_forward",
              "arrow_backward", "arrow_double", "look", "use", "lookuse", "go", "lookgo"}) {
            ASSERT_TRUE(write_flat_png(dir_.path() / "images" / (std::string(name) + ".png"), 20,
                                       20, {200, 200, 200}));
        }
        fs::create_directories(dir_.path() / "w");
        ASSERT_TRUE(write_flat_png(dir_.path() / "w" / "hub.png", 32, 24, {200, 40, 40}));
        ASSERT_TRUE(write_flat_png(dir_.path() / "w" / "east.png", 32, 24, {40, 40, 200}));
        dir_.write("w/world.json", R"({"name": "Sound", "first_room": "hub.json"})");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir_.path() / "audio.raw").c_str(), 1);
    }

    void TearDown() override {
        if (engine_.running()) {
            x_.send_delete_window(window_);
            EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
        }
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        if (HasFailure()) {
            dir_.keep();
            std::printf("--- engine console:\n%s---\n", engine_.stdout_text().c_str());
        }
    }

    // The door's and the tick's sounds, silent: for the tests of ambiences.
    void silent_effects() {
        write_wav(dir_.path() / "w" / "door.wav", constant(0.0F, 10));
        write_wav(dir_.path() / "w" / "tick.wav", constant(0.0F, 10));
    }

    void rooms(const std::string& hub_ambience, const std::string& east_ambience) {
        dir_.write("w/hub.json",
                   R"({"image": "hub.png", "ambience": ")" + hub_ambience +
                       R"(", "exits": {"right": {"to": "east.json", "sound": "door.wav"}},
            "actions": [{"rect": [250, 50, 390, 150],
                         "look": {"result": "text", "contents": "Tick.", "sound": "tick.wav"}}]})");
        dir_.write("w/east.json", R"({"image": "east.png", "ambience": ")" + east_ambience +
                                      R"(", "exits": {"left": "hub.json"}})");
    }

    void launch() {
        ASSERT_TRUE(engine_.start(dir_.path()));
        std::string why;
        ASSERT_TRUE(wait_for_window(engine_, x_, window_, origin_, why)) << why;
    }

    // Clicks at p, after frames enough to have recorded the pointer there.
    void click_at(Point p) {
        x_.move_pointer(origin_.x + p.x, origin_.y + p.y);
        pause_ms(150);
        x_.button(1, true);
        x_.button(1, false);
    }

    // Waits until the disk driver has written `seconds` more of sound.
    void let_play(double seconds) {
        const fs::path file = dir_.path() / "audio.raw";
        std::error_code ec;
        const auto start = fs::exists(file, ec) ? fs::file_size(file, ec) : 0;
        const auto want = start + static_cast<std::uintmax_t>(seconds * kRate) * 8;
        ASSERT_TRUE(
            poll_until([&] { return fs::exists(file, ec) && fs::file_size(file, ec) >= want; }, 30))
            << "the disk driver wrote no sound";
    }

    std::vector<float> finish() {
        x_.send_delete_window(window_);
        EXPECT_EQ(engine_.wait_exit(), std::optional<int>(0));
        return written(dir_.path() / "audio.raw");
    }

    XClient x_;
    Scratch dir_;
    Engine engine_;
    unsigned long window_ = 0;
    Point origin_;
};

TEST_F(SoundE2e, TheSameAmbienceGoesOnUnbrokenAcrossRoomChanges) {
    std::vector<float> ramp(kRamp * 10);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = ramp_at(i);
    }
    write_wav(dir_.path() / "w" / "loop.wav", ramp);
    silent_effects();
    rooms("loop.wav", "loop.wav");
    launch();
    ASSERT_FALSE(HasFailure());
    let_play(2.0);
    click_at({600, 240});  // right, into the east room
    ASSERT_GE(engine_.wait_message("[Room#info] Finished loading room: east.json"), 0);
    let_play(0.5);
    click_at({20, 240});  // and back
    ASSERT_GE(engine_.wait_message("[Room#info] Finished loading room: hub.json", 20), 0);
    let_play(0.5);
    const std::vector<float> out = finish();
    ASSERT_GT(out.size(), kFade + kRate);
    // Past the first fade in, every sample is the ramp's next one: the loop
    // neither restarted nor paused when the rooms changed.
    const std::size_t from = onset(out) + kFade + 2;
    ASSERT_LT(from + kRate, out.size());
    std::size_t phase = kRamp;
    for (std::size_t k = 0; k < kRamp; ++k) {
        if (out[from] == ramp_at(k) && out[from + 1] == ramp_at(k + 1) &&
            out[from + 2] == ramp_at(k + 2)) {
            phase = k;
        }
    }
    ASSERT_LT(phase, static_cast<std::size_t>(kRamp)) << "no ramp after the fade in";
    std::size_t broken = 0;
    for (std::size_t i = from; i < out.size() - kRate / 10; ++i) {
        if (out[i] != ramp_at(phase + (i - from))) {
            broken = i;
            break;
        }
    }
    EXPECT_EQ(broken, 0U) << "the ambience broke off at sample " << broken << " of " << out.size();
}

TEST_F(SoundE2e, AnotherAmbienceCrossFadesOverItsLength) {
    write_wav(dir_.path() / "w" / "high.wav", constant(0.5F, kRate));
    write_wav(dir_.path() / "w" / "low.wav", constant(-0.25F, kRate));
    silent_effects();
    rooms("high.wav", "low.wav");
    launch();
    ASSERT_FALSE(HasFailure());
    let_play(2.0);
    click_at({600, 240});
    ASSERT_GE(engine_.wait_message("[Room#info] Finished loading room: east.json"), 0);
    let_play(2.0);
    const std::vector<float> out = finish();
    // The fade in from silence ends at the level of the first room; the
    // cross-fade starts where the level first leaves it.
    std::size_t start = onset(out) + kFade;
    ASSERT_LT(start, out.size());
    EXPECT_EQ(out[start], 0.5F);
    while (start < out.size() && out[start] == 0.5F) {
        ++start;
    }
    ASSERT_LT(start + kFade + kRate / 2, out.size()) << "no cross-fade was written";
    --start;  // its first sample: cos 0 = 1, sin 0 = 0
    for (std::size_t j = 0; j <= kFade; j += 97) {
        const double t = static_cast<double>(j) / kFade * 1.5707963267948966;
        const double want = j == kFade ? -0.25 : 0.5 * std::cos(t) - 0.25 * std::sin(t);
        ASSERT_NEAR(out[start + j], want, 2e-6) << "at " << j << " of " << kFade;
    }
    for (std::size_t i = start + kFade; i < out.size() - kRate / 10; ++i) {
        ASSERT_EQ(out[i], -0.25F) << "after the cross-fade, at " << i;
    }
}

TEST_F(SoundE2e, MovesFasterThanTheFadeTurnItRoundWithoutAJump) {
    write_wav(dir_.path() / "w" / "high.wav", constant(0.5F, kRate));
    write_wav(dir_.path() / "w" / "low.wav", constant(-0.25F, kRate));
    silent_effects();
    rooms("high.wav", "low.wav");
    launch();
    ASSERT_FALSE(HasFailure());
    let_play(2.0);
    // Into the east room and straight back, twice, each well within a fade.
    int from = static_cast<int>(engine_.messages().size());
    for (int i = 0; i < 2; ++i) {
        click_at({600, 240});
        from = engine_.wait_message("[Room#info] Finished loading room: east.json",
                                    static_cast<std::size_t>(from));
        ASSERT_GE(from, 0);
        click_at({20, 240});
        from = engine_.wait_message("[Room#info] Finished loading room: hub.json",
                                    static_cast<std::size_t>(from));
        ASSERT_GE(from, 0);
    }
    let_play(2.0);
    const std::vector<float> out = finish();
    // Constant levels on smooth curves: from one sample to the next the mix
    // moves by a few millionths; a sound cut off would jump by a quarter.
    float largest = 0.0F;
    std::size_t at = 0;
    for (std::size_t i = onset(out) + 1; i < out.size(); ++i) {
        if (std::fabs(out[i] - out[i - 1]) > largest) {
            largest = std::fabs(out[i] - out[i - 1]);
            at = i;
        }
    }
    EXPECT_LT(largest, 1e-3F) << "a jump at sample " << at;
    EXPECT_EQ(out[out.size() - kRate / 10], 0.5F);  // back in the hub, its level
}

TEST_F(SoundE2e, ASoundStartsFromItsClickAndTheVolumeKeysScaleIt) {
    write_wav(dir_.path() / "w" / "tick.wav", constant(0.125F, kRate / 5));
    write_wav(dir_.path() / "w" / "door.wav", constant(0.0F, 10));
    write_wav(dir_.path() / "w" / "hum.wav", constant(0.25F, kRate));
    rooms("", "hum.wav");
    launch();
    ASSERT_FALSE(HasFailure());
    // Silent until the first sound: no line about sound before it.
    click_at({320, 100});
    ASSERT_GE(engine_.wait_message("[Sound#info] Finished loading sound file: w/tick.wav"), 0);
    let_play(1.0);
    // Then the volume down by two steps: the gain is 0.8 squared.
    x_.tap_key("minus");
    ASSERT_GE(engine_.wait_message("[Sound#info] Volume 90%"), 0);
    x_.tap_key("minus");
    ASSERT_GE(engine_.wait_message("[Sound#info] Volume 80%"), 0);
    click_at({320, 100});
    let_play(1.0);
    const std::vector<float> out = finish();
    // Two runs of the tick, each its whole length at its level, on silence.
    std::vector<std::pair<float, std::size_t>> runs;
    for (std::size_t i = 0; i < out.size();) {
        std::size_t j = i;
        while (j < out.size() && out[j] == out[i]) {
            ++j;
        }
        if (out[i] != 0.0F) {
            runs.emplace_back(out[i], j - i);
        }
        i = j;
    }
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[0], std::make_pair(0.125F, static_cast<std::size_t>(kRate / 5)));
    // The effects' channels are scaled in 128ths, as SDL mixes: 0.64 becomes 82/128.
    EXPECT_FLOAT_EQ(runs[1].first, 0.125F * 82 / 128);
    EXPECT_EQ(runs[1].second, static_cast<std::size_t>(kRate / 5));
}

TEST_F(SoundE2e, NoAudioDeviceStartsSilentlyAndBrokenFilesAreReported) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    dir_.write("w/tick.wav", "RIFF\x10\x00\x00\x00WAVEfmt ");  // cut short
    rooms("missing.ogg", "");
    launch();
    ASSERT_FALSE(HasFailure());
    click_at({320, 100});
    ASSERT_GE(engine_.wait_message("[App#debug] ACTION TEXT RESULT CONTENTS: Tick."), 0);
    const auto lines = engine_.messages();
    std::vector<std::string> sound;
    for (const std::string& line : lines) {
        if (line.rfind("[Sound#", 0) == 0) {
            sound.push_back(line);
        }
    }
    ASSERT_GE(sound.size(), 5U);
    EXPECT_EQ(sound[0].rfind("[Sound#warn] No sound: the audio device did not start (", 0), 0U)
        << sound[0];
    EXPECT_NE(sound[0].find("); the game plays silently"), std::string::npos);
    EXPECT_EQ(sound[1], "[Sound#error] Could not load sound file: w/missing.ogg");
    EXPECT_EQ(sound[2], "[Sound#error] SoundError: the file does not exist: w/missing.ogg");
    EXPECT_EQ(sound[3], "[Sound#info] Loading sound file: w/tick.wav");
    EXPECT_EQ(sound[4], "[Sound#error] Could not load sound file: w/tick.wav");
    EXPECT_FALSE(fs::exists(dir_.path() / "audio.raw"));
}

// The dissolve between rooms: a frame during it is the blend of the two
// pictures, and a click ends it at once.
TEST_F(SoundE2e, ADissolveBlendsThePicturesAndAClickEndsIt) {
    const Rgb hub{200, 40, 40};
    const Rgb east{40, 40, 200};
    dir_.write("w/world.json", R"({"name": "Sound", "first_room": "hub.json", "dissolve": 5000})");
    dir_.write("w/hub.json", R"({"image": "hub.png", "exits": {"right": "east.json"}})");
    dir_.write("w/east.json", R"({"image": "east.png", "exits": {"left": "hub.json"}})");
    launch();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(poll_until([&] { return x_.screenshot(window_).at(320, 240) == hub; }));
    click_at({600, 240});
    const double clicked = seconds_since_start();
    // Frames between the two: each channel the engine's blend of the two
    // colours at one weight (rounded as it rounds).
    Rgb mid;
    ASSERT_TRUE(poll_until([&] {
        mid = x_.screenshot(window_).at(320, 240);
        return mid != hub;
    }));
    ASSERT_NE(mid, east) << "no frame of the dissolve was shown";
    bool matched = false;
    for (int w = 1; w < 255 && !matched; ++w) {
        const auto blend = [&](int a, int b) { return (a * (255 - w) + b * w + 127) / 255; };
        matched = mid.r == blend(hub.r, east.r) && mid.g == blend(hub.g, east.g) &&
                  mid.b == blend(hub.b, east.b);
    }
    EXPECT_TRUE(matched) << "not a blend of the two pictures: " << to_string(mid);
    // A click finishes it: the east room alone, long before its 5 seconds.
    click_at({320, 240});
    ASSERT_TRUE(poll_until([&] { return x_.screenshot(window_).at(320, 240) == east; }));
    EXPECT_LT(seconds_since_start() - clicked, 4.0);
}

}  // namespace
}  // namespace e2e
