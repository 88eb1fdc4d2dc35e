#pragma once

#include <string>
#include <vector>

// What every subcommand of tarnwick-world has in common: it takes the
// arguments after its own name and returns the process's exit status.

namespace tarnwick::authoring {

// Exit statuses shared by the subcommands.
enum ToolStatus : int {
    kToolOk = 0,        // nothing wrong (for check: no error)
    kToolFindings = 1,  // check: the world has errors
    kToolCannotRun = 2  // bad arguments, or no game directory to work on
};

using Args = std::vector<std::string>;

}  // namespace tarnwick::authoring
