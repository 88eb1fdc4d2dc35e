#include "core/logger.hpp"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tarnwick {

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
std::FILE* _LOGFILE = nullptr;
std::optional<std::string> _LOGLEVEL;
bool _STDOUT = false;
bool _WAITONCRITICAL = false;
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

constexpr std::array<const char*, 5> kLevels = {"critical", "error", "warn", "info", "debug"};

int level_rank(const std::string& level) {
    for (std::size_t i = 0; i < kLevels.size(); ++i) {
        if (level == kLevels[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The path of the open log file, for the report of a failed write.
std::string log_file_path;
// Set once a write to that target has failed: the target is dropped, and the
// failure was reported once through the other one.
bool console_dropped = false;
bool file_dropped = false;
// Why the console was dropped, kept for the log file when that opens later.
std::string console_failure;

}  // namespace

// Bytes that are not valid UTF-8 written as \xNN, so that a line quoting a
// file's raw bytes (a parser message, a path) leaves the log file valid UTF-8.
// Valid text comes out unchanged.
std::string escape_invalid_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        std::size_t len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c < 0x80) {
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
        }
        bool valid = len > 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            const unsigned char low = k == 1 ? lo : 0x80;
            const unsigned char high = k == 1 ? hi : 0xBF;
            valid = b[i + k] >= low && b[i + k] <= high;
        }
        if (valid) {
            out.append(text, i, len);
            i += len;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            ++i;
        }
    }
    return out;
}

namespace {

// Writes one whole line and pushes it out at once, so that a line written just
// before the process ends (by a status or a signal) is never lost or cut.
// Returns the errno of a failed write, or 0.
int put_line(std::FILE* f, const std::string& text) {
    const std::string line = escape_invalid_utf8(text) + "\n";
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    if (std::fflush(f) == 0 && written) {
        return 0;
    }
    const int err = errno != 0 ? errno : EIO;
    std::clearerr(f);
    return err;
}

// fopen(path, "a") without its one hazard: a FIFO with no reader would block
// the open for ever. O_NONBLOCK makes that open fail at once (ENXIO); the flag
// is cleared again so that writes behave as usual.
std::FILE* open_for_appending(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "a");
    if (f == nullptr) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

void append_to_file(const std::string& text);

void report_console_failure() {
    append_to_file(timestamp() + " [logger#error] Could not write to the console (" +
                   console_failure + "); logging to the log file only.");
}

// A console that cannot be written to (its reader has gone, standard output is
// a full disk) is dropped as a target: the engine goes on, logging to the file.
void console(const std::string& text) {
    if (console_dropped) {
        return;
    }
    const int err = put_line(log_streams().out, text);
    if (err != 0) {
        console_dropped = true;
        console_failure = std::strerror(err);
        if (_LOGFILE != nullptr) {
            report_console_failure();
        }
    }
}

// A failed write to the log file (a full disk, say) is reported once on the
// console, and later lines go to the console alone.
void append_to_file(const std::string& text) {
    if (_LOGFILE == nullptr || file_dropped) {
        return;
    }
    const int err = put_line(_LOGFILE, text);
    if (err != 0) {
        file_dropped = true;
        console(timestamp() + " [logger#error] Could not write to log file: " + log_file_path);
        short_error_report("OSError", std::string(std::strerror(err)) + ": " + log_file_path);
    }
}

}  // namespace

LogStreams& log_streams() {
    static LogStreams streams;
    return streams;
}

void reset_logging() {
    if (_LOGFILE != nullptr) {
        std::fclose(_LOGFILE);
    }
    _LOGFILE = nullptr;
    log_file_path.clear();
    console_dropped = false;
    file_dropped = false;
    console_failure.clear();
    _LOGLEVEL.reset();
    _STDOUT = false;
    _WAITONCRITICAL = false;
}

bool truthy(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return false;
        case nlohmann::json::value_t::boolean:
            return v.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return v.get<std::int64_t>() != 0;
        case nlohmann::json::value_t::number_unsigned:
            return v.get<std::uint64_t>() != 0;
        case nlohmann::json::value_t::number_float:
            return v.get<double>() != 0.0;
        case nlohmann::json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
            return !v.empty();
        default:
            return true;
    }
}

long offset_number(long utc_offset_seconds) {
    // Seconds divided by 3.6, truncated toward zero; 5/18 is the same ratio in
    // integers, and C++ division truncates toward zero.
    return utc_offset_seconds * 5 / 18;
}

std::string format_timestamp(const std::tm& local, long microseconds, long utc_offset_seconds) {
    std::array<char, 64> buf{};
    std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &local);
    std::string out(buf.data());
    if (microseconds != 0) {
        std::array<char, 16> frac{};
        std::snprintf(frac.data(), frac.size(), ".%06ld", microseconds);
        out += frac.data();
    }
    out += std::to_string(offset_number(utc_offset_seconds));
    return out;
}

