/*
 * Runs other programs without a shell and keeps what they print, and supplies what Debian
 * packaging needs without further programs: a gzip that gives the same bytes for the same input,
 * an MD5 digest and readers for ldd and dpkg-query output. run_program resolves a bare name
 * through find_program, and debian_package_of drives run_program and package_from_dpkg_search over
 * several spellings of one path. Md5 is fed through update() in 64-byte blocks, and hex() pads and
 * finishes it, so each Md5 object yields one digest.
 */
#include "shipping/programs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include "common/fd.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

// Returns the first entry of PATH, in order, that holds a regular executable file called `name`;
// with PATH unset it looks in /usr/bin, then /bin.
std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) {
            continue;  // never the current directory, which may be the game's
        }
        std::string candidate = dir;
        candidate += '/';
        candidate += name;
        // stat() follows links, so a link to an executable is found; S_ISREG leaves out
        // directories, which access(X_OK) alone would accept.
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Every failure before the child runs leaves status at -1, with a message in output; an empty argv
// leaves output empty too.
RunResult run_program(const std::vector<std::string>& argv) {
    RunResult result;
    if (argv.empty()) {
        return result;
    }
    // A name with a '/' is taken as a path; any other is resolved here, since posix_spawn, unlike
    // posix_spawnp, does no PATH search.
    const std::optional<std::string> program =
        argv[0].find('/') != std::string::npos ? argv[0] : find_program(argv[0]);
    if (!program) {
        result.output = argv[0] + ": not found in PATH";
        return result;
    }
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child, except as the copies made onto its
    // descriptors 1 and 2, which dup2 gives no such flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.output = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    Fd read_end(pipe_fds[0]);
    // posix_spawn takes a null-terminated array of char*, hence the const_cast and the closing
    // nullptr; the strings stay alive in argv for the whole call.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output and error share one pipe, so what the child writes to both arrives in the
    // order it was written.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno.
        result.output = *program + ": cannot start: " + std::strerror(spawned);
        return result;
    }
    std::array<char, 4096> buffer{};
    // Reads until end of file or an error other than EINTR; the whole output is held in memory.
    while (true) {
        const ssize_t n = ::read(read_end.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    int status = 0;
    // Retried when a signal interrupts it; a child ended by a signal keeps status -1, since only
    // WIFEXITED sets it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

std::string gzip_best(const std::string& data) {
    z_stream z{};
    // 15 window bits + 16: a gzip header, which zlib writes with no name and
    // a zero time unless told otherwise.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // The buffer is 32 bytes beyond deflateBound's estimate, so that a single deflate with
    // Z_FINISH can end the stream; a result short of Z_STREAM_END yields "".
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    // total_out is what deflate wrote; the unused margin is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return done == Z_STREAM_END ? out : std::string();
}

// ---------------------------------------------------------------------------
// MD5 (RFC 1321), for DEBIAN/md5sums.

namespace {

// Streaming MD5: update() buffers bytes in block_ and calls transform() at each full 64 bytes;
// length_ counts what was fed in.
class Md5 {
  public:
    void update(const unsigned char* p, std::size_t n) {
        length_ += n;
        while (n > 0) {
            const std::size_t take = std::min(n, 64 - fill_);
            std::memcpy(block_.data() + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ == 64) {
                transform();
                fill_ = 0;
            }
        }
    }

    // Finishes the digest by feeding its own padding through update(), so it changes the state and
    // is called once. Example: "abc" fills 3 bytes, 0x80 makes 4, zeros run to 56 and the 8-byte
    // length to 64, which is one block. Sixty bytes pass 56 on the 0x80, so the zeros fill that
    // block and a second one.
    std::string hex() {
        // Taken before padding, because update() adds the padding bytes to length_.
        const std::uint64_t bits = length_ * 8;
        const unsigned char pad = 0x80;
        update(&pad, 1);
        const unsigned char zero = 0;
        while (fill_ != 56) {
            update(&zero, 1);
        }
        std::array<unsigned char, 8> len{};
        for (int i = 0; i < 8; ++i) {
            len[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
        }
        update(len.data(), len.size());
        std::string out;
        const char* digits = "0123456789abcdef";
        // Each of the four state words is written low byte first: 16 bytes, 32 hex digits.
        for (std::uint32_t word : state_) {
            for (int i = 0; i < 4; ++i) {
                const unsigned byte = (word >> (8 * i)) & 0xff;
                out += digits[byte >> 4];
                out += digits[byte & 15];
            }
        }
        return out;
    }

  private:
    // The shift table holds counts from 4 to 23, so neither shift here is by 0 or 32.
    static std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    void transform() {
        static constexpr std::array<int, 64> shift = {
            7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
        static constexpr std::array<std::uint32_t, 64> k = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
        // The 64-byte block is read as sixteen little-endian 32-bit words.
        std::array<std::uint32_t, 16> m{};
        for (std::size_t i = 0; i < 16; ++i) {
            m[i] = static_cast<std::uint32_t>(block_[i * 4]) |
                   static_cast<std::uint32_t>(block_[i * 4 + 1]) << 8 |
                   static_cast<std::uint32_t>(block_[i * 4 + 2]) << 16 |
                   static_cast<std::uint32_t>(block_[i * 4 + 3]) << 24;
        }
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        // Four rounds of sixteen steps, each round with its own mixing function f and its own
        // order g of message words.
        for (std::size_t i = 0; i < 64; ++i) {
            std::uint32_t f = 0;
            std::size_t g = 0;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The four registers rotate: d moves to a, c to d and b to c, and the mixed value
            // becomes the new b.
            const std::uint32_t next = d;
            d = c;
            c = b;
            b = b + rotl(a + f + k[i] + m[g], shift[i]);
            a = next;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
    }

    std::array<std::uint32_t, 4> state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::array<unsigned char, 64> block_{};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::string md5_hex(const std::string& data) {
    Md5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return md5.hex();
}

// O_NOFOLLOW makes a link as the last part of the path fail the open, giving nothing instead of
// the linked file's digest; reads go in 64 KiB pieces.
std::optional<std::string> md5_file_hex(const fs::path& path) {
    Fd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) {
        return std::nullopt;
    }
    Md5 md5;
    std::array<unsigned char, 1 << 16> buffer{};
    while (true) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        md5.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return md5.hex();
}

// Example: "\tlibz.so.1 => /lib/x/libz.so.1 (0x7f00)" gives {"libz.so.1", "/lib/x/libz.so.1"}; in
// "libfoo.so => not found" there is no " (0x", so the path stays "not found".
std::vector<LddEntry> parse_ldd(const std::string& output) {
    std::vector<LddEntry> entries;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t arrow = line.find(" => ");
        if (arrow == std::string::npos) {
            continue;
        }
        LddEntry e;
        const std::size_t start = line.find_first_not_of(" \t");
        e.soname = line.substr(start, arrow - start);
        std::string rest = line.substr(arrow + 4);
        // "/lib/x/libz.so.1 (0x00007f...)", or "not found".
        const std::size_t address = rest.rfind(" (0x");
        if (address != std::string::npos) {
            rest.resize(address);
        }
        e.path = rest;
        if (!e.soname.empty() && !e.path.empty()) {
            entries.push_back(e);
        }
    }
    return entries;
}

// Returns the first line that names a package followed by ':' or ','. Example:
// "libsdl2-2.0-0:amd64: /lib/x" ends the name at its first ':', giving "libsdl2-2.0-0"; for "a, b:
// /f" the first listed package wins.
std::string package_from_dpkg_search(const std::string& output) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // "fonts-noto-cjk: /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        // "libsdl2-2.0-0:amd64: /lib/...", or "diversion by P from: FILE".
        if (line.rfind("diversion ", 0) == 0) {
            continue;
        }
        const std::size_t end = line.find_first_of(":, ");
        std::string package = line.substr(0, end);
        const bool named =
            package.size() >= 2 && std::all_of(package.begin(), package.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                       c == '.';
            });
        // dpkg-query's own complaints ("dpkg-query: no path found ...") name
        // no file after the colon.
        const std::size_t colon = line.find(": ");
        // The first ": " must be followed by '/', as in "pkg:amd64: /lib/x", where that colon
        // follows the architecture.
        const bool file = colon != std::string::npos && line.compare(colon + 2, 1, "/") == 0;
        // Only reached when `file` holds, so a ": " was found and `end` points inside the line.
        if (named && file && (line[end] == ':' || line[end] == ',')) {
            return package;
        }
    }
    return "";
}

// On Linux, /proc/self/exe links to the running executable; when it cannot be read, the current
// folder is used instead.
fs::path program_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Tries the path as given and its canonical form, then each of those with /usr added or removed,
// running dpkg-query once per candidate until one names a package. Example: "/lib/x/libz.so.1"
// also tries "/usr/lib/x/libz.so.1".
std::string debian_package_of(const fs::path& file) {
    std::vector<std::string> candidates = {file.string()};
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (!ec) {
        candidates.push_back(real.string());
    }
    // Since /usr was merged, dpkg may know a file under /lib by that name.
    for (std::size_t i = 0, n = candidates.size(); i < n; ++i) {
        const std::string& c = candidates[i];
        if (c.rfind("/usr/lib/", 0) == 0) {
            candidates.push_back(c.substr(4));
        } else if (c.rfind("/lib/", 0) == 0) {
            candidates.push_back("/usr" + c);
        }
    }
    for (const std::string& c : candidates) {
        // "--" ends dpkg-query's options, so a path beginning with '-' is still taken as a path.
        const RunResult run = run_program({"dpkg-query", "--search", "--", c});
        if (run.status == 0) {
            std::string package = package_from_dpkg_search(run.output);
            if (!package.empty()) {
                return package;
            }
        }
    }
    return "";
}

}  // namespace tarnwick::authoring
