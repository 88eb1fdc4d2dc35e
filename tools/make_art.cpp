// make_art: draws Tarnwick's twelve indicator icons and the four pictures of the
// sample world, all from code, so the repository needs no third-party artwork.
//
//   make_art <repo-root>
//
// writes <repo-root>/images/*.png (128x128 RGBA) and
// <repo-root>/test_world/room01.jpg .. room05.jpg (1024x768, the sample window; drawn at
// 1280x800 and shrunk), room04_lit.jpg and room04_key.jpg (the study with its
// ceiling light on, the second with a key on the desk) and key.png (the key as
// the items strip shows it).
//
// Everything is drawn by the small software rasteriser below: filled polygons
// with the nonzero rule and 4x4 supersampled coverage, on which circles, thick
// lines, outlines and perspective-projected faces are built. The output is
// deterministic: the noise comes from a hash, not from a random generator.

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Small maths

struct Vec2 {
    double x = 0;
    double y = 0;
};
// Component-wise vector sum. It is used by quad_bezier, by stroke's offset quads and by glow's
// centre shifts.
Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
// Scales both components. quad_bezier weights its three control points with it.
Vec2 operator*(Vec2 a, double s) {
    return {a.x * s, a.y * s};
}

// A camera-space point or direction. Scene, Frame and disc3 build every room from these.
struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
// A zero-length vector comes back unchanged instead of being divided by zero. So a degenerate face
// normal stays (0,0,0) rather than becoming NaN.
Vec3 normalized(Vec3 a) {
    const double l = length(a);
    return l > 0 ? a * (1.0 / l) : a;
}
// With t = 0 this gives a and with t = 1 it gives b. t is not clamped. Scene::project computes t
// so that the point lands exactly on the near plane.
Vec3 lerp(Vec3 a, Vec3 b, double t) {
    return a + (b - a) * t;
}

// Pins v to [0, 1]. NaN passes through, because both comparisons are false.
double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
// Hermite ease 3t² − 2t³ on the clamped position of v between e0 and e1. It needs e0 ≠ e1. For
// example, smoothstep(0.35, 0.65, 0.5) gives t = 0.5 and returns 0.5. Below e0 it returns 0, above
// e1 it returns 1.
double smoothstep(double e0, double e1, double v) {
    const double t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// Based on floor, not truncation, so negatives wrap upward: fract(-0.25) = 0.75. Stripes, tiles
// and bays therefore stay continuous across zero.
double fract(double v) {
    return v - std::floor(v);
}

// Straight (non-premultiplied) colour everywhere except inside Canvas storage. Channels are never
// clamped here. Lamps, skies and bloom go above 1, and only to_byte clamps them.
struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
};
Color rgb(double r, double g, double b, double a = 1) {
    return {r, g, b, a};
}
// Scales the colour channels but keeps alpha. Brightening a translucent paint therefore does not
// change its coverage.
Color operator*(Color c, double s) {
    return {c.r * s, c.g * s, c.b * s, c.a};
}
// Adds light. The result keeps the left operand's alpha, so base + highlight stays as opaque as
// base.
Color operator+(Color c, Color d) {
    return {c.r + d.r, c.g + d.g, c.b + d.b, c.a};
}
// Channel-wise product, used to tint an albedo by a light sum or a filter colour. Alpha comes from
// c.
Color modulate(Color c, Color d) {
    return {c.r * d.r, c.g * d.g, c.b * d.b, c.a};
}
// Linear blend of all four channels, alpha included. t is not clamped, so values outside [0, 1]
// extrapolate. Callers clamp where they need to.
Color mix(Color c, Color d, double t) {
    return {c.r + (d.r - c.r) * t, c.g + (d.g - c.g) * t, c.b + (d.b - c.b) * t,
            c.a + (d.a - c.a) * t};
}
// Replaces alpha alone. glow and the sun patch use it to turn a brightness into additive strength.
Color with_alpha(Color c, double a) {
    return {c.r, c.g, c.b, a};
}

// ---------------------------------------------------------------------------
// Deterministic noise

uint32_t hash_u32(int32_t x, int32_t y, int32_t z) {
    // Each coordinate is multiplied by its own fixed constant and summed with unsigned
    // wrap-around. Any int, negatives included, is therefore a valid input. The xor-shift and
    // multiply rounds that follow spread high bits into low ones. Equal inputs always give equal
    // outputs, which keeps every picture the same from run to run.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(z) * 2246822519u + 0x9E3779B9u;
    h = (h ^ (h >> 15)) * 2246822519u;
    h = (h ^ (h >> 13)) * 3266489917u;
    return h ^ (h >> 16);
}

// Divides by 2³² − 1, so the result lies in [0, 1] with both ends reachable. The y and z defaults
// let one-index callers, such as the per-plank shift, stay short.
double hash01(int x, int y = 0, int z = 0) {
    return hash_u32(x, y, z) / 4294967295.0;
}

// Value noise: random values at integer lattice corners, blended trilinearly with smoothstep
// weights. At integer x, y, z it equals that corner's hash. Between corners it is a weighted
// average, so it stays in [0, 1].
double value_noise(double x, double y, double z = 0) {
    // floor rather than a cast, so negative inputs fall into the lower cell. For example, x = -0.3
    // gives fx = -1 and tx = 0.7.
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    const double tx = x - fx, ty = y - fy, tz = z - fz;
    // The same 3t² − 2t³ weights as smoothstep. The noise therefore has zero slope at lattice
    // lines and no creases.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty),
                 sz = tz * tz * (3 - 2 * tz);
    // Looks up one of the eight corners of the current cell, offset by dx, dy, dz from (ix, iy,
    // iz).
    auto corner = [&](int dx, int dy, int dz) { return hash01(ix + dx, iy + dy, iz + dz); };
    auto lerp1 = [](double a, double b, double t) { return a + (b - a) * t; };
    const double x00 = lerp1(corner(0, 0, 0), corner(1, 0, 0), sx);
    const double x10 = lerp1(corner(0, 1, 0), corner(1, 1, 0), sx);
    const double x01 = lerp1(corner(0, 0, 1), corner(1, 0, 1), sx);
    const double x11 = lerp1(corner(0, 1, 1), corner(1, 1, 1), sx);
    return lerp1(lerp1(x00, x10, sy), lerp1(x01, x11, sy), sz);
}

// Fractal sum of value noise, roughly in [0, 1].
double fbm(double x, double y, double z = 0, int octaves = 4) {
    // Octave weights halve each time (0.5, 0.25, 0.125, 0.0625 for four octaves). Dividing by
    // their sum makes the result a weighted average of values in [0, 1]. octaves must be at least
    // 1, or norm stays 0.
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        // Each octave reads a different z slice, 17.3 apart, so the octaves are not copies of one
        // another at different scales.
        sum += amp * value_noise(x, y, z + i * 17.3);
        norm += amp;
        // The frequency grows by 2.03 rather than exactly 2, so lattice lines of successive
        // octaves seldom coincide.
        x *= 2.03;
        y *= 2.03;
        z *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

// ---------------------------------------------------------------------------
// Canvas: premultiplied RGBA in doubles, so repeated blending loses nothing.

enum class Blend { over, add };

// Row-major pixels at index y·w + x, stored premultiplied so that repeated over and add blends
// stay exact. No method checks its coordinates: x must lie in [0, w) and y in [0, h). rasterize
// clips to that range before it calls back.
class Canvas {
  public:
    // Every pixel starts as the premultiplied fill. The default is transparent black, which icons
    // rely on.
    Canvas(int w, int h, Color fill = rgb(0, 0, 0, 0)) : w_(w), h_(h), px_(w * h) {
        for (auto& p : px_) p = premultiply(fill);
    }
    int width() const { return w_; }
    int height() const { return h_; }

    // Straight-alpha colour at a pixel.
    Color get(int x, int y) const {
        const Color& p = px_[y * w_ + x];
        // A fully transparent pixel has nothing to un-premultiply. Returning transparent black
        // avoids dividing by zero.
        if (p.a <= 0) return rgb(0, 0, 0, 0);
        return {p.r / p.a, p.g / p.a, p.b / p.a, p.a};
    }
    // Overwrites the pixel rather than blending. develop and to_window use it, because they
    // compute each final colour outright.
    void set(int x, int y, Color c) { px_[y * w_ + x] = premultiply(c); }

    // Composites a straight-alpha colour over the pixel with the given coverage.
    void blend(int x, int y, Color c, double coverage, Blend mode = Blend::over) {
        // a is the source's effective opacity, its own alpha times the share of the pixel the
        // shape covers.
        Color& d = px_[y * w_ + x];
        const double a = c.a * coverage;
        // Additive light: premultiplied source colour is added and alpha is left alone. Channels
        // can pass 1 here, and develop's tone curve compresses them later.
        if (mode == Blend::add) {
            d.r += c.r * a;
            d.g += c.g * a;
            d.b += c.b * a;
            return;
        }
        // Premultiplied over: dst = src·a + dst·(1 − a). For example, white at coverage 0.25 over
        // opaque black gives (0.25, 0.25, 0.25, 1).
        d.r = c.r * a + d.r * (1 - a);
        d.g = c.g * a + d.g * (1 - a);
        d.b = c.b * a + d.b * (1 - a);
        d.a = a + d.a * (1 - a);
    }

  private:
    // Scales the colour by its own alpha. Stored pixels then mix linearly in blend and box_blur.
    static Color premultiply(Color c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

    int w_;
    int h_;
    std::vector<Color> px_;
};

// ---------------------------------------------------------------------------
// Paths and the scanline rasteriser

using Contour = std::vector<Vec2>;

// Shoelace formula. In screen coordinates (y down), a positive area means the contour runs
// clockwise on screen. For example, (0,0), (1,0), (1,1), (0,1) gives cross terms 0, 1, 1, 0, so
// the area is 2/2 = 1.
double signed_area(const Contour& c) {
    double a = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const Vec2& p = c[i];
        const Vec2& q = c[(i + 1) % c.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

// A set of closed contours filled with the nonzero rule. Solid contours are
// stored with positive area and holes with negative area, so that any number
// of overlapping solids form their union and a hole cuts out of one solid.
struct Path {
    // Contours are implicitly closed: the last point joins the first. rasterize and stroke both
    // wrap with i + 1 mod size.
    std::vector<Contour> contours;

    // Any input direction is accepted: a negative-area contour is reversed so that every solid
    // winds +1. Contours with fewer than three points are dropped silently.
    Path& add(Contour c) {
        if (c.size() < 3) return *this;
        if (signed_area(c) < 0) std::reverse(c.begin(), c.end());
        contours.push_back(std::move(c));
        return *this;
    }
    // The mirror of add: holes are forced to negative area. Inside a hole lying within one solid,
    // the winding sums to 0 and the pixel stays empty.
    Path& add_hole(Contour c) {
        if (c.size() < 3) return *this;
        if (signed_area(c) > 0) std::reverse(c.begin(), c.end());
        contours.push_back(std::move(c));
        return *this;
    }
    // Copies contours as they are. Each keeps the orientation it was given when first added.
    Path& append(const Path& p) {
        contours.insert(contours.end(), p.contours.begin(), p.contours.end());
        return *this;
    }
};

// Calls emit(x, y, coverage) for every pixel the path touches, coverage being
// the share of a 4x4 grid of sample points inside the path.
template <typename Emit>
void rasterize(const Path& path, int w, int h, Emit&& emit) {
    // Every edge is stored top to bottom (y0 < y1). dir records whether the contour originally ran
    // downward (+1) or upward (−1), which is the edge's contribution to the winding number.
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    // The bounds come from every vertex, horizontal edges included, so they are the path's full
    // box.
    double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
    for (const Contour& c : path.contours) {
        for (size_t i = 0; i < c.size(); ++i) {
            const Vec2 a = c[i];
            const Vec2 b = c[(i + 1) % c.size()];
            min_x = std::min(min_x, a.x);
            max_x = std::max(max_x, a.x);
            min_y = std::min(min_y, a.y);
            max_y = std::max(max_y, a.y);
            // A horizontal edge can never cross a horizontal row of sample points, so it adds
            // nothing to the winding and is skipped.
            if (a.y == b.y) continue;
            if (a.y < b.y)
                edges.push_back({a.x, a.y, b.x, b.y, 1});
            else
                edges.push_back({b.x, b.y, a.x, a.y, -1});
        }
    }
    // Nothing to draw when every edge was horizontal, or when the path's box lies wholly off the
    // canvas.
    if (edges.empty()) return;
    // The pixel box of the path is clipped to the canvas. Every x and y later handed to emit
    // therefore lies inside it.
    const int px0 = std::max(0, static_cast<int>(std::floor(min_x)));
    const int px1 = std::min(w - 1, static_cast<int>(std::floor(max_x)));
    const int py0 = std::max(0, static_cast<int>(std::floor(min_y)));
    const int py1 = std::min(h - 1, static_cast<int>(std::floor(max_y)));
    if (px0 > px1 || py0 > py1) return;

    // Edges bucketed by the first pixel row they reach, then kept in an active list.
    std::vector<std::vector<int>> starts(py1 - py0 + 1);
    for (size_t i = 0; i < edges.size(); ++i) {
        // An edge that starts above the canvas joins the active list at the first canvas row.
        // Edges that end at or above py0, or start below py1, are never bucketed.
        const int row = std::max(py0, static_cast<int>(std::floor(edges[i].y0)));
        if (row <= py1 && edges[i].y1 > py0) starts[row - py0].push_back(static_cast<int>(i));
    }
    std::vector<int> active;
    // acc holds the number of inside samples per pixel in the current row, 0 to 16.
    std::vector<int> acc(px1 - px0 + 1);
    std::vector<std::pair<double, int>> xs;
    // Samples are indexed in quarter-pixel columns: sample k sits at x = (k + 0.5)/4. The range
    // [k_min, k_max) covers exactly the pixels px0 to px1.
    const int k_min = px0 * 4;
    const int k_max = (px1 + 1) * 4;
    for (int y = py0; y <= py1; ++y) {
        for (int idx : starts[y - py0]) active.push_back(idx);
        // An edge ending at or above the row's top cannot reach any of its samples, the first
        // being at y + 0.125, so it leaves the active list for good.
        active.erase(
            std::remove_if(active.begin(), active.end(), [&](int i) { return edges[i].y1 <= y; }),
            active.end());
        std::fill(acc.begin(), acc.end(), 0);
        bool any = false;
        for (int j = 0; j < 4; ++j) {
            // Four sample rows per pixel, at y + 0.125, 0.375, 0.625 and 0.875.
            const double sy = y + (j + 0.5) / 4.0;
            xs.clear();
            for (int i : active) {
                const Edge& e = edges[i];
                // The test is half-open [y0, y1). A vertex shared by two edges is therefore
                // counted once, and a vertex that is a local peak or valley is counted twice or
                // not at all, which keeps crossings paired.
                if (sy < e.y0 || sy >= e.y1) continue;
                const double t = (sy - e.y0) / (e.y1 - e.y0);
                xs.emplace_back(e.x0 + t * (e.x1 - e.x0), e.dir);
            }
            // Fewer than two crossings cannot bound an inside span.
            if (xs.size() < 2) continue;
            // Sorting by x gives spans between consecutive crossings. Ties are ordered by dir, and
            // a tie yields a zero-width span that adds nothing.
            std::sort(xs.begin(), xs.end());
            int winding = 0;
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                winding += xs[i].second;
                // The winding after crossing i holds for the whole gap up to crossing i + 1. Under
                // the nonzero rule, a zero winding means outside.
                if (winding == 0) continue;
                // Samples sit at (k + 0.5) / 4 for whole k; take those in [xa, xb).
                // Clamped as doubles first: far off-canvas crossings must not overflow int.
                const double lo = k_min, hi = k_max;
                // ceil(4x − 0.5) is the first sample at or right of x. For x = 10.3 it gives k =
                // 41, at 10.375. For xb = 10.9 it gives k1 = 44, so samples 41 to 43 are inside
                // and pixel 10 gets 3.
                int k0 = static_cast<int>(std::clamp(std::ceil(xs[i].first * 4 - 0.5), lo, hi));
                int k1 = static_cast<int>(std::clamp(std::ceil(xs[i + 1].first * 4 - 0.5), lo, hi));
                // A span narrower than the sample spacing, or wholly off the canvas after
                // clamping, covers no sample.
                if (k0 >= k1) continue;
                any = true;
                while (k0 < k1 && (k0 & 3) != 0) acc[k0 / 4 - px0]++, ++k0;
                while (k0 + 4 <= k1) acc[k0 / 4 - px0] += 4, k0 += 4;
                while (k0 < k1) acc[k0 / 4 - px0]++, ++k0;
            }
        }
        // A row whose samples all fell outside the path emits nothing.
        if (!any) continue;
        for (int x = px0; x <= px1; ++x) {
            // Each pixel is emitted once per row with its sample share. Up to 4 samples per sample
            // row, over 4 rows, gives at most 16/16 = 1.
            if (acc[x - px0] > 0) emit(x, y, acc[x - px0] / 16.0);
        }
    }
}

// A paint gives the straight-alpha colour at a point of the canvas.
using Paint = std::function<Color(double x, double y)>;

// A paint that ignores position. It captures the colour by value, so the caller's variable may go
// out of scope.
Paint solid(Color c) {
    return [c](double, double) { return c; };
}

// Fills a path. With paint_samples 2 the paint itself is averaged over a 2x2
// grid per pixel, which keeps fine procedural textures from aliasing.
void fill(Canvas& canvas, const Path& path, const Paint& paint, Blend mode = Blend::over,
          double opacity = 1.0, int paint_samples = 1) {
    // The coverage callback only reaches pixels inside the canvas. The paint is asked for
    // straight-alpha colour at pixel-centre coordinates, which is why the offsets are + 0.5.
    rasterize(path, canvas.width(), canvas.height(), [&](int x, int y, double cov) {
        Color c;
        if (paint_samples <= 1) {
            c = paint(x + 0.5, y + 0.5);
        } else {
            // Supersampled paint: n² samples on a regular sub-grid are averaged channel by
            // channel, alpha included. Scene::face_path passes 2, so each pixel samples its
            // material four times.
            Color sum = rgb(0, 0, 0, 0);
            const int n = paint_samples;
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const Color s = paint(x + (i + 0.5) / n, y + (j + 0.5) / n);
                    sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
                }
            }
            const double inv = 1.0 / (n * n);
            c = {sum.r * inv, sum.g * inv, sum.b * inv, sum.a * inv};
        }
        // Shape coverage and the caller's opacity multiply into the paint's own alpha inside
        // Canvas::blend.
        canvas.blend(x, y, c, cov * opacity, mode);
    });
}

// ---------------------------------------------------------------------------
// Shape builders

Contour ellipse(Vec2 c, double rx, double ry, double rotation = 0, int segments = 0) {
    // With no segment count given, it uses 1.5 per pixel of the larger radius, but at least 24.
    // For example, r = 230 gives 345 points and r = 5 gives 24.
    if (segments <= 0) segments = std::max(24, static_cast<int>(std::max(rx, ry) * 1.5));
    Contour out;
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    for (int i = 0; i < segments; ++i) {
        const double a = 2 * kPi * i / segments;
        const double x = rx * std::cos(a), y = ry * std::sin(a);
        // The ellipse is built around the origin, rotated by rotation, then moved to c. The first
        // point is the +x end of the rx axis.
        out.push_back({c.x + x * cr - y * sr, c.y + x * sr + y * cr});
    }
    return out;
}

// A circle is an ellipse with equal radii, and gets the same default segment count.
Contour circle(Vec2 c, double r) {
    return ellipse(c, r, r);
}

// r must not exceed half the rectangle's width or height, or the corner arcs cross.
Contour rounded_rect(double x0, double y0, double x1, double y1, double r) {
    Contour out;
    // Each corner gets at least 6 segments, or one per pixel of radius. rounded_rect(40, 56, 94,
    // 110, 16) makes 4 × 17 = 68 points.
    const int n = std::max(6, static_cast<int>(r));
    const Vec2 centres[4] = {
        {x1 - r, y0 + r}, {x1 - r, y1 - r}, {x0 + r, y1 - r}, {x0 + r, y0 + r}};
    // The corners are walked top-right, bottom-right, bottom-left, top-left, each arc sweeping a
    // quarter turn of increasing angle. On screen the outline therefore runs clockwise, and
    // Path::add keeps it as it is.
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i <= n; ++i) {
            const double a = -kPi / 2 + k * kPi / 2 + (kPi / 2) * i / n;
            out.push_back({centres[k].x + r * std::cos(a), centres[k].y + r * std::sin(a)});
        }
    }
    return out;
}

