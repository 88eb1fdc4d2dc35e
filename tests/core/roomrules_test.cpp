#include "core/roomrules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/descriptorcheck.hpp"
#include "core/interaction.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;

const char* kWorld = R"({"flags": {"door_open": false, "lamp_lit": false},
    "items": {"key": {"name": "Brass key", "icon": "key.png"},
              "coin": {"name": "Coin", "icon": "coin.png"}}})";

// A hall with a key to take, a door it opens, a lamp that lights the room, and
// the two ways a zone can be absent: its condition, or none of its kinds there.
const char* kHall = R"({
    "image": "hall.jpg",
    "variants": [{"when": "lamp_lit", "image": "hall_lit.jpg"}],
    "exits": {
        "forward": {"to": "vault.json", "when": "door_open", "else": "The door is locked."},
        "left": {"to": "cellar.json", "when": "lamp_lit"},
        "backward": "yard.json"
    },
    "actions": [
        {"rect": [0, 0, 100, 100], "id": "key", "when": {"all": ["!key", "!door_open"]},
         "use": {"result": "text", "contents": "You take the key.", "give": ["key"]}},
        {"rect": [0, 0, 100, 100], "id": "floor",
         "look": {"result": "text", "contents": "Bare floor."}},
        {"rect": [200, 0, 300, 100], "id": "door",
         "look": {"result": "text", "contents": "A locked door.",
                  "variants": [{"when": "door_open", "contents": "The door stands open."}]},
         "go": {"result": "exit", "contents": "vault.json", "when": "door_open"},
         "with": {"key": {"result": "exit", "contents": "vault.json",
                          "set": ["door_open"], "take": ["key"]}}},
        {"rect": [400, 0, 500, 100], "use": {"result": "text", "contents": "Lit.", "when": "lamp_lit"}},
        {"rect": [600, 0, 700, 100], "with": {"coin": {"result": "text", "contents": "Clink."}}},
        {"rect": [0, 400, 100, 500], "when": "coin"},
        {"rect": [200, 400, 300, 500], "look": {"result": "text", "contents": "Past the end."}}
    ]})";

class RoomRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(read_state_declarations(json::parse(kWorld), names_));
        ASSERT_FALSE(check_room_descriptor(hall_, names_));
        ASSERT_FALSE(read_room_rules(hall_, names_, rules_));
    }
    GameState with(std::initializer_list<const char*> set) const {
        GameState s;
        for (const char* name : set) {
            const StateName n = *names_.find(name);
            (n.kind == StateName::Kind::flag ? s.flags : s.items)[n.index] = true;
        }
        return s;
    }
    std::vector<std::size_t> zone_indexes(const GameState& s) const {
        std::vector<std::size_t> out;
        for (const Zone& z : zone_table(hall_, RoomInState{rules_, s})) {
            out.push_back(z.icon != nullptr ? z.index : 100 + z.index);  // 100+: ends the scan
        }
        return out;
    }

    StateDeclarations names_;
    json hall_ = json::parse(kHall);
    RoomRules rules_;
};

TEST_F(RoomRulesTest, ZonesPresentInEachState) {
    // The key zone while the key lies there; the floor under it once taken.
    // The lamp's use and the coin slot (only "with") are skipped, not ends of
    // the scan; the record with no kind ends it only while its condition holds.
    EXPECT_EQ(zone_indexes({}), (std::vector<std::size_t>{0, 1, 2, 6}));
    EXPECT_EQ(zone_indexes(with({"key", "lamp_lit"})), (std::vector<std::size_t>{1, 2, 3, 6}));
    EXPECT_EQ(zone_indexes(with({"coin"})), (std::vector<std::size_t>{0, 1, 2, 105}));

    const GameState none;
    const ZoneScan scan = scan_zones(hall_, {50, 50}, RoomInState{rules_, none});
    EXPECT_EQ(scan.record, &hall_["actions"][0]);
    EXPECT_STREQ(scan.icon, "use");
    const GameState taken = with({"key"});
    EXPECT_EQ(scan_zones(hall_, {50, 50}, RoomInState{rules_, taken}).index, 1U);
    const GameState open = with({"door_open"});
    const ZoneTable table = zone_table(hall_, RoomInState{rules_, open});
    const ZoneScan door = scan_zones(table, {250, 50});
    EXPECT_EQ(door.index, 2U);
    EXPECT_EQ(door.zone, &table[1]);
    EXPECT_STREQ(door.icon, "lookgo");
    EXPECT_EQ(door.zone->kinds, (KindSet{true, false, true}));
    EXPECT_STREQ(scan_zones(hall_, {250, 50}, RoomInState{rules_, none}).icon, "look");
}

