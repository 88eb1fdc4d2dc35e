#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

// Reading the fixed-size fields of picture headers, for the formats' size
// probes: big- and little-endian numbers out of a block read whole, and sides
// clamped into an int.

namespace tarnwick {

constexpr long long kIntMax = 0x7FFFFFFF;

inline int clamp_side(long long v) {
    return static_cast<int>(v < 0 ? 0 : (v > kIntMax ? kIntMax : v));
}

inline int read_be16(std::FILE* f) {
    const int hi = std::fgetc(f);
    const int lo = std::fgetc(f);
    if (hi == EOF || lo == EOF) {
        return -1;
    }
    return (hi << 8) | lo;
}

// Reads exactly n bytes, or fails.
template <std::size_t N>
inline bool read_bytes(std::FILE* f, std::array<unsigned char, N>& b, std::size_t n = N) {
    return n <= N && std::fread(b.data(), 1, n, f) == n;
}

template <std::size_t N>
inline unsigned long be32(const std::array<unsigned char, N>& b, std::size_t at) {
    return (static_cast<unsigned long>(b[at]) << 24) |
           (static_cast<unsigned long>(b[at + 1]) << 16) |
           (static_cast<unsigned long>(b[at + 2]) << 8) | static_cast<unsigned long>(b[at + 3]);
}

template <std::size_t N>
inline unsigned long le32(const std::array<unsigned char, N>& b, std::size_t at) {
    return (static_cast<unsigned long>(b[at + 3]) << 24) |
           (static_cast<unsigned long>(b[at + 2]) << 16) |
           (static_cast<unsigned long>(b[at + 1]) << 8) | static_cast<unsigned long>(b[at]);
}

template <std::size_t N>
inline unsigned int le16(const std::array<unsigned char, N>& b, std::size_t at) {
    return static_cast<unsigned int>(b[at]) | (static_cast<unsigned int>(b[at + 1]) << 8);
}

}  // namespace tarnwick
