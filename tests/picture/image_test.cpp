// The picture decoders: JPEG and PNG read row by row into the resampler (with a
// reduced-scale inverse DCT for large JPEGs), the fallbacks to SDL_image, and
// drawing a picture onto a window surface.

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "picture/picture.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

constexpr std::uint32_t kRed = 0xFFE02010U;
constexpr std::uint32_t kGreen = 0xFF20C040U;
constexpr std::uint32_t kBlue = 0xFF1030D0U;
constexpr std::uint32_t kWhite = 0xFFF0F0F0U;

// Four flat quadrants: red, green / blue, white.
std::uint32_t quadrant_colour(int x, int y, int w, int h) {
    if (y < h / 2) {
        return x < w / 2 ? kRed : kGreen;
    }
    return x < w / 2 ? kBlue : kWhite;
}

std::vector<unsigned char> quadrants_rgb(int w, int h) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = quadrant_colour(x, y, w, h);
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                     static_cast<std::size_t>(x)) *
                                    3];
            p[0] = static_cast<unsigned char>(c >> 16);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c);
        }
    }
    return rgb;
}

enum class JpegKind { baseline, progressive_exif, grey, cmyk, truncated, tables_first };

// Writes the quadrant picture as a JPEG of the given kind.
void write_jpeg(const std::string& path, int w, int h, JpegKind kind) {
    std::vector<unsigned char> pixels = quadrants_rgb(w, h);
    int format = TJPF_RGB;
    int subsampling = TJSAMP_420;
    int flags = 0;
    if (kind == JpegKind::grey) {
        subsampling = TJSAMP_GRAY;
    } else if (kind == JpegKind::progressive_exif) {
        flags = TJFLAG_PROGRESSIVE;
    } else if (kind == JpegKind::cmyk) {
        // Any CMYK content will do: only the size is checked.
        std::vector<unsigned char> cmyk;
        for (std::size_t i = 0; i < pixels.size(); i += 3) {
            cmyk.insert(cmyk.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
        }
        pixels = cmyk;
        format = TJPF_CMYK;
        subsampling = TJSAMP_444;
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, pixels.data(), w, 0, h, format, &out, &size, subsampling, 95, flags),
              0)
        << tjGetErrorStr2(tj);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    if (kind == JpegKind::progressive_exif) {
        // An APP1 Exif segment right after the start-of-image marker, as
        // cameras write: a minimal little-endian TIFF header with no entries.
        const std::string exif("Exif\0\0II*\0\x08\0\0\0\0\0", 16);
        const std::string segment = std::string("\xFF\xE1", 2) +
                                    static_cast<char>((exif.size() + 2) >> 8) +
                                    static_cast<char>((exif.size() + 2) & 0xFF) + exif;
        bytes.insert(2, segment);
    }
    if (kind == JpegKind::truncated) {
        bytes.resize(bytes.size() * 2 / 3);
    }
    if (kind == JpegKind::tables_first) {
        // The Huffman tables (DHT) moved from after the frame header to
        // right after the start-of-image marker, where some writers put them.
        std::string tables;
        std::string rest;
        std::size_t at = 2;
        while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at + 1]) != 0xDA) {
            const std::size_t length = static_cast<unsigned char>(bytes[at + 2]) * 256U +
                                       static_cast<unsigned char>(bytes[at + 3]) + 2;
            (static_cast<unsigned char>(bytes[at + 1]) == 0xC4 ? tables : rest) +=
                bytes.substr(at, length);
            at += length;
        }
        ASSERT_FALSE(tables.empty());
        bytes = bytes.substr(0, 2) + tables + rest + bytes.substr(at);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

std::uint32_t pixel_at(const Image& image, int x, int y) {
    const SDL_Surface* s = image.surface.get();
    return static_cast<const std::uint32_t*>(
        s->pixels)[static_cast<std::size_t>(y) * static_cast<std::size_t>(s->pitch / 4) +
                   static_cast<std::size_t>(x)];
}

void expect_near_colour(std::uint32_t got, std::uint32_t want, int tolerance) {
    for (int shift = 0; shift <= 24; shift += 8) {
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFFU),
                    static_cast<int>((want >> shift) & 0xFFU), tolerance)
            << std::hex << "got 0x" << got << " want 0x" << want;
    }
}

