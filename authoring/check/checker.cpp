/*
 * Checks a game folder and its world for the mistakes an author makes, and collects them in a
 * CheckReport of diagnostics, each with a file, position, key path, severity and check name.
 * check_game_dir loads the game directory; when that fails it reports only what stops config.json.
 * check_world scans the world into a WorldGraph and hands it to a Checker, whose run goes through
 * config keys, indicator pictures, package files, state pictures, sounds and world.json, then each
 * room in link order. add_state_search then adds what a search over the world's reachable states
 * finds. Positions come from JsonPositions built over each file's text, and the diagnostics are
 * finally sorted file by file, then by line and column.
 */
#include "check/checker.hpp"

#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "check/nearmiss.hpp"
#include "check/reach.hpp"
#include "check/statesearch.hpp"
#include "common/jsonpos.hpp"
#include "common/progress.hpp"
#include "common/safetext.hpp"
#include "common/tool.hpp"
#include "core/configcheck.hpp"
#include "core/descriptorcheck.hpp"
#include "core/input.hpp"
#include "core/interaction.hpp"
#include "core/jsonfile.hpp"
#include "core/roomrules.hpp"
#include "core/save.hpp"
#include "core/strip.hpp"
#include "engine/boxfit.hpp"
#include "engine/startup.hpp"
#include "picture/picture.hpp"
#include "sound/source.hpp"
#include "text/textlayout.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The six exit names a room's exits object may hold. check_room reports any other key there as
// unknown-exit, and check_access walks the exits in this order, so its notes follow it.
constexpr std::array<const char*, 6> kExitNames = {"left", "right",   "up",
                                                   "down", "forward", "backward"};
// The three kinds a record can perform, in the order every record loop visits them. check_zones
// also maps each of these names to its flag in a KindSet.
constexpr std::array<const char*, 3> kKinds = {"look", "use", "go"};

// The parts joined, for messages built in loops.
std::string cat(std::initializer_list<std::string_view> parts) {
    // Appending each part to one string gives the same text as a chain of + on std::string, for
    // any number of parts.
    std::string out;
    for (const std::string_view part : parts) {
        out.append(part);
    }
    return out;
}

std::string quoted(const std::string& s) {
    // Dumps the name as a JSON string, so it comes out in double quotes with escapes. Invalid
    // UTF-8 bytes are replaced rather than thrown on, so any name taken from a file can be quoted
    // in a message.
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string record_path(std::size_t i) {
    // The key path of the i-th action record, as JsonPositions and the messages name it:
    // record_path(2) is "actions[2]".
    return "actions[" + std::to_string(i) + "]";
}

std::string number_text(double v) {
    // Whole numbers below 1e15 in magnitude print without a decimal part, so 40.0 shows as "40".
    // Anything else, such as 12.5 or an infinity, goes through the stream's default formatting.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        return std::to_string(static_cast<long long>(v));
    }
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string ratio_text(double r) {
    char buf[32];
    // Three decimals, so 1920/1080 reads "1.778". The 32-byte buffer holds any ratio this format
    // prints for a window or picture size.
    std::snprintf(buf, sizeof buf, "%.3f", r);
    return buf;
}

// ---------------------------------------------------------------------------
// Reading a descriptor with its positions

struct JsonDoc {
    // Set only when the file was read and parsed. Otherwise it stays empty, and failure, problem
    // and problem_at describe what went wrong.
    std::optional<json> doc;
    // Key and value positions of the parsed text. They are left at their defaults when parsing
    // failed, and lookups against them then give default positions.
    JsonPositions pos;
    // Copied from the reader. A parse failure is the case explain_parse_failure refines, and an
    // open failure is the case check_game_dir takes as nothing to check.
    JsonFailure failure = JsonFailure::none;
    std::string problem;  // what went wrong, without the reader's prefix
    TextPos problem_at;   // where, for a parse failure
    // The problem is said in the author's terms ("JSON has no comments"), not
    // the reader's, and needs no "not valid JSON" before it.
    bool explained = false;
};

// The position of the byte at `at`, as TextPos counts it.
TextPos position_of(const std::string& text, std::size_t at) {
    // A newline moves to the next line at column 1. Only bytes whose top two bits are not 10 (the
    // UTF-8 continuation pattern) advance the column, so a two-byte character counts as one
    // column.
    TextPos p;
    // A leading three-byte mark, when present, is skipped so that it does not count as a column of
    // the first line.
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++p.column;
        }
    }
    return p;
}

bool not_before(TextPos a, TextPos b) {
    // True when a is at or after b, comparing line first, then column. It lets a cause be blamed
    // only when the reader stopped there or later.
    return std::make_pair(a.line, a.column) >= std::make_pair(b.line, b.column);
}

// The two causes of a parse failure an author most often meets, which the
// reader words as an "invalid literal": a file saved in another encoding than
// UTF-8, and a comment. Said at their own place, when the reader stopped
// there or after it.
void explain_parse_failure(const std::string& text, JsonDoc& out) {
    const auto byte = [&](std::size_t i) {
        // Indexes past the end read as 0, so the two-byte tests below are defined for files of
        // zero or one byte.
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    // Either UTF-16 mark, in either byte order, or a zero byte among the first two bytes of a file
    // of two bytes or more. This cause is set at the default TextPos, whatever position the
    // reader's own message gave.
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) ||
        (text.size() >= 2 && (byte(0) == 0 || byte(1) == 0))) {
        out.problem =
            "not UTF-8: the file is saved as UTF-16 (or another encoding of two bytes a "
            "character); save it as UTF-8";
        out.problem_at = TextPos{};
        out.explained = true;
        return;
    }
    // Walks the text one character at a time through shown_step. The first invalid sequence is
    // blamed only if the reader stopped there or later; otherwise the walk ends, and the comment
    // test below still runs.
    for (std::size_t i = 0; i < text.size();) {
        const text::Utf8Step step = shown_step(text, i);
        if (!step.ok) {
            const TextPos at = position_of(text, i);
            if (not_before(out.problem_at, at)) {
                char hex[8];
                // The eight-byte buffer takes "0x", two hex digits and the terminator; a byte of
                // value 233 prints as 0xE9.
                std::snprintf(hex, sizeof hex, "0x%02X", byte(i));
                out.problem = std::string("not UTF-8: the byte ") + hex +
                              " here is no UTF-8 (the file is saved in another encoding, such as "
                              "Latin-1 or Windows-1252); save it as UTF-8";
                out.problem_at = at;
                out.explained = true;
                return;
            }
            break;
        }
        i += step.len;
    }
    // The first slash outside a string: nothing in JSON starts with one.
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so an escaped quote does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '/') {
            const TextPos at = position_of(text, i);
            if ((byte(i + 1) == '/' || byte(i + 1) == '*') && not_before(out.problem_at, at)) {
                out.problem = "JSON has no comments: remove it";
                out.problem_at = at;
                out.explained = true;
            }
            return;
        }
    }
}

JsonDoc read_descriptor(const std::string& fs_file) {
    // Reads and parses the file through read_json_file, keeping its text so that positions can be
    // indexed. On failure doc stays empty and problem is filled in, with its position taken back
    // out of the reader's message and, for a parse failure, a plainer cause where one is found.
    JsonDoc out;
    std::string text;
    JsonRead read = read_json_file(fs_file, text);
    out.failure = read.failure;
    if (!read.doc) {
        // "parse error at line 3, column 5: ...", in characters.
        out.problem = json_problem(read, fs_file);
        // json_message_position recovers the line and column from the message text. When it finds
        // none, problem_at keeps its default, which the not_before tests in explain_parse_failure
        // then compare against.
        if (const auto at = json_message_position(out.problem)) {
            out.problem_at = *at;
        }
        if (read.failure == JsonFailure::parse) {
            explain_parse_failure(text, out);
        }
        return out;
    }
    out.pos = JsonPositions(text);
    out.doc = std::move(read.doc);
    return out;
}

// A parse failure's message, with what it leads to.
std::string syntax_message(const JsonDoc& read, const std::string& consequence) {
    // An explained cause stands alone; the reader's own problem gets the "not valid JSON: "
    // prefix. An empty consequence adds nothing, which is how world.json's syntax error is worded.
    const std::string what = read.explained ? read.problem : "not valid JSON: " + read.problem;
    return consequence.empty() ? what : what + "; " + consequence;
}

// The key path that a descriptor or configuration check's sentence names:
// "actions[2].rect must be ..." names actions[2].rect; "the top level ..."
// names the whole file; "the section "gui" is missing" names gui.
std::string fault_path(const std::string& fault) {
    const std::string section = "the section \"";
    // If the section name has no closing quote, the sentence falls through to the "the " rule and
    // names the whole file. A sentence with no space at all is returned whole as its path.
    if (fault.rfind(section, 0) == 0) {
        const std::size_t end = fault.find('"', section.size());
        if (end != std::string::npos) {
            return fault.substr(section.size(), end - section.size());
        }
    }
    if (fault.rfind("the ", 0) == 0) {
        return "";
    }
    return fault.substr(0, fault.find(' '));
}

// ---------------------------------------------------------------------------
// The checker

// Known keys of each kind of object, for near misses.
const std::vector<std::string> kRoomKeys = {"image",    "exits",    "actions",
                                            "ambience", "dissolve", "ending"};
// Records and kind entries are checked strictly against these lists by strict_keys, so every key
// outside them is reported, not only near misses.
const std::vector<std::string> kRecordKeys = {"rect", "look", "use", "go"};
const std::vector<std::string> kKindKeys = {"result", "contents", "sound"};
// The top-level keys of world.json. Only near misses of these are warned about, through
// unknown_keys.
const std::vector<std::string> kWorldKeys = {
    "name",         "first_room", "flags",   "items",   "nothing_happens",
    "one_tap_acts", "dissolve",   "version", "renames", "resume"};
// The keys a world with state adds to rooms, records and kind entries.
const std::vector<std::string> kRoomStateKeys = {"image",    "exits",    "actions", "ending",
                                                 "variants", "ambience", "dissolve"};
// Used in place of the plain lists when the world declares state. A world without state therefore
// gets a report for "when" or "id" on a record, since its plain lists lack them.
const std::vector<std::string> kRecordStateKeys = {"rect", "look", "use", "go",
                                                   "when", "id",   "with"};
const std::vector<std::string> kKindStateKeys = {"result", "contents", "when",     "set",  "clear",
                                                 "give",   "take",     "variants", "sound"};
// The two results the checker treats as doing something. Any other value is warned as
// result-value, with a near miss from this list when there is one.
const std::vector<std::string> kResults = {"text", "exit"};
// Known keys per config.json section, with "" standing for the top level. Sections listed at the
// top level but without an entry here, such as world or saves, have their contents left unchecked.
const std::map<std::string, std::vector<std::string>> kConfigKeys = {
    {"", {"window", "navigation", "gui", "world", "log", "sound", "saves"}},
    {"window", {"size"}},
    {"navigation",
     {"indicator_size", "edge_margin_width", "edge_region_breadth", "forward_region_width",
      "indicator_padding"}},
    {"gui", {"textbox_margin_sides", "textbox_margin_bottom", "textbox_height"}},
    {"log", {"level", "stdout", "file", "wait_on_critical"}},
    {"sound", {"volume", "mute"}},
};

