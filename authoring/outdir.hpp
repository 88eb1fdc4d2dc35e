#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where the tools write: one output folder, and nothing outside it. A world
// may come from someone else, and so may the folder the tools are run in: the
// files are named by the tool, never taken as they stand from the world, and
// every file is written to a fresh name inside its folder and renamed into
// place, so a symbolic link standing where a file goes is replaced, never
// written through. A folder that is a symbolic link is refused.

namespace tarnwick::authoring {

// What became of a write: done, failed (a full disk, a folder in the way), or
// refused because a folder on the way is a symbolic link, which no other
// file can get past either.
enum class WriteStatus { ok, failed, refused };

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

// Writes surface as a PNG file at rel in dir, compressed at a fast level: the
// tools write many large PNGs, and the stronger levels cost several times the
// time for files about a tenth smaller (see docs/performance.md).
WriteStatus write_png(const OutputDir& dir, const std::string& rel, SDL_Surface* surface,
                      std::string& error);

// How output_names() spells a room's file.
enum class NameStyle {
    // Any character but controls: the names of room sheets, shown and linked
    // by a web page that encodes them.
    readable,
    // Letters, digits, non-ASCII letters and - . _ ~ + , = @ only: the names
    // that a Graphviz drawing refers to as they stand.
    plain,
};

// A relative file name inside the output folder for each room key (the room's
// file name as the engine opens it, relative to the world directory), ending
// in extension (".png"): the room's path inside the world, with a leading "/"
// dropped (the engine joins such a name to the world directory too), each
// ".." made "_up", characters the style does not take made "_", and ".json"
// replaced by the extension. Two rooms never get one name, nor a name that is
// the folder of another's: the later key (in sorted order) of a clash, also
// when the names differ only in letter case, is flattened into one name and
// numbered ("a_b-2.png").
std::map<std::string, std::string> output_names(const std::vector<std::string>& keys,
                                                const std::string& extension, NameStyle style);

}  // namespace tarnwick::authoring
