// The decoders of the formats beyond PNG and JPEG against conformance files:
// GIF frames at their place on the screen, TIFF orientations and alpha, TGA
// layouts, BMP compressions and channel masks, animated and tiny WebP; and the
// words for a picture of an accepted format in a variety the engine does not
// take, or whose data is damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "picture/picture.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/pictures/";

std::uint32_t pixel_at(const Image& image, int x, int y) {
    const SDL_Surface* s = image.surface.get();
    return static_cast<const std::uint32_t*>(
        s->pixels)[static_cast<std::size_t>(y) * static_cast<std::size_t>(s->pitch / 4) +
                   static_cast<std::size_t>(x)];
}

// Peak signal-to-noise ratio in dB between two decoded pictures of one size,
// colours weighted by their opacity (the colour of a transparent pixel is no
// part of the picture).
double psnr(const Image& got, const Image& want) {
    double sum = 0;
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            const std::uint32_t p = pixel_at(got, x, y);
            const std::uint32_t q = pixel_at(want, x, y);
            const double pa = (p >> 24) / 255.0;
            const double qa = (q >> 24) / 255.0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const double d = ((p >> shift) & 0xFFU) * pa - ((q >> shift) & 0xFFU) * qa;
                sum += d * d;
            }
            sum += (pa - qa) * (pa - qa) * 255 * 255;
        }
    }
    const double mse = sum / (4.0 * got.width() * got.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void expect_same_picture(const std::string& file, const std::string& reference,
                         double min_db = 40.0) {
    SCOPED_TRACE(file);
    const ImageDecode got = decode_image(file, std::nullopt);
    ASSERT_NE(got.image, nullptr) << got.error;
    EXPECT_TRUE(got.warnings.empty()) << got.warnings.front();
    const ImageDecode want = decode_image(reference, std::nullopt);
    ASSERT_NE(want.image, nullptr) << want.error;
    ASSERT_EQ(got.image->width(), want.image->width());
    ASSERT_EQ(got.image->height(), want.image->height());
    EXPECT_GE(psnr(*got.image, *want.image), min_db);
}

// The bytes of a string literal, NULs included.
template <std::size_t N>
std::string raw(const char (&s)[N]) {
    return std::string(s, N - 1);
}

int run(const std::string& command) {
    return std::system(command.c_str());  // NOLINT(cert-env33-c): the test's own tools
}

class PictureFormats : public ::testing::Test {
  protected:
    test::TempDir dir_;
};

// Suite files each decoder once showed wrong or refused, against the suite's
// reference: a GIF first frame drawn at its place on the logical screen (the
// picture's size is the screen's, the rest transparent) and LZW code size 11;
// BMP channel masks, ALPHABITFIELDS, 24-bit RLE and a 16-byte OS/2 header;
// a tiled 1-bit TIFF, also with tile byte counts beyond the tile's size; the
// first frame of an animated WebP at its place on the canvas.
TEST_F(PictureFormats, SuiteFilesMatchTheirReferences) {
    const struct {
        const char* file;
        const char* reference;
    } cases[] = {
        {"image-inside-bg.gif", "image-inside-bg.png"},
        {"max-codes.gif", "max-codes.png"},
        {"rgb32bf.bmp", "bmpsuite-rgb24.png"},
        {"rgba32abf.bmp", "bmpsuite-rgba32.png"},
        {"rgb24rle24.bmp", "bmpsuite-pal8.png"},
        {"pal8os2v2-16.bmp", "bmpsuite-pal8.png"},
        {"tiled-1bit.tif", "tiled-1bit.pbm"},
        {"tiled-1bit-oversized-counts.tif", "tiled-1bit.pbm"},
        {"animated.webp", "animated-first-frame.png"},
    };
    for (const auto& c : cases) {
        expect_same_picture(kFixtures + c.file, kFixtures + c.reference);
    }
    // The smallest lossless WebP is 28 bytes, two fewer than the probe once
    // read before it looked at the chunk type.
    const std::string tiny = kFixtures + "smallest-lossless.webp";
    const auto size = probe_image_size(tiny);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->w, 1);
    EXPECT_EQ(size->h, 1);
    EXPECT_NE(decode_image(tiny, std::nullopt).image, nullptr);
}

