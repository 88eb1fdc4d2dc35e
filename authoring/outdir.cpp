/*
 * Writes the tools' output under one folder without ever following a symbolic link placed there.
 * OutputDir keeps an open descriptor of that folder, and every path given to it is walked one
 * component at a time with O_NOFOLLOW, creating folders when asked. A file is written through a
 * uniquely named temporary file in its target folder, which is renamed over the final name only
 * when everything succeeded. write_png encodes an SDL surface as PNG through that write path.
 * output_names independently maps source keys to distinct output names, comparing them
 * case-insensitively. open must succeed first; the other members then work relative to the
 * descriptor it holds.
 */
#include "authoring/outdir.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "authoring/safetext.hpp"
#include "picture/surface.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

// The message used both when the output folder itself is a link and when a link is found on the
// way to a file.
std::string link_refused(const std::string& shown) {
    return shown +
           " is a symbolic link: the tools write only into real folders, never through a "
           "link they did not make; remove the link or write somewhere else";
}

// Splits at every slash and keeps empty parts: "a//b" gives a, "", b, and "a/" gives a, "". The
// empty string gives one empty part, so the result is never empty.
std::vector<std::string> split_path(const std::string& rel) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The condition uses <= so that a trailing slash still yields its empty last part.
    while (start <= rel.size()) {
        const std::size_t slash = rel.find('/', start);
        const std::size_t end = slash == std::string::npos ? rel.size() : slash;
        parts.push_back(rel.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// libdeflate's level for the PNGs written; chosen by measuring
// (docs/performance.md).
constexpr int kPngLevel = 1;

// Fresh names for files being written, unique within this process; the
// exclusive open makes them unique among processes too.
std::atomic<unsigned> temp_counter{0};

}  // namespace

// An empty path means the current folder. The folder is created when nothing stands at the path,
// and refused when the path is a link or not a folder.
std::optional<OutputDir> OutputDir::open(const std::string& path, std::string& error) {
    std::string p = path.empty() ? "." : path;
    // "sheets/" would follow a link named sheets.
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    struct stat st {};
    // lstat looks at the final name itself, not at what a link there points to.
    if (lstat(p.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            error = link_refused(p);
            return std::nullopt;
        }
        if (!S_ISDIR(st.st_mode)) {
            error = p + " is not a folder";
            return std::nullopt;
        }
    } else {
        // create_directories runs only when nothing stands at the path, so an existing file is
        // never replaced.
        std::error_code ec;
        fs::create_directories(p, ec);
        if (ec) {
            error = "cannot create " + p + ": " + ec.message();
            return std::nullopt;
        }
    }
    // Should the final name have become a link after the lstat above, O_NOFOLLOW makes this open
    // fail with ELOOP, and that is refused as a link too.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP ? link_refused(p) : "cannot open " + p + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return OutputDir(fd, p);
}

// Moving leaves -1 in the source, so only one object closes the descriptor.
OutputDir::OutputDir(OutputDir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputDir& OutputDir::operator=(OutputDir&& other) noexcept {
    if (this != &other) {
        // The object's own descriptor is closed before it takes the other's. The self-check keeps
        // it from closing the descriptor it would then take.
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputDir::~OutputDir() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// The path as shown in messages: with path_ "out", "a/b.png" gives "out/a/b.png". For "." the
// prefix is left out.
std::string OutputDir::shown(const std::string& rel) const {
    return path_ == "." ? rel : path_ + "/" + rel;
}

// Returns a new descriptor that the caller must close. With whole false it is the folder holding
// rel's last part, which is passed back in leaf; with whole true it is rel itself and leaf is
// empty. status is failed on any error and refused only when a link stands in the way.
int OutputDir::open_folder(const std::string& rel, bool whole, std::string& leaf,
                           std::string& error, WriteStatus& status, bool create) const {
    status = WriteStatus::failed;
    const std::vector<std::string> parts = split_path(rel);
    for (const std::string& part : parts) {
        // Every part is checked before anything is created, so "..", ".", empty parts from doubled
        // or trailing slashes and embedded NULs can never lead outside the folder.
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
            error = shown(rel) + ": not a file name inside the output folder";
            return -1;
        }
    }
    // A duplicate of fd_ lets the loop close each step's descriptor the same way without ever
    // closing fd_.
    int dir = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) {
        error = shown(rel) + ": " + std::strerror(errno);
        return -1;
    }
    std::string walked;
    // parts is never empty, so parts.size() - 1 cannot wrap. "a/b/c.png" with whole false opens a,
    // then b, and leaves "c.png" as leaf.
    const std::size_t folders = whole ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
        walked += (walked.empty() ? "" : "/") + parts[i];
        // EEXIST is accepted whatever stands there. The openat below decides whether it is a real
        // folder.
        if (create && mkdirat(dir, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create " + shown(walked) + ": " + std::strerror(errno);
            close(dir);
            return -1;
        }
        // O_NOFOLLOW together with O_DIRECTORY makes this fail on a link or on anything that is
        // not a folder.
        const int next =
            openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // errno is saved first because fstatat overwrites it, and the message should give the
            // open's reason.
            const int why = errno;
            struct stat st {};
            if (fstatat(dir, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                error = link_refused(shown(walked));
                status = WriteStatus::refused;
            } else {
                error = "cannot open " + shown(walked) + ": " + std::strerror(why);
            }
            close(dir);
            return -1;
        }
        close(dir);
        dir = next;
    }
    leaf = whole ? std::string() : parts.back();
    status = WriteStatus::ok;
    return dir;
}

// Walks the folders without creating any and discards the error text. Callers learn of a failure
// only from the -1.
int OutputDir::open_existing_folder(const std::string& rel, std::string& leaf) const {
    std::string error;
    WriteStatus status = WriteStatus::ok;
    return open_folder(rel, false, leaf, error, status, false);
}

bool OutputDir::read_text(const std::string& rel, std::string& text) const {
    std::string leaf;
    const int dir = open_existing_folder(rel, leaf);
    if (dir < 0) {
        return false;
    }
    // O_NOFOLLOW refuses a link at the last name too, so nothing is read through one.
    const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // text is cleared only once the file has been opened. On a later read error it may hold part
    // of the file.
    text.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried. The loop ends on end of file (ok) or on any
        // other error (not ok).
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

// Reports a regular file's size and modification time without following a link. On failure, size
// and mtime_ns are left untouched.
bool OutputDir::stamp(const std::string& rel, std::uint64_t& size, std::int64_t& mtime_ns) const {
    std::string leaf;
    const int dir = open_existing_folder(rel, leaf);
    if (dir < 0) {
        return false;
    }
    struct stat st {};
    const bool ok =
        fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    close(dir);
    if (ok) {
        size = static_cast<std::uint64_t>(st.st_size);
        // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
        mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return ok;
}

// Best effort: every error is ignored. unlinkat without AT_REMOVEDIR removes no folders, and a
// link at leaf is removed itself, not its target.
void OutputDir::remove(const std::string& rel) const {
    std::string leaf;
    const int dir = open_existing_folder(rel, leaf);
    if (dir >= 0) {
        unlinkat(dir, leaf.c_str(), 0);
        close(dir);
    }
}

// Walks the whole of rel as folders, so each component must exist or be created, and a link
// anywhere gives refused.
WriteStatus OutputDir::make_folder(const std::string& rel, std::string& error) const {
    std::string leaf;
    WriteStatus status = WriteStatus::ok;
    const int dir = open_folder(rel, true, leaf, error, status);
    if (dir >= 0) {
        close(dir);
    }
    return status;
}

// The callback writes into a temporary file in the target folder. Only when it, the flush and the
// close all succeed is the file renamed over leaf, so the file already there stays whole until
// then. A failure at open_folder returns its status (possibly refused); any later failure returns
// failed.
WriteStatus OutputDir::write(const std::string& rel,
                             const std::function<bool(std::FILE*, std::string&)>& write,
                             std::string& error) const {
    std::string leaf;
    WriteStatus status = WriteStatus::ok;
    const int dir = open_folder(rel, false, leaf, error, status);
    if (dir < 0) {
        return status;
    }
    std::string temp;
    int fd = -1;
    // Up to 100 names are tried, but only while the name is taken (EEXIST). Any other error stops
    // at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp =
            ".tarnwick-" + std::to_string(getpid()) + "-" + std::to_string(temp_counter++) + ".tmp";
        // O_EXCL together with O_NOFOLLOW never reuses an existing file or link, even one left by
        // another process.
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        error = "cannot write " + shown(rel) + ": " + std::strerror(errno);
        close(dir);
        return WriteStatus::failed;
    }
    // Once fdopen succeeds, fclose closes fd. Only on failure must fd be closed here.
    std::FILE* file = fdopen(fd, "wb");
    bool ok = false;
    std::string why;
    if (file == nullptr) {
        why = std::strerror(errno);
        close(fd);
    } else {
        ok = write(file, why);
        // The callback's own message wins. Without one, errno is used, or EIO if errno is 0.
        ok = std::fflush(file) == 0 && std::ferror(file) == 0 && ok;
        if (!ok && why.empty()) {
            why = std::strerror(errno != 0 ? errno : EIO);
        }
        // A failing fclose counts only when everything before it succeeded, so the first reason is
        // the one kept.
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            why = std::strerror(errno);
        }
    }
    // rename() replaces whatever stands at leaf, a symbolic link included,
    // and never follows it.
    if (ok && renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        ok = false;
        why = std::string("cannot put it in place: ") + std::strerror(errno);
    }
    // The temporary file is removed on every failure, including a failed rename.
    if (!ok) {
        unlinkat(dir, temp.c_str(), 0);
        error = "cannot write " + shown(rel) + ": " + why;
    }
    close(dir);
    return ok ? WriteStatus::ok : WriteStatus::failed;
}

// The callback gives no message of its own, so write derives one from errno.
WriteStatus OutputDir::write_text(const std::string& rel, const std::string& text,
                                  std::string& error) const {
    return write(
        rel,
        [&](std::FILE* f, std::string&) {
            return std::fwrite(text.data(), 1, text.size(), f) == text.size();
        },
        error);
}

namespace {

// Big-endian order, as PNG requires: 0x0000010A gives 00 00 01 0A.
void put_be32(std::vector<Uint8>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<Uint8>(v >> shift));
    }
}

// One PNG chunk: length, type, data, and the CRC of type and data.
bool write_chunk(std::FILE* f, const char* type, const Uint8* data, std::size_t size) {
    // The length counts the data only. The CRC runs over the four type bytes and then the data.
    // IEND, with no data, comes to 12 bytes.
    std::vector<Uint8> head;
    put_be32(head, static_cast<std::uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    if (size > 0) {
        // (a null buffer would return the initial value, as zlib's crc32 does)
        crc = libdeflate_crc32(crc, data, size);
    }
    std::vector<Uint8> tail;
    put_be32(tail, crc);
    return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, f) == size) &&
           std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
}

