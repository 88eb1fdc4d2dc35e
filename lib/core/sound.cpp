/*
 * Reads sound entries from room descriptors into rules that point into the JSON document, and
 * makes the sound layer's decisions as pure functions. These decide which ambience file plays in a
 * state, whether a room change keeps or crossfades it, the equal-power gains across a fade, where
 * a reversed fade resumes, and how volume steps map to gain and text. sounds_of gathers every file
 * a room's rules name, keyed by the descriptor path that wrote it.
 */
#include "core/sound.hpp"

#include <algorithm>
#include <cmath>

#include "core/descriptorcheck.hpp"
#include "core/roomrules.hpp"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr double kQuarterTurn = 1.5707963267948966;

// On success out points at the string inside `value`, so the rule is usable only while that JSON
// document lives.
std::optional<std::string> read_file_name(const json& value, const std::string& where,
                                          const std::string*& out) {
    if (!value.is_string()) {
        return where + " must be a text";
    }
    if (has_control_character(value.get_ref<const std::string&>())) {
        return where + " must not contain control characters";
    }
    out = &value.get_ref<const std::string&>();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_sound(const json& value, const std::string& where, SoundRule& out) {
    out = SoundRule{};
    if (value.is_string()) {
        return read_file_name(value, where, out.file);
    }
    if (!value.is_object()) {
        return where + " must be a text or an object";
    }
    // Marks the object form, so that sounds_of reports the key with a ".file" suffix.
    out.object = true;
    const auto file = value.find("file");
    if (file == value.end()) {
        return where + ".file is missing";
    }
    if (auto fault = read_file_name(*file, where + ".file", out.file)) {
        return fault;
    }
    const auto volume = value.find("volume");
    if (volume != value.end()) {
        if (!volume->is_number() || volume->get<double>() < 0 || volume->get<double>() > 1) {
            return where + ".volume must be a number from 0 to 1";
        }
        out.volume = volume->get<double>();
    }
    return std::nullopt;
}

std::optional<std::string> read_ambience(const json& room, const StateDeclarations& names,
                                         AmbienceRule& out) {
    out = AmbienceRule{};
    const auto ambience = room.find("ambience");
    if (ambience == room.end()) {
        return std::nullopt;
    }
    if (auto fault = read_sound(*ambience, "ambience", out.sound)) {
        return fault;
    }
    // Variants are read only from the object form in a world with state; an ambience written as
    // plain text has none.
    if (names.declared && ambience->is_object()) {
        return read_text_variants(*ambience, names, "ambience", "file", true, out.variants);
    }
    return std::nullopt;
}

AmbienceNow ambience_in(const AmbienceRule& rule, const GameState& state) {
    static const std::string kNone;
    // An unwritten ambience counts as the empty file name, which means silence; the static gives
    // the pointer a target that outlives this call.
    const std::string* own = rule.sound.file != nullptr ? rule.sound.file : &kNone;
    return AmbienceNow{*choose(rule.variants, own, state), rule.sound.volume};
}

AmbienceMove ambience_move(const std::string& playing, const std::string& next) {
    if (playing == next) {
        // Two silences need nothing, and the same file keeps playing. Any difference, including
        // silence on one side, is a crossfade.
        return playing.empty() ? AmbienceMove::none : AmbienceMove::keep;
    }
    return AmbienceMove::crossfade;
}

FadeGains crossfade_gains(std::uint64_t at, std::uint64_t length) {
    if (length == 0 || at >= length) {
        return {0.0F, 1.0F};
    }
    // Halfway through, t = 0.5 gives cos and sin of an eighth turn, both about 0.707, whose
    // squares add to 1, so the summed power stays even.
    const double t = static_cast<double>(at) / static_cast<double>(length);
    return {static_cast<float>(std::cos(t * kQuarterTurn)),
            static_cast<float>(std::sin(t * kQuarterTurn))};
}

std::vector<NamedSound> sounds_of(const RoomRules& rules, const StateDeclarations& names) {
    std::vector<NamedSound> out;
    const auto add = [&](const SoundRule& sound, const std::string& key, bool effect) {
        if (sound.written()) {
            // A sound written as an object is keyed at its "file" member, as in
            // "exits.left.sound.file".
            out.push_back({key + (sound.object ? ".file" : ""), *sound.file, effect});
        }
    };
    add(rules.ambience.sound, "ambience", false);
    for (std::size_t i = 0; i < rules.ambience.variants.size(); ++i) {
        const std::string* file = rules.ambience.variants[i].value;
        // A variant with an empty file is silence and names no file.
        if (file != nullptr && !file->empty()) {
            out.push_back({"ambience.variants[" + std::to_string(i) + "].file", *file, false});
        }
    }
    constexpr const char* kWays[] = {"left", "right", "up", "down", "forward", "backward"};
    for (std::size_t w = 0; w < rules.exits.size(); ++w) {
        add(rules.exits[w].sound, std::string("exits.") + kWays[w] + ".sound", true);
    }
    for (std::size_t r = 0; r < rules.records.size(); ++r) {
        const RecordRule& record = rules.records[r];
        const std::string at = "actions[" + std::to_string(r) + "].";
        for (std::size_t k = 0; k < record.kinds.size(); ++k) {
            if (record.kinds[k]) {
                add(record.kinds[k]->sound, at + kKindNames[k] + ".sound", true);
            }
        }
        for (const auto& [item, kind] : record.with) {
            std::string key = at;
            key.append("with.").append(item < names.items.size() ? names.items[item] : "?");
            add(kind.sound, key.append(".sound"), true);
        }
    }
    return out;
}

void add_faded(float* out, const float* in, std::size_t frames, unsigned channels, std::uint64_t at,
               std::uint64_t length, float gain, bool fading_in) {
    // The gain is worked out for each frame because the fade moves with every sample. Frames are
    // interleaved, so channel c of frame f sits at f * channels + c. The result is added to what
    // out already holds, so both sides of a fade mix into one buffer.
    for (std::size_t f = 0; f < frames; ++f) {
        const FadeGains g = crossfade_gains(at + f, length);
        const float k = (fading_in ? g.in : g.out) * gain;
        if (k == 0.0F) {
            continue;
        }
        for (unsigned c = 0; c < channels; ++c) {
            out[f * channels + c] += in[f * channels + c] * k;
        }
    }
}

std::uint64_t fade_out_from(std::uint64_t at, std::uint64_t length) {
    // The fade-in gain sin(at/length) equals the fade-out gain cos((length - at)/length). With
    // length 100 and at 30, the sound goes on fading out from 70; a finished fade-in goes on from
    // 0, at full gain.
    return at >= length ? 0 : length - at;
}

double volume_step(double volume, int steps) {
    // Snaps to the nearest tenth before stepping: 0.68 up one step is round(6.8) + 1 = 8, so 0.8.
    // Steps past either end clamp to 0 or 1.
    const double tenths = std::round(volume * kVolumeSteps) + steps;
    return std::clamp(tenths, 0.0, static_cast<double>(kVolumeSteps)) / kVolumeSteps;
}

float volume_gain(double volume, bool muted) {
    if (muted) {
        return 0.0F;
    }
    const double v = std::clamp(volume, 0.0, 1.0);
    // Squared: a setting of 0.5 plays at a gain of 0.25.
    return static_cast<float>(v * v);
}

std::string describe_volume(double volume, bool muted) {
    if (muted) {
        return "Sound muted";
    }
    const long percent = std::lround(std::clamp(volume, 0.0, 1.0) * 100);
    return "Volume " + std::to_string(percent) + "%";
}

}  // namespace tarnwick
