#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The shape the engine needs of world and room descriptors. A descriptor is
// checked once, when it is loaded; everything downstream trusts it. Keys the
// engine does not read are ignored, a record without any kind is valid (it ends
// the zone scan), and a result other than "text" or "exit" is valid and does
// nothing. A file name (first_room, image, an exit, the contents of an "exit"
// result) must hold no control character.

namespace tarnwick {

// Each returns nothing for a usable descriptor, otherwise one sentence naming
// the offending key, such as "actions[2].rect must be an array of four numbers".
std::optional<std::string> check_world_descriptor(const nlohmann::json& doc);
std::optional<std::string> check_room_descriptor(const nlohmann::json& doc);

}  // namespace tarnwick
