# BASELINE, not part of the engine: the room change of the obvious pygame 2
# program. Two rooms, "plain" and "photo"; a left click in the middle of the
# window (the forward region) goes to the other room. A room's picture is
# loaded, smoothscaled to the window and converted on its first visit and kept
# for later ones; every frame fills, blits the picture, flips and ticks at 60.
#
#   python3 roomchange_baseline.py PLAIN_PICTURE PHOTO_PICTURE W H
#
# Runs until it gets a quit request (bench_roomchange sends SIGTERM).
import os
import sys

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
import pygame  # noqa: E402


def main():
    pictures = [sys.argv[1], sys.argv[2]]
    w, h = int(sys.argv[3]), int(sys.argv[4])
    pygame.init()
    screen = pygame.display.set_mode((w, h))
    cache = {}

    def picture(i):
        if i not in cache:
            cache[i] = pygame.transform.smoothscale(pygame.image.load(pictures[i]), (w, h)).convert()
        return cache[i]

    room = 0
    current = picture(room)
    clock = pygame.time.Clock()
    centre = pygame.Rect(w * 3 // 8, h * 3 // 8, w // 4, h // 4)
    while True:
        for event in pygame.event.get():
            if event.type == pygame.QUIT:
                return
            if event.type == pygame.MOUSEBUTTONUP and event.button == 1 and centre.collidepoint(event.pos):
                room = 1 - room
                current = picture(room)
        screen.fill((0, 0, 0))
        screen.blit(current, (0, 0))
        pygame.display.flip()
        clock.tick(60)


main()
