#include "imageprobe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace {

constexpr long long kIntMax = 0x7FFFFFFF;

int clamp_side(long long v) {
    return static_cast<int>(v < 0 ? 0 : (v > kIntMax ? kIntMax : v));
}

int read_be16(std::FILE* f) {
    const int hi = std::fgetc(f);
    const int lo = std::fgetc(f);
    if (hi == EOF || lo == EOF) {
        return -1;
    }
    return (hi << 8) | lo;
}

// Reads exactly n bytes, or fails.
template <std::size_t N>
bool read_bytes(std::FILE* f, std::array<unsigned char, N>& b, std::size_t n = N) {
    return n <= N && std::fread(b.data(), 1, n, f) == n;
}

template <std::size_t N>
unsigned long be32(const std::array<unsigned char, N>& b, std::size_t at) {
    return (static_cast<unsigned long>(b[at]) << 24) |
           (static_cast<unsigned long>(b[at + 1]) << 16) |
           (static_cast<unsigned long>(b[at + 2]) << 8) | static_cast<unsigned long>(b[at + 3]);
}

template <std::size_t N>
unsigned long le32(const std::array<unsigned char, N>& b, std::size_t at) {
    return (static_cast<unsigned long>(b[at + 3]) << 24) |
           (static_cast<unsigned long>(b[at + 2]) << 16) |
           (static_cast<unsigned long>(b[at + 1]) << 8) | static_cast<unsigned long>(b[at]);
}

template <std::size_t N>
unsigned int le16(const std::array<unsigned char, N>& b, std::size_t at) {
    return static_cast<unsigned int>(b[at]) | (static_cast<unsigned int>(b[at + 1]) << 8);
}

