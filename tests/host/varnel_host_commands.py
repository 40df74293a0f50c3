#!/usr/bin/env python3
"""varnel-host's command lines as a user types them, each with its exit
status and its lines: no stream, a folder, a missing and an empty stream,
--audio-file with and without a stream; and scripts/run's table of the
options that take a value, against varnel-host --help.
  varnel_host_commands.py HOST SOURCE_DIR"""
import os
import re
import resource
import struct
import subprocess
import sys
import tempfile

HOST, SOURCE = sys.argv[1:3]
CUBE = os.path.join(SOURCE, "samples", "cube.ivx")
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
failures = []


def limit_files():
    # A sound file that runs away (a clock read wrongly) stops at 1 GB, not at a full disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))


def run(args):
    p = subprocess.run([HOST] + args, env=ENV, capture_output=True, text=True, timeout=300, preexec_fn=limit_files)
    return p.returncode, p.stdout, p.stderr


def wav_frames(path):
    """(format, channels, rate, bits, frames, all samples zero) of a WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not RIFF WAVE"
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, at + 8)
        elif cid == b"data":
            body = data[at + 8:at + 8 + size]
            assert len(body) == size, "the data chunk is cut short"
        at += 8 + size + (size & 1)
    return fmt[0], fmt[1], fmt[2], fmt[5], len(body) // fmt[4], not any(body)


with tempfile.TemporaryDirectory() as tmp:
    empty = os.path.join(tmp, "empty.ivx")
    open(empty, "wb").close()
    missing = os.path.join(tmp, "missing.ivx")
    wav = os.path.join(tmp, "out.wav")
    png = os.path.join(tmp, "frame.png")
    # (arguments, exit status, standard error's lines (a prefix each), a line standard output must hold)
    cases = [
        ([], 2, ["varnel-host: nothing to play: give a stream file or a page (--page FILE)"], None),
        (["--headless", "--audio-file", wav], 2,
         ["varnel-host: nothing to play: give a stream file or a page (--page FILE)"], None),
        (["--headless", tmp], 2, ["varnel-host: the stream is not a file: " + tmp], None),
        (["--headless", missing], 2, ["varnel-host: no such stream file: " + missing], None),
        (["--headless", "--manual-clock", "--png", png, empty], 0,
         ["varnel-host: warning: the stream is empty (0 bytes): " + empty], "frame written: " + png),
        (["--headless", "--manual-clock", "--run-ms", "1500", "--audio-file", wav, CUBE], 0, [],
         "audio: no sound played; %s holds " % wav),
    ]
    for args, status, errors, wanted in cases:
        for leftover in (wav, png):
            if os.path.exists(leftover):
                os.remove(leftover)
        got, out, err = run(args)
        what = "varnel-host " + " ".join(args)
        lines = err.splitlines()
        ok = got == status and len(lines) == len(errors) and all(
            line.startswith(prefix) for line, prefix in zip(lines, errors))
        ok = ok and (wanted is None or any(line.startswith(wanted) for line in out.splitlines()))
        if not ok:
            failures.append("%s: status %d (want %d)\n--- stdout:\n%s--- stderr:\n%s" % (what, got, status, out, err))
        if "--audio-file" in args and status != 0 and os.path.exists(wav):
            failures.append("%s: an audio file was written" % what)

    # The silent file of the last case: as long as the run's clock.
    m = re.search(r"holds (\d+) ms of silence", out)
    try:
        fmt, channels, rate, bits, frames, silent = wav_frames(wav)
        ms = int(m.group(1)) if m else -1
        if (fmt, channels, rate, bits) != (3, 2, 44100, 32) or not silent or ms < 1500 or \
                frames != ms * 44100 // 1000:
            failures.append("silent audio file: format %s, %d frames for %d ms, silent %s" %
                            ((fmt, channels, rate, bits), frames, ms, silent))
    except (OSError, AssertionError, TypeError) as e:
        failures.append("silent audio file unreadable: %s" % e)

# A page that fails: one line on standard error naming the page's file, the
# line and the message, status 1, no frame, and nothing of it on standard
# output; the same for an error thrown by a check of the page's own.
with tempfile.TemporaryDirectory() as tmp:
    png = os.path.join(tmp, "frame.png")
    pages = [
        ("throws.js", "var e = document.embeds[0];\nhost.advance(100);\nnothing.here();\n",
         ":3: ReferenceError: 'nothing' is not defined"),
        ("check.js", "var e = document.embeds[0];\nhost.advance(100);\n"
         "function expect(ok, what) { if (!ok) throw new Error(what); }\n\n"
         "expect(e.clientWidth === 64, 'the element is ' + e.clientWidth + ' wide');\n",
         ":3: Error: the element is 80 wide"),
    ]
    for name, source, message in pages:
        page = os.path.join(tmp, name)
        with open(page, "w") as f:
            f.write(source)
        status, out, err = run(["--headless", "--page", page, "--png", png, CUBE, "width=80", "height=60"])
        want = "varnel-host: the page failed: " + page + message
        if status != 1 or err.splitlines() != [want] or "failed" in out or "error" in out.lower() or \
                os.path.exists(png):
            failures.append("%s: status %d (want 1), want the one line %r on standard error\n--- stdout:\n%s"
                            "--- stderr:\n%s" % (name, status, want, out, err))

# The media sample with no --run-ms: the frame is written once the picture it
# links beside it has arrived, so it shows that picture (media-tiles.png,
# read with PIL) where the sample builder pins it: its lower-left corner at
# (0.1, 0.3) of the view, from the left and from the bottom. Without a sound
# card, one line says that sound is off and nothing else is said; with
# --audio-file nothing is.
with tempfile.TemporaryDirectory() as tmp:
    from PIL import Image
    png = os.path.join(tmp, "media.png")
    status, out, err = run(["--headless", "--manual-clock", "--png", png, os.path.join(SOURCE, "samples", "media.ivx")])
    lines = err.splitlines()
    if status != 0 or not (lines == [] or (len(lines) == 1 and re.match(r"^sound: off \(.+\)$", lines[0]))):
        failures.append("media.ivx: status %d, standard error holds more than the sound-off line\n--- stdout:\n%s"
                        "--- stderr:\n%s" % (status, out, err))
    elif os.path.exists(png):
        frame = Image.open(png).convert("RGB")
        tiles = Image.open(os.path.join(SOURCE, "samples", "media-tiles.png")).convert("RGB")
        w, h = frame.size
        left, bottom = round(0.1 * w), h - round(0.3 * h) - 1
        top = bottom - tiles.size[1] + 1
        wrong = [(x, y) for y in range(tiles.size[1]) for x in range(tiles.size[0])
                 if max(abs(a - b) for a, b in zip(frame.getpixel((left + x, top + y)), tiles.getpixel((x, y)))) > 3]
        if (w, h) != (640, 480) or tiles.size[0] < w // 10 or wrong:
            failures.append("media.ivx: a %dx%d frame; the linked %dx%d picture at (%d, %d) differs at %d pixels, "
                            "first %s" % (w, h, tiles.size[0], tiles.size[1], left, top, len(wrong), wrong[:3]))
    else:
        failures.append("media.ivx: no frame\n--- stdout:\n%s" % out)
    wav = os.path.join(tmp, "media.wav")
    status, out, err = run(["--headless", "--manual-clock", "--run-ms", "800", "--audio-file", wav,
                            os.path.join(SOURCE, "samples", "media.ivx")])
    if status != 0 or err:
        failures.append("media.ivx --audio-file: status %d, something on standard error\n--- stdout:\n%s"
                        "--- stderr:\n%s" % (status, out, err))

# scripts/run skips exactly the options varnel-host takes with a value.
_, usage, _ = run(["--help"])
takes_value = set(re.findall(r"^\s+(--[a-z-]+) [A-Z.]+", usage, re.M))
with open(os.path.join(SOURCE, "scripts", "run")) as f:
    table = re.search(r'^value_options="([^"]*)"', f.read(), re.M)
listed = set(table.group(1).split()) if table else set()
if not takes_value or listed != takes_value:
    failures.append("scripts/run lists %s; varnel-host takes a value after %s" %
                    (sorted(listed), sorted(takes_value)))

if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("varnel-host command lines as expected")
