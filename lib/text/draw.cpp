/*
 * Turns one laid-out line into pixels. shape_line shapes the line's bytes again within its
 * paragraph and gives each glyph its face index, position from the line's start and advance, all
 * in 26.6 units; render_line rasterises each face and glyph pair once into the FontSet's glyph
 * cache, then composites the glyphs onto a new ARGB surface. Plain glyphs hold coverage in alpha
 * and take the given colour; colour glyphs keep their own unless a silhouette is asked for.
 * describe_code_points writes code points for messages.
 */
#include <cstring>

#include "picture/resample.hpp"
#include "picture/surface.hpp"
#include "text/shaper.hpp"

// Glyphs: a laid-out line shaped again and drawn, each glyph rasterised once by
// FreeType and kept, colour glyphs (emoji) scaled to the text's size.

namespace tarnwick::text {

namespace {

// Rasterises glyph `gid` of `face`; colour glyphs keep their colours and are
// scaled from the font's bitmap size to the text's.
Glyph rasterise(const Face& face, unsigned gid) {
    // Any failure returns a glyph with no pixels; render_line places nothing for it but still
    // moves the pen by its advance.
    Glyph g;
    // FT_LOAD_COLOR lets colour faces load their BGRA bitmaps; other faces load with light
    // hinting.
    const FT_Int32 flags = face.colour ? FT_LOAD_COLOR : FT_LOAD_TARGET_LIGHT;
    if (FT_Load_Glyph(face.face, gid, flags) != 0) {
        return g;
    }
    FT_GlyphSlot slot = face.face->glyph;
    // Bitmap strikes are already pixels; outlines are rendered to 8-bit grey.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return g;
    }
    const FT_Bitmap& bm = slot->bitmap;
    const int w = static_cast<int>(bm.width);
    const int h = static_cast<int>(bm.rows);
    // Blank glyphs such as a space have no bitmap.
    if (w <= 0 || h <= 0) {
        return g;
    }
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by pitch, which may be larger than the width.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // Grey coverage goes into the alpha byte; the colour bytes stay 0 and render_line
                // fills them.
                v = static_cast<std::uint32_t>(row[x]) << 24;
            } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, most significant bit first; a set bit is full alpha.
                v = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0xFF000000u : 0;
            } else if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                // Premultiplied BGRA to straight ARGB.
                const auto* bgra = row + static_cast<std::ptrdiff_t>(x) * 4;
                const std::uint32_t bb = bgra[0];
                const std::uint32_t gg = bgra[1];
                const std::uint32_t rr = bgra[2];
                const std::uint32_t a = bgra[3];
                if (a != 0) {
                    // Undoes the premultiplication: a = 128 and c = 64 give 64 * 255 / 128 = 127;
                    // the cap keeps rounding within 255.
                    const auto un = [a](std::uint32_t c) { return std::min(255u, c * 255 / a); };
                    v = (a << 24) | (un(rr) << 16) | (un(gg) << 8) | un(bb);
                }
                g.colour = true;
            }
            px[static_cast<std::size_t>(y) * w + x] = v;
        }
    }
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // Bitmap faces are resized by the face's scale, as are the bearings: at 0.25 a 136 by 128
    // bitmap becomes 34 by 32, and sides never drop below 1 pixel.
    if (face.scale != 1.0) {
        const int sw = std::max(1, static_cast<int>(std::lround(w * face.scale)));
        const int sh = std::max(1, static_cast<int>(std::lround(h * face.scale)));
        std::vector<std::uint32_t> scaled_px(static_cast<std::size_t>(sw) * sh);
        resample_argb(px.data(), w, h, w, scaled_px.data(), sw, sh, sw);
        px.swap(scaled_px);
        g.left = static_cast<int>(std::lround(g.left * face.scale));
        g.top = static_cast<int>(std::lround(g.top * face.scale));
        g.w = sw;
        g.h = sh;
    } else {
        g.w = w;
        g.h = h;
    }
    g.pixels = std::move(px);
    return g;
}

// Composites straight-alpha `src` over the straight-alpha pixel `dst`.
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t sa = src >> 24;
    // A transparent source leaves dst, and an opaque source or empty dst is replaced outright;
    // only partial alphas take the arithmetic below.
    if (sa == 0) {
        return dst;
    }
    const std::uint32_t da = dst >> 24;
    if (sa == 255 || da == 0) {
        return src;
    }
    // With sa = 128 and da = 255, oa = 32640 + 32385 = 65025, and 65025 / 255 = 255, fully opaque.
    const std::uint32_t oa = sa * 255 + da * (255 - sa);  // scaled by 255
    std::uint32_t out = (oa / 255) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t sc = (src >> shift) & 0xFF;
        const std::uint32_t dc = (dst >> shift) & 0xFF;
        // The blue, green and red bytes (shifts 0, 8, 16) are each weighted by the alpha each side
        // adds and divided by the output alpha.
        const std::uint32_t c = (sc * sa * 255 + dc * da * (255 - sa)) / oa;
        out |= std::min(255u, c) << shift;
    }
    return out;
}

}  // namespace

