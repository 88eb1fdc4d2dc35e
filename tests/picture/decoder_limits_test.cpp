// Pictures made against the decoders' arithmetic and running time: BMP
// run-length moves past the end of a row (and past the int range), JPEGs of
// more scans than any encoder writes, and decodes cancelled from another
// thread, which every decoder that works row by row must notice.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "picture/picture.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

std::uint32_t pixel_at(const Image& image, int x, int y) {
    const SDL_Surface* s = image.surface.get();
    return static_cast<const std::uint32_t*>(
        s->pixels)[static_cast<std::size_t>(y) * static_cast<std::size_t>(s->pitch / 4) +
                   static_cast<std::size_t>(x)];
}

std::string le(unsigned long v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return s;
}

// An 8-bit run-length encoded BMP of w x h pixels (rows from the bottom up)
// whose palette holds black, white, red and blue.
std::string bmp_rle8(int w, int h, const std::string& data) {
    const unsigned long pixels_at = 14 + 40 + 4 * 4;
    return "BM" + le(pixels_at + data.size(), 4) + le(0, 4) + le(pixels_at, 4) + le(40, 4) +
           le(static_cast<unsigned long>(w), 4) + le(static_cast<unsigned long>(h), 4) + le(1, 2) +
           le(8, 2) + le(1, 4) + le(data.size(), 4) + le(2835, 4) + le(2835, 4) + le(4, 4) +
           le(0, 4) + std::string("\0\0\0\0\xff\xff\xff\0\0\0\xff\0\xff\0\0\0", 16) + data;
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

class DecoderLimits : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    test::TempDir dir_;
};

// A move right (delta) takes the column no further than the end of its row:
// what a run then draws there is dropped, and the next line starts at its
// left. 8.4 million moves of 255 pixels (a 34 MB file) once took the column
// past the int range, and the next run wrote gigabytes before the picture.
TEST_F(DecoderLimits, BmpRunLengthMovesStayInTheirRow) {
    const int kMove = 0x02;
    // The bottom row: two pixels right, a white pixel, a move far past the
    // row's end and a red run there; the top row: a blue pixel.
    const std::string small =
        bmp_rle8(4, 2, bytes({0, kMove, 2, 0, 1, 1, 0, kMove, 255, 0, 3, 2, 0, 0, 1, 3, 0, 1}));
    const ImageDecode decoded = decode_image(write("moves.bmp", small), std::nullopt);
    ASSERT_NE(decoded.image, nullptr) << decoded.error;
    EXPECT_TRUE(decoded.warnings.empty());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t want = x == 0 && y == 0   ? 0xFF0000FFU
                                       : x == 2 && y == 1 ? 0xFFFFFFFFU
                                                          : 0U;
            EXPECT_EQ(pixel_at(*decoded.image, x, y), want) << "at " << x << "," << y;
        }
    }

    std::string moves;
    const std::string move = bytes({0, kMove, 255, 0});
    const long long count = (0x7FFFFFFFLL / 255) + 1;
    moves.reserve(static_cast<std::size_t>(count) * move.size() + 4);
    for (long long i = 0; i < count; ++i) {
        moves += move;
    }
    moves += bytes({1, 1, 0, 1});
    const ImageDecode far = decode_image(write("far.bmp", bmp_rle8(1, 1, moves)), std::nullopt);
    ASSERT_NE(far.image, nullptr) << far.error;
    EXPECT_EQ(pixel_at(*far.image, 0, 0), 0U);
}

