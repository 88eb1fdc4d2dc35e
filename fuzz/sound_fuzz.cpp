// Any bytes as a sound file: the signature check, libsndfile's WAV, FLAC and
// Ogg (Vorbis, Opus) readers as the engine opens them, the probe that
// tarnwick-world check --deep runs, and a whole decode as an effect is
// decoded. Every refusal is one line of text, and nothing a header claims is
// allocated.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_support.hpp"
#include "sound/source.hpp"

using tarnwick::fuzz::expect;
using tarnwick::fuzz::expect_one_line;

namespace {

class MemoryBytes : public tarnwick::SoundBytes {
  public:
    MemoryBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int64_t size() override { return static_cast<std::int64_t>(size_); }
    std::int64_t seek(std::int64_t offset, int whence) override {
        std::int64_t to = offset;
        if (whence == SEEK_CUR) {
            to += at_;
        } else if (whence == SEEK_END) {
            to += static_cast<std::int64_t>(size_);
        }
        if (to < 0 || to > static_cast<std::int64_t>(size_)) {
            return -1;
        }
        at_ = to;
        return at_;
    }
    std::int64_t read(void* to, std::int64_t count) override {
        const std::int64_t n =
            std::max<std::int64_t>(0, std::min(count, static_cast<std::int64_t>(size_) - at_));
        std::memcpy(to, data_ + at_, static_cast<std::size_t>(n));
        at_ += n;
        return n;
    }
    std::int64_t tell() override { return at_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::int64_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string probed = tarnwick::probe_sound(std::make_unique<MemoryBytes>(data, size));
    if (!probed.empty()) {
        expect_one_line(probed, "the probe's refusal is one line");
    }
    std::string why;
    auto source = tarnwick::SoundSource::open(std::make_unique<MemoryBytes>(data, size), why);
    if (!source) {
        expect_one_line(why, "a refusal is one line");
        return 0;
    }
    expect(source->channels() >= 1 && source->channels() <= tarnwick::kMaxSoundChannels,
           "channels within the limit");
    const tarnwick::DecodedSound decoded = tarnwick::decode_sound(std::move(source));
    if (!decoded.error.empty()) {
        expect_one_line(decoded.error, "a decode failure is one line");
        return 0;
    }
    expect(decoded.samples.size() <= static_cast<std::size_t>(tarnwick::kMaxEffectSeconds) *
                                         decoded.rate * decoded.channels,
           "no more than the longest effect is decoded");
    return 0;
}
