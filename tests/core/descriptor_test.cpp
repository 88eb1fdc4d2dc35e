/*
 * Tests the checks on world and room descriptors. Each check returns an empty optional when the
 * JSON is accepted, or a fault naming the key by its path, such as actions[0].use.when. Room
 * checks can take the StateDeclarations read from a world. With none, state keys such as when,
 * variants and with are left alone as notes, and a plain exit must be a text. Once a world
 * declares flags or items, every condition and item reference must name one of them.
 * read_room_rules and exit_in then show how a checked room resolves an exit.
 */
#include <gtest/gtest.h>

#include "core/descriptorcheck.hpp"
#include "core/roomrules.hpp"
#include "core/state.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;

TEST(DescriptorCheck, WorldDescriptor) {
    // A key the format does not use, here x, is accepted.
    EXPECT_FALSE(
        check_world_descriptor(json::parse(R"({"name":"W","first_room":"r.json","x":1})")));
    EXPECT_EQ(check_world_descriptor(json::parse(R"({"first_room":"r.json"})")), "name is missing");
    EXPECT_EQ(check_world_descriptor(json::parse(R"({"name":"W","first_room":3})")),
              "first_room must be a text");
    EXPECT_EQ(check_world_descriptor(json::parse(R"([1])")), "the top level must be an object");
    // The state it declares is checked with it.
    EXPECT_FALSE(check_world_descriptor(
        json::parse(R"({"name":"W","first_room":"r.json","flags":{"lit":false},"items":{}})")));
    // The world's flags are checked with the descriptor, so a flag whose start value is not a
    // boolean fails the whole world.
    EXPECT_EQ(check_world_descriptor(
                  json::parse(R"({"name":"W","first_room":"r.json","flags":{"lit":"no"}})")),
              "flags.lit must be true or false");
    EXPECT_FALSE(check_world_descriptor(
        json::parse(R"({"name":"W","first_room":"r.json","one_tap_acts":true})")));
    EXPECT_EQ(check_world_descriptor(
                  json::parse(R"({"name":"W","first_room":"r.json","one_tap_acts":"yes"})")),
              "one_tap_acts must be true or false");
}

// Reads the state a world text declares. A fault is reported as a test failure at this line, and
// the names read so far are still returned.
StateDeclarations declared(const char* world) {
    StateDeclarations names;
    EXPECT_FALSE(read_state_declarations(json::parse(world), names));
    return names;
}

// Declares two flags and one item, key. The fault cases below refer to these names and to near
// misses of them.
const char* kStateWorld = R"({"flags": {"door_open": false, "lamp_lit": false},
    "items": {"key": {"name": "Key", "icon": "key.png"}}})";

// The state keys mean nothing in a world that declares no state: a room that
// held them as notes before keeps its meaning, and an exit stays a text.
TEST(DescriptorCheck, StateKeysAreNotesInAWorldWithoutState) {
    // Every state key here holds a value that would be wrong in a world with state: a text for
    // variants, a number for when, an array for id.
    const json room = json::parse(R"({"image": "a.jpg", "exits": {"up": "b.json"},
        "variants": "my notes", "when": 1,
        "actions": [{"rect": [0, 0, 1, 1], "when": {"and": 2}, "id": [], "with": "x",
                     "look": {"result": "text", "contents": "x", "set": "nothing",
                              "variants": [1], "when": null}}]})");
    const StateDeclarations none = declared(R"({"name": "W"})");
    // The one-argument check behaves like passing a world with no declared state.
    EXPECT_FALSE(check_room_descriptor(room));
    EXPECT_FALSE(check_room_descriptor(room, none));
    const json object_exit =
        json::parse(R"({"image": "a.jpg", "exits": {"up": {"to": "b.json"}}})");
    // Without state, an exit object holding only to is refused. With declared state the same
    // object is accepted.
    EXPECT_EQ(check_room_descriptor(object_exit, none), "exits.up must be a text");
    EXPECT_FALSE(check_room_descriptor(object_exit, declared(kStateWorld)));
}

// A label is a text on a record or an exit; an exit is written as an object
// for it in any world, but a condition still needs declared state.
TEST(DescriptorCheck, Labels) {
    const StateDeclarations none = declared(R"({"name": "W"})");
    const StateDeclarations state = declared(kStateWorld);
    const struct {
        const char* room;
        // nullopt stands for accepted. The two fields give the result without and with declared
        // state.
        std::optional<std::string> without_state, with_state;
    } cases[] = {
        {R"({"image":"a.jpg","exits":{"up":{"to":"b.json","label":"Stairs"}},
             "actions":[{"rect":[0,0,1,1],"label":"A clock","look":{"result":"text","contents":"x"}}]})",
         std::nullopt, std::nullopt},
        {R"({"image":"a.jpg","exits":{"up":{"to":"b.json","label":7}}})",
         "exits.up.label must be a text", "exits.up.label must be a text"},
        {R"({"image":"a.jpg","exits":{"up":{"to":"b.json","label":"S","when":"door_open"}}})",
         "exits.up.when needs a world that declares flags or items in world.json", std::nullopt},
        {R"({"image":"a.jpg","exits":{"up":{"to":"b.json","label":"S","else":"Shut."}}})",
         "exits.up.else needs a world that declares flags or items in world.json", std::nullopt},
        {R"({"image":"a.jpg","exits":{"up":{"label":"S"}}})", "exits.up.to is missing",
         "exits.up.to is missing"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"label":null}]})",
         "actions[0].label must be a text", "actions[0].label must be a text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_room_descriptor(json::parse(c.room), none), c.without_state) << c.room;
        // Each room is checked against both worlds, since label rules hold in either world while
        // when and else need declared state.
        EXPECT_EQ(check_room_descriptor(json::parse(c.room), state), c.with_state) << c.room;
    }
    // The labelled exit leads on like one written as a text.
    const json room =
        json::parse(R"({"image":"a.jpg","exits":{"up":{"to":"b.json","label":"S"}}})");
    RoomRules rules;
    ASSERT_FALSE(read_room_rules(room, none, rules));
    // A default GameState has no flag set and no item held. The exit has no condition, so it is
    // open and leads to its to value.
    const ExitIn up = exit_in(rules, Nav::up, GameState{});
    EXPECT_EQ(up.is, ExitIn::Is::open);
    ASSERT_NE(up.to, nullptr);
    EXPECT_EQ(*up.to, "b.json");
}

