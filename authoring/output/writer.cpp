/*
 * Does all writing inside one output folder through a descriptor held open for it. Every path is
 * walked one folder at a time with openat and O_NOFOLLOW, so a link on the way is refused and
 * never followed. A file is written under a fresh name in its own folder and then renamed over its
 * place. Outputs of several files are built in a staging folder inside the output folder and moved
 * out by rename, one at a time or as a set that is undone on failure. The free functions at the
 * end make folders and files that must not exist yet, with exact permissions.
 */
#include "output/writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/fd.hpp"
#include "common/safetext.hpp"

namespace tarnwick::authoring {

namespace fs = std::filesystem;

namespace {

std::string link_refused(const std::string& shown) {
    return shown +
           " is a symbolic link: the tools write only into real folders, never through a "
           "link they did not make; remove the link or write somewhere else";
}

// Fresh names for files and staging folders being written, unique within
// this process; the exclusive creation makes them unique among processes too.
std::atomic<unsigned> temp_counter{0};

// Names start with a dot and carry the process id and a counter, for example
// ".tarnwick-4242-7.tmp"; a clash with a leftover file is handled by the callers retrying.
std::string fresh_name(const char* suffix) {
    return ".tarnwick-" + std::to_string(getpid()) + "-" + std::to_string(temp_counter++) + suffix;
}

// The one way a file is created: O_EXCL with O_CREAT never follows a link at
// the last name and fails on anything already there; O_NOFOLLOW says so once
// more.
int create_new(int dir, const char* name, mode_t mode) {
    // The mode is still reduced by the umask; callers that need exact bits set them again with
    // fchmod.
    return openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::string failure(const fs::path& path, const char* what, int err) {
    return path.string() + ": " + what + ": " + std::strerror(err);
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked; the rest is sent on the next pass, and an
        // interrupted call is retried.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Splits on every "/", keeping empty parts: "a/b" gives {"a","b"}, "/a" gives {"","a"}, "a/" gives
// {"a",""} and "" gives {""}; the loop runs while start <= size so that a trailing empty part is
// kept.
std::vector<std::string> path_parts(const std::string& rel) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rel.size()) {
        const std::size_t slash = rel.find('/', start);
        const std::size_t end = slash == std::string::npos ? rel.size() : slash;
        parts.push_back(rel.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<OutputDir> OutputDir::open(const std::string& path, std::string& error) {
    std::string p = path.empty() ? "." : path;
    // "sheets/" would follow a link named sheets.
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    struct stat st {};
    // lstat looks at the last name itself, so a link there is seen rather than followed.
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
        std::error_code ec;
        // Reached whenever lstat fails; the folders made here are the given path and any parents
        // that are missing.
        fs::create_directories(p, ec);
        if (ec) {
            error = "cannot create " + p + ": " + ec.message();
            return std::nullopt;
        }
    }
    // O_NOFOLLOW also catches a link put in place between the check above and this open, which
    // gives ELOOP.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP ? link_refused(p) : "cannot open " + p + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return OutputDir(fd, p);
}

OutputDir::OutputDir(OutputDir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// The descriptor held so far is closed before the other one is taken; assigning an object to
// itself changes nothing.
OutputDir& OutputDir::operator=(OutputDir&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        // The moved-from object is left with -1, so its destructor closes nothing.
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

std::string OutputDir::shown(const std::string& rel) const {
    // With the output folder ".", "hall.png" is shown as "hall.png" rather than "./hall.png".
    return path_ == "." ? rel : path_ + "/" + rel;
}

int OutputDir::open_folder(const std::string& rel, bool whole, std::string& leaf,
                           std::string& error, WriteStatus& status, bool create) const {
    // Every early return below reports failed, except a link, which sets refused.
    status = WriteStatus::failed;
    const std::vector<std::string> parts = path_parts(rel);
    for (const std::string& part : parts) {
        // Every part is checked, the last one included, so "", "a//b", "../x" and "./x" are all
        // rejected before anything is made.
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
            error = shown(rel) + ": not a file name inside the output folder";
            return -1;
        }
    }
    // A duplicate of fd_ is walked and handed back, so the caller closes what it gets and fd_
    // stays open.
    int dir = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) {
        error = shown(rel) + ": " + std::strerror(errno);
        return -1;
    }
    std::string walked;
    // With rel "rooms/hall.png", only "rooms" is walked and "hall.png" becomes leaf; with whole
    // set, "rooms/east" opens both folders.
    const std::size_t folders = whole ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
        walked += (walked.empty() ? "" : "/") + parts[i];
        // EEXIST is let through whatever stands there; the openat below then insists on a real
        // folder.
        if (create && mkdirat(dir, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create " + shown(walked) + ": " + std::strerror(errno);
            close(dir);
            return -1;
        }
        const int next =
            openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int why = errno;
            struct stat st {};
            // The open failed, and this tells a link (refused) from anything else, such as a
            // missing folder or a file in the way (failed).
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

int OutputDir::open_existing_folder(const std::string& rel, std::string& leaf) const {
    std::string error;
    WriteStatus status = WriteStatus::ok;
    // With create off, a missing folder makes openat fail, so the result is -1; the error text is
    // thrown away.
    return open_folder(rel, false, leaf, error, status, false);
}

bool OutputDir::read_text(const std::string& rel, std::string& text) const {
    std::string leaf;
    const int dir = open_existing_folder(rel, leaf);
    if (dir < 0) {
        return false;
    }
    // The folder was walked without links, and O_NOFOLLOW keeps the last name from being one too.
    const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // A FIFO or device is refused here; text is cleared only once the file is open, and a read
    // that fails partway leaves part of the file in text.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    text.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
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
        // For example, 2 seconds and 5 nanoseconds give 2000000005; size and mtime_ns are left as
        // they were when the result is false.
        mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return ok;
}

void OutputDir::remove(const std::string& rel) const {
    std::string leaf;
    const int dir = open_existing_folder(rel, leaf);
    if (dir >= 0) {
        // With flags 0, unlinkat removes a file or a link but not a folder; a failure is ignored.
        unlinkat(dir, leaf.c_str(), 0);
        close(dir);
    }
}

WriteStatus OutputDir::make_folder(const std::string& rel, std::string& error) const {
    std::string leaf;
    WriteStatus status = WriteStatus::ok;
    const int dir = open_folder(rel, true, leaf, error, status);
    if (dir >= 0) {
        close(dir);
    }
    return status;
}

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
    // Up to 100 fresh names are tried while the name is taken; any other error ends the tries at
    // once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = fresh_name(".tmp");
        fd = create_new(dir, temp.c_str(), 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        // errno still holds the reason from the last create_new.
        error = "cannot write " + shown(rel) + ": " + std::strerror(errno);
        close(dir);
        return WriteStatus::failed;
    }
    // On success the FILE owns fd, and fclose below closes it.
    std::FILE* file = fdopen(fd, "wb");
    bool ok = false;
    std::string why;
    if (file == nullptr) {
        why = std::strerror(errno);
        close(fd);
    } else {
        ok = write(file, why);
        // fflush runs even when the callback failed, and a stream error makes the write fail even
        // when the callback returned true.
        ok = std::fflush(file) == 0 && std::ferror(file) == 0 && ok;
        if (!ok && why.empty()) {
            // Covers a callback that failed without a reason of its own; when errno is 0, EIO is
            // reported.
            why = std::strerror(errno != 0 ? errno : EIO);
        }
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
    if (!ok) {
        // The temporary file never replaces the old one on failure, and is removed so that no
        // partial file stays behind.
        unlinkat(dir, temp.c_str(), 0);
        error = "cannot write " + shown(rel) + ": " + why;
    }
    close(dir);
    return ok ? WriteStatus::ok : WriteStatus::failed;
}

WriteStatus OutputDir::write_text(const std::string& rel, const std::string& text,
                                  std::string& error) const {
    return write(
        rel,
        [&](std::FILE* f, std::string&) {
            // The callback leaves the reason empty, so a short write is reported through errno.
            return std::fwrite(text.data(), 1, text.size(), f) == text.size();
        },
        error);
}

std::optional<StagingDir> OutputDir::make_staging(std::string& error) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = fresh_name(".partial");
        // The staging folder lies inside the output folder, so everything staged later reaches its
        // place by a rename within one file system; 0700 keeps it to the owner.
        if (mkdirat(fd_, name.c_str(), 0700) == 0) {
            // The StagingDir gets a descriptor of its own, so its lifetime does not depend on this
            // OutputDir.
            const int parent = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
            if (parent < 0) {
                error = failure(shown(name), "cannot keep the output folder open", errno);
                unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
                return std::nullopt;
            }
            return StagingDir(parent, name, fs::path(shown(name)));
        }
        if (errno != EEXIST) {
            break;
        }
    }
    error = failure(path_, "cannot make a staging folder", errno);
    return std::nullopt;
}

WriteStatus OutputDir::publish(const StagingDir& stage, const std::string& staged_rel,
                               const std::string& rel, std::string& error,
                               bool replace_folder) const {
    std::string leaf;
    WriteStatus status = WriteStatus::ok;
    const int dir = open_folder(rel, false, leaf, error, status);
    if (dir < 0) {
        return status;
    }
    Fd folder(dir);
    // The staged path lies inside the tool's own fresh folder: nothing on it
    // was made by anyone else.
    const std::string from = staged_rel.empty() ? stage.name() : stage.name() + "/" + staged_rel;
    std::string aside;
    struct stat st {};
    // A file at leaf, or nothing there, needs no moving aside, since rename replaces a file;
    // without replace_folder, a folder holding files at leaf makes the rename below fail.
    if (replace_folder && fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        // rename() cannot replace a folder that holds files: the old one goes
        // aside first and is removed once the new one stands in its place.
        aside = fresh_name(".old");
        if (renameat(dir, leaf.c_str(), dir, aside.c_str()) != 0) {
            error = failure(shown(rel), "cannot move the earlier one aside", errno);
            return WriteStatus::failed;
        }
    }
    // from is relative to the output folder and leaf to rel's own folder, both in one file system.
    if (renameat(fd_, from.c_str(), dir, leaf.c_str()) != 0) {
        error = failure(shown(rel), "cannot put it in place", errno);
        if (!aside.empty()) {
            // Puts the earlier folder back, so a failed publish leaves what stood before.
            renameat(dir, aside.c_str(), dir, leaf.c_str());
        }
        return WriteStatus::failed;
    }
    if (!aside.empty()) {
        // The old folder is removed through a path built from the shown name, and a failure to
        // remove it is ignored.
        std::error_code ec;
        // remove_all removes links themselves, never what they point to.
        fs::remove_all(fs::path(shown(rel)).parent_path() / aside, ec);
    }
    return WriteStatus::ok;
}

WriteStatus OutputDir::publish_together(const StagingDir& stage,
                                        const std::vector<std::string>& names,
                                        std::string& error) const {
    for (const std::string& name : names) {
        // Only single names directly in the output folder are taken; the string is built with its
        // length so that it also holds the null character.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
            error = shown(name) + ": not a file name inside the output folder";
            return WriteStatus::failed;
        }
        struct stat st {};
        // Refused before anything moves, so a folder in the way leaves every name as it was.
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            error = shown(name) + ": a folder stands where the file goes; move it away";
            return WriteStatus::failed;
        }
    }
    // Every rename below stays inside this folder (the staging folder is in
    // it), so each one either happens whole or not at all.
    const auto staged = [&](const std::string& name) { return stage.name() + "/" + name; };
    const auto earlier = [&](const std::string& name) {
        return stage.name() + "/.earlier-" + name;
    };
    std::vector<std::string> set_aside;
    std::vector<std::string> placed;
    const auto undo = [&] {
        for (const std::string& name : placed) {
            // Placed files go back first, so each name is free again when its earlier file
            // returns.
            renameat(fd_, name.c_str(), fd_, staged(name).c_str());
        }
        for (const std::string& name : set_aside) {
            renameat(fd_, earlier(name).c_str(), fd_, name.c_str());
        }
    };
    for (const std::string& name : names) {
        // ENOENT means nothing stood at the name, so there is nothing to restore later.
        if (renameat(fd_, name.c_str(), fd_, earlier(name).c_str()) == 0) {
            set_aside.push_back(name);
        } else if (errno != ENOENT) {
            error = failure(shown(name), "cannot move the earlier one aside", errno);
            undo();
            return WriteStatus::failed;
        }
    }
    for (const std::string& name : names) {
        // For example, with names {"index.html","map.svg"}, when map.svg cannot be placed,
        // index.html goes back into the stage and both earlier files return.
        if (renameat(fd_, staged(name).c_str(), fd_, name.c_str()) != 0) {
            error = failure(shown(name), "cannot put it in place", errno);
            undo();
            return WriteStatus::failed;
        }
        placed.push_back(name);
    }
    // The earlier files go with the staging folder.
    return WriteStatus::ok;
}

StagingDir::StagingDir(int parent_fd, std::string name, fs::path path)
    : parent_fd_(parent_fd), name_(std::move(name)), path_(std::move(path)) {}

StagingDir::StagingDir(StagingDir&& other) noexcept
    : parent_fd_(std::exchange(other.parent_fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

// A moved-from StagingDir has -1 and owns nothing to remove.
StagingDir::~StagingDir() {
    if (parent_fd_ < 0) {
        return;
    }
    std::error_code ec;
    // remove_all removes links themselves, never what they point to; what was
    // published has already left the folder.
    fs::remove_all(path_, ec);
    // Takes the folder itself away through the descriptor kept for its parent; a failure is
    // ignored.
    unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
    ::close(parent_fd_);
}

std::optional<std::string> make_directory(const fs::path& path, mode_t mode) {
    // mkdir fails when anything already stands at path, so the folder is always one made here.
    if (::mkdir(path.c_str(), mode) != 0) {
        return failure(path, "cannot make the folder", errno);
    }
    // The umask may have taken bits away.
    if (::chmod(path.c_str(), mode) != 0) {
        return failure(path, "cannot set its permissions", errno);
    }
    return std::nullopt;
}

std::optional<std::string> write_new_file(const fs::path& path, const std::string& bytes,
                                          mode_t mode) {
    // Relative to the current folder; it fails when anything stands at path, a link included.
    Fd out(create_new(AT_FDCWD, path.c_str(), mode));
    if (out.fd < 0) {
        return failure(path, "cannot create", errno);
    }
    // fchmod works on the open file, so the exact mode is set on the file written, whatever now
    // stands at its path.
    if (!write_all(out.fd, bytes.data(), bytes.size()) || ::fchmod(out.fd, mode) != 0) {
        return failure(path, "cannot write", errno);
    }
    return std::nullopt;
}

std::optional<std::string> copy_to_new_file(const fs::path& from, const fs::path& to, mode_t mode) {
    // O_NONBLOCK: a FIFO put where a file was expected is refused below, not
    // waited on.
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) {
        return failure(from, "cannot open", errno);
    }
    struct stat st {};
    // Only a regular file is copied; a FIFO or a device is reported as not a regular file.
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return from.string() + ": not a regular file";
    }
    Fd out(create_new(AT_FDCWD, to.c_str(), mode));
    if (out.fd < 0) {
        return failure(to, "cannot create", errno);
    }
    std::array<char, 1 << 16> buffer{};
    while (true) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failure(from, "cannot read", errno);
        }
        if (n == 0) {
            break;
        }
        if (!write_all(out.fd, buffer.data(), static_cast<std::size_t>(n))) {
            return failure(to, "cannot write", errno);
        }
    }
    // As in write_new_file, the exact mode replaces what the umask left.
    if (::fchmod(out.fd, mode) != 0) {
        return failure(to, "cannot set its permissions", errno);
    }
    return std::nullopt;
}

}  // namespace tarnwick::authoring
