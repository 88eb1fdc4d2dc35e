/*
 * Tests the save format, how a save survives later edits to the world, and the save menu.
 * save_text writes a game as one JSON line that names the world, its version, the room, every
 * declared flag by name and the items carried. read_save_text reads that line back against the
 * world as it now stands. It returns a one-line fault for anything that is not a save of this
 * world; otherwise it returns the game and a list of SaveChange entries for what the author's
 * edits altered. Rooms are resolved through the world's renames and a RoomExists callback, and
 * fall back to the first room. The menu tests drive press_menu_key one key at a time and check
 * what gets chosen and whether the menu stays open.
 */
#include "core/save.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/descriptorcheck.hpp"
#include "core/savemenu.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using Kind = SaveChange::Kind;

// The world a save was made in: two flags (lamp_lit starts set), two items,
// three rooms.
const char* kWorld = R"({"name": "Mill", "version": "1.0", "first_room": "yard.json",
    "flags": {"lamp_lit": true, "door_open": false},
    "items": {"key": {"name": "Key", "icon": "key.png"}, "coin": {"name": "Coin", "icon": "c.png"}}})";

// A world as the reader sees it: its save settings and state names from world.json, plus a set of
// room files that stands in for the disk.
struct World {
    SaveSettings settings;
    StateDeclarations names;
    std::set<std::string> rooms = {"yard.json", "hall.json", "cellar.json"};
    // The callback captures this World, so it must not outlive the World it came from.
    RoomExists exists() const {
        return [this](const std::string& room) { return rooms.count(room) != 0; };
    }
};

// Each world must pass the descriptor check and both readers; a failure here is reported but does
// not stop the test.
World world_from(const json& doc) {
    World w;
    EXPECT_FALSE(check_world_descriptor(doc)) << doc.dump();
    EXPECT_FALSE(read_state_declarations(doc, w.names));
    EXPECT_FALSE(read_save_settings(doc, w.settings));
    return w;
}

World world_from(const char* text = kWorld) {
    return world_from(json::parse(text));
}

// A world.json edited by the author: `edit` changes a copy of kWorld.
template <class Edit>
World edited(Edit edit) {
    // Every edited world starts from the same kWorld text, so a case differs from the world the
    // save was made in only by its edit.
    json doc = json::parse(kWorld);
    edit(doc);
    return world_from(doc);
}

// Builds a state by name, looking each name up as either a flag or an item; an unknown name fails
// the test and is skipped.
GameState state_of(const StateDeclarations& names, std::initializer_list<const char*> on) {
    GameState s;
    for (const char* name : on) {
        const auto found = names.find(name);
        EXPECT_TRUE(found) << name;
        if (found) {
            (found->kind == StateName::Kind::flag ? s.flags : s.items)[found->index] = true;
        }
    }
    return s;
}

TEST(SaveText, WritesTheWorldTheRoomFlagsByNameAndItemsCarried) {
    const World w = world_from();
    // Only door_open and the key are on, so lamp_lit is written false even though the world starts
    // it true: the save records the game, not the world's defaults.
    const SavedGame game{"hall.json", state_of(w.names, {"door_open", "key"})};
    // Flags appear as an object holding every declared flag, and items as a list of only those
    // carried.
    EXPECT_EQ(save_text(w.settings, w.names, game),
              R"({"format":1,"world":"Mill","version":"1.0","room":"hall.json",)"
              R"("flags":{"door_open":true,"lamp_lit":false},"items":["key"]})"
              "\n");
    // And reads back as it was, with nothing changed.
    const SaveRead back =
        read_save_text(save_text(w.settings, w.names, game), w.settings, w.names, w.exists());
    // Reading back in the same world must give an equal game and an empty list of changes.
    ASSERT_FALSE(back.fault) << *back.fault;
    EXPECT_EQ(back.game, game);
    EXPECT_TRUE(back.changes.empty());
}

TEST(SaveText, AWorldWithoutVersionOrStateWritesNone) {
    const World w = world_from(R"({"name": "Plain", "first_room": "yard.json", "resume": true})");
    // resume alone is enough for the world to save with no state declared; the next world, with
    // neither resume nor state, does not save.
    EXPECT_TRUE(w.settings.saves(w.names));
    EXPECT_FALSE(world_from(R"({"name": "Plain", "first_room": "yard.json"})")
                     .settings.saves(StateDeclarations{}));
    // With no version in the world, the text has no version key at all.
    EXPECT_EQ(save_text(w.settings, w.names, {"yard.json", {}}),
              R"({"format":1,"world":"Plain","room":"yard.json","flags":{},"items":[]})"
              "\n");
}