std::uint32_t grey_of(std::uint32_t argb) {
    // What a greyscale JPEG stores: the luma of the colour.
    const double y =
        0.299 * ((argb >> 16) & 0xFFU) + 0.587 * ((argb >> 8) & 0xFFU) + 0.114 * (argb & 0xFFU);
    const auto v = static_cast<std::uint32_t>(y + 0.5);
    return 0xFF000000U | (v << 16) | (v << 8) | v;
}

class ImageTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
};

TEST_F(ImageTest, JpegsDecodeToTheExactSizeWithTheirColours) {
    struct Case {
        JpegKind kind;
        Size to;
    };
    // 1600x1200 to 200x150 is decoded at 1/4 in the inverse DCT and then
    // averaged; 1599x7 leaves no reduction in one direction; 1600x1200 itself
    // is no stretch at all.
    const Case cases[] = {{JpegKind::baseline, {200, 150}},
                          {JpegKind::baseline, {1599, 7}},
                          {JpegKind::baseline, {1600, 1200}},
                          {JpegKind::progressive_exif, {200, 150}},
                          {JpegKind::grey, {200, 150}}};
    for (const Case& c : cases) {
        const std::string path = dir_.file("pic.jpg");
        write_jpeg(path, 1600, 1200, c.kind);
        const ImageDecode decoded = decode_image(path, c.to);
        ASSERT_NE(decoded.image, nullptr) << decoded.error;
        const Image& image = *decoded.image;
        ASSERT_EQ(image.width(), c.to.w);
        ASSERT_EQ(image.height(), c.to.h);
        EXPECT_TRUE(image.opaque());
        // The middle of each quadrant, away from the edges that JPEG blurs.
        for (const auto& [fx, fy] :
             {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
            const int x = static_cast<int>(fx * c.to.w);
            const int y = static_cast<int>(fy * c.to.h);
            std::uint32_t want = quadrant_colour(x, y, c.to.w, c.to.h);
            if (c.kind == JpegKind::grey) {
                want = grey_of(want);
            }
            expect_near_colour(pixel_at(image, x, y), want, 6);
        }
    }
}

TEST_F(ImageTest, ATruncatedJpegStillLoadsWithAWarning) {
    // Used as far as it goes, as other viewers do; libjpeg's warning is kept
    // for the log, never printed on stderr.
    const std::string path = dir_.file("odd.jpg");
    write_jpeg(path, 640, 480, JpegKind::truncated);
    const ImageDecode decoded = decode_image(path, Size{100, 60});
    ASSERT_NE(decoded.image, nullptr) << decoded.error;
    EXPECT_EQ(decoded.image->size().w, 100);
    EXPECT_EQ(decoded.image->size().h, 60);
    ASSERT_FALSE(decoded.warnings.empty());
    EXPECT_NE(decoded.warnings[0].find("Premature end of JPEG file"), std::string::npos);
}

// A QOI file of the given RGBA pixels, each written as a plain RGBA chunk.
void write_qoi(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
    std::string bytes = "qoif";
    for (const int v : {w, h}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((static_cast<unsigned int>(v) >> shift) & 0xFFU);
        }
    }
    bytes += "\x04";
    bytes += '\0';
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        bytes += '\xFF';
        bytes.append(reinterpret_cast<const char*>(&rgba[i]), 4);
    }
    bytes += std::string(7, '\0') + '\x01';
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 32-bit TGA of the given RGBA pixels, stored from the top row down or, as
// the format's default, from the bottom row up.
void write_tga(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba,
               bool top_down) {
    std::string bytes(18, '\0');
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = static_cast<char>(w & 0xFF);
    bytes[13] = static_cast<char>(w >> 8);
    bytes[14] = static_cast<char>(h & 0xFF);
    bytes[15] = static_cast<char>(h >> 8);
    bytes[16] = 32;
    bytes[17] = static_cast<char>(top_down ? 0x28 : 0x08);  // 8 alpha bits; origin
    for (int row = 0; row < h; ++row) {
        const int y = top_down ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            bytes += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]),
                      static_cast<char>(p[3])};
        }
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 24-bit BMP of the given RGBA pixels (alpha dropped), stored from the top
// row down (a negative height) or, as the format's default, from the bottom up.
void write_bmp(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba,
               bool top_down) {
    const int stride = (w * 3 + 3) / 4 * 4;
    const auto le32 = [](std::string& b, std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            b += static_cast<char>((v >> shift) & 0xFFU);
        }
    };
    std::string bytes = "BM";
    le32(bytes, static_cast<std::uint32_t>(54 + stride * h));
    le32(bytes, 0);
    le32(bytes, 54);
    le32(bytes, 40);
    le32(bytes, static_cast<std::uint32_t>(w));
    le32(bytes, static_cast<std::uint32_t>(top_down ? -h : h));
    le32(bytes, 1U | (24U << 16));  // one plane, 24 bits
    for (int i = 0; i < 6; ++i) {
        le32(bytes, 0);  // uncompressed; no sizes, resolutions or palette
    }
    for (int row = 0; row < h; ++row) {
        const int y = top_down ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            bytes += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
        }
        bytes += std::string(static_cast<std::size_t>(stride - w * 3), '\0');
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// A CMYK JPEG of the given RGBA pixels without Adobe's marker, so its inks are
// stored plainly (255 is full ink), black in the K channel.
void write_plain_cmyk_jpeg(const std::string& path, int w, int h,
                           const std::vector<unsigned char>& rgba) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            const int top = std::max({p[0], p[1], p[2]});
            unsigned char* q = &row[static_cast<std::size_t>(x) * 4];
            for (int c = 0; c < 3; ++c) {
                q[c] = static_cast<unsigned char>(top == 0 ? 0 : 255 - p[c] * 255 / top);
            }
            q[3] = static_cast<unsigned char>(255 - top);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

