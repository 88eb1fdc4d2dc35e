#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/state.hpp"

// The sounds a world names, read from its descriptors, and the decisions the
// sound layer takes on them, as plain functions over plain data: which
// ambience a room plays in a state, whether a room change keeps the ambience
// playing or fades to another, the gains of a fade at a given sample, and the
// player's volume steps. The sound layer (lib/sound) only opens files, feeds
// the device and calls these.

namespace tarnwick {

// One sound as a descriptor writes it: a file name in the world directory, or
// an object {"file": ..., "volume": 0..1}. An empty file name means silence.
struct SoundRule {
    const std::string* file = nullptr;  // nullptr: not written
    double volume = 1.0;
    bool object = false;  // written as {"file": ...}
    bool written() const { return file != nullptr && !file->empty(); }
};

// A room's ambience: its sound, and in a world with state the other files it
// plays in other states (each an ambience file, or "" for silence).
struct AmbienceRule {
    SoundRule sound;
    std::vector<Variant<const std::string*>> variants;
};

// Reads the sound written at `where` (a key path such as
// "actions[0].look.sound") into out. Returns nothing when it is usable, else
// one sentence naming the key, as the descriptor checks do.
std::optional<std::string> read_sound(const nlohmann::json& value, const std::string& where,
                                      SoundRule& out);
// Reads a room's "ambience" key (absent: no ambience). Its "variants" are read
// only in a world that declares state, like the picture's.
std::optional<std::string> read_ambience(const nlohmann::json& room, const StateDeclarations& names,
                                         AmbienceRule& out);

// The ambience a room plays in a state: a file name ("" for none) and its
// volume.
struct AmbienceNow {
    std::string file;
    double volume = 1.0;
    bool operator==(const AmbienceNow& o) const { return file == o.file && volume == o.volume; }
};
AmbienceNow ambience_in(const AmbienceRule& rule, const GameState& state);

// What a room change does to the ambience: the same file goes on without a
// break (its volume follows the new room's), another one (or silence on
// either side) fades across.
enum class AmbienceMove : std::uint8_t { none, keep, crossfade };
AmbienceMove ambience_move(const std::string& playing, const std::string& next);

// The gains of the sound fading out and of the one fading in, `at` samples into
// a fade of `length` samples: equal power (cos and sin of a quarter turn), so
// that the loudness stays even across the fade. At or past the end: {0, 1}.
struct FadeGains {
    float out = 0;
    float in = 1;
};
FadeGains crossfade_gains(std::uint64_t at, std::uint64_t length);

// Adds one sound to out: `frames` frames from `in`, each scaled by `gain` and
// by its fade's gain from sample `at` of `length`: the fade-in curve (sin)
// when `fading_in`, the fade-out curve (cos) otherwise.
void add_faded(float* out, const float* in, std::size_t frames, unsigned channels, std::uint64_t at,
               std::uint64_t length, float gain, bool fading_in);
// Where on the fade-out curve a sound that was fading in, `at` samples into
// a fade of `length`, goes on from when another change starts: the point of
// the same gain, so that it turns round without a jump.
std::uint64_t fade_out_from(std::uint64_t at, std::uint64_t length);

// The player's volume: a setting from 0 to 1 in steps of a tenth. The gain
// applied grows as its square, which the ear hears as even steps.
constexpr int kVolumeSteps = 10;
double volume_step(double volume, int steps);
float volume_gain(double volume, bool muted);
// "Volume 70%", or "Sound muted".
std::string describe_volume(double volume, bool muted);

// Every sound file a room names, with the key that names it ("ambience",
// "ambience.variants[0].file", "exits.left.sound", "actions[2].use.sound.file",
// "actions[0].with.key.sound") and whether it is an effect (decoded whole) or
// an ambience (streamed): what the author tools check, list and package.
struct NamedSound {
    std::string key;
    std::string file;
    bool effect = true;
};
struct RoomRules;
std::vector<NamedSound> sounds_of(const RoomRules& rules, const StateDeclarations& names);

// The milliseconds a fade between two ambiences lasts.
constexpr int kCrossfadeMs = 1500;

}  // namespace tarnwick
