#!/usr/bin/env python3
"""Writes a game directory with a world of ROOMS rooms, FLAGS flags and ITEMS
items wired into a puzzle that can be finished, for the state search bench.

    make_state_world.py DIR ROOMS FLAGS ITEMS [REGIONS] [--images=IMAGES_DIR]
                        [--pictures=WORLD_WITH_PICTURES]

The rooms are split into REGIONS regions (default 4) in a row, and a last room
that ends the game. Inside a region the rooms form a corridor (left and right
both ways), every fifth room has an "up" exit back to a room of its own or an
earlier region, and every third room a zone whose "go" leads to another room
of its region. The last room of each region has a "forward" gate to the next
region (the ending after the last), with an "else" text; the next region's
first room leads "backward" through it again.

Each gate opens when its region's stage of the puzzle is done. A stage owns,
in turn, a share of the flags and items:

- an item that a flag of its own records as used (while there are flags for
  it): a zone gives it while it is neither carried nor used; using it on a lock
  in another room of the region takes it and sets the flag;
- any further item is a pass: a zone gives it while it is not carried, and the
  gate asks that it is carried;
- any further flag is a lever: using it sets the flag once; the lever's look
  text and the picture of the room it is in change with it.

The gate asks for every lever, lock flag and pass of its stage. Within a stage
the player may do its steps in any order, so the states a player can reach are
about (rooms of the regions open) x 2^levers x 3^locked items x 2^passes,
summed over the stages: REGIONS sets how much of the state is independent. The
world checks clean with --werror.
"""

import json
import os
import random
import shutil
import sys