// The navigation region that offers each exit, used in exit-blocked messages. forward, backward
// and any name not tested here all fall to the centre box.
const char* region_name(const std::string& exit) {
    if (exit == "left") return "left edge strip";
    if (exit == "right") return "right edge strip";
    if (exit == "up") return "top edge strip";
    if (exit == "down") return "bottom edge strip";
    return "centre box";
}

// Holds the state of one check: the report it appends to, the window size and navigation settings
// read once from config, and caches shared across rooms (probed pictures, opened fonts, links by
// room, traps). run fills state_, room_files_, links_from_ and traps_ before any room is checked,
// and check_room relies on that.
class Checker {
  public:
    Checker(const GameDir& game, const CheckOptions& options, CheckReport& report,
            Progress* progress)
        : game_(game),
          progress_(progress),
          options_(options),
          report_(report),
          window_(window_size(game.config)),
          nav_(navigation_settings(game.config)) {}

    void run(const WorldGraph& graph);

  private:
    // One diagnostic at a key path of a file whose positions are known.
    void add(const std::string& file, const std::string& room, const JsonPositions* pos,
             const std::string& key_path, bool at_value, Severity severity, const char* check,
             const std::string& message) {
        // Copies the fields into a Diagnostic. When positions are given, it takes the line and
        // column of the value or of the key at key_path; without them, line and column keep
        // Diagnostic's defaults.
        Diagnostic d;
        d.file = file;
        d.room = room;
        d.key_path = key_path;
        d.severity = severity;
        d.check = check;
        d.message = message;
        if (pos != nullptr) {
            const TextPos p = at_value ? pos->value(key_path) : pos->key(key_path);
            d.line = p.line;
            d.column = p.column;
        }
        report_.diagnostics.push_back(std::move(d));
    }

    void report_fault(const std::string& file, const std::string& room, const JsonPositions& pos,
                      const json& doc, const std::string& fault, const char* consequence,
                      std::set<std::string>& handled);
    void check_config_keys();
    void check_indicators();
    bool check_world_file(const WorldGraph& graph);
    void check_room(const WorldGraph& graph, const RoomNode& node);
    void report_duplicates(const std::string& file, const std::string& room,
                           const JsonPositions& pos);
    void strict_keys(const std::string& file, const std::string& room, const JsonPositions& pos,
                     const json& obj, const std::string& parent,
                     const std::vector<std::string>& known, const std::set<std::string>& skip);
    std::string name_hint(const std::string& name, bool room) const;
    std::string link_problem(const Link& link, const RoomNode& target) const;
    void check_game_files();
    void check_state_pictures(const WorldGraph& graph);
    void check_sounds(const WorldGraph& graph);
    const StateDeclarations* state_ = nullptr;  // the world's, when it declares state
    void find_traps(const WorldGraph& graph);
    void hold_back_note(const WorldGraph& graph, const Link& link);
    void unknown_keys(const json& obj, const std::string& parent,
                      const std::vector<std::string>& known, std::set<std::string>& skip,
                      const std::function<void(const std::string&, const std::string&)>& warn);
    void check_picture(const RoomNode& node, const JsonPositions& pos, const std::string& image);
    void check_zones(const RoomNode& node, const JsonPositions& pos, const json& doc);
    void check_texts(const RoomNode& node, const JsonPositions& pos, const json& doc);
    void check_access(const RoomNode& node, const JsonPositions& pos, const json& doc);
    void access_note(const WorldGraph& graph);
    // Set by check_access when any zone or exit carries a label. access_note takes it as a sign
    // that the world is meant for players without a mouse.
    bool labels_written_ = false;
    std::optional<std::string> suggest_room(const std::string& missing) const;

    // The Checker keeps references to game, options and report, so all three must outlive it.
    // check_world builds it as a temporary for exactly one run.
    const GameDir& game_;
    Progress* progress_;
    const CheckOptions& options_;
    CheckReport& report_;
    Size window_;
    NavigationSettings nav_;
    // Positions in config.json, filled by check_config_keys, which run calls first. They stay
    // empty when the file failed to read, and later diagnostics that point into config.json use
    // them.
    JsonPositions config_pos_;
    // Pictures probed so far, by the path the engine opens, with whether it
    // had a fault (an error is repeated for every room that uses the picture;
    // a warning is given once, at the first).
    std::map<std::string, std::optional<Diagnostic>> pictures_;
    std::vector<std::string> room_files_;  // every room file name known, for suggestions

    // The text box's own fonts and layout, opened at the first "text" result.
    struct TtfSession {
        // TTF_Init counts its callers, so this pairs with whoever else uses it.
        TtfSession() : started(TTF_Init() == 0) {}
        // A copy would call TTF_Quit a second time for the same TTF_Init, so copying is refused.
        // The session lives only inside the optional ttf_.
        TtfSession(const TtfSession&) = delete;
        TtfSession& operator=(const TtfSession&) = delete;
        // False when TTF_Init failed. The destructor then leaves the library alone, and
        // check_texts reports TTF_GetError instead of opening fonts.
        bool started;
        ~TtfSession() {
            if (started) {
                TTF_Quit();
            }
        }
    };
    // Stays empty until the first text result needs measuring. It is declared before fonts_, so
    // fonts_ is destroyed while the session is still open.
    std::optional<TtfSession> ttf_;
    std::unique_ptr<text::FontSet> fonts_;
    // Once the fonts cannot be opened, a single text-unmeasured note is given, and check_texts
    // returns at once for every later room.
    bool fonts_failed_ = false;
    // A room on the way from first_room fails to load (or first_room names no
    // file): the rooms behind it would all read as unreached, which says
    // nothing new, so unreached rooms are reported once the way is whole.
    bool reach_broken_ = false;
    // The links out of each room, by room key.
    std::map<std::string, std::vector<const Link*>> links_from_;
    // Warnings about traps, by the room key of the room whose link leads in.
    std::map<std::string, std::vector<std::pair<const Link*, std::string>>> traps_;
};

void Checker::unknown_keys(
    const json& obj, const std::string& parent, const std::vector<std::string>& known,
    std::set<std::string>& skip,
    const std::function<void(const std::string&, const std::string&)>& warn) {
    // The lenient counterpart of strict_keys: a key outside known is reported only when near_miss
    // offers a known key for it, and only through the caller's warn. Paths in skip, already
    // reported by report_fault, are passed over, and a non-object is left alone.
    if (!obj.is_object()) {
        return;
    }
    for (const auto& [key, value] : obj.items()) {
        (void)value;
        if (std::find(known.begin(), known.end(), key) != known.end()) {
            continue;
        }
        const std::string path = member_path(parent, key);
        if (skip.count(path) != 0) {
            continue;
        }
        if (const auto meant = near_miss(key, known)) {
            warn(path, *meant);
        }
    }
}

void Checker::report_duplicates(const std::string& file, const std::string& room,
                                const JsonPositions& pos) {
    for (const JsonPositions::Duplicate& dup : pos.duplicates()) {
        // The braced fields run in order: file, line, column, severity, check, message, key path
        // and room, as in the other braced Diagnostics here. The warning sits at the second
        // occurrence and names the line of the first.
        Diagnostic d{file,
                     dup.again.line,
                     dup.again.column,
                     Severity::warning,
                     "duplicate-key",
                     dup.path + " is written twice in one object (first at line " +
                         std::to_string(dup.first.line) +
                         "): the engine keeps only this later one, so the first is lost; merge "
                         "them or remove one",
                     dup.path,
                     room};
        report_.diagnostics.push_back(d);
    }
}

// Action records and kind entries hold a fixed set of keys, so every other key
// there is a mistake, whether or not it is close to a known one; a key that
// starts with "_" or "$" is a note of the author's own and stays free.
void Checker::strict_keys(const std::string& file, const std::string& room,
                          const JsonPositions& pos, const json& obj, const std::string& parent,
                          const std::vector<std::string>& known,
                          const std::set<std::string>& skip) {
    if (!obj.is_object()) {
        return;
    }
    for (const auto& [key, value] : obj.items()) {
        const std::string path = member_path(parent, key);
        // Known keys, paths already reported by report_fault, and notes starting with _ or $ are
        // passed over. The empty-key test guards the read of key[0].
        if (std::find(known.begin(), known.end(), key) != known.end() || skip.count(path) != 0 ||
            (!key.empty() && (key[0] == '_' || key[0] == '$'))) {
            continue;
        }
        std::string message = path + " is not a key the engine reads, so it is ignored";
        // Three hints, from the most to the least precise: a near miss of a known key; for an
        // object holding result, a reminder of the kind names, as with "click": {"result": ...};
        // otherwise the full list of keys.
        if (const auto meant = near_miss(key, known)) {
            message += ": did you mean " + quoted(*meant) + "?";
        } else if (value.is_object() && value.contains("result")) {
            message +=
                ": did you mean \"look\", \"use\" or \"go\"? Those are the kinds a record "
                "performs";
        } else {
            message += "; the keys here are " + capped_list(known, known.size(), known.size()) +
                       " (start a note of your own with \"_\")";
        }
        add(file, room, &pos, path, false, Severity::warning, "unknown-key", message);
    }
}

// What is wrong with a name that opens no file, and how to write it: an
// absolute path, spaces at its ends, or a near miss of an existing room.
std::string Checker::name_hint(const std::string& name, bool room) const {
    std::error_code ec;
    // ec absorbs filesystem errors, so a name that cannot be tested simply counts as not existing,
    // and an empty name never exists.
    const auto exists = [&](const std::string& n) {
        return !n.empty() && fs::is_regular_file(game_.fs_path(game_.world_dir + "/" + n), ec);
    };
    // Names are joined to the world directory, so an absolute one cannot resolve. The hint
    // proposes the name's last component when that is a file there, so "/x/hall.json" suggests
    // "hall.json".
    if (!name.empty() && name[0] == '/') {
        std::string out = ": names are relative to the world directory " + quoted(game_.world_dir) +
                          ", so an absolute path cannot work";
        const std::string base = fs::path(name).filename().string();
        if (exists(base)) {
            out += ": did you mean " + quoted(base) + "?";
        }
        return out;
    }
    // Checks for spaces or tabs at either end. first is npos only for a name made of nothing but
    // blanks, which falls through to the room suggestion; with " hall.json", first is 1 and the
    // trimmed name is tested.
    const std::size_t first = name.find_first_not_of(" \t");
    const std::size_t last = name.find_last_not_of(" \t");
    if (first != std::string::npos && (first != 0 || last + 1 != name.size())) {
        const std::string trimmed = name.substr(first, last - first + 1);
        std::string out = ": the name has spaces at its start or end";
        if (exists(trimmed)) {
            out += "; did you mean " + quoted(trimmed) + "?";
        }
        return out;
    }
    // Only room names get a near-miss suggestion from the known room files; a picture name gets
    // none here.
    if (room) {
        if (const auto meant = suggest_room(name)) {
            return ": did you mean " + quoted(*meant) + "?";
        }
    }
    return "";
}

