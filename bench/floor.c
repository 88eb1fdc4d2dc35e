/* The floor of the frame cost: a window of the given size whose unchanged
 * surface is presented 60 times a second through the same path the engine uses
 * (SDL's window surface, without framebuffer acceleration), and nothing else.
 * No engine can present a frame for less.
 *
 *   floor WIDTH HEIGHT SECONDS WARMUP [XSERVER_PID]
 *
 * Prints, as "key value" lines, the frames, the rate and the CPU time per frame
 * of this process and, given its pid, of the X server.
 *
 * With BENCH_FLOOR_LOOP_ONLY=1 in the environment nothing is presented: what
 * remains is the bare loop every frame of an engine pays whether or not it
 * draws (pumping the window system's events, sleeping to the next frame). */
#include <SDL.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_s(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* CPU time of every thread of a process, in nanoseconds (scheduler accounting). */
static double process_cpu_ns(const char* pid) {
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%s/task", pid);
    DIR* d = opendir(dir);
    if (d == NULL) {
        return -1;
    }
    double total = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.') {
            continue;
        }
        char path[384];
        snprintf(path, sizeof path, "%s/%s/schedstat", dir, e->d_name);
        FILE* f = fopen(path, "r");
        double ns = 0;
        if (f != NULL) {
            if (fscanf(f, "%lf", &ns) == 1) {
                total += ns;
            }
            fclose(f);
        }
    }
    closedir(d);
    return total;
}

/* Sleeps until the next point of a 60 Hz grid, as the engine's limiter does. */
static void wait_frame(double* deadline) {
    const double period = 1.0 / 60.0;
    *deadline += period;
    const double now = now_s();
    if (now > *deadline + period) {
        *deadline = now;
    } else if (now < *deadline) {
        const double wait = *deadline - now;
        struct timespec ts = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
        nanosleep(&ts, NULL);
    }
}

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: floor WIDTH HEIGHT SECONDS WARMUP [XSERVER_PID]\n");
        return 2;
    }
    const int w = atoi(argv[1]);
    const int h = atoi(argv[2]);
    const double seconds = atof(argv[3]);
    const double warmup = atof(argv[4]);
    const char* xpid = argc == 6 ? argv[5] : NULL;
    const char* loop_only = getenv("BENCH_FLOOR_LOOP_ONLY");
    const int present = loop_only == NULL || strcmp(loop_only, "1") != 0;

    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    SDL_Surface* screen = window != NULL ? SDL_GetWindowSurface(window) : NULL;
    if (screen == NULL) {
        fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 40, 60, 80));

    double deadline = now_s();
    const double warm_end = deadline + warmup;
    while (now_s() < warm_end) {
        SDL_PumpEvents();
        SDL_UpdateWindowSurface(window);
        wait_frame(&deadline);
    }
    const double start = now_s();
    const double self_start = process_cpu_ns("self");
    const double x_start = xpid != NULL ? process_cpu_ns(xpid) : 0;
    const double end = start + seconds;
    double last = start;
    long frames = 0;
    while (last < end) {
        SDL_PumpEvents();
        if (present) {
            SDL_UpdateWindowSurface(window);
        }
        wait_frame(&deadline);
        last = now_s();
        ++frames;
    }
    const double self_ns = process_cpu_ns("self") - self_start;
    const double x_ns = xpid != NULL ? process_cpu_ns(xpid) - x_start : 0;
    printf("frames %ld\n", frames);
    printf("fps %.3f\n", (double)frames / (last - start));
    printf("cpu_ms_per_frame %.4f\n", self_ns / 1e6 / (double)frames);
    if (xpid != NULL) {
        printf("x_cpu_ms_per_frame %.4f\n", x_ns / 1e6 / (double)frames);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
