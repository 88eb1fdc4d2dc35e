/*
 * Tests the sound and dissolve features at the data level: descriptor checks for the ambience,
 * action-sound, exit-sound and dissolve keys, reading those keys into RoomRules, and the pure
 * decisions made from them. The decision tests cover keeping or cross-fading the ambience, the
 * equal-power fade gains, mixing a sound into a buffer along its fade curve, turning a fade round
 * part way, volume steps, the config's sound section and the per-pixel dissolve blend. Keys that
 * depend on state are checked against declarations read from kStateWorld, so
 * read_state_declarations must succeed before any room is checked or read.
 */
#include "core/sound.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/configcheck.hpp"
#include "core/descriptorcheck.hpp"
#include "core/dissolve.hpp"
#include "core/roomrules.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// Declares the two flags that the variant and conditional-exit cases name; both start false.
const char* kStateWorld = R"({"name": "W", "first_room": "a.json",
    "flags": {"lamp_lit": false, "clock_stopped": false}})";

// Overlays extra on a valid base room with merge_patch, which merges objects key by key but
// replaces arrays whole: an extra exit replaces only that exit, while an extra actions list
// replaces the base one, so each case varies one key against a room that is otherwise accepted.
json room_with(const char* extra) {
    json room = json::parse(R"({"image": "a.jpg", "exits": {"left": "b.json"},
        "actions": [{"rect": [0, 0, 10, 10], "look": {"result": "text", "contents": "x"}}]})");
    room.merge_patch(json::parse(extra));
    return room;
}