// Why a link leads nowhere, or "" when its target is a room descriptor.
std::string Checker::link_problem(const Link& link, const RoomNode& target) const {
    // The cases are tried in order: a missing target, a target outside the game, then a target
    // that is a file of another sort. The first that applies gives the message.
    if (target.missing) {
        return link.key_path + " names " + quoted(link.target) + ", but " + target.path +
               " does not exist" + name_hint(link.target, true);
    }
    if (const auto outside = outside_game(game_, target.path)) {
        return link.key_path + " names " + quoted(link.target) + ": " + *outside +
               ", so a package of the game would lack it: put the room in the world directory";
    }
    if (!target.not_room.empty()) {
        std::string message = link.key_path + " names " + quoted(link.target) + ", " +
                              target.not_room + ", not a room descriptor";
        // When the target is a picture and a .json of the same stem exists in the world directory,
        // that file is proposed, so "hall.png" suggests "hall.json". Otherwise the hint only asks
        // for the room's .json.
        const std::string json_name = fs::path(link.target).replace_extension(".json").string();
        std::error_code ec;
        if (target.not_room == "a picture" &&
            fs::is_regular_file(game_.fs_path(game_.world_dir + "/" + json_name), ec)) {
            message += ": did you mean " + quoted(json_name) + "?";
        } else {
            message += ": name the room's .json file";
        }
        return message;
    }
    return "";
}

void Checker::check_config_keys() {
    // Warns about near-miss keys at config.json's top level and in each section that kConfigKeys
    // names, skipping sections that are absent. An unreadable config.json gives nothing here;
    // check_game_dir reports it instead.
    const std::string file = "config.json";
    JsonDoc read = read_descriptor(game_.fs_path(file));
    config_pos_ = read.pos;
    if (!read.doc) {
        return;
    }
    report_duplicates(file, "", config_pos_);
    std::set<std::string> none;
    for (const auto& [section, keys] : kConfigKeys) {
        // obj points at the whole document for the top-level entry "", and otherwise at the
        // section's value. unknown_keys ignores a section whose value is not an object.
        const json* obj = &*read.doc;
        if (!section.empty()) {
            const auto it = read.doc->find(section);
            if (it == read.doc->end()) {
                continue;
            }
            obj = &*it;
        }
        unknown_keys(
            *obj, section, keys, none, [&](const std::string& path, const std::string& meant) {
                add(file, "", &config_pos_, path, false, Severity::warning, "unknown-key",
                    path + " is not a key the engine reads, so it is ignored: did you mean " +
                        quoted(meant) + "?");
            });
    }
}

// The files a package takes as they stand (config.json, the indicators, the
// licence, everything in the world directory) must be the game's own: a
// symbolic link out of the game folder would ship someone else's file, and a
// linked folder is never walked into.
void Checker::check_game_files() {
    // Starts from the files a package takes as they stand, adds each indicator file, then every
    // symbolic link found under the world directory. Each candidate is then tested for leading
    // outside the game and for being a linked folder.
    std::vector<std::string> files = {"config.json", "COPYING", "LICENSE"};
    for (const auto& [name, file] : indicator_files()) {
        (void)name;
        files.push_back(file);
    }
    std::error_code ec;
    const fs::path world = game_.fs_path(game_.world_dir);
    // The walk happens only when package_path accepts world_dir and the directory is a real one;
    // symlink_status does not follow a link, so a linked world directory is not walked.
    if (package_path(game_.world_dir) && fs::is_directory(fs::symlink_status(world, ec))) {
        fs::recursive_directory_iterator it(world, ec);
        // Errors end the walk quietly through ec instead of throwing. The iterator does not follow
        // directory links by default, so a linked folder is met as a link and recorded, not walked
        // into.
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.') {
                // The package leaves hidden files out; nor is a hidden folder walked.
                if (it->is_directory(ec) && !it->is_symlink(ec)) {
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (it->is_symlink(ec)) {
                // Links are recorded relative to the game, as world_dir plus their generic-form
                // path inside it, like the other entries of files, so outside_game and fs_path
                // take them the same way.
                files.push_back(game_.world_dir + "/" +
                                it->path().lexically_relative(world).generic_string());
            }
        }
    }
    for (const std::string& file : files) {
        // A file that leads outside the game is reported as outside-game and is not tested again
        // as a linked folder.
        if (const auto outside = outside_game(game_, file)) {
            add(game_.fs_path(file), "", nullptr, "", false, Severity::error, "outside-game",
                *outside +
                    ": a package would carry that file, or lack it; put the file itself "
                    "in the game folder in place of the link");
            continue;
        }
        std::error_code link_ec;
        const fs::path fs_file = game_.fs_path(file);
        // is_symlink looks at the link itself and is_directory follows it, so together they pick
        // out a link whose target is a folder.
        if (fs::is_symlink(fs_file, link_ec) && fs::is_directory(fs_file, link_ec)) {
            add(fs_file.string(), "", nullptr, "", false, Severity::error, "linked-folder",
                file +
                    " is a symbolic link to a folder, which a package does not walk into: "
                    "put the folder itself in its place");
        }
    }
}

namespace {

// A file's text, or "" when it cannot be read.
std::string read_file_text(const std::string& path) {
    // A missing or unreadable file gives a failed stream, and so an empty string. Binary mode
    // keeps every byte, carriage returns included.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The pictures a world with state names besides the rooms' own: the items'
// icons, which the strip shows, and the rooms' picture variants.
void Checker::check_state_pictures(const WorldGraph& graph) {
    // Only a world that declares state has item icons or room variants to check.
    if (!graph.state.declared) {
        return;
    }
    // Tests existence, then staying inside the game, then whether the picture file can be loaded.
    // The first failure gives the message, and nullopt means all three passed.
    const auto problem_of = [&](const std::string& name) -> std::optional<std::string> {
        const std::string path = game_.world_dir + "/" + name;
        std::error_code ec;
        if (!fs::exists(game_.fs_path(path), ec)) {
            return path + " does not exist";
        }
        if (const auto outside = outside_game(game_, path)) {
            return *outside;
        }
        if (const auto problem = picture_file_problem(game_.fs_path(path))) {
            return path + " cannot be loaded: " + *problem;
        }
        return std::nullopt;
    };
    // world.json's positions are indexed once here for every item-icon diagnostic; an unreadable
    // file gives empty positions.
    const JsonPositions world_pos(read_file_text(game_.fs_path(graph.world_path)));
    // items and item_info are walked together by index, so item_info[i] is taken to belong to
    // items[i].
    for (std::size_t i = 0; i < graph.state.items.size(); ++i) {
        const std::string key = "items." + graph.state.items[i] + ".icon";
        if (const auto problem = problem_of(graph.state.item_info[i].icon)) {
            add(graph.world_path, "", &world_pos, key, true, Severity::error, "item-icon",
                key + ": " + *problem + ", so the items strip shows no icon for it");
        }
    }
    for (const auto& [room, node] : graph.rooms) {
        if (!node.doc || !node.doc->contains("variants") || !(*node.doc)["variants"].is_array()) {
            continue;
        }
        const json& variants = (*node.doc)["variants"];
        // A room's positions are built only at its first faulty variant, from the scan's kept text
        // or else from the file, so rooms with clean variants are not indexed here.
        std::optional<JsonPositions> pos;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (!variants[i].is_object() || !variants[i].contains("image") ||
                !variants[i]["image"].is_string()) {
                continue;
            }
            if (const auto problem = problem_of(variants[i]["image"].get<std::string>())) {
                if (!pos) {
                    pos.emplace(node.text.empty() ? read_file_text(game_.fs_path(node.path))
                                                  : node.text);
                }
                const std::string key = "variants[" + std::to_string(i) + "].image";
                add(node.path, room, &*pos, key, true, Severity::error, "picture-missing",
                    key + ": " + *problem +
                        ", so the room will not load when the variant is "
                        "chosen");
            }
        }
    }
}

// The sounds the rooms name: missing, refused by the reader (a file of
// another format, a damaged header), and with --deep the ones whose samples
// do not decode (an effect decoded whole, an ambience's first second). The
// engine plays on without such a sound, but the room is silent where the
// author meant it not to be.
void Checker::check_sounds(const WorldGraph& graph) {
    struct Problem {
        const char* check = nullptr;  // nullptr: none
        std::string text;
    };
    // One entry per path, filled at the first sound that names it, so a file named by several
    // rooms is opened and decoded once per run.
    std::map<std::string, Problem> problems;  // by path
    // Returns a reference into problems. std::map never moves its elements on insertion, so the
    // reference stays valid across later calls. The tests run in order: missing, outside the game,
    // refused by SoundSource::open, then, with --deep only, a decode.
    const auto problem_of = [&](const std::string& file, bool effect) -> const Problem& {
        const std::string path = game_.world_dir + "/" + file;
        const auto known = problems.find(path);
        if (known != problems.end()) {
            return known->second;
        }
        Problem& problem = problems[path];
        std::error_code ec;
        const std::string fs_file = game_.fs_path(path);
        std::string why;
        std::unique_ptr<SoundSource> source;
        if (!fs::exists(fs_file, ec)) {
            problem = {"sound-missing", path + " does not exist"};
        } else if (const auto outside = outside_game(game_, path)) {
            problem = {"outside-game", *outside};
        } else if (!(source = SoundSource::open(fs_file, why))) {
            problem = {"sound-refused", path + " cannot be played: " + why};
        } else if (options_.deep) {
            // For an effect, the source opened above is handed over to decode_sound. For any other
            // sound the file is probed again by its path, and the opened source is dropped.
            why = effect ? decode_sound(std::move(source)).error : probe_sound_file(fs_file);
            if (!why.empty()) {
                problem = {"sound-corrupt", path + " does not decode: " + why};
            }
        }
        return problem;
    };
    for (const auto& [room, node] : graph.rooms) {
        if (!node.doc) {
            continue;
        }
        RoomRules rules;
        if (read_room_rules(*node.doc, graph.state, rules)) {
            continue;
        }
        std::optional<JsonPositions> pos;
        for (const NamedSound& sound : sounds_of(rules, graph.state)) {
            const Problem& problem = problem_of(sound.file, sound.effect);
            if (problem.check == nullptr) {
                continue;
            }
            if (!pos) {
                pos.emplace(node.text.empty() ? read_file_text(game_.fs_path(node.path))
                                              : node.text);
            }
            // Every use of a faulty sound is reported, in each room, at the key that names it. The
            // message tells what goes quiet: an effect gives no sound there, anything else leaves
            // the room silent.
            add(node.path, room, &*pos, sound.key, true, Severity::error, problem.check,
                sound.key + ": " + problem.text + ", so the game plays " +
                    (sound.effect ? "no sound there" : "the room in silence"));
        }
    }
}

void Checker::check_indicators() {
    // Each indicator picture must exist and pass picture_file_problem. Positions are not known for
    // these files, so the diagnostics carry no line.
    for (const auto& [name, file] : indicator_files()) {
        (void)name;
        const std::string path = game_.fs_path(file);
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            add(file, "", nullptr, "", false, Severity::error, "indicator-image",
                std::string("the indicator image ") + file +
                    " does not exist: the engine stops at start-up without it");
        } else if (const auto problem = picture_file_problem(path)) {
            add(file, "", nullptr, "", false, Severity::error, "indicator-image",
                std::string("the indicator image ") + file + " cannot be loaded: " + *problem);
        }
    }
}

