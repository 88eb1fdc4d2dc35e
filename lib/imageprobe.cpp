#include "imageprobe.hpp"

#include <array>
#include <cstdio>
#include <memory>

namespace tarnwick {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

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
    // Walk the marker segments up to the first start-of-frame.
    for (int segments = 0; segments < 4096; ++segments) {
        int c = std::fgetc(f);
        if (c != 0xFF) {
            return std::nullopt;
        }
        while (c == 0xFF) {
            c = std::fgetc(f);
        }
        if (c == EOF) {
            return std::nullopt;
        }
        const int marker = c;
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            continue;  // markers without a length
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
    return std::nullopt;
}

}  // namespace

std::optional<Size> probe_image_size(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        return std::nullopt;
    }
    std::array<unsigned char, 8> sig{};
    const std::size_t got = std::fread(sig.data(), 1, sig.size(), f.get());
    static constexpr std::array<unsigned char, 8> kPng = {0x89, 'P',  'N',  'G',
                                                          '\r', '\n', 0x1A, '\n'};
    if (got == sig.size() && sig == kPng) {
        return probe_png(f.get());
    }
    if (got >= 2 && sig[0] == 0xFF && sig[1] == 0xD8) {
        std::fseek(f.get(), 2, SEEK_SET);
        return probe_jpeg(f.get());
    }
    return std::nullopt;
}

bool image_size_acceptable(Size s) {
    return s.w > 0 && s.h > 0 && s.w <= kMaxImageDimension && s.h <= kMaxImageDimension &&
           static_cast<long long>(s.w) * s.h <= kMaxImagePixels;
}

}  // namespace tarnwick
