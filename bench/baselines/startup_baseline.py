# BASELINE, not part of the engine: the obvious alternative's start-up, with
# pygame 2: import pygame, open the window, load the room picture stretched to
# the window, present the first frame; then idle at 60 frames per second until
# asked to quit (SIGTERM arrives as a quit event).
#
#   python3 startup_baseline.py PICTURE W H
import os
import sys

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
import pygame  # noqa: E402


def main():
    path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    pygame.init()
    screen = pygame.display.set_mode((w, h))
    picture = pygame.transform.smoothscale(pygame.image.load(path), (w, h)).convert()
    screen.blit(picture, (0, 0))
    pygame.display.flip()
    clock = pygame.time.Clock()
    while not any(e.type == pygame.QUIT for e in pygame.event.get()):
        screen.blit(picture, (0, 0))
        pygame.display.flip()
        clock.tick(60)
    pygame.quit()


if __name__ == "__main__":
    main()
