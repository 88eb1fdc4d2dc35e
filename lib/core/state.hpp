#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Game state as declared data. world.json may declare named flags, with their
// starting values, and items; room descriptors test them in conditions and
// change them with effects. All of it is read once from JSON into plain structs
// holding indexes, so that judging a condition in a state touches no JSON: the
// engine and a search over every state a world can reach call the same
// functions, and a state is two bitsets that hash and compare cheaply.

namespace tarnwick {

// The most flags and the most items one world may declare.
constexpr std::size_t kMaxFlags = 256;
constexpr std::size_t kMaxItems = 256;

// What the player has done so far: the flags that are set and the items carried.
struct GameState {
    std::bitset<kMaxFlags> flags;
    std::bitset<kMaxItems> items;
    bool operator==(const GameState& o) const { return flags == o.flags && items == o.items; }
    bool operator!=(const GameState& o) const { return !(*this == o); }
};

struct GameStateHash {
    std::size_t operator()(const GameState& s) const noexcept;
};

// An item as world.json declares it.
struct ItemInfo {
    std::string name;   // shown to the player
    std::string icon;   // picture file, relative to the world directory
    std::string look;   // shown when the player looks at it
    std::string label;  // shown next to its slot's icon; empty: none
};

// A declared name: a flag or an item, and its index among its kind.
struct StateName {
    enum class Kind : std::uint8_t { flag, item };
    Kind kind = Kind::flag;
    std::uint16_t index = 0;
};

// The text shown when an item is used where nothing answers, unless world.json
// says another.
constexpr const char* kNothingHappens = "Nothing happens.";

// The state world.json declares. Names are indexed in the order of their keys
// as the JSON reader holds them (sorted), so an index is stable for as long as
// the declarations are.
struct StateDeclarations {
    // Whether world.json declares state at all: it has "flags" or "items", even
    // empty ones. The rooms of a world that does not are read as they always
    // were: their state keys are unknown keys, ignored.
    bool declared = false;
    std::vector<std::string> flags;   // names, by index
    std::vector<std::string> items;   // names, by index
    std::vector<ItemInfo> item_info;  // by index
    GameState start;                  // the declared starting values; no item carried
    std::string nothing_happens = kNothingHappens;
    std::map<std::string, StateName> names;

    std::optional<StateName> find(const std::string& name) const;
};

// A name from the world in single quotes, as faults quote it; a control
// character in it is written \xHH, so that a fault stays one line.
std::string quote_name(const std::string& name);

// Reads the state keys of a world descriptor into out. Returns nothing when
// they are usable (absent ones included), else one sentence naming the key,
// such as "flags.lamp_lit must be true or false".
std::optional<std::string> read_state_declarations(const nlohmann::json& world,
                                                   StateDeclarations& out);

// A condition: a flag set, an item carried, the negation of a condition, all
// of some conditions (true when there are none), or any of them (false when
// there are none). "always" is what a key left out means.
struct Condition {
    enum class Op : std::uint8_t { always, flag, item, negate, all, any };
    Op op = Op::always;
    std::uint16_t index = 0;       // of the flag or item
    std::vector<Condition> terms;  // one for negate, any number for all and any
};

bool holds(const Condition& condition, const GameState& state);

// A condition as the author tools show it to a person: "lamp_lit",
// "not key", "lamp_lit and not key", "door_open or (key and lamp_lit)";
// "always" for a condition that is not there, "never" for an empty any.
std::string condition_text(const Condition& condition, const StateDeclarations& names);
// The same for a condition as written in a descriptor: "" when it cannot be
// read (or the world declares no state, where it means nothing).
std::string condition_text(const nlohmann::json& written, const StateDeclarations& names);

// Reads a condition written at `where` (a key path such as "exits.up.when"):
// "name", "!name", {"not": C}, {"all": [C, ...]} or {"any": [C, ...]}, each
// name declared by the world. Returns the fault sentence, or nothing.
std::optional<std::string> read_condition(const nlohmann::json& value,
                                          const StateDeclarations& names, const std::string& where,
                                          Condition& out);

// What a kind entry does to the state when it acts: flags set and cleared,
// items given and taken, by index.
struct Effects {
    std::vector<std::uint16_t> set, clear, give, take;
    bool empty() const { return set.empty() && clear.empty() && give.empty() && take.empty(); }
};

// One change apply() made.
struct StateChange {
    enum class Kind : std::uint8_t { flag_set, flag_cleared, item_given, item_taken };
    Kind kind = Kind::flag_set;
    std::uint16_t index = 0;
    bool operator==(const StateChange& o) const { return kind == o.kind && index == o.index; }
};

// Applies the effects to state in the order set, clear, give, take, and
// returns the changes made: a flag already set, or an item already carried,
// changes nothing and is not listed.
std::vector<StateChange> apply(const Effects& effects, GameState& state);

// "Flag set: lamp_lit", "Item given: key": a change as the log tells it.
std::string describe(const StateChange& change, const StateDeclarations& names);

// Reads the "set", "clear", "give" and "take" keys of the object at `where`.
// set and clear must name flags, give and take items, and one name may not be
// both set and cleared (or given and taken) by one entry.
std::optional<std::string> read_effects(const nlohmann::json& entry, const StateDeclarations& names,
                                        const std::string& where, Effects& out);

// A value chosen by the state: the first variant whose condition holds gives
// it, else the value written beside the variants.
template <class T>
struct Variant {
    Condition when;
    T value{};
};

template <class T>
T choose(const std::vector<Variant<T>>& variants, T otherwise, const GameState& state) {
    for (const Variant<T>& v : variants) {
        if (holds(v.when, state)) {
            return v.value;
        }
    }
    return otherwise;
}

// Reads the "variants" array of the object at `where`: objects each with a
// "when" condition and the text under `value_key`, which must be a file name
// (no control characters) when `file_name` is set. Each value points into
// `owner`, which must outlive out.
std::optional<std::string> read_text_variants(const nlohmann::json& owner,
                                              const StateDeclarations& names,
                                              const std::string& where, const char* value_key,
                                              bool file_name,
                                              std::vector<Variant<const std::string*>>& out);

}  // namespace tarnwick