// Writes s, an ARGB8888 surface, as an 8-bit RGB PNG, or RGBA when some pixel
// is not opaque. Every row is filtered by the row above it (on photographs
// with drawing over them the best of the single filters; choosing a filter
// per row costs more time than it saves bytes at this level), and the whole
// is compressed at once by libdeflate, about twice as fast as zlib at the
// same size.
bool write_argb_png(std::FILE* f, const SDL_Surface* s, std::string& why) {
    // Rows are addressed through pitch, since a row may hold padding after its w pixels.
    const auto row_at = [s](int y) {
        return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                               static_cast<std::ptrdiff_t>(y) * s->pitch);
    };
    bool alpha = false;
    // Stops at the first pixel whose alpha byte is not 0xFF. A fully opaque picture saves one byte
    // per pixel.
    for (int y = 0; y < s->h && !alpha; ++y) {
        const Uint32* src = row_at(y);
        for (int x = 0; x < s->w; ++x) {
            if ((src[x] >> 24) != 0xFF) {
                alpha = true;
                break;
            }
        }
    }
    const std::size_t channels = alpha ? 4 : 3;
    // Each row starts with its filter-type byte: 160 RGB pixels give 1 + 480 = 481 bytes.
    const std::size_t stride = 1 + static_cast<std::size_t>(s->w) * channels;
    std::vector<Uint8> raw(stride * static_cast<std::size_t>(s->h));
    // The row above the first one counts as zeros, so the first row is stored unchanged.
    std::vector<Uint8> above(stride, 0);
    std::vector<Uint8> row(stride, 0);
    for (int y = 0; y < s->h; ++y) {
        const Uint32* src = row_at(y);
        for (int x = 0; x < s->w; ++x) {
            Uint8* out = &row[1 + static_cast<std::size_t>(x) * channels];
            out[0] = static_cast<Uint8>(src[x] >> 16);
            out[1] = static_cast<Uint8>(src[x] >> 8);
            out[2] = static_cast<Uint8>(src[x]);
            if (alpha) {
                out[3] = static_cast<Uint8>(src[x] >> 24);
            }
        }
        Uint8* filtered = &raw[stride * static_cast<std::size_t>(y)];
        // Byte 0 of each row is the filter type, 2 being Up.
        filtered[0] = 2;  // Up
        for (std::size_t i = 1; i < stride; ++i) {
            // The difference wraps modulo 256: 10 under 200 gives 66.
            filtered[i] = static_cast<Uint8>(row[i] - above[i]);
        }
        // After the swap, row holds an older row, but every pixel byte of it is overwritten in the
        // next pass.
        above.swap(row);
    }
    libdeflate_compressor* z = libdeflate_alloc_compressor(kPngLevel);
    if (z == nullptr) {
        why = "out of memory";
        return false;
    }
    // PNG's image data is a zlib stream. Because the buffer is sized to the compressor's bound, a
    // result of 0 means failure.
    std::vector<Uint8> packed(libdeflate_zlib_compress_bound(z, raw.size()));
    const std::size_t size =
        libdeflate_zlib_compress(z, raw.data(), raw.size(), packed.data(), packed.size());
    libdeflate_free_compressor(z);
    if (size == 0) {
        why = "cannot compress the picture";
        return false;
    }
    static const Uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Uint8> ihdr;
    put_be32(ihdr, static_cast<std::uint32_t>(s->w));
    put_be32(ihdr, static_cast<std::uint32_t>(s->h));
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then the compression, filter and interlace
    // methods, all 0.
    ihdr.insert(ihdr.end(), {8, static_cast<Uint8>(alpha ? 6 : 2), 0, 0, 0});
    // The PNG signature, then IHDR, a single IDAT with all the data, and IEND.
    return std::fwrite(kSignature, 1, sizeof kSignature, f) == sizeof kSignature &&
           write_chunk(f, "IHDR", ihdr.data(), ihdr.size()) &&
           write_chunk(f, "IDAT", packed.data(), size) && write_chunk(f, "IEND", nullptr, 0);
}

}  // namespace