std::optional<Size> probe_png(std::FILE* f) {
    // After the 8-byte signature: IHDR length (4), "IHDR" (4), width, height.
    std::array<unsigned char, 16> b{};
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    if (b[4] != 'I' || b[5] != 'H' || b[6] != 'D' || b[7] != 'R') {
        return std::nullopt;
    }
    return Size{clamp_side(static_cast<long long>(be32(b, 8))),
                clamp_side(static_cast<long long>(be32(b, 12)))};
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

// After "BM": the file header's remaining 12 bytes, then the size of the
// information header, which tells the old 16-bit layout from the 32-bit one.
// A negative height means rows stored top-down; the decoder takes its size.
std::optional<Size> probe_bmp(std::FILE* f) {
    std::array<unsigned char, 24> b{};  // from offset 2
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    const unsigned long info_size = le32(b, 12);
    if (info_size == 12) {
        return Size{static_cast<int>(le16(b, 16)), static_cast<int>(le16(b, 18))};
    }
    if (info_size < 16) {
        return std::nullopt;
    }
    const auto w = static_cast<long long>(static_cast<std::int32_t>(le32(b, 16)));
    const auto h = static_cast<long long>(static_cast<std::int32_t>(le32(b, 20)));
    return Size{clamp_side(w), clamp_side(h < 0 ? -h : h)};
}

// Skips a run of GIF data sub-blocks up to its empty terminator.
bool skip_gif_sub_blocks(std::FILE* f) {
    for (;;) {
        const int n = std::fgetc(f);
        if (n == EOF) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (std::fseek(f, n, SEEK_CUR) != 0) {
            return false;
        }
    }
}

// The logical screen, which the first frame must lie within: the decoder
// allocates the frame and may compose it onto the screen.
std::optional<Size> probe_gif(std::FILE* f) {
    std::array<unsigned char, 7> screen{};  // after "GIF87a" or "GIF89a"
    if (!read_bytes(f, screen)) {
        return std::nullopt;
    }
    int w = static_cast<int>(le16(screen, 0));
    int h = static_cast<int>(le16(screen, 2));
    if ((screen[4] & 0x80) != 0 && std::fseek(f, 3L << ((screen[4] & 7) + 1), SEEK_CUR) != 0) {
        return std::nullopt;
    }
    for (;;) {
        const int block = std::fgetc(f);
        if (block == 0x21) {  // an extension: its label, then sub-blocks
            if (std::fgetc(f) == EOF || !skip_gif_sub_blocks(f)) {
                return std::nullopt;
            }
            continue;
        }
        if (block != 0x2C) {
            return std::nullopt;  // the trailer, or damage, before any frame
        }
        std::array<unsigned char, 8> frame{};  // left, top, width, height
        if (!read_bytes(f, frame)) {
            return std::nullopt;
        }
        // A frame of no pixels, or one reaching past the logical screen, is
        // damage: decoders disagree on where such a frame goes, and one of
        // them sized its allocation from the offsets (4 GB for a 195-byte
        // file), so the declared size would not bound what gets allocated.
        const long long left = le16(frame, 0);
        const long long top = le16(frame, 2);
        const long long fw = le16(frame, 4);
        const long long fh = le16(frame, 6);
        if (fw == 0 || fh == 0 || left + fw > w || top + fh > h) {
            return std::nullopt;
        }
        return Size{w, h};
    }
}

// "RIFF", size, "WEBP", then the first chunk: a lossy frame ("VP8 "), a
// lossless one ("VP8L") or the extended header ("VP8X") with the canvas size.
std::optional<Size> probe_webp(std::FILE* f) {
    std::array<unsigned char, 30> b{};  // from offset 0
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    if (b[8] != 'W' || b[9] != 'E' || b[10] != 'B' || b[11] != 'P' || b[12] != 'V' ||
        b[13] != 'P' || b[14] != '8') {
        return std::nullopt;
    }
    switch (b[15]) {
        case ' ':
            if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) {
                return std::nullopt;
            }
            return Size{static_cast<int>(le16(b, 26) & 0x3FFF),
                        static_cast<int>(le16(b, 28) & 0x3FFF)};
        case 'L': {
            if (b[20] != 0x2F) {
                return std::nullopt;
            }
            const unsigned long bits = le32(b, 21);
            return Size{static_cast<int>(bits & 0x3FFF) + 1,
                        static_cast<int>((bits >> 14) & 0x3FFF) + 1};
        }
        case 'X': {
            const auto le24 = [&b](std::size_t at) {
                return static_cast<long long>(b[at]) | (static_cast<long long>(b[at + 1]) << 8) |
                       (static_cast<long long>(b[at + 2]) << 16);
            };
            return Size{clamp_side(le24(24) + 1), clamp_side(le24(27) + 1)};
        }
        default:
            return std::nullopt;
    }
}

// The first image directory's ImageWidth and ImageLength tags, which the
// decoder reads for the picture it returns. Classic TIFF only.
std::optional<Size> probe_tiff(std::FILE* f) {
    std::array<unsigned char, 8> head{};  // from offset 0
    if (!read_bytes(f, head)) {
        return std::nullopt;
    }
    const bool little = head[0] == 'I';
    const auto u16 = [little](const unsigned char* p) {
        return little ? static_cast<unsigned long>(p[0] | (p[1] << 8))
                      : static_cast<unsigned long>((p[0] << 8) | p[1]);
    };
    const auto u32 = [little](const unsigned char* p) {
        return little
                   ? (static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
                      (static_cast<unsigned long>(p[2]) << 16) |
                      (static_cast<unsigned long>(p[3]) << 24))
                   : ((static_cast<unsigned long>(p[0]) << 24) |
                      (static_cast<unsigned long>(p[1]) << 16) |
                      (static_cast<unsigned long>(p[2]) << 8) | static_cast<unsigned long>(p[3]));
    };
    const unsigned long directory = u32(head.data() + 4);
    if (directory > static_cast<unsigned long>(kMaxImageFileBytes) ||
        std::fseek(f, static_cast<long>(directory), SEEK_SET) != 0) {
        return std::nullopt;
    }
    std::array<unsigned char, 2> count_bytes{};
    if (!read_bytes(f, count_bytes)) {
        return std::nullopt;
    }
    const unsigned long count = u16(count_bytes.data());
    long long w = -1;
    long long h = -1;
    for (unsigned long i = 0; i < count && (w < 0 || h < 0); ++i) {
        std::array<unsigned char, 12> entry{};  // tag, type, count, value
        if (!read_bytes(f, entry)) {
            return std::nullopt;
        }
        const unsigned long tag = u16(entry.data());
        if (tag != 256 && tag != 257) {
            continue;
        }
        const unsigned long type = u16(entry.data() + 2);
        long long value = 0;
        if (type == 3) {  // SHORT
            value = static_cast<long long>(u16(entry.data() + 8));
        } else if (type == 4) {  // LONG
            value = static_cast<long long>(u32(entry.data() + 8));
        } else {
            return std::nullopt;
        }
        (tag == 256 ? w : h) = value;
    }
    if (w < 0 || h < 0) {
        return std::nullopt;
    }
    return Size{clamp_side(w), clamp_side(h)};
}

