#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What `tarnwick-world package` builds its outputs with: a staging folder of
// its own inside the output folder, files written there only through
// descriptors it created (never through a link found on the way), other
// programs run without a shell, and the checksums and compression Debian
// packages need.

namespace tarnwick::authoring {

// A directory made fresh inside `parent` (mkdtemp, mode 0700), removed with
// everything in it when the object goes. Whatever the tool writes is made
// here and renamed into `parent` once complete, so `parent` never holds a
// half-written file and nothing already in it is written through.
class StagingDir {
  public:
    // Creates the directory; ok() is false and error() says why on failure.
    explicit StagingDir(const std::filesystem::path& parent);
    ~StagingDir();
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::string error_;
};

// Makes one directory with the given mode; fails when anything (a link
// included) is already there. Returns the failure in words, naming the path.
std::optional<std::string> make_directory(const std::filesystem::path& path, mode_t mode = 0755);

// Writes a new file with exactly these bytes and this mode; fails when
// anything (a link included) is already there.
std::optional<std::string> write_new_file(const std::filesystem::path& path,
                                          const std::string& bytes, mode_t mode = 0644);

// Copies the regular file at `from` (links to it followed, as the engine
// follows them) into a new file at `to`, with this mode.
std::optional<std::string> copy_to_new_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to, mode_t mode = 0644);

// Moves a finished file of the staging folder to its place in the output
// folder; whatever had that name there (a file or a link) is replaced, never
// written through.
std::optional<std::string> publish(const std::filesystem::path& staged,
                                   const std::filesystem::path& final_path);

// What a program printed on its standard output and error (together, in
// order) and how it ended: its exit status, or -1 when it could not start or
// was ended by a signal.
struct RunResult {
    int status = -1;
    std::string output;
};

// Runs argv[0] (searched in PATH) with these arguments, no shell between, its
// standard input /dev/null. Nothing in argv is ever interpreted.
RunResult run_program(const std::vector<std::string>& argv);

// The full path of a program found in PATH, or nothing.
std::optional<std::string> find_program(const std::string& name);

// gzip data as Debian wants changelogs and manual pages: best compression,
// with neither a file name nor a time in the header, so the same text always
// gives the same bytes.
std::string gzip_best(const std::string& data);

// The MD5 digest of bytes or of a file's contents, as 32 lower-case hex
// digits (the form of DEBIAN/md5sums). Nothing when the file cannot be read.
std::string md5_hex(const std::string& data);
std::optional<std::string> md5_file_hex(const std::filesystem::path& path);

// Every line printed by `ldd FILE` that names a library and the file it
// resolves to, in ldd's order: {"libSDL2-2.0.so.0", "/lib/.../libSDL2-2.0.so.0"}.
// A library ldd cannot find has the path "not found". The dynamic loader and
// the kernel's vDSO, which have no "=>", are left out.
struct LddEntry {
    std::string soname;
    std::string path;
};
std::vector<LddEntry> parse_ldd(const std::string& output);

}  // namespace tarnwick::authoring