WriteStatus write_png(const OutputDir& dir, const std::string& rel, SDL_Surface* surface,
                      std::string& error) {
    return dir.write(
        rel,
        [&](std::FILE* f, std::string& why) {
            // A surface already in ARGB8888 that needs no locking is read directly. Any other
            // surface is converted to a new ARGB8888 copy, which SurfacePtr frees.
            if (surface->format->format == SDL_PIXELFORMAT_ARGB8888 &&
                SDL_MUSTLOCK(surface) == SDL_FALSE) {
                return write_argb_png(f, surface, why);
            }
            SurfacePtr argb(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0));
            if (!argb) {
                why = SDL_GetError();
                return false;
            }
            return write_argb_png(f, argb.get(), why);
        },
        error);
}

namespace {

// Called only for code points from 0x20 to 0x7E, so a NUL never reaches strchr.
bool plain_ascii(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~+,=@", static_cast<int>(c)) != nullptr;
}

// One folder or file name made safe in the style; at most kMaxName bytes, so
// that the name and the numbering fit the file system's limit.
constexpr std::size_t kMaxName = 180;

// Makes one name safe. Each rejected step becomes one "_", and the output is cut at a whole step
// before it would pass kMaxName bytes, so no multi-byte character is split. An empty result
// becomes "_".
std::string safe_part(const std::string& part, NameStyle style) {
    std::string out;
    for (std::size_t i = 0; i < part.size();) {
        const Utf8Step step = utf8_at(part, i);
        // Drops ill-formed input, C0, DEL and C1 controls, format controls and U+FFFE and U+FFFF
        // in every style.
        bool keep = step.ok && step.cp >= 0x20 && step.cp != 0x7F &&
                    !(step.cp >= 0x80 && step.cp <= 0x9F) && !is_format_control(step.cp) &&
                    step.cp != 0xFFFE && step.cp != 0xFFFF;
        // The plain style also limits ASCII to letters, digits and -._~+,=@, but keeps other
        // non-ASCII characters. "Great Hall" gives "Great_Hall" in plain style and stays as it is
        // otherwise.
        if (keep && style == NameStyle::plain && step.cp < 0x80) {
            keep = plain_ascii(step.cp);
        }
        if (keep && step.cp == '/') {
            keep = false;
        }
        const std::string piece = keep ? part.substr(i, step.len) : "_";
        // Stops at the first piece that would not fit, so the rest of the name is dropped.
        if (out.size() + piece.size() > kMaxName) {
            break;
        }
        out += piece;
        i += step.len;
    }
    return out.empty() ? "_" : out;
}

// ASCII letters only. It serves to compare names as a case-insensitive file system would.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// The name without its extension: "hall.json" gives "hall"; ".json" stays.
std::string stem_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Gives each distinct key a name relative to the output folder. Two results never match each
// other, ignoring case, and no result is a folder of another.
std::map<std::string, std::string> output_names(const std::vector<std::string>& keys,
                                                const std::string& extension, NameStyle style) {
    // Sorting and removing duplicates makes the names independent of the input order, and the key
    // that sorts first gets the plain name.
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::set<std::string> files;    // names given, in lower case
    std::set<std::string> folders;  // the folders they make, in lower case
    std::map<std::string, std::string> out;
    for (const std::string& key : sorted) {
        std::vector<std::string> parts;
        for (const std::string& part : split_path(key)) {
            // Empty and "." parts are dropped, ".." becomes "_up", and every other part is made
            // safe. A key with nothing left becomes "_".
            if (part.empty() || part == ".") {
                continue;
            }
            parts.push_back(part == ".." ? "_up" : safe_part(part, style));
        }
        if (parts.empty()) {
            parts.push_back("_");
        }
        // The last part's own extension is replaced by extension.
        parts.back() = stem_of(parts.back()) + extension;
        std::string name;
        // prefixes holds the lower-cased folders this name would create, e.g. "a" and "a/b" for
        // "a/b/c.png".
        std::vector<std::string> prefixes;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            name += (i == 0 ? "" : "/") + parts[i];
            if (i + 1 < parts.size()) {
                prefixes.push_back(lower(name));
            }
        }
        // A clash occurs when the name is already a file or a folder, or when one of its folders
        // is already a file.
        bool clash = files.count(lower(name)) != 0 || folders.count(lower(name)) != 0;
        for (const std::string& prefix : prefixes) {
            clash = clash || files.count(prefix) != 0;
        }
        // On a clash the parts are joined with "_" into one name with no folder, using the last
        // part without its extension.
        if (clash) {
            std::string flat;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i > 0) {
                    flat += '_';
                }
                flat += i + 1 < parts.size() ? parts[i] : stem_of(parts[i]);
            }
            // Applied again so that the joined name is cut to kMaxName.
            flat = safe_part(flat, style);
            // The name without a number is tried first, then -2, -3 and so on. Keys "Hall.json"
            // and "hall.json" with ".png" give "Hall.png" and "hall-2.png".
            for (unsigned n = 1;; ++n) {
                name = flat;
                if (n > 1) {
                    name += '-';
                    name += std::to_string(n);
                }
                name += extension;
                if (files.count(lower(name)) == 0 && folders.count(lower(name)) == 0) {
                    break;
                }
            }
            // A flat name creates no folders.
            prefixes.clear();
        }
        files.insert(lower(name));
        folders.insert(prefixes.begin(), prefixes.end());
        out[key] = name;
    }
    return out;
}

}  // namespace tarnwick::authoring
