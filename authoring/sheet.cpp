#include <iostream>

#include "commands.hpp"

namespace tarnwick::authoring {

int run_sheet(const Args&) {
    std::cerr << "tarnwick-world sheet: not available yet\n";
    return kToolCannotRun;
}

}  // namespace tarnwick::authoring
