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
cases = [("sample " + p.name, "room", load(p)) for p in sorted((source / "test_world").glob("room*.json"))]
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
]

query = json.dumps([{"kind": kind, "doc": doc} for _, kind, doc in cases])
verdicts = json.loads(subprocess.run([verdict_tool], input=query, capture_output=True, text=True,
                                     check=True).stdout)

failures = 0
for (name, kind, doc), engine_fault in zip(cases, verdicts):
    errors = list(validators[kind].iter_errors(doc))
    schema_ok = not errors
    engine_ok = engine_fault is None
    if schema_ok != engine_ok:
        failures += 1
        print(f"FAIL [{name}]: engine {'accepts' if engine_ok else 'refuses (' + engine_fault + ')'}, "
              f"schema {'accepts' if schema_ok else 'refuses (' + errors[0].message + ')'}")
print(f"{len(cases) - failures} of {len(cases)} documents: schema and engine agree")
sys.exit(1 if failures else 0)
