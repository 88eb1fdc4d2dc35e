// A non-interlaced PNG is inflated whole and unfiltered by the engine, not by
// libpng's rows. Every kind of PNG must still give exactly the pixels libpng
// gives with the transformations the engine always asked of it: each colour type
// at each bit depth, with and without tRNS, under each filter type, unstretched,
// shrunk and enlarged; and files the fast path leaves to libpng (several IDAT
// chunks, a chunk after the picture data, an interlaced picture).

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The picture as libpng decodes it with the engine's transformations: palette
// and low-depth grey expanded, tRNS to alpha, 16 bits cut to 8, grey to RGB, as
// 0xAARRGGBB.
struct Reference {
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> pixels;
};

Reference libpng_decode(const std::string& path) {
    Reference ref;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        ADD_FAILURE() << "cannot open " << path;
        return ref;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng cannot read " << path;
        return Reference{};
    }
    png_init_io(png, f.get());
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    ref.w = static_cast<int>(png_get_image_width(png, info));
    ref.h = static_cast<int>(png_get_image_height(png, info));
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(ref.w) *
                                   static_cast<std::size_t>(ref.h) * 4);
    std::vector<png_bytep> rows;
    rows.reserve(static_cast<std::size_t>(ref.h));
    for (int y = 0; y < ref.h; ++y) {
        rows.push_back(&rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(ref.w) * 4]);
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ref.pixels.push_back((std::uint32_t{rgba[i + 3]} << 24) | (std::uint32_t{rgba[i]} << 16) |
                             (std::uint32_t{rgba[i + 1]} << 8) | rgba[i + 2]);
    }
    return ref;
}

std::vector<std::uint32_t> pixels_of(const SDL_Surface* s) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = static_cast<const std::uint32_t*>(s->pixels) +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(s->pitch / 4);
        out.insert(out.end(), row, row + s->w);
    }
    return out;
}

// Decodes the file unstretched, shrunk and enlarged, and compares each with
// libpng's picture stretched by the same resampler.
void expect_decodes_as_libpng(const std::string& path) {
    const Reference ref = libpng_decode(path);
    ASSERT_GT(ref.w, 0);
    const ImageDecode whole = decode_image(path, std::nullopt);
    ASSERT_NE(whole.image, nullptr) << whole.error;
    EXPECT_TRUE(whole.warnings.empty()) << whole.warnings.front();
    ASSERT_EQ(whole.image->size().w, ref.w);
    ASSERT_EQ(whole.image->size().h, ref.h);
    const std::vector<std::uint32_t> got = pixels_of(whole.image->surface.get());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], ref.pixels[i]) << "pixel " << i % static_cast<std::size_t>(ref.w) << ","
                                         << i / static_cast<std::size_t>(ref.w) << std::hex
                                         << ": 0x" << got[i] << " against 0x" << ref.pixels[i];
    }
    SurfacePtr source = make_argb_surface(ref.w, ref.h);
    for (int y = 0; y < ref.h; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(source->pixels) +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(source->pitch),
                    &ref.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(ref.w)],
                    static_cast<std::size_t>(ref.w) * 4);
    }
    for (const Size to : {Size{(ref.w + 2) / 3, (ref.h + 1) / 2}, Size{ref.w * 2 + 1, ref.h * 3}}) {
        SCOPED_TRACE(std::to_string(to.w) + "x" + std::to_string(to.h));
        const ImageDecode stretched = decode_image(path, to);
        ASSERT_NE(stretched.image, nullptr) << stretched.error;
        const SurfacePtr want = stretch_surface(source.get(), to);
        EXPECT_EQ(pixels_of(stretched.image->surface.get()), pixels_of(want.get()));
    }
}

// Sample values that change from pixel to pixel and row to row in no regular
// way, so that every filter leaves different bytes and every bit of a sample
// matters.
std::uint8_t noise(std::uint32_t& state) {
    state = state * 1664525U + 1013904223U;
    return static_cast<std::uint8_t>(state >> 24);
}

struct PngCase {
    const char* name;
    int colour;  // PNG colour type
    int depth;
    bool trns;
};

enum class Layout { plain, small_idat_chunks, text_after_data, interlaced };

