#include "sound/player.hpp"

#include <SDL.h>
#include <sys/stat.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "core/configcheck.hpp"
#include "core/logger.hpp"
#include "sound/source.hpp"

namespace tarnwick {

namespace {

// The format everything is mixed in; SDL converts it to the device's.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kDeviceFrames = 1024;
constexpr std::size_t kSliceFrames = 1024;
constexpr int kEffectChannels = 16;
// Effects are scaled in 128ths, as SDL_MixAudioFormat takes them: a
// channel's volume times the master volume, over 128.
constexpr int kMaxVolume = SDL_MIX_MAXVOLUME;
// Decoded effects kept for playing again, the least recently played going
// first beyond it.
constexpr std::size_t kEffectBudget = std::size_t{32} << 20;

struct AudioStreamDeleter {
    void operator()(SDL_AudioStream* s) const { SDL_FreeAudioStream(s); }
};
using AudioStreamPtr = std::unique_ptr<SDL_AudioStream, AudioStreamDeleter>;

#ifdef __EMSCRIPTEN__
void quiet_alsa() {}
// A browser starts a page's sound only after the player's first click, tap
// or key: the page says so until then (web/pre.js).
EM_JS(void, tell_page_sound_started, (), {
    if (Module.tarnwickSoundStarted) Module.tarnwickSoundStarted();
});
// A page fetches a sound file the first time it is asked for: 1 when the
// file is here (or cannot be had, which is then reported as missing), 0 while
// it is on its way.
EM_JS(int, tarnwick_sound_file_here, (const char* path),
      { return Module.tarnwickRequest(UTF8ToString(path)); });
bool file_here(const std::string& path) {
    return tarnwick_sound_file_here(path.c_str()) != 0;
}
#else
void tell_page_sound_started() {}
bool file_here(const std::string& /*path*/) {
    return true;
}

// libasound writes its own complaints to stderr ("ALSA lib confmisc.c:855:
// (parse_card) cannot find card '0'", eight lines of them) when SDL's ALSA
// driver looks for a device on a machine that has none. The engine's one
// line says what matters, so its error handler is replaced by one that says
// nothing. SDL loads libasound itself, when it is there; the handle opened
// here is the same library, kept for the life of the process.
void quiet_alsa_errors(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                       const char* /*fmt*/, ...) {}

void quiet_alsa() {
    static const bool done = [] {
        void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (lib == nullptr) {
            return false;
        }
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto* set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
        if (set != nullptr) {
            set(&quiet_alsa_errors);
        }
        return true;
    }();
    (void)done;
}
#endif

AudioStreamPtr converter_for(const SoundSource& source) {
    return AudioStreamPtr(SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(source.channels()),
                                             source.rate(), AUDIO_F32SYS, kChannels, kRate));
}

// One ambience as it plays: read from its file block by block, converted to
// the mixing format, and looped.
struct Stream {
    std::unique_ptr<SoundSource> source;
    AudioStreamPtr convert;
    std::vector<float> block;
    float gain = 1.0F;
    bool ended = false;

