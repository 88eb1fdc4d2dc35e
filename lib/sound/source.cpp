/*
 * Opens sound bytes for reading through libsndfile's virtual I/O. A path is checked with stat and
 * wrapped in a FileBytes; the first bytes must name an accepted container before libsndfile sees
 * them, and the format, channel count and rate it reports must pass the limits. A SoundSource owns
 * both the bytes and the SNDFILE whose callbacks read them: the destructor body closes file_
 * before the member bytes_ is destroyed. decode_sound reads a whole effect block by block, while
 * the probes open a sound and decode about its first second to give a reason or "".
 */
#include "sound/source.hpp"

#include <sndfile.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnwick {

namespace {

// Given both when the signature names no accepted container and when libsndfile reports a format
// that format_name does not name.
constexpr const char* kNotASound =
    "not a sound in an accepted format (Ogg Vorbis, Opus, FLAC or WAV), or its header is "
    "damaged";

// Owns the FILE* and closes it once on destruction; copying is deleted so no second copy can close
// it again.
class FileBytes : public SoundBytes {
  public:
    explicit FileBytes(std::FILE* f) : f_(f) {}
    ~FileBytes() override { std::fclose(f_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    std::int64_t size() override {
        struct stat st {};
        // The size comes from fstat on the stream's descriptor, or -1 when fstat fails.
        return ::fstat(::fileno(f_), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        // On success the new position is returned as tell gives it; -1 on failure.
        if (std::fseek(f_, static_cast<long>(offset), whence) != 0) {
            return -1;
        }
        return tell();
    }
    std::int64_t read(void* to, std::int64_t count) override {
        // fread gives the bytes actually read, fewer than count at end of file or on error.
        return static_cast<std::int64_t>(std::fread(to, 1, static_cast<std::size_t>(count), f_));
    }
    std::int64_t tell() override { return std::ftell(f_); }

  private:
    std::FILE* f_;
};

// Each callback's user pointer is the SoundBytes handed to sf_open_virtual, so these only forward.
sf_count_t vio_size(void* user) {
    return static_cast<SoundBytes*>(user)->size();
}
sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    return static_cast<SoundBytes*>(user)->seek(offset, whence);
}
sf_count_t vio_read(void* to, sf_count_t count, void* user) {
    return static_cast<SoundBytes*>(user)->read(to, count);
}
// Nothing is ever written: sounds are opened only with SFM_READ.
sf_count_t vio_write(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t vio_tell(void* user) {
    return static_cast<SoundBytes*>(user)->tell();
}

// The container a file's first bytes name; "" for none accepted. Only these
// reach libsndfile, whose other readers (dozens of formats) a world has no
// use for.
std::string container_of(SoundBytes& bytes) {
    std::array<unsigned char, 12> head{};
    // head starts zeroed, so after a short read the bytes past the end compare as zeros; at least
    // 4 bytes are needed for any signature to match.
    if (bytes.seek(0, SEEK_SET) != 0 || bytes.read(head.data(), 12) < 4) {
        return "";
    }
    // Back to byte 0 so libsndfile reads the header from the start.
    bytes.seek(0, SEEK_SET);
    const auto is = [&](std::size_t at, const char* text) {
        return std::memcmp(head.data() + at, text, std::strlen(text)) == 0;
    };
    // A RIFF or RF64 header with "WAVE" eight bytes in.
    if ((is(0, "RIFF") || is(0, "RF64")) && is(8, "WAVE")) {
        return "WAV";
    }
    if (is(0, "fLaC")) {
        return "FLAC";
    }
    // Vorbis and Opus share this container; format_name tells them apart after libsndfile opens
    // it.
    if (is(0, "OggS")) {
        return "Ogg";
    }
    return "";
}

std::string format_name(int format) {
    // The codec is checked first because Vorbis and Opus share one major type; only then is the
    // container type checked, and any other combination gives "".
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_VORBIS:
            return "Ogg Vorbis";
        case SF_FORMAT_OPUS:
            return "Opus";
        default:
            break;
    }
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return "WAV";
        default:
            return "";
    }
}

}  // namespace

SoundSource::~SoundSource() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

std::unique_ptr<SoundSource> SoundSource::open(const std::string& path, std::string& why) {
    struct stat st {};
    // stat first so a missing file and a directory or FIFO each get their own reason before fopen
    // runs.
    if (::stat(path.c_str(), &st) != 0) {
        why = "the file does not exist";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return nullptr;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::string("the file cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    return open(std::make_unique<FileBytes>(f), why);
}

std::unique_ptr<SoundSource> SoundSource::open(std::unique_ptr<SoundBytes> bytes,
                                               std::string& why) {
    // Only the signatures container_of knows reach libsndfile.
    if (container_of(*bytes).empty()) {
        why = kNotASound;
        return nullptr;
    }
    // The bytes move into the source before sf_open_virtual, so the pointer libsndfile keeps lives
    // exactly as long as file_.
    std::unique_ptr<SoundSource> source(new SoundSource());
    source->bytes_ = std::move(bytes);
    SF_VIRTUAL_IO io{vio_size, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info{};
    source->file_ = sf_open_virtual(&io, SFM_READ, &info, source->bytes_.get());
    if (source->file_ == nullptr) {
        // libsndfile's sentences end with a full stop; the reason goes inside
        // a longer line.
        std::string words = sf_strerror(nullptr);
        // Trailing full stops and spaces go, so the reason fits after the colon.
        while (!words.empty() && (words.back() == '.' || words.back() == ' ')) {
            words.pop_back();
        }
        why = "the sound cannot be read: " + words;
        return nullptr;
    }
    // Each nullptr return from here on destroys source, whose destructor closes file_.
    source->format_ = format_name(info.format);
    if (source->format_.empty()) {
        why = kNotASound;
        return nullptr;
    }
    // Bounds are inclusive: 8 channels open, 9 are refused, as are 0.
    if (info.channels < 1 || info.channels > kMaxSoundChannels) {
        why = "the sound declares " + std::to_string(info.channels) +
              " channels, beyond the limit of " + std::to_string(kMaxSoundChannels);
        return nullptr;
    }
    if (info.samplerate < kMinSoundRate || info.samplerate > kMaxSoundRate) {
        why = "the sound declares " + std::to_string(info.samplerate) +
              " samples a second, outside 1000 to 384000";
        return nullptr;
    }
    source->channels_ = info.channels;
    source->rate_ = info.samplerate;
    source->frames_ = info.frames;
    // Integer files read as floats from -1 to 1, whatever their width.
    sf_command(source->file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return source;
}

std::size_t SoundSource::read(float* to, std::size_t frames) {
    // sf_readf_float counts frames; zero or a negative result becomes 0, which callers treat as
    // the end.
    const sf_count_t got = sf_readf_float(file_, to, static_cast<sf_count_t>(frames));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool SoundSource::rewind() {
    // sf_seek returns the new frame offset, so 0 means the source is back at the start.
    return sf_seek(file_, 0, SEEK_SET) == 0;
}

DecodedSound decode_sound(std::unique_ptr<SoundSource> source) {
    DecodedSound out;
    out.channels = source->channels();
    out.rate = source->rate();
    // The frame limit: at 44100 Hz, 30 seconds give 1,323,000 frames.
    const std::size_t most = static_cast<std::size_t>(kMaxEffectSeconds) * out.rate;
    // The declared length only sizes the first block: a damaged header may
    // claim anything.
    std::size_t block = 4096;
    // Room for one block of interleaved frames, channels floats each.
    std::vector<float> buffer(block * out.channels);
    std::size_t frames = 0;
    for (;;) {
        const std::size_t got = source->read(buffer.data(), block);
        if (got == 0) {
            break;
        }
        // Checked before appending, so a sound of exactly the limit is kept and one frame more is
        // refused with its samples dropped.
        if (frames + got > most) {
            out.samples.clear();
            out.error = "the sound lasts more than " + std::to_string(kMaxEffectSeconds) +
                        " seconds: use it as an ambience, or shorten it";
            return out;
        }
        // Only the got frames read are copied; the last block is usually short.
        out.samples.insert(out.samples.end(), buffer.begin(),
                           buffer.begin() + static_cast<std::ptrdiff_t>(got * out.channels));
        frames += got;
    }
    if (frames == 0) {
        out.error = "the sound holds no samples";
    }
    return out;
}

namespace {

// The first second decodes: what a damaged stream usually fails at.
std::string probe_open(std::unique_ptr<SoundSource> source, const std::string& why) {
    // A failed open passes its reason through unchanged.
    if (!source) {
        return why;
    }
    std::vector<float> buffer(4096 * static_cast<std::size_t>(source->channels()));
    std::size_t frames = 0;
    // Reads in 4096-frame blocks until at least rate frames or the end: at 48000 Hz that is 12
    // reads, 49152 frames.
    while (frames < static_cast<std::size_t>(source->rate())) {
        const std::size_t got = source->read(buffer.data(), 4096);
        if (got == 0) {
            break;
        }
        frames += got;
    }
    return frames == 0 ? "the sound holds no samples" : "";
}

}  // namespace

// Both probes share probe_open and differ only in how the source is opened.
std::string probe_sound(std::unique_ptr<SoundBytes> bytes) {
    std::string why;
    auto source = SoundSource::open(std::move(bytes), why);
    return probe_open(std::move(source), why);
}

std::string probe_sound_file(const std::string& path) {
    std::string why;
    auto source = SoundSource::open(path, why);
    return probe_open(std::move(source), why);
}

}  // namespace tarnwick