// A progressive JPEG written by TurboJPEG with its last scan repeated until
// the file holds `scans` scans.
std::string jpeg_with_scans(int scans) {
    std::vector<unsigned char> rgb(std::size_t{16} * 16 * 3, 0x80);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_420, 90,
                          TJFLAG_PROGRESSIVE),
              0);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    // The segments up to the end-of-image marker; each scan runs from its
    // start-of-scan marker to the next marker that is no restart marker.
    const auto byte = [&jpeg](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    std::size_t at = 2;
    std::size_t last_scan = 0;
    std::size_t scan_end = 0;
    int found = 0;
    while (at + 1 < jpeg.size() && byte(at + 1) != 0xD9) {
        std::size_t end = at + 2 + std::size_t{byte(at + 2)} * 256 + byte(at + 3);
        if (byte(at + 1) == 0xDA) {
            while (end + 1 < jpeg.size() && !(byte(end) == 0xFF && byte(end + 1) != 0 &&
                                              (byte(end + 1) < 0xD0 || byte(end + 1) > 0xD7))) {
                ++end;
            }
            last_scan = at;
            scan_end = end;
            ++found;
        }
        at = end;
    }
    EXPECT_GT(found, 1);
    EXPECT_LE(found, scans);
    const std::string scan = jpeg.substr(last_scan, scan_end - last_scan);
    std::string more;
    for (int i = found; i < scans; ++i) {
        more += scan;
    }
    return jpeg.insert(at, more);
}

// A JPEG may hold 100 scans (encoders write about 10); one of more is
// refused, before its extra scans are decoded: a small file repeating one
// scan of a picture declaring 20000x4000 pixels once took a minute.
TEST_F(DecoderLimits, JpegsOfMoreThanAHundredScansAreRefused) {
    const ImageDecode hundred =
        decode_image(write("hundred.jpg", jpeg_with_scans(100)), std::nullopt);
    EXPECT_NE(hundred.image, nullptr) << hundred.error;
    const ImageDecode more = decode_image(write("more.jpg", jpeg_with_scans(101)), std::nullopt);
    EXPECT_EQ(more.image, nullptr);
    EXPECT_EQ(more.error,
              "the JPEG holds more than 100 scans, beyond the limit of 100 (a progressive JPEG "
              "usually holds about 10): save it again");
}

int run(const std::string& command) {
    return std::system(command.c_str());  // NOLINT(cert-env33-c): the test's own tools
}

// A decode whose cancel flag is set gives up at its first row, scan or slice
// of data, for each decoder that works through a picture step by step, on
// each of its paths; the same files decode without it.
TEST_F(DecoderLimits, CancelledDecodesStop) {
    const std::string src = dir_.file("src.png");
    ASSERT_EQ(run("convert -size 37x23 gradient:'#e02010'-'#1030d0' '" + src + "'"), 0)
        << "ImageMagick's convert is needed";
    const std::string rle_bmp = bmp_rle8(2, 2, bytes({2, 1, 0, 0, 2, 3, 0, 1}));
    const struct {
        const char* file;
        const char* convert;  // options from the source to the file; nullptr: the RLE BMP
    } cases[] = {
        {"plain.png", ""},
        {"interlaced.png", "-interlace PNG"},
        {"baseline.jpg", ""},
        {"progressive.jpg", "-interlace JPEG"},
        {"plain.gif", ""},
        {"plain.bmp", ""},
        {"rle.bmp", nullptr},
        {"plain.tga", ""},
        {"rle.tga", "-compress RLE"},
        {"lossy.webp", "-quality 80"},
        {"lossless.webp", "-define webp:lossless=true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_.file(c.file);
        if (c.convert != nullptr) {
            std::string command = "convert '" + src + "' ";
            command += c.convert;
            command += " '" + path + "'";
            ASSERT_EQ(run(command), 0);
        } else {
            write(c.file, rle_bmp);
        }
        for (const bool stop : {false, true}) {
            const DecodeCancel cancel{stop};
            const ImageDecode decoded = decode_image(path, Size{20, 10}, &cancel);
            EXPECT_EQ(decoded.image != nullptr, !stop) << decoded.error;
            EXPECT_EQ(decoded.error, stop ? kDecodeCancelled : "");
        }
    }
}

}  // namespace
}  // namespace tarnwick
