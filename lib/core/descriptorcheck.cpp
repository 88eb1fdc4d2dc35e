/*
 * Validates world and room descriptors, returning the first fault as one sentence or nothing. A
 * room needs an image file name and an exits object. Each of the six named exits that is a plain
 * text is checked as a file name, and the optional actions array is checked record by record
 * (rect, label, and the look, use and go entries). Exits written as objects, and the state,
 * dissolve and save sections, are handed to the readers from roomrules, dissolve and save. Those
 * readers fill local values that are then discarded, so only their fault text is used.
 */
#include "core/descriptorcheck.hpp"

#include <array>

#include "core/dissolve.hpp"
#include "core/roomrules.hpp"
#include "core/save.hpp"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr std::array<const char*, 6> kExitNames = {"left", "right",   "up",
                                                   "down", "forward", "backward"};
constexpr std::array<const char*, 3> kKinds = {"look", "use", "go"};

// where is a prefix ending in a dot or empty, so where "actions[0].look." and key "result" give
// "actions[0].look.result is missing".
std::optional<std::string> need_text(const json& obj, const char* key, const std::string& where) {
    const auto it = obj.find(key);
    if (it == obj.end()) {
        return where + key + " is missing";
    }
    if (!it->is_string()) {
        return where + key + " must be a text";
    }
    return std::nullopt;
}

std::optional<std::string> need_file_name(const json& obj, const char* key,
                                          const std::string& where) {
    if (auto fault = need_text(obj, key, where)) {
        return fault;
    }
    // need_text has already confirmed the key exists and is a string, so the find and get_ref
    // cannot fail.
    if (has_control_character(obj.find(key)->get_ref<const std::string&>())) {
        return where + key + " must not contain control characters";
    }
    return std::nullopt;
}

std::optional<std::string> check_kind(const json& entry, const std::string& where) {
    if (!entry.is_object()) {
        return where + " must be an object";
    }
    if (auto fault = need_text(entry, "result", where + ".")) {
        return fault;
    }
    const std::string& result = entry["result"].get_ref<const std::string&>();
    // The text check runs first so that a missing or non-text contents is reported with the result
    // named; exit contents then get the file-name check.
    if (result == "text" || result == "exit") {
        if (auto fault = need_text(entry, "contents", where + ".")) {
            return *fault + " when result is \"" + result + "\"";
        }
    }
    if (result == "exit") {
        if (auto fault = need_file_name(entry, "contents", where + ".")) {
            return *fault + " when result is \"exit\"";
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_record(const json& record, const std::string& where) {
    if (!record.is_object()) {
        return where + " must be an object";
    }
    const auto rect = record.find("rect");
    if (rect == record.end()) {
        return where + ".rect is missing";
    }
    // Any JSON numbers are accepted, integer or not; their order and size are not compared here.
    bool four_numbers = rect->is_array() && rect->size() == 4;
    if (four_numbers) {
        for (const json& n : *rect) {
            four_numbers = four_numbers && n.is_number();
        }
    }
    if (!four_numbers) {
        return where + ".rect must be an array of four numbers";
    }
    const auto label = record.find("label");
    if (label != record.end() && !label->is_string()) {
        return where + ".label must be a text";
    }
    // Each kind is optional; a record offering none of them still passes this check.
    for (const char* kind : kKinds) {
        const auto entry = record.find(kind);
        if (entry != record.end()) {
            if (auto fault = check_kind(*entry, where + "." + kind)) {
                return fault;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// A file name is joined to the world directory and opened. A NUL would cut the
// path short and open another file than the one named; a line break or another
// control character would split the log line that reports the name.
bool has_control_character(const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> check_kind_entry(const json& entry, const std::string& where) {
    return check_kind(entry, where);
}

std::optional<std::string> check_world_descriptor(const json& doc) {
    if (!doc.is_object()) {
        return std::string("the top level must be an object");
    }
    if (auto fault = need_text(doc, "name", "")) {
        return fault;
    }
    if (auto fault = need_file_name(doc, "first_room", "")) {
        return fault;
    }
    const auto one_tap = doc.find("one_tap_acts");
    if (one_tap != doc.end() && !one_tap->is_boolean()) {
        return std::string("one_tap_acts must be true or false");
    }
    // dissolve, names and saving are scratch outputs: only the readers' fault strings matter here.
    int dissolve = 0;
    if (auto fault = read_world_dissolve(doc, dissolve)) {
        return fault;
    }
    StateDeclarations names;
    if (auto fault = read_state_declarations(doc, names)) {
        return fault;
    }
    SaveSettings saving;
    return read_save_settings(doc, saving);
}

std::optional<std::string> check_room_descriptor(const json& doc) {
    // Checks a room with a default-constructed StateDeclarations.
    return check_room_descriptor(doc, StateDeclarations{});
}

std::optional<std::string> check_room_descriptor(const json& doc, const StateDeclarations& names) {
    if (!doc.is_object()) {
        return std::string("the top level must be an object");
    }
    if (auto fault = need_file_name(doc, "image", "")) {
        return fault;
    }
    const auto exits = doc.find("exits");
    if (exits == doc.end()) {
        return std::string("exits is missing");
    }
    if (!exits->is_object()) {
        return std::string("exits must be an object");
    }
    for (const char* name : kExitNames) {
        const auto exit = exits->find(name);
        // An exit may be an object too (with a label or a sound, or in a
        // world with state a condition): the room rules read those below.
        const bool read_below =
            exit != exits->end() && !exit->is_string() && (names.declared || exit->is_object());
        if (exit != exits->end() && !read_below) {
            if (auto fault = need_file_name(*exits, name, "exits.")) {
                return fault;
            }
        }
    }
    const auto actions = doc.find("actions");
    if (actions != doc.end()) {
        if (!actions->is_array()) {
            return std::string("actions must be an array");
        }
        // The index goes into the message, so the second record lacking a rect reports
        // "actions[1].rect is missing".
        for (std::size_t i = 0; i < actions->size(); ++i) {
            if (auto fault = check_record((*actions)[i], "actions[" + std::to_string(i) + "]")) {
                return fault;
            }
        }
    }
    RoomRules rules;
    // Any exit forms and rules not checked above are left to read_room_rules, whose fault, if any,
    // is returned as is.
    return read_room_rules(doc, names, rules);
}

}  // namespace tarnwick
