/*
 * Tests the logger through its free functions and global state. It covers offset numbers and
 * timestamps, placeholder expansion, escaping and clipping of message text, how init reads and
 * corrects the "log" settings, level filtering, the console and file targets, and how a failing
 * target is reported. Console output is captured with ConsoleCapture and compared after
 * strip_timestamp, while file output is read back and matched against kTimestamp. Logging state is
 * shared through _STDOUT, _LOGFILE and log_streams(), so tests that call init reset it around
 * themselves.
 */
#include "core/logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "test_support.hpp"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using test::ConsoleCapture;
using test::strip_timestamp;
using test::TempDir;

// A whole timestamp: local date and time, the fraction when there is one, and
// the offset number directly behind it.
const char* const kTimestamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?-?\d+)";

// Logging state is global, so each logger test resets it before and after. Otherwise a level, file
// or console flag set by init would carry into the next test.
class LoggerTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_logging(); }
    void TearDown() override { reset_logging(); }
};

// The number is the offset in seconds times 1000 / 3600, truncated toward zero. 19800 s (5.5 h)
// gives 5500, 20700 gives 5750, 17 gives 4.72 cut to 4, and -17 gives -4. It counts thousandths of
// an hour, not hours and minutes.
TEST(Timestamp, OffsetNumberTable) {
    const struct {
        long seconds;
        long expected;
    } cases[] = {{0, 0},
                 {3600, 1000},
                 {7200, 2000},
                 {19800, 5500},
                 {20700, 5750},
                 {-12600, -3500},
                 {-18000, -5000},
                 {1, 0},
                 {-1, 0},
                 {50400, 14000},
                 // Offsets that do not divide evenly: truncated toward zero,
                 // neither rounded nor floored.
                 {17, 4},
                 {-17, -4},
                 {19817, 5504},
                 {-19817, -5504}};
    for (const auto& c : cases) {
        EXPECT_EQ(offset_number(c.seconds), c.expected) << "offset " << c.seconds;
    }
}

// tm_year counts from 1900 and tm_mon from 0, so 6 prints as 07. A nonzero microsecond count adds
// a six-digit fraction (120 becomes .000120), and zero adds none. The offset number follows
// straight on, with a minus sign only when negative: 7200 gives 2000 and -18000 gives -5000.
TEST(Timestamp, WholeTimestampsFromTheWorkedExamples) {
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 6;
    t.tm_mday = 4;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(format_timestamp(t, 250000, 7200), "2021-07-04T14:03:09.2500002000");
    EXPECT_EQ(format_timestamp(t, 0, 7200), "2021-07-04T14:03:092000");
    t.tm_hour = 12;
    EXPECT_EQ(format_timestamp(t, 120, 0), "2021-07-04T12:03:09.0001200");
    EXPECT_EQ(format_timestamp(t, 0, -18000), "2021-07-04T12:03:09-5000");
}

