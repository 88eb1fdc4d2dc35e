#!/usr/bin/python3
"""The JSON Schemas in schemas/ agree with the engine's own checks.

Validates the sample game's config.json and descriptors, then a table of good
and bad documents, each with Debian's python3-jsonschema (draft 2020-12) and
with the engine's checks (through the schema_verdict helper), and fails where
the two verdicts differ.

Usage: schema_test.py <schema_verdict binary> <source dir>
"""
import copy
import json
import pathlib
import subprocess
import sys

from jsonschema import Draft202012Validator

verdict_tool, source = sys.argv[1], pathlib.Path(sys.argv[2])


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


schemas = {kind: load(source / "schemas" / f"{kind}.schema.json") for kind in ("config", "world", "room")}
validators = {}
for kind, schema in schemas.items():
    Draft202012Validator.check_schema(schema)
    validators[kind] = Draft202012Validator(schema)


def with_change(doc, path, value):
    """A deep copy of doc with the value at path (a list of keys and indices)
    replaced, or removed when value is DELETE."""
    out = copy.deepcopy(doc)
    at = out
    for key in path[:-1]:
        at = at[key]
    if value is DELETE:
        del at[path[-1]]
    else:
        at[path[-1]] = value
    return out


DELETE = object()

config = load(source / "config.json")
world = load(source / "test_world" / "world.json")
room = {
    "image": "a.jpg",
    "exits": {"left": "b.json"},
    "actions": [
        {"rect": [1, 2, 30, 40], "look": {"result": "text", "contents": "x"},
         "go": {"result": "exit", "contents": "b.json"}},
    ],
}
kind_entry = ["actions", 0, "look"]

# (name, kind, document)
# The sample rooms are read against the sample world's own declarations.
sample_state = world if ("flags" in world or "items" in world) else None
cases = [("sample " + p.name, "room", load(p), sample_state)
         for p in sorted((source / "test_world").glob("room*.json"))]