// Writes a 37x9 picture (odd, so low-depth rows end inside a byte) of the case
// with libpng, every row under the one filter given.
void write_case(const std::string& path, const PngCase& c, int filter, Layout layout) {
    constexpr int kW = 37;
    constexpr int kH = 9;
    File f(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f.get());
    png_set_IHDR(png, info, kW, kH, c.depth, c.colour,
                 layout == Layout::interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    if (layout == Layout::small_idat_chunks) {
        png_set_compression_buffer_size(png, 64);  // an IDAT chunk per 64 bytes
    }
    const int levels = 1 << std::min(c.depth, 8);
    std::uint32_t state = static_cast<std::uint32_t>(c.colour * 100 + c.depth + filter * 7);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (c.colour == PNG_COLOR_TYPE_PALETTE) {
        // Fewer entries than the depth could index, each with its alpha.
        for (int i = 0; i < std::max(2, levels - levels / 4); ++i) {
            palette.push_back({noise(state), noise(state), noise(state)});
            alphas.push_back(i == 0 ? 0 : noise(state));
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (c.trns) {
        // The colour of the first pixel: there is at least one pixel to hide.
        png_color_16 key{};
        key.gray = key.red = key.green = key.blue = 0;
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()),
                     c.colour == PNG_COLOR_TYPE_PALETTE ? nullptr : &key);
    }
    if (layout == Layout::text_after_data) {
        png_write_info(png, info);
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");  // NOLINT: libpng's type, not written to
        text.text = const_cast<char*>("written after the picture data");  // NOLINT: as above
        png_set_text(png, info, &text, 1);
    } else {
        png_write_info(png, info);
    }
    const int channels = c.colour == PNG_COLOR_TYPE_RGB          ? 3
                         : c.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : c.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                 : 1;
    const std::size_t row_bytes = (static_cast<std::size_t>(kW) * channels * c.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(kH, std::vector<png_byte>(row_bytes));
    for (int y = 0; y < kH; ++y) {
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // The first sample is all zero bits: the tRNS key above.
            rows[static_cast<std::size_t>(y)][i] =
                y == 0 && i < 2 * static_cast<std::size_t>(channels) ? 0 : noise(state);
        }
        if (c.colour == PNG_COLOR_TYPE_PALETTE && c.depth == 8) {
            for (png_byte& index : rows[static_cast<std::size_t>(y)]) {
                index = static_cast<png_byte>(index % palette.size());
            }
        } else if (c.colour == PNG_COLOR_TYPE_PALETTE) {
            // Keep every packed index within the palette.
            for (png_byte& b : rows[static_cast<std::size_t>(y)]) {
                png_byte fixed = 0;
                for (int shift = 8 - c.depth; shift >= 0; shift -= c.depth) {
                    const int index =
                        ((b >> shift) & (levels - 1)) % static_cast<int>(palette.size());
                    fixed = static_cast<png_byte>(fixed | (index << shift));
                }
                b = fixed;
            }
        }
    }
    std::vector<png_bytep> pointers;
    pointers.reserve(rows.size());
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

class PngRowsTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
};

TEST_F(PngRowsTest, EveryColourTypeDepthAndFilterDecodesAsLibpngDoes) {
    const PngCase cases[] = {
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
        {"grey2_trns", PNG_COLOR_TYPE_GRAY, 2, true},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4, false},
        {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, true},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey16_trns", PNG_COLOR_TYPE_GRAY, 16, true},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
        {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
        {"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, true},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false},
        {"palette2_trns", PNG_COLOR_TYPE_PALETTE, 2, true},
        {"palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, true},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true},
        {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    };
    const struct {
        const char* name;
        int flag;
    } filters[] = {{"none", PNG_FILTER_NONE},
                   {"sub", PNG_FILTER_SUB},
                   {"up", PNG_FILTER_UP},
                   {"average", PNG_FILTER_AVG},
                   {"paeth", PNG_FILTER_PAETH}};
    for (const PngCase& c : cases) {
        for (const auto& filter : filters) {
            SCOPED_TRACE(std::string(c.name) + " " + filter.name);
            const std::string path = dir_.file(std::string(c.name) + "_" + filter.name + ".png");
            write_case(path, c, filter.flag, Layout::plain);
            expect_decodes_as_libpng(path);
        }
    }
}

// The picture data in many IDAT chunks, a chunk between the data and IEND, an
// interlaced picture: the chunk walk and the hand-over to libpng.
TEST_F(PngRowsTest, UnusualChunkLayoutsDecodeAsLibpngDoes) {
    const PngCase rgb{"rgb8", PNG_COLOR_TYPE_RGB, 8, false};
    const PngCase rgba{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false};
    for (const Layout layout :
         {Layout::small_idat_chunks, Layout::text_after_data, Layout::interlaced}) {
        for (const PngCase* c : {&rgb, &rgba}) {
            SCOPED_TRACE(std::string(c->name) + " layout " +
                         std::to_string(static_cast<int>(layout)));
            const std::string path = dir_.file("layout.png");
            write_case(path, *c, PNG_FILTER_PAETH, layout);
            expect_decodes_as_libpng(path);
        }
    }
}

std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) |
           static_cast<std::uint8_t>(s[at + 3]);
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    }
}

// Where the chunk of the given type starts (its length field), from `from` on.
std::size_t find_chunk(const std::string& png, const char* type, std::size_t from = 8) {
    for (std::size_t at = from; at + 8 <= png.size(); at += 12 + be32(png, at)) {
        if (png.compare(at + 4, 4, type) == 0) {
            return at;
        }
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 8;
}

// Sets a chunk's CRC to match its contents.
void fix_crc(std::string& png, std::size_t chunk) {
    const std::uint32_t length = be32(png, chunk);
    put_be32(png, chunk + 8 + length, libdeflate_crc32(0, png.data() + chunk + 4, length + 4));
}

// Damage in or after the picture data fails the load with the reason libpng has
// always given, never a picture: the engine's own reading must catch it too.
TEST_F(PngRowsTest, DamagedPictureDataFailsWithLibpngsReason) {
    const PngCase rgb{"rgb8", PNG_COLOR_TYPE_RGB, 8, false};
    const std::string path = dir_.file("damaged.png");
    write_case(path, rgb, PNG_FILTER_PAETH, Layout::small_idat_chunks);
    const std::string good = test::read_file(path);
    const std::size_t idat = find_chunk(good, "IDAT");
    const std::size_t iend = find_chunk(good, "IEND");
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"an IDAT chunk's CRC changed",
         [&] {
             std::string b = good;
             const std::size_t crc = idat + 8 + be32(b, idat);
             b[crc] = static_cast<char>(b[crc] ^ 0x10);
             return b;
         }(),
         "IDAT: CRC error"},
        {"a byte of the data changed, the CRC made to match",
         [&] {
             std::string b = good;
             b[idat + 20] = static_cast<char>(b[idat + 20] ^ 0x10);
             fix_crc(b, idat);
             return b;
         }(),
         "IDAT: "},
        {"too few rows",
         [&] {
             std::string b = good;
             put_be32(b, 8 + 8 + 4, 12);  // IHDR's height: 9 rows written, 12 declared
             fix_crc(b, 8);
             return b;
         }(),
         "Not enough image data"},
        {"cut inside the data", good.substr(0, (idat + iend) / 2),
         "the file ends before the picture does"},
        {"no IEND", good.substr(0, iend), "the file ends before the picture does"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("damaged.png", c.bytes);
        for (const std::optional<Size> to : {std::optional<Size>{}, std::optional{Size{10, 4}}}) {
            const ImageDecode decoded = decode_image(path, to);
            EXPECT_EQ(decoded.image, nullptr);
            EXPECT_NE(decoded.error.find(c.reason), std::string::npos) << decoded.error;
        }
    }
}

// The engine's own PNGs and the fuzz seeds (whose first byte is the fuzzer's
// settings), as their makers wrote them.
TEST_F(PngRowsTest, TheProjectsPngFilesDecodeAsLibpngDoes) {
    const std::string root = TARNWICK_SOURCE_DIR;
    int seen = 0;
    for (const auto& [dir, skip] :
         {std::pair{root + "/images", 0}, {root + "/fuzz/corpus/picture", 1}}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".png") {
                continue;
            }
            SCOPED_TRACE(entry.path().string());
            const std::string path = dir_.file(entry.path().filename().string());
            dir_.write(
                entry.path().filename().string(),
                test::read_file(entry.path().string()).substr(static_cast<std::size_t>(skip)));
            expect_decodes_as_libpng(path);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace tarnwick
