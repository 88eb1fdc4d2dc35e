#pragma once

#include <string>

#include "check/checker.hpp"

// check --saves DIR: what each save in a folder would lose against the world
// as it is now, read by the engine's own save reader.

namespace tarnwick::authoring {

// Appends a diagnostic for each change reading each "*.json" file of dir as a
// save would make (or for its refusal), and counts the saves in report.
// Returns false, with the reason, when dir is no folder that can be read.
bool check_saves(const GameDir& game, const WorldGraph& graph, const std::string& dir,
                 const CheckOptions& options, CheckReport& report, std::string& cannot_run);

}  // namespace tarnwick::authoring