std::string timestamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    const std::time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    // tm_gmtoff is the offset in force at this moment: the daylight-saving
    // offset while daylight-saving time applies, the standard one otherwise.
    return format_timestamp(local, static_cast<long>(tv.tv_usec), local.tm_gmtoff);
}

std::string escape_control_characters(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control, U+0080 to U+009F: CSI (U+009B) starts an escape
            // sequence on some terminals, NEL (U+0085) breaks the line.
            const auto low = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += kHex[low >> 4];
            out += kHex[low & 0xF];
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string clip_for_log(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;  // never cut a character in two
    }
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes in all)";
}

std::string format_line(const std::string& ts, const std::string& ns, const std::string& level,
                        const std::string& msg) {
    std::string out;
    out.reserve(ts.size() + ns.size() + level.size() + msg.size() + 6);
    out += ts;
    out += " [";
    out += ns;
    out += '#';
    out += level;
    out += "] ";
    out += escape_control_characters(msg);
    return out;
}

std::string expand(const std::string& msg, const std::map<std::string, std::string>& args) {
    if (args.empty()) {
        return msg;
    }
    std::string out;
    out.reserve(msg.size());
    std::size_t i = 0;
    while (i < msg.size()) {
        if (msg[i] == '{') {
            const std::size_t close = msg.find('}', i + 1);
            if (close != std::string::npos) {
                const auto it = args.find(msg.substr(i + 1, close - i - 1));
                if (it != args.end()) {
                    out += it->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += msg[i];
        ++i;
    }
    return out;
}

void short_error_report(const std::string& kind, const std::string& message) {
    console(kind + ": " + message);
    console("");
}

void init(nlohmann::json& config) {
    console("Initializing logger...");
    nlohmann::json& log = config["log"];

    _WAITONCRITICAL = log.contains("wait_on_critical") && truthy(log["wait_on_critical"]);

    const nlohmann::json& level = log["level"];
    if (!level.is_string() || level_rank(level.get<std::string>()) < 0) {
        console(timestamp() +
                " [logger#error] Invalid log level in config, defaulting to \"debug\".");
        log["level"] = "debug";
    }
    _LOGLEVEL = log["level"].get<std::string>();

    const bool file_wanted = truthy(log["file"]);
    if (!log.contains("stdout") || truthy(log["stdout"])) {
        _STDOUT = true;
    } else if (file_wanted) {
        _STDOUT = false;
    } else {
        console(timestamp() + " [logger#error] No logging target in config, defaulting to stdout.");
        log["stdout"] = true;
        _STDOUT = true;
    }

    if (file_wanted) {
        const std::string path = log["file"].get<std::string>();
        errno = 0;
        _LOGFILE = open_for_appending(path);
        log_file_path = path;
        if (_LOGFILE != nullptr && console_dropped) {
            report_console_failure();  // the console went before the file opened
        }
        if (_LOGFILE == nullptr) {
            const int err = errno;
            if (*_LOGLEVEL != "critical") {
                console(timestamp() + " [logger#error] Could not open log file: " + path);
                short_error_report("OSError", std::string(std::strerror(err)) + ": " + path);
            }
            if (log.contains("stdout")) {
                log["stdout"] = true;
            }
            _STDOUT = true;
        }
    }

    if (*_LOGLEVEL == "debug" || *_LOGLEVEL == "info") {
        if (_STDOUT) {
            console(timestamp() + " [logger#info] Finished initializing logger.");
        }
        append_to_file(timestamp() + " [logger#info] Finished initializing logger.");
    }
}

void Logger::emit(const char* level, const std::string& msg, const LogArgs& args) const {
    const bool is_critical = std::strcmp(level, "critical") == 0;
    if (!is_critical) {
        if (!_LOGLEVEL || level_rank(level) > level_rank(*_LOGLEVEL)) {
            return;
        }
    }
    // Formatted once for both targets: a long message is escaped and copied
    // only once.
    const std::string line = format_line(timestamp(), _namespace, level, expand(msg, args));
    if (_STDOUT || is_critical) {
        console(line);
    }
    append_to_file(line);
    if (is_critical && _WAITONCRITICAL) {
        std::FILE* out = log_streams().out;
        std::fputs("Press Enter Key to Continue...", out);
        std::fflush(out);
        // Reads up to the end of one line; a closed or ended input simply ends
        // the wait.
        int c = 0;
        while ((c = std::fgetc(log_streams().in)) != EOF && c != '\n') {
        }
    }
}

void Logger::debug(const std::string& msg, const LogArgs& args) const {
    emit("debug", msg, args);
}
void Logger::info(const std::string& msg, const LogArgs& args) const {
    emit("info", msg, args);
}
void Logger::warn(const std::string& msg, const LogArgs& args) const {
    emit("warn", msg, args);
}
void Logger::error(const std::string& msg, const LogArgs& args) const {
    emit("error", msg, args);
}
void Logger::critical(const std::string& msg, const LogArgs& args) const {
    emit("critical", msg, args);
}

void Logger::write(const std::string& msg) const {
    console(msg);
    append_to_file(timestamp() + " " + msg);
}

}  // namespace tarnwick