// Points along an arc; angles in radians, y downward, so positive turns clockwise on screen.
std::vector<Vec2> arc(Vec2 c, double r, double a0, double a1, int segments = 32) {
    std::vector<Vec2> out;
    for (int i = 0; i <= segments; ++i) {
        const double a = a0 + (a1 - a0) * i / segments;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// Samples B(t) = u²a + 2ut·ctrl + t²b at segments + 1 evenly spaced t, so both endpoints appear
// exactly.
std::vector<Vec2> quad_bezier(Vec2 a, Vec2 ctrl, Vec2 b, int segments = 32) {
    std::vector<Vec2> out;
    for (int i = 0; i <= segments; ++i) {
        const double t = static_cast<double>(i) / segments, u = 1 - t;
        out.push_back(a * (u * u) + ctrl * (2 * u * t) + b * (t * t));
    }
    return out;
}

// A thick line through the points with round caps and joins, added to path as
// a union of quads and discs.
void stroke(Path& path, const std::vector<Vec2>& pts, double width, bool closed = false) {
    // pts must hold at least one point. With an open line, n − 1 segments join consecutive points.
    // closed adds the segment from the last point back to the first.
    const double r = width / 2;
    const size_t n = pts.size();
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const Vec2 a = pts[i];
        const Vec2 b = pts[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        // Repeated points give zero-length segments with no direction. They are skipped, and the
        // point's disc still covers them.
        if (len <= 1e-9) continue;
        // nrm is the segment's left-hand normal scaled to half the width. The quad a ± nrm, b ±
        // nrm is the straight body of the stroke.
        const Vec2 nrm{-dy / len * r, dx / len * r};
        path.add({a + nrm, b + nrm, b - nrm, a - nrm});
    }
    // A disc at every point, with at least 16 segments or three per pixel of radius, rounds the
    // caps and fills the gaps at joins. Overlaps are harmless because all the pieces are solids
    // under the nonzero rule.
    for (const Vec2& p : pts) path.add(ellipse(p, r, r, 0, std::max(16, static_cast<int>(r * 3))));
}

// The path grown by t on every side: the shape itself plus a stroke of width 2t
// along each of its contours (holes shrink by t).
Path expand(const Path& path, double t) {
    // A stroke along a hole's edge adds +1 inside the hole's ring. There the outer solid's +1 and
    // the hole's −1 had cancelled, so the band becomes filled.
    Path out = path;
    for (const Contour& c : path.contours) stroke(out, c, 2 * t, true);
    return out;
}

// Affine map x' = a x + b y + e, y' = c x + d y + f.
struct Affine {
    // The defaults are the identity map.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Vec2 operator()(Vec2 p) const { return {a * p.x + b * p.y + e, c * p.x + d * p.y + f}; }
};
// Composes so that first is applied, then second. For example, then(rotate_about({0, 0}, θ),
// translate(45, 78)) turns a shape about the origin and then moves its origin to (45, 78).
Affine then(const Affine& first, const Affine& second) {
    return {second.a * first.a + second.b * first.c,
            second.a * first.b + second.b * first.d,
            second.c * first.a + second.d * first.c,
            second.c * first.b + second.d * first.d,
            second.a * first.e + second.b * first.f + second.e,
            second.c * first.e + second.d * first.f + second.f};
}
Affine translate(double x, double y) {
    return {1, 0, 0, 1, x, y};
}
// c is the fixed point. scale_about({64, 64}, −1, 1) maps x to 128 − x, a mirror about x = 64,
// which is how the right chevron is made from the left one.
Affine scale_about(Vec2 c, double sx, double sy) {
    return {sx, 0, 0, sy, c.x - sx * c.x, c.y - sy * c.y};
}
// With y pointing down, a positive angle turns clockwise on screen. For example, rotating the left
// chevron by π/2 about (64, 64) moves its tip from (44, 64) to (64, 44), so it points up.
Affine rotate_about(Vec2 c, double angle) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    return {cs, -sn, sn, cs, c.x - cs * c.x + sn * c.y, c.y - sn * c.x - cs * c.y};
}

// Each point is mapped on its own. A contour's role is read from its untransformed orientation and
// re-imposed by add or add_hole.
Path transformed(const Path& p, const Affine& m) {
    Path out;
    for (const Contour& c : p.contours) {
        Contour t;
        t.reserve(c.size());
        for (const Vec2& v : c) t.push_back(m(v));
        // A mirror flips orientation; restore the solid/hole sign each contour had.
        const bool hole = signed_area(c) < 0;
        if (hole)
            out.add_hole(std::move(t));
        else
            out.add(std::move(t));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Blur and other whole-canvas passes (rooms are opaque, so straight colour)

void box_blur(std::vector<Color>& buf, int w, int h, int radius) {
    // Separable box filter: a horizontal pass into tmp, then a vertical pass back into buf, each
    // averaging 2·radius + 1 samples. Indices past the edge are clamped, which repeats the border
    // pixel. Two calls in a row give a tent-shaped kernel. For example, radius 2 averages 5 pixels
    // with weight 1/5 each.
    std::vector<Color> tmp(buf.size());
    const double inv = 1.0 / (2 * radius + 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Color s = rgb(0, 0, 0, 0);
            for (int k = -radius; k <= radius; ++k) {
                const Color& c = buf[y * w + std::clamp(x + k, 0, w - 1)];
                s = {s.r + c.r, s.g + c.g, s.b + c.b, s.a + c.a};
            }
            tmp[y * w + x] = {s.r * inv, s.g * inv, s.b * inv, s.a * inv};
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Color s = rgb(0, 0, 0, 0);
            for (int k = -radius; k <= radius; ++k) {
                const Color& c = tmp[std::clamp(y + k, 0, h - 1) * w + x];
                s = {s.r + c.r, s.g + c.g, s.b + c.b, s.a + c.a};
            }
            buf[y * w + x] = {s.r * inv, s.g * inv, s.b * inv, s.a * inv};
        }
    }
}

// ---------------------------------------------------------------------------
// Saving

struct SurfaceDeleter {
    // Lets unique_ptr free SDL surfaces. to_surface's null result is never passed to it.
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Clamps first, so out-of-range light from bloom or emissive faces saturates at 0 or 255. Then it
// rounds half away from zero: 0.5 × 255 = 127.5 becomes 128.
uint8_t to_byte(double v) {
    return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0));
}

SurfacePtr to_surface(const Canvas& canvas) {
    // SDL_PIXELFORMAT_RGBA32 names the byte order R, G, B, A in memory on any host, which matches
    // the four bytes written per pixel below.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, canvas.width(), canvas.height(), 32,
                                                SDL_PIXELFORMAT_RGBA32));
    // On failure the null pointer is returned as it is. Both save functions check for it.
    if (!s) return s;
    for (int y = 0; y < canvas.height(); ++y) {
        // Rows advance by pitch, which can be larger than width × 4.
        auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < canvas.width(); ++x) {
            // Pixels are written straight-alpha: Canvas::get undoes the premultiplication first,
            // as PNG expects.
            const Color c = canvas.get(x, y);
            row[x * 4 + 0] = to_byte(c.r);
            row[x * 4 + 1] = to_byte(c.g);
            row[x * 4 + 2] = to_byte(c.b);
            row[x * 4 + 3] = to_byte(c.a);
        }
    }
    return s;
}

// Reports each file on standard output, or the reason it failed on standard error. The result
// feeds main's exit status.
bool save_png(const Canvas& canvas, const std::string& path) {
    SurfacePtr s = to_surface(canvas);
    if (!s || IMG_SavePNG(s.get(), path.c_str()) != 0) {
        std::fprintf(stderr, "make_art: cannot write %s: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

// Same as save_png, for JPEG. quality is SDL_image's 0–100 setting, and alpha is dropped in the
// encoding.
bool save_jpg(const Canvas& canvas, const std::string& path, int quality) {
    SurfacePtr s = to_surface(canvas);
    if (!s || IMG_SaveJPG(s.get(), path.c_str(), quality) != 0) {
        std::fprintf(stderr, "make_art: cannot write %s: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

// ===========================================================================
// Indicator icons
//
// Each icon is one or more layers. A layer is a pale shape with a dark rim
// grown around it and dark details on top; a soft dark halo under the whole
// icon keeps it readable over bright and busy pictures alike.

constexpr int kIcon = 128;
constexpr double kRim = 4.0;  // dark outline at 128 px; 2 px once shown at 64x64
// The one dark colour of the icons: rims, halo and most details use it.
const Color kInk = rgb(0.07, 0.08, 0.10);

// A part of a layer filled flat in one colour on top of the pale shape.
struct Detail {
    Path path;
    Color color;
};

// shape is filled pale and also grown by kRim for the dark rim. details are drawn over the shape,
// in order.
struct Layer {
    Path shape;
    std::vector<Detail> details;
};

// Moves the shape and every detail with the same map, so details stay registered. Colours are
// unchanged.
Layer transformed(const Layer& l, const Affine& m) {
    Layer out{transformed(l.shape, m), {}};
    for (const Detail& d : l.details) out.details.push_back({transformed(d.path, m), d.color});
    return out;
}

// A vertical gradient: pure white down to y = 12, pale blue from y = 122, linear between. At y =
// 67 it is an even mix.
Paint pale_fill() {
    return [](double, double y) {
        return mix(rgb(1.0, 1.0, 1.0), rgb(0.80, 0.86, 0.93), clamp01((y - 12) / 110));
    };
}

// Drawing order is halo, then, layer by layer, rim, shape and details. In a combined icon the
// second layer's rim therefore cuts into the first layer where they meet.
Canvas render_icon(const std::vector<Layer>& layers) {
    Canvas icon(kIcon, kIcon);

    // Halo: the union of the rims, blurred, as a translucent dark shadow.
    Canvas mask(kIcon, kIcon);
    // The mask is opaque white wherever any grown shape reaches. Only its alpha is used below.
    for (const Layer& l : layers) fill(mask, expand(l.shape, kRim), solid(rgb(1, 1, 1)));
    std::vector<Color> halo(kIcon * kIcon);
    for (int y = 0; y < kIcon; ++y)
        for (int x = 0; x < kIcon; ++x) halo[y * kIcon + x] = mask.get(x, y);
    // Two radius-2 passes spread the halo about four pixels past the rims.
    box_blur(halo, kIcon, kIcon, 2);
    box_blur(halo, kIcon, kIcon, 2);
    for (int y = 0; y < kIcon; ++y) {
        for (int x = 0; x < kIcon; ++x) {
            // Shifted one pixel down so it reads as a shadow rather than a blur.
            const int sy = std::max(0, y - 1);
            // The halo is at most 55 % of ink. Values under 0.004 are skipped, so the fully
            // transparent background around the halo stays untouched.
            const double a = halo[sy * kIcon + x].a * 0.55;
            if (a > 0.004) icon.blend(x, y, kInk, a);
        }
    }

    for (const Layer& l : layers) {
        // The rim is the grown shape in ink. Filling the shape over it leaves a kRim-wide dark
        // band showing only outside.
        fill(icon, expand(l.shape, kRim), solid(kInk));
        fill(icon, l.shape, pale_fill());
        for (const Detail& d : l.details) fill(icon, d.path, solid(d.color));
    }
    return icon;
}

// One left-pointing chevron drawn as a 24-pixel polyline with round ends. write_icons mirrors and
// rotates it into the other three directions.
Layer chevron_left_layer() {
    Layer l;
    stroke(l.shape, {{82, 26}, {44, 64}, {82, 102}}, 24);
    return l;
}

// A broad arrow whose shaft narrows toward the head, as if painted on the
// floor and running into the picture.
Layer arrow_forward_layer() {
    Layer l;
    // The tip is at (64, 12) and the shoulders at y = 58. The shaft spans 48–80 at the head but
    // 38–90 at the bottom edge.
    l.shape.add({{64, 12}, {106, 58}, {80, 58}, {90, 116}, {38, 116}, {48, 58}, {22, 58}});
    // A faint centre line gives the floor arrow some depth.
    l.details.push_back(
        {Path().add({{63, 30}, {65, 30}, {66, 104}, {62, 104}}), rgb(0.62, 0.70, 0.80)});
    return l;
}

// A U-turn: up, over and back down into an arrow head.
Layer arrow_backward_layer() {
    Layer l;
    // The U-turn runs up the right leg from (90, 106) to (90, 54), over an arc to (50, 54), and
    // down to (50, 76), where the head's base lies.
    std::vector<Vec2> line{{90, 106}, {90, 54}};
    for (const Vec2& p : arc({70, 54}, 20, 0, -kPi, 24)) line.push_back(p);
    line.push_back({50, 76});
    stroke(l.shape, line, 18);
    // A triangular head pointing down at (50, 112), joined to the stroke by the nonzero union.
    l.shape.add({{24, 72}, {76, 72}, {50, 112}});
    return l;
}

Layer arrow_double_layer() {
    Layer l;
    // Two arrows side by side: the left one points up with its tip at (42, 12), the right one
    // points down with its tip at (86, 116).
    l.shape.add({{42, 12}, {66, 46}, {50, 46}, {50, 116}, {34, 116}, {34, 46}, {18, 46}});
    l.shape.add({{86, 116}, {110, 82}, {94, 82}, {94, 12}, {78, 12}, {78, 82}, {62, 82}});
    return l;
}

Layer eye_layer() {
    Layer l;
    Contour almond;
    // Two quadratic curves, bulging up to a control point at y = 10 and down to one at y = 118,
    // meet at (12, 64) and (116, 64).
    for (const Vec2& p : quad_bezier({12, 64}, {64, 10}, {116, 64}, 40)) almond.push_back(p);
    for (const Vec2& p : quad_bezier({116, 64}, {64, 118}, {12, 64}, 40)) almond.push_back(p);
    // The second curve ends where the first began, so that repeated point is removed. The repeated
    // (116, 64) in the middle stays, but it forms a zero-length edge that the rasteriser skips as
    // horizontal.
    almond.pop_back();
    l.shape.add(almond);
    // Nested discs are painted outer to inner: an ink ring of radius 23, a blue iris of 16.5, an
    // ink pupil of 8.5, and a white highlight offset up and right.
    l.details.push_back({Path().add(circle({64, 64}, 23)), kInk});
    l.details.push_back({Path().add(circle({64, 64}, 16.5)), rgb(0.38, 0.60, 0.84)});
    l.details.push_back({Path().add(circle({64, 64}, 8.5)), kInk});
    l.details.push_back({Path().add(circle({71, 57}, 5)), rgb(1, 1, 1)});
    return l;
}

// An open hand, palm toward the viewer, fingers up.
Layer hand_layer() {
    Layer l;
    // Palm from (40, 56) to (94, 110). The finger strokes start inside it, so their round ends
    // merge into it.
    l.shape.add(rounded_rect(40, 56, 94, 110, 16));
    stroke(l.shape, {{48, 62}, {48, 26}}, 14);      // index
    stroke(l.shape, {{62.5, 62}, {62.5, 18}}, 14);  // middle
    stroke(l.shape, {{77, 62}, {77, 23}}, 14);      // ring
    stroke(l.shape, {{90, 66}, {90, 36}}, 12);      // little finger
    stroke(l.shape, {{46, 92}, {22, 62}}, 15);      // thumb
    // Dark creases between the fingers, down to the palm.
    Path creases;
    // Each crease sits halfway between neighbouring finger centrelines: (48 + 62.5)/2 = 55.25,
    // (62.5 + 77)/2 = 69.75 and (77 + 90)/2 = 83.5.
    stroke(creases, {{55.25, 40}, {55.25, 66}}, 2.6);
    stroke(creases, {{69.75, 38}, {69.75, 66}}, 2.6);
    stroke(creases, {{83.5, 48}, {83.5, 68}}, 2.6);
    l.details.push_back({creases, kInk});
    return l;
}

// Two shoe prints, walking up the picture.
Layer footsteps_layer() {
    Layer l;
    // Each print is a sole above and a heel below the origin, turned by angle and moved to at.
    // −0.16 turns the lower print anticlockwise on screen and 0.16 turns the upper one clockwise.
    auto print = [&](Vec2 at, double angle) {
        const Affine m = then(rotate_about({0, 0}, angle), translate(at.x, at.y));
        Path p;
        p.add(ellipse({0, -13}, 14, 21));
        p.add(ellipse({0, 23}, 10.5, 11));
        l.shape.append(transformed(p, m));
    };
    print({45, 78}, -0.16);
    print({83, 46}, 0.16);
    return l;
}

// Both layers are shrunk to 68 % about the icon centre (128 px becomes about 87). The eye then
// moves so its centre lands at (44, 40), and the other layer's centre lands at (84, 82).
std::vector<Layer> combined(const Layer& eye, const Layer& other) {
    const double s = 0.68;
    Affine to_top_left = then(scale_about({64, 64}, s, s), translate(-20, -24));
    Affine to_bottom_right = then(scale_about({64, 64}, s, s), translate(20, 18));
    return {transformed(eye, to_top_left), transformed(other, to_bottom_right)};
}

// Builds the base layers once and reuses them in the single and combined icons.
bool write_icons(const std::string& dir) {
    const Vec2 mid{kIcon / 2.0, kIcon / 2.0};
    const Layer left = chevron_left_layer();
    // Mirroring about x = 64 turns the left chevron into the right one. transformed restores the
    // contour orientation the mirror reversed.
    const Layer right = transformed(left, scale_about(mid, -1, 1));
    const Layer up = transformed(left, rotate_about(mid, kPi / 2));
    const Layer down = transformed(left, rotate_about(mid, -kPi / 2));
    const Layer eye = eye_layer();
    const Layer hand = hand_layer();
    const Layer feet = footsteps_layer();

    // Twelve icons. Each name becomes dir/name.png.
    const std::vector<std::pair<std::string, std::vector<Layer>>> icons = {
        {"chevron_left", {left}},
        {"chevron_right", {right}},
        {"chevron_up", {up}},
        {"chevron_down", {down}},
        {"arrow_forward", {arrow_forward_layer()}},
        {"arrow_backward", {arrow_backward_layer()}},
        {"arrow_double", {arrow_double_layer()}},
        {"look", {eye}},
        {"use", {hand}},
        {"lookuse", combined(eye, hand)},
        {"go", {feet}},
        {"lookgo", combined(eye, feet)},
    };
    bool ok = true;
    for (const auto& [name, layers] : icons) {
        // save_png is evaluated before && ok, so every icon is attempted even after a failure, and
        // ok records any failure.
        ok = save_png(render_icon(layers), dir + "/" + name + ".png") && ok;
    }
    return ok;
}

// ===========================================================================
// Room pictures
//
// Each room is a small 3D scene: planar faces in camera space (x right, y up,
// z into the picture; the eye at the origin) projected onto the picture. A
// face is filled through its outline, and its paint casts the pixel's ray back
// onto the face's plane, so textures and lighting are evaluated on the true
// surface point and come out in perspective.

constexpr int kPicW = 1280;
constexpr int kPicH = 800;
// The engine stretches pictures to a 1024x768 window: a picture pixel ends up
// 0.8 wide and 0.96 tall. Projecting with a horizontal focal length 1.2 times
// the vertical one makes round things round again in the window.
constexpr int kWinW = 1024;
constexpr int kWinH = 768;
// 1024/1280 = 0.8 and 768/800 = 0.96, the stretch of a picture pixel in the window.
constexpr double kWinScaleX = static_cast<double>(kWinW) / kPicW;
constexpr double kWinScaleY = static_cast<double>(kWinH) / kPicH;
// 0.96/0.8 = 1.2, the factor by which horizontal distances are widened when projecting.
constexpr double kAspect = kWinScaleY / kWinScaleX;

// A pinhole at the origin looking down +z, with the principal point at (cx, cy) in picture pixels.
struct Camera {
    double f = 700;  // vertical focal length in picture pixels
    double cx = kPicW / 2.0;
    double cy = kPicH / 2.0;

    // Perspective divide by depth. For example, with f = 700, (1, 0, 5) lands 700 × 1.2 × 1/5 =
    // 168 px right of cx, at x = 808. p.z must be positive, which Scene::project ensures by
    // clipping.
    Vec2 project(Vec3 p) const { return {cx + f * kAspect * p.x / p.z, cy - f * p.y / p.z}; }
    // The inverse of project at depth 1. ray(808, cy) is (0.2, 0, 1), and 5 times that is the
    // point (1, 0, 5) again.
    Vec3 ray(double px, double py) const { return {(px - cx) / (f * kAspect), -(py - cy) / f, 1}; }
};

struct Light {
    Vec3 pos;
    Color color;
    double power = 1;
    double falloff = 0.1;  // 1 / (1 + falloff d^2)
};

// occlusion only scales the ambient term. Values above 1 brighten a surface that direct light
// barely reaches, as the ceilings use.
struct Surface {
    Color albedo;
    double specular = 0;  // strength of a Blinn-Phong highlight
    double shininess = 24;
    double occlusion = 1;  // 1 = open, lower in corners
};

// Draws onto a borrowed canvas, which must outlive the scene. Several scenes can share one canvas,
// each with its own lighting. Faces are shaded when they are drawn, so lights and ambient must be
// set before the faces that should see them.
class Scene {
  public:
    Scene(Canvas& canvas, Camera cam) : canvas_(canvas), cam_(cam) {}

    Canvas& canvas() { return canvas_; }
    const Camera& camera() const { return cam_; }

    Color ambient = rgb(0.25, 0.25, 0.25);
    std::vector<Light> lights;
    double fog = 0.02;  // exponential darkening with distance
    Color fog_color = rgb(0.05, 0.04, 0.03);

    // Lambert diffuse per light, scaled by attenuation, plus a Blinn-Phong highlight that adds the
    // light's colour untinted by the albedo. Lights behind the surface are skipped, and there are
    // no shadows. Fog then mixes toward fog_color by exp(−fog·distance). For example, fog 0.035 at
    // 10 m keeps 70 % of the surface colour.
    Color shade(Vec3 p, Vec3 n, const Surface& s) const {
        Color sum = ambient * s.occlusion;
        Color gloss = rgb(0, 0, 0);
        // The eye is at the origin, so the direction from p to the eye is −p.
        const Vec3 view = normalized(p * -1.0);
        for (const Light& l : lights) {
            Vec3 to = l.pos - p;
            const double d2 = dot(to, to);
            to = to * (1.0 / std::sqrt(d2));
            const double ndl = dot(n, to);
            if (ndl <= 0) continue;
            const double att = l.power / (1 + l.falloff * d2);
            sum = sum + l.color * (ndl * att);
            if (s.specular > 0) {
                const Vec3 half = normalized(to + view);
                gloss = gloss + l.color * (s.specular * att *
                                           std::pow(std::max(0.0, dot(n, half)), s.shininess));
            }
        }
        Color c = modulate(s.albedo, sum) + gloss;
        const double f = std::exp(-fog * length(p));
        return mix(fog_color, c, f);
    }

    // The outline of a camera-space polygon, clipped to the space in front of the eye.
    Contour project(const std::vector<Vec3>& poly) const {
        // Clips against the single plane z = 0.05, in the Sutherland–Hodgman manner. Inside
        // vertices are kept, and a crossing point is added wherever an edge changes side. For
        // example, with a.z = −1 and b.z = 1, t = 1.05/2 = 0.525, which lands at z = 0.05.
        const double near_z = 0.05;
        std::vector<Vec3> clipped;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Vec3 a = poly[i];
            const Vec3 b = poly[(i + 1) % poly.size()];
            const bool ina = a.z >= near_z, inb = b.z >= near_z;
            if (ina) clipped.push_back(a);
            if (ina != inb) clipped.push_back(lerp(a, b, (near_z - a.z) / (b.z - a.z)));
        }
        Contour out;
        for (const Vec3& v : clipped) out.push_back(cam_.project(v));
        return out;
    }

    // Point of the plane (through p0 with normal n) seen at a picture position.
    Vec3 on_plane(Vec3 p0, Vec3 n, double px, double py) const {
        // Ray–plane intersection: t = (n·p0)/(n·d), and the point is d·t.
        const Vec3 d = cam_.ray(px, py);
        const double den = dot(n, d);
        // A ray parallel to the plane has no hit. p0 is returned so the material still gets a
        // point on the face.
        if (std::abs(den) < 1e-12) return p0;
        double t = dot(n, p0) / den;
        // A hit behind or almost at the eye is pushed far along the ray, so the material sees a
        // distant point instead of one behind the camera.
        if (t < 0.05) t = 1e4;
        return d * t;
    }

    // Fills a planar polygon. material(p, n) gives the final colour at the
    // surface point p, n being the face normal turned toward the eye.
    using Material = std::function<Color(Vec3 p, Vec3 n)>;
    // A face with no holes. See face_path.
    void face(const std::vector<Vec3>& poly, const Material& material, double opacity = 1,
              Blend mode = Blend::over) {
        face_path(poly, {}, material, opacity, mode);
    }

    // As face, with holes cut out (each hole a polygon in the same plane).
    void face_path(const std::vector<Vec3>& poly, const std::vector<std::vector<Vec3>>& holes,
                   const Material& material, double opacity = 1, Blend mode = Blend::over) {
        // Newell's method: summing these cross terms over the edges gives a normal even for
        // concave or slightly non-planar polygons.
        Vec3 n{0, 0, 0};
        for (size_t i = 0; i < poly.size(); ++i) {
            const Vec3 a = poly[i], b = poly[(i + 1) % poly.size()];
            n = n + Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x),
                         (a.x - b.x) * (a.y + b.y)};
        }
        n = normalized(n);
        const Vec3 p0 = poly[0];
        // The vector from p0 to the eye is −p0. A positive n·p0 means the normal faces away, so it
        // is flipped. Double-sided faces thus always shade their visible side.
        if (dot(n, p0) > 0) n = n * -1.0;
        Path path;
        path.add(project(poly));
        // Holes are projected the same way and forced to negative orientation.
        for (const auto& h : holes) path.add_hole(project(h));
        // material is captured by reference. That is safe here only because fill runs to
        // completion before face_path returns.
        fill(
            canvas_, path, [&](double x, double y) { return material(on_plane(p0, n, x, y), n); },
            mode, opacity, 2);
    }

    // Visible faces of an axis-aligned box; material gets the outward normal.
    void box(Vec3 lo, Vec3 hi, const Material& material) {
        // Corners 0–3 lie on the near (lo.z) face and 4–7 on the far (hi.z) face.
        const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                           {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                           {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        // Each face lists its corners so that it pairs with the outward normal at the same index
        // below.
        const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7},
                                 {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
        const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0},
                                 {1, 0, 0},  {0, 1, 0}, {0, -1, 0}};
        for (int f = 0; f < 6; ++f) {
            const Vec3 p = c[faces[f][0]];
            // Back-face culling: the face is kept only when its outward normal points toward the
            // eye. A box's front faces do not overlap in projection, so their order does not
            // matter. Overlap between separate boxes is settled by drawing order alone.
            if (dot(normals[f], p) >= 0) continue;  // facing away from the eye
            face({c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]]}, material);
        }
    }

    // Picture-space bounding box of camera-space points, as window pixels.
    void report(const char* room, const char* what, const std::vector<Vec3>& pts) const {
        // A bounding box of the projected points, scaled to window pixels. floor and ceil make it
        // enclose the object. The lines printed under main's header give object boxes in the
        // 1024×768 window.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Vec3& p : pts) {
            const Vec2 q = cam_.project(p);
            x0 = std::min(x0, q.x);
            y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x);
            y1 = std::max(y1, q.y);
        }
        std::printf("  %s %-10s window [%d, %d, %d, %d]\n", room, what,
                    static_cast<int>(std::floor(x0 * kWinScaleX)),
                    static_cast<int>(std::floor(y0 * kWinScaleY)),
                    static_cast<int>(std::ceil(x1 * kWinScaleX)),
                    static_cast<int>(std::ceil(y1 * kWinScaleY)));
    }

  private:
    // A reference, so drawing goes straight into the caller's canvas.
    Canvas& canvas_;
    Camera cam_;
};

