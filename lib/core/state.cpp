/*
 * Reads the state a world declares into StateDeclarations: flags with their starting values and
 * items with their display info. Its name map gives each name its kind and index. Conditions,
 * effects and text variants in descriptors are then read against it: conditions become trees that
 * holds evaluates and condition_text prints, and effects become index lists that apply turns into
 * the bits it actually changed. Each reader returns one fault sentence naming the key path, or
 * nothing. read_state_declarations must run first, because the other readers resolve names through
 * its result.
 */
#include "core/state.hpp"

#include <algorithm>

#include "core/descriptorcheck.hpp"

namespace tarnwick {

namespace {

using json = nlohmann::json;

// Names stay plain so that they read the same in a log line, a key path and a
// save, and so that "!" can only ever mean "not".
bool is_name(const std::string& text) {
    // Bytes are checked one at a time, so any non-ASCII letter makes the text no name.
    if (text.empty()) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

// A name from the world as a fault quotes it: a fault is one line, so a
// control character in a name that is refused for it is written as \xHH.
}  // namespace

std::string quote_name(const std::string& name) {
    std::string out = "'";
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes 0x00 to 0x1F and DEL become \x and two lower-case hex digits, so a tab
        // (0x09) between a and b is written 'a\x09b'.
        if (b < 0x20 || b == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out + "'";
}

namespace {

std::string in_quotes(const std::string& name) {
    return quote_name(name);
}

const char* kNameRule = "names are made of letters, digits, '_', '-' and '.'";

// Name and icon are required texts, look defaults to the name, and label is left untouched when
// absent. On a fault, the fields read before it stay set in out.
std::optional<std::string> read_item(const json& value, const std::string& where, ItemInfo& out) {
    if (!value.is_object()) {
        return where + " must be an object";
    }
    const auto name = value.find("name");
    if (name == value.end()) {
        return where + ".name is missing";
    }
    if (!name->is_string()) {
        return where + ".name must be a text";
    }
    out.name = name->get<std::string>();
    const auto icon = value.find("icon");
    if (icon == value.end()) {
        return where + ".icon is missing";
    }
    if (!icon->is_string()) {
        return where + ".icon must be a text";
    }
    out.icon = icon->get<std::string>();
    if (has_control_character(out.icon)) {
        return where + ".icon must not contain control characters";
    }
    const auto look = value.find("look");
    if (look != value.end()) {
        if (!look->is_string()) {
            return where + ".look must be a text";
        }
        out.look = look->get<std::string>();
    } else {
        out.look = out.name;
    }
    const auto label = value.find("label");
    if (label != value.end()) {
        if (!label->is_string()) {
            return where + ".label must be a text";
        }
        out.label = label->get<std::string>();
    }
    return std::nullopt;
}

// The names under `key` of world.json ("flags" or "items"), checked and in
// index order.
std::optional<std::string> read_names(const json& section, const char* key, std::size_t most,
                                      std::vector<std::string>& out) {
    if (!section.is_object()) {
        return std::string(key) + " must be an object";
    }
    // The count is checked before any name, so an oversized section is refused whole.
    if (section.size() > most) {
        return std::string(key) + " declares " + std::to_string(section.size()) +
               " names, more than the " + std::to_string(most) + " a world may have";
    }
    // nlohmann::json keeps an object's keys sorted, so indices follow the names' sorted order, not
    // the order the author wrote them in.
    for (auto it = section.begin(); it != section.end(); ++it) {
        const std::string& name = it.key();
        if (!is_name(name)) {
            return std::string(key) + " declares " + in_quotes(name) +
                   ", which is no name: " + kNameRule;
        }
        out.push_back(name);
    }
    return std::nullopt;
}

std::optional<std::string> read_name_list(const json& entry, const char* key,
                                          const StateDeclarations& names, StateName::Kind kind,
                                          const std::string& where,
                                          std::vector<std::uint16_t>& out) {
    // An absent key is no list and no fault. A name listed twice is pushed twice, and apply then
    // changes its bit only once.
    const auto list = entry.find(key);
    if (list == entry.end()) {
        return std::nullopt;
    }
    const std::string at = where + "." + key;
    if (!list->is_array()) {
        return at + " must be an array of names";
    }
    for (const json& name : *list) {
        if (!name.is_string()) {
            return at + " must be an array of names";
        }
        const std::string& text = name.get_ref<const std::string&>();
        const auto found = names.find(text);
        if (!found) {
            return at + " names " + in_quotes(text) + ", which the world does not declare";
        }
        // A name of the other kind is refused, so set and clear hold only flag indices and give
        // and take hold only item indices.
        if (found->kind != kind) {
            return at + " names " + in_quotes(text) + ", which is " +
                   (kind == StateName::Kind::flag ? "an item, not a flag" : "a flag, not an item");
        }
        out.push_back(found->index);
    }
    return std::nullopt;
}

std::optional<std::string> no_overlap(const std::vector<std::uint16_t>& a,
                                      const std::vector<std::uint16_t>& b,
                                      const std::vector<std::string>& names, const char* a_key,
                                      const char* b_key, const std::string& where) {
    // Reports the first index of a that b also holds, quoting its name: with set [a] and clear [b,
    // a], the fault reads "where.clear names 'a', which set names too".
    for (const std::uint16_t i : a) {
        if (std::find(b.begin(), b.end(), i) != b.end()) {
            return where + "." + b_key + " names " + in_quotes(names[i]) + ", which " + a_key +
                   " names too";
        }
    }
    return std::nullopt;
}

}  // namespace

std::size_t GameStateHash::operator()(const GameState& s) const noexcept {
    const std::size_t a = std::hash<std::bitset<kMaxFlags>>()(s.flags);
    const std::size_t b = std::hash<std::bitset<kMaxItems>>()(s.items);
    // b is added to shifted copies of a before the XOR, so swapping the flag and item bits changes
    // the hash, which a plain a ^ b would not.
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

std::optional<StateName> StateDeclarations::find(const std::string& name) const {
    const auto it = names.find(name);
    if (it == names.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> read_state_declarations(const json& world, StateDeclarations& out) {
    out = StateDeclarations{};
    if (!world.is_object()) {
        return std::nullopt;
    }
    const auto flags = world.find("flags");
    const auto items = world.find("items");
    // State counts as declared when either key is present, even as an empty object.
    out.declared = flags != world.end() || items != world.end();
    if (flags != world.end()) {
        if (auto fault = read_names(*flags, "flags", kMaxFlags, out.flags)) {
            return fault;
        }
        for (std::size_t i = 0; i < out.flags.size(); ++i) {
            // The key exists, since the name was read from this same object. Index i stays below
            // kMaxFlags because read_names refused larger sections.
            const json& start = (*flags)[out.flags[i]];
            if (!start.is_boolean()) {
                return "flags." + out.flags[i] + " must be true or false";
            }
            out.start.flags[i] = start.get<bool>();
            out.names[out.flags[i]] =
                StateName{StateName::Kind::flag, static_cast<std::uint16_t>(i)};
        }
    }
    if (items != world.end()) {
        if (auto fault = read_names(*items, "items", kMaxItems, out.items)) {
            return fault;
        }
        out.item_info.resize(out.items.size());
        for (std::size_t i = 0; i < out.items.size(); ++i) {
            const std::string& name = out.items[i];
            // Flags are already in the name map, so a name used for both a flag and an item is
            // caught here.
            if (out.names.count(name) != 0) {
                return "items." + name + " is declared in flags too: a name is a flag or an item";
            }
            if (auto fault = read_item((*items)[name], "items." + name, out.item_info[i])) {
                return fault;
            }
            out.names[name] = StateName{StateName::Kind::item, static_cast<std::uint16_t>(i)};
        }
    }
    const auto nothing = world.find("nothing_happens");
    if (nothing != world.end()) {
        if (!nothing->is_string()) {
            return std::string("nothing_happens must be a text");
        }
        out.nothing_happens = nothing->get<std::string>();
    }
    return std::nullopt;
}

bool holds(const Condition& c, const GameState& s) {
    switch (c.op) {
        case Condition::Op::always:
            return true;
        case Condition::Op::flag:
            return s.flags[c.index];
        case Condition::Op::item:
            return s.items[c.index];
        case Condition::Op::negate:
            // read_condition gives a negate exactly one term.
            return !holds(c.terms.front(), s);
        case Condition::Op::all:
            // An empty all holds and an empty any does not, matching the "always" and "never" that
            // condition_text prints for them.
            return std::all_of(c.terms.begin(), c.terms.end(),
                               [&](const Condition& t) { return holds(t, s); });
        case Condition::Op::any:
            return std::any_of(c.terms.begin(), c.terms.end(),
                               [&](const Condition& t) { return holds(t, s); });
    }
    return false;
}

std::optional<std::string> read_condition(const json& value, const StateDeclarations& names,
                                          const std::string& where, Condition& out) {
    out = Condition{};
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // Only one leading '!' is taken: "!!lamp" leaves "!lamp", which is no name and is refused.
        const bool negated = !text.empty() && text[0] == '!';
        if (negated) {
            text.erase(0, 1);
        }
        if (!is_name(text)) {
            return where + " must be a name or \"!name\" (" + kNameRule + ")";
        }
        const auto found = names.find(text);
        if (!found) {
            return where + " names " + in_quotes(text) + ", which the world does not declare";
        }
        Condition name;
        name.op = found->kind == StateName::Kind::flag ? Condition::Op::flag : Condition::Op::item;
        name.index = found->index;
        if (!negated) {
            out = std::move(name);
            return std::nullopt;
        }
        out.op = Condition::Op::negate;
        out.terms.push_back(std::move(name));
        return std::nullopt;
    }
    const char* shape = " must be a name, \"!name\", or an object with one key: not, all or any";
    // An object must have exactly one key, so an object carrying both "all" and "any" is refused
    // whole rather than read in part.
    if (!value.is_object() || value.size() != 1) {
        return where + shape;
    }
    const std::string& key = value.begin().key();
    const json& inner = value.begin().value();
    if (key == "not") {
        out.op = Condition::Op::negate;
        // The term is added before it is read, so the nested reader fills it in place. Key paths
        // grow as "when.not", "when.all[1]" and so on.
        out.terms.emplace_back();
        return read_condition(inner, names, where + ".not", out.terms.back());
    }
    if (key != "all" && key != "any") {
        return where + shape;
    }
    out.op = key == "all" ? Condition::Op::all : Condition::Op::any;
    if (!inner.is_array()) {
        return where + "." + key + " must be an array of conditions";
    }
    // Sized up front so each term is read in place; on a fault, out is left partly filled.
    out.terms.resize(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        std::string at = where;
        at.append(".").append(key).append("[").append(std::to_string(i)).append("]");
        if (auto fault = read_condition(inner[i], names, at, out.terms[i])) {
            return fault;
        }
    }
    return std::nullopt;
}

std::vector<StateChange> apply(const Effects& effects, GameState& state) {
    std::vector<StateChange> changes;
    // A change is recorded only when the bit really flips, so setting a flag that is already set
    // gives no StateChange.
    const auto change = [&](auto& bits, std::uint16_t i, bool to, StateChange::Kind kind) {
        if (bits[i] != to) {
            bits[i] = to;
            changes.push_back(StateChange{kind, i});
        }
    };
    // Applied in the order set, clear, give, take. read_effects refuses a name on both sides of a
    // pair, so this order never changes the outcome.
    for (const std::uint16_t i : effects.set) {
        change(state.flags, i, true, StateChange::Kind::flag_set);
    }
    for (const std::uint16_t i : effects.clear) {
        change(state.flags, i, false, StateChange::Kind::flag_cleared);
    }
    for (const std::uint16_t i : effects.give) {
        change(state.items, i, true, StateChange::Kind::item_given);
    }
    for (const std::uint16_t i : effects.take) {
        change(state.items, i, false, StateChange::Kind::item_taken);
    }
    return changes;
}

namespace {

// The text of a condition as a term of a larger one: and and or in
// parentheses, so that "a and (b or c)" reads as it is evaluated.
std::string term_text(const Condition& c, const StateDeclarations& names) {
    // An all or any of a single term prints bare, without parentheses.
    const bool compound =
        (c.op == Condition::Op::all || c.op == Condition::Op::any) && c.terms.size() > 1;
    const std::string text = condition_text(c, names);
    return compound ? "(" + text + ")" : text;
}

}  // namespace

std::string condition_text(const Condition& c, const StateDeclarations& names) {
    switch (c.op) {
        case Condition::Op::always:
            return "always";
        case Condition::Op::flag:
            // An index past the declared names prints as '?'.
            return c.index < names.flags.size() ? names.flags[c.index] : "?";
        case Condition::Op::item:
            return c.index < names.items.size() ? names.items[c.index] : "?";
        case Condition::Op::negate:
            // A negated all of a and b reads "not (a and b)"; a negate with no term reads "never".
            return c.terms.empty() ? "never" : "not " + term_text(c.terms.front(), names);
        case Condition::Op::all:
        case Condition::Op::any: {
            if (c.terms.empty()) {
                // The empty cases match holds: all of nothing always holds, and any of nothing
                // never does.
                return c.op == Condition::Op::all ? "always" : "never";
            }
            std::string out;
            for (const Condition& t : c.terms) {
                if (!out.empty()) {
                    out += c.op == Condition::Op::all ? " and " : " or ";
                }
                out += term_text(t, names);
            }
            return out;
        }
    }
    return "";
}

std::string condition_text(const nlohmann::json& written, const StateDeclarations& names) {
    Condition condition;
    // Gives an empty text both in a world without state and for a condition that does not read;
    // the fault sentence itself is dropped.
    if (!names.declared || read_condition(written, names, "when", condition)) {
        return "";
    }
    return condition_text(condition, names);
}

std::string describe(const StateChange& change, const StateDeclarations& names) {
    switch (change.kind) {
        case StateChange::Kind::flag_set:
            return "Flag set: " + names.flags[change.index];
        case StateChange::Kind::flag_cleared:
            return "Flag cleared: " + names.flags[change.index];
        case StateChange::Kind::item_given:
            return "Item given: " + names.items[change.index];
        case StateChange::Kind::item_taken:
            return "Item taken: " + names.items[change.index];
    }
    return "";
}

std::optional<std::string> read_effects(const json& entry, const StateDeclarations& names,
                                        const std::string& where, Effects& out) {
    out = Effects{};
    using Kind = StateName::Kind;
    // The lists are read and checked in this order, so a bad name in set is reported before any
    // overlap between give and take.
    if (auto fault = read_name_list(entry, "set", names, Kind::flag, where, out.set)) {
        return fault;
    }
    if (auto fault = read_name_list(entry, "clear", names, Kind::flag, where, out.clear)) {
        return fault;
    }
    if (auto fault = read_name_list(entry, "give", names, Kind::item, where, out.give)) {
        return fault;
    }
    if (auto fault = read_name_list(entry, "take", names, Kind::item, where, out.take)) {
        return fault;
    }
    // Both at once would make the outcome hang on the order they are applied in.
    if (auto fault = no_overlap(out.set, out.clear, names.flags, "set", "clear", where)) {
        return fault;
    }
    return no_overlap(out.give, out.take, names.items, "give", "take", where);
}

std::optional<std::string> read_text_variants(const json& owner, const StateDeclarations& names,
                                              const std::string& where, const char* value_key,
                                              bool file_name,
                                              std::vector<Variant<const std::string*>>& out) {
    out.clear();
    const auto variants = owner.find("variants");
    if (variants == owner.end()) {
        return std::nullopt;
    }
    // Key paths start at "variants" for a top-level owner and at "where.variants" otherwise, for
    // example "ambience.variants[2].when".
    const std::string at = where.empty() ? "variants" : where + ".variants";
    if (!variants->is_array()) {
        return at + " must be an array";
    }
    // Sized up front; on a fault, the entries after the faulty one stay as default-constructed.
    out.resize(variants->size());
    for (std::size_t i = 0; i < variants->size(); ++i) {
        const json& variant = (*variants)[i];
        const std::string here = at + "[" + std::to_string(i) + "]";
        if (!variant.is_object()) {
            return here + " must be an object";
        }
        const auto when = variant.find("when");
        if (when == variant.end()) {
            return here + ".when is missing";
        }
        if (auto fault = read_condition(*when, names, here + ".when", out[i].when)) {
            return fault;
        }
        const auto value = variant.find(value_key);
        if (value == variant.end()) {
            return here + "." + value_key + " is missing";
        }
        if (!value->is_string()) {
            return here + "." + value_key + " must be a text";
        }
        // Callers that pass file names, such as read_ambience, set file_name so control characters
        // are refused; other texts may carry them.
        if (file_name && has_control_character(value->get_ref<const std::string&>())) {
            return here + "." + value_key + " must not contain control characters";
        }
        // The pointer goes into owner, so the variants are usable only while that JSON document
        // lives.
        out[i].value = &value->get_ref<const std::string&>();
    }
    return std::nullopt;
}

}  // namespace tarnwick