int run(const std::string& command) {
    return std::system(command.c_str());  // NOLINT(cert-env33-c): the test's own tools
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Peak signal-to-noise ratio in dB between a decoded picture and RGBA bytes,
// colours weighted by their opacity (the colour of a transparent pixel is no
// part of the picture).
double psnr(const Image& image, const std::vector<unsigned char>& rgba) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t p = pixel_at(image, x, y);
            const unsigned char* r = &rgba[(static_cast<std::size_t>(y) * image.width() + x) * 4];
            const double got_a = (p >> 24) / 255.0;
            const double want_a = r[3] / 255.0;
            const double got[] = {((p >> 16) & 0xFF) * got_a, ((p >> 8) & 0xFF) * got_a,
                                  (p & 0xFF) * got_a, got_a * 255};
            const double want[] = {r[0] * want_a, r[1] * want_a, r[2] * want_a, want_a * 255};
            for (int c = 0; c < 4; ++c) {
                sum += (got[c] - want[c]) * (got[c] - want[c]);
            }
        }
    }
    const double mse = sum / (4.0 * image.width() * image.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Each accepted format, and the JPEGs and PNGs that once went astray (CMYK and
// YCCK, interlaced grey with a transparent grey), decode as ImageMagick
// decodes them; pictures written here (a plain CMYK JPEG without Adobe's
// marker, a JPEG with its Huffman tables before the frame header, rows stored
// top down) show the source. The probe reads each one's size right.
TEST_F(ImageTest, EveryAcceptedFormatMatchesAReferenceDecode) {
    const std::string d = dir_.file("");
    const std::string src = d + "src.png";
    ASSERT_EQ(run("convert -size 37x23 gradient:'#e02010'-'#1030d0' -fill '#20c040' -draw "
                  "'circle 18,11 25,11' -fill '#808080' -draw 'rectangle 2,2 8,8' '" +
                  src + "'"),
              0)
        << "ImageMagick's convert is needed";
    const struct {
        const char* file;
        const char* convert;  // options between the source and the file; nullptr: written here
    } cases[] = {
        {"plain.bmp", ""},
        {"first.gif", ""},
        {"transparent_interlaced.gif", "-transparent '#808080' -interlace GIF"},
        {"lossy.webp", "-quality 80"},
        {"lossless.webp", "-define webp:lossless=true"},
        {"plain.tiff", ""},
        {"plain.ppm", "-depth 8"},
        {"grey.pgm", "-colorspace Gray -depth 8"},
        {"bits.pbm", "-monochrome"},
        {"cmyk.jpg", "-colorspace CMYK"},
        {"grey_trns_interlaced.png",
         "-colorspace Gray -depth 8 -transparent '#808080' -interlace PNG -define "
         "png:color-type=0"},
        {"rgba_interlaced.png", "-alpha set -channel A -fx 'i/w' +channel -interlace PNG"},
        {"ycck.jpg", nullptr},
        {"tables_first.jpg", nullptr},
        {"plain.qoi", nullptr},
        {"top_down.tga", nullptr},
        {"bottom_up.tga", nullptr},
        {"top_down.bmp", nullptr},
        {"cmyk_plain.jpg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = d + c.file;
        const std::string ref = path + ".rgba";
        if (c.convert != nullptr) {
            ASSERT_EQ(run("convert '" + src + "' " + c.convert + " '" + path + "'"), 0);
        } else if (std::string(c.file) == "ycck.jpg") {
            write_jpeg(path, 37, 23, JpegKind::cmyk);  // TurboJPEG writes CMYK as YCCK
        } else if (std::string(c.file) == "tables_first.jpg") {
            write_jpeg(path, 37, 23, JpegKind::tables_first);
        }
        if (c.convert != nullptr || std::string(c.file) == "ycck.jpg" ||
            std::string(c.file) == "tables_first.jpg") {
            ASSERT_EQ(run("convert '" + path + "[0]' -colorspace sRGB -depth 8 'rgba:" + ref + "'"),
                      0);
        } else {
            // Written here from the source's own pixels, which are the reference.
            ASSERT_EQ(run("convert '" + src + "' -depth 8 'rgba:" + ref + "'"), 0);
            const auto pixels = read_bytes(ref);
            if (std::string(c.file) == "plain.qoi") {
                write_qoi(path, 37, 23, pixels);
            } else if (std::string(c.file) == "top_down.bmp") {
                write_bmp(path, 37, 23, pixels, true);
            } else if (std::string(c.file) == "cmyk_plain.jpg") {
                write_plain_cmyk_jpeg(path, 37, 23, pixels);
            } else {
                write_tga(path, 37, 23, pixels, std::string(c.file) == "top_down.tga");
            }
        }
        // The probe reads the size the decoder gives.
        EXPECT_EQ(probe_image_size(path).value_or(Size{}), (Size{37, 23}));
        const ImageDecode decoded = decode_image(path, std::nullopt);
        ASSERT_NE(decoded.image, nullptr) << decoded.error;
        const Image& image = *decoded.image;
        ASSERT_EQ(image.size().w, 37);
        ASSERT_EQ(image.size().h, 23);
        const std::vector<unsigned char> want = read_bytes(ref);
        ASSERT_EQ(want.size(), 37U * 23U * 4U);
        EXPECT_GE(psnr(image, want), 40.0);
        // Stretched on the way, the same picture as stretching the whole one.
        const ImageDecode small = decode_image(path, Size{20, 12});
        ASSERT_NE(small.image, nullptr) << small.error;
        const SurfacePtr expected = stretch_surface(image.surface.get(), {20, 12});
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 20; ++x) {
                const auto want_px = static_cast<const std::uint32_t*>(
                    expected->pixels)[static_cast<std::size_t>(y) * (expected->pitch / 4) + x];
                expect_near_colour(pixel_at(*small.image, x, y), want_px, 3);
            }
        }
    }
}

// Writes an 8-bit RGBA PNG with libpng: the left half opaque in `colour`, the
// right half fully transparent.
void write_half_transparent_png(const std::string& path, int w, int h, std::uint32_t colour,
                                bool interlaced) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGBA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                      4);
    std::vector<png_bytep> rows;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                        static_cast<std::size_t>(x)) *
                                       4];
            const bool left = x < w / 2;
            p[0] = left ? static_cast<unsigned char>(colour >> 16) : 0;
            p[1] = left ? static_cast<unsigned char>(colour >> 8) : 0;
            p[2] = left ? static_cast<unsigned char>(colour) : 0;
            p[3] = left ? 255 : 0;
        }
        rows.push_back(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4]);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST_F(ImageTest, PngsKeepTheirTransparencyWhenStretched) {
    // A non-interlaced file is read row by row; an interlaced one goes through
    // SDL_image. Both give the same picture.
    for (const bool interlaced : {false, true}) {
        const std::string path = dir_.file("half.png");
        write_half_transparent_png(path, 301, 200, kBlue, interlaced);
        const ImageDecode decoded = decode_image(path, Size{90, 40});
        ASSERT_NE(decoded.image, nullptr) << decoded.error;
        const Image& image = *decoded.image;
        ASSERT_EQ(image.size().w, 90);
        ASSERT_EQ(image.size().h, 40);
        EXPECT_FALSE(image.opaque());
        EXPECT_EQ(pixel_at(image, 10, 20), kBlue);
        EXPECT_EQ(pixel_at(image, 80, 20) >> 24, 0U);
        // The column on the border (150 of 301 source columns in, 44.35 of 90)
        // is partly transparent but keeps its colour: no dark fringe from the
        // transparent black beside it.
        const std::uint32_t edge = pixel_at(image, 44, 20);
        EXPECT_GT(edge >> 24, 0U);
        EXPECT_LT(edge >> 24, 255U);
        expect_near_colour(edge | 0xFF000000U, kBlue, 1);
    }
}

