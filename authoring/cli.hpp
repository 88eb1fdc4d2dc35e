#pragma once

// The whole of tarnwick-world: dispatches argv[1] to a subcommand of one of
// the command families (check/, views/, shipping/).

namespace tarnwick::authoring {

int run_world_tool(int argc, char** argv);

}  // namespace tarnwick::authoring