std::optional<std::string> Checker::suggest_room(const std::string& missing) const {
    // Proposes the closest of the known room file names through near_miss; run fills room_files_
    // before any name hint needs it.
    return near_miss(missing, room_files_);
}

// Reports world.json; returns false when the world cannot be followed at all.
bool Checker::check_world_file(const WorldGraph& graph) {
    // Stops at the first of: no world directory, no world.json, an unreadable or unparsable
    // world.json, a refused descriptor. Each returns false after its error, and run then goes on
    // to the rooms only if the scan still parsed world_doc.
    const std::string& file = graph.world_path;
    std::error_code ec;
    if (!fs::is_directory(game_.fs_path(game_.world_dir), ec)) {
        // The error sits at config.json's world value, which is where the directory is named.
        add("config.json", "", &config_pos_, "world", true, Severity::error, "world-missing",
            "world names the directory " + quoted(game_.world_dir) +
                ", which does not exist: set it to the directory that holds world.json");
        return false;
    }
    if (!fs::exists(game_.fs_path(file), ec)) {
        add("config.json", "", &config_pos_, "world", true, Severity::error, "world-missing",
            "world names the directory " + quoted(game_.world_dir) + ", but " + file +
                " does not exist: every world needs a world.json naming its first room");
        return false;
    }
    JsonDoc read = read_descriptor(game_.fs_path(file));
    if (!read.doc) {
        if (read.failure == JsonFailure::parse) {
            // A syntax error sits where the reader stopped, or where explain_parse_failure found
            // the cause; it has no key path or room.
            Diagnostic d{file,
                         read.problem_at.line,
                         read.problem_at.column,
                         Severity::error,
                         "json-syntax",
                         syntax_message(read, ""),
                         "",
                         ""};
            report_.diagnostics.push_back(d);
        } else {
            add(file, "", nullptr, "", false, Severity::error, "descriptor-unreadable",
                "cannot be read: " + read.problem);
        }
        return false;
    }
    report_duplicates(file, "", read.pos);
    std::set<std::string> handled;
    // An empty object is refused here in a sentence of its own, before check_world_descriptor
    // runs. The sentence starts with "the ", so fault_path names the whole file.
    const std::optional<std::string> fault =
        read.doc->is_object() && read.doc->empty()
            ? std::optional<std::string>("the descriptor is an empty object")
            : check_world_descriptor(*read.doc);
    if (fault) {
        report_fault(file, "", read.pos, *read.doc, *fault, "the world will not load", handled);
    }
    // Near-miss keys are warned about even when the descriptor was refused, skipping any key that
    // report_fault already named as a typo.
    unknown_keys(*read.doc, "", kWorldKeys, handled,
                 [&](const std::string& path, const std::string& meant) {
                     add(file, "", &read.pos, path, false, Severity::warning, "unknown-key",
                         path + " is not a key the engine reads, so it is ignored: did you mean " +
                             quoted(meant) + "?");
                 });
    if (fault) {
        return false;
    }
    // The first link is checked against first_room's node, and any problem is placed at
    // world.json's first_room value.
    const RoomNode* first = graph.room(graph.first_room);
    if (first != nullptr && !graph.links.empty()) {
        const std::string message = link_problem(graph.links.front(), *first);
        if (!message.empty()) {
            add(file, "", &read.pos, "first_room", true, Severity::error, "broken-link", message);
        }
    }
    // Where the renames take a save of each old room, by the engine's rule.
    SaveSettings saving;
    (void)read_save_settings(*read.doc, saving);
    // A renamed room exists when its file is a regular file under the world directory. This test
    // is handed to follow_renames along with the rename table.
    const RoomExists room_exists = [this](const std::string& room) {
        std::error_code e;
        return fs::is_regular_file(game_.fs_path(game_.world_dir + "/" + room), e);
    };
    // A rename whose chain, followed from its target, reaches no room file is warned about at its
    // key under renames.
    for (const auto& [from, to] : saving.renames) {
        if (!follow_renames(saving.renames, to, room_exists)) {
            const std::string key = member_path("renames", from);
            add(file, "", &read.pos, key, true, Severity::warning, "broken-rename",
                key + " leads to " + quoted(to) +
                    ", which is no room file of the world: a save in " + quoted(from) +
                    " goes on in the first room instead");
        }
    }
    return true;
}

// The value at a key path such as "actions[2].go", or nullptr.
const json* at_path(const json& doc, const std::string& path) {
    // Walks a key path such as "actions[2].go": a dot is skipped, a bracketed number indexes an
    // array, and a name up to the next dot or bracket looks up an object member. A step that does
    // not fit the value's type, or an index out of range, gives nullptr; an empty path gives doc
    // itself.
    const json* at = &doc;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '.') {
            ++i;
        }
        if (path[i] == '[') {
            const std::size_t close = path.find(']', i);
            if (close == std::string::npos || !at->is_array()) {
                return nullptr;
            }
            const std::size_t index = std::stoul(path.substr(i + 1, close - i - 1));
            if (index >= at->size()) {
                return nullptr;
            }
            at = &(*at)[index];
            i = close + 1;
            continue;
        }
        const std::size_t end = path.find_first_of(".[", i);
        // substr with npos takes the rest of the path as the last name.
        const std::string key = path.substr(i, end == std::string::npos ? end : end - i);
        if (!at->is_object()) {
            return nullptr;
        }
        const auto it = at->find(key);
        if (it == at->end()) {
            return nullptr;
        }
        at = &*it;
        i = end == std::string::npos ? path.size() : end;
    }
    return at;
}

// Places a descriptor or state fault where the author should act. A missing key with a near-miss
// sibling is reported at that sibling and added to handled, so the key checks that follow stay
// silent about it. An undeclared flag or item gets a near miss or a hint to declare it, and any
// other fault goes at the key its sentence names.
void Checker::report_fault(const std::string& file, const std::string& room,
                           const JsonPositions& pos, const json& doc, const std::string& fault,
                           const char* consequence, std::set<std::string>& handled) {
    const std::string path = fault_path(fault);
    // A required key that is missing is most often there under a slip of the
    // pen: the error then goes where the rename is to be made.
    if (fault.find(" is missing") != std::string::npos) {
        // For "actions[2].look.result" the name is "result"; a path ending in ']' gives an empty
        // name, and a path with neither character is the name as a whole.
        const std::size_t cut = path.find_last_of(".]");
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        const std::string parent = parent_path(path);
        const json* obj = at_path(doc, parent);
        if (obj != nullptr && obj->is_object()) {
            for (const auto& [key, value] : obj->items()) {
                (void)value;
                // The first member that near_miss takes for the missing name wins, and the fault
                // is reported there only; the object's own member order decides which comes first.
                if (near_miss(key, std::vector<std::string>{name})) {
                    const std::string typo = member_path(parent, key);
                    handled.insert(typo);
                    add(file, room, &pos, typo, false, Severity::error, "descriptor-refused",
                        fault + ", so " + consequence + ": rename " + quoted(key) + " to " +
                            quoted(name));
                    return;
                }
            }
        }
    }
    // A flag or item the world does not declare is most often a slip too.
    const std::string undeclared = ", which the world does not declare";
    // The name is read between " names '" and the next quote: for "... names 'lamp_on', which the
    // world does not declare" it is lamp_on. Near misses are drawn from the declared flags and
    // items together.
    const std::size_t named = fault.find(" names '");
    if (state_ != nullptr && named != std::string::npos &&
        fault.find(undeclared) != std::string::npos) {
        // 8 is the length of " names '", so start is the first character of the name.
        const std::size_t start = named + 8;
        const std::size_t end = fault.find('\'', start);
        const std::string name = fault.substr(start, end - start);
        std::vector<std::string> known = state_->flags;
        known.insert(known.end(), state_->items.begin(), state_->items.end());
        std::string message = fault + ", so " + consequence;
        if (const auto meant = near_miss(name, known)) {
            message += ": did you mean " + quoted(*meant) + "?";
        } else {
            message += "; declare it under \"flags\" or \"items\" in world.json";
        }
        // This one is placed at the value, where the flag or item is named.
        add(file, room, &pos, path, true, Severity::error, "state-undeclared", message);
        return;
    }
    add(file, room, &pos, path, false, Severity::error, "descriptor-refused",
        fault + ", so " + consequence);
}

