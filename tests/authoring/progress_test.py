#!/usr/bin/env python3
"""The progress line of tarnwick-world check, map and sheet: drawn on stderr when it is
a terminal (a pseudo-terminal here), cleared at the end, and absent when stderr
is a pipe. TARNWICK_PROGRESS_DELAY_MS=0 shows it from the start, where a real
run shows it after a second.

Usage: progress_test.py TARNWICK_WORLD SOURCE_DIR"""
import json
import os
import pty
import subprocess
import sys
import tempfile

tool, src = sys.argv[1], sys.argv[2]
env = dict(os.environ, TARNWICK_PROGRESS_DELAY_MS="0")
env.pop("TARNWICK_PROGRESS", None)
failures = 0


def on_terminal(args):
    """Runs args with stderr on a pseudo-terminal; returns (status, stdout, stderr)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=slave, env=env)
    os.close(slave)
    err = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the other end closed
            break
        if not chunk:
            break
        err += chunk
    out = proc.stdout.read()
    status = proc.wait(timeout=120)
    os.close(master)
    return status, out, err


def in_pipe(args):
    proc = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def expect(ok, what, text):
    global failures
    if not ok:
        failures += 1
        print("FAIL: %s\n--- output:\n%r\n---" % (what, text))


with tempfile.TemporaryDirectory() as tmp:
    # What each shows: the rooms read (their number not known in advance),
    # then a count of a known total.
    cases = [
        ("check", [tool, "check", src], b"check: ", b" rooms checked, "),
        ("check json", [tool, "check", "--format", "json", src], b"check: ", b" rooms checked, "),
        ("map", [tool, "map", src, "-o", os.path.join(tmp, "m", "map.svg")], b"map: ", b" rooms, "),
        ("sheet", [tool, "sheet", src, "-o", os.path.join(tmp, "s")], b"sheet: ", b" rooms, "),
    ]
    for name, args, prefix, counted in cases:
        status, out, err = on_terminal(args)
        expect(status == 0, name + " on a terminal: status %d" % status, err)
        expect(b"\r" + prefix + b"0 rooms read, " in err, name + ": the rooms read counted", err)
        expect(b"\r" + prefix in err and b" of " in err and counted in err,
               name + ": a progress line on the terminal", err)
        expect(err.endswith(b"\r\x1b[K"), name + ": the line cleared at the end", err)
        expect(b"\r" not in out and prefix not in out, name + ": nothing on stdout", out)
        if "json" in name:
            try:
                json.loads(out)
            except ValueError:
                expect(False, name + ": stdout is the JSON report alone", out)
        status, out, err = in_pipe(args)
        expect(status == 0, name + " in a pipe: status %d" % status, err)
        expect(b"\r" not in err and b"\x1b" not in err and prefix not in err,
               name + ": no progress line in a pipe", err)
        env["TARNWICK_PROGRESS"] = "0"
        status, out, err = on_terminal(args)
        expect(b"\r" not in err, name + ": TARNWICK_PROGRESS=0 turns it off", err)
        del env["TARNWICK_PROGRESS"]

print("progress_test: %s" % ("ok" if failures == 0 else "%d failures" % failures))
sys.exit(1 if failures else 0)
