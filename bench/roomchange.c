/* Room change latency as a player feels it: from a left click on the forward
 * region to the first frame of the new room on the X server.
 *
 *   roomchange DIR PROGRAM [ARGS...]
 *
 * PROGRAM runs in DIR and shows a world of two rooms: "plain", whose picture is
 * one flat colour, and "photo", the picture under test; each room's forward
 * exit leads to the other. Once the first frame is up, the pointer is moved to
 * the middle of the window (the forward region) and left-clicked three times,
 * through the XTest extension: plain -> photo (first visit of the photo),
 * photo -> plain, plain -> photo (return visit). Each time the clock runs from
 * the click until the X server reports damage (XDamage) after which the
 * window's row at 1/8 of its height shows the new room: more than one colour
 * for the photo, one colour for the plain picture (no indicator is drawn on
 * that row while the pointer is in the middle).
 * Prints "first_visit_ms" and "return_visit_ms" lines, then ends the program
 * with SIGTERM.
 *
 * With ROOMCHANGE_WALK=N the world is instead a chain of rooms, plain and
 * photo in turn, each leading forward to the next: N clicks walk it, each
 * after ROOMCHANGE_DWELL_MS (default 300) in the room before, and each change
 * is printed as a "walk_ms" line. */
#define _GNU_SOURCE
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "xwatch.h"

/* Waits until a damage leaves the window's test row varied (want 1) or flat
 * (want 0). Returns the time of that damage, or -1 after 30 s. */
static double wait_for_row(Display* dpy, Window window, Damage damage, int damage_event, int want) {
    const double deadline = now_ms() + 30000.0;
    XEvent ev;
    while (next_event(dpy, &ev, deadline)) {
        if (ev.type == damage_event + XDamageNotify &&
            ((const XDamageNotifyEvent*)&ev)->drawable == window) {
            const double at = now_ms();
            XDamageSubtract(dpy, damage, None, None);
            if (row_varied(dpy, window, 1, 8) == want) {
                return at;
            }
        }
    }
    return -1;
}

static void pause_ms(Display* dpy, double ms) {
    /* Keeps the damage events flowing while waiting. */
    const double end = now_ms() + ms;
    XEvent ev;
    while (next_event(dpy, &ev, end)) {
    }
}

/* Left click at the middle of the window; returns the time the press was sent.
 * Clears the damage seen so far first, so that the next drawing is reported. */
static double click_middle(Display* dpy, Window window, Damage damage) {
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, window, &attrs);
    int rx = 0;
    int ry = 0;
    Window child;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), attrs.width / 2, attrs.height / 2,
                          &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XSync(dpy, False);
    pause_ms(dpy, 150); /* a few frames: the program sees the pointer there */
    XDamageSubtract(dpy, damage, None, None);
    XSync(dpy, False);
    const double at = now_ms();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    return at;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: roomchange DIR PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int damage_event = 0;
    int damage_error = 0;
    int ev_base = 0;
    int err_base = 0;
    int major = 0;
    int minor = 0;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error) ||
        !XTestQueryExtension(dpy, &ev_base, &err_base, &major, &minor)) {
        fprintf(stderr, "the X server lacks DAMAGE or XTEST\n");
        return 1;
    }
    XSetErrorHandler(ignore_error);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const pid_t child = fork();
    if (child == 0) {
        if (chdir(argv[1]) != 0) {
            perror("chdir");
            _exit(127);
        }
        execvp(argv[2], argv + 2);
        perror("exec");
        _exit(127);
    }

    /* The last window mapped shows the frames. A program that presents only
     * what changes draws its first frame once, possibly before the damage
     * object exists: instead of waiting for that damage, give it time to show
     * the plain room (4 s: a loaded machine starts pygame slowly). */
    Window window = 0;
    Damage damage = 0;
    double shown = -1;
    const double deadline = now_ms() + 30000.0;
    XEvent ev;
    while (window == 0 && next_event(dpy, &ev, deadline)) {
        if (ev.type == MapNotify && ev.xmap.window != root) {
            window = ev.xmap.window;
            damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
            XSync(dpy, False);
        }
    }
    if (window != 0) {
        /* SDL may map a second window in place of the first (when it switches
         * to an OpenGL visual): the last one mapped is the one that shows. */
        const double settled = now_ms() + 4000.0;
        while (next_event(dpy, &ev, settled)) {
            if (ev.type == MapNotify && ev.xmap.window != root) {
                window = ev.xmap.window;
                damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
                XSync(dpy, False);
            }
        }
        if (row_varied(dpy, window, 1, 8) == 0) {
            shown = now_ms();
        }
    }
    int status = 1;
    const char* walk = getenv("ROOMCHANGE_WALK");
    const char* dwell_text = getenv("ROOMCHANGE_DWELL_MS");
    const int changes = walk != NULL ? atoi(walk) : 0;
    const double dwell = dwell_text != NULL ? atof(dwell_text) : 300.0;
    if (shown < 0) {
        fprintf(stderr, "the plain room was not shown 4 s after the window was mapped\n");
    } else if (changes > 0) {
        /* A walk through a chain of rooms, plain and photo in turn, each
         * entered for the first time after the player looked at the one
         * before for `dwell` ms (the click itself moves the pointer 150 ms
         * before it presses). */
        status = 0;
        for (int i = 0; i < changes; ++i) {
            pause_ms(dpy, dwell > 150.0 ? dwell - 150.0 : 0.0);
            const double at = click_middle(dpy, window, damage);
            const double took = wait_for_row(dpy, window, damage, damage_event, i % 2 == 0) - at;
            if (took < 0) {
                fprintf(stderr, "room change %d did not show within 30 s\n", i + 1);
                status = 1;
                break;
            }
            printf("walk_ms %.3f\n", took);
        }
    } else {
        double at = click_middle(dpy, window, damage);
        const double first = wait_for_row(dpy, window, damage, damage_event, 1) - at;
        pause_ms(dpy, 300);
        at = click_middle(dpy, window, damage);
        const double back = wait_for_row(dpy, window, damage, damage_event, 0) - at;
        pause_ms(dpy, 300);
        at = click_middle(dpy, window, damage);
        const double again = wait_for_row(dpy, window, damage, damage_event, 1) - at;
        if (first < 0 || back < 0 || again < 0) {
            fprintf(stderr, "a room change did not show within 30 s\n");
        } else {
            printf("first_visit_ms %.3f\n", first);
            printf("return_visit_ms %.3f\n", again);
            status = 0;
        }
    }
    kill(child, SIGTERM);
    int child_status = 0;
    waitpid(child, &child_status, 0);
    XCloseDisplay(dpy);
    return status;
}
