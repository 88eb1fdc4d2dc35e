#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Namespaced, level-filtered log lines to the console and an optional log file.
// The settings are process-wide and set once by init() while the configuration
// loads; every Logger reads them anew at each call, so a Logger created before
// init() follows what init() later sets.

namespace tarnwick {

// The four process-wide settings. Only init() changes them. The names are kept
// as the rest of the engine knows them.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern std::FILE* _LOGFILE;                   // open for appending, or nullptr
extern std::optional<std::string> _LOGLEVEL;  // empty before init()
extern bool _STDOUT;                          // console output of debug..error
extern bool _WAITONCRITICAL;                  // critical() waits for Enter
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// Where the logger writes its console lines and reads the Enter key; tests
// point these at their own streams.
struct LogStreams {
    std::FILE* out = stdout;
    std::FILE* in = stdin;
};
LogStreams& log_streams();

// Puts the settings back to their state before init(), closing any log file.
// For tests; the engine runs init() once per process.
void reset_logging();

// The truth of a configuration value: false, null, 0, "", [] and {} are false.
bool truthy(const nlohmann::json& v);

// "YYYY-MM-DDTHH:MM:SS[.ffffff]N" where N is the UTC offset in seconds divided
// by 3.6, truncated toward zero (+05:30 gives 5500, +01:00 gives 1000).
std::string format_timestamp(const std::tm& local, long microseconds, long utc_offset_seconds);
std::string timestamp();

// The number appended to a timestamp for an offset in seconds east of UTC.
long offset_number(long utc_offset_seconds);

// "{ts} [{ns}#{level}] {msg}".
// The message's control characters are escaped (escape_control_characters),
// so that whatever a message quotes from a world (a text, a file name) stays on
// its one line and sends nothing to the terminal.
std::string format_line(const std::string& ts, const std::string& ns, const std::string& level,
                        const std::string& msg);

// Line feeds and carriage returns as \n and \r, other C0 controls (tab
// excepted) and DEL as \xNN, C1 controls as \u00NN; everything else, tabs
// and invalid bytes included, as it stands.
std::string escape_control_characters(const std::string& text);

// A text quoted in a log line, kept to at most `max_bytes` of it: a longer
// one is cut at the start of a character and ends in "... (N bytes in all)".
// A world's text can be megabytes, and a line that long only floods the
// console and the log file and holds up the click that logged it.
std::string clip_for_log(const std::string& text, std::size_t max_bytes);

// Replaces each {name} whose name is in args by its value; everything else,
// braces included, is written as it stands.
std::string expand(const std::string& msg, const std::map<std::string, std::string>& args);

// The text with every byte that is not part of valid UTF-8 written as \xNN.
// Every console and log file line goes through it.
std::string escape_invalid_utf8(const std::string& text);

// The brief report that follows some failure lines: the kind of error, its
// message, then an empty line. Always reaches the console.
void short_error_report(const std::string& kind, const std::string& message);

// Sets the process-wide settings from the "log" object of the configuration,
// writes the logger's own start-up lines, and mends "level" and "stdout" in
// config["log"] in place. The caller has checked that "log" is an object with
// "level" and "file".
void init(nlohmann::json& config);

using LogArgs = std::map<std::string, std::string>;

class Logger {
  public:
    explicit Logger(std::string ns) : _namespace(std::move(ns)) {}

    void debug(const std::string& msg, const LogArgs& args = {}) const;
    void info(const std::string& msg, const LogArgs& args = {}) const;
    void warn(const std::string& msg, const LogArgs& args = {}) const;
    void error(const std::string& msg, const LogArgs& args = {}) const;
    void critical(const std::string& msg, const LogArgs& args = {}) const;
    // Writes msg untagged whatever the level; no template expansion.
    void write(const std::string& msg) const;

    std::string _namespace;  // NOLINT(bugprone-reserved-identifier)

  private:
    void emit(const char* level, const std::string& msg, const LogArgs& args) const;
};

}  // namespace tarnwick
