/*
 * Tests the world's state layer: reading flag and item declarations, reading and evaluating
 * conditions, printing them for the author tools, reading and applying effects, choosing text
 * variants, and hashing GameState. Each test first reads kWorld through declared(), which sorts
 * names so that their indices follow key order. Conditions, effects and variants are then read
 * against those declarations and evaluated on states built by state_with. The readers return an
 * optional fault text that names the key path the caller gave, and the tables compare those texts
 * exactly.
 */
#include "core/state.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tarnwick {
namespace {

using json = nlohmann::json;

// Two flags and two items; in index order (the keys sorted): door_open,
// lamp_lit; coin, key.
const char* kWorld = R"({"name": "W", "first_room": "a.json",
    "flags": {"lamp_lit": false, "door_open": true},
    "items": {"key": {"name": "Brass key", "icon": "key.png", "look": "A small brass key."},
              "coin": {"name": "Coin", "icon": "coin.png"}},
    "nothing_happens": "That does nothing here."})";

StateDeclarations declared(const char* world = kWorld) {
    StateDeclarations names;
    const auto fault = read_state_declarations(json::parse(world), names);
    // The streamed *fault is evaluated only when the expectation fails, so it is never read from
    // an empty optional; the declarations are returned either way, so the test goes on after a
    // failed read.
    EXPECT_FALSE(fault) << *fault;
    return names;
}

// A state with the named flags set and items carried.
GameState state_with(const StateDeclarations& names, std::initializer_list<const char*> set) {
    // Starts from an empty GameState, not the declared start, so door_open stays clear unless it
    // is named here.
    GameState s;
    for (const char* name : set) {
        // An unknown name fails the test and is skipped; a known one sets the bit at its index, in
        // flags or in items according to its kind.
        const auto found = names.find(name);
        EXPECT_TRUE(found) << name;
        if (found && found->kind == StateName::Kind::flag) {
            s.flags[found->index] = true;
        } else if (found) {
            s.items[found->index] = true;
        }
    }
    return s;
}

TEST(StateDeclarations, ReadsFlagsItemsAndTheirStart) {
    const StateDeclarations names = declared();
    EXPECT_TRUE(names.declared);
    // declared is true here because the world has flags and items, which are stored in sorted
    // order.
    EXPECT_EQ(names.flags, (std::vector<std::string>{"door_open", "lamp_lit"}));
    EXPECT_EQ(names.items, (std::vector<std::string>{"coin", "key"}));
    // item_info follows the sorted item order, so index 1 is key and index 0 is coin.
    EXPECT_EQ(names.item_info[1].name, "Brass key");
    EXPECT_EQ(names.item_info[1].icon, "key.png");
    EXPECT_EQ(names.item_info[1].look, "A small brass key.");
    EXPECT_EQ(names.item_info[0].look, "Coin");  // no look: the name
    // door_open was declared true and lamp_lit false, so the start state sets door_open alone.
    EXPECT_EQ(names.start, state_with(names, {"door_open"}));
    EXPECT_EQ(names.nothing_happens, "That does nothing here.");

    // A world with neither flags nor items is not declared and gets the built-in kNothingHappens
    // text, while an empty flags object still counts as declared.
    const StateDeclarations none = declared(R"({"name": "W", "first_room": "a.json"})");
    EXPECT_FALSE(none.declared);
    EXPECT_EQ(none.nothing_happens, kNothingHappens);
    EXPECT_TRUE(declared(R"({"flags": {}})").declared);
}

