// The save folder and the writer thread: a save replaces the file whole,
// saves queued faster than the disk takes them are one write, a refused save
// is moved aside under a free name, and nothing is read through a link.

#include "engine/saves.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.hpp"

namespace tarnwick {
namespace {

using test::read_file;
using test::TempDir;

struct Fixture {
    SaveSettings settings;
    std::shared_ptr<StateDeclarations> names = std::make_shared<StateDeclarations>();
    Fixture() {
        const auto world = nlohmann::json::parse(
            R"({"name": "W", "first_room": "a.json", "flags": {"f": false}})");
        EXPECT_FALSE(read_save_settings(world, settings));
        EXPECT_FALSE(read_state_declarations(world, *names));
    }
};

TEST(SaveWriter, TheLastOfABurstIsWrittenWholeAndNoTemporaryFileStays) {
    TempDir dir;
    const Fixture f;
    SaveFolder folder(dir.file("saves"));
    ASSERT_TRUE(folder.ok()) << folder.error();
    {
        SaveWriter writer(folder, f.settings, f.names);
        for (int i = 0; i < 200; ++i) {
            GameState state;
            state.flags[0] = i % 2 == 1;
            writer.put(kSaveFile, {"room" + std::to_string(i) + ".json", state});
        }
        writer.flush();
        // Coalesced: far fewer writes than puts (the first may go alone).
        EXPECT_LT(writer.written(), 200u);
        EXPECT_TRUE(writer.take_reports().empty());
    }
    EXPECT_EQ(read_file(dir.file("saves/save.json")),
              R"({"format":1,"world":"W","room":"room199.json","flags":{"f":true},"items":[]})"
              "\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("saves"))) {
        EXPECT_EQ(entry.path().filename(), "save.json");
    }
}

TEST(SaveWriter, AFailureIsReportedOnceUntilSavingWorksAgain) {
    TempDir dir;
    const Fixture f;
    SaveFolder folder(dir.path().string());
    // The temporary file's name taken by a folder: every write fails.
    std::filesystem::create_directories(dir.file(".save.json.tmp/x"));
    SaveWriter writer(folder, f.settings, f.names);
    for (int i = 0; i < 3; ++i) {
        writer.put(kSaveFile, {"a.json", {}});
        writer.flush();
    }
    auto reports = writer.take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].failed);
    EXPECT_EQ(reports[0].line, "Unable to save the game in " + dir.file("save.json") +
                                   ": File exists; play goes on, and each change tries again");
    std::filesystem::remove_all(dir.file(".save.json.tmp"));
    writer.put(kSaveFile, {"b.json", {}});
    writer.flush();
    reports = writer.take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line, "Saving works again: " + dir.file("save.json"));
}

TEST(SaveFolder, MovesAsideUnderAFreeNameAndReadsNoLink) {
    TempDir dir;
    SaveFolder folder(dir.path().string());
    dir.write("save.json", "broken");
    dir.write("save.json.refused", "older");
    std::string why;
    EXPECT_EQ(folder.move_aside(kSaveFile, why), std::optional<std::string>("save.json.refused-2"));
    EXPECT_EQ(read_file(dir.file("save.json.refused")), "older");
    EXPECT_EQ(read_file(dir.file("save.json.refused-2")), "broken");
    EXPECT_FALSE(std::filesystem::exists(dir.file("save.json")));

    std::string text;
    EXPECT_EQ(folder.read(kSaveFile, text, why), SaveFolder::Read::missing);
    dir.write("secret", "outside");
    ASSERT_EQ(::symlink(dir.file("secret").c_str(), dir.file("save.json").c_str()), 0);
    EXPECT_EQ(folder.read(kSaveFile, text, why), SaveFolder::Read::failed);
    EXPECT_EQ(why, "it is a link, not a file");
    EXPECT_TRUE(text.empty());
    // A write replaces the link itself, not the file it points to.
    EXPECT_FALSE(folder.write(kSaveFile, "new\n"));
    EXPECT_EQ(read_file(dir.file("secret")), "outside");
    EXPECT_EQ(read_file(dir.file("save.json")), "new\n");
}

}  // namespace
}  // namespace tarnwick
