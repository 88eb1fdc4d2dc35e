// The four accepted formats, each written here by libsndfile itself, are read
// by the engine's reader with their format named, and decode to the length
// written (Opus at its own 48 kHz; Vorbis and Opus within their codec delay).

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "sound/source.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

bool write_tone(const std::string& path, int format, int rate, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        return false;
    }
    std::vector<float> tone(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        tone[static_cast<std::size_t>(i)] = 0.5F * std::sin(i * 0.05F);
    }
    sf_writef_float(f, tone.data(), frames);
    sf_close(f);
    return true;
}

TEST(SoundSource, EveryAcceptedFormatIsRead) {
    test::TempDir dir;
    const struct {
        const char* file;
        int format;
        int rate;
        const char* name;
    } cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "WAV"},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "FLAC"},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "Ogg Vorbis"},
        {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "Opus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(write_tone(dir.file(c.file), c.format, c.rate, c.rate / 2));
        std::string why;
        auto source = SoundSource::open(dir.file(c.file), why);
        ASSERT_TRUE(source) << why;
        EXPECT_EQ(source->format(), c.name);
        EXPECT_EQ(source->rate(), c.rate);
        EXPECT_EQ(source->channels(), 1);
        const DecodedSound decoded = decode_sound(std::move(source));
        EXPECT_EQ(decoded.error, "");
        EXPECT_NEAR(static_cast<double>(decoded.samples.size()), c.rate / 2, c.rate / 50);
        EXPECT_EQ(probe_sound_file(dir.file(c.file)), "");
    }
}

}  // namespace
}  // namespace tarnwick