// TIFFs written by ImageMagick from one source: each orientation tag with its
// pixels stored so that the picture shown is the source (5 to 8 turn it a
// quarter, so the stored picture is 23x37), associated and unassociated alpha
// in colour and grey, and BigTIFF.
TEST_F(PictureFormats, TiffOrientationsAndAlphaShowTheSource) {
    const std::string src = dir_.file("src.png");
    ASSERT_EQ(run("convert -size 37x23 gradient:'#e02010'-'#1030d0' -fill '#20c040' -draw "
                  "'circle 18,11 25,11' -fill '#808080' -draw 'rectangle 2,2 8,8' -alpha set "
                  "-channel A -fx '0.15+0.85*i/w' +channel '" +
                  src + "'"),
              0)
        << "ImageMagick's convert is needed";
    const std::string opaque = dir_.file("opaque.png");
    const std::string grey = dir_.file("grey.png");
    ASSERT_EQ(run("convert '" + src + "' -alpha off '" + opaque + "'"), 0);
    ASSERT_EQ(run("convert '" + src + "' -colorspace Gray '" + grey + "'"), 0);
    const struct {
        const char* file;
        const char* options;  // from the source to the file
        const std::string& reference;
    } cases[] = {
        {"o1.tif", "-alpha off -orient top-left", opaque},
        {"o2.tif", "-alpha off -flop -orient top-right", opaque},
        {"o3.tif", "-alpha off -rotate 180 -orient bottom-right", opaque},
        {"o4.tif", "-alpha off -flip -orient bottom-left", opaque},
        {"o5.tif", "-alpha off -transpose -orient left-top", opaque},
        {"o6.tif", "-alpha off -rotate -90 -orient right-top", opaque},
        {"o7.tif", "-alpha off -transverse -orient right-bottom", opaque},
        {"o8.tif", "-alpha off -rotate 90 -orient left-bottom", opaque},
        {"associated.tif", "-define tiff:alpha=associated", src},
        {"unassociated.tif", "-define tiff:alpha=unassociated", src},
        {"grey_associated.tif", "-colorspace Gray -depth 8 -define tiff:alpha=associated", grey},
        {"grey_unassociated.tif", "-colorspace Gray -depth 8 -define tiff:alpha=unassociated",
         grey},
        {"TIFF64:big.tif", "", src},
    };
    for (const auto& c : cases) {
        const std::string name = c.file;
        const std::string path = dir_.file(name.substr(name.find(':') + 1));
        const std::string prefix = name.find(':') != std::string::npos ? "TIFF64:" : "";
        std::string command = "convert '" + src + "' ";
        command += c.options;
        command += " '";
        command += prefix;
        command += path;
        command += "'";
        ASSERT_EQ(run(command), 0);
        expect_same_picture(path, c.reference);
    }
}

// A TGA of the given layout holding `shown`, w x h 0xAARRGGBB pixels as they
// are to be shown.
struct TgaLayout {
    int type = 2;       // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length encoded
    int depth = 24;     // bits per stored pixel
    int map_first = 0;  // the index of the colour map's first entry
    bool right_to_left = false;
    bool top_down = false;
    int alpha_bits = 0;
};