TEST_F(RoomRulesTest, ItemZonesKeepRecordsWithoutKindsThere) {
    // The lamp's record (its use absent) and the coin slot (only "with") can
    // be used on; the record written with nothing still ends the table.
    const auto indexes = [&](const GameState& s) {
        std::vector<std::size_t> out;
        for (const Zone& z : item_zone_table(RoomInState{rules_, s})) {
            out.push_back(z.icon != nullptr ? z.index : 100 + z.index);
        }
        return out;
    };
    EXPECT_EQ(indexes({}), (std::vector<std::size_t>{0, 1, 2, 3, 4, 6}));
    EXPECT_EQ(indexes(with({"key", "coin"})), (std::vector<std::size_t>{1, 2, 3, 4, 105}));
}

TEST_F(RoomRulesTest, ExitsPictureAndContentsInEachState) {
    const GameState none;
    const GameState lit_open = with({"lamp_lit", "door_open"});
    const ExitSet closed = exits_of(hall_["exits"], RoomInState{rules_, none});
    EXPECT_TRUE(closed.forward);  // closed, but its "else" keeps it there
    EXPECT_FALSE(closed.left);
    EXPECT_TRUE(closed.backward);
    EXPECT_TRUE(exits_of(hall_["exits"], RoomInState{rules_, lit_open}).left);

    const ExitIn locked = exit_in(rules_, Nav::forward, none);
    EXPECT_EQ(locked.is, ExitIn::Is::closed);
    EXPECT_EQ(*locked.otherwise, "The door is locked.");
    EXPECT_EQ(exit_in(rules_, Nav::forward, lit_open).is, ExitIn::Is::open);
    EXPECT_EQ(exit_in(rules_, Nav::left, none).is, ExitIn::Is::absent);
    EXPECT_EQ(exit_in(rules_, Nav::up, lit_open).is, ExitIn::Is::absent);

    EXPECT_EQ(image_in(rules_, none), "hall.jpg");
    EXPECT_EQ(image_in(rules_, lit_open), "hall_lit.jpg");

    const KindRule* look = kind_in(rules_.records[2], 0, none);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(*contents_in(*look, none), "A locked door.");
    EXPECT_EQ(*contents_in(*look, lit_open), "The door stands open.");
    EXPECT_EQ(kind_in(rules_.records[2], 2, none), nullptr);
    EXPECT_EQ(kind_in(rules_.records[0], 1, with({"key"})), nullptr);  // the record is gone
    EXPECT_EQ(with_in(rules_.records[2], 0, none), nullptr);           // the coin: nothing answers
    ASSERT_NE(with_in(rules_.records[2], 1, none), nullptr);
    EXPECT_EQ(with_in(rules_.records[2], 1, none)->effects.set.size(), 1U);
}

TEST_F(RoomRulesTest, RoomsAheadFollowTheState) {
    const GameState none;
    EXPECT_EQ(rooms_ahead(hall_, RoomInState{rules_, none}),
              (std::vector<std::string>{"yard.json"}));
    // With the key carried, using it on the door leads to the vault.
    const GameState keyed = with({"key"});
    EXPECT_EQ(rooms_ahead(hall_, RoomInState{rules_, keyed}),
              (std::vector<std::string>{"yard.json", "vault.json"}));
    const std::vector<ExitResult> results = exit_results(hall_, RoomInState{rules_, keyed});
    ASSERT_EQ(results.size(), 1U);
    EXPECT_STREQ(results[0].kind, "with");
    EXPECT_EQ(results[0].record, 2U);
    EXPECT_EQ(results[0].item, 1U);
    const GameState open_lit = with({"door_open", "lamp_lit"});
    EXPECT_EQ(rooms_ahead(hall_, RoomInState{rules_, open_lit}),
              (std::vector<std::string>{"vault.json", "cellar.json", "yard.json"}));
}