void Checker::check_picture(const RoomNode& node, const JsonPositions& pos,
                            const std::string& image) {
    // Each picture file is probed once per run, keyed by the room_key of its path. A cached error
    // is copied and re-pointed at this room's file, room and image value, while a cached warning
    // or clean result adds nothing.
    const std::string path = game_.world_dir + "/" + image;
    const std::string key = room_key(path);
    const auto seen = pictures_.find(key);
    if (seen != pictures_.end()) {
        if (seen->second && seen->second->severity == Severity::error) {
            Diagnostic again = *seen->second;
            again.file = node.path;
            again.room = room_key(node.file);
            const TextPos p = pos.value("image");
            again.line = p.line;
            again.column = p.column;
            report_.diagnostics.push_back(again);
        }
        return;
    }
    // before marks where this picture's diagnostics begin, so the first one added below becomes
    // the cached result.
    const std::size_t before = report_.diagnostics.size();
    const std::string room = room_key(node.file);
    const std::string fs_file = game_.fs_path(path);
    std::error_code ec;
    const bool exists = fs::exists(fs_file, ec);
    if (exists) {
        ++report_.pictures;  // distinct picture files, not the names of missing ones
    }
    // outside_game is asked only about a file that exists; a missing picture falls to the
    // picture-missing branch.
    const std::optional<std::string> outside = exists ? outside_game(game_, path) : std::nullopt;
    if (outside) {
        add(node.path, room, &pos, "image", true, Severity::error, "outside-game",
            "image: " + *outside +
                ", so a package of the game would lack it: put the picture "
                "in the world directory");
    } else if (!exists) {
        const std::string hint = name_hint(image, false);
        add(node.path, room, &pos, "image", true, Severity::error, "picture-missing",
            "image names " + quoted(image) + ", but " + path + " does not exist" +
                (hint.empty() ? ": the room will not load" : hint));
    } else if (const auto problem = picture_file_problem(fs_file)) {
        std::string message = "image " + path + " cannot be loaded: " + *problem;
        // TGA has no signature: the engine knows one only by its name.
        if (!has_tga_name(fs_file) && problem->rfind("not a picture", 0) == 0) {
            const FilePtr f(std::fopen(fs_file.c_str(), "rb"));
            if (f && probe_picture(f.get(), true)) {
                message = "image " + path +
                          " holds a TGA picture, but a TGA is recognised only by its .tga name: "
                          "rename the file to " +
                          quoted(fs::path(image).replace_extension(".tga").string()) +
                          " and image with it";
            }
        }
        add(node.path, room, &pos, "image", true, Severity::error, "picture-refused", message);
    } else if (const auto decoded =
                   options_.deep ? std::optional<ImageDecode>(decode_image(fs_file, std::nullopt))
                                 : std::nullopt;
               decoded && !decoded->image) {
        // Only with --deep is the picture decoded: a decode without an image is an error, and one
        // with warnings is a warning quoting the first of them.
        add(node.path, room, &pos, "image", true, Severity::error, "picture-corrupt",
            "image " + path + " does not decode (" + decoded->error +
                "), so the room will not load: export the picture again");
    } else if (decoded && !decoded->warnings.empty()) {
        add(node.path, room, &pos, "image", true, Severity::warning, "picture-damaged",
            "image " + path + " is damaged (" + decoded->warnings.front() +
                "): the engine shows what decodes of it; export the picture again");
    } else if (const auto size = probe_image_size(fs_file)) {
        // The ratios are compared relatively. 1280x720 in a 1920x1080 window matches at 1.778
        // each, while 1024x768 gives 1.333 / 1.778 - 1 = -0.25, beyond the 1% allowed, so it is
        // warned about.
        const double picture_ratio = static_cast<double>(size->w) / size->h;
        const double window_ratio = static_cast<double>(window_.w) / window_.h;
        const std::string sizes = path + " is " + std::to_string(size->w) + "x" +
                                  std::to_string(size->h) + " and the window " +
                                  std::to_string(window_.w) + "x" + std::to_string(window_.h);
        if (std::fabs(picture_ratio / window_ratio - 1.0) > 0.01) {
            add(node.path, room, &pos, "image", true, Severity::warning, "picture-aspect",
                "image " + sizes + ": its aspect ratio " + ratio_text(picture_ratio) +
                    " differs from the window's " + ratio_text(window_ratio) +
                    ", so it will be stretched out of shape; crop it to the window's ratio");
        } else if (size->w < window_.w || size->h < window_.h) {
            // Same shape but fewer pixels in either direction: 1280x720 in a 1920x1080 window is
            // warned about as small.
            add(node.path, room, &pos, "image", true, Severity::warning, "picture-small",
                "image " + sizes +
                    ": it will be enlarged and look blurred; use a picture at "
                    "least as large as the window");
        }
    }
    // Caches the first diagnostic added for this picture, or nullopt when none was; only a cached
    // error is repeated for later rooms.
    pictures_[key] = report_.diagnostics.size() > before
                         ? std::optional<Diagnostic>(report_.diagnostics[before])
                         : std::nullopt;
}

void Checker::check_zones(const RoomNode& node, const JsonPositions& pos, const json& doc) {
    // Called only after check_room found the descriptor accepted, since it reads each rect's four
    // numbers without type tests. Misshapen rects are reported first, then analyse_reach's verdict
    // on each zone, zones under the items strip's button, exits no pixel reaches, and kinds no
    // click performs.
    const std::string room = room_key(node.file);
    const auto actions = doc.find("actions");
    const std::size_t count = actions == doc.end() ? 0 : actions->size();

    // Shapes of rectangles, which the zone scan takes as they are.
    std::set<std::size_t> misshapen;
    for (std::size_t i = 0; i < count; ++i) {
        const json& r = (*actions)[i]["rect"];
        const double x1 = r[0].get<double>(), y1 = r[1].get<double>();
        const double x2 = r[2].get<double>(), y2 = r[3].get<double>();
        const std::string path = record_path(i) + ".rect";
        const std::string text = "[" + number_text(x1) + ", " + number_text(y1) + ", " +
                                 number_text(x2) + ", " + number_text(y2) + "]";
        // A right edge left of the left edge, or a bottom above the top, is how a width and height
        // read as a corner look: [100, 50, 40, 30] gets the suggestion [100, 50, 140, 80].
        if (x2 < x1 || y2 < y1) {
            misshapen.insert(i);
            std::string message = cat(
                {path, " ", text, " has its ",
                 x2 < x1 ? "right edge left of its left edge" : "bottom edge above its top edge",
                 ", so the zone is empty: a rect is [x1, y1, x2, y2], two corners"});
            // The [x, y, width, height] reading is offered only when both would-be sizes are
            // positive.
            if (x2 > 0 && y2 > 0) {
                message += ", not [x, y, width, height]; did you mean [" + number_text(x1) + ", " +
                           number_text(y1) + ", " + number_text(x1 + x2) + ", " +
                           number_text(y1 + y2) + "]?";
            }
            add(node.path, room, &pos, path, true, Severity::warning, "rect-xywh", message);
        } else if (x1 == x2 || y1 == y2) {
            // A rect of zero width or height is empty too. Like an inverted one, it is left out of
            // the reach messages below, so it is reported only once.
            misshapen.insert(i);
            add(node.path, room, &pos, path, true, Severity::warning, "rect-empty",
                cat({path, " ", text,
                     " has no width or no height, so the zone is empty: give it "
                     "x1 < x2 and y1 < y2"}));
        }
    }

    // analyse_reach sees the rects as written, so misshapen ones are filtered out by index when
    // its verdicts are read.
    const RoomReach reach = analyse_reach(doc, window_, nav_);
    const std::string window_text = std::to_string(window_.w) + "x" + std::to_string(window_.h);
    bool kindless_seen = false;
    for (const ZoneReach& z : reach.zones) {
        const std::string path = record_path(z.index);
        if (misshapen.count(z.index) != 0) {
            continue;
        }
        switch (z.state) {
            case ZoneState::empty:
                add(node.path, room, &pos, path + ".rect", true, Severity::warning, "rect-empty",
                    path +
                        ".rect holds no whole pixel strictly inside its edges, so the zone "
                        "can never be pointed at: make it at least 2 pixels wide and high");
                break;
            case ZoneState::outside:
                add(node.path, room, &pos, path + ".rect", true, Severity::warning, "zone-outside",
                    cat({path, ".rect lies wholly outside the ", window_text,
                         " window, so the zone can never be pointed at: window coordinates run "
                         "from 0 to the window's size"}));
                break;
            case ZoneState::covered: {
                // names holds the covering records' paths, while covered_count, which may be
                // larger, is what capped_list receives as the total and what decides singular or
                // plural wording.
                std::vector<std::string> names;
                for (const std::size_t c : z.covered_by) {
                    names.push_back(record_path(c));
                }
                add(node.path, room, &pos, path + ".rect", true, Severity::warning, "zone-covered",
                    path + " is wholly covered by " + capped_list(names, z.covered_count) +
                        (z.covered_count > 1 ? ", which come first in actions and claim"
                                             : ", which comes first in actions and claims") +
                        " every point of it, so it can never be clicked: move it before " +
                        (z.covered_count > 1 ? names.front() + " (the first of them)"
                                             : std::string("that one")) +
                        " or make it stick out");
                break;
            }
            case ZoneState::kindless: {
                if (kindless_seen) {
                    break;  // already dead behind the first one
                }
                // The records whose stopped_by is this index are the ones listed as dead, with
                // names kept up to kListedCovering and the full count kept in dead_count.
                kindless_seen = true;
                std::vector<std::string> dead;
                std::size_t dead_count = 0;
                for (const ZoneReach& later : reach.zones) {
                    if (later.stopped_by && *later.stopped_by == z.index) {
                        if (dead.size() < kListedCovering) {
                            dead.push_back(record_path(later.index));
                        }
                        ++dead_count;
                    }
                }
                std::string message = path +
                                      " has none of look, use and go: the zone scan stops "
                                      "there";
                // With no record behind it, the kindless record still changes clicks, and the
                // message says what a click outside the earlier zones does.
                if (!dead.empty()) {
                    message +=
                        ", so " + capped_list(dead, dead_count) + " after it can never be clicked";
                } else {
                    message +=
                        ", and a click outside the zones before it acts on the zone "
                        "last pointed at";
                }
                add(node.path, room, &pos, path, false, Severity::warning, "kindless-record",
                    message + "; give it a kind or remove it");
                break;
            }
            case ZoneState::reachable:
            case ZoneState::after_kindless:
                break;
        }
        // A zone partly outside the window is warned about in addition to any other verdict,
        // unless it lies wholly outside, which was already said.
        if (z.partly_outside && z.state != ZoneState::outside) {
            add(node.path, room, &pos, path + ".rect", true, Severity::warning, "zone-outside",
                cat({path, ".rect reaches beyond the ", window_text,
                     " window; the part outside can never be pointed at: keep x within 0..",
                     std::to_string(window_.w), " and y within 0..", std::to_string(window_.h)}));
        }
    }

    // In a world with items the strip's button sits over every room's
    // top-left corner and takes the pointer there before any zone.
    if (state_ != nullptr && !state_->items.empty()) {
        // The button's rectangle comes from strip_layout with a default GameState, the window and
        // the configured indicator size and padding, and the same rectangle is tested for every
        // zone of the room.
        const Rect button = strip_layout(window_, indicator_size(game_.config),
                                         nav_.indicator_padding, GameState{}, 0, false)
                                .button;
        for (const ZoneReach& z : reach.zones) {
            const json& r = (*actions)[z.index]["rect"];
            // min and max accept either corner order, though misshapen zones are excluded below
            // before any warning.
            const double x1 = std::min(r[0].get<double>(), r[2].get<double>());
            const double x2 = std::max(r[0].get<double>(), r[2].get<double>());
            const double y1 = std::min(r[1].get<double>(), r[3].get<double>());
            const double y2 = std::max(r[1].get<double>(), r[3].get<double>());
            // The zone holds x1 < x < x2; the button button.x <= x < button.x + w.
            const bool under = x1 + 1 < button.x + button.w && x2 > button.x &&
                               y1 + 1 < button.y + button.h && y2 > button.y;
            // Only zones that would otherwise be clickable are warned about here; covered, empty,
            // outside and kindless zones already have warnings of their own.
            if (misshapen.count(z.index) == 0 && z.state == ZoneState::reachable && under) {
                const std::string path = record_path(z.index);
                add(node.path, room, &pos, path + ".rect", true, Severity::warning,
                    "zone-under-strip",
                    cat({path, ".rect reaches under the items strip's button (x ",
                         std::to_string(button.x), " to ", std::to_string(button.x + button.w),
                         ", y ", std::to_string(button.y), " to ",
                         std::to_string(button.y + button.h),
                         "), which takes the clicks there: move the zone out of the corner"}));
            }
        }
    }

    // An exit whose region covers no pixel is warned about at the exit key. One blocked by zones
    // is placed at the first blocking record's rect, naming at most kListedCovering of them.
    for (const auto& [exit, er] : reach.exits) {
        if (er.reachable) {
            continue;
        }
        const std::string region = region_name(exit);
        if (er.blocked_by.empty()) {
            add(node.path, room, &pos, "exits." + exit, false, Severity::warning, "exit-blocked",
                cat({"exits.", exit, " can never be taken: with this config.json the ", region,
                     " covers no pixel of the window"}));
            continue;
        }
        std::vector<std::string> names;
        for (std::size_t k = 0; k < er.blocked_by.size() && k < kListedCovering; ++k) {
            names.push_back(record_path(er.blocked_by[k]));
        }
        add(node.path, room, &pos, record_path(er.blocked_by.front()) + ".rect", true,
            Severity::warning, "exit-blocked",
            cat({"exits.", exit, " can never be taken: ", capped_list(names, er.blocked_by.size()),
                 er.blocked_by.size() > 1 ? " cover" : " covers", " the whole ", region,
                 " that offers it; shrink or move the zone"}));
    }

    // Which kind a click performs is the click handling's own decision.
    for (std::size_t i = 0; i < count; ++i) {
        const json& record = (*actions)[i];
        const KindSet kinds = kinds_of(record);
        // A record with no kind has nothing to perform and is skipped.
        if (!kinds.any()) {
            continue;
        }
        // Both the pointed-at action and the last click are this record, so decide_release judges
        // it as the one under the pointer.
        Cursor cursor;
        cursor.action = &record;
        cursor.last_click = &record;
        // In a world with state a kind with a condition may be absent, and
        // then the buttons go to the kinds that are left: every combination
        // of the conditional kinds being there or not is tried, so a kind is
        // reported only when no state could let a click reach it.
        std::vector<const char*> conditional;
        if (state_ != nullptr) {
            for (const char* kind : kKinds) {
                const auto entry = record.find(kind);
                if (entry != record.end() && entry->is_object() && entry->contains("when")) {
                    conditional.push_back(kind);
                }
            }
        }
        std::set<std::string> performed;
        // Bit c of absent drops the c-th conditional kind. With look and use conditional, absent
        // runs from 0 to 3: both kept, look dropped, use dropped, both dropped. Without state
        // there is one pass, with nothing dropped.
        for (unsigned absent = 0; absent < (1U << conditional.size()); ++absent) {
            KindSet present = kinds;
            for (std::size_t c = 0; c < conditional.size(); ++c) {
                if ((absent >> c & 1U) != 0) {
                    const std::string kind = conditional[c];
                    (kind == "look"  ? present.look
                     : kind == "use" ? present.use
                                     : present.go) = false;
                }
            }
            // Buttons 1 and 3 are the left and right clicks the message names.
            for (const int button : {1, 3}) {
                if (const auto kind = decide_release(button, cursor, present).kind) {
                    performed.insert(*kind);
                }
            }
        }
        // A kind is reported only when no combination tried made either button perform it.
        for (const char* kind : kKinds) {
            if (record.contains(kind) && performed.count(kind) == 0) {
                const std::string path = record_path(i) + "." + kind;
                add(node.path, room, &pos, path, false, Severity::warning, "kind-unperformable",
                    path + " can never be performed: a left click performs " +
                        decide_release(1, cursor).kind.value_or("nothing") + " and a right click " +
                        decide_release(3, cursor).kind.value_or("nothing") +
                        " on this record; move it to a record of its own");
            }
        }
    }
}