// A save made in kWorld, read back after the author's edit.
TEST(ReadSave, ForgivesTheAuthorsEdits) {
    const World before = world_from();
    // A single save made before any edit, read back under each edited world below.
    const std::string save = save_text(before.settings, before.names,
                                       {"hall.json", state_of(before.names, {"door_open", "key"})});
    struct Case {
        const char* name;
        World now;
        std::string room;                       // resumed in
        std::initializer_list<const char*> on;  // flags set and items carried after
        std::vector<SaveChange> changes;
    };
    World renamed = edited([](json& d) { d["renames"] = {{"hall.json", "great_hall.json"}}; });
    renamed.rooms = {"yard.json", "great_hall.json"};
    // Renames are chained: hall goes to h2 and h2 to h3, and the case below expects one change
    // straight from hall.json to h3.json.
    World renamed_twice = edited([](json& d) {
        d["renames"] = {{"hall.json", "h2.json"}, {"h2.json", "h3.json"}};
    });
    renamed_twice.rooms = {"yard.json", "h3.json"};
    // The rename leads to a room that does not exist, so the reader falls back to first_room,
    // yard.json.
    World rename_to_nothing = edited([](json& d) { d["renames"] = {{"hall.json", "gone.json"}}; });
    rename_to_nothing.rooms = {"yard.json"};
    // Renames that loop back are not followed forever; the room counts as gone and the game
    // resumes in the first room.
    World rename_in_circle = edited([](json& d) {
        d["renames"] = {{"hall.json", "b.json"}, {"b.json", "hall.json"}};
    });
    rename_in_circle.rooms = {"yard.json"};
    World deleted = world_from();
    deleted.rooms = {"yard.json"};
    // This world keeps the default room set, which still holds hall.json, so the rename is
    // ignored.
    World stale_rename = edited([](json& d) { d["renames"] = {{"hall.json", "yard.json"}}; });

    // Each change's fourth field is true for the flag and item entries and false for the room
    // entries.
    const Case cases[] = {
        {"unchanged", world_from(), "hall.json", {"door_open", "key"}, {}},
        {"flag removed",
         edited([](json& d) { d["flags"].erase("door_open"); }),
         "hall.json",
         {"key"},
         {{Kind::flag_dropped, "door_open", "", true}}},
        {"flag added, set at the start",
         edited([](json& d) { d["flags"]["bell_rung"] = true; }),
         "hall.json",
         {"door_open", "key", "bell_rung"},
         {{Kind::flag_new, "bell_rung", "", true}}},
        {"item removed",
         edited([](json& d) { d["items"].erase("key"); }),
         "hall.json",
         {"door_open"},
         {{Kind::item_dropped, "key", "", true}}},
        {"item added: not carried",
         edited([](json& d) {
             d["items"]["rope"] = {{"name", "Rope"}, {"icon", "r.png"}};
         }),
         "hall.json",
         {"door_open", "key"},
         {}},
        {"flag turned into an item",
         edited([](json& d) {
             d["flags"].erase("door_open");
             d["items"]["door_open"] = {{"name", "Door"}, {"icon", "d.png"}};
         }),
         "hall.json",
         {"key"},
         {{Kind::flag_dropped, "door_open", "", true}}},
        {"room renamed",
         renamed,
         "great_hall.json",
         {"door_open", "key"},
         {{Kind::room_renamed, "hall.json", "great_hall.json", false}}},
        {"room renamed twice",
         renamed_twice,
         "h3.json",
         {"door_open", "key"},
         {{Kind::room_renamed, "hall.json", "h3.json", false}}},
        {"room deleted",
         deleted,
         "yard.json",
         {"door_open", "key"},
         {{Kind::room_gone, "hall.json", "yard.json", false}}},
        {"renamed to a room that is gone too",
         rename_to_nothing,
         "yard.json",
         {"door_open", "key"},
         {{Kind::room_gone, "hall.json", "yard.json", false}}},
        {"renames in a circle",
         rename_in_circle,
         "yard.json",
         {"door_open", "key"},
         {{Kind::room_gone, "hall.json", "yard.json", false}}},
        {"a rename of a room that still exists is not taken",
         stale_rename,
         "hall.json",
         {"door_open", "key"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveRead read = read_save_text(save, c.now.settings, c.now.names, c.now.exists());
        ASSERT_FALSE(read.fault) << *read.fault;
        EXPECT_EQ(read.game.room, c.room);
        // The expected state is built from the new world's names, so a dropped flag or item simply
        // has no bit, and a new flag takes its start value.
        EXPECT_EQ(read.game.state, state_of(c.now.names, c.on));
        EXPECT_EQ(read.changes, c.changes);
        for (const SaveChange& change : read.changes) {
            // Every change must have a sentence to show the player.
            EXPECT_FALSE(describe(change).empty());
        }
    }
}

TEST(ReadSave, RefusesWhatIsNoSaveOfThisWorld) {
    const World w = world_from();
    // Has no version though the world has one, and the final check expects it to be read without
    // fault.
    const std::string good =
        R"({"format":1,"world":"Mill","room":"hall.json","flags":{},"items":[]})";
    struct Case {
        const char* name;
        std::string text;
        const char* fault;  // a part of the sentence
    };
    // The huge case is only spaces, so its fault must come from the size limit and not from
    // parsing.
    const Case cases[] = {
        {"empty", "", "it is empty"},
        {"truncated", good.substr(0, good.size() / 2), "not valid JSON"},
        {"not JSON", "save me", "not valid JSON"},
        {"not UTF-8", "{\"format\":1,\"world\":\"M\xff\"}", "not valid JSON"},
        {"huge", std::string(kMaxSaveBytes + 1, ' '), "larger than 4 MiB"},
        {"an array", "[1]", "not a save"},
        {"no format", R"({"world":"Mill","room":"hall.json","flags":{},"items":[]})",
         "format is missing"},
        {"format a text", R"({"format":"1","world":"Mill"})", "whole number"},
        {"format 0", R"({"format":0,"world":"Mill"})", "whole number"},
        {"format negative", R"({"format":-1,"world":"Mill"})", "whole number"},
        {"format 1.5", R"({"format":1.5,"world":"Mill"})", "whole number"},
        {"newer format", R"({"format":2,"world":"Mill"})", "newer format (2)"},
        {"far newer format", R"({"format":18446744073709551615,"world":"Mill"})", "newer format"},
        {"another world", R"({"format":1,"world":"Other","room":"hall.json"})",
         "another world, 'Other'"},
        {"world a number", R"({"format":1,"world":3})", "world must be a text"},
        {"version a number",
         R"({"format":1,"world":"Mill","version":2,"room":"hall.json","flags":{},"items":[]})",
         "version must be a text"},
        {"no room", R"({"format":1,"world":"Mill","flags":{},"items":[]})", "room must be a text"},
        {"room climbs out", R"({"format":1,"world":"Mill","room":"../../etc/passwd"})",
         "not a room file"},
        {"room absolute", R"({"format":1,"world":"Mill","room":"/etc/passwd"})", "not a room file"},
        {"room with a NUL", R"({"format":1,"world":"Mill","room":"hall.json\u0000x"})",
         "not a room file"},
        {"room with a line feed", R"({"format":1,"world":"Mill","room":"a\nb"})",
         "not a room file"},
        {"flags a list", R"({"format":1,"world":"Mill","room":"hall.json","flags":[],"items":[]})",
         "flags must be"},
        {"flag a number",
         R"({"format":1,"world":"Mill","room":"hall.json","flags":{"lamp_lit":1},"items":[]})",
         "flags 'lamp_lit' must be true or false"},
        {"items an object",
         R"({"format":1,"world":"Mill","room":"hall.json","flags":{},"items":{}})",
         "items must be"},
        {"item a number",
         R"({"format":1,"world":"Mill","room":"hall.json","flags":{},"items":[1]})",
         "items must be"},
    };
    // Each fault must contain its phrase and stay on one line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveRead read = read_save_text(c.text, w.settings, w.names, w.exists());
        ASSERT_TRUE(read.fault);
        EXPECT_NE(read.fault->find(c.fault), std::string::npos) << *read.fault;
        EXPECT_EQ(read.fault->find('\n'), std::string::npos) << "one line";
    }
    EXPECT_FALSE(read_save_text(good, w.settings, w.names, w.exists()).fault);
}

// Accepted names are relative paths whose parts are all non-empty and neither "." nor "..". An
// empty name, a leading slash, a double slash, a trailing slash and a control byte are all
// refused.
TEST(ReadSave, RoomNamesStayInsideTheWorld) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"hall.json", true},    {"wing/hall.json", true},   {"", false},
        {"/hall.json", false},  {"../hall.json", false},    {"wing/../../x.json", false},
        {"./hall.json", false}, {"wing//hall.json", false}, {"wing/", false},
        {"a\x7f.json", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_save_room_name(c.name), c.ok) << c.name;
    }
    // A rename can no more lead out than a save can.
    const std::map<std::string, std::string> renames = {{"old.json", "../outside.json"}};
    // The callback reports the target as present, so only the name check can make follow_renames
    // refuse this rename.
    EXPECT_FALSE(follow_renames(renames, "old.json",
                                [](const std::string& room) { return room != "old.json"; }));
}