TEST(StateDeclarations, FaultsNameTheKey) {
    // Builds 257 flags, f0 to f256, because the loop runs while i <= 256, one past the limit.
    const std::string many_flags = [] {
        json flags = json::object();
        for (int i = 0; i <= 256; ++i) {
            flags["f" + std::to_string(i)] = false;
        }
        return json{{"flags", flags}}.dump();
    }();
    // Each map key must itself be a name, the optional item keys look and label must be texts when
    // present, and one name may not be both a flag and an item.
    const struct {
        std::string world;
        const char* fault;
    } cases[] = {
        {R"({"flags": []})", "flags must be an object"},
        {R"({"flags": {"lamp": 1}})", "flags.lamp must be true or false"},
        {R"({"flags": {"lamp lit": true}})",
         "flags declares 'lamp lit', which is no name: names are made of letters, digits, '_', "
         "'-' and '.'"},
        {R"({"flags": {"!lit": true}})",
         "flags declares '!lit', which is no name: names are made of letters, digits, '_', '-' "
         "and '.'"},
        {many_flags, "flags declares 257 names, more than the 256 a world may have"},
        {R"({"items": {"key": "Brass key"}})", "items.key must be an object"},
        {R"({"items": {"key": {"icon": "k.png"}}})", "items.key.name is missing"},
        {R"({"items": {"key": {"name": "K"}}})", "items.key.icon is missing"},
        {R"({"items": {"key": {"name": "K", "icon": "k\n.png"}}})",
         "items.key.icon must not contain control characters"},
        {R"({"items": {"key": {"name": "K", "icon": "k.png", "look": 3}}})",
         "items.key.look must be a text"},
        {R"({"items": {"key": {"name": "K", "icon": "k.png", "label": ["Key"]}}})",
         "items.key.label must be a text"},
        {R"({"flags": {"key": true}, "items": {"key": {"name": "K", "icon": "k.png"}}})",
         "items.key is declared in flags too: a name is a flag or an item"},
        {R"({"nothing_happens": null})", "nothing_happens must be a text"},
    };
    for (const auto& c : cases) {
        StateDeclarations names;
        EXPECT_EQ(read_state_declarations(json::parse(c.world), names), c.fault) << c.world;
    }
}

TEST(Conditions, HoldTable) {
    const StateDeclarations names = declared();
    const GameState nothing;
    const GameState lit = state_with(names, {"lamp_lit"});
    const GameState lit_key = state_with(names, {"lamp_lit", "key"});
    // The table holds references to the three states above, which outlive it. An empty all holds
    // and an empty any does not. The last case holds in lit through its all branch, since coin is
    // not carried, even though door_open is clear in a state built by state_with.
    const struct {
        const char* condition;
        const GameState& state;
        bool holds;
    } cases[] = {
        {R"("lamp_lit")", nothing, false},
        {R"("lamp_lit")", lit, true},
        {R"("key")", lit, false},
        {R"("key")", lit_key, true},
        {R"("!key")", lit, true},
        {R"("!lamp_lit")", lit, false},
        {R"({"not": "key"})", lit_key, false},
        {R"({"not": {"not": "key"}})", lit_key, true},
        {R"({"all": ["lamp_lit", "key"]})", lit, false},
        {R"({"all": ["lamp_lit", "key"]})", lit_key, true},
        {R"({"any": ["!lamp_lit", "key"]})", lit, false},
        {R"({"any": ["!lamp_lit", "key"]})", lit_key, true},
        {R"({"all": []})", nothing, true},
        {R"({"any": []})", lit_key, false},
        {R"({"any": [{"all": ["lamp_lit", "!coin"]}, "door_open"]})", lit, true},
    };
    for (const auto& c : cases) {
        Condition condition;
        // read_condition takes the key path to use in fault texts; here it matters only if the
        // read fails.
        const auto fault = read_condition(json::parse(c.condition), names, "when", condition);
        ASSERT_FALSE(fault) << *fault;
        EXPECT_EQ(holds(condition, c.state), c.holds) << c.condition;
    }
    EXPECT_TRUE(holds(Condition{}, nothing));  // a condition left out
}

// The author tools' reading of a condition: the evaluation order shows in
// the parentheses.
TEST(Conditions, TextTable) {
    const StateDeclarations names = declared();
    // Nested groups are put in parentheses, and a group of one member prints as that member alone,
    // so an all holding only an any of key prints key; an empty all prints always and an empty any
    // prints never.
    const struct {
        const char* condition;
        const char* text;
    } cases[] = {
        {R"("lamp_lit")", "lamp_lit"},
        {R"("!key")", "not key"},
        {R"({"not": {"all": ["key", "coin"]}})", "not (key and coin)"},
        {R"({"all": ["lamp_lit", "!key"]})", "lamp_lit and not key"},
        {R"({"any": ["door_open", {"all": ["key", "lamp_lit"]}]})",
         "door_open or (key and lamp_lit)"},
        {R"({"all": [{"any": ["key"]}]})", "key"},
        {R"({"all": []})", "always"},
        {R"({"any": []})", "never"},
    };
    for (const auto& c : cases) {
        Condition condition;
        const auto fault = read_condition(json::parse(c.condition), names, "when", condition);
        ASSERT_FALSE(fault) << *fault;
        EXPECT_EQ(condition_text(condition, names), c.text) << c.condition;
    }
    EXPECT_EQ(condition_text(Condition{}, names), "always");
}