    // Fills `frames` frames of out; silence past a file that stopped giving
    // samples.
    void pull(float* out, std::size_t frames) {
        const int want = static_cast<int>(frames * kChannels * sizeof(float));
        int empty_reads = 0;
        while (!ended && SDL_AudioStreamAvailable(convert.get()) < want) {
            const std::size_t got = source->read(block.data(), 1024);
            if (got == 0) {
                // The end of the loop: back to its start. A file that gives
                // nothing from its start either is played no more.
                if (++empty_reads > 1 || !source->rewind()) {
                    ended = true;
                }
                continue;
            }
            empty_reads = 0;
            if (SDL_AudioStreamPut(convert.get(), block.data(),
                                   static_cast<int>(got * source->channels() * sizeof(float))) !=
                0) {
                ended = true;
            }
        }
        const int got = std::max(0, SDL_AudioStreamGet(convert.get(), out, want));
        std::fill(reinterpret_cast<Uint8*>(out) + got, reinterpret_cast<Uint8*>(out) + want, 0);
    }
};

// What tells a file changed: its identity, size and time.
struct Stamp {
    std::uint64_t ino = 0, size = 0;
    std::int64_t s = 0, ns = 0;
    bool operator==(const Stamp& o) const {
        return ino == o.ino && size == o.size && s == o.s && ns == o.ns;
    }
};
Stamp stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

struct Effect {
    std::vector<float> samples;  // the mixing format; a channel playing it points into it
    std::uint64_t played = 0;
    Stamp stamp;
};

// One of the effects' channels: the effect it plays, how far, and at what
// volume (in 128ths); nothing when idle.
struct Channel {
    const std::vector<float>* samples = nullptr;
    std::size_t at = 0;  // the next sample
    int volume = kMaxVolume;
    std::uint64_t started = 0;  // the order channels were started in
};

}  // namespace

struct SoundPlayer::Impl {
    std::string dir;
    SoundSettings setting;
    Logger log{"Sound"};
    bool used = false;     // the world named a sound
    bool started = false;  // the device plays
    bool subsystem = false;

    std::string playing;  // the ambience file of the room shown, "" for none
    double playing_volume = 1.0;
    Stamp playing_stamp;
    std::map<std::string, Effect> effects;
    std::uint64_t plays = 0;
    // In a page, what waits for its file to arrive: the ambience of the room
    // shown (the one before plays on meanwhile), and effects asked for
    // shortly before, played late rather than not at all.
    std::optional<AmbienceNow> waiting;
    struct LateEffect {
        SoundRule sound;
        Uint64 asked = 0;
    };
    std::vector<LateEffect> late;
    static constexpr Uint64 kLatestEffectMs = 1000;

    // Shared with the audio thread, under the mutex: the ambience of the
    // room shown, fading in, and those of the rooms before it still fading
    // out (more than one when the player moves on during a fade).
    struct Fading {
        std::unique_ptr<Stream> stream;
        std::uint64_t at = 0;  // on the fade-out curve
    };
    std::mutex mutex;
    SDL_AudioDeviceID device = 0;
    std::array<Channel, kEffectChannels> channels{};
    std::uint64_t starts = 0;
    int master_volume = kMaxVolume;  // the effects', in 128ths
    std::unique_ptr<Stream> incoming;
    std::uint64_t incoming_at = 0;  // on the fade-in curve
    std::vector<Fading> outgoing;
    float master = 1.0F;
    std::vector<float> buffer = std::vector<float>(kSliceFrames * kChannels);
    static constexpr std::uint64_t kFadeFrames = std::uint64_t{kRate} * kCrossfadeMs / 1000;
    static constexpr std::size_t kMostFading = 3;

