#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/state.hpp"

// The shape the engine needs of world and room descriptors. A descriptor is
// checked once, when it is loaded; everything downstream trusts it. Keys the
// engine does not read are ignored, a record without any kind is valid (it ends
// the zone scan), and a result other than "text" or "exit" is valid and does
// nothing. A file name (first_room, image, an exit, the contents of an "exit"
// result) must hold no control character.
//
// A world may declare state (flags and items, see state.hpp). Its rooms are
// then checked against those declarations: a condition or an effect naming
// what the world does not declare is refused like any other fault. The rooms of
// a world that declares none are read as they always were.

namespace tarnwick {

// Each returns nothing for a usable descriptor, otherwise one sentence naming
// the offending key, such as "actions[2].rect must be an array of four numbers".
std::optional<std::string> check_world_descriptor(const nlohmann::json& doc);
std::optional<std::string> check_room_descriptor(const nlohmann::json& doc);
// The same for a room of a world with these declarations.
std::optional<std::string> check_room_descriptor(const nlohmann::json& doc,
                                                 const StateDeclarations& names);

// The checks shared with the state rules: a kind entry's result and contents
// (`where` is its key path), and whether a text holds a control character (a
// file name may not).
std::optional<std::string> check_kind_entry(const nlohmann::json& entry, const std::string& where);
bool has_control_character(const std::string& text);

}  // namespace tarnwick
