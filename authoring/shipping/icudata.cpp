/*
 * Cuts ICU's little-endian common data file down to the word-break dictionaries a game's texts
 * need. read_icu_data splits it into a header and named items, and break_dictionaries_for lists
 * the dictionaries a text's scripts call for. without_unneeded_dictionaries drops the others, and
 * write_icu_data rebuilds the table of contents. In both reader and writer, table offsets count
 * from the table's start.
 */
#include "shipping/icudata.hpp"

#include <cstdint>

#include "text/utf8.hpp"

namespace tarnwick::authoring {

namespace {

std::uint32_t read_u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void pad16(std::string& out) {
    // Pads with zero bytes to a multiple of 16: 37 becomes 48, 48 stays 48.
    out.resize((out.size() + 15) / 16 * 16, '\0');
}

// The dictionaries of ICU's break data and the Unicode blocks of the script
// each one breaks (end inclusive).
struct DictionaryScript {
    const char* dictionary;
    char32_t first;
    char32_t last;
};
// One dictionary may cover several blocks, as Myanmar's and Khmer's do; the caller's set keeps
// each name once.
constexpr DictionaryScript kDictionaryScripts[] = {
    {"thaidict.dict", 0x0E00, 0x0E7F},     // Thai
    {"laodict.dict", 0x0E80, 0x0EFF},      // Lao
    {"burmesedict.dict", 0x1000, 0x109F},  // Myanmar
    {"burmesedict.dict", 0xA9E0, 0xA9FF},  // Myanmar Extended-B
    {"burmesedict.dict", 0xAA60, 0xAA7F},  // Myanmar Extended-A
    {"khmerdict.dict", 0x1780, 0x17FF},    // Khmer
    {"khmerdict.dict", 0x19E0, 0x19FF},    // Khmer Symbols
};

// "thaidict.dict" for "icudt72l/brkitr/thaidict.dict"; "" for an item that
// is not a break dictionary.
std::string dictionary_of(const std::string& item) {
    const std::string folder = "/brkitr/";
    const auto at = item.find(folder);
    std::string leaf = at == std::string::npos ? "" : item.substr(at + folder.size());
    const std::string ext = ".dict";
    // The leaf must sit directly in brkitr and be longer than ".dict", so "x/brkitr/sub/a.dict"
    // gives "".
    if (leaf.size() > ext.size() && leaf.compare(leaf.size() - ext.size(), ext.size(), ext) == 0 &&
        leaf.find('/') == std::string::npos) {
        return leaf;
    }
    return "";
}

}  // namespace

std::optional<std::string> read_icu_data(std::string_view bytes, IcuData& out) {
    out = IcuData{};
    // MappedData (header size, two magic bytes), then UDataInfo: its size,
    // a reserved word, the endianness, charset family, UChar size, a
    // reserved byte, then the format "CmnD".
    if (bytes.size() < 24 || static_cast<unsigned char>(bytes[2]) != 0xDA ||
        static_cast<unsigned char>(bytes[3]) != 0x27) {
        return std::string("not an ICU data file");
    }
    const std::size_t header =
        static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
    if (bytes[8] != 0 || bytes.substr(12, 4) != "CmnD") {
        return std::string("not a little-endian ICU common data file");
    }
    if (header < 24 || header + 4 > bytes.size()) {
        return std::string("its header is cut short");
    }
    const std::uint32_t count = read_u32(bytes, header);
    const std::size_t toc = header;
    const std::size_t rest = bytes.size() - toc;
    // Each entry takes 8 bytes after the 4-byte count, so rest 100 allows at most 12 entries. The
    // header check above keeps rest at least 4.
    if (count > (rest - 4) / 8) {
        return std::string("its table of contents runs past its end");
    }
    out.header = std::string(bytes.substr(0, header));
    std::size_t last_offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t name = read_u32(bytes, toc + 4 + 8 * i);
        const std::size_t data = read_u32(bytes, toc + 8 + 8 * i);
        // An item runs up to the next item's data offset, the last one to the file's end.
        const std::size_t end = i + 1 < count ? read_u32(bytes, toc + 8 + 8 * (i + 1)) : rest;
        const std::size_t name_end = name < rest ? bytes.find('\0', toc + name) : std::string::npos;
        // Data offsets may not go back and must lie past the table and within the file, and each
        // name must end in a NUL. On any breach out is emptied so no partial list remains.
        if (name_end == std::string::npos || data < last_offset || data > end || end > rest ||
            data < 4 + 8 * std::size_t{count}) {
            out = IcuData{};
            return "item " + std::to_string(i) + " lies outside the file";
        }
        last_offset = data;
        out.items.push_back({std::string(bytes.substr(toc + name, name_end - toc - name)),
                             std::string(bytes.substr(toc + data, end - data))});
    }
    return std::nullopt;
}

std::string write_icu_data(const IcuData& data) {
    std::string out = data.header;
    const std::size_t toc = out.size();
    out.resize(toc + 4 + 8 * data.items.size(), '\0');
    put_u32(out, toc, static_cast<std::uint32_t>(data.items.size()));
    for (std::size_t i = 0; i < data.items.size(); ++i) {
        put_u32(out, toc + 4 + 8 * i, static_cast<std::uint32_t>(out.size() - toc));
        out += data.items[i].name;
        out += '\0';
    }
    for (std::size_t i = 0; i < data.items.size(); ++i) {
        // Each item's data starts on a 16-byte boundary of the whole output, and its offset fills
        // the slot left zero above.
        pad16(out);
        put_u32(out, toc + 8 + 8 * i, static_cast<std::uint32_t>(out.size() - toc));
        out += data.items[i].data;
    }
    return out;
}

std::set<std::string> break_dictionaries_for(std::string_view utf8) {
    std::set<std::string> found;
    for (std::size_t i = 0; i < utf8.size();) {
        const text::Utf8Step step = text::decode_checked(utf8, i);
        i += step.len;
        // Skips invalid sequences and anything below 0x0E00, the lowest block in
        // kDictionaryScripts.
        if (!step.ok || step.cp < 0x0E00) {
            continue;
        }
        for (const DictionaryScript& s : kDictionaryScripts) {
            if (step.cp >= s.first && step.cp <= s.last) {
                found.insert(s.dictionary);
            }
        }
    }
    return found;
}

IcuData without_unneeded_dictionaries(const IcuData& data, const std::set<std::string>& needed) {
    IcuData out;
    out.header = data.header;
    for (const IcuData::Item& item : data.items) {
        const std::string dictionary = dictionary_of(item.name);
        // Non-dictionary items are always kept, in their original order.
        if (dictionary.empty() || needed.count(dictionary) > 0) {
            out.items.push_back(item);
        }
    }
    return out;
}

}  // namespace tarnwick::authoring