using Material = Scene::Material;

// A material of a fixed surface lit by the scene.
Material lit(const Scene& scene, Surface s) {
    // The scene is captured by reference and must outlive the material. Its lights are read each
    // time the material is called.
    return [&scene, s](Vec3 p, Vec3 n) { return scene.shade(p, n, s); };
}

// A material whose surface depends on the point.
Material lit(const Scene& scene, std::function<Surface(Vec3 p)> surface) {
    // For textured surfaces: surface(p) chooses albedo, gloss and occlusion for each point before
    // shading.
    return [&scene, surface](Vec3 p, Vec3 n) { return scene.shade(p, n, surface(p)); };
}

// Unlit colour, for lamps, sky and anything that gives light.
Material emissive(std::function<Color(Vec3 p)> color) {
    // Ignores the normal, the lights and fog, so lamp glass, windows and the sky keep exactly
    // their given colour.
    return [color](Vec3 p, Vec3) { return color(p); };
}

// Coordinates of p in a rectangle's frame: u along origin->u_end, v along origin->v_end, both 0..1.
struct Frame {
    // Frame axes are assumed perpendicular. uv projects onto each axis separately and would skew
    // otherwise. Every rectangle here is built with origin at the top-left corner, u running right
    // and v running down.
    Vec3 origin, u_end, v_end;
    Vec2 uv(Vec3 p) const {
        const Vec3 du = u_end - origin, dv = v_end - origin;
        return {dot(p - origin, du) / dot(du, du), dot(p - origin, dv) / dot(dv, dv)};
    }
    // Linear in u and v. Values outside 0..1 extend the frame's plane past its corners.
    Vec3 at(double u, double v) const {
        return origin + (u_end - origin) * u + (v_end - origin) * v;
    }
    // Corners in the order (u0, v0), (u1, v0), (u1, v1), (u0, v1): a closed quad on the frame's
    // plane.
    std::vector<Vec3> quad(double u0, double v0, double u1, double v1) const {
        return {at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
    }
};

// A disc of radius r around c in the plane spanned by unit vectors a and b.
std::vector<Vec3> disc3(Vec3 c, Vec3 a, Vec3 b, double r, int segments = 48) {
    // a and b should be perpendicular unit vectors, or the disc comes out as an ellipse.
    std::vector<Vec3> out;
    for (int i = 0; i < segments; ++i) {
        const double t = 2 * kPi * i / segments;
        out.push_back(c + a * (r * std::cos(t)) + b * (r * std::sin(t)));
    }
    return out;
}

// Additive soft light around a picture point: the glow of a lamp or window.
void glow(Canvas& canvas, Vec2 c, double radius, Color color, double strength) {
    // The horizontal radius is widened by kAspect so the glow is round in the window. Intensity is
    // (1 − d)^2.2 times strength, added onto the canvas. For example, halfway out, 0.5^2.2 ≈ 0.22.
    const double rx = radius * kAspect, ry = radius;
    Path p;
    p.add(ellipse(c, rx, ry));
    fill(
        canvas, p,
        [&](double x, double y) {
            const double dx = (x - c.x) / rx, dy = (y - c.y) / ry;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double k = std::pow(std::max(0.0, 1 - d), 2.2);
            return with_alpha(color, k * strength);
        },
        Blend::add);
}

// The finishing passes that make a render read as a photograph: bloom around
// bright areas, a gentle tone curve, vignetting and film grain.
void develop(Canvas& canvas, uint32_t seed, double bloom = 0.35, double grain = 0.035) {
    // Bright pass: only luminance above 0.72 feeds the bloom. k scales the pixel to that excess.
    // For example, luminance 0.9 gives k = 0.18/0.9 = 0.2.
    const int w = canvas.width(), h = canvas.height();
    std::vector<Color> bright(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color c = canvas.get(x, y);
            const double lum = 0.3 * c.r + 0.55 * c.g + 0.15 * c.b;
            const double k = std::max(0.0, lum - 0.72) / std::max(lum, 1e-6);
            bright[y * w + x] = {c.r * k, c.g * k, c.b * k, 1};
        }
    }
    // wide is copied before bright is blurred, so both blurs start from the same bright pass.
    std::vector<Color> wide = bright;
    // Two passes of radius 6 give a tight halo, and two of radius 24 a broad one. They are added
    // at bloom and 0.8·bloom strength.
    box_blur(bright, w, h, 6);
    box_blur(bright, w, h, 6);
    box_blur(wide, w, h, 24);
    box_blur(wide, w, h, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Color c = canvas.get(x, y);
            const Color b1 = bright[y * w + x], b2 = wide[y * w + x];
            c = c + b1 * bloom + b2 * (bloom * 0.8);
            // Soft shoulder so highlights roll off instead of clipping hard.
            auto curve = [](double v) { return v <= 0 ? 0 : 1 - std::exp(-v * 1.25) * 0.98; };
            c = {curve(c.r), curve(c.g), curve(c.b), 1};
            const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
            // 1 at the centre, falling toward the corners. At a corner the inner term is 0.7 + 0.9
            // = 1.6, giving 1 − 0.28 × 1.6^1.3 ≈ 0.48.
            const double vig = 1 - 0.28 * std::pow(dx * dx * 0.7 + dy * dy * 0.9, 1.3);
            c = c * vig;
            // Grain is a per-pixel hash plus a smoother half-resolution value noise, both keyed by
            // seed. The same seed always gives the same grain. Red, green and blue get slightly
            // different amounts.
            const double n = (hash01(x, y, static_cast<int>(seed)) - 0.5) * 2 * grain +
                             (value_noise(x * 0.5, y * 0.5, seed) - 0.5) * grain * 0.6;
            c = {c.r + n, c.g + n * 0.95, c.b + n * 1.05, 1};
            // Stored opaque. Grain can push a channel just outside [0, 1], and to_byte clamps it.
            canvas.set(x, y, c);
        }
    }
}

// ---------------------------------------------------------------------------
// Procedural surfaces

// Floor boards running along `along`, laid side by side across `across`.
Color floorboards(double along, double across, double width, Color light, Color dark, double fade) {
    // across/width picks the plank, and fb is the position across it. For example, width 0.15 with
    // across 5.3 gives plank 35 with fb ≈ 0.33.
    const double fi = std::floor(across / width);
    const int plank = static_cast<int>(fi);
    const double fb = across / width - fi;
    const double len = 1.9;
    // Each plank slides by its own hashed share of the 1.9 m board length, so end joints stagger
    // from plank to plank.
    const double shifted = along + hash01(plank, 7) * len;
    const int piece = static_cast<int>(std::floor(shifted / len));
    const double fa = shifted / len - piece;
    // Tone per board piece, between 25 % and 85 % of the way from dark to light.
    Color c = mix(dark, light, 0.25 + 0.6 * hash01(plank, piece, 3));
    const double grain = fbm(along * 2.5, across * 60 + plank * 3.1, 0, 3);
    const double streak = 0.5 + 0.5 * std::sin((across * 90 + grain * 9) + plank);
    c = c * (0.86 + 0.14 * grain + 0.06 * streak);
    const double seam_w = 0.05 * fade;
    const double seam =
        std::max(1 - smoothstep(0, seam_w, std::min(fb, 1 - fb)),
                 (1 - smoothstep(0, seam_w * 0.15, std::min(fa, 1 - fa) * len / width)) * 0.8);
    return c * (1 - 0.55 * seam);
}

// Rough plaster or paint: a fine, uneven mottle.
double mottle(Vec3 p, double scale = 6) {
    // Four octaves at the given scale, in [0, 1]. Callers use it as a ±few-percent brightness
    // factor.
    return fbm(p.x * scale, p.y * scale, p.z * scale, 4);
}

// A painted landscape in canvas coordinates (u right, v down, both 0..1).
Color landscape(double u, double v) {
    // v runs down the canvas. Later bands overwrite earlier ones: sky, far ridge, near ridge,
    // lake, trees, then a brush-stroke shading of everything.
    const double brush = fbm(u * 40, v * 40, 5, 3);
    const double horizon = 0.56;
    Color c;
    if (v < horizon) {
        c = mix(rgb(0.30, 0.45, 0.68), rgb(0.95, 0.80, 0.58), std::pow(v / horizon, 1.6));
        // Distance to the sun with the vertical stretched by 1.6. The disc edge softens between
        // 0.04 and 0.07, and a warm haze adds out to 0.25.
        const double sun = std::hypot(u - 0.68, (v - 0.36) * 1.6);
        c = mix(c, rgb(1.0, 0.93, 0.70), 1 - smoothstep(0.04, 0.07, sun));
        c = c + rgb(0.25, 0.18, 0.08) * std::max(0.0, 0.25 - sun) * 1.2;
        const double cloud = smoothstep(0.55, 0.75, fbm(u * 5, v * 14, 2, 4));
        c = mix(c, rgb(0.96, 0.90, 0.86), cloud * 0.7 * (1 - v / horizon));
    }
    // far_ridge lies within [0.33, 0.46]. Every v below the 0.56 horizon, which the sky branch
    // skips, is therefore repainted by the ridge.
    const double far_ridge = 0.46 - 0.13 * fbm(u * 3.5, 1.5, 9, 4);
    if (v > far_ridge) c = mix(rgb(0.42, 0.46, 0.60), rgb(0.55, 0.57, 0.66), (v - far_ridge) * 4);
    const double near_ridge = 0.60 - 0.08 * fbm(u * 5 + 3, 4.5, 1, 3) - 0.06 * std::sin(u * 3);
    if (v > near_ridge)
        c = mix(rgb(0.25, 0.36, 0.18), rgb(0.38, 0.44, 0.20), fbm(u * 9, v * 9, 4, 3));
    // v above 0.74 is lake. The near shore darkens between 0.9 and 0.97.
    if (v > 0.74) {
        // A lake that mirrors the sky, broken by ripples.
        const double ripple = 0.5 + 0.5 * std::sin(v * 160 + fbm(u * 12, v * 30, 1, 2) * 6);
        c = mix(rgb(0.50, 0.58, 0.70), rgb(0.80, 0.74, 0.62), 0.3 + 0.3 * ripple);
        if (v > 0.9) c = mix(c, rgb(0.30, 0.28, 0.16), smoothstep(0.9, 0.97, v));
    }
    // Dark trees along the near shore.
    const double tree_line =
        0.74 - 0.07 * std::pow(fbm(u * 22, 2.0, 3, 3), 2.0) * (u < 0.45 ? 1.6 : 0.5);
    if (v > tree_line && v < 0.745) c = mix(c, rgb(0.10, 0.16, 0.08), 0.85);
    return c * (0.9 + 0.2 * brush);
}

// Wooden wall panelling below a chair rail: stiles every `pitch` along the
// wall, a raised panel between them with a bevelled edge.
Color wainscot(double along, double y, double rail_y, double floor_y) {
    // The wall repeats in 0.8 m bays. fu is the position inside the current bay, measured from its
    // left stile.
    const double pitch = 0.8;
    const double fu = fract(along / pitch) * pitch;  // position inside one bay, metres
    const Color wood = rgb(0.34, 0.21, 0.12);
    const double grain = fbm(along * 3, y * 40, 1, 3);
    Color c = wood * (0.85 + 0.25 * grain);
    const double stile = 0.09, rail = 0.10;
    const double u0 = stile, u1 = pitch - stile * 0.0 - 0.0;
    // The panel runs from 0.16 m above the floor up to 0.10 m below the chair rail.
    const double v0 = floor_y + 0.16, v1 = rail_y - rail;
    const bool inside = fu > u0 && fu < u1 && y > v0 && y < v1;
    if (inside) {
        const double d = std::min({fu - u0, u1 - fu, y - v0, v1 - y});
        // Within 0.03 m of the panel edge is bevel. The nearest edge decides the shade: top
        // lighter, bottom darker, sides in between.
        if (d < 0.03) {
            // Bevel: lit from above, so the upper slope is lighter.
            const bool upper = (v1 - y) <= d + 1e-9;
            const bool lower = (y - v0) <= d + 1e-9;
            c = c * (upper ? 1.25 : (lower ? 0.65 : 0.85));
        } else {
            c = c * 1.05;
        }
    } else if (std::abs(fu - u0) < 0.006 || std::abs(y - v1) < 0.006) {
        c = c * 0.6;
    }
    return c;
}

// A six-panel door leaf at (u, v) metres from its top-left corner.
Color panelled_door(double u, double v, double width, Color wood) {
    // width is the leaf's width in metres. u and v count from the top-left, so v grows downward.
    Color c = wood * (0.85 + 0.25 * fbm(u * 4, v * 30, 8, 3));
    const double margin = 0.12, gap = 0.12;
    // Two columns of panels with equal width pw. For width 0.9: (0.9 − 0.24 − 0.12)/2 = 0.27 each.
    const double pw = (width - 2 * margin - gap) / 2;
    const double heights[3] = {0.55, 0.5, 0.6};
    double top = margin;
    for (double hgt : heights) {
        for (int col = 0; col < 2; ++col) {
            const double l = margin + col * (pw + gap);
            if (u > l && u < l + pw && v > top && v < top + hgt) {
                const double d = std::min({u - l, l + pw - u, v - top, top + hgt - v});
                if (d < 0.025) {
                    // The bevel's upper edge is in shadow, the lower catches the light.
                    const bool upper = (v - top) <= d + 1e-9;
                    const bool lower = (top + hgt - v) <= d + 1e-9;
                    c = c * (upper ? 0.6 : (lower ? 1.2 : 0.85));
                } else {
                    c = c * 1.08;
                }
            }
        }
        // Rows start at 0.12, 0.77 and 1.37 m and end at 1.97 m. This fits the 2.1 m leaves the
        // rooms use.
        top += hgt + 0.1;
    }
    return c;
}

// A brass door knob: a shaded disc, since a small sphere looks the same from anywhere.
void brass_knob(Canvas& canvas, const Camera& cam, Vec3 at, double radius) {
    const Vec2 kc = cam.project(at);
    // Radius in picture pixels: f·radius/z, widened by kAspect below to stay round in the window.
    const double kr = cam.f * radius / at.z;
    Path kp;
    kp.add(ellipse(kc, kr * kAspect, kr));
    fill(canvas, kp, [&](double x, double y) {
        // The highlight centre sits 0.35 radii up and left of the knob centre.
        const double dx = (x - kc.x) / (kr * kAspect) + 0.35, dy = (y - kc.y) / kr + 0.35;
        const double hl = std::max(0.0, 1 - std::sqrt(dx * dx + dy * dy));
        return rgb(0.45, 0.32, 0.12) + rgb(0.9, 0.8, 0.5) * std::pow(hl, 2.5);
    });
}