TEST(SoundKeys, DescriptorChecksNameTheKey) {
    StateDeclarations state;
    // read_state_declarations returns a fault text on failure and nothing on success, so
    // ASSERT_FALSE stops the test if the world itself is refused.
    ASSERT_FALSE(read_state_declarations(json::parse(kStateWorld), state));
    // An empty StateDeclarations stands for a world without state; cases with with_state false are
    // checked against it, and that changes which keys are recognised.
    const StateDeclarations none;
    struct Case {
        const char* extra;
        bool with_state;
        const char* fault;  // nullptr: accepted
    };
    // Each case pairs a room overlay with the exact fault text expected; the table shows that an
    // empty ambience text is accepted, that a volume is refused outside 0 to 1 or when it is not a
    // number, and that dissolve must be a whole number from 0 to 5000, so 0.5 is refused even
    // though it lies in range.
    const Case cases[] = {
        {R"({"ambience": "wind.ogg"})", false, nullptr},
        {R"({"ambience": {"file": "wind.ogg", "volume": 0.5}})", false, nullptr},
        {R"({"ambience": ""})", false, nullptr},
        {R"({"ambience": 3})", false, "ambience must be a text or an object"},
        {R"({"ambience": {"volume": 1}})", false, "ambience.file is missing"},
        {R"({"ambience": {"file": "a\u0000b"}})", false,
         "ambience.file must not contain control characters"},
        {R"({"ambience": {"file": "w.ogg", "volume": 1.5}})", false,
         "ambience.volume must be a number from 0 to 1"},
        {R"({"ambience": {"file": "w.ogg", "volume": "loud"}})", false,
         "ambience.volume must be a number from 0 to 1"},
        // Variants are a state key: ignored without state, checked with it.
        {R"({"ambience": {"file": "w.ogg", "variants": 4}})", false, nullptr},
        {R"({"ambience": {"file": "w.ogg", "variants": 4}})", true,
         "ambience.variants must be an array"},
        {R"({"ambience": {"file": "w.ogg", "variants": [{"when": "lamp_lt", "file": "f.ogg"}]}})",
         true, "ambience.variants[0].when names 'lamp_lt', which the world does not declare"},
        {R"({"ambience": {"file": "w.ogg", "variants": [{"when": "lamp_lit"}]}})", true,
         "ambience.variants[0].file is missing"},
        {R"({"actions": [{"rect": [0, 0, 1, 1], "use": {"result": "text", "contents": "x",
             "sound": "creak.wav"}}]})",
         false, nullptr},
        {R"({"actions": [{"rect": [0, 0, 1, 1], "use": {"result": "text", "contents": "x",
             "sound": ["creak.wav"]}}]})",
         false, "actions[0].use.sound must be a text or an object"},
        {R"({"exits": {"left": {"to": "b.json", "sound": "door.ogg"}}})", false, nullptr},
        {R"({"exits": {"left": {"to": "b.json", "sound": {"file": 1}}}})", false,
         "exits.left.sound.file must be a text"},
        {R"({"exits": {"left": {"to": "b.json", "sound": "d.ogg", "when": "lamp_lit"}}})", true,
         nullptr},
        // Without state, an exit object with no sound is refused as before.
        {R"({"exits": {"left": {"to": "b.json"}}})", false, "exits.left must be a text"},
        {R"({"exits": {"left": {"sound": "d.ogg"}}})", false, "exits.left.to is missing"},
        {R"({"dissolve": 400})", false, nullptr},
        {R"({"dissolve": 0})", false, nullptr},
        {R"({"dissolve": 5001})", false,
         "dissolve must be a whole number of milliseconds from 0 to 5000"},
        {R"({"dissolve": 0.5})", false,
         "dissolve must be a whole number of milliseconds from 0 to 5000"},
    };
    for (const Case& c : cases) {
        // The fault comes back as an optional text that names the key path, such as
        // actions[0].use.sound or exits.left.sound.file.
        const auto fault = check_room_descriptor(room_with(c.extra), c.with_state ? state : none);
        if (c.fault == nullptr) {
            EXPECT_FALSE(fault) << c.extra << ": " << fault.value_or("");
        } else {
            // value_or puts in (accepted), so a room that was accepted where a fault was wanted
            // fails with a readable comparison instead of a bad optional access.
            EXPECT_EQ(fault.value_or("(accepted)"), c.fault) << c.extra;
        }
    }
    // The world descriptor carries its own default dissolve under the same rule, so -1 is refused
    // and 300 is accepted.
    EXPECT_EQ(check_world_descriptor(json::parse(R"({"name": "W", "first_room": "a.json",
                                                     "dissolve": -1})")),
              "dissolve must be a whole number of milliseconds from 0 to 5000");
    EXPECT_FALSE(check_world_descriptor(
        json::parse(R"({"name": "W", "first_room": "a.json", "dissolve": 300})")));
}

