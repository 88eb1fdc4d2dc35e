// The rules `tarnwick-world package` puts a world's outside text through
// before it reaches a control file, a desktop entry, a manual page, a file
// name or a shell script, and the checksums and compression it writes.

#include "shipping/package.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shipping/programs.hpp"
#include "test_support.hpp"

namespace tarnwick::authoring {
namespace {

// Titles become lower-case ASCII: letters are transliterated, each run of other characters becomes
// one hyphen, and hyphens at the ends go, so "  The   Lighthouse!  " gives "the-lighthouse". No
// letters or digits, a single character left, or a result of "tarnwick" give no name.
TEST(PackageNames, MadeFromTheWorldsName) {
    const struct {
        const char* title;
        std::optional<std::string> name;
    } cases[] = {
        {"Tarnwick Sample House", "tarnwick-sample-house"},
        {"  The   Lighthouse!  ", "the-lighthouse"},
        {"Room 101", "room-101"},
        {"$(rm -rf ~); `id` > /tmp/x", "rm-rf-id-tmp-x"},
        {"../../etc/passwd", "etc-passwd"},
        {"Café Nocturne", "cafe-nocturne"},
        {"Straße der Ærø-Fähre", "strasse-der-aero-fahre"},
        {"Москва", "moskva"},
        {"嵐の夜", "lanno-ye"},            // ICU reads Han characters as pinyin
        {"🌧️🕯️", std::nullopt},  // no letter at all: the author gives --name
        {"X", std::nullopt},               // one character
        {"TARNWICK", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(package_name_from_title(c.title), c.name);
    }
}

// A Debian package name is at least two characters of lower-case letters, digits, '+', '-' and
// '.', starting with a letter or digit; "tarnwick" is refused as well. A falsy result from
// package_name_problem means accepted.
TEST(PackageNames, OnlyDebianNamesAreAccepted) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"my-game", true},   {"game2", true},    {"g++.x", true},  {"9lives", true},
        {"a", false},        {"-game", false},   {".game", false}, {"My-Game", false},
        {"my game", false},  {"my_game", false}, {"a/b", false},   {"a;b", false},
        {"tarnwick", false}, {"x\ny", false},    {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!package_name_problem(c.name), c.ok);
    }
}

// A version must start with a digit; '~' and '+' pass, while a colon, a hyphen, a space, ';' and a
// line break are refused.
TEST(PackageNames, VersionsAndMaintainers) {
    const struct {
        const char* version;
        bool ok;
    } versions[] = {
        {"1.0", true},     {"2", true},      {"1.0~beta1", true}, {"1.0+fix", true},
        {"v1", false},     {"1.0-1", false}, {"1:2.0", false},    {"1.0 beta", false},
        {"1.0;id", false}, {"", false},      {"1.0\n", false},
    };
    for (const auto& c : versions) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(!version_problem(c.version), c.ok);
    }
    // Sixty-five digits are refused, so length alone can fail a version.
    EXPECT_TRUE(version_problem(std::string(65, '1')));

    // A maintainer is a name, then one address with '@' in angle brackets, and nothing after; a
    // newline, a comma or a second '<' is refused, while letters outside ASCII are kept.
    const struct {
        const char* maintainer;
        bool ok;
    } maintainers[] = {
        {"Ada Lovelace <ada@example.org>", true},
        {"Zoë Ünal <zoe@example.org>", true},
        {"ada@example.org", false},
        {"<ada@example.org>", false},
        {"Ada <ada>", false},
        {"Ada <ada@example.org> extra", false},
        {"Ada\nPackage: evil <ada@example.org>", false},
        {"Ada, Bob <ada@example.org>", false},
        {"Ada <a <b@example.org>", false},
    };
    for (const auto& c : maintainers) {
        SCOPED_TRACE(c.maintainer);
        EXPECT_EQ(!maintainer_problem(c.maintainer), c.ok);
    }
}