    ~Impl() {
        if (device != 0) {
            // Waits for the audio thread to leave mix(): nothing it reads is
            // freed before.
            SDL_CloseAudioDevice(device);
        }
        if (subsystem) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    static void hook(void* self, Uint8* stream, int len) {
        static_cast<Impl*>(self)->mix(reinterpret_cast<float*>(stream),
                                      static_cast<std::size_t>(len) / (kChannels * sizeof(float)));
    }

    // On the audio thread: the ambiences into the device's buffer, then the
    // effects' channels added over them.
    void mix(float* out, std::size_t frames) {
        std::vector<Fading> finished;  // freed after the lock
        std::lock_guard<std::mutex> lock(mutex);
        float* const start = out;
        const std::size_t total = frames * kChannels;
        std::fill(out, out + total, 0.0F);
        while (frames > 0) {
            const std::size_t n = std::min(frames, kSliceFrames);
            if (incoming) {
                incoming->pull(buffer.data(), n);
                add_faded(out, buffer.data(), n, kChannels, incoming_at, kFadeFrames,
                          incoming->gain * master, true);
            }
            incoming_at += n;
            for (Fading& f : outgoing) {
                if (f.at < kFadeFrames) {
                    f.stream->pull(buffer.data(), n);
                    add_faded(out, buffer.data(), n, kChannels, f.at, kFadeFrames,
                              f.stream->gain * master, false);
                }
                f.at += n;
            }
            out += n * kChannels;
            frames -= n;
        }
        add_channels(start, total);
        for (auto it = outgoing.begin(); it != outgoing.end();) {
            if (it->at >= kFadeFrames) {
                finished.push_back(std::move(*it));
                it = outgoing.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Adds what each playing channel has left, clipped as SDL mixes, at its
    // volume times the master volume; a channel that reaches its effect's
    // end goes idle.
    void add_channels(float* out, std::size_t samples) {
        for (Channel& c : channels) {
            if (c.samples == nullptr) {
                continue;
            }
            const std::size_t n = std::min(samples, c.samples->size() - c.at);
            const int volume = c.volume * master_volume / kMaxVolume;
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out),
                               reinterpret_cast<const Uint8*>(c.samples->data() + c.at),
                               AUDIO_F32SYS, static_cast<Uint32>(n * sizeof(float)), volume);
            c.at += n;
            if (c.at >= c.samples->size()) {
                c = Channel{};
            }
        }
    }

    void start() {
        if (used) {
            return;
        }
        used = true;
        const auto silent = [&](const std::string& why) {
            log.warn("No sound: the audio device did not start (" + why +
                     "); the game plays silently");
        };
        quiet_alsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            silent(SDL_GetError());
            return;
        }
        subsystem = true;
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_F32SYS;
        want.channels = kChannels;
        want.samples = kDeviceFrames;
        want.callback = &Impl::hook;
        want.userdata = this;
        // No change allowed: SDL converts the mixing format to the device's.
        SDL_AudioSpec got{};
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
        if (device == 0) {
            silent(SDL_GetError());
            return;
        }
        started = true;
        apply_volume();
        SDL_PauseAudioDevice(device, 0);
        const char* driver = SDL_GetCurrentAudioDriver();
        log.info(std::string("Sound started (") + (driver != nullptr ? driver : "?") +
                 "): M mutes, - and = lower and raise the volume");
        tell_page_sound_started();
    }

    void apply_volume() {
        const float gain = volume_gain(setting.volume, setting.mute);
        std::lock_guard<std::mutex> lock(mutex);
        master = gain;
        master_volume = static_cast<int>(std::lround(gain * kMaxVolume));
    }

    void failed(const std::string& path, const std::string& why) {
        log.error("Could not load sound file: " + path);
        log.error("SoundError: " + why + ": " + path);
    }

    std::unique_ptr<Stream> open_stream(const std::string& file, float gain) {
        const std::string path = dir + "/" + file;
        std::string why;
        auto source = SoundSource::open(path, why);
        if (!source) {
            failed(path, why);
            return nullptr;
        }
        auto stream = std::make_unique<Stream>();
        stream->convert = converter_for(*source);
        if (!stream->convert) {
            failed(path, SDL_GetError());
            return nullptr;
        }
        stream->block.resize(1024 * static_cast<std::size_t>(source->channels()));
        stream->source = std::move(source);
        stream->gain = gain;
        if (started) {
            log.info("Streaming sound file: " + path);
        }
        return stream;
    }

    const std::vector<float>* effect(const std::string& file) {
        const std::string path = dir + "/" + file;
        const auto known = effects.find(path);
        if (known != effects.end()) {
            known->second.played = ++plays;
            return &known->second.samples;
        }
        log.info("Loading sound file: " + path);
        std::string why;
        auto source = SoundSource::open(path, why);
        if (!source) {
            failed(path, why);
            return nullptr;
        }
        AudioStreamPtr convert = converter_for(*source);
        DecodedSound decoded = decode_sound(std::move(source));
        if (!decoded.error.empty()) {
            failed(path, decoded.error);
            return nullptr;
        }
        Effect made;
        made.stamp = stamp_of(path);
        const int in_bytes = static_cast<int>(decoded.samples.size() * sizeof(float));
        if (!convert || SDL_AudioStreamPut(convert.get(), decoded.samples.data(), in_bytes) != 0 ||
            SDL_AudioStreamFlush(convert.get()) != 0) {
            failed(path, SDL_GetError());
            return nullptr;
        }
        made.samples.resize(static_cast<std::size_t>(SDL_AudioStreamAvailable(convert.get())) /
                            sizeof(float));
        const int got = SDL_AudioStreamGet(convert.get(), made.samples.data(),
                                           static_cast<int>(made.samples.size() * sizeof(float)));
        made.samples.resize(static_cast<std::size_t>(std::max(0, got)) / sizeof(float));
        if (made.samples.empty()) {
            failed(path, "the sound holds no samples");
            return nullptr;
        }
        made.played = ++plays;
        keep_within_budget(made.samples.size() * sizeof(float));
        const std::vector<float>* samples =
            &effects.emplace(path, std::move(made)).first->second.samples;
        log.info("Finished loading sound file: " + path);
        return samples;
    }

    // Lets the least recently played effects go until `adding` more bytes
    // fit, never one that is playing.
    void keep_within_budget(std::size_t adding) {
        std::size_t held = adding;
        for (const auto& [path, e] : effects) {
            held += e.samples.size() * sizeof(float);
        }
        while (held > kEffectBudget) {
            auto oldest = effects.end();
            for (auto it = effects.begin(); it != effects.end(); ++it) {
                if (!is_playing(&it->second.samples) &&
                    (oldest == effects.end() || it->second.played < oldest->second.played)) {
                    oldest = it;
                }
            }
            if (oldest == effects.end()) {
                return;
            }
            held -= oldest->second.samples.size() * sizeof(float);
            effects.erase(oldest);
        }
    }

    bool is_playing(const std::vector<float>* samples) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(channels.begin(), channels.end(),
                           [&](const Channel& c) { return c.samples == samples; });
    }
};

