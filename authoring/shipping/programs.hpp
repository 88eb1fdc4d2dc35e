#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What `tarnwick-world package` builds its outputs with besides the safe
// writer (output/writer.hpp): other programs run without a shell, and the
// checksums and compression Debian packages need.

namespace tarnwick::authoring {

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

// The folder of this program's executable (the current folder when it
// cannot be known).
std::filesystem::path program_dir();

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

// The Debian package named by the output of `dpkg-query --search FILE`
// (its first package, without the architecture), or "" when none is.
std::string package_from_dpkg_search(const std::string& output);

// The Debian package that installed a file, or "" (a file of no package, or
// no dpkg). The file may be known under /lib or /usr/lib: both are tried.
std::string debian_package_of(const std::filesystem::path& file);

}  // namespace tarnwick::authoring