// The picture as the window shows it: drawn at kPicW x kPicH and shrunk to the
// window's size by averaging the area each window pixel covers, so the file has
// the window's own size and aspect ratio and the engine stretches nothing.
Canvas to_window(const Canvas& big) {
    // The output is opaque black before every pixel is overwritten.
    Canvas out(kWinW, kWinH, rgb(0, 0, 0));
    // Each window pixel covers sx × sy picture pixels: 1.25 × about 1.04.
    const double sx = static_cast<double>(big.width()) / kWinW;
    const double sy = static_cast<double>(big.height()) / kWinH;
    for (int y = 0; y < kWinH; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < kWinW; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            Color sum = rgb(0, 0, 0, 0);
            double total = 0;
            for (int by = static_cast<int>(y0); by < big.height() && by < y1; ++by) {
                const double wy = std::min<double>(by + 1, y1) - std::max<double>(by, y0);
                for (int bx = static_cast<int>(x0); bx < big.width() && bx < x1; ++bx) {
                    // Area weights. For example, window column 1 spans 1.25–2.5, so picture column
                    // 1 weighs 0.75 and column 2 weighs 0.5.
                    const double w = wy * (std::min<double>(bx + 1, x1) - std::max<double>(bx, x0));
                    const Color c = big.get(bx, by);
                    sum.r += c.r * w;
                    sum.g += c.g * w;
                    sum.b += c.b * w;
                    total += w;
                }
            }
            // Dividing by total, which equals sx·sy, gives the area mean. Alpha is dropped and the
            // result is opaque.
            out.set(x, y, rgb(sum.r / total, sum.g / total, sum.b / total));
        }
    }
    return out;
}

bool write_room01(const std::string& path) {
    Canvas canvas(kPicW, kPicH, rgb(0, 0, 0));
    Camera cam;
    // The principal point sits 10 px above the picture's middle.
    cam.cy = 390;
    Scene sc(canvas, cam);
    const double W = 1.3, floor_y = -1.6, ceil_y = 1.1, end_z = 11, near_z = 0.2;
    const double rail_y = -0.7;

    sc.ambient = rgb(0.19, 0.18, 0.16);
    sc.fog = 0.035;
    // One light per ceiling lamp, at the same z as the glass discs drawn later.
    for (double z : {2.5, 5.5, 8.5})
        sc.lights.push_back({{0, 0.95, z}, rgb(1.0, 0.84, 0.62), 0.9, 0.45});
    // A strong light past the end wall brightens the end of the corridor around the doorway.
    sc.lights.push_back({{0, 0.2, 12.2}, rgb(1.0, 0.95, 0.85), 3.2, 0.35});

    // Beyond the far doorway: a bright room with a window.
    {
        // A second scene on the same canvas and camera, with its own lighting and no fog. Its
        // walls are drawn whole. The corridor faces drawn later hide all but what the doorway
        // leaves open.
        Scene beyond(canvas, cam);
        beyond.ambient = rgb(0.75, 0.72, 0.66);
        beyond.fog = 0;
        beyond.lights.push_back({{0, 0.3, 13}, rgb(1, 0.96, 0.88), 1.5, 0.2});
        const double bx = 2.2, bz = 14.5;
        beyond.face(
            {{-bx, floor_y, end_z}, {bx, floor_y, end_z}, {bx, floor_y, bz}, {-bx, floor_y, bz}},
            lit(beyond, [&](Vec3 p) {
                return Surface{
                    floorboards(p.z, p.x, 0.14, rgb(0.80, 0.58, 0.36), rgb(0.52, 0.33, 0.18), 1.0) *
                        1.1,
                    0.3, 20, 1};
            }));
        beyond.face({{-bx, floor_y, bz},
                     {bx, floor_y, bz},
                     {bx, ceil_y + 0.4, bz},
                     {-bx, ceil_y + 0.4, bz}},
                    lit(beyond, [&](Vec3 p) {
                        return Surface{rgb(0.93, 0.88, 0.78) * (0.95 + 0.08 * mottle(p)), 0, 1, 1};
                    }));
        // A tall window in the far wall, full of daylight.
        beyond.face({{-0.5, -0.7, bz - 0.01},
                     {0.5, -0.7, bz - 0.01},
                     {0.5, 0.9, bz - 0.01},
                     {-0.5, 0.9, bz - 0.01}},
                    emissive([&](Vec3 p) {
                        const double t = (p.y + 0.7) / 1.6;
                        Color c = mix(rgb(1.0, 0.98, 0.92), rgb(0.78, 0.88, 1.0), t);
                        // Glazing bars: a vertical one at x = 0 and a horizontal one at y = 0.15,
                        // each 5 cm wide.
                        if (std::abs(p.x) < 0.025 || std::abs(p.y - 0.15) < 0.025)
                            c = rgb(0.55, 0.50, 0.45);
                        return c * 1.25;
                    }));
        for (double sx : {-1.0, 1.0}) {
            beyond.face({{sx * bx, floor_y, end_z},
                         {sx * bx, floor_y, bz},
                         {sx * bx, ceil_y + 0.4, bz},
                         {sx * bx, ceil_y + 0.4, end_z}},
                        lit(beyond, Surface{rgb(0.90, 0.85, 0.75), 0, 1, 1}));
        }
    }

    // along is the horizontal coordinate on the wall (z for side walls, x for the end wall), so
    // patterns run the right way on each wall.
    auto wall_surface = [&](Vec3 p, double along) {
        Surface s;
        const double m = mottle(p, 4);
        if (p.y > rail_y) {
            // Wallpaper: cream with a soft damask-like stripe.
            const double stripe =
                smoothstep(0.35, 0.65, 0.5 + 0.5 * std::sin(along / 0.16 * 2 * kPi));
            const double motif = fbm(along * 9, p.y * 9, 2, 3);
            s.albedo =
                mix(rgb(0.80, 0.74, 0.58), rgb(0.70, 0.66, 0.50), stripe * (0.6 + 0.4 * motif));
            s.albedo = s.albedo * (0.93 + 0.12 * m);
        } else {
            s.albedo = wainscot(along, p.y, rail_y, floor_y);
            s.specular = 0.15;
        }
        // Darkens the ambient near floor and ceiling. Right at the floor the factor is about 0.55.
        // It returns to nearly 1 within about half a metre.
        s.occlusion =
            1 - 0.45 * std::exp(-(p.y - floor_y) * 5) - 0.4 * std::exp(-(ceil_y - p.y) * 5);
        return s;
    };

    // Ceiling, floor and walls.
    sc.face({{-W, ceil_y, near_z}, {W, ceil_y, near_z}, {W, ceil_y, end_z}, {-W, ceil_y, end_z}},
            lit(sc, [&](Vec3 p) {
                Surface s{rgb(0.86, 0.84, 0.80) * (0.95 + 0.08 * mottle(p, 3)), 0, 1, 1};
                // Light bounced off the walls and floor: ceilings are never as dark as
                // direct lighting alone would make them.
                s.occlusion = 2.2 - 0.8 * std::exp(-(W - std::abs(p.x)) * 6);
                return s;
            }));
    sc.face(
        {{-W, floor_y, near_z}, {W, floor_y, near_z}, {W, floor_y, end_z}, {-W, floor_y, end_z}},
        lit(sc, [&](Vec3 p) {
            Surface s{
                floorboards(p.z, p.x + 5, 0.15, rgb(0.62, 0.40, 0.22), rgb(0.36, 0.21, 0.11), 1.0),
                0.55, 30, 1};
            // Floor ambient drops to 0.5 at the walls and is nearly 1 by 0.3 m away.
            s.occlusion = 1 - 0.5 * std::exp(-(W - std::abs(p.x)) * 7);
            return s;
        }));
    for (double sx : {-1.0, 1.0}) {
        sc.face({{sx * W, floor_y, near_z},
                 {sx * W, floor_y, end_z},
                 {sx * W, ceil_y, end_z},
                 {sx * W, ceil_y, near_z}},
                lit(sc, [&](Vec3 p) { return wall_surface(p, p.z); }));
    }
    // End wall with the doorway cut out.
    const std::vector<Vec3> doorway{
        {-0.6, floor_y, end_z}, {0.6, floor_y, end_z}, {0.6, 0.55, end_z}, {-0.6, 0.55, end_z}};
    sc.face_path(
        {{-W, floor_y, end_z}, {W, floor_y, end_z}, {W, ceil_y, end_z}, {-W, ceil_y, end_z}},
        {doorway}, lit(sc, [&](Vec3 p) { return wall_surface(p, p.x); }));
    // Door casing around the doorway.
    const Material trim = lit(sc, Surface{rgb(0.88, 0.86, 0.80), 0.2, 20, 1});
    // Casing: left jamb, right jamb, then the head spanning both. Each is 0.12 m wide and 0.04 m
    // deep.
    sc.box({-0.72, floor_y, end_z - 0.04}, {-0.6, 0.67, end_z}, trim);
    sc.box({0.6, floor_y, end_z - 0.04}, {0.72, 0.67, end_z}, trim);
    sc.box({-0.72, 0.55, end_z - 0.04}, {0.72, 0.67, end_z}, trim);

    // Skirting boards and chair rails, broken by the side door on the right.
    const double door_z0 = 3.0, door_z1 = 3.9, door_top = 0.5;
    for (double sx : {-1.0, 1.0}) {
        std::vector<std::pair<double, double>> runs{{near_z, end_z}};
        // On the right wall the skirting and rail stop 0.1 m short of the side door, matching its
        // casing width.
        if (sx > 0) runs = {{near_z, door_z0 - 0.1}, {door_z1 + 0.1, end_z}};
        for (auto [z0, z1] : runs) {
            // Both trims are 2.5 cm thick against the wall, on the inside of each side.
            const double x0 = sx < 0 ? -W : W - 0.025, x1 = sx < 0 ? -W + 0.025 : W;
            sc.box({x0, floor_y, z0}, {x1, floor_y + 0.14, z1}, trim);
            sc.box({x0, rail_y - 0.03, z0}, {x1, rail_y + 0.02, z1},
                   lit(sc, Surface{rgb(0.30, 0.18, 0.10), 0.3, 30, 1}));
        }
    }

    // A long runner down the middle of the floor.
    sc.face({{-0.55, floor_y + 0.004, 0.5},
             {0.55, floor_y + 0.004, 0.5},
             {0.55, floor_y + 0.004, 9.3},
             {-0.55, floor_y + 0.004, 9.3}},
            lit(sc, [&](Vec3 p) {
                const double ax = std::abs(p.x);
                // border is the distance in metres to the nearest edge of the runner. Below 0.1 it
                // is the dark border, with a gold line between 0.035 and 0.055. Past 0.12,
                // diamonds repeat every 0.6 m along.
                const double end = std::min(p.z - 0.5, 9.3 - p.z);
                const double border = std::min(0.55 - ax, end);
                Color c = rgb(0.42, 0.08, 0.07);
                if (border < 0.1) c = rgb(0.16, 0.10, 0.14);
                if (border > 0.035 && border < 0.055) c = rgb(0.72, 0.56, 0.30);
                if (border > 0.12) {
                    const double diamond = std::abs(fract(p.z / 0.6) - 0.5) * 1.2 + ax * 1.6;
                    if (diamond < 0.35 && diamond > 0.28) c = rgb(0.76, 0.60, 0.32);
                    if (diamond < 0.12) c = rgb(0.12, 0.16, 0.30);
                }
                c = c * (0.82 + 0.3 * fbm(p.x * 60, p.z * 60, 3, 2));
                return Surface{c, 0.05, 8, 1};
            }));

    // Ceiling lamps: frosted glass discs with their glow.
    for (double z : {2.5, 5.5, 8.5}) {
        // A brass rim disc of radius 0.2, with occlusion 2 to brighten its ambient. Below it an
        // emissive disc of radius 0.16 falls from 1.5 at the centre to 1.15 at the edge.
        sc.face(disc3({0, ceil_y - 0.005, z}, {1, 0, 0}, {0, 0, 1}, 0.2),
                lit(sc, Surface{rgb(0.75, 0.62, 0.35), 0.9, 12, 2.0}));
        sc.face(disc3({0, ceil_y - 0.03, z}, {1, 0, 0}, {0, 0, 1}, 0.16), emissive([z](Vec3 p) {
                    const double r = std::hypot(p.x, p.z - z) / 0.16;
                    return rgb(1.0, 0.96, 0.86) * (1.5 - 0.35 * r * r);
                }));
        // The glow radius shrinks with distance: 330/2.5 = 132 px for the nearest lamp and about
        // 39 px for the farthest.
        glow(canvas, cam.project({0, ceil_y - 0.05, z}), 330 / z, rgb(1.0, 0.82, 0.55), 0.6);
    }
    glow(canvas, cam.project({0, -0.5, end_z}), 150, rgb(1.0, 0.92, 0.8), 0.35);
    // The polished boards mirror the bright doorway, fading toward the eye.
    {
        const Vec2 top = cam.project({0, floor_y, end_z});
        // The reflection is strongest at the doorway's foot and fades out where the floor at z = 4
        // projects.
        const double fade_to = cam.project({0, floor_y, 4.0}).y;
        Path refl;
        // A floor quad narrowing from ±0.95 m at z = 4 to the doorway's ±0.6 m.
        refl.add(sc.project({{-0.6, floor_y, end_z},
                             {0.6, floor_y, end_z},
                             {0.95, floor_y, 4.0},
                             {-0.95, floor_y, 4.0}}));
        fill(
            canvas, refl,
            [&](double x, double y) {
                const double t = clamp01((y - top.y) / (fade_to - top.y));
                const double ripple = 0.75 + 0.25 * value_noise(x * 0.08, y * 0.6);
                return rgb(1.0, 0.9, 0.75, 0.28 * std::pow(1 - t, 2.0) * ripple);
            },
            Blend::add);
    }

    // The painting on the left wall, with its shadow on the wallpaper.
    const double pz0 = 2.6, pz1 = 4.4, py0 = -0.3, py1 = 0.6;
    // A dark quad at 45 % alpha, offset down and along from the frame. fill takes the alpha from
    // the material, so it darkens the wall without hiding it.
    sc.face({{-W + 0.001, py0 - 0.06, pz0 + 0.05},
             {-W + 0.001, py0 - 0.06, pz1 + 0.05},
             {-W + 0.001, py1 - 0.04, pz1 + 0.05},
             {-W + 0.001, py1 - 0.04, pz0 + 0.05}},
            [](Vec3, Vec3) { return rgb(0.05, 0.03, 0.02, 0.45); });
    // The frame's box sits 5 cm deep against the left wall. The canvas face lies just in front of
    // it.
    const Material gold = lit(sc, [&](Vec3 p) {
        return Surface{rgb(0.72, 0.52, 0.22) * (0.8 + 0.3 * fbm(p.y * 30, p.z * 30, 4, 2)), 0.9, 18,
                       1};
    });
    sc.box({-W, py0, pz0}, {-W + 0.05, py1, pz1}, gold);
    // Origin at the top near corner, u along the wall in +z and v downward.
    const Frame canvas_frame{
        {-W + 0.051, py1, pz0}, {-W + 0.051, py1, pz1}, {-W + 0.051, py0, pz0}};
    sc.face(canvas_frame.quad(0, 0, 1, 1), lit(sc, [&](Vec3 p) {
                const Vec2 uv = canvas_frame.uv(p);
                const double border = 0.09;
                // Distances from the nearest edge in metres. Inside 0.09 m is moulding, and the
                // rest is the painting.
                const double du = std::min(uv.x, 1 - uv.x) * (pz1 - pz0),
                             dv = std::min(uv.y, 1 - uv.y) * (py1 - py0);
                const double d = std::min(du, dv);
                Surface s{rgb(0, 0, 0), 0, 1, 1};
                if (d < border) {
                    // Gilded moulding: a rounded profile, bright along its crest.
                    const double t = d / border;
                    // sin(t·π) is 0 at both edges of the moulding and 1 halfway, so the moulding
                    // shows a bright crest. Its innermost 14 % is a dark lip.
                    const double crest = std::sin(t * kPi);
                    s.albedo = rgb(0.60, 0.43, 0.18) * (0.55 + 0.7 * crest) *
                               (0.85 + 0.3 * fbm(uv.x * 80, uv.y * 80, 6, 2));
                    if (t > 0.86) s.albedo = rgb(0.25, 0.17, 0.08);
                    s.specular = 0.8;
                    s.shininess = 14;
                } else {
                    // The area inside the moulding is rescaled to 0..1 for the landscape. uv 0.5
                    // maps to 0.5.
                    const double u = (uv.x * (pz1 - pz0) - border) / (pz1 - pz0 - 2 * border);
                    const double v = (uv.y * (py1 - py0) - border) / (py1 - py0 - 2 * border);
                    s.albedo = landscape(u, v) * 1.15;
                    s.specular = 0.08;
                }
                return s;
            }));
    // Reports the frame's outer box on the wall.
    sc.report("room01", "painting",
              {{-W, py0, pz0}, {-W, py1, pz0}, {-W, py0, pz1}, {-W, py1, pz1}});

    // The side door on the right wall: casing, a panelled leaf and a brass knob.
    sc.box({W - 0.035, floor_y, door_z0 - 0.1}, {W, door_top + 0.1, door_z0}, trim);
    sc.box({W - 0.035, floor_y, door_z1}, {W, door_top + 0.1, door_z1 + 0.1}, trim);
    sc.box({W - 0.035, door_top, door_z0}, {W, door_top + 0.1, door_z1}, trim);
    // The leaf lies 1 cm inside the wall. u runs along z from door_z0, and v runs down from
    // door_top.
    const Frame leaf{
        {W - 0.01, door_top, door_z0}, {W - 0.01, door_top, door_z1}, {W - 0.01, floor_y, door_z0}};
    sc.face(leaf.quad(0, 0, 1, 1), lit(sc, [&](Vec3 p) {
                const Vec2 uv = leaf.uv(p);
                const Color c =
                    panelled_door(uv.x * (door_z1 - door_z0), uv.y * (door_top - floor_y),
                                  door_z1 - door_z0, rgb(0.40, 0.25, 0.14));
                return Surface{c, 0.25, 30, 1};
            }));
    // The knob sits 10 cm from the leaf's near edge and 6 cm off the leaf, at about hand height.
    brass_knob(canvas, cam, {W - 0.07, -0.62, door_z0 + 0.1}, 0.04);
    sc.report("room01", "door",
              {{W, floor_y, door_z0 - 0.1},
               {W, door_top + 0.1, door_z0 - 0.1},
               {W, floor_y, door_z1 + 0.1},
               {W, door_top + 0.1, door_z1 + 0.1}});

    // Light switch by the door, nearer the eye.
    {
        // A plate 13 × 9 cm standing 1.2 cm off the wall, with a toggle standing 3 cm off it.
        const double sz = 2.4, sy = -0.45;
        const Material plate = lit(sc, Surface{rgb(0.92, 0.90, 0.84), 0.5, 40, 1});
        sc.box({W - 0.012, sy - 0.065, sz - 0.045}, {W, sy + 0.065, sz + 0.045}, plate);
        sc.box({W - 0.03, sy - 0.018, sz - 0.012}, {W - 0.012, sy + 0.025, sz + 0.012},
               lit(sc, Surface{rgb(0.80, 0.78, 0.72), 0.6, 40, 1}));
        sc.report("room01", "switch", {{W, sy - 0.065, sz - 0.045}, {W, sy + 0.065, sz + 0.045}});
    }

    // Each room uses its own seed, so the grain differs between pictures.
    develop(canvas, 101);
    return save_jpg(to_window(canvas), path, 88);
}

// A hand-knotted rug in its own coordinates (u across, v along, both 0..1).
Color persian_rug(double u, double v, double aspect) {
    // du is scaled by the rug's aspect, so the border bands are equally wide in metres on all four
    // sides.
    const double du = std::min(u, 1 - u) * aspect, dv = std::min(v, 1 - v);
    const double edge = std::min(du, dv);
    const Color field = rgb(0.50, 0.09, 0.08), navy = rgb(0.10, 0.13, 0.30),
                ivory = rgb(0.85, 0.78, 0.62), gold = rgb(0.78, 0.58, 0.25);
    Color c = field;
    if (edge < 0.10) {
        c = navy;
        // Small repeating flowers in the border.
        const double along = (du < dv) ? v * 14 : u * 14 * aspect;
        // Diamond distance to the nearest flower centre. Under 0.25 it is gold, under 0.1 red.
        const double cell = std::abs(fract(along) - 0.5) + std::abs(edge - 0.05) * 10;
        if (cell < 0.25) c = gold;
        if (cell < 0.1) c = field;
    } else if (edge < 0.125) {
        c = ivory;
    } else {
        // Central medallion and corner pieces on the red field.
        const double mu = (u - 0.5) * aspect, mv = v - 0.5;
        // Weighted L1 distance from the centre, so the medallion is a rhombus wider across than
        // along. The smaller thresholds overwrite the larger ones, giving nested bands.
        const double r = std::abs(mu) * 1.3 + std::abs(mv) * 1.0;
        if (r < 0.30) c = navy;
        if (r < 0.22) c = ivory;
        if (r < 0.16) c = field;
        if (r < 0.07) c = gold;
        const double ring = std::abs(r - 0.40);
        if (ring < 0.012) c = gold;
        // Near 1 only at the crests of both sine grids, which lightens a sparse dotted lattice
        // outside the medallion ring.
        const double lattice = std::abs(std::sin(mu * 40) * std::sin(mv * 40));
        if (r > 0.42 && lattice > 0.93) c = mix(c, ivory, 0.5);
    }
    return c * (0.85 + 0.3 * fbm(u * 150, v * 150, 7, 2));
}

