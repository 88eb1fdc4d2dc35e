/*
 * Reads a world's save settings, writes a game as a save document, and reads a save back into a
 * state and a room. read_save_text bounds the text's size and parses it; read_save then checks
 * each field in turn and refuses at the first fault. Flags and items no longer declared are
 * dropped and listed as changes, newly declared flags take their start value, and a room that is
 * gone is followed through the world's renames or replaced by the first room. SaveChange::loses
 * and describe turn each listed change into a verdict and a line of text for the player.
 */
#include "core/save.hpp"

#include <limits>
#include <set>

#include "core/descriptorcheck.hpp"

namespace tarnwick {

namespace {

using json = nlohmann::json;

// The longest room name a save may hold; a path on Linux is at most 4096 bytes.
constexpr std::size_t kMaxRoomName = 4096;
// The most of the JSON reader's message a refusal quotes.
constexpr std::size_t kMaxQuotedError = 200;

}  // namespace

std::optional<std::string> read_save_settings(const json& world, SaveSettings& out) {
    out = SaveSettings{};
    // at() throws when "name" or "first_room" is missing, and get throws when either is not a
    // text.
    out.world = world.at("name").get<std::string>();
    out.first_room = world.at("first_room").get<std::string>();
    // A version that is not a text is ignored rather than refused.
    if (const auto version = world.find("version");
        version != world.end() && version->is_string()) {
        out.version = version->get<std::string>();
    }
    if (const auto resume = world.find("resume"); resume != world.end()) {
        if (!resume->is_boolean()) {
            return std::string("resume must be true or false");
        }
        out.resume = resume->get<bool>();
    }
    const auto renames = world.find("renames");
    if (renames == world.end()) {
        return std::nullopt;
    }
    if (!renames->is_object()) {
        return std::string("renames must be an object of room file names");
    }
    // Both the old name and the new one must be free of control characters; the value must also be
    // a text.
    for (const auto& [from, to] : renames->items()) {
        if (has_control_character(from)) {
            return "renames names " + quote_name(from) +
                   ", which is not a room file name (it holds a control character)";
        }
        if (!to.is_string() || has_control_character(to.get_ref<const std::string&>())) {
            return "renames." + from +
                   " must be a room file name (a text without control characters)";
        }
        out.renames[from] = to.get<std::string>();
    }
    return std::nullopt;
}

bool is_save_room_name(const std::string& name) {
    // Only relative names pass: empty names, names over 4096 bytes, names with control characters
    // and names starting with '/' are refused before the parts are checked.
    if (name.empty() || name.size() > kMaxRoomName || has_control_character(name) ||
        name.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    // Running while start <= size makes a trailing '/' produce a final empty part: "halls/" is
    // refused, as are "a//b" and "a/../b", while "halls/east" passes.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

nlohmann::ordered_json save_json(const SaveSettings& world, const StateDeclarations& names,
                                 const SavedGame& game) {
    using ordered = nlohmann::ordered_json;
    ordered flags = ordered::object();
    // Every declared flag is written, set or not, in declaration order (ordered_json keeps
    // insertion order); items are written only when carried.
    for (std::size_t i = 0; i < names.flags.size(); ++i) {
        flags[names.flags[i]] = static_cast<bool>(game.state.flags[i]);
    }
    ordered items = ordered::array();
    for (std::size_t i = 0; i < names.items.size(); ++i) {
        if (game.state.items[i]) {
            items.push_back(names.items[i]);
        }
    }
    // "format" comes first and "version" only when the world declares one.
    ordered doc = {{"format", kSaveFormat}, {"world", world.world}};
    if (world.version) {
        doc["version"] = *world.version;
    }
    doc["room"] = game.room;
    doc["flags"] = std::move(flags);
    doc["items"] = std::move(items);
    return doc;
}

std::string save_text(const SaveSettings& world, const StateDeclarations& names,
                      const SavedGame& game) {
    // Names are UTF-8 as the world's files hold them; a byte that is not is
    // written as U+FFFD rather than throwing.
    return save_json(world, names, game)
               .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
           "\n";
}

bool SaveChange::loses() const {
    // Dropped flags, dropped items and a lost room lose part of the saved game; a new flag or a
    // renamed room does not.
    switch (kind) {
        case Kind::flag_dropped:
        case Kind::item_dropped:
        case Kind::room_gone:
            return true;
        case Kind::flag_new:
        case Kind::room_renamed:
            return false;
    }
    // Reached only by a kind value outside the enumeration, which is treated as losing.
    return true;
}

std::string describe(const SaveChange& change) {
    switch (change.kind) {
        case SaveChange::Kind::flag_dropped:
            return "flag " + quote_name(change.name) + " is no longer declared: dropped (it was " +
                   (change.value ? "set)" : "not set)");
        case SaveChange::Kind::item_dropped:
            return "item " + quote_name(change.name) +
                   " is no longer declared: dropped (it was carried)";
        case SaveChange::Kind::flag_new:
            return "flag " + quote_name(change.name) + " is new: it starts " +
                   (change.value ? "set" : "not set");
        case SaveChange::Kind::room_renamed:
            return "room " + quote_name(change.name) + " is gone: the renames lead to " +
                   quote_name(change.to);
        case SaveChange::Kind::room_gone:
            return "room " + quote_name(change.name) +
                   " is gone and no rename leads on: the game goes on in the first room, " +
                   quote_name(change.to);
    }
    return "";
}

std::optional<std::string> follow_renames(const std::map<std::string, std::string>& renames,
                                          const std::string& room, const RoomExists& room_exists) {
    std::string at = room;
    std::set<std::string> seen;
    // The saved name itself is tried first, then each rename target, so at most kMaxRenameSteps +
    // 1 names are tried. With renames {"a": "b", "b": "a"} and neither room present, "a" then "b"
    // are tried and "a" comes round again, giving nothing.
    for (int step = 0; step <= kMaxRenameSteps; ++step) {
        if (is_save_room_name(at) && room_exists(at)) {
            return at;
        }
        if (!seen.insert(at).second) {
            return std::nullopt;  // the renames go round in a circle
        }
        const auto next = renames.find(at);
        if (next == renames.end()) {
            return std::nullopt;
        }
        at = next->second;
    }
    return std::nullopt;
}

SaveRead read_save(const json& doc, const SaveSettings& world, const StateDeclarations& names,
                   const RoomExists& room_exists) {
    SaveRead out;
    // The lambda returns a copy of out with the fault set; changes already listed go along with
    // it, so callers must test the fault first.
    auto refuse = [&out](std::string why) {
        out.fault = std::move(why);
        return out;
    };
    if (!doc.is_object()) {
        return refuse("it is not a save (the top level must be an object)");
    }
    const auto format = doc.find("format");
    if (format == doc.end()) {
        return refuse("it is not a save (format is missing)");
    }
    // A positive number is read as unsigned, and may be larger than any long long.
    const bool positive = format->is_number_unsigned();
    // A parsed non-negative integer is stored as unsigned, a negative one as signed: 0 and -3 are
    // refused here, and 1.5 is not an integer at all.
    if (!format->is_number_integer() || (!positive && format->get<long long>() < 1) ||
        (positive && format->get<unsigned long long>() < 1)) {
        return refuse("format must be a whole number from 1");
    }
    // Only an unsigned value can exceed the engine's format; a format above kSaveFormat is refused
    // and quoted in the message.
    if (positive && format->get<unsigned long long>() > static_cast<unsigned>(kSaveFormat)) {
        return refuse("it was written in a newer format (" +
                      format->dump(-1, ' ', false, json::error_handler_t::replace) +
                      ") than this engine reads (" + std::to_string(kSaveFormat) + ")");
    }
    const auto name = doc.find("world");
    if (name == doc.end() || !name->is_string()) {
        return refuse("world must be a text");
    }
    if (name->get_ref<const std::string&>() != world.world) {
        return refuse("it is a save of another world, " +
                      quote_name(name->get_ref<const std::string&>()));
    }
    // A version that is a text is accepted whatever it says; only its type is checked.
    if (const auto version = doc.find("version"); version != doc.end() && !version->is_string()) {
        return refuse("version must be a text");
    }
    const auto room = doc.find("room");
    if (room == doc.end() || !room->is_string()) {
        return refuse("room must be a text");
    }
    const std::string& saved_room = room->get_ref<const std::string&>();
    // The room is checked for shape before any state is read; the quoted name is capped at 200
    // bytes so a long name does not flood the message.
    if (!is_save_room_name(saved_room)) {
        return refuse("room " + quote_name(saved_room.substr(0, 200)) +
                      " is not a room file of the world");
    }
    const auto flags = doc.find("flags");
    if (flags == doc.end() || !flags->is_object()) {
        return refuse("flags must be an object of true and false");
    }
    const auto items = doc.find("items");
    if (items == doc.end() || !items->is_array()) {
        return refuse("items must be an array of item names");
    }

    // Starting from the declared start state means a flag the save lacks keeps its start value.
    GameState state = names.start;
    std::set<std::string> saved_flags;
    for (const auto& [flag, value] : flags->items()) {
        if (!value.is_boolean()) {
            return refuse("flags " + quote_name(flag) + " must be true or false");
        }
        saved_flags.insert(flag);
        const auto known = names.find(flag);
        // A saved name that is undeclared, or declared as an item, is dropped and listed with the
        // value it had.
        if (!known || known->kind != StateName::Kind::flag) {
            out.changes.push_back(
                {SaveChange::Kind::flag_dropped, flag, "", static_cast<bool>(value.get<bool>())});
            continue;
        }
        state.flags[known->index] = value.get<bool>();
    }
    std::set<std::string> dropped_items;
    for (const auto& item : *items) {
        if (!item.is_string()) {
            return refuse("items must be an array of item names");
        }
        const std::string& carried = item.get_ref<const std::string&>();
        const auto known = names.find(carried);
        if (!known || known->kind != StateName::Kind::item) {
            // The set lists an item that is named twice only once; known items are simply set, so
            // duplicates do no harm.
            if (dropped_items.insert(carried).second) {
                out.changes.push_back({SaveChange::Kind::item_dropped, carried, "", true});
            }
            continue;
        }
        state.items[known->index] = true;
    }
    for (std::size_t i = 0; i < names.flags.size(); ++i) {
        // Each declared flag missing from the save is listed as new with the start value it kept.
        if (saved_flags.count(names.flags[i]) == 0) {
            out.changes.push_back({SaveChange::Kind::flag_new, names.flags[i], "",
                                   static_cast<bool>(names.start.flags[i])});
        }
    }

    out.game.state = state;
    // The order is the saved room itself, then the renames, then the world's first room, whose
    // existence is not checked here.
    if (room_exists(saved_room)) {
        out.game.room = saved_room;
    } else if (const auto renamed = follow_renames(world.renames, saved_room, room_exists)) {
        out.game.room = *renamed;
        out.changes.push_back({SaveChange::Kind::room_renamed, saved_room, *renamed, false});
    } else {
        out.game.room = world.first_room;
        out.changes.push_back({SaveChange::Kind::room_gone, saved_room, world.first_room, false});
    }
    return out;
}

std::string save_too_large() {
    // Integer division in MiB, so a limit that is not a whole number of MiB is rounded down in the
    // message.
    return "it is larger than " + std::to_string(kMaxSaveBytes / (std::size_t{1024} * 1024)) +
           " MiB";
}

SaveRead read_save_text(const std::string& text, const SaveSettings& world,
                        const StateDeclarations& names, const RoomExists& room_exists) {
    SaveRead out;
    // Empty and oversized texts are refused before parsing, so the parser never sees more than
    // kMaxSaveBytes.
    if (text.empty()) {
        out.fault = "it is empty";
        return out;
    }
    if (text.size() > kMaxSaveBytes) {
        out.fault = save_too_large();
        return out;
    }
    const JsonRead parsed = parse_json_text(text);
    if (!parsed.doc) {
        // The reader's words without its "[json.exception.parse_error.101] ",
        // and short: what it quotes of the file may be the whole file.
        std::string why = parsed.message;
        // rfind with position 0 tests whether the message starts with the prefix; everything up to
        // and including the first "] " is removed.
        if (why.rfind("[json.exception.", 0) == 0 && why.find("] ") != std::string::npos) {
            why.erase(0, why.find("] ") + 2);
        }
        if (why.size() > kMaxQuotedError) {
            std::size_t cut = kMaxQuotedError;
            // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls at the start of
            // a character: if byte 200 continues a two-byte character, 199 bytes are kept.
            while (cut > 0 && (static_cast<unsigned char>(why[cut]) & 0xC0) == 0x80) {
                --cut;  // never in the middle of a character
            }
            why = why.substr(0, cut) + "...";
        }
        out.fault = "it is not valid JSON (" + why + ")";
        return out;
    }
    return read_save(*parsed.doc, world, names, room_exists);
}

}  // namespace tarnwick
