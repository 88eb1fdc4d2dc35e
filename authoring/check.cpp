/*
 * Reports on standard error that the check command is not available yet, and returns
 * kToolCannotRun.
 */
#include <iostream>

#include "commands.hpp"

namespace tarnwick::authoring {

int run_check(const Args&) {
    std::cerr << "tarnwick-world check: not available yet\n";
    return kToolCannotRun;
}

}  // namespace tarnwick::authoring
