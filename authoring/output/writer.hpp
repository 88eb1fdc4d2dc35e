#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the tools write: one output folder, and nothing outside it. A world
// may come from someone else, and so may the folder the tools are run in: the
// files are named by the tool, never taken as they stand from the world, and
// every file is written to a fresh name inside its folder and renamed into
// place, so a symbolic link standing where a file goes is replaced, never
// written through. A folder that is a symbolic link is refused.
//
// Outputs built from many files (packages, a web page's folder) are made in a
// staging folder of their own inside the output folder, under a fresh private
// name, and renamed into place once complete; the staging folder goes with
// everything in it when the run ends, whether it succeeded or not.

namespace tarnwick::authoring {

// What became of a write: done, failed (a full disk, a folder in the way), or
// refused because a folder on the way is a symbolic link, which no other
// file can get past either.
enum class WriteStatus { ok, failed, refused };

class StagingDir;

// The names of a relative path, split at each '/' (empty names included).
std::vector<std::string> path_parts(const std::string& rel);

class OutputDir {
  public:
    // Opens the folder at path, creating it (and its parents) when missing.
    // Returns nothing, with a sentence in error, when it cannot be made or is
    // a symbolic link. The folders above it are the caller's choice and are
    // taken as they are.
    static std::optional<OutputDir> open(const std::string& path, std::string& error);

    OutputDir(OutputDir&& other) noexcept;
    OutputDir& operator=(OutputDir&& other) noexcept;
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;
    ~OutputDir();

    // Writes the file at rel, a relative path of names made by output_names()
    // (folders on the way are made; one that is a symbolic link is refused):
    // write fills a fresh file, which then replaces whatever stood at rel.
    // write returns false on failure, leaving its reason in error (or leaving
    // error empty for a failure of the stream itself).
    WriteStatus write(const std::string& rel,
                      const std::function<bool(std::FILE*, std::string&)>& write,
                      std::string& error) const;
    WriteStatus write_text(const std::string& rel, const std::string& text,
                           std::string& error) const;
    // Makes the folder rel (and those on the way) inside this one, refusing
    // any that is a symbolic link.
    WriteStatus make_folder(const std::string& rel, std::string& error) const;

    // The path of rel as the user sees it: the folder as given, then rel.
    std::string shown(const std::string& rel) const;

    // Reads the regular file at rel into text, never through a symbolic link;
    // false when there is none or it cannot be read.
    bool read_text(const std::string& rel, std::string& text) const;
    // Size and modification time of the regular file at rel, read without
    // following a symbolic link; false when there is no such file.
    bool stamp(const std::string& rel, std::uint64_t& size, std::int64_t& mtime_ns) const;
    // Removes the file at rel (a symbolic link itself, never what it names).
    void remove(const std::string& rel) const;

    // A staging folder made fresh inside this one (mode 0700, a name no
    // other run can have); nothing, with the reason in error, when it cannot
    // be made.
    std::optional<StagingDir> make_staging(std::string& error) const;

    // Moves the file or folder staged_rel of stage (the staging folder itself
    // when staged_rel is empty) to rel in this folder.
    // Whatever stood at rel is replaced, never written through: a file or a
    // link, or, when replace_folder is set, a real folder (renamed aside,
    // then removed once the new one is in place). A folder on the way that is
    // a symbolic link is refused.
    WriteStatus publish(const StagingDir& stage, const std::string& staged_rel,
                        const std::string& rel, std::string& error,
                        bool replace_folder = false) const;

    // Moves the files `names` of stage, each to the same name in this folder,
    // all of them or none: whatever stood at those names (a file or a link)
    // is moved into the staging folder first, and put back when any of them
    // cannot be put in place. A folder standing at one of the names is
    // refused before anything moves. Names are plain file names, no '/'.
    WriteStatus publish_together(const StagingDir& stage, const std::vector<std::string>& names,
                                 std::string& error) const;

  private:
    OutputDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // The folder holding rel (with rel's last name in leaf), or rel itself
    // when whole is set, opened; -1 with error and status set when it cannot be.
    // create: folders missing on the way are made (otherwise it fails).
    int open_folder(const std::string& rel, bool whole, std::string& leaf, std::string& error,
                    WriteStatus& status, bool create = true) const;
    // The existing folder holding rel, for reading (leaf as above); -1 when
    // there is no such folder.
    int open_existing_folder(const std::string& rel, std::string& leaf) const;

    int fd_ = -1;
    std::string path_;
};

// A folder of the tool's own, inside an output folder, removed with
// everything in it when the object goes. Files are made in it by path with the
// functions below; since the folder is fresh and private, nothing in it was
// put there by anyone else.
class StagingDir {
  public:
    StagingDir(StagingDir&& other) noexcept;
    StagingDir& operator=(StagingDir&&) = delete;
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;
    ~StagingDir();

    // The folder's path (the output folder as given, then its name).
    const std::filesystem::path& path() const { return path_; }
    // Its name inside the output folder.
    const std::string& name() const { return name_; }

  private:
    friend class OutputDir;
    StagingDir(int parent_fd, std::string name, std::filesystem::path path);

    int parent_fd_ = -1;  // the output folder, kept open for the removal
    std::string name_;
    std::filesystem::path path_;
};

// Inside a staging folder: each makes one new folder or file, and fails when
// anything (a link included) already stands at path. Failures come back in
// words, naming the path.
std::optional<std::string> make_directory(const std::filesystem::path& path, mode_t mode = 0755);
// A new file with exactly these bytes and this mode.
std::optional<std::string> write_new_file(const std::filesystem::path& path,
                                          const std::string& bytes, mode_t mode = 0644);
// A new file with the contents of the regular file at from (a link to it
// followed, as the engine follows them; a FIFO or a device refused without
// waiting on it).
std::optional<std::string> copy_to_new_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to, mode_t mode = 0644);

}  // namespace tarnwick::authoring
