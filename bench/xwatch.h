/* What the benchmarks that watch a window from the X server share: a clock,
 * an error handler, a look at one row of the window and a bounded wait for
 * the next event. Header-only: each benchmark is a single C file. */
#ifndef TARNWICK_BENCH_XWATCH_H
#define TARNWICK_BENCH_XWATCH_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

/* A window can go away between two requests (SDL re-creates its window when it
 * switches to an OpenGL visual): errors only make that request fail. */
static int ignore_error(Display* dpy, XErrorEvent* e) {
    (void)dpy;
    (void)e;
    return 0;
}

/* Whether the window's row at `numerator`/`denominator` of its height holds
 * more than one colour; -1 when it cannot be read. */
static int row_varied(Display* dpy, Window window, int numerator, int denominator) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs) || attrs.width <= 0) {
        return -1;
    }
    XImage* row = XGetImage(dpy, window, 0, attrs.height * numerator / denominator,
                            (unsigned)attrs.width, 1, AllPlanes, ZPixmap);
    if (row == NULL) {
        return -1;
    }
    int varied = 0;
    const unsigned long first = XGetPixel(row, 0, 0);
    for (unsigned x = 1; x < (unsigned)attrs.width && !varied; ++x) {
        varied = XGetPixel(row, x, 0) != first;
    }
    XDestroyImage(row);
    return varied;
}

/* Waits for the next X event, at most until the deadline; 0 on timeout. */
static int next_event(Display* dpy, XEvent* ev, double deadline) {
    while (!XPending(dpy)) {
        const double left = deadline - now_ms();
        if (left <= 0) {
            return 0;
        }
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, (int)left + 1);
    }
    XNextEvent(dpy, ev);
    return 1;
}

#endif