TEST_F(ImageTest, ADamagedPngFailsWithAReason) {
    const std::string path = dir_.file("half.png");
    write_half_transparent_png(path, 300, 200, kRed, false);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);  // breaks a CRC
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const ImageDecode decoded = decode_image(path, Size{30, 20});
    EXPECT_EQ(decoded.image, nullptr);
    EXPECT_FALSE(decoded.error.empty());
}

TEST_F(ImageTest, DrawingMatchesSdlBlitAndClips) {
    // An opaque picture (copied row by row) and a translucent one (blended by
    // SDL), drawn partly outside an XRGB target, must give what
    // SDL_BlitSurface gives.
    SurfacePtr opaque = make_argb_surface(40, 30);
    SurfacePtr translucent = make_argb_surface(40, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const auto v = static_cast<std::uint32_t>(x * 6 + y);
            static_cast<std::uint32_t*>(opaque->pixels)[y * opaque->pitch / 4 + x] =
                0xFF000000U | (v << 16) | (v << 4);
            static_cast<std::uint32_t*>(translucent->pixels)[y * translucent->pitch / 4 + x] =
                0x80000000U | (v << 8);
        }
    }
    SDL_SetSurfaceBlendMode(opaque.get(), SDL_BLENDMODE_NONE);
    SDL_SetSurfaceBlendMode(translucent.get(), SDL_BLENDMODE_BLEND);
    for (SurfacePtr* source : {&opaque, &translucent}) {
        const SDL_BlendMode mode = source == &opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        for (const Point at : {Point{-7, 5}, Point{30, -12}, Point{0, 0}, Point{70, 70}}) {
            SurfacePtr reference(
                SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_RGB888));
            SurfacePtr drawn(SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_RGB888));
            SDL_FillRect(reference.get(), nullptr, 0x00336699U);
            SDL_FillRect(drawn.get(), nullptr, 0x00336699U);
            SurfacePtr copy(SDL_ConvertSurfaceFormat(source->get(), SDL_PIXELFORMAT_ARGB8888, 0));
            SDL_SetSurfaceBlendMode(copy.get(), mode);
            SDL_Rect dst{at.x, at.y, 40, 30};
            SDL_BlitSurface(copy.get(), nullptr, reference.get(), &dst);
            const Image image(std::move(copy));
            draw_image(image, drawn.get(), at);
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const auto get = [x, y](SDL_Surface* s) {
                        return static_cast<const std::uint32_t*>(s->pixels)[y * s->pitch / 4 + x] &
                               0xFFFFFFU;
                    };
                    ASSERT_EQ(get(drawn.get()), get(reference.get()))
                        << "at " << x << "," << y << " drawn at " << at.x << "," << at.y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