// POSIX TZ strings count west as positive, so AAA-1 is an hour east and gives 1000. The caller's
// TZ is saved first and restored at the end so later tests see the original zone.
TEST(Timestamp, FollowsTheLocalZone) {
    const char* saved = std::getenv("TZ");
    const std::string saved_tz = saved != nullptr ? saved : "";
    const struct {
        const char* tz;
        const char* suffix;
    } cases[] = {{"UTC0", "0"},
                 {"AAA-1", "1000"},
                 {"AAA-2", "2000"},
                 {"AAA-5:30", "5500"},
                 {"AAA-5:45", "5750"},
                 {"AAA+3:30", "-3500"},
                 {"AAA+5", "-5000"},
                 // Seconds in the offset: truncated, not rounded.
                 {"AAA-5:30:17", "5504"},
                 {"AAA+0:00:17", "-4"},
                 // Daylight-saving time in force all year (from 1 January 0:00 to
                 // 31 December 24:00 daylight time): the offset in force is the
                 // daylight one, an hour east of the standard one.
                 {"AAA-1BBB,J1/0,J365/25", "2000"},
                 {"AAA+3BBB,J1/0,J365/25", "-2000"}};
    for (const auto& c : cases) {
        // tzset makes the C library reread TZ; without it, timestamp() could keep the previous
        // row's zone.
        setenv("TZ", c.tz, 1);
        tzset();
        const std::string ts = timestamp();
        const std::regex shape(std::string(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)") +
                               c.suffix + "$");
        EXPECT_TRUE(std::regex_match(ts, shape)) << c.tz << " gave " << ts;
    }
    if (saved != nullptr) {
        setenv("TZ", saved_tz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// Only placeholders named in the arguments are filled. Unknown names and doubled or stray braces
// are copied through unchanged.
TEST(Expand, BracesWithoutArgumentsStandAsTheyAre) {
    EXPECT_EQ(expand("a {b} {{c}} }{", {}), "a {b} {{c}} }{");
    EXPECT_EQ(expand("hi {name}, {other}", {{"name", "Ann"}}), "hi Ann, {other}");
}

// init reads its settings under the "log" key and writes corrected values back into it.
json log_config(json log) {
    return json{{"log", std::move(log)}};
}

// At warn, debug and info are dropped, including the logger's own finished line, while
// "Initializing logger..." still reaches the console first. Messages are logged as given, so "{x}"
// without arguments stays. write prints its text untagged whatever the level.
TEST_F(LoggerTest, LevelFilterAtWarn) {
    TempDir dir;
    json config = log_config({{"level", "warn"}, {"file", dir.file("t.log")}});
    ConsoleCapture console;
    init(config);
    const Logger log("Test");
    log.debug("d");
    log.info("i");
    log.warn("w {x}");
    log.error("e");
    log.critical("c");
    log.write("bare {y}");
    std::vector<std::string> msgs;
    for (const auto& line : console.lines()) {
        msgs.push_back(strip_timestamp(line));
    }
    EXPECT_EQ(msgs, (std::vector<std::string>{"Initializing logger...", "[Test#warn] w {x}",
                                              "[Test#error] e", "[Test#critical] c", "bare {y}"}));
    // The file gets each line whole: a timestamp, one space, the tagged message
    // (the bare one for write), and a newline.
    const std::string file = test::read_file(dir.file("t.log"));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back(), '\n');
    const std::regex stamped(std::string("^") + kTimestamp + " (.*)$");
    std::vector<std::string> in_file;
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
        // kTimestamp holds one group (the fraction), so the message is group 2. A line that fails
        // to match is kept whole so the failed expectation shows it.
        in_file.push_back(m.size() > 2 ? m[2].str() : line);
    }
    EXPECT_EQ(in_file, (std::vector<std::string>{"[Test#warn] w {x}", "[Test#error] e",
                                                 "[Test#critical] c", "bare {y}"}));
}

// init corrects the config in place. A level that is not lowercase text becomes "debug". No file
// with stdout false turns stdout to true, while an empty or null file with stdout absent logs to
// the console silently. A file that cannot be opened is reported with a free-form line and an
// empty line; stdout false becomes true, and an absent stdout stays absent. At critical, the
// reports are filtered out but the corrections still happen.
TEST_F(LoggerTest, InitTable) {
    TempDir dir;
    const std::string good = dir.file("good.log");
    const std::string bad = dir.file("missing-dir/x.log");
    const std::string invalid =
        R"([logger#error] Invalid log level in config, defaulting to "debug".)";
    const std::string no_target =
        "[logger#error] No logging target in config, defaulting to stdout.";
    const std::string finished = "[logger#info] Finished initializing logger.";
    const std::string cannot_open = "[logger#error] Could not open log file: " + bad;
    const struct {
        const char* name;
        json log;
        std::vector<std::string> console;  // lines without timestamps; "" = report's empty line
        json level_after;
        json stdout_after;  // null = absent
        bool console_flag;
        bool file_open;
    } cases[] = {
        {"plain info",
         {{"level", "info"}, {"file", nullptr}},
         {"Initializing logger...", finished},
         "info",
         nullptr,
         true,
         false},
        {"capital level",
         {{"level", "INFO"}, {"file", nullptr}},
         {"Initializing logger...", invalid, finished},
         "debug",
         nullptr,
         true,
         false},
        {"level no text",
         {{"level", 3}, {"file", ""}},
         {"Initializing logger...", invalid, finished},
         "debug",
         nullptr,
         true,
         false},
        {"no target",
         {{"level", "warn"}, {"file", ""}, {"stdout", false}},
         {"Initializing logger...", no_target},
         "warn",
         true,
         true,
         false},
        {"file only",
         {{"level", "info"}, {"file", good}, {"stdout", false}},
         {"Initializing logger..."},
         "info",
         false,
         false,
         true},
        {"bad file, stdout false",
         {{"level", "error"}, {"file", bad}, {"stdout", false}},
         {"Initializing logger...", cannot_open, "*", ""},
         "error",
         true,
         true,
         false},
        {"bad file, stdout absent",
         {{"level", "info"}, {"file", bad}},
         {"Initializing logger...", cannot_open, "*", "", finished},
         "info",
         nullptr,
         true,
         false},
        {"bad file at critical",
         {{"level", "critical"}, {"file", bad}, {"stdout", false}},
         {"Initializing logger..."},
         "critical",
         true,
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row calls init, so each row resets the shared state first as well.
        reset_logging();
        json config = log_config(c.log);
        ConsoleCapture console;
        init(config);
        const auto lines = console.lines();
        ASSERT_EQ(lines.size(), c.console.size()) << console.text();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (c.console[i] != "*") {  // "*": the report's free-form line
                EXPECT_EQ(strip_timestamp(lines[i]), c.console[i]);
            }
        }
        EXPECT_EQ(config["log"]["level"], c.level_after);
        if (c.stdout_after.is_null()) {
            EXPECT_FALSE(config["log"].contains("stdout"));
        } else {
            EXPECT_EQ(config["log"]["stdout"], c.stdout_after);
        }
        // _STDOUT is the console switch, and _LOGFILE is the open file handle, null when no file
        // was opened.
        EXPECT_EQ(_STDOUT, c.console_flag);
        EXPECT_EQ(_LOGFILE != nullptr, c.file_open);
    }
}

// The existing file is appended to, not truncated, and the finished line goes there while stdout
// is false. A critical line still reaches the console, so the console holds only the opening line
// and the critical one.
TEST_F(LoggerTest, FileOnlyWritesFinishedLineToFileAndCriticalStillReachesConsole) {
    TempDir dir;
    const std::string path = dir.file("t.log");
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("earlier run\n", f);
        std::fclose(f);
    }
    json config = log_config({{"level", "info"}, {"file", path}, {"stdout", false}});
    ConsoleCapture console;
    init(config);
    Logger("Test").info("quiet");
    Logger("Test").critical("loud");
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(strip_timestamp(lines[1]), "[Test#critical] loud");
    // Lines reach the file as they are written, before anything closes it.
    const std::string file = test::read_file(path);
    EXPECT_EQ(file.rfind("earlier run\n", 0), 0U);
    EXPECT_NE(file.find(" [logger#info] Finished initializing logger.\n"), std::string::npos);
    EXPECT_NE(file.find(" [Test#info] quiet\n"), std::string::npos);
}

