#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Reading a JSON file whole, telling a file that cannot be opened or read apart
// from content that is no valid JSON.

namespace tarnwick {

// Limits that keep a hostile or broken file from exhausting memory or stack.
constexpr std::size_t kMaxJsonBytes = std::size_t{4} * 1024 * 1024;
constexpr int kMaxJsonDepth = 256;

enum class JsonFailure { none, open, parse };

struct JsonRead {
    std::optional<nlohmann::json> doc;
    JsonFailure failure = JsonFailure::none;
    std::string kind;     // the kind of the underlying error, for the short report
    std::string message;  // what went wrong, in words
};

// Parses text as one JSON value, refusing nesting deeper than kMaxJsonDepth.
JsonRead parse_json_text(const std::string& text);

// Reads the regular file at path (at most max_bytes) and parses it. A
// directory, a FIFO or a device is refused as "cannot be read" without
// blocking on it.
JsonRead read_json_file(const std::string& path, std::size_t max_bytes = kMaxJsonBytes);

// The same, keeping the bytes read in text (empty when the file could not be
// read), for a caller that also needs the positions in it.
JsonRead read_json_file(const std::string& path, std::string& text,
                        std::size_t max_bytes = kMaxJsonBytes);

}  // namespace tarnwick