TEST(SoundKeys, RulesCarryTheSounds) {
    StateDeclarations state;
    ASSERT_FALSE(read_state_declarations(json::parse(kStateWorld), state));
    // Variants are listed in order, clock_stopped first with an empty file for silence and then
    // lamp_lit; the base volume of 0.4 applies to whichever file is chosen.
    const json room = room_with(R"({
        "ambience": {"file": "clock.ogg", "volume": 0.4,
                     "variants": [{"when": "clock_stopped", "file": ""},
                                  {"when": "lamp_lit", "file": "fire.ogg"}]},
        "exits": {"left": {"to": "b.json", "sound": {"file": "door.ogg", "volume": 0.8}}},
        "actions": [{"rect": [0, 0, 1, 1], "look": {"result": "text", "contents": "x",
                     "sound": "tick.wav"}}]})");
    RoomRules rules;
    ASSERT_FALSE(read_room_rules(room, state, rules));
    GameState s;
    // With no flag set no variant holds, so the base file plays at its written volume.
    EXPECT_EQ(ambience_in(rules.ambience, s), (AmbienceNow{"clock.ogg", 0.4}));
    s.flags[*&state.find("lamp_lit")->index] = true;
    // Only lamp_lit holds, so the second variant's file replaces the base one while the volume
    // stays 0.4.
    EXPECT_EQ(ambience_in(rules.ambience, s), (AmbienceNow{"fire.ogg", 0.4}));
    s.flags[state.find("clock_stopped")->index] = true;
    // Now both variants hold and the first one listed wins, giving the silent empty file even
    // though lamp_lit is still set.
    EXPECT_EQ(ambience_in(rules.ambience, s), (AmbienceNow{"", 0.4}));
    const ExitIn left = exit_in(rules, Nav::left, s);
    // ASSERT_NE guards the dereferences of the exit's sound below.
    ASSERT_NE(left.sound, nullptr);
    EXPECT_EQ(*left.sound->file, "door.ogg");
    EXPECT_DOUBLE_EQ(left.sound->volume, 0.8);
    // A sound written as bare text on a look entry is read into the same file field as the object
    // form.
    EXPECT_EQ(*rules.records[0].kinds[0]->sound.file, "tick.wav");
    // What the author tools check and carry, with the keys that name them;
    // the silent variant names no file.
    std::vector<std::string> listed;
    // sounds_of walks the ambience, its variants, the exits and the actions in that order, pairing
    // each file with the key that names it and marking exit and action sounds as effects;
    // variants[0] gives no entry while variants[1] keeps its own index in the key.
    for (const NamedSound& n : sounds_of(rules, state)) {
        listed.push_back(n.key + " " + n.file + (n.effect ? " effect" : " ambience"));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"ambience.file clock.ogg ambience",
                                                "ambience.variants[1].file fire.ogg ambience",
                                                "exits.left.sound.file door.ogg effect",
                                                "actions[0].look.sound tick.wav effect"}));

    // A room without any sound key has none, and the world's dissolve holds.
    RoomRules plain;
    ASSERT_FALSE(read_room_rules(room_with("{}"), StateDeclarations{}, plain));
    // With no ambience key the result is an empty file at full volume 1.0, and the action's sound
    // reports itself as not written.
    EXPECT_EQ(ambience_in(plain.ambience, GameState{}), (AmbienceNow{"", 1.0}));
    EXPECT_FALSE(plain.records[0].kinds[0]->sound.written());
    // A room without a dissolve key holds no value, so dissolve_length falls back to the world's
    // length; a room's own 0 still overrides a world's 300 and turns the dissolve off.
    EXPECT_FALSE(plain.dissolve);
    EXPECT_EQ(dissolve_length(plain.dissolve, 0), 0);
    EXPECT_EQ(dissolve_length(plain.dissolve, 300), 300);
    EXPECT_EQ(dissolve_length(std::optional<int>(0), 300), 0);
}

TEST(SoundDecisions, AmbienceMoves) {
    struct Case {
        const char* playing;
        const char* next;
        AmbienceMove move;
    };
    // ambience_move compares the playing name with the next one: two empty names give none, equal
    // names keep the sound running, and any difference cross-fades, including starting from
    // silence or going to it.
    const Case cases[] = {
        {"", "", AmbienceMove::none},
        {"wind.ogg", "wind.ogg", AmbienceMove::keep},
        {"wind.ogg", "clock.ogg", AmbienceMove::crossfade},
        {"", "clock.ogg", AmbienceMove::crossfade},
        {"wind.ogg", "", AmbienceMove::crossfade},
        // Names are compared as written, like picture paths.
        {"wind.ogg", "./wind.ogg", AmbienceMove::crossfade},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ambience_move(c.playing, c.next), c.move) << c.playing << " -> " << c.next;
    }
}

