#include "imageprobe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

int read_be16(std::FILE* f) {
    const int hi = std::fgetc(f);
    const int lo = std::fgetc(f);
    if (hi == EOF || lo == EOF) {
        return -1;
    }
    return (hi << 8) | lo;
}

std::optional<Size> probe_png(std::FILE* f) {
    // After the 8-byte signature: IHDR length (4), "IHDR" (4), width, height.
    std::array<unsigned char, 16> b{};
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) {
        return std::nullopt;
    }
    if (b[4] != 'I' || b[5] != 'H' || b[6] != 'D' || b[7] != 'R') {
        return std::nullopt;
    }
    const auto be32 = [&b](std::size_t at) {
        return (static_cast<unsigned long>(b[at]) << 24) |
               (static_cast<unsigned long>(b[at + 1]) << 16) |
               (static_cast<unsigned long>(b[at + 2]) << 8) | static_cast<unsigned long>(b[at + 3]);
    };
    const unsigned long w = be32(8);
    const unsigned long h = be32(12);
    if (w > 0x7FFFFFFFUL || h > 0x7FFFFFFFUL) {
        return Size{0x7FFFFFFF, 0x7FFFFFFF};
    }
    return Size{static_cast<int>(w), static_cast<int>(h)};
}

std::optional<Size> probe_jpeg(std::FILE* f) {
    // Walks the marker segments up to the first start-of-frame the way the
    // JPEG decoder does, so that no file reaches the decoder with a frame size
    // the probe did not see: bytes between segments are skipped up to the next
    // 0xFF, and there is no limit on the number of segments (every step moves
    // forward, so the walk ends at the end of the file).
    for (;;) {
        int c = std::fgetc(f);
        while (c != EOF && c != 0xFF) {
            c = std::fgetc(f);
        }
        while (c == 0xFF) {
            c = std::fgetc(f);
        }
        if (c == EOF) {
            return std::nullopt;
        }
        const int marker = c;
        if (marker == 0x00 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) ||
            marker == 0x01) {
            continue;  // a stuffed byte, or a marker without a length
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;  // the image ends or its data starts before any frame
        }
        const int length = read_be16(f);
        if (length < 2) {
            return std::nullopt;
        }
        const bool start_of_frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (start_of_frame) {
            if (std::fgetc(f) == EOF) {  // sample precision
                return std::nullopt;
            }
            const int h = read_be16(f);
            const int w = read_be16(f);
            if (h < 0 || w < 0) {
                return std::nullopt;
            }
            return Size{w, h};
        }
        if (std::fseek(f, length - 2, SEEK_CUR) != 0) {
            return std::nullopt;
        }
    }
}

// Opens a regular file for reading without ever blocking: O_NONBLOCK keeps a
// FIFO from waiting for a writer, and anything but a regular file is refused
// after the open. Sets `problem` when it returns nothing.
FilePtr open_regular(const std::string& path, long long& size, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never block; clear the flag all the same so the
    // stream behaves as an ordinary one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FilePtr f(::fdopen(fd, "rb"));
    if (!f) {
        problem = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    size = static_cast<long long>(st.st_size);
    return f;
}

std::optional<Size> probe_open_file(std::FILE* f) {
    std::array<unsigned char, 8> sig{};
    const std::size_t got = std::fread(sig.data(), 1, sig.size(), f);
    static constexpr std::array<unsigned char, 8> kPng = {0x89, 'P',  'N',  'G',
                                                          '\r', '\n', 0x1A, '\n'};
    if (got == sig.size() && sig == kPng) {
        return probe_png(f);
    }
    if (got >= 2 && sig[0] == 0xFF && sig[1] == 0xD8) {
        std::fseek(f, 2, SEEK_SET);
        return probe_jpeg(f);
    }
    return std::nullopt;
}

std::string size_text(Size s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

}  // namespace

std::optional<Size> probe_image_size(const std::string& path) {
    long long size = 0;
    std::string problem;
    const FilePtr f = open_regular(path, size, problem);
    if (!f) {
        return std::nullopt;
    }
    return probe_open_file(f.get());
}

bool image_size_acceptable(Size s) {
    return s.w > 0 && s.h > 0 && s.w <= kMaxImageDimension && s.h <= kMaxImageDimension &&
           static_cast<long long>(s.w) * s.h <= kMaxImagePixels;
}

std::optional<std::string> picture_file_problem(const std::string& path) {
    long long size = 0;
    std::string problem;
    const FilePtr f = open_regular(path, size, problem);
    if (!f) {
        return problem;
    }
    if (size > kMaxImageFileBytes) {
        return "the file is " + std::to_string(size) + " bytes, beyond the limit of " +
               std::to_string(kMaxImageFileBytes);
    }
    const auto declared = probe_open_file(f.get());
    if (!declared) {
        return std::string("not a PNG or JPEG picture, or its header is damaged");
    }
    if (!image_size_acceptable(*declared)) {
        return "the picture declares " + size_text(*declared) + " pixels, beyond the limit of " +
               std::to_string(kMaxImageDimension) + " per side and " +
               std::to_string(kMaxImagePixels / 1000000) + " million in all";
    }
    return std::nullopt;
}

}  // namespace tarnwick