// Marble: a base tone crossed by soft turbulent veins.
Color marble(double x, double y, Color base, Color vein) {
    // Veins lie where the sine nears zero. The fbm term t bends them, and smoothstep keeps each
    // one narrow.
    const double t = fbm(x * 1.5, y * 1.5, 11, 5);
    const double veins = std::abs(std::sin((x * 2 + y * 1.3 + t * 6) * 2.2));
    return mix(vein, base, smoothstep(0.0, 0.22, veins)) * (0.92 + 0.12 * fbm(x * 9, y * 9, 3, 3));
}

bool write_room02(const std::string& path) {
    Canvas canvas(kPicW, kPicH, rgb(0, 0, 0));
    Camera cam;
    cam.cy = 400;
    Scene sc(canvas, cam);
    const double floor_y = -1.6, ceil_y = 1.7, back_z = 7.5, near_z = 0.2;
    const double left_x = -4.0, right_x = 3.6;
    const double rail_y = -0.65;

    sc.ambient = rgb(0.20, 0.19, 0.17);
    sc.fog = 0.03;
    // The chandelier light at (0, 1, 4.2), two weak sconces near the back wall, and a cool light
    // in the passage behind the arch.
    sc.lights.push_back({{0, 1.0, 4.2}, rgb(1.0, 0.82, 0.58), 1.5, 0.22});
    sc.lights.push_back({{-1.35, 0.45, back_z - 0.3}, rgb(1.0, 0.8, 0.5), 0.35, 1.2});
    sc.lights.push_back({{1.35, 0.45, back_z - 0.3}, rgb(1.0, 0.8, 0.5), 0.35, 1.2});
    sc.lights.push_back({{0, 0.0, 9.5}, rgb(0.85, 0.9, 1.0), 1.2, 0.35});

    // Through the archway: a cooler passage ending in a window.
    {
        Scene beyond(canvas, cam);
        beyond.ambient = rgb(0.35, 0.38, 0.42);
        beyond.fog = 0.01;
        beyond.lights.push_back({{0, 0.6, 11.0}, rgb(0.85, 0.9, 1.0), 1.4, 0.2});
        const double bx = 1.3, z0 = back_z, z1 = 12.5;
        // 0.5 m checks. The sum of the cell indices & 1 gives the parity, and it works for
        // negative cells in two's complement too.
        beyond.face({{-bx, floor_y, z0}, {bx, floor_y, z0}, {bx, floor_y, z1}, {-bx, floor_y, z1}},
                    lit(beyond, [&](Vec3 p) {
                        const bool dark = (static_cast<int>(std::floor(p.x / 0.5)) +
                                           static_cast<int>(std::floor(p.z / 0.5))) &
                                          1;
                        return Surface{
                            marble(p.x, p.z, dark ? rgb(0.16, 0.15, 0.15) : rgb(0.86, 0.84, 0.80),
                                   dark ? rgb(0.4, 0.4, 0.4) : rgb(0.55, 0.52, 0.5)),
                            0.6, 40, 1};
                    }));
        for (double sx : {-1.0, 1.0}) {
            beyond.face(
                {{sx * bx, floor_y, z0},
                 {sx * bx, floor_y, z1},
                 {sx * bx, ceil_y, z1},
                 {sx * bx, ceil_y, z0}},
                lit(beyond, [&](Vec3 p) {
                    return Surface{rgb(0.78, 0.76, 0.68) * (0.95 + 0.08 * mottle(p)), 0, 1, 1};
                }));
        }
        beyond.face({{-bx, ceil_y, z0}, {bx, ceil_y, z0}, {bx, ceil_y, z1}, {-bx, ceil_y, z1}},
                    lit(beyond, Surface{rgb(0.85, 0.84, 0.80), 0, 1, 1.6}));
        beyond.face({{-bx, floor_y, z1}, {bx, floor_y, z1}, {bx, ceil_y, z1}, {-bx, ceil_y, z1}},
                    lit(beyond, Surface{rgb(0.80, 0.78, 0.72), 0, 1, 1}));
        beyond.face({{-0.55, -0.6, z1 - 0.01},
                     {0.55, -0.6, z1 - 0.01},
                     {0.55, 1.2, z1 - 0.01},
                     {-0.55, 1.2, z1 - 0.01}},
                    emissive([](Vec3 p) {
                        Color c =
                            mix(rgb(0.95, 0.97, 1.0), rgb(0.62, 0.78, 0.98), (p.y + 0.6) / 1.8);
                        if (std::abs(p.x) < 0.02 || std::abs(p.y - 0.45) < 0.02)
                            c = rgb(0.4, 0.4, 0.42);
                        return c * 1.2;
                    }));
    }

    // Up through the stairwell: the dim landing above.
    {
        const double wz0 = 4.6;
        // Surfaces of the landing above, seen through the stairwell opening. Low occlusion keeps
        // them dim.
        const Material upper = lit(sc, [](Vec3 p) {
            return Surface{rgb(0.55, 0.50, 0.44) * (0.9 + 0.1 * mottle(p)), 0, 1, 0.6};
        });
        sc.face({{1.9, ceil_y, back_z},
                 {right_x, ceil_y, back_z},
                 {right_x, 4.4, back_z},
                 {1.9, 4.4, back_z}},
                upper);
        sc.face({{right_x, ceil_y, wz0},
                 {right_x, ceil_y, back_z},
                 {right_x, 4.4, back_z},
                 {right_x, 4.4, wz0}},
                upper);
        sc.face({{1.9, 4.4, wz0}, {right_x, 4.4, wz0}, {right_x, 4.4, back_z}, {1.9, 4.4, back_z}},
                upper);
    }

    // Below the rail the panelling's shading is reused on cream. wood.r/0.34 divides out
    // wainscot's base red and leaves only its grain and bevel factor.
    auto hall_wall = [&](Vec3 p, double along) {
        Surface s;
        if (p.y < rail_y) {
            // The same panelling as the corridor's, painted cream.
            const Color wood = wainscot(along, p.y, rail_y, floor_y);
            s.albedo = rgb(0.80, 0.77, 0.68) * (wood.r / 0.34) * (0.96 + 0.05 * mottle(p, 8));
            s.specular = 0.2;
        } else {
            s.albedo = rgb(0.74, 0.70, 0.58) * (0.93 + 0.1 * mottle(p, 3));
            // Moulded frames on the upper wall.
            const double bay = fract(along / 1.4) * 1.4;
            const double fy = p.y;
            const double d =
                std::min({std::abs(bay - 0.15), std::abs(bay - 1.25),
                          std::abs(fy - (rail_y + 0.25)), std::abs(fy - (ceil_y - 0.35))});
            const bool within =
                bay > 0.14 && bay < 1.26 && fy > rail_y + 0.24 && fy < ceil_y - 0.34;
            if (within && d < 0.018)
                s.albedo = s.albedo * 0.78;
            else if (within && d < 0.03)
                s.albedo = s.albedo * 1.12;
        }
        s.occlusion =
            1 - 0.4 * std::exp(-(p.y - floor_y) * 5) - 0.35 * std::exp(-(ceil_y - p.y) * 5);
        return s;
    };

    // Floor of black and white marble squares.
    sc.face({{left_x, floor_y, near_z},
             {right_x, floor_y, near_z},
             {right_x, floor_y, back_z},
             {left_x, floor_y, back_z}},
            lit(sc, [&](Vec3 p) {
                // 0.6 m tiles, with alternating dark and light by index parity.
                const int ix = static_cast<int>(std::floor(p.x / 0.6)),
                          iz = static_cast<int>(std::floor(p.z / 0.6));
                const bool dark = (ix + iz) & 1;
                // Each tile's marble is sampled at a shifted position, so veins do not run on
                // across tile joints.
                Color c = marble(p.x + ix * 3.1, p.z + iz * 1.7,
                                 dark ? rgb(0.13, 0.12, 0.12) : rgb(0.88, 0.86, 0.82),
                                 dark ? rgb(0.38, 0.36, 0.35) : rgb(0.52, 0.50, 0.48));
                const double gx = std::abs(fract(p.x / 0.6) - 0.5),
                             gz = std::abs(fract(p.z / 0.6) - 0.5);
                // Within 0.007 tile widths of a tile edge (about 4 mm) is grout, shown darker.
                if (std::max(gx, gz) > 0.493) c = c * 0.6;
                Surface s{c, 0.9, 60, 1};
                // Darkens the floor's ambient toward the back wall.
                s.occlusion = 1 - 0.4 * std::exp(-(back_z - p.z) * 4);
                return s;
            }));
    // Ceiling with the stairwell opening.
    sc.face_path({{left_x, ceil_y, near_z},
                  {right_x, ceil_y, near_z},
                  {right_x, ceil_y, back_z},
                  {left_x, ceil_y, back_z}},
                 {{{1.9, ceil_y, 4.6},
                   {right_x, ceil_y, 4.6},
                   {right_x, ceil_y, back_z},
                   {1.9, ceil_y, back_z}}},
                 lit(sc, [&](Vec3 p) {
                     Surface s{rgb(0.88, 0.86, 0.80) * (0.95 + 0.06 * mottle(p, 3)), 0, 1, 1.8};
                     // A plaster ceiling rose around the chandelier's hook.
                     const double r = std::hypot(p.x, p.z - 4.2);
                     if (r < 0.42) s.albedo = s.albedo * (0.97 + 0.04 * std::sin(r * 45));
                     if (std::abs(r - 0.42) < 0.012) s.albedo = s.albedo * 0.85;
                     return s;
                 }));
    // Side walls, and the back wall with the archway cut out.
    for (double wx : {left_x, right_x}) {
        sc.face({{wx, floor_y, near_z},
                 {wx, floor_y, back_z},
                 {wx, ceil_y, back_z},
                 {wx, ceil_y, near_z}},
                lit(sc, [&](Vec3 p) { return hall_wall(p, p.z); }));
    }
    // The arch outline: the floor line, then a semicircle of radius 0.9 centred 0.45 m up, from
    // the right side over its 1.35 m crown to the left.
    std::vector<Vec3> arch{{-0.9, floor_y, back_z}, {0.9, floor_y, back_z}};
    for (int i = 0; i <= 24; ++i) {
        const double a = kPi * i / 24;
        arch.push_back({0.9 * std::cos(a), 0.45 + 0.9 * std::sin(a), back_z});
    }
    sc.face_path({{left_x, floor_y, back_z},
                  {right_x, floor_y, back_z},
                  {right_x, ceil_y, back_z},
                  {left_x, ceil_y, back_z}},
                 {arch}, lit(sc, [&](Vec3 p) { return hall_wall(p, p.x + 10); }));
    // The archway's reveals.
    for (double sx : {-1.0, 1.0}) {
        // Each side's reveal is 0.25 m deep, up to where the curve begins.
        sc.face({{sx * 0.9, floor_y, back_z},
                 {sx * 0.9, floor_y, back_z + 0.25},
                 {sx * 0.9, 0.45, back_z + 0.25},
                 {sx * 0.9, 0.45, back_z}},
                lit(sc, Surface{rgb(0.70, 0.66, 0.55), 0, 1, 0.8}));
    }
    glow(canvas, cam.project({0, -0.2, back_z + 3}), 170, rgb(0.8, 0.88, 1.0), 0.25);

    // Skirting along the walls.
    const Material trim = lit(sc, Surface{rgb(0.90, 0.88, 0.82), 0.2, 20, 1});
    sc.box({left_x, floor_y, near_z}, {left_x + 0.03, floor_y + 0.16, back_z}, trim);
    sc.box({left_x, floor_y, back_z - 0.03}, {-0.9, floor_y + 0.16, back_z}, trim);
    sc.box({0.9, floor_y, back_z - 0.03}, {right_x, floor_y + 0.16, back_z}, trim);

    // The door in the back wall, left of the archway.
    const double dx0 = -3.2, dx1 = -2.2, dtop = 0.6;
    sc.box({dx0 - 0.12, floor_y, back_z - 0.05}, {dx0, dtop + 0.12, back_z}, trim);
    sc.box({dx1, floor_y, back_z - 0.05}, {dx1 + 0.12, dtop + 0.12, back_z}, trim);
    // The head is wider than the jambs and stands a little further out from the wall.
    sc.box({dx0 - 0.18, dtop, back_z - 0.07}, {dx1 + 0.18, dtop + 0.2, back_z}, trim);
    const Frame hall_door{
        {dx0, dtop, back_z - 0.01}, {dx1, dtop, back_z - 0.01}, {dx0, floor_y, back_z - 0.01}};
    sc.face(hall_door.quad(0, 0, 1, 1), lit(sc, [&](Vec3 p) {
                const Vec2 uv = hall_door.uv(p);
                return Surface{panelled_door(uv.x * (dx1 - dx0), uv.y * (dtop - floor_y), dx1 - dx0,
                                             rgb(0.30, 0.16, 0.09)),
                               0.35, 30, 1};
            }));
    brass_knob(canvas, cam, {dx1 - 0.1, -0.55, back_z - 0.06}, 0.035);
    sc.report("room02", "door", {{dx0 - 0.12, floor_y, back_z}, {dx1 + 0.12, dtop + 0.2, back_z}});

    // Wall sconces either side of the archway.
    for (double sx : {-1.0, 1.0}) {
        // Sconce position, 12 cm off the back wall. A brass backplate sits below it.
        const Vec3 at{sx * 1.35, 0.45, back_z - 0.12};
        sc.box({at.x - 0.05, at.y - 0.2, back_z - 0.03}, {at.x + 0.05, at.y - 0.05, back_z},
               lit(sc, Surface{rgb(0.6, 0.45, 0.2), 0.9, 20, 1}));
        const Vec2 c = cam.project(at);
        Path shade;
        // Shade half-sizes, 7 cm by 9 cm, projected at the sconce's depth. The top edge is 60 % as
        // wide, giving a tapered shade.
        const double hw = cam.f * kAspect * 0.07 / at.z, hh = cam.f * 0.09 / at.z;
        shade.add({{c.x - hw * 0.6, c.y - hh},
                   {c.x + hw * 0.6, c.y - hh},
                   {c.x + hw, c.y + hh},
                   {c.x - hw, c.y + hh}});
        fill(canvas, shade, [&](double, double y) {
            return mix(rgb(1.0, 0.9, 0.7), rgb(1.0, 0.75, 0.45), (y - c.y + hh) / (2 * hh));
        });
        glow(canvas, c, 55, rgb(1.0, 0.78, 0.5), 0.5);
    }

    // The staircase on the right, climbing toward the back: one block per step,
    // drawn from the far end forward so nearer steps cover farther ones.
    const double sx0 = 1.9, st0 = 3.2, tread = 0.28, rise = 0.205;
    // Fifteen steps of 0.28 m tread and 0.205 m rise, from z = 3.2. The top step's surface lies at
    // −1.6 + 15 × 0.205 = 1.475.
    const int steps = 15;
    const Material riser = lit(sc, Surface{rgb(0.90, 0.88, 0.82), 0.1, 10, 1});
    const Material stringer = lit(sc, [&](Vec3 p) {
        Color c = rgb(0.86, 0.84, 0.78) * (0.95 + 0.05 * mottle(p, 5));
        return Surface{c, 0.1, 10, 0.95};
    });
    auto step_top = [&](int i) { return floor_y + (i + 1) * rise; };
    // Painter's order: back steps first, so nearer blocks cover their lower neighbours.
    for (int i = steps - 1; i >= 0; --i) {
        const double z0 = st0 + i * tread, z1 = z0 + tread;
        const double top = step_top(i);
        // Side of the block, facing the hall.
        sc.face({{sx0, floor_y, z0}, {sx0, floor_y, z1}, {sx0, top, z1}, {sx0, top, z0}}, stringer);
        sc.face(
            {{sx0, top - rise, z0}, {right_x, top - rise, z0}, {right_x, top, z0}, {sx0, top, z0}},
            riser);
        // A tread above the eye (y > 0) faces away from the camera and could not be seen.
        // face_path does not cull it, so this test leaves it out. Treads are drawn for steps 0 to
        // 6; step 6's top is at −0.165.
        if (top < 0) {
            sc.face({{sx0, top, z0}, {right_x, top, z0}, {right_x, top, z1}, {sx0, top, z1}},
                    lit(sc, [&](Vec3 p) {
                        // Oak treads with a red stair carpet up the middle.
                        if (p.x > 2.35 && p.x < 3.25) {
                            // The runner spans x 2.35 to 3.25. Brass stair rods mark its edges
                            // near 2.4 and 3.2.
                            Color c = rgb(0.45, 0.07, 0.07) *
                                      (0.85 + 0.25 * fbm(p.x * 50, p.z * 50, 1, 2));
                            if (std::abs(p.x - 2.4) < 0.03 || std::abs(p.x - 3.2) < 0.03)
                                c = rgb(0.7, 0.55, 0.25);
                            return Surface{c, 0.05, 8, 1};
                        }
                        return Surface{floorboards(p.x, p.z, 0.3, rgb(0.60, 0.40, 0.22),
                                                   rgb(0.40, 0.25, 0.13), 0.4),
                                       0.5, 30, 1};
                    }));
        }
    }
    // Banister: turned posts on every step and a handrail along their tops.
    const Material walnut = lit(sc, [](Vec3 p) {
        return Surface{rgb(0.28, 0.15, 0.08) * (0.85 + 0.2 * fbm(p.y * 20, p.z * 20, 2, 2)), 0.7,
                       30, 1};
    });
    // Posts stand 5 cm in from the hall-side edge of the steps.
    const double rail_h = 0.9, px = sx0 + 0.05;
    // One walnut post at the middle of each tread from the top down to step 1. Step 0 has the
    // newel instead.
    for (int i = steps - 1; i >= 1; --i) {
        const double z = st0 + i * tread + tread * 0.5;
        const double top = step_top(i);
        // The post's height is rail_h minus half a rise. (tread·0.5/tread) reduces to 0.5.
        sc.box({px - 0.025, top, z - 0.025},
               {px + 0.025, top + rail_h - (tread * 0.5 / tread) * rise, z + 0.025}, walnut);
    }
    // The handrail runs from over the front of step 0 to past the last tread, rail_h above each.
    const Vec3 rail_a{px, step_top(0) + rail_h, st0},
        rail_b{px, step_top(steps - 1) + rail_h, st0 + steps * tread};
    // Two faces show the handrail: a 9 cm vertical side and an 8 cm wide top.
    sc.face({rail_a + Vec3{0, -0.09, 0}, rail_b + Vec3{0, -0.09, 0}, rail_b, rail_a}, walnut);
    sc.face({rail_a + Vec3{-0.04, 0, 0}, rail_b + Vec3{-0.04, 0, 0}, rail_b + Vec3{0.04, 0, 0},
             rail_a + Vec3{0.04, 0, 0}},
            walnut);
    // The newel post at the foot of the stairs, with a ball on top.
    sc.box({px - 0.08, floor_y, st0 - 0.1}, {px + 0.08, step_top(0) + rail_h + 0.1, st0 + 0.06},
           walnut);
    {
        // The newel ball is shaded as a disc with its highlight up and left, like brass_knob.
        const Vec3 ball{px, step_top(0) + rail_h + 0.2, st0 - 0.02};
        const Vec2 bc = cam.project(ball);
        const double br = cam.f * 0.1 / ball.z;
        Path bp;
        bp.add(ellipse(bc, br * kAspect, br));
        fill(canvas, bp, [&](double x, double y) {
            const double ddx = (x - bc.x) / (br * kAspect) + 0.3, ddy = (y - bc.y) / br + 0.4;
            const double hl = std::max(0.0, 1 - std::sqrt(ddx * ddx + ddy * ddy));
            return rgb(0.22, 0.11, 0.05) + rgb(0.6, 0.45, 0.3) * std::pow(hl, 3);
        });
    }
    sc.report("room02", "banister",
              {rail_a, rail_b, {px, floor_y, st0}, {px, step_top(8), st0 + 9 * tread}});

    // The rug in the middle of the floor.
    const double rx0 = -1.2, rx1 = 1.2, rz0 = 2.6, rz1 = 4.7;
    // Origin at the far-left corner, u across in x and v toward the viewer. The aspect passed is
    // 2.4/2.1.
    const Frame rug{
        {rx0, floor_y + 0.006, rz1}, {rx1, floor_y + 0.006, rz1}, {rx0, floor_y + 0.006, rz0}};
    sc.face(rug.quad(0, 0, 1, 1), lit(sc, [&](Vec3 p) {
                const Vec2 uv = rug.uv(p);
                return Surface{persian_rug(uv.x, uv.y, (rx1 - rx0) / (rz1 - rz0)), 0.03, 8, 1};
            }));
    // Fringe along the far edge.
    for (int i = 0; i < 60; ++i) {
        // 60 fringe threads, each 7 cm long and slightly slanted, drawn 1.6 px wide in picture
        // space.
        const double x = rx0 + (rx1 - rx0) * (i + 0.5) / 60;
        Path fr;
        stroke(fr,
               {cam.project({x, floor_y + 0.006, rz1}),
                cam.project({x + 0.01, floor_y + 0.006, rz1 + 0.07})},
               1.6);
        fill(canvas, fr, solid(rgb(0.62, 0.56, 0.44)));
    }
    sc.report("room02", "rug",
              {{rx0, floor_y, rz0}, {rx1, floor_y, rz0}, {rx0, floor_y, rz1}, {rx1, floor_y, rz1}});

    // Chandelier: a chain from the ceiling rose, a brass ring and candle lights.
    {
        const Vec3 hook{0, ceil_y, 4.2};
        const Vec3 body{0, 1.05, 4.2};
        Path chain;
        stroke(chain, {cam.project(hook), cam.project(body)}, 3);
        fill(canvas, chain, solid(rgb(0.25, 0.2, 0.12)));
        const Material brass = lit(sc, Surface{rgb(0.75, 0.55, 0.25), 1.2, 16, 1.5});
        std::vector<Vec3> ring_front, ring_back;
        const int arms = 8;
        struct Candle {
            Vec3 at;
            double depth;
        };
        std::vector<Candle> candles;
        for (int i = 0; i < arms; ++i) {
            const double a = 2 * kPi * i / arms + 0.2;
            // Eight candles on a ring of radius 0.55 m, turned 0.2 rad so none sits directly in
            // front of the hook.
            candles.push_back({{0.55 * std::cos(a), 1.12, 4.2 + 0.55 * std::sin(a)}, 0});
        }
        // Farthest candles first, so nearer arms, candles and flames draw over them.
        std::sort(candles.begin(), candles.end(),
                  [](const Candle& a, const Candle& b) { return a.at.z > b.at.z; });
        for (const Candle& cd : candles) {
            Path arm;
            stroke(arm, {cam.project(body), cam.project(cd.at + Vec3{0, -0.08, 0})}, 4.5);
            fill(canvas, arm, solid(rgb(0.55, 0.40, 0.16)));
            sc.box(cd.at + Vec3{-0.025, -0.08, -0.025}, cd.at + Vec3{0.025, 0.06, 0.025},
                   lit(sc, Surface{rgb(0.95, 0.92, 0.85), 0, 1, 2}));
            const Vec2 flame = cam.project(cd.at + Vec3{0, 0.1, 0});
            Path fl;
            fl.add(ellipse(flame, 3.2, 6.5));
            fill(canvas, fl, solid(rgb(1.0, 0.95, 0.8)));
            glow(canvas, flame, 34, rgb(1.0, 0.75, 0.4), 0.55);
        }
        sc.box(body + Vec3{-0.09, -0.15, -0.09}, body + Vec3{0.09, 0.05, 0.09}, brass);
        // A broad warm glow around the chandelier body.
        glow(canvas, cam.project(body), 230, rgb(1.0, 0.78, 0.5), 0.3);
    }

    develop(canvas, 202);
    return save_jpg(to_window(canvas), path, 88);
}