TEST(SoundDecisions, CrossfadeGainsKeepThePower) {
    struct Case {
        std::uint64_t at, length;
        float out, in;
    };
    // The expected gains are the cosine and the sine of a quarter turn scaled by at/length; for
    // example, 25 of 100 gives cos 22.5° = 0.9238795 out and sin 22.5° = 0.38268343 in. Positions
    // past the end clamp to fully in, and a zero length counts as already finished.
    const Case cases[] = {
        {0, 100, 1.0F, 0.0F},
        {50, 100, 0.70710677F, 0.70710677F},
        {25, 100, 0.9238795F, 0.38268343F},
        {100, 100, 0.0F, 1.0F},
        {1000, 100, 0.0F, 1.0F},
        {0, 0, 0.0F, 1.0F},
    };
    for (const Case& c : cases) {
        const FadeGains g = crossfade_gains(c.at, c.length);
        EXPECT_NEAR(g.out, c.out, 1e-6) << c.at << "/" << c.length;
        EXPECT_NEAR(g.in, c.in, 1e-6) << c.at << "/" << c.length;
        // The squared gains sum to one at every position, which keeps the combined power level
        // through the cross-fade.
        EXPECT_NEAR(g.out * g.out + g.in * g.in, 1.0F, 1e-5);
    }
}

TEST(SoundDecisions, TwoSoundsMixOnTheirCurves) {
    // A cross-fade as the mixer makes it: the incoming sound on the fade-in
    // curve and the outgoing on the fade-out one, each at its own gain.
    const float a[8] = {0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F};
    const float b[8] = {-0.25F, -0.25F, -0.25F, -0.25F, -0.25F, -0.25F, -0.25F, -0.25F};
    float out[8] = {};
    // The buffers hold four frames of two interleaved channels; b fades in at gain 0.5 and a fades
    // out at full gain, both starting at position 1 of a fade 4 long.
    add_faded(out, b, 4, 2, 1, 4, 0.5F, true);
    add_faded(out, a, 4, 2, 1, 4, 1.0F, false);
    for (int f = 0; f < 4; ++f) {
        // Each frame moves one step along the fade, so frame f uses the gains at 1 + f, and both
        // channels of a frame share them.
        const FadeGains g = crossfade_gains(1 + f, 4);
        const float want = -0.25F * 0.5F * g.in + 0.5F * g.out;
        EXPECT_FLOAT_EQ(out[f * 2], want) << f;
        EXPECT_FLOAT_EQ(out[f * 2 + 1], want) << f;
    }
}

TEST(SoundDecisions, AFadeTurnedRoundGoesOnFromItsGain) {
    // A sound fading in, caught by another change a quarter of the way in,
    // fades out from the gain it had reached: no jump either way.
    for (const std::uint64_t at : {0U, 1U, 25U, 50U, 99U, 100U, 250U}) {
        const std::uint64_t from = fade_out_from(at, 100);
        EXPECT_NEAR(crossfade_gains(from, 100).out, crossfade_gains(at, 100).in, 1e-6) << at;
    }
    // add_faded adds one sound on its curve to what is there.
    const float in[4] = {0.5F, 0.5F, 0.5F, 0.5F};
    float out[4] = {0.25F, 0.25F, 0.25F, 0.25F};
    add_faded(out, in, 2, 2, 50, 100, 0.5F, true);
    EXPECT_FLOAT_EQ(out[0], 0.25F + 0.5F * 0.5F * crossfade_gains(50, 100).in);
    // out[3] is the second channel of frame 1, so it takes the gain one step later, at 51.
    EXPECT_FLOAT_EQ(out[3], 0.25F + 0.5F * 0.5F * crossfade_gains(51, 100).in);
    add_faded(out, in, 2, 2, 100, 100, 1.0F, false);  // faded out: nothing added
    EXPECT_FLOAT_EQ(out[0], 0.25F + 0.5F * 0.5F * crossfade_gains(50, 100).in);
}