cases += [
    ("sample config.json", "config", config),
    ("sample world.json", "world", world),
    ("config: an unknown key is free", "config", with_change(config, ["extra"], 1)),
    ("config: no log.stdout", "config", with_change(config, ["log", "stdout"], DELETE)),
    ("config: log.file null", "config", with_change(config, ["log", "file"], None)),
    ("config: any level word", "config", with_change(config, ["log", "level"], 7)),
    ("config: no window", "config", with_change(config, ["window"], DELETE)),
    ("config: window a list", "config", with_change(config, ["window"], [])),
    ("config: size of three", "config", with_change(config, ["window", "size"], [1, 2, 3])),
    ("config: size 0", "config", with_change(config, ["window", "size"], [0, 600])),
    ("config: size too large", "config", with_change(config, ["window", "size"], [8193, 600])),
    ("config: size a fraction", "config", with_change(config, ["window", "size"], [640.5, 480])),
    ("config: indicator too large", "config",
     with_change(config, ["navigation", "indicator_size"], [4097, 64])),
    ("config: share above 1", "config", with_change(config, ["navigation", "edge_margin_width"], 1.5)),
    ("config: share below 0", "config", with_change(config, ["navigation", "forward_region_width"], -0.1)),
    ("config: share 0 and 1", "config",
     with_change(with_change(config, ["navigation", "edge_margin_width"], 0),
                 ["navigation", "forward_region_width"], 1)),
    ("config: padding a text", "config", with_change(config, ["navigation", "indicator_padding"], "9")),
    ("config: negative margin", "config", with_change(config, ["gui", "textbox_margin_sides"], -5)),
    ("config: margin too far", "config", with_change(config, ["gui", "textbox_height"], 100001)),
    ("config: no gui height", "config", with_change(config, ["gui", "textbox_height"], DELETE)),
    ("config: world empty", "config", with_change(config, ["world"], "")),
    ("config: world with a line feed", "config", with_change(config, ["world"], "a\nb")),
    ("config: world a number", "config", with_change(config, ["world"], 3)),
    ("config: no log.file", "config", with_change(config, ["log", "file"], DELETE)),
    ("config: stdout a text", "config", with_change(config, ["log", "stdout"], "yes")),
    ("config: top level a list", "config", []),
    ("world: $schema is free", "world", with_change(world, ["$schema"], "../schemas/world.schema.json")),
    ("world: no name", "world", with_change(world, ["name"], DELETE)),
    ("world: firstRoom", "world", {"name": "W", "firstRoom": "a.json"}),
    ("world: first_room a number", "world", with_change(world, ["first_room"], 1)),
    ("world: first_room with a tab", "world", with_change(world, ["first_room"], "a\t.json")),
    ("world: empty", "world", {}),
    ("world: resume", "world", with_change(world, ["resume"], True)),
    ("world: resume a text", "world", with_change(world, ["resume"], "yes")),
    ("world: renames", "world", with_change(world, ["renames"], {"old.json": "room01.json"})),
    ("world: renames a list", "world", with_change(world, ["renames"], ["old.json"])),
    ("world: rename to a number", "world", with_change(world, ["renames"], {"old.json": 1})),
    ("world: rename with a line feed", "world", with_change(world, ["renames"], {"old.json": "a\nb"})),
    ("config: saves", "config", with_change(config, ["saves"], "saves")),
    ("config: saves empty", "config", with_change(config, ["saves"], "")),
    ("config: saves a number", "config", with_change(config, ["saves"], 1)),
    ("room: good", "room", room),
    ("room: $schema and notes are free", "room",
     with_change(with_change(room, ["$schema"], "x"), ["notes"], {"any": [1]})),
    ("room: no actions", "room", with_change(room, ["actions"], DELETE)),
    ("room: empty exits", "room", with_change(room, ["exits"], {})),
    ("room: unknown exit key of any type", "room", with_change(room, ["exits", "Left"], 5)),
    ("room: record without kind", "room", with_change(room, ["actions", 0], {"rect": [0, 0, 1, 1]})),
    ("room: inverted rect", "room", with_change(room, ["actions", 0, "rect"], [9, 9, 1, 1])),
    ("room: fractional rect", "room", with_change(room, ["actions", 0, "rect"], [0.5, 1, 2.5, 3])),
    ("room: other result, no contents", "room", with_change(room, kind_entry, {"result": "Exit"})),
    ("room: other result, odd contents", "room", with_change(room, kind_entry, {"result": "x", "contents": 4})),
    ("room: no image", "room", with_change(room, ["image"], DELETE)),
    ("room: image a number", "room", with_change(room, ["image"], 1)),
    ("room: image with a NUL", "room", with_change(room, ["image"], "a\u0000.jpg")),
    ("room: no exits", "room", with_change(room, ["exits"], DELETE)),
    ("room: exit key typo only", "room", {"image": "a.jpg", "exit": {}}),
    ("room: exits a list", "room", with_change(room, ["exits"], [])),
    ("room: exit not a text", "room", with_change(room, ["exits", "up"], None)),
    ("room: actions an object", "room", with_change(room, ["actions"], {})),
    ("room: record a number", "room", with_change(room, ["actions", 0], 3)),
    ("room: no rect", "room", with_change(room, ["actions", 0, "rect"], DELETE)),
    ("room: rect of three", "room", with_change(room, ["actions", 0, "rect"], [1, 2, 3])),
    ("room: rect of texts", "room", with_change(room, ["actions", 0, "rect"], ["1", 2, 3, 4])),
    ("room: kind a text", "room", with_change(room, kind_entry, "look")),
    ("room: kind without result", "room", with_change(room, kind_entry, {"contents": "x"})),
    ("room: result a number", "room", with_change(room, kind_entry, {"result": 1, "contents": "x"})),
    ("room: text without contents", "room", with_change(room, kind_entry, {"result": "text"})),
    ("room: text contents a number", "room", with_change(room, kind_entry, {"result": "text", "contents": 2})),
    ("room: exit contents with a line feed", "room",
     with_change(room, kind_entry, {"result": "exit", "contents": "a\n.json"})),
    ("room: text contents may hold line feeds", "room",
     with_change(room, kind_entry, {"result": "text", "contents": "a\nb"})),
    ("room: top level a text", "room", "room"),
    ("config: sound section", "config", with_change(config, ["sound"], {"volume": 0.5, "mute": True})),
    ("config: sound volume above 1", "config", with_change(config, ["sound"], {"volume": 1.2})),
    ("config: sound mute a text", "config", with_change(config, ["sound"], {"mute": "no"})),
    ("world: dissolve", "world", with_change(world, ["dissolve"], 400)),
    ("world: dissolve too long", "world", with_change(world, ["dissolve"], 5001)),
    ("room: ambience", "room", with_change(room, ["ambience"], {"file": "wind.ogg", "volume": 0.3})),
    ("room: ambience a number", "room", with_change(room, ["ambience"], 1)),
    ("room: ambience volume a text", "room", with_change(room, ["ambience"], {"file": "w.ogg", "volume": "x"})),
    ("room: kind sound", "room", with_change(room, kind_entry + ["sound"], "creak.wav")),
    ("room: kind sound without file", "room", with_change(room, kind_entry + ["sound"], {"volume": 1})),
    ("room: exit with a sound", "room", with_change(room, ["exits", "left"], {"to": "b.json", "sound": "door.ogg"})),
    ("room: exit sound with a tab", "room",
     with_change(room, ["exits", "left"], {"to": "b.json", "sound": "d\toor.ogg"})),
    ("room: dissolve a fraction", "room", with_change(room, ["dissolve"], 0.5)),
]

