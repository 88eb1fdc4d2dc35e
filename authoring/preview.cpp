/*
 * Reports that preview is not available yet and returns the cannot-run exit code.
 */
#include <iostream>

#include "commands.hpp"

namespace tarnwick::authoring {

int run_preview(const Args&) {
    std::cerr << "tarnwick-world preview: not available yet\n";
    return kToolCannotRun;
}

}  // namespace tarnwick::authoring
