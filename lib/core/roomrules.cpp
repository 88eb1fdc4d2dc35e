/*
 * Reads one room descriptor into RoomRules once, then answers per-state questions from those
 * rules. read_room_rules reads each of the six exits with read_exit, then the picture variants,
 * ambience and dissolve, then each action record with read_record; read_record reads each written
 * kind with read_kind and each item entry with read_with. Every reader returns the first fault as
 * a text naming the key path and stops there, so a faulted RoomRules is only partly filled. The
 * rules hold pointers into the descriptor JSON rather than copies. image_in, exit_in, kind_in,
 * with_in and contents_in later test the stored Conditions against a GameState through holds and
 * choose.
 */
#include "core/roomrules.hpp"

#include <map>

#include "core/descriptorcheck.hpp"
#include "core/dissolve.hpp"

namespace tarnwick {

namespace {

using json = nlohmann::json;

// exit_in indexes RoomRules::exits by the numeric value of Nav, so this order must match Nav's
// order; exits[w] holds the exit read from the key kWays[w].
constexpr std::array<const char*, 6> kWays = {"left", "right", "up", "down", "forward", "backward"};

// out is reset first, so an absent "when" leaves a default Condition rather than whatever out held
// before; a present one is read with a path such as "exits.left.when".
std::optional<std::string> read_when(const json& object, const StateDeclarations& names,
                                     const std::string& where, Condition& out) {
    out = Condition{};
    const auto when = object.find("when");
    if (when == object.end()) {
        return std::nullopt;
    }
    return read_condition(*when, names, where + ".when", out);
}

// The state keys of a kind entry whose result and contents have been checked.
std::optional<std::string> read_kind(const json& entry, const StateDeclarations& names,
                                     const std::string& where, KindRule& out) {
    out = KindRule{};
    // contents_in reads "contents" through this pointer, so the descriptor must outlive the rule.
    out.entry = &entry;
    // A sound does not depend on state, so it is read even in a world that declares none; the
    // state keys below are skipped there.
    if (const auto sound = entry.find("sound"); sound != entry.end()) {
        if (auto fault = read_sound(*sound, where + ".sound", out.sound)) {
            return fault;
        }
    }
    if (!names.declared) {
        return std::nullopt;
    }
    if (auto fault = read_when(entry, names, where, out.when)) {
        return fault;
    }
    if (auto fault = read_effects(entry, names, where, out.effects)) {
        return fault;
    }
    const auto result = entry.find("result");
    // A non-string "result" compares unequal to "exit", so only the exact text "exit" makes this
    // true.
    const bool exit = result != entry.end() && *result == "exit";
    return read_text_variants(entry, names, where, "contents", exit, out.variants);
}

std::optional<std::string> read_exit(const json& value, const StateDeclarations& names,
                                     const std::string& where, ExitRule& out) {
    // out is not reset here: read_room_rules resets the whole RoomRules, so an exit written as a
    // plain text keeps a default condition and no "else".
    if (value.is_string()) {
        out.to = &value.get_ref<const std::string&>();
        return std::nullopt;
    }
    // In a world without state an exit is written as an object only to give
    // it a label or a sound.
    const bool sounding = value.is_object() && value.contains("sound");
    // In a stateless world an object with neither "label" nor "sound" is refused: {"to": "hall"}
    // under "left" gives "exits.left must be a text".
    if (!value.is_object() || (!names.declared && !value.contains("label") && !sounding)) {
        return where + " must be a text" + (names.declared ? " or an object" : "");
    }
    const auto to = value.find("to");
    if (to == value.end()) {
        return where + ".to is missing";
    }
    if (!to->is_string()) {
        return where + ".to must be a text";
    }
    if (has_control_character(to->get_ref<const std::string&>())) {
        return where + ".to must not contain control characters";
    }
    out.to = &to->get_ref<const std::string&>();
    const auto label = value.find("label");
    if (label != value.end() && !label->is_string()) {
        return where + ".label must be a text";
    }
    // operator[] on the const object is reached only when "sound" was found above.
    if (sounding) {
        if (auto fault = read_sound(value["sound"], where + ".sound", out.sound)) {
            return fault;
        }
    }
    if (!names.declared) {
        // Written as an object for its label or its sound: a condition needs
        // the state world.json declares, and without one an "else" is never
        // shown.
        for (const char* key : {"when", "else"}) {
            // A stateless world has no condition to test and no closed state, so both keys are
            // refused rather than silently ignored.
            if (value.contains(key)) {
                return where + "." + key +
                       " needs a world that declares flags or items in world.json";
            }
        }
        return std::nullopt;
    }
    if (auto fault = read_when(value, names, where, out.when)) {
        return fault;
    }
    // The "else" text is what exit_in hands back as closed when the condition fails; without it a
    // failing exit is absent.
    const auto otherwise = value.find("else");
    if (otherwise != value.end()) {
        if (!otherwise->is_string()) {
            return where + ".else must be a text";
        }
        out.otherwise = &otherwise->get_ref<const std::string&>();
    }
    return std::nullopt;
}

std::optional<std::string> read_with(const json& record, const StateDeclarations& names,
                                     const std::string& where, RecordRule& out) {
    const auto with = record.find("with");
    if (with == record.end()) {
        return std::nullopt;
    }
    const std::string at = where + ".with";
    if (!with->is_object()) {
        return at + " must be an object";
    }
    // Each key must name a declared item; a flag's name or an undeclared name is refused with the
    // reason, and the entry's shape is checked by check_kind_entry before it is read.
    for (auto it = with->begin(); it != with->end(); ++it) {
        const std::string& item = it.key();
        const auto found = names.find(item);
        if (!found || found->kind != StateName::Kind::item) {
            std::string fault = at;
            fault.append(" names ").append(quote_name(item)).append(", which ");
            return fault.append(found ? "is a flag, not an item" : "the world does not declare");
        }
        std::string here = at;
        here.append(".").append(item);
        if (auto fault = check_kind_entry(it.value(), here)) {
            return fault;
        }
        // The pair is appended before reading so read_kind writes straight into the stored
        // KindRule; with_in later finds it by the item's declared index.
        out.with.emplace_back(found->index, KindRule{});
        if (auto fault = read_kind(it.value(), names, here, out.with.back().second)) {
            return fault;
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_record(const json& record, const StateDeclarations& names,
                                       const std::string& where, RecordRule& out) {
    out = RecordRule{};
    out.record = &record;
    for (std::size_t k = 0; k < kKindNames.size(); ++k) {
        const auto entry = record.find(kKindNames[k]);
        if (entry == record.end()) {
            continue;
        }
        // The optional is filled only for kinds written in the record, so written_kind reports
        // what the descriptor holds, whatever the state.
        out.kinds[k].emplace();
        if (auto fault = read_kind(*entry, names, where + "." + kKindNames[k], *out.kinds[k])) {
            return fault;
        }
    }
    // The record's own "when" and its "with" entries are state keys, read only when the world
    // declares state.
    if (!names.declared) {
        return std::nullopt;
    }
    if (auto fault = read_when(record, names, where, out.when)) {
        return fault;
    }
    return read_with(record, names, where, out);
}

// Saves and translations find a record by its id, so one room may not give
// two records the same one.
std::optional<std::string> check_ids(const json& actions) {
    // Maps each id to the first record index holding it. Records without "id" are skipped;
    // actions[3] repeating the id of actions[1] gives "actions[3].id 'door' is the id of
    // actions[1] too".
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const json& record = actions[i];
        const auto id = record.find("id");
        if (id == record.end()) {
            continue;
        }
        const std::string where = "actions[" + std::to_string(i) + "].id";
        if (!id->is_string() || id->get_ref<const std::string&>().empty()) {
            return where + " must be a text that is not empty";
        }
        const std::string& text = id->get_ref<const std::string&>();
        if (has_control_character(text)) {
            return where + " must not contain control characters";
        }
        const auto [at, fresh] = seen.emplace(text, i);
        if (!fresh) {
            std::string fault = where;
            fault.append(" '").append(text).append("' is the id of actions[");
            return fault.append(std::to_string(at->second)).append("] too");
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> kind_index(const std::string& kind) {
    // A linear search over the three names; "look" gives 0, "go" gives 2, "Look" gives nothing.
    for (std::size_t k = 0; k < kKindNames.size(); ++k) {
        if (kind == kKindNames[k]) {
            return k;
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_room_rules(const json& room, const StateDeclarations& names,
                                           RoomRules& out) {
    out = RoomRules{};
    // Relies on check_room_descriptor having ensured that "image" is a text and "exits" an object.
    out.image = &room["image"].get_ref<const std::string&>();
    const json& exits = room["exits"];
    for (std::size_t w = 0; w < kWays.size(); ++w) {
        const auto exit = exits.find(kWays[w]);
        // A way not written leaves its ExitRule with a null `to`, which exit_in reads as no exit.
        if (exit == exits.end()) {
            continue;
        }
        if (auto fault = read_exit(*exit, names, std::string("exits.") + kWays[w], out.exits[w])) {
            return fault;
        }
    }
    if (names.declared) {
        // The empty path makes faults name the room's top-level keys.
        if (auto fault = read_text_variants(room, names, "", "image", true, out.images)) {
            return fault;
        }
    }
    if (auto fault = read_ambience(room, names, out.ambience)) {
        return fault;
    }
    if (auto fault = read_dissolve(room, out.dissolve)) {
        return fault;
    }
    const auto actions = room.find("actions");
    if (actions == room.end()) {
        return std::nullopt;
    }
    // Resized first so records[i] always answers actions[i], in the order written.
    out.records.resize(actions->size());
    for (std::size_t i = 0; i < actions->size(); ++i) {
        const std::string where = "actions[" + std::to_string(i) + "]";
        if (auto fault = read_record((*actions)[i], names, where, out.records[i])) {
            return fault;
        }
    }
    // Ids are checked only after every record was read, so a record's own fault is reported before
    // a duplicate id.
    return names.declared ? check_ids(*actions) : std::nullopt;
}

const std::string& image_in(const RoomRules& rules, const GameState& state) {
    // choose falls back to the plain image when no variant holds; read_room_rules always sets that
    // pointer.
    return *choose(rules.images, rules.image, state);
}

ExitIn exit_in(const RoomRules& rules, Nav way, const GameState& state) {
    const auto w = static_cast<std::size_t>(way);
    // A null `to` marks an exit not written; the bounds test keeps an out-of-range Nav value from
    // indexing past the six exits.
    if (w >= rules.exits.size() || rules.exits[w].to == nullptr) {
        return {};
    }
    const ExitRule& exit = rules.exits[w];
    if (holds(exit.when, state)) {
        return ExitIn{ExitIn::Is::open, exit.to, exit.otherwise, &exit.sound};
    }
    // A failing condition makes the exit closed only when it has an "else" text to show; without
    // one the exit counts as absent.
    if (exit.otherwise != nullptr) {
        return ExitIn{ExitIn::Is::closed, exit.to, exit.otherwise, &exit.sound};
    }
    return {};
}

const KindRule* kind_in(const RecordRule& record, std::size_t kind, const GameState& state) {
    // Both the record's condition and the kind's own must hold; either failing hides the kind.
    if (kind >= record.kinds.size() || !record.kinds[kind] || !holds(record.when, state) ||
        !holds(record.kinds[kind]->when, state)) {
        return nullptr;
    }
    return &*record.kinds[kind];
}

const KindRule* with_in(const RecordRule& record, std::uint16_t item, const GameState& state) {
    if (!holds(record.when, state)) {
        return nullptr;
    }
    // The first entry for this item index whose condition holds answers; a failing record
    // condition answers nothing.
    for (const auto& [index, kind] : record.with) {
        if (index == item && holds(kind.when, state)) {
            return &kind;
        }
    }
    return nullptr;
}

const std::string* contents_in(const KindRule& kind, const GameState& state) {
    const json& entry = *kind.entry;
    const auto contents = entry.find("contents");
    // A "contents" that is missing or not a text gives no own contents, so the result is nullptr
    // unless a variant holds.
    const std::string* own = contents != entry.end() && contents->is_string()
                                 ? &contents->get_ref<const std::string&>()
                                 : nullptr;
    return choose(kind.variants, own, state);
}

}  // namespace tarnwick