TEST(DescriptorCheck, RoomStateFaultsNameTheKey) {
    const StateDeclarations names = declared(kStateWorld);
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {R"({"image":"a.jpg","exits":{"up":3}})", "exits.up must be a text or an object"},
        {R"({"image":"a.jpg","exits":{"up":"b\u0000.json"}})",
         "exits.up must not contain control characters"},
        {R"({"image":"a.jpg","exits":{"up":{"when":"door_open"}}})", "exits.up.to is missing"},
        {R"({"image":"a.jpg","exits":{"up":{"to":"b\n.json"}}})",
         "exits.up.to must not contain control characters"},
        {R"({"image":"a.jpg","exits":{"forward":{"to":"b.json","when":"lamp_lt"}}})",
         "exits.forward.when names 'lamp_lt', which the world does not declare"},
        {R"({"image":"a.jpg","exits":{"up":{"to":"b.json","else":false}}})",
         "exits.up.else must be a text"},
        {R"({"image":"a.jpg","exits":{},"variants":[{"when":"lamp_lit","image":"a\r.jpg"}]})",
         "variants[0].image must not contain control characters"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"when":"door"}]})",
         "actions[0].when names 'door', which the world does not declare"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],
            "use":{"result":"text","contents":"x","when":"!lamp","give":["key"]}}]})",
         "actions[0].use.when names 'lamp', which the world does not declare"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],
            "go":{"result":"exit","contents":"b.json","variants":[{"when":"key","contents":"c\n"}]}}]})",
         "actions[0].go.variants[0].contents must not contain control characters"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"with":[]}]})",
         "actions[0].with must be an object"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"with":{"lamp_lit":{}}}]})",
         "actions[0].with names 'lamp_lit', which is a flag, not an item"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"with":{"kye":{}}}]})",
         "actions[0].with names 'kye', which the world does not declare"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"with":{"key":{"result":"text"}}}]})",
         "actions[0].with.key.contents is missing when result is \"text\""},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],
            "with":{"key":{"result":"text","contents":"x","take":["lamp_lit"]}}}]})",
         "actions[0].with.key.take names 'lamp_lit', which is a flag, not an item"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"id":""}]})",
         "actions[0].id must be a text that is not empty"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"id":"door"},
            {"rect":[0,0,1,1]},{"rect":[0,0,1,1],"id":"door"}]})",
         "actions[2].id 'door' is the id of actions[0] too"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_room_descriptor(json::parse(c.text), names), c.fault) << c.text;
    }
}

TEST(DescriptorCheck, RoomDescriptorAcceptsWhatTheFormatAllows) {
    const char* accepted[] = {
        R"({"image":"a.jpg","exits":{}})",
        R"({"image":"a.jpg","exits":{"Left":3,"sideways":null},"actions":[]})",
        R"({"image":"a.jpg","exits":{"left":"b.json"},"note":"ignored",
            "actions":[{"rect":[0.5,1,2.25,3]},
                       {"rect":[0,0,1,1],"look":{"result":"TEXT"}},
                       {"rect":[0,0,1,1],"use":{"result":"nothing","contents":4}},
                       {"rect":[0,0,1,1],"go":{"result":"exit","contents":"b.json"}}]})",
    };
    for (const char* text : accepted) {
        // Checked with no world state, so these rooms must pass on the base format alone.
        EXPECT_FALSE(check_room_descriptor(json::parse(text))) << text;
    }
}

TEST(DescriptorCheck, RoomDescriptorFaultsNameTheKey) {
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {R"({"exits":{}})", "image is missing"},
        {R"({"image":7,"exits":{}})", "image must be a text"},
        {R"({"image":"a.jpg"})", "exits is missing"},
        {R"({"image":"a.jpg","exits":[]})", "exits must be an object"},
        {R"({"image":"a.jpg","exits":{"up":1}})", "exits.up must be a text"},
        {R"({"image":"a.jpg","exits":{},"actions":{}})", "actions must be an array"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1]},3]})",
         "actions[1] must be an object"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"look":{}}]})", "actions[0].rect is missing"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1]}]})",
         "actions[0].rect must be an array of four numbers"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,"2"]}]})",
         "actions[0].rect must be an array of four numbers"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1,1]}]})",
         "actions[0].rect must be an array of four numbers"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"use":"x"}]})",
         "actions[0].use must be an object"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"go":{"result":1}}]})",
         "actions[0].go.result must be a text"},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"look":{"result":"text"}}]})",
         "actions[0].look.contents is missing when result is \"text\""},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"go":{"result":"exit","contents":null}}]})",
         "actions[0].go.contents must be a text when result is \"exit\""},
        {R"({"image":"a.jpg","exits":{},"actions":[{"rect":[0,0,1,1],"use":{"result":"exit","contents":"b\n.json"}}]})",
         "actions[0].use.contents must not contain control characters when result is \"exit\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_room_descriptor(json::parse(c.text)), c.fault) << c.text;
    }
}

}  // namespace
}  // namespace tarnwick
