#include "output/png.hpp"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "picture/surface.hpp"

namespace tarnwick::authoring {

namespace {

// libdeflate's level for the PNGs written; chosen by measuring
// (docs/performance.md).
constexpr int kPngLevel = 1;

}  // namespace

namespace {

void put_be32(std::vector<Uint8>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<Uint8>(v >> shift));
    }
}

// One PNG chunk: length, type, data, and the CRC of type and data.
bool write_chunk(std::FILE* f, const char* type, const Uint8* data, std::size_t size) {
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
    const auto row_at = [s](int y) {
        return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                               static_cast<std::ptrdiff_t>(y) * s->pitch);
    };
    bool alpha = false;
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
    const std::size_t stride = 1 + static_cast<std::size_t>(s->w) * channels;
    std::vector<Uint8> raw(stride * static_cast<std::size_t>(s->h));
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
        filtered[0] = 2;  // Up
        for (std::size_t i = 1; i < stride; ++i) {
            filtered[i] = static_cast<Uint8>(row[i] - above[i]);
        }
        above.swap(row);
    }
    libdeflate_compressor* z = libdeflate_alloc_compressor(kPngLevel);
    if (z == nullptr) {
        why = "out of memory";
        return false;
    }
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
    ihdr.insert(ihdr.end(), {8, static_cast<Uint8>(alpha ? 6 : 2), 0, 0, 0});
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

}  // namespace tarnwick::authoring
