/*
 * Maps each key path of a JSON text to the line and character column of its key and value, and
 * turns the JSON reader's error messages into text fit to show. The JsonPositions constructor
 * walks the text once with Scanner, a byte cursor that counts lines and UTF-8 characters, keeping
 * an explicit stack of open objects and arrays whose paths grow by member_path() and "[n]". find()
 * later walks a path back through parent_path() to the nearest recorded ancestor. The message
 * helpers work on the reader's own wording: tidy_json_message() trims it, json_message_position()
 * pulls out its byte place, and character_position() recounts that place in characters for
 * json_problem().
 */
#include "common/jsonpos.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/safetext.hpp"

namespace tarnwick::authoring {

namespace {

// A cursor over the text that keeps the line and the character column of the
// byte it stands on.
class Scanner {
  public:
    explicit Scanner(const std::string& text) : text_(text) {
        // The JSON reader skips a UTF-8 byte order mark; so does the index.
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            i_ = 3;
        }
    }

    bool at_end() const { return i_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[i_]; }
    TextPos pos() const { return pos_; }

    // Moves one byte. A newline starts the next line at column 1; any other byte raises the column
    // only when the byte after it begins a new character, so stepping over "é" (C3 A9) leaves the
    // column unchanged after C3 and raises it by one after A9. A "\r" counts as a column like any
    // other byte.
    void advance() {
        if (at_end()) {
            return;
        }
        const char c = text_[i_++];
        if (c == '\n') {
            ++pos_.line;
            pos_.column = 1;
            return;
        }
        // A character ends where the next byte starts no continuation of it.
        if (at_end() || (static_cast<unsigned char>(text_[i_]) & 0xC0) != 0x80) {
            ++pos_.column;
        }
    }

    void skip_space() {
        while (!at_end()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            advance();
        }
    }

    // Reads a string token starting at its opening quote; returns its decoded
    // text. Sets ok to false when the text ends inside it.
    std::string string_token(bool& ok) {
        const std::size_t start = i_;
        advance();  // the opening quote
        bool escaped = false;
        bool any_escape = false;
        while (!at_end()) {
            const char c = peek();
            advance();
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
                any_escape = true;
            } else if (c == '"') {
                // Without escapes the decoded text is the raw bytes between the quotes: i_ now
                // stands one past the closing quote, so the length i_ - start - 2 drops both
                // quotes.
                if (!any_escape) {
                    return text_.substr(start + 1, i_ - start - 2);
                }
                // With an escape, the whole quoted token is handed to the JSON reader to decode; a
                // token it rejects clears ok.
                try {
                    return nlohmann::json::parse(text_.substr(start, i_ - start))
                        .get<std::string>();
                } catch (const nlohmann::json::exception&) {
                    ok = false;
                    return {};
                }
            }
        }
        ok = false;
        return {};
    }

    // Skips a number, true, false or null.
    void scalar_token() {
        // Only the token's end matters for the positions that follow, so its content is not
        // checked.
        while (!at_end()) {
            const char c = peek();
            if (c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' ||
                c == '\r') {
                return;
            }
            advance();
        }
    }

  private:
    const std::string& text_;
    std::size_t i_ = 0;
    TextPos pos_;
};

}  // namespace