void Checker::check_texts(const RoomNode& node, const JsonPositions& pos, const json& doc) {
    // Measures each text result against the text box. The fonts are opened at the first text in
    // any room, sized for the window with point_size_for, and kept for later rooms. If they cannot
    // be opened, one note at config.json's gui key stands for all measuring.
    const auto actions = doc.find("actions");
    if (actions == doc.end() || fonts_failed_) {
        return;
    }
    const std::string room = room_key(node.file);
    for (std::size_t i = 0; i < actions->size(); ++i) {
        for (const char* kind : kKinds) {
            const json& record = (*actions)[i];
            // Only kinds whose result is "text" carry contents to measure.
            if (!record.contains(kind) || record[kind]["result"] != "text") {
                continue;
            }
            if (!fonts_) {
                // The session is emplaced at most once per run: after a success fonts_ stays set,
                // and after a failure fonts_failed_ ends every later call at its start.
                ttf_.emplace();
                std::string error;
                if (ttf_->started) {
                    fonts_ = text::FontSet::open(text::point_size_for(window_), error);
                } else {
                    error = TTF_GetError();
                }
                if (!fonts_) {
                    fonts_failed_ = true;
                    add("config.json", "", &config_pos_, "gui", false, Severity::note,
                        "text-unmeasured",
                        "texts were not measured, since the text box's font cannot be opened: " +
                            error);
                    return;
                }
            }
            const std::string path = record_path(i) + "." + kind + ".contents";
            const std::string& contents = record[kind]["contents"].get_ref<const std::string&>();
            const text::BoxFit fit = text::fit_text_box(
                contents, textbox_rect(window_, gui_settings(game_.config)), window_, *fonts_);
            // Needing more lines than the box shows, or fit_text_box saying the box scrolls, means
            // the player must scroll; 5 lines needed in a box showing 3 is warned about.
            if (fit.scrolls || fit.lines_needed > fit.lines_shown) {
                add(node.path, room, &pos, path, true, Severity::warning, "text-overflow",
                    path + " needs " + std::to_string(fit.lines_needed) +
                        " lines in the text box, which shows " + std::to_string(fit.lines_shown) +
                        " at once, so the player must scroll: shorten it, split it, or raise "
                        "gui.textbox_height");
            }
            if (!fit.undrawable.empty()) {
                add(node.path, room, &pos, path, true, Severity::warning, "text-glyphs",
                    path + " holds characters that the text box's fonts cannot draw (" +
                        text::describe_code_points(fit.undrawable) +
                        "): they will not show; replace them or install a font that has them");
            }
        }
    }
}

void Checker::check_room(const WorldGraph& graph, const RoomNode& node) {
    // Checks one room file. It counts the room, warns if it is unreached, parses it or reuses the
    // scan's parse, and reports a refused descriptor and key slips. Only for an accepted
    // descriptor does it go on to results, links, traps, the picture, zones, texts and access.
    const std::string room = room_key(node.file);
    if (node.missing || !node.not_room.empty()) {
        return;  // reported at every link that names it
    }
    ++report_.rooms;
    // Held back while reach_broken_ is set, since a room behind a broken one would read as
    // unreached; hold_back_note says so once instead.
    if (!node.reachable && !reach_broken_) {
        // At the top of the file, whatever else is wrong with it.
        Diagnostic d{node.path,
                     1,
                     1,
                     Severity::warning,
                     "unreached-room",
                     "no exit or \"exit\" result leads here from first_room " +
                         quoted(graph.first_room) + ", so no player ever sees this room",
                     "",
                     room};
        report_.diagnostics.push_back(d);
    }
    // The scan's own reading when it kept it: the file is then read once.
    JsonDoc read;
    // When the scan kept both the document and its text, only the positions are rebuilt. read.doc
    // then stays empty, so doc below comes from node.doc.
    if (node.doc && !node.text.empty()) {
        read.pos = JsonPositions(node.text);
    } else {
        read = read_descriptor(game_.fs_path(node.path));
    }
    // Either source is enough; only when neither parsed is the room reported, as a syntax error or
    // as unreadable.
    if (!node.doc && !read.doc) {
        if (read.failure == JsonFailure::parse) {
            Diagnostic d{node.path,
                         read.problem_at.line,
                         read.problem_at.column,
                         Severity::error,
                         "json-syntax",
                         syntax_message(read, "the room will not load"),
                         "",
                         room};
            report_.diagnostics.push_back(d);
        } else {
            add(node.path, room, nullptr, "", false, Severity::error, "descriptor-unreadable",
                "cannot be read: " + read.problem);
        }
        return;
    }
    const json& doc = read.doc ? *read.doc : *node.doc;
    const JsonPositions& pos = read.pos;
    report_duplicates(node.path, room, pos);
    std::set<std::string> handled;
    // As for world.json, an empty object is refused in a sentence starting "the ", which places
    // the fault at the top of the file.
    const std::optional<std::string> fault =
        doc.is_object() && doc.empty()
            ? std::optional<std::string>("the descriptor is an empty object")
            : check_room_descriptor(doc, graph.state);
    if (fault) {
        report_fault(node.path, room, pos, doc, *fault, "the room will not load", handled);
    }

    // Keys the engine does not read, where they look like ones it does.
    auto warn_key = [&](const std::string& path, const std::string& meant) {
        add(node.path, room, &pos, path, false, Severity::warning, "unknown-key",
            path + " is not a key the engine reads, so it is ignored: did you mean " +
                quoted(meant) + "?");
    };
    const bool state = graph.state.declared;
    // Room keys are checked leniently, records and kind entries strictly, each with the state
    // variant of its list when the world declares state.
    unknown_keys(doc, "", state ? kRoomStateKeys : kRoomKeys, handled, warn_key);
    const auto actions = doc.is_object() ? doc.find("actions") : doc.end();
    if (doc.is_object() && actions != doc.end() && actions->is_array()) {
        for (std::size_t i = 0; i < actions->size(); ++i) {
            const json& record = (*actions)[i];
            // A label is read by the engine (it shows it), but left out of
            // the keys the message lists, which name what a record does.
            handled.insert(record_path(i) + ".label");
            strict_keys(node.path, room, pos, record, record_path(i),
                        state ? kRecordStateKeys : kRecordKeys, handled);
            for (const char* kind : kKinds) {
                if (record.is_object() && record.contains(kind)) {
                    strict_keys(node.path, room, pos, record[kind], record_path(i) + "." + kind,
                                state ? kKindStateKeys : kKindKeys, handled);
                }
            }
        }
    }
    // Every key of exits but the six names is ignored: no region offers it.
    const auto exits = doc.is_object() ? doc.find("exits") : doc.end();
    if (doc.is_object() && exits != doc.end() && exits->is_object()) {
        for (const auto& [key, value] : exits->items()) {
            (void)value;
            // Only $ marks a free key in exits; a key starting with _ is still reported here,
            // unlike in records.
            if (std::find(kExitNames.begin(), kExitNames.end(), key) != kExitNames.end() ||
                key.rfind('$', 0) == 0) {
                continue;
            }
            std::string message = "exits." + key + " is no exit name, so no region offers it";
            if (const auto meant = near_miss(key, kExitNames)) {
                message += ": did you mean " + quoted(*meant) + "?";
            } else {
                message += "; the names are left, right, up, down, forward and backward";
            }
            add(node.path, room, &pos, "exits." + key, false, Severity::warning, "unknown-exit",
                message);
        }
    }
    // The checks below read results, the image and the rects without type tests, so they run only
    // on an accepted descriptor.
    if (fault) {
        return;
    }

    // Results that do nothing.
    const std::size_t count = actions == doc.end() ? 0 : actions->size();
    for (std::size_t i = 0; i < count; ++i) {
        for (const char* kind : kKinds) {
            const json& record = (*actions)[i];
            if (!record.contains(kind)) {
                continue;
            }
            const std::string& result = record[kind]["result"].get_ref<const std::string&>();
            if (result == "text" || result == "exit") {
                continue;
            }
            const std::string path = record_path(i) + "." + kind + ".result";
            std::string message =
                path + " is " + quoted(result) + ", which does nothing when performed";
            if (const auto meant = near_miss(result, kResults)) {
                message += ": did you mean " + quoted(*meant) + "?";
            } else {
                message += "; a result is \"text\" or \"exit\"";
            }
            add(node.path, room, &pos, path, true, Severity::warning, "result-value", message);
        }
    }

    // Links: broken ones, and the ways into traps.
    const auto out_links = links_from_.find(room);
    // Links out of this room come from links_from_, built in run. A target absent from the graph
    // gives no message here.
    for (const Link* link_ptr :
         out_links == links_from_.end() ? std::vector<const Link*>{} : out_links->second) {
        const Link& link = *link_ptr;
        const RoomNode* target = graph.room(link.target);
        const std::string problem = target != nullptr ? link_problem(link, *target) : "";
        if (!problem.empty()) {
            add(node.path, room, &pos, link.key_path, true, Severity::error, "broken-link",
                problem);
        } else if (room_key(link.target) == room) {
            // Compared by room_key, so a differently written name of this same room counts as a
            // link back as well.
            add(node.path, room, &pos, link.key_path, true, Severity::note, "self-link",
                link.key_path + " leads back to this same room");
        }
    }
    // The trap warnings were worked out by find_traps before any room was checked, and are placed
    // at the links of the room that leads in.
    const auto traps = traps_.find(room);
    if (traps != traps_.end()) {
        for (const auto& [link, message] : traps->second) {
            add(node.path, room, &pos, link->key_path, true, Severity::warning, "trap", message);
        }
    }
    // These four run in this order, so each room's diagnostics are added picture first, then
    // zones, texts and access, before the final sort.
    check_picture(node, pos, doc["image"].get<std::string>());
    check_zones(node, pos, doc);
    check_texts(node, pos, doc);
    check_access(node, pos, doc);
}