std::vector<ShapedGlyph> shape_line(const TextLayout& layout, std::size_t index, FontSet& fonts) {
    std::vector<ShapedGlyph> out;
    // An index past the lines or an empty line gives no glyphs, and render_line then returns
    // nullptr.
    if (index >= layout.lines.size()) {
        return out;
    }
    const TextLine& line = layout.lines[index];
    if (line.end <= line.begin) {
        return out;
    }
    FontSet::Impl& im = fonts.impl();
    Shaper shaper(im, layout.text, nullptr);
    // The paragraph's direction decides the order of the line's runs.
    std::size_t p0 = line.begin == 0 ? std::string::npos : layout.text.rfind('\n', line.begin - 1);
    p0 = p0 == std::string::npos ? 0 : p0 + 1;
    std::size_t p1 = layout.text.find('\n', line.begin);
    p1 = p1 == std::string::npos ? layout.text.size() : p1;
    shaper.set_paragraph(p0, p1);
    std::size_t count = 0;
    // glyphs belongs to the shaper and is read only while the shaper lives in this function.
    const raqm_glyph_t* glyphs = shaper.shape(line.begin, line.end, count);
    if (glyphs == nullptr) {
        return out;
    }
    out.reserve(count);
    long long pen = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const raqm_glyph_t& rg = glyphs[k];
        const Face& face = shaper.face_of(rg.ftface);
        ShapedGlyph g;
        // Shaping began at line.begin, so adding it turns clusters into byte offsets in
        // layout.text.
        g.cluster = line.begin + rg.cluster;
        g.glyph = rg.index;
        // face_of returns an element of im.faces, so its distance from the start is the face's
        // index.
        g.font = static_cast<int>(&face - im.faces.data());
        // Offsets are scaled to the text's size for bitmap faces; pen sums the advances from 0 at
        // the line's start.
        g.x = pen + shaper.scaled(rg.x_offset, rg.ftface);
        g.y = shaper.scaled(rg.y_offset, rg.ftface);
        g.advance = shaper.advance(rg);
        pen += g.advance;
        out.push_back(g);
    }
    return out;
}

SurfacePtr render_line(const TextLayout& layout, std::size_t index, FontSet& fonts,
                       SDL_Color colour, bool silhouette) {
    const std::vector<ShapedGlyph> shaped = shape_line(layout, index, fonts);
    if (shaped.empty()) {
        return nullptr;
    }
    const TextLine& line = layout.lines[index];
    FontSet::Impl& im = fonts.impl();
    struct Placed {
        const Glyph* glyph;
        int x;
        int y;
    };
    std::vector<Placed> placed;
    placed.reserve(shaped.size());
    long long pen = 0;  // 26.6
    // At least 1 so the surface never has zero width.
    int right = 1;
    for (const ShapedGlyph& sg : shaped) {
        const Face& face = im.faces[static_cast<std::size_t>(sg.font)];
        // The face index sits in the high 32 bits, so one glyph id in two faces gets two entries.
        const std::uint64_t key = (static_cast<std::uint64_t>(sg.font) << 32) | sg.glyph;
        auto found = im.glyphs.find(key);
        if (found == im.glyphs.end()) {
            // A failed rasterisation is cached as an empty glyph, so it is not tried again.
            found = im.glyphs.emplace(key, rasterise(face, sg.glyph)).first;
        }
        const Glyph& g = found->second;
        // From 26.6 units to whole pixels plus the bearing: sg.x = 650 gives 10. The baseline lies
        // ascent pixels from the top, and the glyph's top is measured upward from it.
        const int x = static_cast<int>(std::lround(static_cast<double>(sg.x) / 64.0)) + g.left;
        const int y =
            im.ascent - static_cast<int>(std::lround(static_cast<double>(sg.y) / 64.0)) - g.top;
        if (!g.pixels.empty()) {
            placed.push_back(Placed{&g, x, y});
            right = std::max(right, x + g.w);
        }
        pen += sg.advance;
    }
    // The final pen position counts too, so trailing spaces widen the surface.
    right = std::max(right, to_pixels(pen));
    const int width = std::min(std::max(right, line.width), kMaxWrapWidth + 64);
    // The line height plus a quarter of it, at least 2 pixels: 20 gives 25 and 6 gives 8.
    const int height = layout.line_height + std::max(2, layout.line_height / 4);
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!s) {
        return s;
    }
    // Starts fully transparent, so only glyph pixels show.
    SDL_FillRect(s.get(), nullptr, 0);
    const std::uint32_t rgb = (static_cast<std::uint32_t>(colour.r) << 16) |
                              (static_cast<std::uint32_t>(colour.g) << 8) | colour.b;
    for (const Placed& p : placed) {
        const Glyph& g = *p.glyph;
        for (int gy = 0; gy < g.h; ++gy) {
            const int y = p.y + gy;
            // Pixels outside the surface are skipped one by one.
            if (y < 0 || y >= s->h) {
                continue;
            }
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) +
                                                         static_cast<std::ptrdiff_t>(y) * s->pitch);
            for (int gx = 0; gx < g.w; ++gx) {
                const int x = p.x + gx;
                if (x < 0 || x >= s->w) {
                    continue;
                }
                std::uint32_t v = g.pixels[static_cast<std::size_t>(gy) * g.w + gx];
                // Coverage is scaled by the colour's alpha and the colour put in: coverage 255
                // with colour.a 128 gives alpha 128.
                if (!g.colour || silhouette) {
                    const std::uint32_t a = (v >> 24) * colour.a / 255;
                    v = (a << 24) | rgb;
                }
                // Blended, not overwritten, so overlapping glyphs such as marks keep what lies
                // beneath.
                row[x] = over(v, row[x]);
            }
        }
    }
    return s;
}

// Each entry is "U+" with at least four hex digits and a space, then what encode appends for the
// code point; entries are joined by ", ".
std::string describe_code_points(const std::vector<char32_t>& code_points) {
    std::string out;
    for (const char32_t cp : code_points) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X ", static_cast<unsigned>(cp));
        if (!out.empty()) {
            out += ", ";
        }
        out += hex;
        encode(cp, out);
    }
    return out;
}

}  // namespace tarnwick::text
