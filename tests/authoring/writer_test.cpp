/*
 * Tests the output writer. OutputDir opens a target folder, writes text, makes folders, and moves
 * files built in a private staging folder into place. Each test builds a scratch tree in a
 * TempDir, sometimes plants symbolic links or folders in the way, runs the writer, and checks the
 * disk through read_file and the sorted listing helper. The order the tests follow is: open,
 * make_staging, write_new_file into the stage, then publish or publish_together. A stage that goes
 * out of scope removes its folder, and calls report through a WriteStatus plus a std::string
 * passed by reference.
 */
#include "output/writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "test_support.hpp"

namespace tarnwick::authoring {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// The files directly in a folder, names only, sorted.
std::string listing(const fs::path& dir) {
    // A std::set sorts the names, so the result does not depend on the unspecified order of
    // directory_iterator.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    std::string out;
    for (const std::string& n : names) {
        // Each name is followed by one space, so a folder holding keep and out.txt gives "keep
        // out.txt " with a trailing space, and an empty folder gives "".
        out += n + " ";
    }
    return out;
}

// Every way a file can reach its place: each must replace a link standing
// there, never write through it, and leave no temporary file behind.
TEST(SafeWriter, ReplacesALinkAtTheFilesPlaceWhateverTheWayIn) {
    // Each case pairs a label for SCOPED_TRACE with a callable that performs one way of writing
    // out.txt into the folder.
    struct Case {
        const char* name;
        std::function<WriteStatus(const OutputDir&, std::string&)> write;
    };
    const Case cases[] = {
        {"write_text",
         [](const OutputDir& d, std::string& e) { return d.write_text("out.txt", "new", e); }},
        {"published from a staging folder",
         [](const OutputDir& d, std::string& e) {
             auto stage = d.make_staging(e);
             if (!stage) {
                 return WriteStatus::failed;
             }
             // write_new_file returns an engaged optional holding the message on failure, which is
             // why it is copied into e, and an empty one on success.
             if (const auto p = write_new_file(stage->path() / "built", "new")) {
                 e = *p;
                 return WriteStatus::failed;
             }
             // The arguments name the file inside the stage, then its destination relative to the
             // output folder.
             return d.publish(*stage, "built", "out.txt", e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        work.write("outside.txt", "precious");
        work.write("out/keep", "");
        // out/out.txt is made a link to outside.txt, so a writer that opened the path and followed
        // the link would overwrite "precious".
        fs::create_symlink(work.file("outside.txt"), work.file("out/out.txt"));
        std::string error;
        const auto dir = OutputDir::open(work.file("out"), error);
        ASSERT_TRUE(dir) << error;
        ASSERT_EQ(c.write(*dir, error), WriteStatus::ok) << error;
        EXPECT_EQ(read_file(work.file("outside.txt")), "precious");
        EXPECT_FALSE(fs::is_symlink(work.file("out/out.txt")));
        EXPECT_EQ(read_file(work.file("out/out.txt")), "new");
        // Only keep and out.txt may remain, which shows no temporary file was left beside them.
        EXPECT_EQ(listing(work.file("out")), "keep out.txt ");
    }
}

TEST(SafeWriter, RefusesALinkedFolderAsTheOutputOrOnTheWay) {
    TempDir work;
    fs::create_directories(work.file("elsewhere"));
    fs::create_directories(work.file("out"));
    fs::create_directory_symlink(work.file("elsewhere"), work.file("linked"));
    fs::create_directory_symlink(work.file("elsewhere"), work.file("out/sub"));
    std::string error;
    // A folder that is itself a link is refused at open, and the message says why.
    EXPECT_FALSE(OutputDir::open(work.file("linked"), error));
    EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
    // The trailing slash form is checked too, since a path ending in / names the folder the link
    // points at.
    EXPECT_FALSE(OutputDir::open(work.file("linked") + "/", error));

    const auto dir = OutputDir::open(work.file("out"), error);
    ASSERT_TRUE(dir) << error;
    // out/sub is a link to elsewhere, so writing, making a folder or publishing through it each
    // gives refused rather than ok or failed.
    EXPECT_EQ(dir->write_text("sub/a.txt", "x", error), WriteStatus::refused);
    EXPECT_EQ(dir->make_folder("sub/deeper", error), WriteStatus::refused);
    auto stage = dir->make_staging(error);
    ASSERT_TRUE(stage) << error;
    ASSERT_FALSE(write_new_file(stage->path() / "a.txt", "x"));
    EXPECT_EQ(dir->publish(*stage, "a.txt", "sub/a.txt", error), WriteStatus::refused);
    // elsewhere must still be empty, so nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(work.file("elsewhere")));
}

TEST(SafeWriter, AStagingFolderIsPrivateAndGoesWithEverythingInIt) {
    TempDir work;
    std::string error;
    const auto dir = OutputDir::open(work.file("out"), error);
    ASSERT_TRUE(dir) << error;
    // Declared outside the block so that the path can still be checked after the stage is
    // destroyed.
    fs::path staged;
    {
        auto stage = dir->make_staging(error);
        ASSERT_TRUE(stage) << error;
        staged = stage->path();
        struct stat st {};
        // lstat reads the folder itself without following a link, and only the permission bits are
        // compared.
        ASSERT_EQ(lstat(staged.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700U);
        ASSERT_FALSE(make_directory(staged / "tree"));
        ASSERT_FALSE(write_new_file(staged / "tree/file", "half a package"));
        // Nothing is written over what already stands, a link included.
        fs::create_symlink(work.file("victim"), staged / "tree/link");
        // The call returns an engaged optional (an error) because something already stands at the
        // path, even though it is a link to a missing file.
        EXPECT_TRUE(write_new_file(staged / "tree/link", "x"));
        EXPECT_TRUE(copy_to_new_file(staged / "tree/file", staged / "tree/link"));
        // Neither refused call created the link's target.
        EXPECT_FALSE(fs::exists(work.file("victim")));
        // A failed run publishes nothing.
    }
    // Leaving the block destroyed the stage, and its folder went with the whole tree in it.
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::is_empty(work.file("out")));
}

TEST(SafeWriter, AStagedFolderReplacesAnEarlierOneWhole) {
    TempDir work;
    work.write("site/old.html", "old");
    std::string error;
    // Here the output folder is the scratch root itself, so the staging folder is created beside
    // site.
    const auto dir = OutputDir::open(work.path().string(), error);
    ASSERT_TRUE(dir) << error;
    auto stage = dir->make_staging(error);
    ASSERT_TRUE(stage) << error;
    ASSERT_FALSE(write_new_file(stage->path() / "index.html", "new"));
    // With an empty source name and the trailing true, the staging folder as a whole takes the
    // place of site, so old.html does not survive.
    ASSERT_EQ(dir->publish(*stage, "", "site", error, true), WriteStatus::ok) << error;
    EXPECT_EQ(listing(work.file("site")), "index.html ");
    // The root holds only site, so no staging folder is left behind.
    EXPECT_EQ(listing(work.path()), "site ");
}

// Outputs of one run appear together or not at all: when one cannot be put
// in place, the folder is left as it was, earlier outputs included.
TEST(SafeWriter, OutputsPublishedTogetherOrNotAtAll) {
    struct Case {
        const char* name;
        bool folder_in_the_way;  // a folder where b.txt goes
        bool b_built;            // b.txt was staged
        bool ok;
    };
    const Case cases[] = {
        {"both staged", false, true, true},
        {"a folder where one goes", true, true, false},
        {"one not staged: the other taken back", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        work.write("out/a.txt", "earlier a");
        work.write("out/keep", "");
        if (c.folder_in_the_way) {
            // A file written inside b.txt makes b.txt a folder, so the staged b.txt cannot be put
            // there.
            work.write("out/b.txt/inside", "");
        }
        std::string error;
        const auto dir = OutputDir::open(work.file("out"), error);
        ASSERT_TRUE(dir) << error;
        {
            auto stage = dir->make_staging(error);
            ASSERT_TRUE(stage) << error;
            ASSERT_FALSE(write_new_file(stage->path() / "a.txt", "new a"));
            if (c.b_built) {
                ASSERT_FALSE(write_new_file(stage->path() / "b.txt", "new b"));
            }
            // Both names are published in one call, and either problem case must give failed with
            // a message.
            EXPECT_EQ(dir->publish_together(*stage, {"a.txt", "b.txt"}, error),
                      c.ok ? WriteStatus::ok : WriteStatus::failed)
                << error;
        }
        if (c.ok) {
            EXPECT_EQ(read_file(work.file("out/a.txt")), "new a");
            EXPECT_EQ(read_file(work.file("out/b.txt")), "new b");
            EXPECT_EQ(listing(work.file("out")), "a.txt b.txt keep ");
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(read_file(work.file("out/a.txt")), "earlier a");
            // The planted b.txt folder stays where it was, and without it no b.txt appears. Either
            // way a.txt keeps its earlier text.
            EXPECT_EQ(listing(work.file("out")),
                      c.folder_in_the_way ? "a.txt b.txt keep " : "a.txt keep ");
        }
    }
}

}  // namespace
}  // namespace tarnwick::authoring
