#!/usr/bin/python3
"""Sound: the idle frame's CPU with an ambience playing against a silent room,
the mixer's share of it, memory with a streamed ambience, and the time from a
click to the start of its sound.

    bench/sound_bench.py BUILD_DIR [SECONDS]

Runs the built engine under its own Xvfb with SDL's disk audio driver, which
writes the mix to a file at the pace of a real device (44100 frames a second,
float stereo). CPU is read from /proc: the whole process, and the audio
thread alone (SDL names it "SDLAudioP..."). The latency is the distance in the
file between the sample being written when the click was sent and the first
sample of the sound; it holds the frame that handles the click, the audio
buffer (1024 frames, 23 ms) and the disk driver's own buffer.
"""
import os
import pathlib
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

build = pathlib.Path(sys.argv[1]).resolve()
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
root = pathlib.Path(__file__).resolve().parent.parent
engine = build / "tarnwick"
RATE = 44100
TICKS = os.sysconf("SC_CLK_TCK")


def wav(path, level, frames):
    data = struct.pack("<%df" % frames, *([level] * frames))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
        f.write(struct.pack("<IHHIIHH", 16, 3, 1, RATE, RATE * 4, 4, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def game(dir, ambience):
    shutil.copytree(root / "images", dir / "images")
    w = dir / "w"
    w.mkdir()
    shutil.copy(root / "test_world/room01.jpg", w / "a.jpg")
    shutil.copy(root / "test_world/wind.ogg", w / "wind.ogg")
    wav(w / "tick.wav", 0.25, RATE // 5)
    amb = '"ambience": "wind.ogg",' if ambience else ""
    (w / "world.json").write_text('{"name": "Bench", "first_room": "a.json"}')
    (w / "a.json").write_text('{"image": "a.jpg", %s "exits": {}, "actions": [{"rect": '
                              '[400, 300, 600, 500], "look": {"result": "text", "contents": '
                              '"Tick.", "sound": "tick.wav"}}]}' % amb)
    config = (root / "config.json").read_text().replace('"test_world"', '"w"')
    config = config.replace('"tarnwick.log"', "null").replace('"info"', '"error"')
    (dir / "config.json").write_text(config)


def cpu_ticks(pid, task=None):
    path = "/proc/%d/task/%d/stat" % (pid, task) if task else "/proc/%d/stat" % pid
    fields = open(path).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def audio_threads(pid):
    out = []
    for t in os.listdir("/proc/%d/task" % pid):
        name = open("/proc/%d/task/%s/comm" % (pid, t)).read().strip()
        if name.startswith("SDLAudio"):
            out.append(int(t))
    return out


def rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def start(dir, display, audio_file):
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=str(audio_file))
    p = subprocess.Popen([str(engine)], cwd=dir, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(2.0)  # start-up and the ambience's fade in
    return p


def idle(display, ambience):
    with tempfile.TemporaryDirectory() as d:
        d = pathlib.Path(d)
        game(d, ambience)
        p = start(d, display, "/dev/null")
        threads = audio_threads(p.pid) if ambience else []
        t0, a0 = cpu_ticks(p.pid), sum(cpu_ticks(p.pid, t) for t in threads)
        time.sleep(seconds)
        t1, a1 = cpu_ticks(p.pid), sum(cpu_ticks(p.pid, t) for t in threads)
        rss = rss_kb(p.pid)
        p.terminate()
        p.wait()
    per_s = lambda ticks: ticks / TICKS / seconds * 1000.0  # ms of CPU per second
    return per_s(t1 - t0), per_s(a1 - a0), rss


def latency(display, clicks=10):
    with tempfile.TemporaryDirectory() as d:
        d = pathlib.Path(d)
        game(d, False)
        out = d / "audio.raw"
        p = start(d, display, out)
        win = subprocess.run(["xdotool", "search", "--pid", str(p.pid)], capture_output=True,
                             text=True, env=dict(os.environ, DISPLAY=display)).stdout.split()[0]
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True,
                             text=True, env=dict(os.environ, DISPLAY=display)).stdout
        g = dict(l.split("=") for l in geo.split())
        x, y = int(g["X"]) + 500, int(g["Y"]) + 400
        xenv = dict(os.environ, DISPLAY=display)
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=xenv)
        time.sleep(0.5)
        # The first sound of a world opens the device: a click before the
        # measured ones.
        subprocess.run(["xdotool", "click", "1"], env=xenv)
        time.sleep(1.0)
        sent = []
        for _ in range(clicks):
            sent.append(out.stat().st_size // 8)
            subprocess.run(["xdotool", "click", "1"], env=xenv)
            time.sleep(0.6)
        p.terminate()
        p.wait()
        raw = out.read_bytes()
    n = len(raw) // 8
    left = struct.unpack("<%df" % (2 * n), raw[: n * 8])[::2]
    onsets = [i for i in range(1, len(left)) if left[i] != 0.0 and left[i - 1] == 0.0]
    lat = []
    for s in sent:
        after = [o for o in onsets if o >= s]
        if after and after[0] - s > RATE // 2:
            continue  # not this click's
        if after:
            lat.append((after[0] - s) / RATE * 1000.0)
    return lat


def main():
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + xvfb.stdout.readline().decode().strip()
    try:
        silent = idle(display, False)
        playing = idle(display, True)
        lat = latency(display)
    finally:
        xvfb.terminate()
    print("| Measure | Value |")
    print("|---|---|")
    print("| idle CPU, silent room | %.1f ms/s (%.3f ms a frame at 60/s) |" % (silent[0], silent[0] / 60))
    print("| idle CPU, room with an Ogg ambience | %.1f ms/s (%.3f ms a frame) |" % (playing[0], playing[0] / 60))
    print("| of which the audio thread (decode, mix) | %.1f ms/s |" % playing[1])
    print("| resident memory, silent / with ambience | %.1f / %.1f MB |" % (silent[2] / 1024, playing[2] / 1024))
    if lat:
        print("| click to its sound (median, max of %d) | %.1f ms, %.1f ms |" % (len(lat), statistics.median(lat), max(lat)))


main()
