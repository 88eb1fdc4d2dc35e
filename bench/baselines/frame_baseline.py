# BASELINE, not part of the engine: the obvious alternative to Tarnwick's run
# loop, written with pygame 2. Each frame fills the window, blits the room
# picture and one indicator, flips, and ticks the clock at 60 frames per second.
# The pictures are converted to the display format once, as pygame programs
# are advised to do.
#
#   python3 frame_baseline.py PICTURE INDICATOR W H SECONDS WARMUP [XSERVER_PID]
#
# Prints the same "key value" lines as frame_bench. Run it with
# SDL_FRAMEBUFFER_ACCELERATION=0 in the environment for the tuned variant.
import os
import sys
import time

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
import pygame  # noqa: E402


def process_cpu_ns(pid):
    total = 0.0
    task_dir = "/proc/%s/task" % pid
    for task in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, task, "schedstat")) as f:
                total += float(f.read().split()[0])
        except OSError:
            pass
    return total


def main():
    picture_path, indicator_path = sys.argv[1], sys.argv[2]
    w, h = int(sys.argv[3]), int(sys.argv[4])
    seconds, warmup = float(sys.argv[5]), float(sys.argv[6])
    xpid = sys.argv[7] if len(sys.argv) > 7 else None

    pygame.init()
    screen = pygame.display.set_mode((w, h))
    picture = pygame.transform.smoothscale(pygame.image.load(picture_path), (w, h)).convert()
    indicator = pygame.transform.smoothscale(pygame.image.load(indicator_path), (64, 64)).convert_alpha()
    at = (12, h // 2 - 32)
    clock = pygame.time.Clock()

    def frame():
        pygame.event.pump()
        screen.fill((0, 0, 0))
        screen.blit(picture, (0, 0))
        screen.blit(indicator, at)
        pygame.display.flip()
        clock.tick(60)

    warm_end = time.monotonic() + warmup
    while time.monotonic() < warm_end:
        frame()
    start = time.monotonic()
    self_start = process_cpu_ns("self")
    x_start = process_cpu_ns(xpid) if xpid else 0.0
    end = start + seconds
    last = start
    frames = 0
    while last < end:
        frame()
        last = time.monotonic()
        frames += 1
    self_ns = process_cpu_ns("self") - self_start
    x_ns = process_cpu_ns(xpid) - x_start if xpid else 0.0
    print("frames %d" % frames)
    print("fps %.3f" % (frames / (last - start)))
    print("cpu_ms_per_frame %.4f" % (self_ns / 1e6 / frames))
    if xpid:
        print("x_cpu_ms_per_frame %.4f" % (x_ns / 1e6 / frames))
    print("driver %s" % pygame.display.get_driver())
    pygame.quit()


if __name__ == "__main__":
    main()
