#pragma once

#include <string>
#include <vector>

// The subcommands of tarnwick-world. Each takes the arguments after its own
// name and returns the process's exit status.

namespace tarnwick::authoring {

// Exit statuses shared by the subcommands.
enum ToolStatus : int {
    kToolOk = 0,        // nothing wrong (for check: no error)
    kToolFindings = 1,  // check: the world has errors
    kToolCannotRun = 2  // bad arguments, or no game directory to work on
};

using Args = std::vector<std::string>;

int run_check(const Args& args);    // check.cpp
int run_map(const Args& args);      // map.cpp
int run_sheet(const Args& args);    // sheet.cpp
int run_preview(const Args& args);  // preview.cpp
int run_package(const Args& args);  // package.cpp

// The whole program: dispatches argv[1] to a subcommand.
int run_world_tool(int argc, char** argv);

}  // namespace tarnwick::authoring