// Line breaks, tabs, C0 and C1 controls, DEL and bytes that are not UTF-8 become spaces, each run
// folds to one and the ends are trimmed, so no text can open a new control field. The limit counts
// characters, the "..." included: "äöüäöüäöü" at 5 keeps two letters and the dots, though that is
// 7 bytes.
TEST(PackageTexts, OneLineForControlFieldsEntriesAndPages) {
    const struct {
        const char* name;
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"plain", "Sample House", 80, "Sample House"},
        {"line breaks would start a field", "House\nPackage: evil\r\n", 80, "House Package: evil"},
        {"tabs and spaces fold", "\t A \t\t B  ", 80, "A B"},
        {"control and DEL", std::string("a\x01\x7f") + "b", 80, "a b"},
        {"C1 control",
         "a\xc2\x85"
         "b",
         80, "a b"},
        {"invalid UTF-8",
         "a\xff\xfe"
         "b",
         80, "a b"},
        {"cut at characters", "äöüäöüäöü", 5, "äö..."},
        {"exactly the limit", "abcde", 5, "abcde"},
        {"UTF-8 kept", "嵐の夜", 80, "嵐の夜"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(one_line(c.in, c.max), c.out);
    }
    // In a desktop entry a backslash starts an escape, so it is doubled and "\n" stays text
    // instead of a line break.
    EXPECT_EQ(desktop_value("a\\nb"), "a\\\\nb");
    // roff reads a line starting with '.' or a quote as a request, and .so would pull in another
    // file; the zero-width \& in front makes it text.
    EXPECT_EQ(roff_text(".so /etc/passwd"), "\\&.so /etc/passwd");
    EXPECT_EQ(roff_text("'br"), "\\&'br");
    // A backslash becomes \e and a hyphen \-, so \fB prints as it stands.
    EXPECT_EQ(roff_text("a\\fB-b"), "a\\efB\\-b");
}

// The title holds shell substitutions, and none of it may reach the script; only the checked name
// does.
TEST(PackageLauncher, OnlyTheCheckedNameReachesTheScript) {
    PackagePlan plan;
    plan.name = "lighthouse";
    plan.title = "$(touch pwned) `id`";
    const std::string script = launcher_script(
        plan, "Starts lighthouse.", "/usr/share/games/lighthouse", "/usr/bin/tarnwick", "");
    // rfind from position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_EQ(script.find("pwned"), std::string::npos);
    EXPECT_NE(script.find("work=$state_home/lighthouse\n"), std::string::npos);
    EXPECT_NE(script.find("\nexec /usr/bin/tarnwick\n"), std::string::npos);
}

