// Cold room picture load: decoding a picture file and stretching it to the
// window, through the engine's own ResourceManager::load_image, exactly as a
// room does on its first visit.
//
//   load_bench gen DIR                 writes the test pictures into DIR
//   load_bench load FILE W H N [OUT]   N cold loads of FILE stretched to WxH,
//                                      one "sample_ms <wall> cpu_ms <cpu>" line
//                                      each; OUT, when
//                                      given, receives the stretched picture (PNG)
//
// Each load uses a fresh ResourceManager, so the cache never answers; the file
// itself is in the page cache after the first run, as it is for the baseline.

#include <SDL.h>
#include <SDL_image.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/resourcemanager.hpp"

namespace {

using tarnwick::Size;

// A small deterministic generator, so every run sees the same pictures.
struct Rng {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    double uniform() { return next() / 2147483648.0; }
};

// A photograph-like RGB picture: smooth colour fields from a few low-frequency
// waves, hard-edged shapes with their own gradients, fine texture and sensor
// noise. Flat pictures would flatter every decoder and filter.
std::vector<std::uint8_t> make_picture(int w, int h, std::uint64_t seed) {
    Rng rng{seed};
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    struct Wave {
        double fx, fy, phase, amp;
        int channel;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 9; ++i) {
        waves.push_back({(rng.uniform() * 6 - 3) / w, (rng.uniform() * 6 - 3) / h,
                         rng.uniform() * 6.283, 25 + rng.uniform() * 35, i % 3});
    }
    struct Shape {
        double cx, cy, rx, ry;
        double base[3];
        double slope;
        bool ellipse;
    };
    std::vector<Shape> shapes;
    for (int i = 0; i < 40; ++i) {
        Shape s{};
        s.cx = rng.uniform() * w;
        s.cy = rng.uniform() * h;
        s.rx = (0.02 + rng.uniform() * 0.15) * w;
        s.ry = (0.02 + rng.uniform() * 0.15) * h;
        for (double& c : s.base) {
            c = rng.uniform() * 255;
        }
        s.slope = (rng.uniform() - 0.5) * 120;
        s.ellipse = (i % 2) == 0;
        shapes.push_back(s);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double c[3] = {110, 100, 90};
            for (const Wave& wv : waves) {
                c[wv.channel] += wv.amp * std::sin(6.283 * (wv.fx * x + wv.fy * y) + wv.phase);
            }
            // Later shapes cover earlier ones, as objects in a scene do.
            for (const Shape& s : shapes) {
                const double dx = (x - s.cx) / s.rx;
                const double dy = (y - s.cy) / s.ry;
                const bool inside = s.ellipse ? dx * dx + dy * dy < 1.0
                                              : std::fabs(dx) < 1.0 && std::fabs(dy) < 1.0;
                if (inside) {
                    for (int k = 0; k < 3; ++k) {
                        c[k] = s.base[k] + s.slope * dy;
                    }
                }
            }
            const double texture = 10 * std::sin(x * 0.9) * std::sin(y * 0.7);
            for (int k = 0; k < 3; ++k) {
                const double noise = (rng.uniform() + rng.uniform() + rng.uniform() - 1.5) * 9;
                const double v = std::lround(c[k] + texture + noise);
                rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] =
                    static_cast<std::uint8_t>(v < 0     ? 0
                                              : v > 255 ? 255
                                                        : v);
            }
        }
    }
    return rgb;
}

bool write_jpeg(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgb) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 90,
                               TJFLAG_ACCURATEDCT);
    bool ok = rc == 0;
    if (ok) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ok = f != nullptr && std::fwrite(out, 1, size, f) == size;
        if (f != nullptr) {
            ok = std::fclose(f) == 0 && ok;
        }
    } else {
        std::fprintf(stderr, "tjCompress2: %s\n", tjGetErrorStr2(tj));
    }
    tjFree(out);
    tjDestroy(tj);
    return ok;
}

bool write_png(const std::string& path, int w, int h, std::vector<std::uint8_t>& rgb) {
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), w, h, 24, w * 3, SDL_PIXELFORMAT_RGB24);
    const bool ok = s != nullptr && IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

int generate(const std::string& dir) {
    struct Job {
        const char* name;
        int w, h;
        bool png;
    };
    const Job jobs[] = {{"photo_3840x2160.jpg", 3840, 2160, false},
                        {"photo_1920x1080.jpg", 1920, 1080, false},
                        {"photo_4000x3000.png", 4000, 3000, true}};
    std::uint64_t seed = 7;
    for (const Job& job : jobs) {
        std::vector<std::uint8_t> rgb = make_picture(job.w, job.h, seed++);
        const std::string path = dir + "/" + job.name;
        const bool ok =
            job.png ? write_png(path, job.w, job.h, rgb) : write_jpeg(path, job.w, job.h, rgb);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// CPU time of this thread, user and system (page faults included): unlike the
// wall clock it does not grow when other processes share the cores.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int load(const std::string& file, Size to, int n, const char* out) {
    for (int i = 0; i < n; ++i) {
        tarnwick::ResourceManager resource;
        resource.log.emplace("Resource");  // no logger set up: the lines are dropped
        const double cpu_start = cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        const tarnwick::Image* image = resource.load_image(file, to);
        const auto stop = std::chrono::steady_clock::now();
        const double cpu = cpu_ms() - cpu_start;
        if (image == nullptr || image->width() != to.w || image->height() != to.h) {
            std::fprintf(stderr, "load of %s failed\n", file.c_str());
            return 1;
        }
        std::printf("sample_ms %.3f cpu_ms %.3f\n",
                    std::chrono::duration<double, std::milli>(stop - start).count(), cpu);
        if (out != nullptr && i == 0 && IMG_SavePNG(image->surface.get(), out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", out);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc == 3) {
        return generate(argv[2]);
    }
    if (mode == "load" && (argc == 6 || argc == 7)) {
        return load(argv[2], {std::atoi(argv[3]), std::atoi(argv[4])}, std::atoi(argv[5]),
                    argc == 7 ? argv[6] : nullptr);
    }
    std::fprintf(stderr, "usage: load_bench gen DIR | load FILE W H N [OUT.png]\n");
    return 2;
}