// Adds light through a path with blurred edges: shafts of light and haze.
void soft_fill(Canvas& canvas, const Path& path, const Paint& paint, int blur) {
    const int w = canvas.width(), h = canvas.height();
    std::vector<Color> buf(w * h, rgb(0, 0, 0, 0));
    // Coverage is recorded into a separate buffer as premultiplied light. Alpha is set to 1, so
    // the blur does not dim the colour.
    rasterize(path, w, h, [&](int x, int y, double cov) {
        const Color c = paint(x + 0.5, y + 0.5);
        buf[y * w + x] = {c.r * c.a * cov, c.g * c.a * cov, c.b * c.a * cov, 1};
    });
    // Two passes of radius blur give a soft tent falloff. soft_fill(…, 14) spreads each edge over
    // about 29 px.
    box_blur(buf, w, h, blur);
    box_blur(buf, w, h, blur);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color& c = buf[y * w + x];
            // Only pixels that gained light are touched, added as opaque additive light.
            if (c.r + c.g + c.b > 0) canvas.blend(x, y, rgb(c.r, c.g, c.b, 1), 1, Blend::add);
        }
    }
}

// Monotone-chain hull: points are sorted by x then y, and a lower and an upper chain are built in
// two passes. Collinear points are dropped (turn ≤ 0). pts must not be empty. One or two points
// give fewer than three hull points, which Path::add ignores.
Contour convex_hull(std::vector<Vec2> pts) {
    std::sort(pts.begin(), pts.end(),
              [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    Contour hull;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t start = hull.size();
        for (const Vec2& p : pts) {
            while (hull.size() >= start + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0)
                hull.pop_back();
            hull.push_back(p);
        }
        // Each chain's last point is the next chain's first, so it is dropped once per pass.
        hull.pop_back();
        std::reverse(pts.begin(), pts.end());
    }
    return hull;
}

bool write_room03(const std::string& path) {
    Canvas canvas(kPicW, kPicH, rgb(0, 0, 0));
    Camera cam;
    cam.cy = 400;
    Scene sc(canvas, cam);
    // The attic cross-section: a floor at −1.6, knee walls up to −0.9 at x = ±2.8, and slopes
    // meeting at the 1.5 ridge over x = 0.
    const double floor_y = -1.6, knee_y = -0.9, ridge_y = 1.5, knee_x = 2.8, back_z = 8,
                 near_z = 0.2;

    sc.ambient = rgb(0.20, 0.18, 0.16);
    sc.fog = 0.045;
    sc.fog_color = rgb(0.04, 0.035, 0.03);
    sc.lights.push_back({{0, 0.8, 5.6}, rgb(1.0, 0.78, 0.5), 0.9, 0.5});
    sc.lights.push_back({{-1.0, 0.3, 4.0}, rgb(0.75, 0.85, 1.0), 0.55, 0.4});
    sc.lights.push_back(
        {{0.2, -1.0, 4.4}, rgb(1.0, 0.88, 0.65), 0.6, 0.8});  // bounce from the sunlit floor
    sc.lights.push_back(
        {{0.3, 0.6, 0.3}, rgb(0.9, 0.85, 0.8), 0.45, 0.15});  // from the stairs behind

    // A point on a roof slope: side -1 left, +1 right; s from the knee (0) to the ridge (1).
    auto slope = [&](double side, double s_, double z) {
        // Linear from the knee to the ridge. For example, slope(−1, 0.5, z) is (−1.4, 0.3, z).
        return Vec3{side * knee_x * (1 - s_), knee_y + (ridge_y - knee_y) * s_, z};
    };
    // The slope's length from knee to ridge: hypot(2.8, 2.4) ≈ 3.69 m.
    const double slope_len = std::hypot(knee_x, ridge_y - knee_y);

    const Material boards_floor = lit(sc, [&](Vec3 p) {
        Surface s{floorboards(p.z, p.x + 3, 0.2, rgb(0.52, 0.40, 0.28), rgb(0.30, 0.21, 0.13), 1.2),
                  0.2, 20, 1};
        s.occlusion = 1 - 0.5 * std::exp(-(knee_x - std::abs(p.x)) * 4);
        return s;
    });
    const Material roof_boards = lit(sc, [&](Vec3 p) {
        // The slope parameter is recovered from height and turned into metres along the slope, so
        // roof boards are laid up the slope.
        const double s_ = (p.y - knee_y) / (ridge_y - knee_y);
        Surface s{floorboards(p.z, s_ * slope_len, 0.17, rgb(0.55, 0.42, 0.28),
                              rgb(0.33, 0.23, 0.14), 1.0),
                  0.05, 8, 1};
        s.occlusion = 1 - 0.35 * std::exp(-(ridge_y - p.y) * 3);
        return s;
    });
    const Material upright_boards = lit(sc, [&](Vec3 p) {
        // On the end wall, where |x| is under the knee, boards are laid out along x. On a knee
        // wall they run along z.
        const double along = std::abs(p.x) < knee_x - 0.01 ? p.x : p.z;
        Surface s{
            floorboards(p.y, along + 7, 0.22, rgb(0.50, 0.38, 0.26), rgb(0.30, 0.21, 0.13), 1.0),
            0.05, 8, 1};
        s.occlusion = 1 - 0.4 * std::exp(-(p.y - floor_y) * 4);
        return s;
    });
    const Material beam = lit(sc, [](Vec3 p) {
        return Surface{rgb(0.36, 0.25, 0.15) * (0.8 + 0.3 * fbm(p.x * 6, p.y * 6, p.z * 30, 3)),
                       0.05, 8, 1};
    });

    // Shell: floor, knee walls, the two slopes and the gable end.
    sc.face({{-knee_x, floor_y, near_z},
             {knee_x, floor_y, near_z},
             {knee_x, floor_y, back_z},
             {-knee_x, floor_y, back_z}},
            boards_floor);
    for (double side : {-1.0, 1.0}) {
        sc.face({{side * knee_x, floor_y, near_z},
                 {side * knee_x, floor_y, back_z},
                 {side * knee_x, knee_y, back_z},
                 {side * knee_x, knee_y, near_z}},
                upright_boards);
    }
    // The skylight's opening in the left slope, between two rafters.
    const double sk_s0 = 0.2, sk_s1 = 0.8, sk_z0 = 3.0, sk_z1 = 4.9;
    // The skylight occupies slope positions 0.2–0.8 and z 3.0–4.9 on the left slope.
    const std::vector<Vec3> skylight{slope(-1, sk_s0, sk_z0), slope(-1, sk_s0, sk_z1),
                                     slope(-1, sk_s1, sk_z1), slope(-1, sk_s1, sk_z0)};
    {
        // The sky seen through the glass: a screen-space gradient with drifting clouds.
        Path sp;
        // The sky is painted in picture space before the roof. The roof is drawn with this same
        // quad as a hole, so the sky stays visible.
        sp.add(sc.project(skylight));
        fill(
            canvas, sp,
            [](double x, double y) {
                Color c =
                    mix(rgb(0.55, 0.72, 0.95), rgb(0.85, 0.92, 1.0), clamp01((y - 200) / 300));
                const double cl = smoothstep(0.5, 0.75, fbm(x * 0.006, y * 0.012, 4, 5));
                return mix(c, rgb(1.0, 0.99, 0.97), cl * 0.9) * 1.35;
            },
            Blend::over, 1, 2);
    }
    for (double side : {-1.0, 1.0}) {
        const std::vector<Vec3> roof{slope(side, 0, near_z), slope(side, 0, back_z),
                                     slope(side, 1, back_z), slope(side, 1, near_z)};
        if (side < 0)
            sc.face_path(roof, {skylight}, roof_boards);
        else
            sc.face(roof, roof_boards);
    }
    sc.face({{-knee_x, floor_y, back_z},
             {knee_x, floor_y, back_z},
             {knee_x, knee_y, back_z},
             {0, ridge_y, back_z},
             {-knee_x, knee_y, back_z}},
            upright_boards);

    // The skylight's wooden frame and glazing bar, on the slope.
    {
        // Frame on the slope: origin at the upper edge (s = 0.8) at z0, u along z and v down the
        // slope.
        const Frame fr{slope(-1, sk_s1, sk_z0), slope(-1, sk_s1, sk_z1), slope(-1, sk_s0, sk_z0)};
        const double fw = 0.07;
        // Frame sizes in metres, turning a 7 cm frame width into fractions of each side. For
        // example, lv ≈ 0.6 × 3.69 ≈ 2.21, so fw/lv ≈ 0.032.
        const double lu = sk_z1 - sk_z0, lv = (sk_s1 - sk_s0) * slope_len;
        Path glazing;
        auto q = [&](double u0, double v0, double u1, double v1) {
            return sc.project(fr.quad(u0, v0, u1, v1));
        };
        glazing.add(q(0, 0, 1, fw / lv));
        glazing.add(q(0, 1 - fw / lv, 1, 1));
        glazing.add(q(0, 0, fw / lu, 1));
        glazing.add(q(1 - fw / lu, 0, 1, 1));
        // A glazing bar 4 cm wide down the middle.
        glazing.add(q(0.5 - 0.02 / lu, 0, 0.5 + 0.02 / lu, 1));
        fill(
            canvas, glazing,
            [&](double x, double y) {
                const Vec3 n = normalized(Vec3{ridge_y - knee_y, knee_x, 0});
                const Vec3 pnt = sc.on_plane(fr.origin, n, x, y);
                return sc.shade(pnt, n, Surface{rgb(0.62, 0.50, 0.36), 0.2, 10, 2.5});
            },
            Blend::over, 1, 2);
    }
    sc.report("room03", "window", skylight);

    // Rafters under each slope, collar ties across, and the ridge beam.
    const double beam_d = 0.12, beam_w = 0.11;
    // Rafters every 1.3 m from z = 1.0 (1.0, 2.3, 3.6, …).
    for (double z = 1.0; z < back_z; z += 1.3) {
        const double zb = z;
        for (double side : {-1.0, 1.0}) {
            // The skylight replaces the left rafters of its bay; trimmers frame it instead.
            if (side < 0 && zb > sk_z0 - 0.3 && zb < sk_z1 + 0.2) continue;
            const Vec3 in{-side * 0.0, 0, 0};
            const Vec3 nrm =
                normalized(Vec3{-side * (ridge_y - knee_y), -knee_x, 0});  // points into the room
            const Vec3 a = slope(side, 0, zb) + in, b = slope(side, 1, zb);
            const Vec3 off = nrm * beam_d;
            // A rafter is its inner face along the slope and its 12 cm-deep side, together forming
            // an L.
            sc.face({a, b, b + off, a + off}, beam);
            sc.face({a + off, b + off, b + off + Vec3{0, 0, beam_w}, a + off + Vec3{0, 0, beam_w}},
                    beam);
        }
        // Collar ties on every other rafter (odd index) outside the skylight's z range. z ≈ 2.3
        // gets one.
        if (static_cast<int>(std::lround((zb - 1.0) / 1.3)) % 2 == 1 &&
            (zb < sk_z0 || zb > sk_z1)) {
            // The tie sits 0.65 m up. Its half-width is where the slopes reach that height: 2.8 ×
            // (1 − 1.55/2.4) ≈ 0.99 m.
            const double cy = 0.65, hx = knee_x * (1 - (cy - knee_y) / (ridge_y - knee_y));
            sc.box({-hx, cy - 0.16, zb}, {hx, cy, zb + beam_w}, beam);
        }
    }
    // The trimmers sit just in front of the opening at sk_z0 and just behind it at sk_z1.
    for (double zt : {sk_z0 - beam_w, sk_z1}) {
        const Vec3 nrm = normalized(Vec3{(ridge_y - knee_y), -knee_x, 0});
        const Vec3 a = slope(-1, 0, zt), b = slope(-1, 1, zt), off = nrm * beam_d;
        sc.face({a, b, b + off, a + off}, beam);
        sc.face({a + off, b + off, b + off + Vec3{0, 0, beam_w}, a + off + Vec3{0, 0, beam_w}},
                beam);
    }
    sc.box({-0.09, ridge_y - 0.22, near_z}, {0.09, ridge_y, back_z}, beam);

    // Sunlight from the skylight: a bright patch on the floor and the dusty beam.
    const Vec3 sun = normalized(Vec3{0.55, -1.0, 0.3});
    std::vector<Vec3> patch;
    // Each skylight corner is carried along the sun's direction down to the floor. Both floor_y −
    // c.y and sun.y are negative, so the step is forward.
    for (const Vec3& c : skylight) patch.push_back(c + sun * ((floor_y - c.y) / sun.y));
    {
        Path pp;
        pp.add(sc.project(patch));
        fill(
            canvas, pp,
            [&](double x, double y) {
                // The floor point under the pixel, so the patch shows the same board pattern, lit
                // warmer and added on top.
                const Vec3 pnt = sc.on_plane({0, floor_y, 0}, {0, 1, 0}, x, y);
                const Color board = floorboards(pnt.z, pnt.x + 3, 0.2, rgb(0.52, 0.40, 0.28),
                                                rgb(0.30, 0.21, 0.13), 1.2);
                return with_alpha(modulate(board, rgb(1.0, 0.88, 0.65)) * 1.6, 1);
            },
            Blend::add, 0.9, 2);
        std::vector<Vec2> beam_pts;
        for (const Vec3& c : skylight) beam_pts.push_back(cam.project(c));
        for (const Vec3& c : patch) beam_pts.push_back(cam.project(c));
        Path bp;
        // The hull of the window's and the patch's projected corners gives the whole shaft.
        bp.add(convex_hull(beam_pts));
        // Midpoints of the opposite corners set the vertical range over which the shaft thins out.
        const Vec2 top = cam.project(lerp(skylight[0], skylight[2], 0.5));
        const Vec2 bottom = cam.project(lerp(patch[0], patch[2], 0.5));
        soft_fill(
            canvas, bp,
            [&](double x, double y) {
                const double t = clamp01((y - top.y) / (bottom.y - top.y));
                const double streak = 0.6 + 0.4 * value_noise(x * 0.03 - y * 0.017, 3);
                return rgb(1.0, 0.9, 0.7, (0.30 - 0.14 * t) * streak);
            },
            14);
        // Dust motes caught in the beam.
        for (int i = 0; i < 90; ++i) {
            // Three hashed fractions place each mote: a and b choose a point in the skylight, c
            // how far down the sun ray it hangs.
            const double a = hash01(i, 1, 33), b = hash01(i, 2, 33), c = hash01(i, 3, 33);
            const Vec3 start =
                lerp(lerp(skylight[0], skylight[1], a), lerp(skylight[3], skylight[2], a), b);
            const Vec3 mote = start + sun * (c * (floor_y - start.y) / sun.y);
            const Vec2 m = cam.project(mote);
            Path dp;
            dp.add(circle(m, 0.6 + 1.2 * hash01(i, 4, 33)));
            fill(canvas, dp, solid(rgb(1.0, 0.95, 0.8, 0.5 + 0.4 * hash01(i, 5, 33))), Blend::add);
        }
    }

    // The trap door in the floor, the way down.
    {
        // The hatch is 1.1 × 0.8 m, laid just above the floor. A dark frame 5 cm wider sits under
        // it.
        const double hx0 = -0.55, hx1 = 0.55, hz0 = 2.95, hz1 = 3.75, y = floor_y + 0.003;
        sc.face({{hx0 - 0.05, y, hz0 - 0.05},
                 {hx1 + 0.05, y, hz0 - 0.05},
                 {hx1 + 0.05, y, hz1 + 0.05},
                 {hx0 - 0.05, y, hz1 + 0.05}},
                lit(sc, Surface{rgb(0.12, 0.08, 0.05), 0, 1, 1}));
        sc.face(
            {{hx0, y + 0.002, hz0},
             {hx1, y + 0.002, hz0},
             {hx1, y + 0.002, hz1},
             {hx0, y + 0.002, hz1}},
            lit(sc, [&](Vec3 p) {
                Color c =
                    floorboards(p.x, p.z, 0.16, rgb(0.46, 0.33, 0.20), rgb(0.28, 0.19, 0.11), 1.0);
                // Two dark iron bands 12 cm in from the hatch's front and back edges.
                if (std::abs(p.z - (hz0 + 0.12)) < 0.025 || std::abs(p.z - (hz1 - 0.12)) < 0.025)
                    c = rgb(0.18, 0.17, 0.16);
                return Surface{c, 0.2, 20, 1};
            }));
        Path ring;
        std::vector<Vec2> pts;
        // 25 points closing on themselves, stroked as a closed ring of radius 9 cm: the pull ring.
        for (int i = 0; i <= 24; ++i) {
            const double a = 2 * kPi * i / 24;
            pts.push_back(cam.project({0.09 * std::cos(a), y + 0.01, 3.35 + 0.09 * std::sin(a)}));
        }
        stroke(ring, pts, 3.2, true);
        fill(canvas, ring, solid(rgb(0.2, 0.19, 0.18)));
    }

    // Clutter at the back: crates and a chair under a dust sheet.
    const Material crate = lit(sc, [](Vec3 p) {
        // Slat joints every 12 cm of height. The +10 keeps the argument positive.
        const double slat = fract((p.y + 10) / 0.12);
        Color c = rgb(0.55, 0.42, 0.26) * (0.85 + 0.2 * fbm(p.x * 10, p.y * 40, p.z * 10, 2));
        if (slat < 0.08) c = c * 0.5;
        return Surface{c, 0.05, 8, 1};
    });
    sc.box({-2.3, floor_y, 6.6}, {-1.5, -1.0, 7.4}, crate);
    sc.box({-2.1, -1.0, 6.8}, {-1.55, -0.55, 7.3}, crate);
    sc.box({-1.4, floor_y, 7.0}, {-0.9, -1.2, 7.5}, crate);
    {
        // An old chest of drawers pushed under the right slope.
        const double x0 = 1.05, x1 = 2.05, z0 = 6.7, z1 = 7.3, top = -0.72;
        sc.box({x0, floor_y, z0}, {x1, top, z1}, lit(sc, [&](Vec3 p) {
                   Color c =
                       rgb(0.40, 0.24, 0.13) * (0.85 + 0.25 * fbm(p.x * 4, p.y * 30, p.z * 4, 3));
                   // Only the front face (z = z0) gets drawers: rows 26 cm high, a centre split
                   // and two brass pulls per row.
                   if (p.z < z0 + 0.001) {
                       const double row = fract((p.y - floor_y - 0.1) / 0.26);
                       if (row < 0.06 || std::abs(p.x - (x0 + x1) / 2) < 0.01) c = c * 0.45;
                       if (std::abs(row - 0.5) < 0.05 &&
                           std::abs(std::abs(p.x - (x0 + x1) / 2) - 0.25) < 0.03)
                           c = rgb(0.7, 0.55, 0.25);
                   }
                   return Surface{c, 0.3, 20, 1};
               }));
        // A picture frame leaning against it.
        sc.face({{x0 - 0.5, floor_y, z0 - 0.15},
                 {x0 + 0.1, floor_y, z0 - 0.15},
                 {x0 + 0.1, -0.95, z0 - 0.02},
                 {x0 - 0.5, -0.95, z0 - 0.02}},
                lit(sc, [&](Vec3 p) {
                    // u runs along the frame's width and v up its height. landscape gets 1 − v
                    // because its v runs downward.
                    const double u = (p.x - (x0 - 0.5)) / 0.6, v = (p.y - floor_y) / 0.65;
                    const double d = std::min({u, 1 - u, v, 1 - v});
                    Color c = d < 0.1 ? rgb(0.55, 0.42, 0.2) * (0.7 + 0.6 * std::sin(d / 0.1 * kPi))
                                      : landscape(u, 1 - v) * 0.6;
                    return Surface{c, 0.3, 20, 1};
                }));
    }

    // A bare bulb hanging from the ridge.
    {
        // A flex from near the ridge down to the bulb at y = 0.82. The bulb is offset 6 px down
        // and glows widely.
        const Vec3 top{0, ridge_y - 0.2, 5.6}, bulb{0, 0.82, 5.6};
        Path flex;
        stroke(flex, {cam.project(top), cam.project(bulb)}, 2);
        fill(canvas, flex, solid(rgb(0.1, 0.08, 0.06)));
        const Vec2 bc = cam.project(bulb);
        Path b;
        b.add(ellipse(bc + Vec2{0, 6}, 7 * kAspect, 9));
        fill(canvas, b, solid(rgb(1.0, 0.92, 0.75)));
        glow(canvas, bc + Vec2{0, 6}, 140, rgb(1.0, 0.75, 0.45), 0.55);
    }

    // The old chest on the right.
    {
        const double cx0 = 0.5, cx1 = 1.55, cz0 = 3.5, cz1 = 4.1, body_top = -1.05, lid_top = -0.88;
        const Material chest_wood = lit(sc, [&](Vec3 p) {
            // The wood grain runs diagonally, with along = x + z, so it continues around the front
            // and side faces.
            Color c = floorboards(p.x + p.z, p.y, 0.13, rgb(0.42, 0.24, 0.12),
                                  rgb(0.26, 0.14, 0.07), 1.0);
            // Iron straps round the chest.
            const double strap =
                std::min(std::abs(p.x - (cx0 + 0.18)), std::abs(p.x - (cx1 - 0.18)));
            if (strap < 0.035)
                c = rgb(0.16, 0.15, 0.14) * (0.8 + 0.4 * fbm(p.y * 20, p.z * 20, 4, 2));
            // A dark line just under the lid.
            if (p.y < body_top + 0.0 && p.y > body_top - 0.05) c = c * 0.55;
            return Surface{c, 0.25, 20, 1};
        });
        sc.box({cx0, floor_y, cz0}, {cx1, body_top, cz1}, chest_wood);
        sc.box({cx0 - 0.02, body_top, cz0 - 0.02}, {cx1 + 0.02, lid_top, cz1 + 0.02}, chest_wood);
        // Brass lock plate on the front.
        sc.face({{(cx0 + cx1) / 2 - 0.06, body_top - 0.02, cz0 - 0.021},
                 {(cx0 + cx1) / 2 + 0.06, body_top - 0.02, cz0 - 0.021},
                 {(cx0 + cx1) / 2 + 0.06, body_top + 0.1, cz0 - 0.021},
                 {(cx0 + cx1) / 2 - 0.06, body_top + 0.1, cz0 - 0.021}},
                lit(sc, Surface{rgb(0.75, 0.55, 0.22), 1.0, 20, 1.4}));
        // Its shadow on the floor, cast away from the bulb.
        sc.face({{cx0 - 0.05, floor_y + 0.001, cz1},
                 {cx1 + 0.1, floor_y + 0.001, cz1},
                 {cx1 + 0.25, floor_y + 0.001, cz1 + 0.35},
                 {cx0 + 0.1, floor_y + 0.001, cz1 + 0.35}},
                [](Vec3, Vec3) { return rgb(0.02, 0.01, 0.0, 0.45); });
        sc.report("room03", "chest",
                  {{cx0, floor_y, cz0},
                   {cx1, floor_y, cz0},
                   {cx0, lid_top, cz1},
                   {cx1, lid_top, cz0},
                   {cx1, lid_top, cz1}});
    }

    // A stronger bloom (0.45) brightens the sun beam.
    develop(canvas, 303, 0.45);
    return save_jpg(to_window(canvas), path, 88);
}

// The study. With lights_on its ceiling light burns, and with key_on_desk a
// key lies on the desk; with neither, the picture is exactly the one the
// sample world always had.
bool write_room04(const std::string& path, bool lights_on, bool key_on_desk) {
    Canvas canvas(kPicW, kPicH, rgb(0, 0, 0));
    Camera cam;
    // The principal point sits 100 px above the picture's middle, so the eye-level line is high
    // and more of the floor and desk top shows.
    cam.cy = 300;
    Scene sc(canvas, cam);
    const double floor_y = -1.6, ceil_y = 1.2, back_z = 6, near_z = 0.2, half_w = 3.4;
    const double rail_y = -0.75;
    // One position serves as the desk lamp's light, the lamp geometry and the light pool on the
    // desk.
    const Vec3 lamp_light{0.85, -0.56, 3.42};

    sc.ambient = rgb(0.17, 0.16, 0.17);
    sc.fog = 0.03;
    // The lamp light's high falloff keeps it local: its attenuation halves by about 0.67 m.
    sc.lights.push_back({lamp_light, rgb(1.0, 0.80, 0.52), 1.1, 2.2});
    sc.lights.push_back({{0, 0.2, back_z + 0.8}, rgb(0.55, 0.62, 0.95), 1.3, 0.5});
    sc.lights.push_back({{0.5, 0.8, 0.5}, rgb(1.0, 0.9, 0.8), 0.5, 0.12});
    const Vec3 ceiling_light{0, 1.1, 2.6};
    // The lit variants raise the ambient and add the ceiling light before any face is shaded. The
    // glow for it is added at the end.
    if (lights_on) {
        sc.ambient = rgb(0.30, 0.28, 0.26);
        sc.lights.push_back({ceiling_light, rgb(1.0, 0.93, 0.80), 1.6, 0.18});
    }

    // Dusk outside the window.
    const double wx0 = -0.9, wx1 = 0.9, wy0 = -0.55, wy1 = 0.85;
    {
        Path wp;
        wp.add(sc.project(
            {{wx0, wy0, back_z}, {wx1, wy0, back_z}, {wx1, wy1, back_z}, {wx0, wy1, back_z}}));
        // The sky's horizon is taken where a point just below eye height on the back wall
        // projects.
        const double horizon = cam.project({0, -0.1, back_z}).y;
        fill(
            canvas, wp,
            [&](double x, double y) {
                // The sky changes from orange at the horizon to blue over 160 px.
                const double t = clamp01((horizon - y) / 160);
                Color c = mix(rgb(1.0, 0.62, 0.32), rgb(0.22, 0.30, 0.58), std::pow(t, 0.7));
                c = mix(c, rgb(0.95, 0.7, 0.55),
                        smoothstep(0.55, 0.8, fbm(x * 0.01, y * 0.04, 8, 4)) * 0.35 * t);
                // Dark hills up to 26 px above the horizon line, varying along x.
                const double hills = horizon + 8 - 26 * fbm(x * 0.012, 1.5, 2, 3);
                if (y > hills) c = rgb(0.06, 0.06, 0.09);
                // A tree against the sky.
                const double tx = cam.project({0.45, 0, back_z}).x;
                const double crown = std::hypot((x - tx) / 1.2, y - (horizon - 48)) -
                                     34 * (0.75 + 0.35 * fbm(x * 0.08, y * 0.08, 3, 3));
                if (crown < 0 || (std::abs(x - tx) < 3 && y > horizon - 40))
                    c = rgb(0.05, 0.05, 0.08);
                return c * 1.1;
            },
            Blend::over, 1, 2);
    }

    auto study_wall = [&](Vec3 p, double along) {
        Surface s;
        if (p.y < rail_y) {
            s.albedo = wainscot(along, p.y, rail_y, floor_y) * 0.9;
            s.specular = 0.3;
        } else {
            // Dark green wallpaper with a faint diamond trellis.
            const double a = fract(along / 0.22 + p.y / 0.3), b = fract(along / 0.22 - p.y / 0.3);
            const double lattice = std::min(std::min(a, 1 - a), std::min(b, 1 - b));
            s.albedo = rgb(0.16, 0.27, 0.20) * (lattice < 0.05 ? 1.25 : 1.0) *
                       (0.92 + 0.12 * mottle(p, 5));
        }
        s.occlusion =
            1 - 0.45 * std::exp(-(p.y - floor_y) * 5) - 0.4 * std::exp(-(ceil_y - p.y) * 5);
        return s;
    };

    sc.face({{-half_w, floor_y, near_z},
             {half_w, floor_y, near_z},
             {half_w, floor_y, back_z},
             {-half_w, floor_y, back_z}},
            lit(sc, [&](Vec3 p) {
                return Surface{
                    floorboards(p.x, p.z, 0.12, rgb(0.42, 0.25, 0.13), rgb(0.22, 0.12, 0.06), 1.0),
                    0.6, 40, 1};
            }));
    sc.face({{-half_w, ceil_y, near_z},
             {half_w, ceil_y, near_z},
             {half_w, ceil_y, back_z},
             {-half_w, ceil_y, back_z}},
            lit(sc, [&](Vec3 p) {
                return Surface{rgb(0.82, 0.79, 0.70) * (0.95 + 0.06 * mottle(p, 3)), 0, 1, 1.6};
            }));
    for (double sx : {-1.0, 1.0}) {
        sc.face({{sx * half_w, floor_y, near_z},
                 {sx * half_w, floor_y, back_z},
                 {sx * half_w, ceil_y, back_z},
                 {sx * half_w, ceil_y, near_z}},
                lit(sc, [&](Vec3 p) { return study_wall(p, p.z); }));
    }
    sc.face_path({{-half_w, floor_y, back_z},
                  {half_w, floor_y, back_z},
                  {half_w, ceil_y, back_z},
                  {-half_w, ceil_y, back_z}},
                 {{{wx0, wy0, back_z}, {wx1, wy0, back_z}, {wx1, wy1, back_z}, {wx0, wy1, back_z}}},
                 lit(sc, [&](Vec3 p) { return study_wall(p, p.x); }));
    const Material cream = lit(sc, Surface{rgb(0.85, 0.82, 0.74), 0.2, 20, 1});
    // Cornice and skirting.
    sc.box({-half_w, ceil_y - 0.12, back_z - 0.06}, {half_w, ceil_y, back_z}, cream);
    sc.box({-half_w, floor_y, back_z - 0.03}, {half_w, floor_y + 0.15, back_z}, cream);
    // Window frame, sill and glazing bars.
    sc.box({wx0 - 0.1, wy0 - 0.1, back_z - 0.12}, {wx1 + 0.1, wy0, back_z}, cream);
    // The two window jambs. The two boxes after these are the central mullion and a transom at y =
    // 0.2–0.25.
    for (double x : {wx0 - 0.08, wx1})
        sc.box({x, wy0, back_z - 0.04}, {x + 0.08, wy1 + 0.08, back_z}, cream);
    sc.box({wx0 - 0.08, wy1, back_z - 0.04}, {wx1 + 0.08, wy1 + 0.08, back_z}, cream);
    sc.box({-0.025, wy0, back_z - 0.03}, {0.025, wy1, back_z - 0.01}, cream);
    sc.box({wx0, 0.2, back_z - 0.03}, {wx1, 0.25, back_z - 0.01}, cream);

    // Velvet curtains hanging either side of the window.
    for (double side : {-1.0, 1.0}) {
        // Each curtain overlaps the window frame by 5 cm and reaches 65 cm past it.
        const double x0 = side < 0 ? wx0 - 0.65 : wx1 - 0.05,
                     x1 = side < 0 ? wx0 + 0.05 : wx1 + 0.65;
        sc.face({{x0, floor_y + 0.02, back_z - 0.15},
                 {x1, floor_y + 0.02, back_z - 0.15},
                 {x1, 1.05, back_z - 0.15},
                 {x0, 1.05, back_z - 0.15}},
                lit(sc, [&](Vec3 p) {
                    // Five folds across each curtain, waved slightly by height. The fold's phase
                    // sets both brightness and gloss.
                    const double fold =
                        std::sin((p.x - x0) / (x1 - x0) * kPi * 5 + 0.5 * std::sin(p.y * 2));
                    Color c = rgb(0.42, 0.07, 0.08) * (0.55 + 0.45 * (0.5 + 0.5 * fold));
                    return Surface{c, 0.25 * (0.5 + 0.5 * fold), 12, 1};
                }));
    }
    sc.box({wx0 - 0.75, 1.05, back_z - 0.2}, {wx1 + 0.75, 1.09, back_z - 0.16},
           lit(sc, Surface{rgb(0.65, 0.48, 0.2), 1.0, 20, 1.5}));

    // Bookshelves on the left of the back wall.
    {
        const double bx0 = -3.3, bx1 = -1.75, bz0 = back_z - 0.38, top = 1.05;
        const Material shelf_wood = lit(sc, [](Vec3 p) {
            return Surface{
                rgb(0.30, 0.17, 0.09) * (0.85 + 0.25 * fbm(p.x * 8, p.y * 30, p.z * 8, 2)), 0.3, 20,
                1};
        });
        sc.face({{bx0, floor_y, back_z - 0.01},
                 {bx1, floor_y, back_z - 0.01},
                 {bx1, top, back_z - 0.01},
                 {bx0, top, back_z - 0.01}},
                lit(sc, Surface{rgb(0.12, 0.07, 0.04), 0, 1, 0.6}));
        const int shelves = 6;
        // Six shelves over the height above a 20 cm plinth: (1.05 + 1.6 − 0.2)/6 ≈ 0.41 m apart.
        const double pitch = (top - floor_y - 0.2) / shelves;
        for (int k = 0; k < shelves; ++k) {
            const double base = floor_y + 0.2 + k * pitch;
            double x = bx0 + 0.06;
            int i = 0;
            // Books are placed left to right until 10 cm from the side. Width, height, colour and
            // gaps are hashed from the shelf and book index, so the row is the same every run.
            while (x < bx1 - 0.1) {
                const double w = 0.035 + 0.04 * hash01(k, i, 41);
                const double hgt = pitch * (0.6 + 0.3 * hash01(k, i, 42));
                // About one slot in sixteen is left as a 5 cm gap instead of a book.
                const double lean = hash01(k, i, 43) < 0.06 ? 1 : 0;
                if (lean > 0) {
                    x += 0.05;
                    ++i;
                    continue;
                }
                const double hue = hash01(k, i, 44);
                // The hash picks one of five spine colours: red, green, blue, tan or pale.
                Color spine = hue < 0.25   ? rgb(0.45, 0.08, 0.06)
                              : hue < 0.45 ? rgb(0.10, 0.22, 0.14)
                              : hue < 0.6  ? rgb(0.12, 0.14, 0.30)
                              : hue < 0.8  ? rgb(0.45, 0.32, 0.16)
                                           : rgb(0.62, 0.55, 0.42);
                spine = spine * (0.75 + 0.4 * hash01(k, i, 45));
                // The last book on a shelf is trimmed to fit before the side.
                const double bw = std::min(w, bx1 - 0.06 - x);
                sc.box({x, base, bz0 + 0.04}, {x + bw - 0.004, base + hgt, back_z - 0.04},
                       lit(sc, [spine, base, hgt](Vec3 p) {
                           Color c = spine;
                           const double v = (p.y - base) / hgt;
                           // Gold bands at 18 % and 82 % of the spine's height.
                           if (std::abs(v - 0.82) < 0.03 || std::abs(v - 0.18) < 0.03)
                               c = rgb(0.75, 0.6, 0.3);
                           return Surface{c, 0.25, 16, 1};
                       }));
                x += bw;
                ++i;
            }
            // A 3.5 cm shelf board under each row of books.
            sc.box({bx0, base - 0.035, bz0}, {bx1, base, back_z}, shelf_wood);
        }
        sc.box({bx0, top, bz0}, {bx1, top + 0.06, back_z}, shelf_wood);
        sc.box({bx0 - 0.05, floor_y, bz0}, {bx0, top + 0.06, back_z}, shelf_wood);
        sc.box({bx1, floor_y, bz0}, {bx1 + 0.05, top + 0.06, back_z}, shelf_wood);
    }

    // A framed map on the right of the back wall.
    {
        const Frame map{
            {1.9, 0.75, back_z - 0.03}, {3.0, 0.75, back_z - 0.03}, {1.9, -0.1, back_z - 0.03}};
        sc.box({1.88, -0.12, back_z - 0.04}, {3.02, 0.77, back_z},
               lit(sc, Surface{rgb(0.2, 0.12, 0.06), 0.4, 20, 1}));
        sc.face(map.quad(0, 0, 1, 1), lit(sc, [&](Vec3 p) {
                    const Vec2 uv = map.uv(p);
                    const double d = std::min({uv.x, 1 - uv.x, uv.y, 1 - uv.y});
                    // The outer 5 % is the frame, with a rounded profile like the painting's.
                    if (d < 0.05)
                        return Surface{
                            rgb(0.45, 0.30, 0.12) * (0.7 + 0.6 * std::sin(d / 0.05 * kPi)), 0.6, 20,
                            1};
                    Color c = rgb(0.80, 0.72, 0.52);
                    // Land where the fbm passes 0.52, a dark coastline right at it, and faint grid
                    // lines every sixth of the width and fifth of the height.
                    const double land = fbm(uv.x * 4, uv.y * 3, 5, 5);
                    if (land > 0.52) c = rgb(0.70, 0.60, 0.40);
                    if (std::abs(land - 0.52) < 0.008) c = rgb(0.35, 0.25, 0.15);
                    if (std::abs(fract(uv.x * 6) - 0.5) < 0.01 ||
                        std::abs(fract(uv.y * 5) - 0.5) < 0.012)
                        c = c * 0.85;
                    return Surface{c * (0.9 + 0.15 * fbm(uv.x * 40, uv.y * 40, 1, 2)), 0.1, 10, 1};
                }));
    }

    // Doors glimpsed on the side walls, at the very edges of the picture.
    for (double side : {-1.0, 1.0}) {
        // Each leaf lies 4 cm inside its casing. u runs along z from z0 and v down from top.
        const double x = side * (half_w - 0.01), z0 = 4.5, z1 = 5.4, top = 0.5;
        sc.box({side < 0 ? -half_w : half_w - 0.04, floor_y, z0 - 0.1},
               {side < 0 ? -half_w + 0.04 : half_w, top + 0.1, z1 + 0.1}, cream);
        const Frame leaf{
            {x - side * 0.04, top, z0}, {x - side * 0.04, top, z1}, {x - side * 0.04, floor_y, z0}};
        sc.face(leaf.quad(0, 0, 1, 1), lit(sc, [&](Vec3 p) {
                    const Vec2 uv = leaf.uv(p);
                    return Surface{panelled_door(uv.x * (z1 - z0), uv.y * (top - floor_y), z1 - z0,
                                                 rgb(0.30, 0.17, 0.09)),
                                   0.3, 30, 1};
                }));
    }

    // The carpet under the desk.
    {
        // Origin at the far-left corner, u across x and v toward the viewer. The Persian pattern
        // is tinted toward green here.
        const Frame rug{{-2.4, floor_y + 0.005, 5.2},
                        {2.4, floor_y + 0.005, 5.2},
                        {-2.4, floor_y + 0.005, 1.6}};
        sc.face(rug.quad(0, 0, 1, 1), lit(sc, [&](Vec3 p) {
                    const Vec2 uv = rug.uv(p);
                    Color c = persian_rug(uv.x, uv.y, 4.8 / 3.6);
                    c = modulate(c, rgb(0.42, 0.55, 0.50));
                    return Surface{c, 0.02, 8, 1};
                }));
    }

    // The leather chair behind the desk.
    {
        const Material leather = lit(sc, [](Vec3 p) {
            const double tuft = std::abs(std::sin(p.x * 28) * std::sin(p.y * 28));
            return Surface{rgb(0.30, 0.10, 0.06) * (0.75 + 0.35 * tuft), 0.5, 18, 1};
        });
        // The chair is a back and two arms, in tufted leather.
        sc.box({-0.36, -1.0, 4.35}, {0.36, -0.42, 4.5}, leather);
        sc.box({-0.46, -1.0, 4.1}, {-0.34, -0.62, 4.55}, leather);
        sc.box({0.34, -1.0, 4.1}, {0.46, -0.62, 4.55}, leather);
    }

    // The desk: two pedestals of drawers, a leather-topped writing surface.
    const double dx0 = -1.5, dx1 = 1.5, dz0 = 3.0, dz1 = 3.8, dtop = -0.84;
    {
        const Material mahogany = lit(sc, [&](Vec3 p) {
            Color c = rgb(0.36, 0.15, 0.08) * (0.8 + 0.3 * fbm(p.x * 3, p.y * 40, p.z * 3, 3));
            // Only the front face (z = dz0) has the knee hole and drawer fronts.
            if (p.z <= dz0 + 0.001) {
                const double ax = std::abs(p.x);
                // The knee hole is dark between |x| 0.55, apart from the top rail's last 18 cm.
                if (ax < 0.55) {
                    c = rgb(0.05, 0.03, 0.02);  // the knee hole
                    if (p.y > dtop - 0.18)
                        c = rgb(0.36, 0.15, 0.08) * (0.8 + 0.3 * fbm(p.x * 3, p.y * 40, 3, 3));
                    if (p.y > dtop - 0.18 && std::abs(p.y - (dtop - 0.09)) > 0.065 && ax < 0.5)
                        c = c * 1.0;
                } else {
                    // Drawer rows are 0.24 m high from 6 cm under the top. inner is the distance
                    // inside the pedestal's 0.6–1.45 span. Joints are darker and their edges catch
                    // light.
                    const double row = (dtop - 0.06 - p.y) / 0.24;
                    const double fr = fract(row);
                    const double inner = std::min(ax - 0.6, 1.45 - ax);
                    if (inner < 0 || fr < 0.05)
                        c = c * 0.5;
                    else if (inner < 0.02 || fr < 0.1)
                        c = c * 1.25;
                }
            }
            return Surface{c, 0.7, 35, 1};
        });
        // The body is drawn first, then the top, which overhangs it by 4 cm.
        sc.box({dx0, floor_y, dz0}, {dx1, dtop - 0.04, dz1}, mahogany);
        sc.box(
            {dx0 - 0.04, dtop - 0.04, dz0 - 0.04}, {dx1 + 0.04, dtop, dz1 + 0.04},
            lit(sc, [&](Vec3 p) {
                Color c = rgb(0.38, 0.16, 0.08) * (0.8 + 0.3 * fbm(p.x * 3, p.y * 3, p.z * 40, 3));
                Surface s{c, 0.8, 40, 1};
                // Only the upper face, inside a 10 cm margin, is leather, with gold tooling lines
                // at the inset's edges.
                if (p.y > dtop - 0.001 && std::abs(p.x) < 1.3 && p.z > dz0 + 0.1 &&
                    p.z < dz1 - 0.1) {
                    s.albedo =
                        rgb(0.12, 0.25, 0.14) * (0.85 + 0.25 * fbm(p.x * 40, p.z * 40, 4, 2));
                    if (std::abs(std::abs(p.x) - 1.27) < 0.01 ||
                        std::abs(p.z - (dz0 + 0.13)) < 0.01 || std::abs(p.z - (dz1 - 0.13)) < 0.01)
                        s.albedo = rgb(0.75, 0.6, 0.3);
                    s.specular = 0.3;
                }
                return s;
            }));
        // Brass drawer pulls.
        for (double sxp : {-1.0, 1.0}) {
            for (int r = 0; r < 3; ++r) {
                // Each pull is centred in its 0.24 m drawer row, 0.12 m below the row's top.
                const double y = dtop - 0.06 - 0.12 - r * 0.24;
                brass_knob(canvas, cam, {sxp * 1.0, y, dz0 - 0.02}, 0.022);
            }
        }
        // Warm light from the lamp pooled on the desk top.
        Path pool;
        // A 0.7 m disc on the desk under the lamp. The light falls off in an ellipse of 170 × 38
        // px, because the desk top is seen at a flat angle.
        pool.add(sc.project(disc3({lamp_light.x - 0.1, dtop + 0.001, lamp_light.z - 0.05},
                                  {1, 0, 0}, {0, 0, 1}, 0.7)));
        const Vec2 pc = cam.project({lamp_light.x - 0.1, dtop, lamp_light.z - 0.05});
        fill(
            canvas, pool,
            [&](double x, double y) {
                const double d = std::hypot((x - pc.x) / 170, (y - pc.y) / 38);
                return rgb(1.0, 0.78, 0.45, 0.35 * std::pow(std::max(0.0, 1 - d), 1.6));
            },
            Blend::add);
        sc.report("room04", "desk",
                  {{dx0, floor_y, dz0}, {dx1, dtop, dz0}, {dx1, dtop, dz1}, {dx0, dtop, dz1}});
        if (key_on_desk) {
            // A brass key lying on the leather: a ring, a shaft and two teeth.
            const double ky = dtop + 0.002, kz = 3.28;
            const Material brass = lit(sc, Surface{rgb(0.95, 0.72, 0.30), 1.2, 50, 1});
            const Vec3 bow{-0.5, ky, kz};
            // A bow of radius 0.1 m with a 0.05 m hole, a shaft running to x = 0.1, and two teeth
            // hanging toward the viewer.
            sc.face_path(disc3(bow, {1, 0, 0}, {0, 0, 1}, 0.1),
                         {disc3(bow, {1, 0, 0}, {0, 0, 1}, 0.05)}, brass);
            sc.face({{-0.41, ky, kz - 0.03},
                     {0.1, ky, kz - 0.03},
                     {0.1, ky, kz + 0.03},
                     {-0.41, ky, kz + 0.03}},
                    brass);
            for (double tx : {-0.05, 0.04}) {
                sc.face({{tx, ky, kz - 0.03},
                         {tx + 0.06, ky, kz - 0.03},
                         {tx + 0.06, ky, kz - 0.13},
                         {tx, ky, kz - 0.13}},
                        brass);
            }
            // Reports the key's box in the window, as with the other objects.
            sc.report("room04", "key", {{-0.6, ky, kz - 0.13}, {0.1, ky, kz + 0.1}});
        }
    }

    // A stack of books on the left of the desk.
    {
        const struct {
            double x0, x1, z0, z1, h;
            Color c;
        } books[] = {{-0.95, -0.45, 3.15, 3.5, 0.07, rgb(0.18, 0.26, 0.45)},
                     {-0.92, -0.5, 3.18, 3.47, 0.06, rgb(0.55, 0.12, 0.08)},
                     {-0.88, -0.52, 3.2, 3.45, 0.05, rgb(0.20, 0.35, 0.20)}};
        // The stack rises as y grows by each book's height. Each material captures its own y.
        double y = dtop;
        for (const auto& b : books) {
            sc.box({b.x0, y, b.z0}, {b.x1, y + b.h, b.z1}, lit(sc, [b, y](Vec3 p) {
                       Color c = b.c;
                       // Cream page edges on the sides, gold bands on the spine.
                       if (p.z > b.z0 + 0.001 && p.y > y + 0.008 && p.y < y + b.h - 0.008)
                           c = rgb(0.88, 0.84, 0.72);
                       if (p.z <= b.z0 + 0.001 && std::abs(p.x - (b.x0 + b.x1) / 2) < 0.1 &&
                           std::abs(p.y - (y + b.h / 2)) < 0.012)
                           c = rgb(0.8, 0.65, 0.3);
                       return Surface{c, 0.25, 16, 1};
                   }));
            y += b.h;
        }
        sc.report("room04", "book",
                  {{-0.95, dtop, 3.15}, {-0.45, y, 3.15}, {-0.95, y, 3.5}, {-0.45, dtop, 3.5}});
    }

    // The banker's lamp: brass base and stem, green glass shade, glowing underneath.
    {
        const Vec3 base{lamp_light.x, dtop, lamp_light.z + 0.08};
        const Material brass = lit(sc, Surface{rgb(0.72, 0.52, 0.22), 1.2, 25, 1.6});
        sc.box(base + Vec3{-0.12, 0, -0.08}, base + Vec3{0.12, 0.03, 0.08}, brass);
        sc.box(base + Vec3{-0.012, 0.03, -0.012}, base + Vec3{0.012, 0.36, 0.012}, brass);
        // The shade: a half cylinder along x, drawn as strips from back to front.
        const double r = 0.1, len = 0.46, cy = base.y + 0.36, cz = lamp_light.z;
        const int n = 24;
        for (int i = 0; i < n; ++i) {
            const double a0 = kPi * i / n, a1 = kPi * (i + 1) / n;
            // Strip edges sweep from the back (cos = 1) over the top to the front. The vertical
            // radius is squashed to 90 %.
            const Vec3 p0{base.x - len / 2, cy + r * std::sin(a0) * 0.9, cz + r * std::cos(a0)};
            const Vec3 p1{base.x - len / 2, cy + r * std::sin(a1) * 0.9, cz + r * std::cos(a1)};
            // A per-strip brightness fed to the emissive green. Its 8th power adds a pale
            // highlight on a few strips.
            const double shade_k =
                0.55 + 0.6 * std::pow(std::max(0.0, std::sin(a0 + 0.3) * std::cos(a0 - 1.9)), 1.0);
            sc.face({p0, p0 + Vec3{len, 0, 0}, p1 + Vec3{len, 0, 0}, p1},
                    emissive([shade_k](Vec3 p) {
                        return rgb(0.05, 0.36, 0.18) * (0.6 + 0.5 * shade_k) +
                               rgb(0.5, 0.8, 0.5) * (std::pow(shade_k, 8) * 0.5) +
                               rgb(0, 0.02, 0.01) * fbm(p.x * 80, p.y * 80, 1, 2);
                    }));
        }
        // Brass end caps and the glowing underside.
        const Vec2 under0 = cam.project({base.x - len / 2, cy, cz - r}),
                   under1 = cam.project({base.x + len / 2, cy, cz + r});
        Path lip;
        // A thin bright strip along the shade's front lower lip.
        lip.add(sc.project({{base.x - len / 2, cy - 0.002, cz - r},
                            {base.x + len / 2, cy - 0.002, cz - r},
                            {base.x + len / 2, cy - 0.002, cz - r + 0.02},
                            {base.x - len / 2, cy - 0.002, cz - r + 0.02}}));
        fill(canvas, lip, solid(rgb(1.0, 0.92, 0.7)));
        glow(canvas, {(under0.x + under1.x) / 2, under0.y + 4}, 70, rgb(1.0, 0.8, 0.5), 0.6);
        sc.report("room04", "lamp",
                  {base + Vec3{-0.12, 0, -0.08},
                   base + Vec3{0.12, 0, 0.08},
                   {base.x - len / 2, cy + r, cz},
                   {base.x + len / 2, cy + r, cz}});
    }

    if (lights_on) {
        // The ceiling light itself, just above the picture: its glow on the
        // ceiling.
        glow(canvas, cam.project(ceiling_light), 260, rgb(1.0, 0.92, 0.75), 0.35);
    }

    develop(canvas, 404, 0.4);
    return save_jpg(to_window(canvas), path, 88);
}

// The garden behind the side door, at dusk: the room that ends the game.
// Drawn flat, in layers from the sky down, with the open door's light on the
// left.
bool write_room05(const std::string& path) {
    Canvas canvas(kPicW, kPicH, rgb(0, 0, 0));
    // The horizon line, in picture pixels.
    const double horizon = 470;
    Path all;
    all.add(Contour{{0, 0}, {kPicW, 0}, {kPicW, kPicH}, {0, kPicH}});
    fill(canvas, all, [&](double x, double y) {
        // The sky fades from orange at the horizon to deep blue at the top, with cloud bands.
        const double t = clamp01((horizon - y) / horizon);
        Color c = mix(rgb(1.0, 0.60, 0.30), rgb(0.16, 0.22, 0.48), std::pow(t, 0.6));
        c = mix(c, rgb(0.95, 0.68, 0.55),
                smoothstep(0.55, 0.8, fbm(x * 0.004, y * 0.02, 8, 4)) * 0.45 * t);
        return c;
    });
    // Hills, then the lawn running down to the bottom of the picture.
    fill(canvas, all, [&](double x, double y) {
        // The second full-picture pass is transparent above the hill line. The hills are flat
        // dark, and the lawn below the horizon brightens toward the bottom.
        const double hills = horizon - 40 * fbm(x * 0.004, 1.5, 2, 3) - 10;
        if (y < hills) return rgb(0, 0, 0, 0);
        if (y < horizon) return rgb(0.07, 0.08, 0.12);
        const double d = (y - horizon) / (kPicH - horizon);
        const double blade = fbm(x * 0.05, y * 0.4, 6, 3);
        return rgb(0.07, 0.13, 0.07) * (0.6 + 0.9 * d) * (0.8 + 0.4 * blade);
    });
    // A gravel path from the door's step towards the hills.
    {
        Path gravel;
        // A trapezoid from the bottom edge narrowing to a 40 px strip just below the horizon.
        gravel.add(Contour{{180, kPicH}, {620, kPicH}, {700, horizon + 6}, {660, horizon + 6}});
        fill(
            canvas, gravel,
            [&](double x, double y) {
                const double d = (y - horizon) / (kPicH - horizon);
                // Darker toward the horizon, and speckled in 2 × 2 px blocks by the hash.
                return rgb(0.52, 0.46, 0.38) * (0.35 + 0.55 * d) *
                       (0.8 + 0.4 * hash01(static_cast<int>(x / 2), static_cast<int>(y / 2), 7));
            },
            Blend::over, 1, 2);
    }
    // The old oak, black against the sky.
    {
        const double tx = 930, ty = 250;
        Path tree;
        // Fills a 230 px circle. The paint returns transparent outside the noisy crown, whose
        // reach stays within that circle.
        tree.add(circle({tx, ty}, 230));
        fill(canvas, tree, [&](double x, double y) {
            const double crown = std::hypot((x - tx) / 1.15, y - ty) -
                                 170 * (0.75 + 0.35 * fbm(x * 0.015, y * 0.015, 3, 3));
            if (crown < 0) return rgb(0.04, 0.05, 0.06);
            return rgb(0, 0, 0, 0);
        });
        Path trunk;
        trunk.add(Contour{{tx - 22, ty + 120},
                          {tx + 22, ty + 120},
                          {tx + 34, horizon + 30},
                          {tx - 34, horizon + 30}});
        fill(canvas, trunk, solid(rgb(0.04, 0.04, 0.05)));
    }
    // The house wall on the left with the open side door, its light on the path.
    {
        Path wall;
        wall.add(Contour{{0, 0}, {230, 0}, {230, kPicH}, {0, kPicH}});
        fill(canvas, wall, [&](double x, double y) {
            // Brick courses are 26 px high and bricks 60 px long, with odd courses shifted by 30
            // px. Mortar lines are darker.
            const double row = std::floor(y / 26);
            const double course = fract((x + (static_cast<int>(row) % 2) * 30) / 60);
            Color c = rgb(0.30, 0.16, 0.11) *
                      (0.7 + 0.3 * hash01(static_cast<int>(row), static_cast<int>(x / 60), 9));
            if (fract(y / 26) < 0.1 || course < 0.05) c = rgb(0.18, 0.16, 0.14);
            return c * 0.55;
        });
        Path door;
        door.add(Contour{{70, 330}, {200, 330}, {200, 720}, {70, 720}});
        fill(canvas, door, [&](double, double y) {
            return mix(rgb(1.0, 0.86, 0.58), rgb(0.95, 0.72, 0.42), clamp01((y - 330) / 390));
        });
        Path spill;
        // The door's light on the ground below it, added at 22 %.
        spill.add(Contour{{200, 720}, {70, 720}, {180, kPicH}, {560, kPicH}});
        fill(canvas, spill, solid(rgb(1.0, 0.80, 0.50, 0.22)), Blend::add);
        glow(canvas, {135, 520}, 260, rgb(1.0, 0.8, 0.5), 0.45);
        // These boxes are picture coordinates scaled to the window: the door's (70, 330)–(200,
        // 720) becomes 56, 316, 160, 692.
        std::printf("  room05 door       window [%d, %d, %d, %d]\n",
                    static_cast<int>(70 * kWinScaleX), static_cast<int>(330 * kWinScaleY),
                    static_cast<int>(std::ceil(200 * kWinScaleX)),
                    static_cast<int>(std::ceil(720 * kWinScaleY)));
        std::printf("  room05 tree       window [%d, %d, %d, %d]\n",
                    static_cast<int>(700 * kWinScaleX), static_cast<int>(40 * kWinScaleY),
                    static_cast<int>(std::ceil(1160 * kWinScaleX)),
                    static_cast<int>(std::ceil((horizon + 30) * kWinScaleY)));
    }
    develop(canvas, 505, 0.4);
    return save_jpg(to_window(canvas), path, 88);
}

// The key as the items strip shows it: iron on a transparent ground, with the
// indicators' dark rim so it reads over any picture.
bool write_key_icon(const std::string& path) {
    Path shape;
    // A ring of radius 26 with a 12 px hole, a shaft to x = 118, and two teeth below it.
    shape.add(circle({36, 64}, 26));
    shape.add_hole(circle({36, 64}, 12));
    shape.add(Contour{{58, 57}, {118, 57}, {118, 71}, {58, 71}});
    shape.add(Contour{{92, 71}, {104, 71}, {104, 92}, {92, 92}});
    shape.add(Contour{{108, 71}, {118, 71}, {118, 86}, {108, 86}});
    Canvas icon(kIcon, kIcon);
    // The same dark rim as the indicators, without their halo.
    fill(icon, expand(shape, kRim), solid(kInk));
    // Grey from the top of the ring, fading darker by y = 92.
    fill(icon, shape, [](double, double y) {
        return mix(rgb(0.80, 0.78, 0.74), rgb(0.45, 0.43, 0.40), clamp01((y - 38) / 54));
    });
    return save_png(icon, path);
}
}  // namespace

