// tarnwick-world: the authoring program. Checks, maps, draws and previews a
// game world with the engine's own rules, so that what it reports is what the
// engine does.

#include "cli.hpp"

int main(int argc, char** argv) {
    return tarnwick::authoring::run_world_tool(argc, argv);
}