# Zones of a 1024x768 window, clear of the edge strips and the centre box.
SLOTS = [
    [130, 100, 300, 260], [330, 100, 500, 260], [530, 100, 700, 260], [730, 100, 900, 260],
    [130, 500, 300, 660], [730, 500, 900, 660],
]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    out, rooms, nflags, nitems = args[0], int(args[1]), int(args[2]), int(args[3])
    stages = int(args[4]) if len(args) > 4 else 4
    stages = max(1, min(stages, (rooms - 1) // 2))
    random.seed(rooms * 10007 + nflags * 101 + nitems * 7 + stages)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    images = opts.get("images", os.path.join(root, "images"))
    pictures = opts.get("pictures", os.path.join(root, "test_world"))

    shutil.rmtree(out, ignore_errors=True)
    world = os.path.join(out, "world")
    os.makedirs(world)
    shutil.copytree(images, os.path.join(out, "images"))
    for src, dst in (("room01.jpg", "room.jpg"), ("room04_lit.jpg", "room_lit.jpg"),
                     ("key.png", "item.png")):
        shutil.copy(os.path.join(pictures, src), os.path.join(world, dst))
    config = {
        "window": {"size": [1024, 768]},
        "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.08,
                       "edge_region_breadth": 0.1, "forward_region_width": 0.25,
                       "indicator_padding": 12},
        "gui": {"textbox_margin_sides": 24, "textbox_margin_bottom": 20,
                "textbox_height": 270},
        "world": "world",
        "log": {"level": "warn", "stdout": True, "file": None},
    }
    with open(os.path.join(out, "config.json"), "w") as f:
        json.dump(config, f, indent=2)

    # Regions: rooms - 1 rooms in `stages` regions of at least two rooms.
    region_rooms = [[] for _ in range(stages)]
    for i in range(rooms - 1):
        region_rooms[i * stages // (rooms - 1)].append(i)
    region_of = {}
    for k, members in enumerate(region_rooms):
        for i in members:
            region_of[i] = k

    def name(i):
        return "end.json" if i == rooms - 1 else "s%d/r%05d.json" % (region_of[i], i)

    descs = {}
    for i in range(rooms - 1):
        descs[i] = {"image": "room.jpg", "exits": {}, "actions": []}
    descs[rooms - 1] = {"image": "room_lit.jpg", "exits": {}, "actions": [],
                        "ending": True}

    flags = ["f%02d" % n for n in range(nflags)]
    items = ["i%02d" % n for n in range(nitems)]
    used_flag = {items[n]: flags[n] for n in range(min(nflags, nitems))}
    levers = flags[min(nflags, nitems):]

    free = {i: list(range(len(SLOTS))) for i in range(rooms - 1)}

    def place(region, avoid=None):
        """A free zone in a random room of the region (not `avoid`)."""
        candidates = [i for i in region_rooms[region] if free[i] and i != avoid]
        if not candidates:
            candidates = [i for i in region_rooms[region] if free[i]]
        if not candidates:
            sys.exit("make_state_world: no room left for the zones of stage %d" % region)
        room = random.choice(candidates)
        return room, SLOTS[free[room].pop(0)]

    gate = [[] for _ in range(stages)]
    for n, item in enumerate(items):
        k = n % stages
        room, rect = place(k)
        label = "thing %d" % n
        if item in used_flag:
            u = used_flag[item]
            descs[room]["actions"].append({
                "id": "take-" + item, "rect": rect, "when": {"all": ["!" + item, "!" + u]},
                "use": {"result": "text", "contents": "You take the %s." % label,
                        "give": [item]}})
            lock_room, lock_rect = place(k, avoid=room)
            descs[lock_room]["actions"].append({
                "id": "lock-" + item, "rect": lock_rect,
                "look": {"result": "text", "contents": "A lock shaped for the %s." % label,
                         "variants": [{"when": u, "contents": "The lock stands open."}]},
                "with": {item: {"result": "text", "contents": "The lock turns.",
                                "set": [u], "take": [item]}}})
            gate[k].append(u)
        else:
            descs[room]["actions"].append({
                "id": "take-" + item, "rect": rect, "when": "!" + item,
                "use": {"result": "text", "contents": "You take the %s." % label,
                        "give": [item]}})
            gate[k].append(item)
    for n, flag in enumerate(levers):
        k = n % stages
        room, rect = place(k)
        descs[room]["actions"].append({
            "id": "lever-" + flag, "rect": rect,
            "look": {"result": "text", "contents": "A lever, up.",
                     "variants": [{"when": flag, "contents": "A lever, down."}]},
            "use": {"result": "text", "contents": "The lever drops with a clunk.",
                    "when": "!" + flag, "set": [flag]}})
        if "variants" not in descs[room]:
            descs[room]["variants"] = [{"when": flag, "image": "room_lit.jpg"}]
        gate[k].append(flag)

    for k, members in enumerate(region_rooms):
        for j, i in enumerate(members):
            d = descs[i]
            if j > 0:
                d["exits"]["left"] = name(members[j - 1])
            if j + 1 < len(members):
                d["exits"]["right"] = name(members[j + 1])
            if i % 5 == 4:
                back = random.choice(region_rooms[random.randrange(k + 1)])
                if back != i:
                    d["exits"]["up"] = name(back)
            if free[i]:
                rect = SLOTS[free[i].pop(0)]
                zone = {"rect": rect, "look": {"result": "text",
                                               "contents": "Room %d: worn stone, old wood." % i}}
                if i % 3 == 0 and len(members) > 1:
                    other = random.choice([m for m in members if m != i])
                    zone["go"] = {"result": "exit", "contents": name(other)}
                d["actions"].append(zone)
        last = members[-1]
        to = rooms - 1 if k + 1 == stages else region_rooms[k + 1][0]
        when = gate[k][0] if len(gate[k]) == 1 else {"all": gate[k]}
        exit_ = {"to": name(to), "else": "The gate is shut."}
        if gate[k]:
            exit_["when"] = when
        descs[last]["exits"]["forward"] = exit_
        descs[to]["exits"]["backward"] = name(last)

    for i, d in descs.items():
        path = os.path.join(world, name(i))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(d, f, indent=1)
    declared = {
        "name": "State bench %d rooms %d flags %d items" % (rooms, nflags, nitems),
        "first_room": name(region_rooms[0][0]),
        "flags": {f: False for f in flags},
        "items": {it: {"name": "Thing %s" % it[1:], "icon": "item.png",
                       "look": "Thing %s." % it[1:]} for it in items},
    }
    with open(os.path.join(world, "world.json"), "w") as f:
        json.dump(declared, f, indent=1)


if __name__ == "__main__":
    main()