// The launcher answers --help and --version without starting anything, and
// refuses any other argument rather than start the game ignoring it.
TEST(PackageLauncher, AnswersHelpAndVersionAndRefusesOtherArguments) {
    PackagePlan plan;
    plan.name = "lighthouse";
    plan.version = "1.2~rc1";
    const test::TempDir dir;
    // The fourth argument is the command the script execs, so here a start only prints "started".
    dir.write("play", launcher_script(plan, "Starts lighthouse.", "\"$here\"", "echo started",
                                      "here=" + dir.path().string() + "/game\n"));
    // Status 2 marks a refusal; with two arguments the first is reported even when known, and the
    // quoted $(touch x) arrives as plain text.
    const struct {
        const char* args;
        int status;
        const char* out;  // the start of standard output
        const char* err;  // the start of standard error
    } cases[] = {
        {"--help", 0, "usage: play [--help | --version]\nStarts the game lighthouse 1.2~rc1", ""},
        {"-h", 0, "usage: play [--help | --version]\n", ""},
        {"--version", 0, "lighthouse 1.2~rc1\n", ""},
        {"--fullscreen", 2, "", "play: unknown argument: --fullscreen\nusage: play [--help"},
        {"--version --help", 2, "", "play: unknown argument: --version\n"},
        {"'$(touch x)'", 2, "", "play: unknown argument: $(touch x)\n"},
        {"", 0, "started\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Each case starts without the state folder, so the check below sees only this run.
        std::filesystem::remove_all(dir.file("state"));
        // $PWD is expanded by the shell after the cd, so the state lands in the temporary folder.
        const std::string command = "cd " + dir.path().string() +
                                    " && XDG_STATE_HOME=$PWD/state sh ./play " + c.args +
                                    " >out 2>err";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(test::read_file(dir.file("out")).rfind(c.out, 0), 0u)
            << test::read_file(dir.file("out"));
        EXPECT_EQ(test::read_file(dir.file("err")).rfind(c.err, 0), 0u)
            << test::read_file(dir.file("err"));
        // Only a start makes the player's folder.
        EXPECT_EQ(std::filesystem::exists(dir.file("state/lighthouse")),
                  c.status == 0 && *c.args == '\0');
    }
    // Had the script evaluated the quoted argument, x would exist.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

TEST(PackageFonts, DependsOnTheEngineAndTheFontsTheTextsNeed) {
    // The engine comes first with its minimum version, then each font package in the order given.
    EXPECT_EQ(game_package_depends("0.1", {}), "tarnwick (>= 0.1)");
    EXPECT_EQ(game_package_depends("0.1", {"fonts-lohit-deva", "fonts-noto-cjk"}),
              "tarnwick (>= 0.1), fonts-lohit-deva, fonts-noto-cjk");

    // The package is taken from a "package: path" line of dpkg -S output, dropping an architecture
    // qualifier and all but the first of several packages. A line whose part before the colon is
    // no package name is passed over for the next; an error or nothing gives an empty name.
    const struct {
        const char* output;
        const char* package;
    } searches[] = {
        {"fonts-noto-cjk: /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc\n",
         "fonts-noto-cjk"},
        {"libsdl2-2.0-0:amd64: /lib/x86_64-linux-gnu/libSDL2-2.0.so.0\n", "libsdl2-2.0-0"},
        {"fonts-a, fonts-b: /usr/share/fonts/x.ttf\n", "fonts-a"},
        {"diversion by evil from: /usr/share/fonts/x.ttf\nfonts-x: /usr/share/fonts/x.ttf\n",
         "fonts-x"},
        {"dpkg-query: no path found matching pattern /home/a/.fonts/x.ttf\n", ""},
        {"", ""},
        {"Evil Name: /x\n", ""},
    };
    for (const auto& c : searches) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(package_from_dpkg_search(c.output), c.package);
    }
}

TEST(PackageStage, Md5MatchesTheReferenceDigests) {
    // RFC 1321's test suite, and inputs around the 56- and 64-byte edges of
    // the padding.
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(
        md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");
    // 55 bytes plus the 0x80 byte and the 8-byte length fill one 64-byte block exactly; 56 needs a
    // second block.
    EXPECT_EQ(md5_hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(md5_hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5_hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(PackageStage, GzipHasNoNameNorTimeAndRoundTrips) {
    const std::string text = "tarnwick (0.1) unstable; urgency=medium\n";
    const std::string gz = gzip_best(text);
    // A gzip member is at least a 10-byte header and an 8-byte trailer.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    // Without flags and time, the output depends only on the input, as the repeated call checks.
    EXPECT_EQ(gz[3], 0) << "no FNAME or other flags";
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "no time";
    EXPECT_EQ(static_cast<unsigned char>(gz[8]), 2) << "best compression";
    EXPECT_EQ(gzip_best(text), gz);

    std::string back(text.size(), '\0');
    z_stream z{};
    // A window of 15 plus 16 makes zlib expect and check the gzip header and trailer.
    ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(back.data());
    z.avail_out = static_cast<uInt>(back.size());
    // back is exactly the text's size, so Z_STREAM_END in one call means the whole text came back.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    EXPECT_EQ(back, text);
}

TEST(PackageStage, LddLines) {
    const std::string out =
        "\tlinux-vdso.so.1 (0x00007ffd)\n"
        "\tlibSDL2-2.0.so.0 => /lib/x86_64-linux-gnu/libSDL2-2.0.so.0 (0x00007f96)\n"
        "\tlibgone.so.1 => not found\n"
        "\t/lib64/ld-linux-x86-64.so.2 (0x00007f96)\n"
        "\tlib odd.so => /opt/my libs/lib odd.so (0x1)\n";
    // Only lines with "=>" give entries, so the vdso and the loader are left out; "not found" is
    // kept as the path, and a path keeps its spaces.
    const std::vector<LddEntry> entries = parse_ldd(out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].soname, "libSDL2-2.0.so.0");
    EXPECT_EQ(entries[0].path, "/lib/x86_64-linux-gnu/libSDL2-2.0.so.0");
    EXPECT_EQ(entries[1].soname, "libgone.so.1");
    EXPECT_EQ(entries[1].path, "not found");
    EXPECT_EQ(entries[2].path, "/opt/my libs/lib odd.so");
}

}  // namespace
}  // namespace tarnwick::authoring