// With wait_on_critical, a critical line prints a prompt and reads from log_streams().in. Only one
// line is taken, leaving "second" for the next reader. When input is at its end, the wait returns
// instead of blocking.
TEST_F(LoggerTest, CriticalWaitsForOneLineAndEndsOnClosedInput) {
    json config = log_config({{"level", "error"}, {"file", nullptr}, {"wait_on_critical", true}});
    {
        ConsoleCapture console("first\nsecond\n");
        init(config);
        Logger("T").critical("stop");
        EXPECT_NE(console.text().find("Press Enter Key to Continue..."), std::string::npos);
        // Exactly one line was consumed.
        char buf[16] = {};
        ASSERT_NE(std::fgets(buf, sizeof buf, log_streams().in), nullptr);
        EXPECT_STREQ(buf, "second\n");
    }
    ConsoleCapture empty_input("");
    Logger("T").critical("stop again");  // returns: the input is at its end
    EXPECT_TRUE(empty_input.text().find("Press Enter Key to Continue...") != std::string::npos);
}

// Each byte of a malformed sequence becomes a capital \xHH. Truncated, overlong, surrogate and
// beyond-U+10FFFF sequences are escaped whole. Valid one- to four-byte characters, and the ASCII
// around a stray continuation byte, pass unchanged.
TEST(EscapeInvalidUtf8, OnlyBytesOutsideValidSequencesAreEscaped) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},            // a sequence cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong '/'
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},           // an overlong '/' in three bytes
        {"\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"},  // and in four
        {"\xF5\x80\x80\x80 \xF7\xBF\xBF\xBF",          // lead bytes past U+10FFFF
         "\\xF5\\x80\\x80\\x80 \\xF7\\xBF\\xBF\\xBF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"a\x80"
         "b",
         "a\\x80b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_invalid_utf8(c.in), c.out) << c.in;
    }
}

