// Text layout cost: laying a text out for its box, as a text box does once
// when it opens.
//
//   text_bench                   times the sample world's multilingual text
//                                (once, and repeated to ~20 KB) and a 4 MB
//                                prose text, then one 4 MB word with no space
//   text_bench render TEXT OUT   draws a text box showing the file TEXT in an
//                                800x600 window picture, written to OUT (PNG);
//                                times its opening and the frames that lay
//                                out the rest of a long text
//
// Needs no window: SDL's dummy video driver is enough.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/boxfit.hpp"
#include "engine/ui.hpp"
#include "text/textlayout.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kMixed =
    "The lighthouse guestbook, in many hands:\n"
    "旅の途中、嵐でこの灯台に一晩泊めていただきました。温かいお茶をありがとう。— 由美\n"
    "风很大，但炉火很暖。我们明年春天还会再来的！— 李伟\n"
    "등대지기님, 따뜻한 차와 담요 정말 고마웠어요. — 민준\n"
    "وصلنا في الساعة 9 مساءً مع صديقنا Pierre، وكان البحر هادئاً. — سلمى\n"
    "הגענו ב־3 בלילה עם הסירה Marta. תודה על האור! — נועה\n"
    "Ο φάρος μας έσωσε από την ομίχλη. Ευχαριστούμε! — Νίκος\n"
    "Шторм не утихал три дня, но маяк светил всю ночь. — Аня\n"
    "समुद्र बहुत सुंदर था, हम फिर आएँगे। — प्रिया\n"
    "⚓🌊🕯️ 👨‍👩‍👧 🇳🇴\n";

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of this process in milliseconds: on a machine shared with other
// work it varies much less than the time on the clock.
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Median of `runs` layouts of `text` in the 780-pixel box of an 800x600 window;
// the median CPU time goes to `cpu`.
double median_layout_ms(const std::string& text, tarnwick::text::FontSet& fonts, int runs,
                        std::size_t* lines, double* cpu = nullptr) {
    std::vector<double> times;
    std::vector<double> cpu_times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        const double c0 = cpu_ms();
        const tarnwick::text::BoxFit fit = tarnwick::text::fit_text_box(
            text, tarnwick::Rect{10, 490, 780, 100}, tarnwick::Size{800, 600}, fonts);
        cpu_times.push_back(cpu_ms() - c0);
        times.push_back(ms_since(t0));
        *lines = fit.lines_needed;
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu_times.begin(), cpu_times.end());
    if (cpu != nullptr) {
        *cpu = cpu_times[cpu_times.size() / 2];
    }
    return times[times.size() / 2];
}

int bench() {
    std::string error;
    auto fonts = tarnwick::text::FontSet::open(
        tarnwick::text::point_size_for(tarnwick::Size{800, 600}), error);
    if (!fonts) {
        std::fprintf(stderr, "text_bench: %s\n", error.c_str());
        return 1;
    }
    std::size_t lines = 0;
    // The first layout opens the fallback fonts; later ones find them open.
    const auto t0 = Clock::now();
    tarnwick::text::fit_text_box(kMixed, tarnwick::Rect{10, 490, 780, 100},
                                 tarnwick::Size{800, 600}, *fonts);
    std::printf("mixed-script text, first layout (opens fallback fonts): %.2f ms\n", ms_since(t0));
    double ms = median_layout_ms(kMixed, *fonts, 21, &lines);
    std::printf("mixed-script text (%zu bytes, %zu lines): %.3f ms (one frame: 16.7 ms)\n",
                std::string(kMixed).size(), lines, ms);
    std::string long_mixed;
    while (long_mixed.size() < 20000) {
        long_mixed += kMixed;
    }
    ms = median_layout_ms(long_mixed, *fonts, 7, &lines);
    std::printf("mixed-script text (%zu bytes, %zu lines): %.3f ms (one frame: 16.7 ms)\n",
                long_mixed.size(), lines, ms);

    const std::string sentence =
        "The lantern gutters as the wind finds its way through the broken shutters, and the "
        "shadows of the bookshelves lean across the floor like tired giants. ";
    std::string prose;
    while (prose.size() < std::size_t{4} * 1024 * 1024) {
        prose += sentence;
    }
    double cpu = 0;
    ms = median_layout_ms(prose, *fonts, 5, &lines, &cpu);
    std::printf("4 MB prose (%zu lines): %.1f ms (CPU %.1f ms)\n", lines, ms, cpu);
    std::string word;
    while (word.size() < std::size_t{4} * 1024 * 1024) {
        word += "abcdefghij";
    }
    ms = median_layout_ms(word, *fonts, 5, &lines, &cpu);
    std::printf("4 MB word without spaces (%zu lines): %.1f ms (CPU %.1f ms)\n", lines, ms, cpu);
    return 0;
}

int render(const char* text_path, const char* out_path) {
    std::ifstream in(text_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "text_bench: cannot read %s\n", text_path);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const tarnwick::Size window{800, 600};
    tarnwick::ui::UiLayer layer(window);
    if (layer.font() == nullptr) {
        std::fprintf(stderr, "text_bench: %s\n", layer.font_error().c_str());
        return 1;
    }
    const auto t0 = Clock::now();
    const tarnwick::ui::TextBox* box =
        layer.create_text_box(text, tarnwick::Rect{10, 190, 780, 400});
    std::printf("text box opened in %.2f ms\n", ms_since(t0));
    // The rest of a long text is laid out a part per frame.
    int frames = 0;
    double longest = 0;
    while (!box->complete()) {
        const auto t1 = Clock::now();
        layer.update(1.0 / 60);
        longest = std::max(longest, ms_since(t1));
        ++frames;
    }
    if (frames > 0) {
        std::printf("rest laid out over %d frames, the longest taking %.2f ms\n", frames, longest);
    }
    tarnwick::SurfacePtr target = tarnwick::make_argb_surface(window.w, window.h);
    SDL_FillRect(target.get(), nullptr, 0xFF3C5A6E);
    layer.draw(target.get());
    if (IMG_SavePNG(target.get(), out_path) != 0) {
        std::fprintf(stderr, "text_bench: %s\n", IMG_GetError());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "text_bench: %s\n", TTF_GetError());
        return 1;
    }
    int status = 0;
    if (argc == 4 && std::string(argv[1]) == "render") {
        status = render(argv[2], argv[3]);
    } else if (argc == 1) {
        status = bench();
    } else {
        std::fprintf(stderr, "usage: text_bench | text_bench render TEXT OUT.png\n");
        status = 2;
    }
    TTF_Quit();
    return status;
}