TEST(Conditions, FaultsNameTheKeyPath) {
    const StateDeclarations names = declared();
    // The shape fault is shared by every value that is neither a text nor an object with one key:
    // true, an array, an object with both all and any, and an unknown key such as and.
    const char* shape = " must be a name, \"!name\", or an object with one key: not, all or any";
    // A text must be a name led by at most one '!', so "!!key" and the empty text fail the name
    // rule; nested faults extend the path with the key and the array index, as in any[1].not.
    const struct {
        const char* condition;
        std::string fault;
    } cases[] = {
        {R"("lamp_lt")", "exits.up.when names 'lamp_lt', which the world does not declare"},
        {R"("!kye")", "exits.up.when names 'kye', which the world does not declare"},
        {R"("!!key")",
         "exits.up.when must be a name or \"!name\" (names are made of letters, digits, '_', '-' "
         "and '.')"},
        {R"("")",
         "exits.up.when must be a name or \"!name\" (names are made of letters, digits, '_', '-' "
         "and '.')"},
        {"true", std::string("exits.up.when") + shape},
        {R"(["key"])", std::string("exits.up.when") + shape},
        {R"({"all": ["key"], "any": []})", std::string("exits.up.when") + shape},
        {R"({"and": ["key"]})", std::string("exits.up.when") + shape},
        {R"({"all": "key"})", "exits.up.when.all must be an array of conditions"},
        {R"({"any": ["key", {"not": "nope"}]})",
         "exits.up.when.any[1].not names 'nope', which the world does not declare"},
    };
    for (const auto& c : cases) {
        Condition condition;
        EXPECT_EQ(read_condition(json::parse(c.condition), names, "exits.up.when", condition),
                  c.fault)
            << c.condition;
    }
}

TEST(Effects, ApplyReportsOnlyTheChangesMade) {
    const StateDeclarations names = declared();
    Effects effects;
    ASSERT_FALSE(read_effects(
        json::parse(R"({"set": ["lamp_lit", "door_open"], "give": ["key"], "take": ["coin"]})"),
        names, "use", effects));
    // door_open is already set and coin already carried before the effects apply.
    GameState state = state_with(names, {"door_open", "coin"});
    // apply reports only the bits it actually flipped: setting door_open again is silent, leaving
    // set lamp_lit, give key and take coin in that order.
    const std::vector<StateChange> changes = apply(effects, state);
    std::vector<std::string> told;
    told.reserve(changes.size());
    for (const StateChange& change : changes) {
        told.push_back(describe(change, names));
    }
    EXPECT_EQ(told, (std::vector<std::string>{"Flag set: lamp_lit", "Item given: key",
                                              "Item taken: coin"}));
    EXPECT_EQ(state, state_with(names, {"door_open", "lamp_lit", "key"}));
    EXPECT_TRUE(apply(effects, state).empty());  // all of it is so already

    // Reading into the same Effects replaces what it held: the clear entry alone yields one
    // change, and an entry with no effect keys reads without fault and leaves it empty.
    ASSERT_FALSE(read_effects(json::parse(R"({"clear": ["lamp_lit"]})"), names, "use", effects));
    EXPECT_EQ(describe(apply(effects, state).at(0), names), "Flag cleared: lamp_lit");
    EXPECT_FALSE(read_effects(json::parse(R"({"result": "text"})"), names, "use", effects));
    EXPECT_TRUE(effects.empty());
}