// Where the smallest size for a finger comes from, in the zone-small warning.
const char* const kFingerAdvice =
    " window, smaller than a fingertip: touch-target guidance asks for about 9 mm, 48 CSS "
    "pixels; make it at least ";

// What players without a mouse meet: the zones the keyboard's focus goes
// through (the engine's own reading order) and the exits, each with or
// without a label, and zones a finger can hardly hit.
void Checker::check_access(const RoomNode& node, const JsonPositions& pos, const json& doc) {
    // Counts unlabelled and small zones in the report for access_note, and lists them only under
    // --labels or --touch. The zones considered are the ones reading_order returns.
    const std::string room = room_key(node.file);
    const ZoneTable zones = zone_table(doc);
    std::vector<std::size_t> reached = reading_order(zones, window_);
    // In record order, as the file reads.
    std::sort(reached.begin(), reached.end());
    for (const std::size_t i : reached) {
        const Zone& zone = zones[i];
        const std::string path = record_path(zone.index);
        if (label_of(*zone.record) != nullptr) {
            labels_written_ = true;
        } else {
            ++report_.unlabelled_zones;
            if (options_.labels) {
                add(node.path, room, &pos, path, false, Severity::note, "label-missing",
                    path +
                        " has no label: a player without a pointer, or who cannot see the "
                        "picture, meets only its icon; give it a \"label\" that names it");
            }
        }
        if (!finger_sized(zone)) {
            ++report_.small_zones;
            if (options_.touch) {
                // extent floors the size, so a rect running from 10.5 to 40 reads as 29 pixels.
                const auto extent = [](double lo, double hi) {
                    return std::to_string(static_cast<long long>(std::floor(hi - lo)));
                };
                add(node.path, room, &pos, path + ".rect", true, Severity::warning, "zone-small",
                    cat({path, ".rect is ", extent(zone.x1, zone.x2), " x ",
                         extent(zone.y1, zone.y2), " pixels in the ", std::to_string(window_.w),
                         "x", std::to_string(window_.h), kFingerAdvice,
                         std::to_string(kFingerPixels), " pixels wide and high"}));
            }
        }
    }
    const json& exits = doc["exits"];
    // Exits are walked in kExitNames order, so the notes follow left, right, up, down, forward,
    // backward.
    for (const char* name : kExitNames) {
        const auto exit = exits.find(name);
        if (exit == exits.end()) {
            continue;
        }
        if (label_of(*exit) != nullptr) {
            labels_written_ = true;
            continue;
        }
        ++report_.unlabelled_exits;
        if (options_.labels) {
            const std::string path = std::string("exits.") + name;
            std::string message = path +
                                  " has no label: a player who cannot see the picture "
                                  "does not know where it leads; ";
            // A string exit is shown rewritten as an object with its target kept: "hall.json"
            // becomes {"to": "hall.json", "label": "..."}.
            if (exit->is_string()) {
                message += "write it as {\"to\": " + quoted(exit->get<std::string>()) +
                           ", \"label\": \"...\"}";
            } else {
                message += "give it a \"label\"";
            }
            add(node.path, room, &pos, path, false, Severity::note, "label-missing", message);
        }
    }
}

void Checker::run(const WorldGraph& graph) {
    // The order of steps matters: state_ before any report_fault or zone check, config positions
    // before world.json's errors point into config.json, room_files_ before name hints, and
    // links_from_ and traps_ before check_room reads them.
    state_ = graph.state.declared ? &graph.state : nullptr;
    check_config_keys();
    check_indicators();
    check_game_files();
    check_state_pictures(graph);
    check_sounds(graph);
    for (const auto& [key, node] : graph.rooms) {
        (void)key;
        if (!node.missing) {
            room_files_.push_back(node.file);
        }
    }
    // Room files that exist but nothing names are candidates for a typo too.
    if (!check_world_file(graph)) {
        // A world.json that failed the check but was still parsed by the scan lets the rooms be
        // checked; without a document there is nothing to follow.
        if (!graph.world_doc) {
            return;
        }
    }
    // Rooms in the order the links first name them (nearest first), then the
    // rooms nothing reaches, by name.
    std::vector<const RoomNode*> order;
    std::set<std::string> placed;
    // placed holds room keys, so a room named in two spellings is placed only once.
    auto place = [&](const std::string& file) {
        const RoomNode* node = graph.room(file);
        if (node != nullptr && placed.insert(room_key(file)).second) {
            order.push_back(node);
        }
    };
    for (const Link& link : graph.links) {
        if (graph.room(link.target) != nullptr && graph.room(link.target)->reachable) {
            place(link.target);
        }
    }
    for (const auto& [key, node] : graph.rooms) {
        place(node.file);
    }
    for (const Link& link : graph.links) {
        // The first_room link starts in world.json, not in a room, so it is left out of
        // links_from_.
        if (link.kind != LinkKind::first_room) {
            links_from_[room_key(link.from)].push_back(&link);
        }
    }
    // A room on the way that does not load might lead anywhere, and so might
    // the room meant by a link that names no room.
    const Link* broken_link = nullptr;
    bool unreached = false;
    for (const auto& [key, node] : graph.rooms) {
        (void)key;
        // True when some room that is a loadable-looking file was not reached, so that a hold-back
        // note has something to hold back.
        unreached = unreached || (!node.reachable && !node.missing && node.not_room.empty());
    }
    for (const Link& link : graph.links) {
        const RoomNode* target = graph.room(link.target);
        // A reachable target without a parsed document breaks the reach; the first link to such a
        // target is kept for the note.
        if (target != nullptr && target->reachable && !target->doc) {
            reach_broken_ = true;
            broken_link = broken_link != nullptr ? broken_link : &link;
        }
    }
    // find_traps must run before the rooms, since check_room places the trap warnings it stores.
    find_traps(graph);
    if (progress_ != nullptr) {
        progress_->restart("rooms checked", order.size());
    }
    for (const RoomNode* node : order) {
        check_room(graph, *node);
        if (progress_ != nullptr) {
            progress_->advance();
        }
    }
    // The note is given only when a room would otherwise have been reported as unreached.
    if (broken_link != nullptr && unreached) {
        hold_back_note(graph, *broken_link);
    }
    access_note(graph);
}