int main(int argc, char** argv) {
    // Exits with 2 on a usage error and 1 when a folder or a file fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_art <repo-root>\n");
        return 2;
    }
    const std::string root = argv[1];
    for (const char* sub : {"/images", "/test_world"}) {
        std::error_code ec;
        // Both output folders are created with any missing parents. An existing folder is not an
        // error.
        std::filesystem::create_directories(root + sub, ec);
        if (ec) {
            std::fprintf(stderr, "make_art: cannot create %s%s: %s\n", root.c_str(), sub,
                         ec.message().c_str());
            return 1;
        }
    }
    // A failed start only warns. Every save is still attempted, and those that fail report it and
    // set the exit status.
    if ((IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG) & (IMG_INIT_PNG | IMG_INIT_JPG)) == 0) {
        std::fprintf(stderr, "make_art: SDL_image cannot start: %s\n", IMG_GetError());
    }
    // Each writer runs before && ok, so a failure does not skip the rest.
    bool ok = write_icons(root + "/images");
    // The header for the object boxes the room writers print.
    std::printf("object boxes in window pixels (1024x768):\n");
    ok = write_room01(root + "/test_world/room01.jpg") && ok;
    ok = write_room02(root + "/test_world/room02.jpg") && ok;
    ok = write_room03(root + "/test_world/room03.jpg") && ok;
    // The study in three versions: dark; lit; lit with the key on the desk.
    ok = write_room04(root + "/test_world/room04.jpg", false, false) && ok;
    ok = write_room04(root + "/test_world/room04_lit.jpg", true, false) && ok;
    ok = write_room04(root + "/test_world/room04_key.jpg", true, true) && ok;
    ok = write_room05(root + "/test_world/room05.jpg") && ok;
    ok = write_key_icon(root + "/test_world/key.png") && ok;
    IMG_Quit();
    return ok ? 0 : 1;
}
