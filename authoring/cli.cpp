/*
 * Turns argv into one subcommand run: with no command it prints usage to stderr and fails, help
 * words print usage to stdout, "package" with "--web" anywhere after it goes to run_web_package,
 * and otherwise the name is matched exactly against a fixed table whose entry gets every argument
 * after the name.
 */
#include "cli.hpp"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "check/checker.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "shipping/package.hpp"
#include "shipping/webpackage.hpp"
#include "views/map.hpp"
#include "views/preview.hpp"
#include "views/sheet.hpp"

namespace tarnwick::authoring {

namespace {

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* summary;
};

// Usage lists the commands in this order, and dispatch takes the first entry whose name matches
// exactly.
constexpr Command kCommands[] = {
    {"check", run_check, "report every mistake in a world before anyone plays it"},
    {"map", run_map, "draw the graph of rooms and exits"},
    {"sheet", run_sheet, "draw each room with its regions and zones laid over it"},
    {"preview", run_preview, "play a world from any room, reloading files as they change"},
    {"package", run_package, "make a checked world into a Debian package and an archive"},
};

void usage(std::ostream& out) {
    out << "usage: tarnwick-world <command> [arguments]\n\ncommands:\n";
    for (const Command& c : kCommands) {
        out << "  " << c.name;
        // Pads each name to ten columns so the summaries line up; "check" gets five spaces.
        for (std::size_t i = std::strlen(c.name); i < 10; ++i) {
            out << ' ';
        }
        out << c.summary << "\n";
    }
    out << "\n'tarnwick-world <command> --help' describes one command.\n";
}

}  // namespace

int run_world_tool(int argc, char** argv) {
    if (argc < 2) {
        usage(std::cerr);
        return kToolCannotRun;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        usage(std::cout);
        return kToolOk;
    }
    // `package --web` makes a web page rather than a package (webpackage.cpp).
    if (name == "package") {
        // "--web" may stand anywhere after "package", and it stays in the arguments handed on.
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--web") == 0) {
                return run_web_package(Args(argv + 2, argv + argc));
            }
        }
    }
    for (const Command& c : kCommands) {
        if (name == c.name) {
            return c.run(Args(argv + 2, argv + argc));
        }
    }
    // An unknown name is echoed to stderr through terminal_safe, followed by the usage.
    std::cerr << "tarnwick-world: '" << terminal_safe(name) << "' is not a command\n\n";
    usage(std::cerr);
    return kToolCannotRun;
}

}  // namespace tarnwick::authoring
