# BASELINE, not part of the engine: the obvious alternative to Tarnwick's room
# picture load, written with pygame 2. Loads a picture and stretches it to the
# window with pygame.transform.smoothscale, timing each load like load_bench.
#
#   python3 load_baseline.py FILE W H N [OUT.png]
import os
import sys
import time

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
import pygame  # noqa: E402


def main():
    path, w, h, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    out = sys.argv[5] if len(sys.argv) > 5 else None
    for i in range(n):
        cpu_start = time.thread_time()
        start = time.perf_counter()
        picture = pygame.transform.smoothscale(pygame.image.load(path), (w, h))
        stop = time.perf_counter()
        cpu = time.thread_time() - cpu_start
        print("sample_ms %.3f cpu_ms %.3f" % ((stop - start) * 1000.0, cpu * 1000.0), flush=True)
        if out and i == 0:
            pygame.image.save(picture, out)
        del picture


if __name__ == "__main__":
    main()