std::string tga_file(const TgaLayout& l, int w, int h, const std::vector<std::uint32_t>& shown) {
    std::vector<std::uint32_t> map;  // colour-mapped: each colour once
    if (l.type % 8 == 1) {
        for (const std::uint32_t c : shown) {
            if (std::find(map.begin(), map.end(), c) == map.end()) {
                map.push_back(c);
            }
        }
    }
    const auto le16 = [](int v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    };
    std::string out;
    out += '\0';                                    // no image ID
    out += static_cast<char>(map.empty() ? 0 : 1);  // colour map type
    out += static_cast<char>(l.type);
    out += le16(l.map_first) + le16(static_cast<int>(map.size()));
    out += static_cast<char>(map.empty() ? 0 : 24);
    out += le16(0) + le16(0) + le16(w) + le16(h);
    out += static_cast<char>(l.depth);
    out += static_cast<char>(l.alpha_bits | (l.right_to_left ? 0x10 : 0) | (l.top_down ? 0x20 : 0));
    for (const std::uint32_t c : map) {
        out += {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16)};
    }
    const auto encode = [&](std::uint32_t c) -> std::string {
        if (l.type % 8 == 1) {
            const auto index = static_cast<int>(std::find(map.begin(), map.end(), c) - map.begin());
            return {static_cast<char>(index + l.map_first)};
        }
        if (l.type % 8 == 3) {  // grey, then alpha
            return {static_cast<char>(c), static_cast<char>(c >> 24)};
        }
        if (l.depth == 16) {
            const unsigned int v = ((c >> 31) << 15) | (((c >> 19) & 31) << 10) |
                                   (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
            return le16(static_cast<int>(v));
        }
        return {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16)};
    };
    for (int row = 0; row < h; ++row) {
        const int y = l.top_down ? row : h - 1 - row;
        std::vector<std::uint32_t> line;
        line.reserve(static_cast<std::size_t>(w));
        for (int col = 0; col < w; ++col) {
            const int x = l.right_to_left ? w - 1 - col : col;
            line.push_back(shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                 static_cast<std::size_t>(x)]);
        }
        if (l.type < 8) {
            for (const std::uint32_t c : line) {
                out += encode(c);
            }
            continue;
        }
        // Runs of a repeated pixel, the other pixels one raw packet each.
        for (std::size_t i = 0; i < line.size();) {
            std::size_t n = 1;
            while (i + n < line.size() && line[i + n] == line[i] && n < 128) {
                ++n;
            }
            out += static_cast<char>(n > 1 ? 0x80 | (n - 1) : 0);
            out += encode(line[i]);
            i += n;
        }
    }
    return out;
}

// Colour-mapped TGAs whose map starts at an index other than 0, pictures
// stored right to left from the top or the bottom, grey with alpha, and
// 16-bit colour with its alpha bit, raw and run-length encoded.
TEST_F(PictureFormats, TgaLayoutsShowTheirPicture) {
    const int w = 6;
    const int h = 3;
    // Distinct corners and a run in the middle row; channels that survive 5
    // bits, and grey pixels (red = green = blue) for the grey layouts.
    const std::vector<std::uint32_t> colours = {
        0xFFF80000U, 0xFF00F800U, 0xFF0000F8U, 0xFFF8F800U, 0xFF00F8F8U, 0xFFF800F8U,
        0xFF080808U, 0xFF080808U, 0xFF080808U, 0xFF080808U, 0xFF808080U, 0xFF101010U,
        0xFFF8F8F8U, 0xFF000000U, 0xFF400000U, 0xFF004000U, 0xFF000040U, 0xFF880088U};
    std::vector<std::uint32_t> greys;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t v = (colours[i] >> 8) & 0xFFU;
        const std::uint32_t a = i % 3 == 0 ? 0x40U : 0xFFU;
        greys.push_back((a << 24) | (v << 16) | (v << 8) | v);
    }
    std::vector<std::uint32_t> halves = colours;  // 16-bit colour, half of it transparent
    for (std::size_t i = 0; i < halves.size(); i += 2) {
        halves[i] &= 0x00FFFFFFU;
    }
    const struct {
        const char* name;
        TgaLayout layout;
        const std::vector<std::uint32_t>& shown;
    } cases[] = {
        {"map_first_5", {1, 8, 5, false, false, 0}, colours},
        {"map_first_5_rle", {9, 8, 5, false, false, 0}, colours},
        {"right_to_left_bottom_up", {2, 24, 0, true, false, 0}, colours},
        {"right_to_left_top_down", {2, 24, 0, true, true, 0}, colours},
        {"right_to_left_rle", {10, 24, 0, true, true, 0}, colours},
        {"grey_alpha", {3, 16, 0, false, false, 8}, greys},
        {"grey_alpha_rle", {11, 16, 0, false, true, 8}, greys},
        {"colour_16_alpha_bit", {2, 16, 0, false, false, 1}, halves},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file(std::string(c.name) + ".tga");
        std::ofstream(path, std::ios::binary) << tga_file(c.layout, w, h, c.shown);
        const ImageDecode decoded = decode_image(path, std::nullopt);
        ASSERT_NE(decoded.image, nullptr) << decoded.error;
        EXPECT_TRUE(decoded.warnings.empty());
        ASSERT_EQ(decoded.image->width(), w);
        ASSERT_EQ(decoded.image->height(), h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t want =
                    c.shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                            static_cast<std::size_t>(x)];
                const std::uint32_t got = pixel_at(*decoded.image, x, y);
                SCOPED_TRACE(::testing::Message() << "at " << x << "," << y << std::hex
                                                  << ": got 0x" << got << ", want 0x" << want);
                EXPECT_EQ(got >> 24, want >> 24);
                if ((want >> 24) != 0) {  // a transparent pixel has no colour to compare
                    // 16-bit colour widens its 5 bits as (v << 3) | (v >> 2)
                    for (int shift = 0; shift <= 16; shift += 8) {
                        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFFU),
                                    static_cast<int>((want >> shift) & 0xFFU), 7);
                    }
                }
            }
        }
    }
}