SoundPlayer::SoundPlayer(const nlohmann::json& config, std::string world_dir)
    : impl_(std::make_unique<Impl>()) {
    impl_->dir = std::move(world_dir);
    impl_->setting = sound_settings(config);
}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::in_use() const {
    return impl_->used;
}

bool SoundPlayer::audible() const {
    return impl_->started;
}

void SoundPlayer::set_ambience(const AmbienceNow& now) {
    Impl& s = *impl_;
    s.waiting.reset();
    const AmbienceMove move = ambience_move(s.playing, now.file);
    const auto gain = static_cast<float>(now.volume);
    if (move == AmbienceMove::none) {
        return;
    }
    s.start();
    if (move == AmbienceMove::crossfade && !now.file.empty() &&
        !file_here(s.dir + "/" + now.file)) {
        s.waiting = now;
        return;
    }
    if (move == AmbienceMove::keep) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.incoming) {
            s.incoming->gain = gain;
        }
        return;
    }
    s.playing = now.file;
    s.playing_volume = now.volume;
    s.playing_stamp = stamp_of(s.dir + "/" + now.file);
    std::unique_ptr<Stream> next = now.file.empty() ? nullptr : s.open_stream(now.file, gain);
    if (!s.started) {
        return;  // opened only to report a file that does not load
    }
    std::vector<Impl::Fading> dropped;  // freed after the lock
    std::lock_guard<std::mutex> lock(s.mutex);
    // The ambience fading in turns round to fade out from the gain it has
    // reached; an ambience after silence fades in, one before silence out.
    if (s.incoming) {
        s.outgoing.push_back(
            {std::move(s.incoming), fade_out_from(s.incoming_at, Impl::kFadeFrames)});
    }
    // Moves faster than the fades: the quietest go at once.
    while (s.outgoing.size() > Impl::kMostFading) {
        auto quietest = std::max_element(
            s.outgoing.begin(), s.outgoing.end(),
            [](const Impl::Fading& a, const Impl::Fading& b) { return a.at < b.at; });
        dropped.push_back(std::move(*quietest));
        s.outgoing.erase(quietest);
    }
    s.incoming = std::move(next);
    s.incoming_at = 0;
}

