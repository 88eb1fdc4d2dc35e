/*
 * Checks the writing and reading of an ICU common data file and the trimming of its break
 * dictionaries. Each round trip builds an IcuData with small_data, writes it with write_icu_data,
 * reads it back with read_icu_data and compares the results; damaged copies of a written file must
 * be refused. Separate tests map a text's scripts to dictionary names and drop every other
 * dictionary item.
 */
#include "shipping/icudata.hpp"

#include <gtest/gtest.h>

namespace tarnwick::authoring {
namespace {

// A common data file as icupkg writes one: its 32-byte header (little
// endian, format "CmnD" 1.0) and the items given.
IcuData small_data(const std::vector<std::pair<std::string, std::string>>& items) {
    IcuData d;
    // The literal holds NUL bytes, so its length, 24, is given; built from the bare pointer it
    // would stop at the first NUL.
    d.header = std::string(
        "\x20\x00\xda\x27\x14\x00\x00\x00\x00\x00\x02\x00"
        "CmnD\x01\x00\x00\x00\x03\x00\x00\x00",
        24);
    d.header.resize(32, '\0');
    for (const auto& [name, data] : items) {
        d.items.push_back({name, data});
    }
    return d;
}

TEST(IcuData, WrittenAndReadBack) {
    const IcuData d = small_data({{"icudt72l/brkitr/line.brk", std::string("RULES\0\1", 7)},
                                  {"icudt72l/brkitr/thaidict.dict", "THAI"},
                                  {"icudt72l/uemoji.icu", "EMOJI"}});
    const std::string bytes = write_icu_data(d);
    // The table's first entry names the first item, whose data starts on a
    // 16-byte boundary of the file.
    ASSERT_GT(bytes.size(), 48U);
    // The four bytes right after the 32-byte header hold the item count, here 3, little endian.
    EXPECT_EQ(bytes.compare(32, 4, std::string("\3\0\0\0", 4)), 0);
    IcuData back;
    // read_icu_data returns false when it succeeds; the refusals below return true.
    ASSERT_FALSE(read_icu_data(bytes, back));
    EXPECT_EQ(back.header, d.header);
    ASSERT_EQ(back.items.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.items[i].name, d.items[i].name);
        // An item comes back with the padding up to the next one.
        EXPECT_EQ(back.items[i].data.substr(0, d.items[i].data.size()), d.items[i].data);
        // Padding is under 16 bytes, so each item comes back at most 15 bytes longer than it went
        // in.
        EXPECT_LT(back.items[i].data.size(), d.items[i].data.size() + 16);
        EXPECT_EQ((bytes.find(d.items[i].data) % 16), 0U) << d.items[i].name;
    }
    // Written again, the same bytes.
    EXPECT_EQ(write_icu_data(back), bytes);
}

TEST(IcuData, WhatIsNotADataFileIsRefused) {
    std::string good =
        write_icu_data(small_data({{"icudt72l/a.res", "a"}, {"icudt72l/b.res", "b"}}));
    std::string big_count = good;
    // The low byte of the count becomes 127, far more table entries than two small items leave
    // room for.
    big_count[32] = '\x7f';
    std::string name_outside = good;
    // Bytes 36 and 37 are the low half of the first entry's name offset, which follows the 4-byte
    // count.
    name_outside[36] = '\x7f';
    name_outside[37] = '\x7f';
    std::string data_backwards = good;
    data_backwards[48] = '\0';  // the second item's data before the first's
    std::string big_endian = good;
    big_endian[8] = 1;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"a PNG", "\x89PNG\r\n\x1a\n" + std::string(40, '\0')},
        {"cut in its header", good.substr(0, 30)},
        {"big-endian", big_endian},
        {"more items than room", big_count},
        {"a name outside", name_outside},
        {"items out of order", data_backwards},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IcuData d;
        EXPECT_TRUE(read_icu_data(c.bytes, d));
        // A refused file adds no items to the IcuData it was given.
        EXPECT_TRUE(d.items.empty());
    }
}

// Only Thai, Lao, Khmer and Myanmar text asks for a dictionary; a text with two such scripts gets
// both.
TEST(IcuData, TheDictionariesOfTheScriptsATextUses) {
    const struct {
        const char* text;
        std::set<std::string> dictionaries;
    } cases[] = {
        {"The clock has stopped.", {}},
        {"嵐の夜 书 따뜻한 עברית عربي हिन्दी ☕", {}},
        {"ภาษาไทย", {"thaidict.dict"}},
        {"ພາສາລາວ", {"laodict.dict"}},
        {"ភាសាខ្មែរ", {"khmerdict.dict"}},
        {"မြန်မာ", {"burmesedict.dict"}},
        {"Thai ไทย and Khmer ខ្មែរ", {"thaidict.dict", "khmerdict.dict"}},
        {"\xe0\xb8", {}},  // a Thai letter cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(break_dictionaries_for(c.text), c.dictionaries) << c.text;
    }
}

TEST(IcuData, OnlyTheDictionariesNeededAreKept) {
    const IcuData d = small_data({{"icudt72l/brkitr/burmesedict.dict", "b"},
                                  {"icudt72l/brkitr/line.brk", "l"},
                                  {"icudt72l/brkitr/root.res", "r"},
                                  {"icudt72l/brkitr/thaidict.dict", "t"},
                                  {"icudt72l/uemoji.icu", "e"}});
    const auto names = [](const IcuData& x) {
        std::vector<std::string> n;
        for (const auto& item : x.items) {
            // Drops the 9-character "icudt72l/" prefix.
            n.push_back(item.name.substr(9));
        }
        return n;
    };
    // With no dictionary wanted, every .dict item goes and the others stay, in their order.
    EXPECT_EQ(names(without_unneeded_dictionaries(d, {})),
              (std::vector<std::string>{"brkitr/line.brk", "brkitr/root.res", "uemoji.icu"}));
    EXPECT_EQ(names(without_unneeded_dictionaries(d, {"thaidict.dict"})),
              (std::vector<std::string>{"brkitr/line.brk", "brkitr/root.res",
                                        "brkitr/thaidict.dict", "uemoji.icu"}));
}

}  // namespace
}  // namespace tarnwick::authoring