// No signature: the 18-byte header must be one the decoder takes (colour map
// type, image type, pixel depth); the width and height follow the origin.
std::optional<Size> probe_tga(std::FILE* f) {
    std::array<unsigned char, 18> b{};
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    const unsigned char map = b[1];
    const unsigned char type = b[2];
    const unsigned char depth = b[16];
    const bool type_ok =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depth_ok = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (map > 1 || !type_ok || !depth_ok) {
        return std::nullopt;
    }
    return Size{static_cast<int>(le16(b, 12)), static_cast<int>(le16(b, 14))};
}

std::optional<Size> probe_qoi(std::FILE* f) {
    std::array<unsigned char, 8> b{};  // after "qoif"
    if (!read_bytes(f, b)) {
        return std::nullopt;
    }
    return Size{clamp_side(static_cast<long long>(be32(b, 0))),
                clamp_side(static_cast<long long>(be32(b, 4)))};
}

// A number of a PNM header as the decoder reads it: white space and comments
// ("#" to the end of the line) skipped, then decimal digits. Saturates where
// the decoder's own count would overflow, so that such a file is refused.
long long read_pnm_number(std::FILE* f) {
    int c = 0;
    do {
        c = std::fgetc(f);
        if (c == '#') {
            do {
                c = std::fgetc(f);
            } while (c != EOF && c != '\r' && c != '\n');
        }
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    if (c < '0' || c > '9') {
        return -1;
    }
    long long n = 0;
    while (c >= '0' && c <= '9') {
        n = std::min(n * 10 + (c - '0'), kIntMax);
        c = std::fgetc(f);
    }
    return n;
}

std::optional<Size> probe_pnm(std::FILE* f) {
    const long long w = read_pnm_number(f);
    const long long h = read_pnm_number(f);
    if (w < 0 || h < 0) {
        return std::nullopt;
    }
    return Size{clamp_side(w), clamp_side(h)};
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

std::string size_text(Size s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

}  // namespace

const char* format_name(PictureFormat format) {
    switch (format) {
        case PictureFormat::png:
            return "PNG";
        case PictureFormat::jpeg:
            return "JPEG";
        case PictureFormat::bmp:
            return "BMP";
        case PictureFormat::gif:
            return "GIF";
        case PictureFormat::webp:
            return "WebP";
        case PictureFormat::tiff:
            return "TIFF";
        case PictureFormat::tga:
            return "TGA";
        case PictureFormat::qoi:
            return "QOI";
        case PictureFormat::pnm:
            return "PNM";
    }
    return "?";
}

std::string accepted_formats_text() {
    return "PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, QOI or PNM";
}

bool has_tga_name(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return ext == ".tga";
}

std::optional<PictureHeader> probe_picture(std::FILE* f, bool tga_name) {
    const long start = std::ftell(f);
    std::array<unsigned char, 8> sig{};
    const std::size_t got = std::fread(sig.data(), 1, sig.size(), f);
    const auto at = [&](long offset) { return std::fseek(f, start + offset, SEEK_SET) == 0; };
    const auto with = [](PictureFormat format, std::optional<Size> size) {
        return size ? std::optional<PictureHeader>(PictureHeader{format, *size}) : std::nullopt;
    };
    static constexpr std::array<unsigned char, 8> kPng = {0x89, 'P',  'N',  'G',
                                                          '\r', '\n', 0x1A, '\n'};
    if (got == sig.size() && sig == kPng) {
        return with(PictureFormat::png, probe_png(f));
    }
    if (got >= 2 && sig[0] == 0xFF && sig[1] == 0xD8) {
        return at(2) ? with(PictureFormat::jpeg, probe_jpeg(f)) : std::nullopt;
    }
    if (got >= 2 && sig[0] == 'B' && sig[1] == 'M') {
        return at(2) ? with(PictureFormat::bmp, probe_bmp(f)) : std::nullopt;
    }
    if (got >= 6 && std::memcmp(sig.data(), "GIF8", 4) == 0 && (sig[4] == '7' || sig[4] == '9') &&
        sig[5] == 'a') {
        return at(6) ? with(PictureFormat::gif, probe_gif(f)) : std::nullopt;
    }
    if (got >= 4 && std::memcmp(sig.data(), "RIFF", 4) == 0) {
        return at(0) ? with(PictureFormat::webp, probe_webp(f)) : std::nullopt;
    }
    if (got >= 4 &&
        (std::memcmp(sig.data(), "II*\0", 4) == 0 || std::memcmp(sig.data(), "MM\0*", 4) == 0)) {
        return at(0) ? with(PictureFormat::tiff, probe_tiff(f)) : std::nullopt;
    }
    if (got >= 4 && std::memcmp(sig.data(), "qoif", 4) == 0) {
        return at(4) ? with(PictureFormat::qoi, probe_qoi(f)) : std::nullopt;
    }
    if (got >= 2 && sig[0] == 'P' && sig[1] >= '1' && sig[1] <= '6') {
        return at(2) ? with(PictureFormat::pnm, probe_pnm(f)) : std::nullopt;
    }
    if (tga_name) {
        return at(0) ? with(PictureFormat::tga, probe_tga(f)) : std::nullopt;
    }
    return std::nullopt;
}

PictureOpen open_picture(const std::string& path) {
    PictureOpen out;
    long long size = 0;
    out.file = open_regular(path, size, out.problem);
    if (!out.file) {
        return out;
    }
    if (size > kMaxImageFileBytes) {
        out.file.reset();
        out.problem = "the file is " + std::to_string(size) + " bytes, beyond the limit of " +
                      std::to_string(kMaxImageFileBytes);
        return out;
    }
    const auto header = probe_picture(out.file.get(), has_tga_name(path));
    if (!header) {
        out.file.reset();
        out.problem = "not a picture in an accepted format (" + accepted_formats_text() +
                      "), or its header is damaged";
        return out;
    }
    if (!image_size_acceptable(header->size)) {
        out.file.reset();
        out.problem = "the picture declares " + size_text(header->size) +
                      " pixels, beyond the limit of " + std::to_string(kMaxImageDimension) +
                      " per side and " + std::to_string(kMaxImagePixels / 1000000) +
                      " million in all";
        return out;
    }
    std::rewind(out.file.get());
    out.header = *header;
    return out;
}

std::optional<Size> probe_image_size(const std::string& path) {
    long long size = 0;
    std::string problem;
    const FilePtr f = open_regular(path, size, problem);
    if (!f) {
        return std::nullopt;
    }
    const auto header = probe_picture(f.get(), has_tga_name(path));
    return header ? std::optional<Size>(header->size) : std::nullopt;
}

bool image_size_acceptable(Size s) {
    return s.w > 0 && s.h > 0 && s.w <= kMaxImageDimension && s.h <= kMaxImageDimension &&
           static_cast<long long>(s.w) * s.h <= kMaxImagePixels;
}

std::optional<std::string> picture_file_problem(const std::string& path) {
    PictureOpen opened = open_picture(path);
    if (!opened.file) {
        return opened.problem;
    }
    return std::nullopt;
}

}  // namespace tarnwick
