#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Checks shared by the fuzz targets. A broken expectation aborts, which
// libFuzzer reports as a crash and saves the input that caused it.

namespace tarnwick::fuzz {

inline void expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "expectation failed: %s\n", what);
        std::abort();
    }
}

// A problem report is one non-empty line: it goes into a single log line.
inline void expect_one_line(const std::string& message, const char* what) {
    expect(!message.empty(), what);
    expect(message.find('\n') == std::string::npos && message.find('\r') == std::string::npos,
           what);
}

}  // namespace tarnwick::fuzz
