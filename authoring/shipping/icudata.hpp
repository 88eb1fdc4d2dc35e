#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// ICU's data for a web package: the engine's line breaking reads ICU's break
// rules and emoji properties, and the dictionaries of the scripts written
// without spaces (Thai, Lao, Khmer, Burmese) when a text uses them. The web
// engine comes with all of them in one ICU data file; a package keeps only
// the dictionaries its texts need, which are most of the file's size.

namespace tarnwick::authoring {

// An ICU common data file (".dat"), as icupkg writes it: a header, a table
// of contents (the item count, then for each item the offsets of its name
// and of its data from the table's start, in name order), the names, then
// the items, each on a 16-byte boundary.
struct IcuData {
    std::string header;  // the header as it is, its own size included
    struct Item {
        std::string name;  // as the table names it: "icudt72l/brkitr/line.brk"
        std::string data;
    };
    std::vector<Item> items;  // in the table's order
};

// Reads a little-endian common data file. Returns why not when `bytes` is
// not one (a wrong signature, a table or an item out of the file's bounds).
std::optional<std::string> read_icu_data(std::string_view bytes, IcuData& out);

// The file's bytes, laid out as icupkg lays them out.
std::string write_icu_data(const IcuData& data);

// The break dictionaries ("thaidict.dict", ...) whose script occurs in
// `utf8`, by the Unicode blocks of the scripts they break.
std::set<std::string> break_dictionaries_for(std::string_view utf8);

// `data` without the break dictionaries that `needed` does not name. Every
// other item is kept: the engine picks the break rules by the browser's
// language, and a dictionary left out is only ever looked up for a text of
// its script.
IcuData without_unneeded_dictionaries(const IcuData& data, const std::set<std::string>& needed);

}  // namespace tarnwick::authoring