void SoundPlayer::play(const SoundRule& sound) {
    if (!sound.written()) {
        return;
    }
    Impl& s = *impl_;
    s.start();
    if (!file_here(s.dir + "/" + *sound.file)) {
        s.late.push_back({sound, SDL_GetTicks64()});
        return;
    }
    const std::vector<float>* samples = s.effect(*sound.file);
    if (samples == nullptr || !s.started) {
        return;
    }
    // The first idle channel, else the one playing longest.
    std::lock_guard<std::mutex> lock(s.mutex);
    auto channel = std::find_if(s.channels.begin(), s.channels.end(),
                                [](const Channel& c) { return c.samples == nullptr; });
    if (channel == s.channels.end()) {
        channel = std::min_element(
            s.channels.begin(), s.channels.end(),
            [](const Channel& a, const Channel& b) { return a.started < b.started; });
    }
    *channel =
        Channel{samples, 0, static_cast<int>(std::lround(sound.volume * kMaxVolume)), ++s.starts};
}

void SoundPlayer::update() {
    Impl& s = *impl_;
    if (s.waiting && file_here(s.dir + "/" + s.waiting->file)) {
        const AmbienceNow now = *s.waiting;
        set_ambience(now);
    }
    if (s.late.empty()) {
        return;
    }
    const Uint64 now = SDL_GetTicks64();
    std::vector<Impl::LateEffect> late;
    late.swap(s.late);
    for (const Impl::LateEffect& effect : late) {
        if (now - effect.asked > Impl::kLatestEffectMs) {
            continue;  // too late to belong to its click
        }
        if (file_here(s.dir + "/" + *effect.sound.file)) {
            play(effect.sound);
        } else {
            s.late.push_back(effect);
        }
    }
}

std::vector<std::string> SoundPlayer::reload_changed() {
    Impl& s = *impl_;
    std::vector<std::string> changed;
    for (auto it = s.effects.begin(); it != s.effects.end();) {
        if (stamp_of(it->first) == it->second.stamp || s.is_playing(&it->second.samples)) {
            ++it;
            continue;
        }
        changed.push_back(it->first);
        it = s.effects.erase(it);
    }
    if (!s.playing.empty() && !(stamp_of(s.dir + "/" + s.playing) == s.playing_stamp)) {
        changed.push_back(s.dir + "/" + s.playing);
        const AmbienceNow again{s.playing, s.playing_volume};
        s.playing.clear();
        set_ambience(again);
    }
    return changed;
}

std::optional<std::string> SoundPlayer::key(int scancode) {
    Impl& s = *impl_;
    if (!s.used) {
        return std::nullopt;
    }
    switch (scancode) {
        case SDL_SCANCODE_M:
            s.setting.mute = !s.setting.mute;
            break;
        case SDL_SCANCODE_MINUS:
        case SDL_SCANCODE_KP_MINUS:
            s.setting.volume = volume_step(s.setting.volume, -1);
            s.setting.mute = false;
            break;
        case SDL_SCANCODE_EQUALS:
        case SDL_SCANCODE_KP_PLUS:
            s.setting.volume = volume_step(s.setting.volume, 1);
            s.setting.mute = false;
            break;
        default:
            return std::nullopt;
    }
    s.apply_volume();
    const std::string text = describe_volume(s.setting.volume, s.setting.mute);
    s.log.info(text);
    return text;
}

}  // namespace tarnwick
