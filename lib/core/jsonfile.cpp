/*
 * Reads a JSON file whole and parses it, returning a JsonRead whose failure tells a file that
 * could not be opened or read (open) apart from text that is no valid JSON (parse), with a kind
 * and message for the report. read_json_file opens without blocking, uses fstat to refuse anything
 * but a regular file of at most max_bytes, reads it fully into text, then hands it to
 * parse_json_text. That function scans the nesting depth first and only then calls the nlohmann
 * parser, turning its exceptions into parse failures.
 */
#include "core/jsonfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

// The result carries no doc, so callers can test either doc or failure.
JsonRead failed(JsonFailure failure, std::string kind, std::string message) {
    JsonRead r;
    r.failure = failure;
    r.kind = std::move(kind);
    r.message = std::move(message);
    return r;
}

// Deepest nesting of arrays and objects, counted outside strings; stops early
// once it passes the limit.
int nesting_depth(const std::string& text) {
    // Brackets inside strings are skipped, and a backslash escapes the next character, so
    // "[\"]\"]" counts depth 1. For example "[{}]" gives 2.
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                // Returning once past the limit means a text of many '[' stops at kMaxJsonDepth +
                // 1 instead of scanning to its end.
                if (deepest > kMaxJsonDepth) {
                    return deepest;
                }
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Closes the descriptor on every return path; the -1 of a failed open is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

JsonRead parse_json_text(const std::string& text) {
    // The depth is checked before parsing, so a document nested too deep never reaches the parser.
    if (nesting_depth(text) > kMaxJsonDepth) {
        return failed(
            JsonFailure::parse, "JSONDecodeError",
            "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    try {
        JsonRead r;
        r.doc = nlohmann::json::parse(text);
        return r;
    } catch (const nlohmann::json::exception& e) {
        return failed(JsonFailure::parse, "JSONDecodeError", e.what());
    }
}

JsonRead read_json_file(const std::string& path, std::size_t max_bytes) {
    std::string text;
    return read_json_file(path, text, max_bytes);
}

JsonRead read_json_file(const std::string& path, std::string& text, std::size_t max_bytes) {
    // Cleared first, so text is empty after any failure to open.
    text.clear();
    // O_NONBLOCK keeps a FIFO from blocking the open; the type check below
    // refuses it before any read.
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) {
        return failed(JsonFailure::open, "OSError",
                      std::string(std::strerror(errno)) + ": " + path);
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        return failed(JsonFailure::open, "OSError",
                      std::string(std::strerror(errno)) + ": " + path);
    }
    if (S_ISDIR(st.st_mode)) {
        return failed(JsonFailure::open, "IsADirectoryError", "Is a directory: " + path);
    }
    if (!S_ISREG(st.st_mode)) {
        return failed(JsonFailure::open, "OSError", "Not a regular file: " + path);
    }
    // A file of exactly max_bytes is accepted.
    if (static_cast<std::size_t>(st.st_size) > max_bytes) {
        return failed(JsonFailure::open, "OSError",
                      "File too large (" + std::to_string(st.st_size) + " bytes, the limit is " +
                          std::to_string(max_bytes) + "): " + path);
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(f.fd, &text[got], text.size() - got);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            // errno is saved before text is cleared, so the message reports the read's own error.
            const int err = errno;
            text.clear();
            return failed(JsonFailure::open, "OSError",
                          std::string(std::strerror(err)) + ": " + path);
        }
        if (n == 0) {
            break;  // the file shrank while being read: parse what is there
        }
        got += static_cast<std::size_t>(n);
    }
    // Trims to the bytes actually read when the file shrank.
    text.resize(got);
    return parse_json_text(text);
}

}  // namespace tarnwick
