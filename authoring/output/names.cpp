/*
 * Turns room keys into distinct relative output file names. safe_part cleans one path part for a
 * style and caps its length. output_names walks the keys in sorted order, builds each name from
 * its cleaned parts, and checks it against the files and folders already handed out, with ASCII
 * case ignored. On a clash it falls back to a flattened and numbered name.
 */
#include "output/names.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "common/safetext.hpp"
#include "output/writer.hpp"

namespace tarnwick::authoring {

namespace {

bool plain_ascii(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~+,=@", static_cast<int>(c)) != nullptr;
}

// One folder or file name made safe in the style; at most kMaxName bytes, so
// that the name and the numbering fit the file system's limit.
constexpr std::size_t kMaxName = 180;

std::string safe_part(const std::string& part, NameStyle style) {
    std::string out;
    for (std::size_t i = 0; i < part.size();) {
        const text::Utf8Step step = shown_step(part, i);
        // Invalid UTF-8, C0 and C1 controls, DEL, format controls and U+FFFE and U+FFFF are
        // dropped in either style.
        bool keep = step.ok && step.cp >= 0x20 && step.cp != 0x7F &&
                    !(step.cp >= 0x80 && step.cp <= 0x9F) && !is_format_control(step.cp) &&
                    step.cp != 0xFFFE && step.cp != 0xFFFF;
        // The plain style narrows only ASCII; a non-ASCII character that passed the test above
        // stays.
        if (keep && style == NameStyle::plain && step.cp < 0x80) {
            keep = plain_ascii(step.cp);
        }
        if (keep && step.cp == '/') {
            keep = false;
        }
        // Each rejected character becomes a single "_", so "a\tb" gives "a_b".
        const std::string piece = keep ? part.substr(i, step.len) : "_";
        // Stops before the piece that would pass kMaxName, so a multi-byte character is never cut
        // in half.
        if (out.size() + piece.size() > kMaxName) {
            break;
        }
        out += piece;
        i += step.len;
    }
    // An empty part gives "_", so a part never vanishes.
    return out.empty() ? "_" : out;
}

std::string lower(std::string s) {
    // Only ASCII letters are folded: "É" and "é" stay apart, so only names that differ in ASCII
    // case clash.
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// The name without its extension: "hall.json" gives "hall"; ".json" stays.
std::string stem_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::map<std::string, std::string> output_names(const std::vector<std::string>& keys,
                                                const std::string& extension, NameStyle style) {
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Duplicate keys collapse into one entry, and sorting makes the names independent of the order
    // of keys.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::set<std::string> files;    // names given, in lower case
    std::set<std::string> folders;  // the folders they make, in lower case
    std::map<std::string, std::string> out;
    for (const std::string& key : sorted) {
        std::vector<std::string> parts;
        for (const std::string& part : path_parts(key)) {
            // Empty parts (from a leading "/", from "//" or from a trailing "/") and "." add
            // nothing.
            if (part.empty() || part == ".") {
                continue;
            }
            parts.push_back(part == ".." ? "_up" : safe_part(part, style));
        }
        if (parts.empty()) {
            parts.push_back("_");
        }
        // Whatever the last extension is, it is swapped: "hall.txt" gives "hall.png" just as
        // "hall.json" does.
        parts.back() = stem_of(parts.back()) + extension;
        std::string name;
        std::vector<std::string> prefixes;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            name += (i == 0 ? "" : "/") + parts[i];
            if (i + 1 < parts.size()) {
                prefixes.push_back(lower(name));
            }
        }
        // A clash is a name already given as a file or already the folder of another name, or
        // (below) a name whose folder is already a file.
        bool clash = files.count(lower(name)) != 0 || folders.count(lower(name)) != 0;
        for (const std::string& prefix : prefixes) {
            clash = clash || files.count(prefix) != 0;
        }
        // For example, with keys "A/B.json" and "a/b.json", "A/B.json" sorts first and gets
        // "A/B.png"; the second lowers to "a/b.png", clashes, and becomes "a_b.png", or
        // "a_b-2.png" when that name is taken.
        if (clash) {
            std::string flat;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i > 0) {
                    flat += '_';
                }
                flat += i + 1 < parts.size() ? parts[i] : stem_of(parts[i]);
            }
            // Cleaned again so that the joined name is also capped at kMaxName.
            flat = safe_part(flat, style);
            for (unsigned n = 1;; ++n) {
                name = flat;
                if (n > 1) {
                    name += '-';
                    name += std::to_string(n);
                }
                name += extension;
                if (files.count(lower(name)) == 0 && folders.count(lower(name)) == 0) {
                    break;
                }
            }
            // A flattened name lies directly in the output folder and makes no folders.
            prefixes.clear();
        }
        files.insert(lower(name));
        folders.insert(prefixes.begin(), prefixes.end());
        out[key] = name;
    }
    return out;
}

}  // namespace tarnwick::authoring