// The click is judged with the kinds the record offers when the button comes
// up: an action earlier in the same batch of events may have taken them all.
TEST(DecideRelease, ARecordWhoseKindsAreGoneGetsItsLineAndNothingMore) {
    const json record = json::parse(R"({"rect": [0, 0, 10, 10], "look": {"result": "x"}})");
    Cursor cursor;
    cursor.action = &record;
    cursor.last_click = &record;
    for (const int button : {1, 3}) {
        const ReleaseOutcome out = decide_release(button, cursor, KindSet{});
        EXPECT_EQ(out.row, ReleaseOutcome::Row::action);
        EXPECT_FALSE(out.debug_line.empty());
        EXPECT_FALSE(out.kind);
    }
    EXPECT_EQ(decide_release(1, cursor, KindSet{false, true, false}).kind, "use");
}

// A world that declares no state reads every room as before: the rules, in
// any state, give what the descriptor alone gives. Checked on the sample
// world and on rooms holding state keys as notes.
TEST(RoomRules, WithoutStateTheyAgreeWithTheDescriptor) {
    std::vector<json> rooms;
    for (const auto& file :
         std::filesystem::directory_iterator(std::string(TARNWICK_SOURCE_DIR) + "/test_world")) {
        if (file.path().extension() == ".json" && file.path().filename() != "world.json") {
            std::ifstream in(file.path());
            json room = json::parse(in);
            // A room whose exits are all file names reads in a world without
            // state; the sample rooms with a gated exit need their world.
            const bool plain_exits = std::all_of(room["exits"].begin(), room["exits"].end(),
                                                 [](const json& e) { return e.is_string(); });
            if (plain_exits) {
                rooms.push_back(std::move(room));
            }
        }
    }
    ASSERT_EQ(rooms.size(), 4U);
    rooms.push_back(json::parse(R"({"image": "a.jpg", "exits": {"left": "b.json", "up": "c.json"},
        "variants": [{"when": "x", "image": "b.jpg"}],
        "actions": [{"rect": [0, 0, 9, 9], "when": "x", "use": {"result": "exit", "contents": "d.json",
                      "when": "y", "variants": [{"when": "x", "contents": "e.json"}]}},
                    {"rect": [5, 5, 20, 20], "with": {"k": {}}, "look": {"result": "text", "contents": "t"}},
                    {"rect": [0, 0, 30, 30]},
                    {"rect": [0, 0, 40, 40], "go": {"result": "exit", "contents": "f.json"}}]})"));
    const StateDeclarations none;
    GameState full;
    full.flags.set();
    full.items.set();
    for (const json& room : rooms) {
        SCOPED_TRACE(room.dump());
        ASSERT_FALSE(check_room_descriptor(room, none));
        RoomRules rules;
        ASSERT_FALSE(read_room_rules(room, none, rules));
        EXPECT_EQ(image_in(rules, full), room["image"]);
        for (const GameState& state : {GameState{}, full}) {
            const RoomInState in{rules, state};
            const ExitSet a = exits_of(room["exits"]);
            const ExitSet b = exits_of(room["exits"], in);
            EXPECT_EQ(std::tie(a.left, a.right, a.up, a.down, a.forward, a.backward),
                      std::tie(b.left, b.right, b.up, b.down, b.forward, b.backward));
            EXPECT_EQ(rooms_ahead(room, in), rooms_ahead(room));
            const ZoneTable plain = zone_table(room);
            const ZoneTable judged = zone_table(room, in);
            ASSERT_EQ(plain.size(), judged.size());
            for (std::size_t i = 0; i < plain.size(); ++i) {
                EXPECT_EQ(plain[i].record, judged[i].record);
                EXPECT_EQ(plain[i].icon, judged[i].icon);
                EXPECT_EQ(plain[i].index, judged[i].index);
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