// A control character in a renames key is shown escaped, which keeps the fault on one line.
TEST(SaveSettings, WorldKeysAreChecked) {
    const struct {
        const char* world;
        const char* fault;  // nullptr: accepted
    } cases[] = {
        {R"({"name": "W", "first_room": "a.json", "resume": true})", nullptr},
        {R"({"name": "W", "first_room": "a.json", "resume": "yes"})",
         "resume must be true or false"},
        {R"({"name": "W", "first_room": "a.json", "renames": {"a": "b"}})", nullptr},
        {R"({"name": "W", "first_room": "a.json", "renames": ["a"]})", "renames must be an object"},
        {R"({"name": "W", "first_room": "a.json", "renames": {"a": 1}})", "renames.a must be"},
        {R"({"name": "W", "first_room": "a.json", "renames": {"a": "b\n"}})", "renames.a must be"},
        {R"({"name": "W", "first_room": "a.json", "renames": {"a\n": "b"}})", "'a\\x0a'"},
        // The packaging tool's business: a version that is no text is no part of a save.
        {R"({"name": "W", "first_room": "a.json", "version": 2})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        const auto fault = check_world_descriptor(json::parse(c.world));
        if (c.fault == nullptr) {
            EXPECT_FALSE(fault) << *fault;
        } else {
            ASSERT_TRUE(fault);
            EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
        }
    }
}

// Rows by digit: 1 starts again, 2 to 4 save to slots 1 to 3, and 5 to 7 restore slots 1 to 3. For
// example, digit 3 gives save to slot 2 and digit 7 gives restore slot 3. Start again needs two
// choices of its row in a row, and moving away clears the first.
TEST(SaveMenu, KeysOpenChooseAndClose) {
    using D = MenuRow::Does;
    struct Step {
        MenuKey key;
        int digit;
        bool used;
        std::optional<D> chosen;
        int slot;
        bool open_after;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"closed: only F2 is the menu's",
         {{MenuKey::digit, 2, false, {}, 0, false},
          {MenuKey::enter, 0, false, {}, 0, false},
          {MenuKey::close, 0, false, {}, 0, false},
          {MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::toggle, 0, true, {}, 0, false}}},
        {"a digit chooses at once",
         {{MenuKey::toggle, 0, true, {}, 0, true}, {MenuKey::digit, 3, true, D::save, 2, false}}},
        {"restore slot 3 is 7",
         {{MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::digit, 7, true, D::restore, 3, false}}},
        {"a digit past the rows does nothing",
         {{MenuKey::toggle, 0, true, {}, 0, true}, {MenuKey::digit, 9, true, {}, 0, true}}},
        {"down and enter",
         {{MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::down, 0, true, {}, 0, true},
          {MenuKey::enter, 0, true, D::save, 1, false}}},
        {"up wraps to the last row",
         {{MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::up, 0, true, {}, 0, true},
          {MenuKey::enter, 0, true, D::restore, 3, false}}},
        {"start again is chosen twice",
         {{MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::digit, 1, true, {}, 0, true},
          {MenuKey::enter, 0, true, D::start_again, 0, false}}},
        {"moving away forgets the first choice",
         {{MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::enter, 0, true, {}, 0, true},
          {MenuKey::down, 0, true, {}, 0, true},
          {MenuKey::up, 0, true, {}, 0, true},
          {MenuKey::enter, 0, true, {}, 0, true},
          {MenuKey::digit, 1, true, D::start_again, 0, false}}},
        {"escape closes, and the menu opens at the top again",
         {{MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::down, 0, true, {}, 0, true},
          {MenuKey::close, 0, true, {}, 0, false},
          {MenuKey::toggle, 0, true, {}, 0, true},
          {MenuKey::enter, 0, true, {}, 0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveMenu menu;
        // Numbers the steps so a failure names the step it happened on.
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            const MenuAnswer answer = press_menu_key(menu, step.key, step.digit);
            EXPECT_EQ(answer.used, step.used);
            ASSERT_EQ(answer.chosen.has_value(), step.chosen.has_value());
            if (answer.chosen) {
                EXPECT_EQ(answer.chosen->does, *step.chosen);
                EXPECT_EQ(answer.chosen->slot, step.slot);
            }
            EXPECT_EQ(menu.open, step.open_after);
        }
    }
}

// The arrow marks the row under the cursor, here row 2 after one down; an empty slot description
// reads "(empty)".
TEST(SaveMenu, TextMarksTheRowAndSaysWhatEachSlotHolds) {
    SaveMenu menu;
    press_menu_key(menu, MenuKey::toggle);
    press_menu_key(menu, MenuKey::down);
    const std::string text = menu_text(menu, {"hall", "", ""});
    EXPECT_NE(text.find("\u25B8 2  Save to slot 1  (hall)"), std::string::npos) << text;
    EXPECT_NE(text.find("   3  Save to slot 2  (empty)"), std::string::npos) << text;
    EXPECT_NE(text.find("   5  Restore slot 1  (hall)"), std::string::npos) << text;
    press_menu_key(menu, MenuKey::up);
    // Enter on start again arms it, and the text then asks for it to be chosen again.
    press_menu_key(menu, MenuKey::enter);
    EXPECT_NE(menu_text(menu, {"", "", ""}).find("Choose it again"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
