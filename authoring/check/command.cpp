/*
 * Runs the checker from the command line and prints its report. run_check reads the options into a
 * CheckOptions, calls check_game_dir with a progress line, and, when --saves is given, loads and
 * scans the game directory again to judge the saves against it. The report is then written as
 * compiler-style text lines with a summary, or as one JSON document. When the checker cannot run,
 * where_to_run may add a hint naming a better folder. The error count picks the exit status.
 */
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "check/checker.hpp"
#include "check/saves.hpp"
#include "common/progress.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"

// tarnwick-world check: the command line, and the report as text or JSON.

namespace tarnwick::authoring {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The switch names every enumerator; the final return only serves a value outside them, such as a
// cast integer, which prints as "error".
const char* severity_name(Severity s) {
    switch (s) {
        case Severity::note:
            return "note";
        case Severity::warning:
            return "warning";
        case Severity::error:
            return "error";
    }
    return "error";
}

// A linear count over all diagnostics, made afresh on each call; the printers call it once per
// severity.
int CheckReport::count(Severity s) const {
    return static_cast<int>(std::count_if(diagnostics.begin(), diagnostics.end(),
                                          [s](const Diagnostic& d) { return d.severity == s; }));
}

std::string format_diagnostic(const Diagnostic& d) {
    std::string out = d.file + ":";
    if (d.line > 0) {
        out += std::to_string(d.line) + ":" + std::to_string(d.column) + ":";
    }
    // File names and messages quote the world: a line break or an escape
    // sequence in a name must not start a line or reach the terminal.
    return terminal_safe(out + " " + severity_name(d.severity) + ": " + d.message + " [" + d.check +
                         "]");
}

namespace {

// The document has three parts: the diagnostics, a summary of counts, and the access counts for
// players without a mouse.
void print_json(const CheckReport& report, std::ostream& out) {
    json doc;
    doc["diagnostics"] = json::array();
    for (const Diagnostic& d : report.diagnostics) {
        doc["diagnostics"].push_back({{"file", d.file},
                                      {"line", d.line},
                                      {"column", d.column},
                                      {"severity", severity_name(d.severity)},
                                      {"check", d.check},
                                      {"message", d.message},
                                      {"key_path", d.key_path}});
    }
    doc["summary"] = {{"rooms", report.rooms},
                      {"pictures", report.pictures},
                      {"errors", report.count(Severity::error)},
                      {"warnings", report.count(Severity::warning)},
                      {"notes", report.count(Severity::note)}};
    doc["access"] = {{"unlabelled_zones", report.unlabelled_zones},
                     {"unlabelled_exits", report.unlabelled_exits},
                     {"small_zones", report.small_zones}};
    // The saves count only appears after --saves; otherwise it stays at -1 and is left out.
    if (report.saves >= 0) {
        doc["summary"]["saves"] = report.saves;
    }
    // Indented by two spaces and not forced to ASCII; the replace handler puts U+FFFD in place of
    // invalid UTF-8 from the world's text, where the library would otherwise throw.
    out << doc.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// plural(1, "room") gives "1 room"; plural(0, "room") gives "0 rooms".
std::string plural(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

const char* kCheckUsage =
    "usage: tarnwick-world check [--format text|json] [--werror] [--deep] [--labels] [--touch]\n"
    "                            [--saves DIR]\n"
    "                            [GAME_DIR]\n"
    "\n"
    "Reports every mistake in the game directory GAME_DIR (default: the current\n"
    "directory) as FILE:LINE:COLUMN: error|warning|note: MESSAGE [CHECK].\n"
    "\n"
    "  --format json  print the diagnostics and the summary as one JSON document\n"
    "  --werror       report warnings as errors\n"
    "  --deep         also decode every picture, to find truncated or corrupt files\n"
    "  --labels       a note for each zone and exit without a label\n"
    "  --touch        a warning for each zone smaller than a fingertip (48 pixels)\n"
    "  --saves DIR    also say what each save in DIR (*.json) would lose against\n"
    "                 the world as it is now: flags and items dropped, rooms gone\n"
    "\n"
    "exit status: 0 no error, 1 errors found, 2 the checker cannot run\n"
    "(bad arguments, or no config.json in GAME_DIR)\n";

// Where to run the checker when dir holds no config.json: the nearest
// folder above that holds one, or, for a world directory, the folder above.
std::optional<std::string> where_to_run(const std::string& dir) {
    // The error_code overloads keep a file system failure from throwing; a failed test simply
    // counts as false.
    std::error_code ec;
    // When config.json exists here, the reason from the checker already explains the failure, so
    // no hint is given.
    if (fs::exists(fs::path(dir) / "config.json", ec)) {
        return std::nullopt;  // there, but unreadable: the reason says why
    }
    fs::path up = fs::path(dir);
    // At most eight levels up, each by appending ".."; for "a/b", the first level tests
    // "a/b/../config.json", shown as "a/config.json" once normalised.
    for (int level = 1; level <= 8; ++level) {
        up /= "..";
        if (fs::is_regular_file(up / "config.json", ec)) {
            const std::string there = up.lexically_normal().generic_string();
            std::string hint =
                fs::exists(fs::path(dir) / "world.json", ec) ? "this is a world directory; " : "";
            hint += "the game directory is the one that holds config.json: run the check in ";
            hint += there;
            hint += ", or give it: tarnwick-world check ";
            hint += there;
            return hint;
        }
        // At the root of the file system, ".." is the same folder, so climbing further would find
        // nothing new.
        if (fs::equivalent(up, up / "..", ec)) {
            break;  // the root of the file system
        }
    }
    // No config.json within reach, but world.json here: the hint says what to look for without
    // naming a folder.
    if (fs::exists(fs::path(dir) / "world.json", ec)) {
        return std::string(
            "this is a world directory: run the check in the game directory, which holds "
            "config.json, images/ and this directory");
    }
    return std::nullopt;
}

}  // namespace

int run_check(const Args& args) {
    CheckOptions options;
    bool as_json = false;
    std::optional<std::string> root;
    std::optional<std::string> saves;
    // Options may come in any order and take their value either as the next argument or after '='.
    // --help stops at once with success, whatever came before it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kCheckUsage;
            return kToolOk;
        }
        if (a == "--werror") {
            options.werror = true;
        } else if (a == "--deep") {
            options.deep = true;
        } else if (a == "--labels") {
            options.labels = true;
        } else if (a == "--touch") {
            options.touch = true;
        } else if (a == "--saves" || a.rfind("--saves=", 0) == 0) {
            if (a == "--saves") {
                if (i + 1 >= args.size()) {
                    std::cerr << "tarnwick-world check: --saves needs a folder\n";
                    return kToolCannotRun;
                }
                saves = args[++i];
            } else {
                // Drops the 8 characters of "--saves="; "--saves=" alone gives an empty folder
                // name.
                saves = a.substr(8);
            }
        } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
            std::string value;
            if (a == "--format") {
                if (i + 1 >= args.size()) {
                    std::cerr << "tarnwick-world check: --format needs text or json\n";
                    return kToolCannotRun;
                }
                value = args[++i];
            } else {
                // Drops the 9 characters of "--format=".
                value = a.substr(9);
            }
            if (value != "text" && value != "json") {
                std::cerr << "tarnwick-world check: --format is text or json, not '"
                          << terminal_safe(value) << "'\n";
                return kToolCannotRun;
            }
            as_json = value == "json";
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tarnwick-world check: unknown option '" << terminal_safe(a) << "'\n\n"
                      << kCheckUsage;
            return kToolCannotRun;
        } else if (root) {
            std::cerr << "tarnwick-world check: one game directory only\n\n" << kCheckUsage;
            return kToolCannotRun;
        } else {
            root = a;
        }
    }
    CheckReport report;
    std::string cannot_run;
    Progress progress("check", "rooms", 0);
    const bool checked = check_game_dir(root.value_or("."), options, report, cannot_run, &progress);
    // The progress line is ended before any message or report is written, so the two do not mix on
    // the terminal.
    progress.finish();
    // False only when no config.json could be read; an invalid or refused config.json comes back
    // as diagnostics in the report instead.
    if (!checked) {
        std::cerr << "tarnwick-world check: cannot check "
                  << terminal_safe(root.value_or(".") + ": " + cannot_run) << "\n";
        if (const auto hint = where_to_run(root.value_or("."))) {
            std::cerr << "tarnwick-world check: " << terminal_safe(*hint) << "\n";
        }
        return kToolCannotRun;
    }
    if (saves) {
        // The saves are judged against the world as the engine reads it.
        const GameDirLoad load = load_game_dir(root.value_or("."));
        // When the engine refuses the game directory, the saves are not judged; the check above
        // has already reported why.
        if (load.game) {
            const WorldGraph graph = scan_world(*load.game);
            std::string why;
            // A saves folder that cannot be read stops the command with the cannot-run status, and
            // no report is printed.
            if (!check_saves(*load.game, graph, *saves, options, report, why)) {
                std::cerr << "tarnwick-world check: " << terminal_safe(why) << "\n";
                return kToolCannotRun;
            }
        }
    }
    if (as_json) {
        print_json(report, std::cout);
    } else {
        for (const Diagnostic& d : report.diagnostics) {
            std::cout << format_diagnostic(d) << "\n";
        }
        // Without saves this reads "checked 3 rooms and 2 pictures: ..."; with them, "checked 3
        // rooms, 2 pictures and 1 save: ...".
        std::cout << "checked " << plural(report.rooms, "room")
                  << (report.saves >= 0 ? ", " : " and ") << plural(report.pictures, "picture");
        if (report.saves >= 0) {
            std::cout << " and " << plural(report.saves, "save");
        }
        std::cout << ": " << plural(report.count(Severity::error), "error") << ", "
                  << plural(report.count(Severity::warning), "warning") << ", "
                  << plural(report.count(Severity::note), "note") << "\n";
    }
    // Only errors decide the status. Warnings count here only when --werror has made the checker
    // report them as errors.
    return report.count(Severity::error) > 0 ? kToolFindings : kToolOk;
}

}  // namespace tarnwick::authoring
