// Feeds arbitrary bytes to the descriptor path: the JSON reader and both
// descriptor checks, then reads an accepted descriptor the way the world, the
// rooms, the zone scan and the action results do, so that everything the checks
// let through can be read without an exception.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/descriptorcheck.hpp"
#include "core/interaction.hpp"
#include "core/jsonfile.hpp"
#include "fuzz_support.hpp"

using namespace tarnwick;
using fuzz::expect;
using json = nlohmann::json;

namespace {

// An accepted file name can be opened as named: no NUL cuts it short, and no
// line break splits the log line that reports it.
void expect_file_name(const json& name) {
    for (const char c : name.get_ref<const std::string&>()) {
        expect(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a file name without controls");
    }
}

void read_world(const json& doc) {
    (void)doc["name"].get_ref<const std::string&>();
    expect_file_name(doc["first_room"]);
}

void read_room(const json& doc) {
    expect_file_name(doc["image"]);
    const json& exits = doc["exits"];
    (void)exits_of(exits);
    for (const char* name : {"left", "right", "up", "down", "forward", "backward"}) {
        const auto exit = exits.find(name);
        if (exit != exits.end()) {
            expect_file_name(*exit);
        }
    }
    const auto actions = doc.find("actions");
    if (actions == doc.end()) {
        return;
    }
    for (const json& record : *actions) {
        const KindSet kinds = kinds_of(record);
        expect(icon_for(kinds).has_value() == kinds.any(), "an icon for every record with a kind");
        (void)icon_position(record["rect"], Size{64, 64});
        for (const char* kind : {"look", "use", "go"}) {
            if (!record.contains(kind)) {
                continue;
            }
            const json& entry = record[kind];
            const std::string& result = entry["result"].get_ref<const std::string&>();
            if (result == "text") {
                (void)entry["contents"].get_ref<const std::string&>();
            } else if (result == "exit") {
                expect_file_name(entry["contents"]);
            }
        }
    }
}

// A world descriptor that declares state is also tried as a room of its own
// world: the state rules read what the check lets through, and judge the room
// in the starting state and in the state where everything is set and carried.
void read_state_room(const json& doc) {
    StateDeclarations names;
    expect(!read_state_declarations(doc, names), "an accepted world's state reads");
    if (!names.declared) {
        return;
    }
    if (const auto fault = check_room_descriptor(doc, names)) {
        fuzz::expect_one_line(*fault, "a refused room with state says what is wrong");
        return;
    }
    RoomRules rules;
    expect(!read_room_rules(doc, names, rules), "a checked room's rules read");
    GameState everything;
    everything.flags.set();
    everything.items.set();
    for (const GameState& state : {names.start, everything}) {
        const RoomInState in{rules, state};
        (void)zone_table(doc, in);
        (void)item_zone_table(in);
        (void)exits_of(doc["exits"], in);
        (void)rooms_ahead(doc, in);
        expect_file_name(json(image_in(rules, state)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const JsonRead read = parse_json_text(text);
    if (!read.doc) {
        expect(!read.kind.empty(), "a parse failure names its kind");
        fuzz::expect_one_line(read.message, "a parse failure says what is wrong");
        return 0;
    }
    if (const auto fault = check_world_descriptor(*read.doc)) {
        fuzz::expect_one_line(*fault, "a refused world descriptor says what is wrong");
    } else {
        read_world(*read.doc);
        read_state_room(*read.doc);
    }
    if (const auto fault = check_room_descriptor(*read.doc)) {
        fuzz::expect_one_line(*fault, "a refused room descriptor says what is wrong");
    } else {
        read_room(*read.doc);
    }
    return 0;
}