TEST(Effects, FaultsNameTheKeyPath) {
    const StateDeclarations names = declared();
    // Each list must be an array of names of the right kind, and a name may not appear on both
    // sides of a pair, set and clear or give and take; the fault names the second key of the pair.
    const struct {
        const char* entry;
        const char* fault;
    } cases[] = {
        {R"({"set": "lamp_lit"})", "a.use.set must be an array of names"},
        {R"({"clear": [1]})", "a.use.clear must be an array of names"},
        {R"({"set": ["lamp_lt"]})", "a.use.set names 'lamp_lt', which the world does not declare"},
        {R"({"give": ["lamp_lit"]})", "a.use.give names 'lamp_lit', which is a flag, not an item"},
        {R"({"clear": ["key"]})", "a.use.clear names 'key', which is an item, not a flag"},
        {R"({"set": ["lamp_lit"], "clear": ["door_open", "lamp_lit"]})",
         "a.use.clear names 'lamp_lit', which set names too"},
        {R"({"give": ["key"], "take": ["key"]})", "a.use.take names 'key', which give names too"},
    };
    for (const auto& c : cases) {
        Effects effects;
        EXPECT_EQ(read_effects(json::parse(c.entry), names, "a.use", effects), c.fault) << c.entry;
    }
}

TEST(Variants, TheFirstThatHoldsElseTheValueWritten) {
    const StateDeclarations names = declared();
    // Variants are tried in order, and the first whose when holds gives the text; when none holds,
    // choose falls back to own, the owner's contents.
    const json owner = json::parse(R"({"contents": "Dark.", "variants": [
        {"when": "lamp_lit", "contents": "Lit."},
        {"when": {"any": ["lamp_lit", "key"]}, "contents": "Lit or keyed."}]})");
    std::vector<Variant<const std::string*>> variants;
    ASSERT_FALSE(read_text_variants(owner, names, "look", "contents", false, variants));
    const std::string* own = &owner["contents"].get_ref<const std::string&>();
    EXPECT_EQ(*choose(variants, own, GameState{}), "Dark.");
    // With lamp_lit and key both set, the first variant wins even though the second holds too.
    EXPECT_EQ(*choose(variants, own, state_with(names, {"lamp_lit", "key"})), "Lit.");
    EXPECT_EQ(*choose(variants, own, state_with(names, {"key"})), "Lit or keyed.");

    const struct {
        const char* owner;
        bool file_name;
        const char* fault;
    } faults[] = {
        {R"({"variants": {}})", false, "look.variants must be an array"},
        {R"({"variants": ["x"]})", false, "look.variants[0] must be an object"},
        {R"({"variants": [{"contents": "x"}]})", false, "look.variants[0].when is missing"},
        {R"({"variants": [{"when": "key"}]})", false, "look.variants[0].contents is missing"},
        {R"({"variants": [{"when": "key", "contents": 1}]})", false,
         "look.variants[0].contents must be a text"},
        {R"({"variants": [{"when": "kye", "contents": "x"}]})", false,
         "look.variants[0].when names 'kye', which the world does not declare"},
        {R"({"variants": [{"when": "key", "contents": "a\tb"}]})", true,
         "look.variants[0].contents must not contain control characters"},
    };
    // variants is reused across the cases and only the fault text is compared; the
    // control-character fault is checked with file_name set to true.
    for (const auto& c : faults) {
        EXPECT_EQ(read_text_variants(json::parse(c.owner), names, "look", "contents", c.file_name,
                                     variants),
                  c.fault)
            << c.owner;
    }
}

TEST(GameState, HashesAndComparesByItsBits) {
    const StateDeclarations names = declared();
    std::unordered_set<GameState, GameStateHash> seen;
    seen.insert(GameState{});
    seen.insert(state_with(names, {"lamp_lit"}));
    seen.insert(state_with(names, {"key"}));
    seen.insert(state_with(names, {"lamp_lit"}));
    // Inserting lamp_lit twice leaves a single entry, so equal bits hash and compare equal.
    EXPECT_EQ(seen.size(), 3U);
    // A flag and an item of the same index are two states.
    GameState flag0;
    flag0.flags[0] = true;
    GameState item0;
    item0.items[0] = true;
    EXPECT_NE(flag0, item0);
}

}  // namespace
}  // namespace tarnwick
