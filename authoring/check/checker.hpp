#pragma once

#include <string>
#include <vector>

#include "common/gamedir.hpp"
#include "common/tool.hpp"

// The world checker: every mistake in a game directory that the engine would
// refuse, or would accept and then do something the author did not mean, found
// before anyone plays. It judges with the engine's own code (configuration and
// descriptor checks, navigation geometry, zone scan, picture probe and
// decoder) and adds only what the engine never needs to know: which rooms are
// reached, near-miss keys, shapes of rectangles.

namespace tarnwick::authoring {

// tarnwick-world check.
int run_check(const Args& args);

enum class Severity { note, warning, error };

const char* severity_name(Severity s);  // "note", "warning", "error"

struct Diagnostic {
    // The file as the engine opens it from the game directory
    // ("test_world/room01.json", "config.json").
    std::string file;
    // 1-based line and column (in characters) of the offending key or value;
    // 0 when the diagnostic has no place in the text (a file that is missing).
    int line = 0;
    int column = 0;
    Severity severity = Severity::warning;
    std::string check;     // its name in the docs: "broken-exit", "unknown-key", ...
    std::string message;   // one sentence naming the key path and what to change
    std::string key_path;  // "exits.left", "actions[2].go.contents"; "" for the whole file
    // The room the diagnostic is about, as a WorldGraph::rooms key (room_key of
    // its file name); "" for config.json and world.json.
    std::string room;
};

struct CheckOptions {
    bool deep = false;    // also decode every picture with the engine's decoder
    bool werror = false;  // report warnings as errors
    bool labels = false;  // a note for each zone and exit without a label
    bool touch = false;   // a warning for each zone smaller than a fingertip
};

struct CheckReport {
    std::vector<Diagnostic> diagnostics;  // in a stable order: file by file, then by position
    int rooms = 0;                        // room descriptors read
    int pictures = 0;                     // distinct room pictures probed
    // For players without a mouse: the zones the keyboard's focus reaches and
    // the exits that have no label, and those zones smaller than a fingertip
    // (kFingerPixels), counted whether or not --labels and --touch list them.
    int unlabelled_zones = 0;
    int unlabelled_exits = 0;
    int small_zones = 0;
    int saves = -1;                       // saves read (check --saves); -1: not asked
    int count(Severity s) const;
};

class Progress;

// Checks a game directory whose config.json load_game_dir() accepted. A
// progress line, when given, counts the rooms read and then those checked.
CheckReport check_world(const GameDir& game, const CheckOptions& options,
                        Progress* progress = nullptr);

// The same, on a world already scanned (best with scan_world's keep_text, so
// that no descriptor is read twice).
CheckReport check_world(const GameDir& game, const WorldGraph& graph, const CheckOptions& options,
                        Progress* progress = nullptr);

// Checks the game directory at root from its config.json on. A config.json that
// is no valid JSON or that the engine refuses is reported as an error at its
// position. Returns false, with the reason in cannot_run, when there is no
// config.json to read at all.
bool check_game_dir(const std::string& root, const CheckOptions& options, CheckReport& report,
                    std::string& cannot_run, Progress* progress = nullptr);

// One diagnostic as compilers write it: FILE:LINE:COLUMN: SEVERITY: MESSAGE [CHECK].
std::string format_diagnostic(const Diagnostic& d);

}  // namespace tarnwick::authoring