// A 40-byte BMP information header with the given bits per pixel and
// compression, for a 2x2 picture, and a few bytes after it.
std::string bmp_header(int bits, int compression) {
    const auto le = [](unsigned long v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return s;
    };
    return "BM" + le(70, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) + le(1, 2) +
           le(static_cast<unsigned long>(bits), 2) +
           le(static_cast<unsigned long>(compression), 4) + std::string(20, '\0') +
           std::string(16, '\x7F');
}

// Pictures of an accepted format in a variety the engine does not take are
// refused before decoding, by name and with what to do about it, in the words
// the world checker shows too; the format is no longer "not accepted".
TEST_F(PictureFormats, RefusedVarietiesSayWhatIsNotTaken) {
    const std::string src = dir_.file("src.png");
    ASSERT_EQ(run("convert -size 8x6 gradient:'#e02010'-'#1030d0' '" + src + "'"), 0);
    const auto convert = [&src](const std::string& options) {
        return [&src, options](const std::string& path) {
            ASSERT_EQ(run("convert '" + src + "' " + options + " '" + path + "'"), 0);
        };
    };
    const auto bytes = [](const std::string& content) {
        return [content](const std::string& path) {
            std::ofstream(path, std::ios::binary) << content;
        };
    };
    const auto fixture = [](const std::string& name) {
        return
            [name](const std::string& path) { std::filesystem::copy_file(kFixtures + name, path); };
    };
    const struct {
        const char* file;
        std::function<void(const std::string&)> make;
        const char* problem;
    } cases[] = {
        {"p.pam", convert(""), "PAM (P7) pictures are not supported: save it as PNG"},
        {"p16.ppm", convert("-depth 16"),
         "16-bit PNM is not supported (its largest sample value is 65535): save it with 8 bits "
         "per sample"},
        {"huffman.bmp", fixture("pal1huffmsb.bmp"),
         "BMP with Huffman 1D compression is not supported"},
        {"jpeg.bmp", bytes(bmp_header(0, 4)), "BMP holding a JPEG is not supported"},
        {"deep.bmp", bytes(bmp_header(64, 3)), "64-bit BMP is not supported"},
        {"huffman.tga",
         bytes(raw("\0\0\x20\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x18\0") + std::string(12, 'x')),
         "TGA image type 32 (Huffman and delta compressed) is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_.file(c.file);
        c.make(path);
        const auto problem = picture_file_problem(path);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        EXPECT_EQ(decode_image(path, std::nullopt).error, *problem);
    }
}

// A GIF frame with a local colour table is drawn in its own colours, not the
// global table's: a 2x1 screen whose global table holds red and green, and a
// frame whose own table holds blue and white, indices 0 and 1.
TEST_F(PictureFormats, GifFrameShowsItsLocalColourTable) {
    const std::string path = dir_.file("local.gif");
    std::ofstream(path, std::ios::binary)
        << raw("GIF89a\x02\0\x01\0\x80\0\0\xff\0\0\0\xff\0"
               ",\0\0\0\0\x02\0\x01\0\x80\0\0\xff\xff\xff\xff"
               "\x02\x02\x44\x0a\0;");
    const ImageDecode decoded = decode_image(path, std::nullopt);
    ASSERT_NE(decoded.image, nullptr) << decoded.error;
    EXPECT_EQ(pixel_at(*decoded.image, 0, 0), 0xFF0000FFU);
    EXPECT_EQ(pixel_at(*decoded.image, 1, 0), 0xFFFFFFFFU);
}

// GIF files written here: LZW codes packed least significant bit first into
// data sub-blocks.
class GifCodes {
  public:
    void put(int code, int width) {
        bits_ |= static_cast<std::uint64_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_ += static_cast<char>(bits_ & 0xFFU);
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // The image data: the code size (2), the sub-blocks and their terminator.
    std::string data() const {
        std::string packed = bytes_;
        if (count_ > 0) {
            packed += static_cast<char>(bits_ & 0xFFU);
        }
        std::string out = "\x02";
        for (std::size_t at = 0; at < packed.size(); at += 255) {
            const std::string block = packed.substr(at, 255);
            out += static_cast<char>(block.size());
            out += block;
        }
        return out + std::string(1, '\0');
    }

  private:
    std::string bytes_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// Colour indices 0 to 3 as image data. A clear code before every two pixels
// keeps the table from growing, so every code is 3 bits.
std::string gif_pixels(const std::vector<int>& indices) {
    GifCodes codes;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) {
            codes.put(4, 3);
        }
        codes.put(indices[i], 3);
    }
    codes.put(5, 3);
    return codes.data();
}

// Image data of at least `pixels` pixels of index 0 in about 1.5 bytes per
// 4,091 of them: each code adds to the table the string one longer than the
// last, and once the table is full its longest string is repeated.
std::string gif_long_run(long long pixels) {
    GifCodes codes;
    codes.put(4, 3);
    codes.put(0, 3);
    long long made = 1;
    int width = 3;
    int next = 6;
    while (next < 4096 && made < pixels) {
        codes.put(next, width);
        made += next - 4;  // the length of the string it adds
        ++next;
        if (next == (1 << width) && width < 12) {
            ++width;
        }
    }
    for (; made < pixels; made += 4091) {
        codes.put(4095, 12);
    }
    codes.put(5, width);
    return codes.data();
}

std::string le16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

struct GifImage {
    int left, top, w, h;
    std::string data;
    bool interlaced = false;
};

// A GIF whose global colour table is black, white, red, blue.
std::string gif_file(const char* version, int w, int h, const std::vector<GifImage>& images) {
    std::string out = std::string("GIF") + version + le16(w) + le16(h) + raw("\x81\0\0");
    out += raw("\0\0\0\xff\xff\xff\xff\0\0\0\0\xff");
    for (const GifImage& image : images) {
        out += "," + le16(image.left) + le16(image.top) + le16(image.w) + le16(image.h) +
               (image.interlaced ? "\x40" : raw("\0")) + image.data;
    }
    return out + ";";
}

constexpr std::uint32_t kClear = 0, kBlack = 0xFF000000U, kWhite = 0xFFFFFFFFU, kRed = 0xFFFF0000U,
                        kBlue = 0xFF0000FFU;

// A GIF's picture is its first image at its place on the screen, clipped to
// the screen as browsers and other decoders clip it; what follows the first
// image is never drawn: an animation whose first frame is white at the top
// left, and whose later frames (GIF87a has no delays) paint it black, shows
// white there. A first image wholly off the screen, or without pixels, is
// refused, by the size probe and the decoder alike.
TEST_F(PictureFormats, GifShowsItsFirstImageClippedToItsScreen) {
    const std::string black_dot = gif_pixels({0});
    const struct {
        const char* file;
        std::string content;
        std::array<std::uint32_t, 4> shown;  // the 2x2 screen, row by row
        const char* error;                   // or nullptr
    } cases[] = {
        {"animation.gif",
         gif_file("87a", 2, 2,
                  {{0, 0, 2, 2, gif_pixels({1, 0, 0, 0})},
                   {0, 0, 1, 1, black_dot},
                   {0, 0, 1, 1, black_dot},
                   {0, 0, 1, 1, black_dot}}),
         {kWhite, kBlack, kBlack, kBlack},
         nullptr},
        {"past_corner.gif",
         gif_file("89a", 2, 2, {{1, 1, 2, 2, gif_pixels({3, 1, 1, 1})}}),
         {kClear, kClear, kClear, kBlue},
         nullptr},
        {"past_right.gif",
         gif_file("89a", 2, 2, {{1, 0, 2, 1, gif_pixels({1, 2})}}),
         {kClear, kWhite, kClear, kClear},
         nullptr},
        {"past_bottom.gif",
         gif_file("89a", 2, 2, {{0, 1, 1, 2, gif_pixels({2, 3})}}),
         {kClear, kClear, kRed, kClear},
         nullptr},
        {"outside.gif",
         gif_file("89a", 2, 2, {{2, 0, 1, 1, black_dot}}),
         {},
         "the GIF's first frame lies wholly outside its screen (a 1x1 frame at 2,0 on a 2x2 "
         "screen): save it again so that the frame lies on the screen"},
        {"no_pixels.gif",
         gif_file("89a", 2, 2, {{0, 0, 0, 1, black_dot}}),
         {},
         "the GIF's first frame has no pixels (0x1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_.file(c.file);
        std::ofstream(path, std::ios::binary) << c.content;
        const ImageDecode decoded = decode_image(path, std::nullopt);
        if (c.error != nullptr) {
            EXPECT_EQ(decoded.image, nullptr);
            EXPECT_EQ(decoded.error, c.error);
            EXPECT_EQ(picture_file_problem(path).value_or(""), c.error);
            continue;
        }
        EXPECT_EQ(picture_file_problem(path), std::nullopt);
        ASSERT_NE(decoded.image, nullptr) << decoded.error;
        EXPECT_TRUE(decoded.warnings.empty()) << decoded.warnings.front();
        ASSERT_EQ(decoded.image->size().w, 2);
        ASSERT_EQ(decoded.image->size().h, 2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pixel_at(*decoded.image, i % 2, i / 2), c.shown[static_cast<std::size_t>(i)])
                << "at " << i % 2 << "," << i / 2;
        }
    }
}

// A GIF of more than 256 colours made of tiles, each an image with its own
// colour table and no delay, shows its first tile: the top left quarter of
// the suite's reference, the rest transparent.
TEST_F(PictureFormats, HighColourGifShowsItsFirstTile) {
    const ImageDecode got = decode_image(kFixtures + "high-color.gif", std::nullopt);
    ASSERT_NE(got.image, nullptr) << got.error;
    const ImageDecode want = decode_image(kFixtures + "high-color.png", std::nullopt);
    ASSERT_NE(want.image, nullptr) << want.error;
    ASSERT_EQ(got.image->width(), 32);
    ASSERT_EQ(got.image->height(), 32);
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t shown = x < 16 && y < 16 ? pixel_at(*want.image, x, y) : kClear;
            wrong += pixel_at(*got.image, x, y) != shown ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// An image after the first is never decoded, whatever it declares: one 0
// pixels wide, whose row never ended, once had its pixels counted as none
// until the column ran past the int range, 2^31 pixels on.
TEST_F(PictureFormats, GifImagesAfterTheFirstAreNotDecoded) {
    const std::string path = dir_.file("zero_wide_second.gif");
    std::ofstream(path, std::ios::binary) << gif_file(
        "89a", 1, 1, {{0, 0, 1, 1, gif_pixels({1})}, {0, 0, 0, 1, gif_long_run(1LL << 31)}});
    const ImageDecode decoded = decode_image(path, std::nullopt);
    ASSERT_NE(decoded.image, nullptr) << decoded.error;
    EXPECT_TRUE(decoded.warnings.empty());
    EXPECT_EQ(pixel_at(*decoded.image, 0, 0), kWhite);
}

// A first frame reaching far past a 1x1 screen (65535x65535 pixels) is
// decoded no further than the screen needs: a frame read row after row ends
// with its first row; an interlaced one, whose later passes come back to the
// top, is read for no more pixels than the largest picture accepted has, and
// says so.
TEST_F(PictureFormats, GifFrameFarPastItsScreenIsReadWithinBounds) {
    const std::string run = gif_long_run(kMaxImagePixels + 1);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row after row");
        const std::string path = dir_.file("far.gif");
        std::ofstream(path, std::ios::binary)
            << gif_file("89a", 1, 1, {{0, 0, 65535, 65535, run, interlaced}});
        const ImageDecode decoded = decode_image(path, std::nullopt);
        ASSERT_NE(decoded.image, nullptr) << decoded.error;
        EXPECT_EQ(pixel_at(*decoded.image, 0, 0), kBlack);
        if (!interlaced) {
            EXPECT_TRUE(decoded.warnings.empty());
            continue;
        }
        ASSERT_EQ(decoded.warnings.size(), 1U);
        EXPECT_EQ(decoded.warnings[0],
                  "the GIF's first frame reaches far past its screen: only its first 80 million "
                  "pixels are read");
    }
}

// Damaged picture data is named for what is wrong with it instead of a
// library's "Failed to read from given file", "Failed to decode WEBP" or
// "Couldn't parse QOI image"; what was decoded before a file's early end is
// kept with a warning.
TEST_F(PictureFormats, DamagedDataSaysWhatIsWrong) {
    const auto cut = [](const std::string& name, std::size_t keep) {
        std::string content = test::read_file(kFixtures + name);
        content.resize(keep);
        return content;
    };
    std::string big_codes = test::read_file(kFixtures + "image-inside-bg.gif");
    // The LZW code size, after the frame's descriptor at byte 37, raised past
    // the format's 11.
    big_codes[47] = 12;
    const struct {
        const char* file;
        std::string content;
        const char* error;  // nullptr: decoded, with `warning`
        const char* warning;
    } cases[] = {
        {"bad_code.gif",
         raw("GIF89a\2\0\2\0\200\0\0\0\0\0\377\377\377,\0\0\0\0\2\0\2\0\0\2\1\74\0;"),
         "the GIF's picture data is damaged (a code its table does not hold yet)", nullptr},
        {"code_size.gif", big_codes,
         "the GIF's LZW code size is 12 bits, where the format allows 1 to 11", nullptr},
        {"cut.gif", cut("max-codes.gif", 4000), nullptr,
         "the file ends before the picture does, after "},
        {"cut.webp", cut("animated.webp", 40), "the file ends before the picture does", nullptr},
        {"cut.ppm", "P6\n8 6\n255\n",
         "the PNM's pixel data ends before the picture does, or holds something other than "
         "numbers",
         nullptr},
        {"cut.qoi", raw("qoif\0\0\0\2\0\0\0\2\4\0\376\1\2"),
         "the QOI's pixel data is damaged, or the file ends before the picture does", nullptr},
        {"cut.bmp", cut("rgb32bf.bmp", 20000), nullptr,
         "the file ends before the picture does, after 39 of 64 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_.file(c.file);
        std::ofstream(path, std::ios::binary) << c.content;
        const ImageDecode decoded = decode_image(path, std::nullopt);
        if (c.error != nullptr) {
            EXPECT_EQ(decoded.image, nullptr);
            EXPECT_EQ(decoded.error, c.error);
            continue;
        }
        ASSERT_NE(decoded.image, nullptr) << decoded.error;
        ASSERT_EQ(decoded.warnings.size(), 1U);
        EXPECT_EQ(decoded.warnings[0].rfind(c.warning, 0), 0U) << decoded.warnings[0];
    }
}

}  // namespace
}  // namespace tarnwick
