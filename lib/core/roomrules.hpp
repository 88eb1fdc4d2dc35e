#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cursor.hpp"
#include "core/sound.hpp"
#include "core/state.hpp"

// What the state decides in one room, read once from its descriptor: which
// exits and action records are there, which kinds a record offers, what its
// kind entries do to the state and which text or room they give, and which
// picture the room shows. The engine, the author tools' search over states,
// the map and the preview all ask these functions, so one rule lives in one
// place.

namespace tarnwick {

// The action kinds in the order a record is read: look, use, go.
constexpr std::array<const char*, 3> kKindNames = {"look", "use", "go"};
// The index of "look", "use" or "go" in kKindNames; nothing for another text.
std::optional<std::size_t> kind_index(const std::string& kind);

// One kind entry: the object under "look", "use" or "go" of a record, or under
// an item's name in its "with".
struct KindRule {
    const nlohmann::json* entry = nullptr;              // in the descriptor
    Condition when;                                     // the kind is there only while it holds
    Effects effects;                                    // applied when it acts
    std::vector<Variant<const std::string*>> variants;  // of its contents
    SoundRule sound;                                    // played when it acts
};

// One entry of "actions".
struct RecordRule {
    const nlohmann::json* record = nullptr;        // in the descriptor
    Condition when;                                // the zone is there only while it holds
    std::array<std::optional<KindRule>, 3> kinds;  // look, use, go, as written
    // What using an item here does: the item's index and its entry.
    std::vector<std::pair<std::uint16_t, KindRule>> with;
    // Whether the record is written with look, use or go, whatever the state:
    // a record written with none of them ends the zone scan (see zone_table).
    bool written_kind() const { return kinds[0] || kinds[1] || kinds[2]; }
};

// One of the six exits.
struct ExitRule {
    const std::string* to = nullptr;         // the room file; nullptr: no such exit
    Condition when;                          // the exit leads on only while it holds
    const std::string* otherwise = nullptr;  // "else": shown while it does not
    SoundRule sound;                         // played when the exit is taken
};

struct RoomRules {
    std::array<ExitRule, 6> exits;    // by Nav: left, right, up, down, forward, backward
    std::vector<RecordRule> records;  // one per entry of "actions", in order
    const std::string* image = nullptr;
    std::vector<Variant<const std::string*>> images;  // the picture's variants
    AmbienceRule ambience;
    // The milliseconds the picture dissolves in when the room is entered;
    // nothing: as the world says.
    std::optional<int> dissolve;
};

// Reads the rules of a room descriptor that has the shape check_room_descriptor
// asks of every room (image, exits, records and their kind entries). In a world
// that declares no state, exits are texts and every state key is ignored: every
// exit, record and kind is there in every state. Otherwise the state keys are
// read and checked against the declarations; the fault names the key, as in
// "exits.forward.when names 'lamp_lt', which the world does not declare". The
// rules point into room, which must outlive them.
std::optional<std::string> read_room_rules(const nlohmann::json& room,
                                           const StateDeclarations& names, RoomRules& out);

// The picture a room shows in a state.
const std::string& image_in(const RoomRules& rules, const GameState& state);

// How one exit stands in a state: not there (not written, or its condition
// fails with no "else"), open (leading to `to`), or closed (its condition fails
// and it shows the "else" text when taken).
struct ExitIn {
    enum class Is : std::uint8_t { absent, open, closed };
    Is is = Is::absent;
    const std::string* to = nullptr;
    const std::string* otherwise = nullptr;
    const SoundRule* sound = nullptr;  // played when an open exit is taken
};
ExitIn exit_in(const RoomRules& rules, Nav way, const GameState& state);

// The kind entry a record offers in a state (index into kKindNames), or nullptr
// when the record or the kind is not there.
const KindRule* kind_in(const RecordRule& record, std::size_t kind, const GameState& state);
// What using the item here does in a state, or nullptr when nothing answers.
const KindRule* with_in(const RecordRule& record, std::uint16_t item, const GameState& state);
// The contents a kind entry gives in a state: its first variant that holds,
// else its own "contents"; nullptr when it has none.
const std::string* contents_in(const KindRule& kind, const GameState& state);

}  // namespace tarnwick
