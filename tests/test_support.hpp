/*
 * Test helpers that reroute the logger's console streams to temporary files, give each test a
 * scratch directory, and read files and log lines back without their timestamps. ConsoleCapture
 * swaps the streams returned by log_streams() for its own for exactly its lifetime, so whatever is
 * logged meanwhile can be read back through text() or lines().
 */
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/logger.hpp"

namespace tarnwick::test {

// Captures what the logger writes to the console, and feeds its input.
class ConsoleCapture {
  public:
    explicit ConsoleCapture(const std::string& input = "") {
        out_ = std::tmpfile();
        in_ = std::tmpfile();
        std::fputs(input.c_str(), in_);
        std::rewind(in_);
        // The old streams are saved before being replaced so the destructor can put them back,
        // which also lets captures nested in scopes unwind in reverse order.
        saved_ = log_streams();
        log_streams().out = out_;
        log_streams().in = in_;
    }
    ~ConsoleCapture() {
        // Streams are restored before the files are closed, so the logger never keeps a closed
        // FILE.
        log_streams() = saved_;
        std::fclose(out_);
        std::fclose(in_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string text() const {
        std::fflush(out_);
        std::rewind(out_);
        std::string all;
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) {
            all.append(buf, n);
        }
        // Seeking back to the end makes later log output append after what was read instead of
        // overwriting it from the start.
        std::fseek(out_, 0, SEEK_END);
        return all;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream s(text());
        std::string line;
        while (std::getline(s, line)) {
            out.push_back(line);
        }
        return out;
    }

  private:
    std::FILE* out_;
    std::FILE* in_;
    LogStreams saved_;
};

// A scratch directory removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place with a unique suffix, which is why it gets the
        // string's mutable buffer.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << content;
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The message part of a log line "{ts} [{ns}#{level}] {msg}", prefixed by
// "[ns#level] ", or the line itself when it has no timestamp.
inline std::string strip_timestamp(const std::string& line) {
    const auto bracket = line.find(" [");
    // A line counts as timestamped only if it contains " [" and has '-' at index 4; "[app#info]
    // hi" has '#' there and comes back unchanged, and bracket + 1 below skips the space so the
    // result starts at '['.
    if (bracket == std::string::npos || line.size() < 4 || line[4] != '-') {
        return line;
    }
    return line.substr(bracket + 1);
}

// The lines from index `from` on, each without its timestamp.
inline std::vector<std::string> stripped_lines_since(const std::vector<std::string>& lines,
                                                     std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        out.push_back(strip_timestamp(lines[i]));
    }
    return out;
}

}  // namespace tarnwick::test