TEST(SoundDecisions, VolumeSteps) {
    // Volume moves in steps of 0.1 clamped to 0 and 1, so stepping up from 1.0 or down from 0.0
    // changes nothing.
    EXPECT_DOUBLE_EQ(volume_step(1.0, 1), 1.0);
    EXPECT_DOUBLE_EQ(volume_step(1.0, -1), 0.9);
    EXPECT_DOUBLE_EQ(volume_step(0.0, -1), 0.0);
    EXPECT_DOUBLE_EQ(volume_step(0.34, 1), 0.4);  // a setting between steps goes to one
    // The gain is not the setting itself: a setting of 0.5 plays at 0.25, and mute forces 0
    // whatever the setting; describe_volume reports mute in place of the percentage.
    EXPECT_FLOAT_EQ(volume_gain(0.5, false), 0.25F);
    EXPECT_FLOAT_EQ(volume_gain(1.0, true), 0.0F);
    EXPECT_EQ(describe_volume(0.7, false), "Volume 70%");
    EXPECT_EQ(describe_volume(0.7, true), "Sound muted");
}

TEST(SoundDecisions, ConfigSoundSection) {
    json config = json::parse(R"({"window": {"size": [800, 600]},
        "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.1,
                       "edge_region_breadth": 0.1, "forward_region_width": 0.25,
                       "indicator_padding": 2},
        "gui": {"textbox_margin_sides": 1, "textbox_margin_bottom": 1, "textbox_height": 9},
        "world": "w", "log": {"level": "info", "file": null}})");
    // A config without a sound section passes the check and gives the defaults: full volume and
    // not muted.
    EXPECT_FALSE(check_config(config));
    EXPECT_DOUBLE_EQ(sound_settings(config).volume, 1.0);
    EXPECT_FALSE(sound_settings(config).mute);
    config["sound"] = json::parse(R"({"volume": 0.3, "mute": true})");
    EXPECT_FALSE(check_config(config));
    EXPECT_DOUBLE_EQ(sound_settings(config).volume, 0.3);
    EXPECT_TRUE(sound_settings(config).mute);
    config["sound"]["volume"] = 2;
    EXPECT_EQ(check_config(config).value_or(""),
              "sound.volume must be a number from 0 to 1, not 2");
    config["sound"] = json::parse(R"({"mute": "yes"})");
    // Only the start of the mute fault is pinned: rfind from position 0 returns 0 exactly when the
    // text begins with it.
    EXPECT_EQ(check_config(config).value_or("").rfind("sound.mute must be true or false", 0), 0U);
}

TEST(Dissolve, WeightAndBlend) {
    // dissolve_weight scales elapsed time onto 0..255, so 200 of 400 gives 127, not 128; negative
    // time clamps to 0, and a zero length goes straight to 255.
    EXPECT_EQ(dissolve_weight(0, 400), 0);
    EXPECT_EQ(dissolve_weight(200, 400), 127);
    EXPECT_EQ(dissolve_weight(400, 400), 255);
    EXPECT_EQ(dissolve_weight(-5, 400), 0);
    EXPECT_EQ(dissolve_weight(10, 0), 255);
    struct Case {
        std::uint32_t from, to;
        std::uint8_t weight;
        std::uint32_t want;
    };
    // Every channel is blended with the same weight, alpha included: in the last case, at weight
    // 51, alpha going from 0x00 to 0xFF gives 0x33 and red going from 0xFF to 0x00 gives 0xCC.
    const Case cases[] = {
        {0xFF000000U, 0xFFFFFFFFU, 0, 0xFF000000U},
        {0xFF000000U, 0xFFFFFFFFU, 255, 0xFFFFFFFFU},
        {0xFF000000U, 0xFFFFFFFFU, 128, 0xFF808080U},
        {0xFF102030U, 0xFF302010U, 64, 0xFF182028U},  // (0x10*191+0x30*64+127)/255 = 0x18
        {0x00FF0000U, 0xFF00FF00U, 51, 0x33CC3300U},
    };
    for (const Case& c : cases) {
        std::uint32_t out = 0;
        // blend_pixels takes the from, to and output arrays and a pixel count, here a single
        // pixel.
        blend_pixels(&c.from, &c.to, &out, 1, c.weight);
        EXPECT_EQ(out, c.want) << std::hex << c.from << " " << c.to << " " << int(c.weight);
    }
}

}  // namespace
}  // namespace tarnwick
