/* Start-up time of a program with a window: from exec to its first presented
 * frame, seen from the X server, so the program itself needs no hook.
 *
 *   firstframe DIR HOLD_SECONDS PROGRAM [ARGS...]
 *
 * Watches the root window for a newly mapped top-level window, then for damage
 * (drawing) to it. Mapping itself damages the window (the server paints its
 * background), so a damage counts as the first presented frame only once the
 * window's middle row holds more than one colour: a room picture does, a
 * background does not.
 * Then keeps the program running HOLD_SECONDS more, reads its peak resident
 * memory, and ends it with SIGTERM (SDL turns it into a quit request).
 * Runs PROGRAM in DIR. Prints "startup_ms", "map_ms" and "peak_rss_kb" lines. */
#define _GNU_SOURCE
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "xwatch.h"

static long peak_rss_kb(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL) {
        return -1;
    }
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kb = strtol(line + 6, NULL, 10);
        }
    }
    fclose(f);
    return kb;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: firstframe DIR HOLD_SECONDS PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* dir = argv[1];
    const double hold_ms = atof(argv[2]) * 1000.0;
    Display* dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        fprintf(stderr, "the X server has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_error);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir) != 0) {
            perror("chdir");
            _exit(127);
        }
        execvp(argv[3], argv + 3);
        perror("exec");
        _exit(127);
    }

    double mapped = -1;
    double first_frame = -1;
    Window window = 0;
    Damage damage = 0;
    const double deadline = start + 30000.0;
    XEvent ev;
    while (first_frame < 0 && next_event(dpy, &ev, deadline)) {
        if (ev.type == MapNotify && ev.xmap.window != root) {
            /* The last window mapped is the one that shows the frames. */
            if (mapped < 0) {
                mapped = now_ms();
            }
            window = ev.xmap.window;
            damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
            XSync(dpy, False);
        } else if (ev.type == damage_event + XDamageNotify) {
            const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&ev;
            if (d->drawable == window) {
                const double at = now_ms();
                XDamageSubtract(dpy, damage, None, None);  // report the next damage too
                if (row_varied(dpy, window, 1, 2) > 0) {
                    first_frame = at;
                }
            }
        }
    }
    if (first_frame < 0) {
        fprintf(stderr, "no frame was presented within 30 s\n");
    } else {
        printf("startup_ms %.3f\n", first_frame - start);
        printf("map_ms %.3f\n", mapped - start);
        usleep((useconds_t)(hold_ms * 1000.0));
        printf("peak_rss_kb %ld\n", peak_rss_kb(child));
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    XCloseDisplay(dpy);
    return first_frame < 0 ? 1 : 0;
}