# World state, and rooms checked against a world that declares it.
state_world = {
    "name": "W", "first_room": "a.json",
    "flags": {"door_open": False, "lamp_lit": True},
    "items": {"key": {"name": "Brass key", "icon": "key.png", "look": "A small brass key."}},
    "nothing_happens": "Nothing.",
}
cases += [
    ("world: state", "world", state_world),
    ("world: empty state", "world", with_change(with_change(world, ["flags"], {}), ["items"], {})),
    ("world: flag not a boolean", "world", with_change(state_world, ["flags", "lamp_lit"], 1)),
    ("world: flags a list", "world", with_change(state_world, ["flags"], ["lamp_lit"])),
    ("world: flag name with a space", "world", with_change(state_world, ["flags", "a b"], True)),
    ("world: 257 flags", "world", with_change(state_world, ["flags"], {f"f{i}": False for i in range(257)})),
    ("world: item without icon", "world", with_change(state_world, ["items", "key", "icon"], DELETE)),
    ("world: item icon with a line feed", "world", with_change(state_world, ["items", "key", "icon"], "k\n.png")),
    ("world: item look a number", "world", with_change(state_world, ["items", "key", "look"], 2)),
    ("world: item a text", "world", with_change(state_world, ["items", "key"], "key")),
    ("world: nothing_happens a number", "world", with_change(state_world, ["nothing_happens"], 0)),
]
state_room = {
    "image": "hall.jpg",
    "variants": [{"when": "lamp_lit", "image": "hall_lit.jpg"}],
    "exits": {
        "forward": {"to": "vault.json", "when": "door_open", "else": "The door is locked."},
        "left": {"to": "cellar.json", "when": {"all": ["lamp_lit", {"not": "key"}]}},
        "backward": "yard.json",
    },
    "actions": [
        {"rect": [0, 0, 100, 100], "id": "key", "when": {"any": ["!key", "door_open"]},
         "use": {"result": "text", "contents": "You take the key.", "give": ["key"]}},
        {"rect": [200, 0, 300, 100], "id": "door",
         "look": {"result": "text", "contents": "A locked door.",
                  "variants": [{"when": "door_open", "contents": "It stands open."}]},
         "go": {"result": "exit", "contents": "vault.json", "when": "door_open"},
         "with": {"key": {"result": "text", "contents": "Click.", "set": ["door_open"],
                          "clear": ["lamp_lit"], "take": ["key"]}}},
    ],
}
door = ["actions", 1]
state_cases = [
    ("state room: good", state_room),
    ("state room: exit without to", with_change(state_room, ["exits", "left", "to"], DELETE)),
    ("state room: exit a number", with_change(state_room, ["exits", "up"], 4)),
    ("state room: exit to with a tab", with_change(state_room, ["exits", "left", "to"], "a\t.json")),
    ("state room: else a number", with_change(state_room, ["exits", "forward", "else"], 1)),
    ("state room: condition of two keys", with_change(state_room, ["actions", 0, "when"],
                                                      {"all": [], "any": []})),
    ("state room: condition not a name", with_change(state_room, ["actions", 0, "when"], "!!key")),
    ("state room: condition true", with_change(state_room, ["actions", 0, "when"], True)),
    ("state room: all not an array", with_change(state_room, ["exits", "left", "when"], {"all": "key"})),
    ("state room: set a text", with_change(state_room, door + ["with", "key", "set"], "door_open")),
    ("state room: give a number", with_change(state_room, ["actions", 0, "use", "give"], [3])),
    ("state room: variant without when", with_change(state_room, door + ["look", "variants", 0, "when"], DELETE)),
    ("state room: variant contents a number",
     with_change(state_room, door + ["look", "variants", 0, "contents"], 5)),
    ("state room: exit variant with a line feed",
     with_change(state_room, door + ["go", "variants"], [{"when": "key", "contents": "v\n.json"}])),
    ("state room: picture variants an object", with_change(state_room, ["variants"], {})),
    ("state room: picture variant without image", with_change(state_room, ["variants", 0, "image"], DELETE)),
    ("state room: with a list", with_change(state_room, door + ["with"], [])),
    ("state room: with entry without result", with_change(state_room, door + ["with", "key"], {"contents": "x"})),
    ("state room: with an odd name", with_change(state_room, door + ["with"], {"a key": {"result": "x"}})),
    ("state room: id empty", with_change(state_room, ["actions", 0, "id"], "")),
    ("state room: id a number", with_change(state_room, ["actions", 0, "id"], 7)),
    ("state room: ambience variants", with_change(state_room, ["ambience"], {
        "file": "clock.ogg", "variants": [{"when": "lamp_lit", "file": ""}]})),
    ("state room: ambience variant without file", with_change(state_room, ["ambience"], {
        "file": "clock.ogg", "variants": [{"when": "lamp_lit"}]})),
]
cases += [(name, "room", doc, state_world) for name, doc in state_cases]
cases = [c if len(c) == 4 else c + (None,) for c in cases]

query = json.dumps([{"kind": kind, "doc": doc, **({"world": w} if w is not None else {})}
                    for _, kind, doc, w in cases])
verdicts = json.loads(subprocess.run([verdict_tool], input=query, capture_output=True, text=True,
                                     check=True).stdout)

failures = 0
for (name, kind, doc, _), engine_fault in zip(cases, verdicts):
    errors = list(validators[kind].iter_errors(doc))
    schema_ok = not errors
    engine_ok = engine_fault is None
    if schema_ok != engine_ok:
        failures += 1
        print(f"FAIL [{name}]: engine {'accepts' if engine_ok else 'refuses (' + engine_fault + ')'}, "
              f"schema {'accepts' if schema_ok else 'refuses (' + errors[0].message + ')'}")
print(f"{len(cases) - failures} of {len(cases)} documents: schema and engine agree")
sys.exit(1 if failures else 0)
