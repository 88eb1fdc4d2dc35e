#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/jsonfile.hpp"

// Where each key and value of a JSON text lies, by key path, so that a
// diagnostic about "actions[2].go.contents" can name the line and column an
// editor jumps to. Built over text that the engine's JSON reader has accepted.

namespace tarnwick::authoring {

// A 1-based line and column; the column counts characters (UTF-8 sequences),
// as editors do, not bytes.
struct TextPos {
    int line = 1;
    int column = 1;
};

class JsonPositions {
  public:
    JsonPositions() = default;
    // Indexes text. Stops quietly where the text is no valid JSON; what was
    // indexed before that point stays usable.
    explicit JsonPositions(const std::string& text);

    // The position of the member's key ("exits.left") or, for the root and
    // for array elements ("actions[2]"), of the value. A path that is not in
    // the text falls back to its nearest ancestor that is, so a missing key is
    // reported at the object that lacks it.
    TextPos key(const std::string& path) const;
    // The position of the value at path, with the same fallback.
    TextPos value(const std::string& path) const;
    // Whether the text holds this exact path.
    bool has(const std::string& path) const { return entries_.count(path) != 0; }

    // A key written twice in one object: the reader keeps the last value, so
    // the first is lost without a word.
    struct Duplicate {
        std::string path;  // of the member, as key() takes it
        TextPos first;     // the first key's position
        TextPos again;     // the later key's position
    };
    const std::vector<Duplicate>& duplicates() const { return duplicates_; }

  private:
    struct Entry {
        TextPos key;
        TextPos value;
    };
    const Entry& find(const std::string& path) const;

    std::unordered_map<std::string, Entry> entries_;
    std::vector<Duplicate> duplicates_;
    Entry root_;
};

// The parent of a key path: "actions[2].go" for "actions[2].go.contents",
// "actions" for "actions[2]", "" for "exits".
std::string parent_path(const std::string& path);

// A member's path: "exits" + "left" gives "exits.left"; "" + "exits" gives "exits".
std::string member_path(const std::string& parent, const std::string& key);

// The JSON reader's message made fit to show: without its
// "[json.exception.parse_error.101] " prefix, and with the text it quotes
// after "last read:" cut to a few dozen characters, since a file can make
// that quote as long as itself. Plain string handling, no regular
// expressions: the message is as long as the file makes it.
std::string tidy_json_message(const std::string& message);

// The place a reader's message names ("at line 3, column 5"), if any.
std::optional<TextPos> json_message_position(const std::string& message);

// The JSON reader counts a parse error's column in bytes, the byte-order mark
// included; this is the same place in `text` with the column in characters,
// as TextPos counts it.
TextPos character_position(const std::string& text, TextPos byte_pos);

// The reader's message with the place it names ("at line 1, column 68")
// given as character_position() counts it.
std::string with_character_position(const std::string& message, const std::string& text);

// Why the file at fs_file did not read, fit to show: the reader's message
// tidied, and a parse error's place in characters.
std::string json_problem(const JsonRead& read, const std::string& fs_file);

}  // namespace tarnwick::authoring