// A world that writes labels, or asks for one tap to act, is meant for
// players without a mouse: one note counts what --labels and --touch would
// list. A world that does neither is not told about it unasked.
void Checker::access_note(const WorldGraph& graph) {
    // A world counts as meant for players without a mouse when a label was written, one_tap_acts
    // is present with any value, or an item has a label. Then at most one note combines the counts
    // that the options did not already list.
    const json* world = graph.world_doc ? &*graph.world_doc : nullptr;
    bool meant = labels_written_;
    if (world != nullptr && world->is_object()) {
        meant = meant || world->contains("one_tap_acts");
        const auto items = world->find("items");
        if (items != world->end() && items->is_object()) {
            for (const auto& [name, item] : items->items()) {
                (void)name;
                meant = meant || label_of(item) != nullptr;
            }
        }
    }
    std::vector<std::string> parts;
    // plural(1, "zone") is "1 zone" and plural(3, "zone") is "3 zones"; zero takes the plural too.
    const auto plural = [](int n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    // Zones and exits are always named together, so a world where only exits lack labels still
    // reads "0 zones and 2 exits".
    if (!options_.labels && report_.unlabelled_zones + report_.unlabelled_exits > 0) {
        parts.push_back(plural(report_.unlabelled_zones, "zone") + " and " +
                        plural(report_.unlabelled_exits, "exit") +
                        " have no label (--labels lists them)");
    }
    if (!options_.touch && report_.small_zones > 0) {
        parts.push_back(plural(report_.small_zones, "zone") +
                        (report_.small_zones == 1 ? " is" : " are") + " smaller than a " +
                        "fingertip (--touch lists them)");
    }
    if (!meant || parts.empty()) {
        return;
    }
    std::string message = "for players without a mouse: " + parts[0];
    if (parts.size() > 1) {
        message += "; " + parts[1];
    }
    add(graph.world_path, "", nullptr, "", false, Severity::note, "access-summary", message);
}

// Says once, at the first link to a room that does not load, that rooms
// nothing reaches are not reported.
void Checker::hold_back_note(const WorldGraph& graph, const Link& link) {
    // run passes only a link whose target is in the graph, so the dereference has a node. The note
    // sits at the link in the file it is written in, world.json for first_room or else the linking
    // room's file, which is reread here for positions.
    const RoomNode& broken = *graph.room(link.target);
    const RoomNode* from = link.kind == LinkKind::first_room ? nullptr : graph.room(link.from);
    const std::string file = from != nullptr ? from->path : graph.world_path;
    const JsonDoc read = read_descriptor(game_.fs_path(file));
    std::string what = " leads to " + broken.path + ", which does not load";
    if (broken.missing) {
        what = " names " + quoted(link.target) + ", which does not exist";
    } else if (!broken.not_room.empty()) {
        what = " names " + quoted(link.target) + ", " + broken.not_room;
    }
    add(file, from != nullptr ? room_key(from->file) : "", read.doc ? &read.pos : nullptr,
        link.key_path, true, Severity::note, "unreached-held-back",
        "rooms that nothing reaches from first_room are not reported while " + link.key_path +
            what + ": it might lead to them; fix it and check again");
}

// Traps: rooms the player can enter but from which no way leads back to
// first_room, nor on to a room marked as an ending. Every way counts, exits
// and "exit" results alike; a room that does not load, or a name that opens
// nothing, is reported on its own and taken as a way out here, so that one
// mistake is not reported twice.
void Checker::find_traps(const WorldGraph& graph) {
    // Works backwards from the safe rooms: first_room, every ending and every room without a
    // parsed document. Safety spreads along reversed links, and a reachable room that is never
    // marked safe is trapped.
    std::map<std::string, std::vector<std::string>> into;  // room -> rooms linking to it
    std::map<std::string, std::vector<std::string>> out;   // room -> rooms it links to
    for (const Link& link : graph.links) {
        if (link.kind != LinkKind::first_room) {
            into[room_key(link.target)].push_back(room_key(link.from));
            out[room_key(link.from)].push_back(room_key(link.target));
        }
    }
    std::set<std::string> safe;
    std::vector<std::string> queue;
    const auto mark = [&](const std::string& key) {
        if (safe.insert(key).second) {
            queue.push_back(key);
        }
    };
    // Without a world document there is no first room to return to, so nothing is judged.
    if (!graph.world_doc) {
        return;
    }
    mark(room_key(graph.first_room));
    for (const auto& [key, node] : graph.rooms) {
        // Only a literal true counts as an ending; value gives null for a room without the key,
        // and null is not true.
        const bool ending = node.doc && node.doc->value("ending", json()) == json(true);
        if (!node.doc || ending) {
            mark(key);
        }
    }
    // The queue is used as a stack. The order does not matter, since mark queues each room once
    // and all of its predecessors get visited.
    while (!queue.empty()) {
        const std::string key = queue.back();
        queue.pop_back();
        for (const std::string& from : into[key]) {
            mark(from);
        }
    }
    const auto trapped = [&](const std::string& key) {
        const RoomNode* node = graph.room(key);
        return node != nullptr && node->reachable && safe.count(key) == 0;
    };
    for (const Link& link : graph.links) {
        const std::string from = room_key(link.from);
        const std::string to = room_key(link.target);
        // Only links that cross from a free room into a trap are reported, so each trap is named
        // at its entrances rather than at every link inside it.
        if (link.kind == LinkKind::first_room || !trapped(to) || trapped(from)) {
            continue;
        }
        // The rooms of the trap this link leads into, nearest first.
        std::vector<std::string> rooms{to};
        std::set<std::string> seen{to};
        // Goes breadth-first over out links restricted to trapped rooms, so the listed rooms are
        // what the trap holds from this entrance, nearest first.
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            for (const std::string& next : out[rooms[i]]) {
                if (trapped(next) && seen.insert(next).second) {
                    rooms.push_back(next);
                }
            }
        }
        std::vector<std::string> names;
        names.reserve(rooms.size());
        for (const std::string& r : rooms) {
            // graph.room(r) is not null here, since trapped checked it for every room placed in
            // rooms.
            names.push_back(quoted(graph.room(r)->file));
        }
        traps_[from].emplace_back(
            &link, link.key_path + " leads into " + capped_list(names, names.size(), 5) + ", " +
                       (rooms.size() == 1 ? "from which" : "from where") +
                       " no way leads back to first_room " + quoted(graph.first_room) +
                       ": once there, the player is stuck; add a way back, or mark a room that "
                       "ends the game with \"ending\": true");
    }
}

}  // namespace

CheckReport check_world(const GameDir& game, const CheckOptions& options, Progress* progress) {
    // Reads every room through scan_world, with progress counting rooms read, then checks the
    // resulting graph.
    if (progress != nullptr) {
        progress->restart("rooms read", 0);
    }
    return check_world(game, scan_world(game, true, progress), options, progress);
}

namespace {

// What the search over every state a player can reach finds, as diagnostics
// at the rooms they are about.
void add_state_search(const GameDir& game, const WorldGraph& graph, CheckReport& report,
                      Progress* progress) {
    // Runs only for a world with state, and adds nothing when search_states did not run. Findings
    // about whole rooms carry no position; unused entries are placed at their keys, with each
    // file's positions indexed once in positions.
    if (!graph.state.declared) {
        return;
    }
    const StateSearchReport search = search_states(graph, {}, progress);
    if (!search.ran) {
        return;
    }
    const auto at_room = [&](const std::string& key, Severity severity, const char* check,
                             const std::string& message) {
        const RoomNode* node = graph.room(key);
        Diagnostic d;
        d.file = node != nullptr ? node->path : key;
        d.room = key;
        d.severity = severity;
        d.check = check;
        d.message = message;
        report.diagnostics.push_back(std::move(d));
    };
    // Added to the ending and room findings when the search hit its limit, so with 50000 states
    // they end in "(the search stopped at 50000 states, so this may be wrong)".
    const std::string bound = search.bounded
                                  ? " (the search stopped at " + std::to_string(search.states) +
                                        " states, so this may be wrong)"
                                  : "";
    for (const std::string& key : search.unreachable_endings) {
        at_room(key, Severity::error, "ending-unreachable",
                "this ending is reached by no play from the start: the conditions on every "
                "way in never hold together" +
                    bound);
    }
    for (const std::string& key : search.never_entered) {
        at_room(key, Severity::warning, "room-unreachable",
                "no play enters this room: the conditions on every way in never hold" + bound);
    }
    if (search.softlock) {
        std::string path;
        // The moves are joined with ", then ", and with none the way is given as "the start".
        for (const std::string& move : search.softlock_moves) {
            path += (path.empty() ? "" : ", then ") + move;
        }
        at_room(
            search.softlock_room, Severity::error, "softlock",
            "a player can be stuck here, with no way left to " +
                std::string(search.marked_endings ? "an ending" : "the first room") + " (" +
                std::to_string(search.softlocked_states) +
                " such states); the shortest way there: " + (path.empty() ? "the start" : path));
    }
    // Positions of keys, from each file's text (kept by the scan, or read
    // now), indexed once per file.
    std::map<std::string, JsonPositions> positions;
    // The kept text is used when the scan has it, else the file is read from disk. These positions
    // always point at the key, not the value.
    const auto position = [&](const std::string& file, const std::string* kept,
                              const std::string& key_path, Diagnostic& d) {
        auto at = positions.find(file);
        if (at == positions.end()) {
            const bool have = kept != nullptr && !kept->empty();
            at =
                positions
                    .emplace(file, JsonPositions(have ? *kept : read_file_text(game.fs_path(file))))
                    .first;
        }
        const TextPos p = at->second.key(key_path);
        d.line = p.line;
        d.column = p.column;
        d.key_path = key_path;
    };
    for (const StateSearchReport::Unused& u : search.unused) {
        const RoomNode* node = graph.room(u.room);
        Diagnostic d;
        d.file = node != nullptr ? node->path : u.room;
        d.room = u.room;
        d.severity = Severity::warning;
        d.check = u.check;
        d.message = u.message;
        position(d.file, node != nullptr ? &node->text : nullptr, u.key_path, d);
        report.diagnostics.push_back(std::move(d));
    }
    // Declarations that nothing uses are warned about in world.json, at their key.
    for (const DeclarationUse& u : unused_declarations(graph)) {
        Diagnostic d;
        d.file = graph.world_path;
        d.severity = Severity::warning;
        d.check = "state-unused";
        d.message = u.message;
        position(d.file, nullptr, u.key_path, d);
        report.diagnostics.push_back(std::move(d));
    }
    // A stopped search is also said once, as a note on world.json.
    if (search.bounded) {
        Diagnostic d;
        d.file = graph.world_path;
        d.severity = Severity::note;
        d.check = "search-bound";
        d.message = "the search over the world's states stopped at " +
                    std::to_string(search.states) +
                    " states: rooms, endings and softlocks past them are not judged";
        report.diagnostics.push_back(std::move(d));
    }
}

}  // namespace

CheckReport check_world(const GameDir& game, const WorldGraph& graph, const CheckOptions& options,
                        Progress* progress) {
    // Runs the Checker and then the state search into one report and sorts it. Under werror every
    // warning becomes an error, while notes stay notes.
    CheckReport report;
    Checker(game, options, report, progress).run(graph);
    add_state_search(game, graph, report, progress);
    // File by file in the order first reported, then by position.
    std::map<std::string, std::size_t> file_order;
    // emplace keeps the first index given to a file, so file_order numbers the files by their
    // first diagnostic.
    for (const Diagnostic& d : report.diagnostics) {
        file_order.emplace(d.file, file_order.size());
    }
    // stable_sort keeps diagnostics at the same position in the order they were added; ones
    // without a position compare by Diagnostic's default line and column.
    std::stable_sort(report.diagnostics.begin(), report.diagnostics.end(),
                     [&](const Diagnostic& a, const Diagnostic& b) {
                         const std::size_t fa = file_order[a.file], fb = file_order[b.file];
                         if (fa != fb) {
                             return fa < fb;
                         }
                         return std::make_pair(a.line, a.column) < std::make_pair(b.line, b.column);
                     });
    if (options.werror) {
        for (Diagnostic& d : report.diagnostics) {
            if (d.severity == Severity::warning) {
                d.severity = Severity::error;
            }
        }
    }
    return report;
}

bool check_game_dir(const std::string& root, const CheckOptions& options, CheckReport& report,
                    std::string& cannot_run, Progress* progress) {
    // Returns false only when config.json cannot be opened, with load.error in cannot_run.
    // Otherwise report holds either the full check or the single error that stops the engine at
    // start-up.
    report = CheckReport{};
    const GameDirLoad load = load_game_dir(root);
    if (load.game) {
        report = check_world(*load.game, options, progress);
        return true;
    }
    // No config.json to read: nothing to check. One that reads but is no
    // valid JSON, or that the engine refuses, is the world's first error.
    const std::string root_dir = root.empty() ? "." : root;
    const std::string file =
        root_dir == "." ? "config.json" : (fs::path(root_dir) / "config.json").string();
    JsonDoc read = read_descriptor(file);
    // Any failure other than open, or a refusal by the engine, becomes the only diagnostic in the
    // report.
    if (read.failure == JsonFailure::open) {
        cannot_run = load.error;
        return false;
    }
    Diagnostic d;
    d.file = "config.json";
    d.severity = Severity::error;
    if (!read.doc) {
        d.line = read.problem_at.line;
        d.column = read.problem_at.column;
        d.check = "json-syntax";
        d.message = syntax_message(read, "the engine stops at start-up");
    } else {
        // The fault's sentence gives the key path through fault_path, and the diagnostic is placed
        // at that key in config.json.
        const std::string fault = check_config(*read.doc).value_or("refused");
        d.key_path = fault_path(fault);
        const TextPos p = read.pos.key(d.key_path);
        d.line = p.line;
        d.column = p.column;
        d.check = "config-refused";
        d.message = fault + ": the engine stops at start-up";
    }
    report.diagnostics.push_back(d);
    return true;
}

}  // namespace tarnwick::authoring