std::string parent_path(const std::string& path) {
    // Cuts at whichever of the last "." or "[" comes later; a path with neither is a top-level
    // member, whose parent is the root "".
    const std::size_t cut = path.find_last_of(".[");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string member_path(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
}

JsonPositions::JsonPositions(const std::string& text) {
    Scanner s(text);
    bool ok = true;
    // An explicit stack keeps deeply nested text from exhausting the call
    // stack; the reader has already bounded the depth.
    struct Frame {
        std::string path;
        bool object;
        // The index the next element of an array gets; unused for objects.
        std::size_t next_index = 0;
        // Used only to spot a key met twice in this one object; a nested object has its own frame
        // and map, so equal keys at different levels are no duplicate.
        std::unordered_map<std::string, TextPos> keys;  // of an object, as met
    };
    std::vector<Frame> stack;

    // Records the value that starts at the scanner's position under path, and
    // opens a frame when it is an array or an object.
    auto value = [&](const std::string& path, TextPos key_pos) {
        s.skip_space();
        const TextPos at = s.pos();
        // The root has no key, so both its positions are where its value starts; it lives outside
        // entries_ so that find() can fall back to it.
        if (path.empty()) {
            root_ = Entry{at, at};
        } else {
            // A key written twice lands here twice and the later entry overwrites the earlier,
            // just as the reader keeps the last value.
            entries_[path] = Entry{key_pos, at};
        }
        const char c = s.peek();
        if (c == '{' || c == '[') {
            s.advance();
            // The scanner now stands past the bracket; the main loop reads the members until the
            // matching closing bracket pops this frame.
            stack.push_back(Frame{path, c == '{', 0, {}});
        } else if (c == '"') {
            s.string_token(ok);
        } else if (c == '\0') {
            // peek() gives '\0' only at the end, so the text ended where a value was due.
            ok = false;
        } else {
            s.scalar_token();
        }
    };

    // For "{}" the root opens one frame; for a lone scalar the stack stays empty and the loop
    // never runs.
    value("", TextPos{});
    while (ok && !stack.empty()) {
        s.skip_space();
        // top is a reference into stack, which value() may grow and so move; the object branch
        // copies its path into parent before calling value(), and the array branch reads
        // next_index before it.
        Frame& top = stack.back();
        const char c = s.peek();
        // A closing bracket ends the innermost container; "[]" and "{}" pop here at once and
        // record no member.
        if (c == '}' || c == ']') {
            s.advance();
            stack.pop_back();
            continue;
        }
        // Commas are skipped, not checked: the order of tokens is taken as the reader accepted it.
        if (c == ',') {
            s.advance();
            s.skip_space();
        }
        if (top.object) {
            if (s.peek() != '"') {
                ok = false;
                break;
            }
            const TextPos key_pos = s.pos();
            const std::string key = s.string_token(ok);
            s.skip_space();
            if (!ok || s.peek() != ':') {
                ok = false;
                break;
            }
            s.advance();
            const std::string parent = top.path;
            // emplace keeps the first position when the key repeats, so seen->second is the first
            // key's place and key_pos the later one's.
            const auto [seen, first_time] = top.keys.emplace(key, key_pos);
            if (!first_time) {
                duplicates_.push_back(Duplicate{member_path(parent, key), seen->second, key_pos});
            }
            value(member_path(parent, key), key_pos);
        } else {
            // Elements are named by index: the third element of "actions" is "actions[2]", and its
            // key position is its value's.
            const std::string path = top.path + "[" + std::to_string(top.next_index++) + "]";
            s.skip_space();
            value(path, s.pos());
        }
    }
}

const JsonPositions::Entry& JsonPositions::find(const std::string& path) const {
    std::string p = path;
    // Walks up the ancestors: for "exits.right" missing from the text it tries "exits", then falls
    // back to the root; a missing "actions[5].go" tries "actions[5]" and then "actions".
    while (!p.empty()) {
        const auto it = entries_.find(p);
        if (it != entries_.end()) {
            return it->second;
        }
        p = parent_path(p);
    }
    return root_;
}

TextPos JsonPositions::key(const std::string& path) const {
    return find(path).key;
}

TextPos JsonPositions::value(const std::string& path) const {
    return find(path).value;
}

std::string tidy_json_message(const std::string& message) {
    std::string out = message;
    // Drops everything up to and including the first "] " of a message that starts with the
    // reader's "[json.exception." tag.
    if (out.rfind("[json.exception.", 0) == 0) {
        const std::size_t end = out.find("] ");
        if (end != std::string::npos) {
            out.erase(0, end + 2);
        }
    }
    // "...; last read: '<token>'": the token is what the reader had read of
    // the value it failed in, which may be the whole rest of the file.
    constexpr std::size_t kQuoted = 40;
    const std::string marker = "last read: '";
    const std::size_t at = out.find(marker);
    if (at != std::string::npos) {
        const std::size_t start = at + marker.size();
        std::size_t cut = start;
        // kQuoted counts bytes, not characters; stepping with shown_step() lets the cut fall only
        // between whole UTF-8 sequences, so it can land up to three bytes past 40, and an invalid
        // byte counts as one.
        while (cut < out.size() && cut - start < kQuoted) {
            cut += shown_step(out, cut).len;
        }
        // The last byte is taken to be the closing quote: when more than it remains, the rest is
        // dropped and counted. A 100-byte ASCII quote ending the message keeps 40 bytes and
        // reports 60 more.
        if (out.size() > cut + 1) {
            const std::size_t dropped = out.size() - 1 - cut;
            out.erase(cut);
            out += "...' (" + std::to_string(dropped) + " more bytes)";
        }
    }
    return out;
}

std::optional<TextPos> json_message_position(const std::string& message) {
    const std::string line_word = "at line ";
    const std::string column_word = ", column ";
    const std::size_t at = message.find(line_word);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // A number of at most nine digits at i; -1 when there is none.
    auto number = [&](std::size_t& i) {
        long value = 0;
        const std::size_t start = i;
        // At most nine digits keeps the value inside int, so the casts below cannot overflow; a
        // longer line number stops mid-way, the ", column " check then fails and no place is
        // given.
        while (i < message.size() && i - start < 9 && message[i] >= '0' && message[i] <= '9') {
            value = value * 10 + (message[i++] - '0');
        }
        return i == start ? -1L : value;
    };
    std::size_t i = at + line_word.size();
    const long line = number(i);
    if (line < 0 || message.compare(i, column_word.size(), column_word) != 0) {
        return std::nullopt;
    }
    i += column_word.size();
    const long column = number(i);
    if (column < 0) {
        return std::nullopt;
    }
    // A column of 0 is raised to 1, the smallest column TextPos uses.
    return TextPos{static_cast<int>(line), std::max(1, static_cast<int>(column))};
}

TextPos character_position(const std::string& text, TextPos byte_pos) {
    std::size_t start = 0;
    // Finds the byte where the named line starts; when the text has fewer lines, the byte place is
    // returned unchanged.
    for (int line = 1; line < byte_pos.line; ++line) {
        const std::size_t next = text.find('\n', start);
        if (next == std::string::npos) {
            return byte_pos;
        }
        start = next + 1;
    }
    std::size_t line_end = text.find('\n', start);
    line_end = line_end == std::string::npos ? text.size() : line_end;
    // The 1-based byte column becomes an offset into the line, clamped to the line's end so a
    // column past it counts the whole line.
    const std::size_t at =
        std::min(line_end, start + static_cast<std::size_t>(std::max(0, byte_pos.column - 1)));
    std::size_t from = start;
    // On the first line the mark's three bytes are left out of the count, since the reader counted
    // them.
    if (start == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        from = std::min<std::size_t>(3, at);
    }
    int column = 1;
    // Each byte that is no continuation byte starts one more character. A first line of the mark
    // then "{x" with byte column 5 (the x) gives at = 4, from = 3, one counted byte and column 2;
    // a line `"é"x` with byte column 5 counts 22, C3 and 22 and gives column 4.
    for (std::size_t i = from; i < at; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return TextPos{byte_pos.line, column};
}

std::string with_character_position(const std::string& message, const std::string& text) {
    const auto at = json_message_position(message);
    if (!at) {
        return message;
    }
    const TextPos chars = character_position(text, *at);
    const auto place = [](const TextPos& p) {
        return "at line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
    };
    std::string out = message;
    const std::string before = place(*at);
    // Replaces the first spot that reads exactly as the parsed place; when the message wrote it
    // otherwise (a column of 0, raised to 1, or leading zeros), nothing matches and the message
    // stays as it was.
    const std::size_t found = out.find(before);
    if (found != std::string::npos) {
        out.replace(found, before.size(), place(chars));
    }
    return out;
}

std::string json_problem(const JsonRead& read, const std::string& fs_file) {
    std::string message = tidy_json_message(read.message);
    // Only a parse error names a place in the file, so other failures are shown tidied without
    // reading the file again.
    if (read.failure != JsonFailure::parse) {
        return message;
    }
    // Read in binary, so the bytes and line breaks are the ones the reader counted.
    std::ifstream in(fs_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return with_character_position(message, text.str());
}

}  // namespace tarnwick::authoring
