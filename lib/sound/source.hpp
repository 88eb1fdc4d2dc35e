#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Reading sound files with libsndfile: Ogg Vorbis, Opus, FLAC and WAV, told
// by the signature the file starts with, whatever its name. A file is read as
// it plays (an ambience is never decoded whole); short effects are decoded
// whole, up to a limit. Nothing here touches SDL or the audio device, so the
// author tools and the fuzz target use the very same reader.

typedef struct sf_private_tag SNDFILE;  // NOLINT: libsndfile's own name

namespace tarnwick {

// What a file may declare and still be read.
constexpr int kMaxSoundChannels = 8;
constexpr int kMinSoundRate = 1000;
constexpr int kMaxSoundRate = 384000;
// The longest effect decoded whole; a longer sound is for an ambience.
constexpr int kMaxEffectSeconds = 30;

// The bytes a sound is read from: a file, or memory (for the fuzz target).
class SoundBytes {
  public:
    virtual ~SoundBytes() = default;
    virtual std::int64_t size() = 0;
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    virtual std::int64_t read(void* to, std::int64_t count) = 0;
    virtual std::int64_t tell() = 0;
};

// An open sound: its format, and its samples read as float frames.
class SoundSource {
  public:
    ~SoundSource();
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    // Opens the file at path; nullptr with `why` saying what is wrong
    // ("the file does not exist", "not a sound in an accepted format (...)",
    // the decoder's own words for damaged data).
    static std::unique_ptr<SoundSource> open(const std::string& path, std::string& why);
    static std::unique_ptr<SoundSource> open(std::unique_ptr<SoundBytes> bytes, std::string& why);

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    // The frames the file declares (libsndfile's count; may be wrong for a
    // damaged file).
    std::int64_t frames() const { return frames_; }
    const std::string& format() const { return format_; }
    // Reads up to `frames` frames into to (channels() floats each); the
    // frames read, 0 at the end.
    std::size_t read(float* to, std::size_t frames);
    // Back to the first frame, for a loop; false when the file cannot.
    bool rewind();

  private:
    SoundSource() = default;
    std::unique_ptr<SoundBytes> bytes_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    std::int64_t frames_ = 0;
    std::string format_;
};

// A sound decoded whole, interleaved floats at its own rate.
struct DecodedSound {
    std::vector<float> samples;
    int channels = 0;
    int rate = 0;
    std::string error;  // why nothing was decoded
};
// Decodes at most kMaxEffectSeconds of the file; a longer one is refused.
DecodedSound decode_sound(std::unique_ptr<SoundSource> source);

// What tarnwick-world check --deep asks: whether the file opens and its
// first frames decode. Empty when it does, else the reason.
std::string probe_sound(std::unique_ptr<SoundBytes> bytes);
std::string probe_sound_file(const std::string& path);

}  // namespace tarnwick
