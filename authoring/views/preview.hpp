#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/tool.hpp"
#include "core/state.hpp"

// tarnwick-world preview: plays a world from any room in the engine's own
// window, reloading descriptors and pictures as they change on disk.

namespace tarnwick::authoring {

int run_preview(const Args& args);

// The preview's keys for the game state go through the names the world
// declares, flags first, then items, each in the order of their names: the effect
// that changes the name at `index` (sets a flag that is clear and clears one
// that is set, gives an item not carried and takes one carried). Nothing for
// an index past the names.
Effects flip_effect(const StateDeclarations& names, const GameState& state, std::size_t index);

// The state as the preview's overlay shows it, with the name at `selected`
// marked: "flags: > study_lit on, door_unlocked off", "items: key carried".
std::vector<std::string> state_lines(const StateDeclarations& names, const GameState& state,
                                     std::size_t selected);

}  // namespace tarnwick::authoring
