#include <iostream>

#include "commands.hpp"

namespace tarnwick::authoring {

int run_map(const Args&) {
    std::cerr << "tarnwick-world map: not available yet\n";
    return kToolCannotRun;
}

}  // namespace tarnwick::authoring