TEST(EscapeControlCharacters, AWorldTextCannotBreakTheLineOrReachTheTerminal) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text\tand a tab", "plain text\tand a tab"},
        {"caf\xC3\xA9 \xE2\x80\xAE", "caf\xC3\xA9 \xE2\x80\xAE"},
        {"a\n2024-01-01T00:00:00.000+0000 [Tarnwick#critical] forged",
         "a\\n2024-01-01T00:00:00.000+0000 [Tarnwick#critical] forged"},
        {"over\rwrite", "over\\rwrite"},
        {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7F", "del\\x7F"},
        {"next\xC2\x85line \xC2\x9B"
         "31m",
         "next\\u0085line \\u009B31m"},
        {"\xC2\xA0 no-break space stays", "\xC2\xA0 no-break space stays"},
        {"\xFF raw byte left to the UTF-8 escape", "\xFF raw byte left to the UTF-8 escape"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_control_characters(c.in), c.out) << c.in;
    }
    // Every logged line goes through it, after the placeholders are filled in.
    EXPECT_EQ(format_line("TS", "App", "debug", "ACTION TEXT RESULT CONTENTS: a\nb"),
              "TS [App#debug] ACTION TEXT RESULT CONTENTS: a\\nb");
}

// Text no longer than the limit is returned as is. Longer text is cut at the limit, moved back to
// the start of a character if the cut splits one, and followed by the full byte length. A
// four-byte character with a limit of 2 leaves no text before the dots.
TEST(ClipForLog, ALongTextIsCutAtACharacterAndSaysHowLongItWas) {
    const struct {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"short", 5, "short"},
        {"", 0, ""},
        {"abcdef", 3, "abc... (6 bytes in all)"},
        // "é" is two bytes: a cut inside it moves back before it.
        {"ab\xC3\xA9z", 3, "ab... (5 bytes in all)"},
        {"\xF0\x9F\x98\x80!", 2, "... (5 bytes in all)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clip_for_log(c.in, c.max), c.out) << c.in;
    }
}

TEST_F(LoggerTest, AFailedTargetIsReportedOnceAndTheOtherGoesOn) {
    TempDir dir;
    {
        // The log file on a full disk: one report on the console, which goes on.
        json config = log_config({{"level", "info"}, {"file", "/dev/full"}});
        ConsoleCapture console;
        init(config);
        Logger("T").info("one");
        Logger("T").error("two");
        std::vector<std::string> msgs;
        for (const auto& line : console.lines()) {
            msgs.push_back(strip_timestamp(line));
        }
        EXPECT_EQ(msgs, (std::vector<std::string>{
                            "Initializing logger...", "[logger#info] Finished initializing logger.",
                            "[logger#error] Could not write to log file: /dev/full",
                            "OSError: No space left on device: /dev/full", "", "[T#info] one",
                            "[T#error] two"}));
    }
    reset_logging();
    {
        // A console that cannot be written to: dropped once, the file goes on.
        const std::string path = dir.file("t.log");
        json config = log_config({{"level", "info"}, {"file", path}});
        // log_streams() gives the streams the logger writes to, so assigning out points the
        // console at /dev/full. The saved streams are put back before the handle is closed, so
        // nothing writes to a closed stream.
        const LogStreams saved = log_streams();
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        log_streams().out = full;
        init(config);
        Logger("T").info("one");
        Logger("T").info("two");
        log_streams() = saved;
        std::fclose(full);
        const std::string file = test::read_file(path);
        const std::string report =
            "[logger#error] Could not write to the console (No space left on device); logging to "
            "the log file only.\n";
        // find equal to rfind shows the report appears once although two lines failed, and "two"
        // still reaches the file.
        ASSERT_NE(file.find(report), std::string::npos) << file;
        EXPECT_EQ(file.find(report), file.rfind(report));
        EXPECT_NE(file.find("[T#info] two\n"), std::string::npos);
    }
}

// Before init, only critical and write get through, and error is dropped. The write line is
// compared raw, so here it carries no timestamp and no tag.
TEST_F(LoggerTest, BeforeInitOnlyCriticalAndWriteSpeak) {
    ConsoleCapture console;
    const Logger log("Early");
    log.error("hidden");
    log.critical("shown");
    log.write("bare {x}");
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(strip_timestamp(lines[0]), "[Early#critical] shown");
    EXPECT_EQ(lines[1], "bare {x}");
}

}  // namespace
}  // namespace tarnwick
