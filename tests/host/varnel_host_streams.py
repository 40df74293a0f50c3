#!/usr/bin/env python3
"""varnel-host as a user runs it on streams the plug-in refuses, on streams cut
short, on a page whose script never returns, and twice on the objects sample.
  varnel_host_streams.py HOST FIXTURE_DIR SAMPLES_DIR
Refused streams end with status 1, one line on standard error naming the
failure and no frame; cut streams end with status 0 and a frame; a sanitizer
report on standard error fails every case."""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

HOST, FIXTURES, SAMPLES = sys.argv[1:4]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
failures = []


def run(args, timeout=300):
    p = subprocess.run([HOST, "--headless", "--manual-clock"] + args, env=ENV, capture_output=True,
                       text=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def check(ok, what, out="", err=""):
    if not ok:
        failures.append("%s\n--- stdout:\n%s--- stderr:\n%s" % (what, out, err))


with tempfile.TemporaryDirectory() as tmp:
    with open(os.path.join(FIXTURES, "refused.txt")) as f:
        cases = [line.split() for line in f if line.strip()]
    for file, kind in cases:
        stream = os.path.join(FIXTURES, file)
        png = os.path.join(tmp, file + ".png")
        status, out, err = run(["--png", png, stream, "width=64", "height=48"])
        lines = err.splitlines()
        if kind == "refused":
            check(status == 1, "%s: status %d, not 1" % (file, status), out, err)
            check(len(lines) == 1 and lines[0].startswith("varnel-host: "),
                  "%s: not one line on standard error" % file, out, err)
            # The line names what failed: the stream (and its byte) or the error box's text.
            check(bool(lines) and (file in lines[0] or "showed an error" in lines[0]),
                  "%s: the line names neither the stream nor an error box" % file, out, err)
            check(not os.path.exists(png), "%s: a frame was written" % file, out, err)
            if "too-old" in file:
                check(bool(lines) and lines[0] == "varnel-host: the plug-in showed an error: The version of "
                      "the file you are trying to load is no longer supported by the Varnel 3D Viewer.",
                      "%s: not the error box's text" % file, out, err)
        else:
            check(status == 0, "%s: status %d, not 0" % (file, status), out, err)
            check(err == "", "%s: something on standard error" % file, out, err)
            check(os.path.exists(png) and Image.open(png).size == (64, 48), "%s: no frame" % file, out, err)

    # A page that never returns: the watchdog ends the run with its message.
    page = os.path.join(tmp, "forever.js")
    with open(page, "w") as f:
        f.write("var n = 0;\nwhile (true) { n++; }\n")
    status, out, err = run(["--script-wait-ms", "1500", "--page", page,
                            os.path.join(SAMPLES, "cube.ivx")], timeout=120)
    lines = err.splitlines()
    check(status == 1, "forever.js: status %d, not 1" % status, out, err)
    check(len(lines) == 1 and "kept the browser waiting for 1500 ms" in lines[0] and page in lines[0],
          "forever.js: not the watchdog's one line", out, err)

    # Two runs of the objects sample give one frame, but for a step per channel.
    frames = []
    for i in range(2):
        png = os.path.join(tmp, "objects-%d.png" % i)
        status, out, err = run(["--png", png, os.path.join(SAMPLES, "objects.ivx"), "width=320",
                                "height=240"])
        check(status == 0 and err == "", "objects.ivx run %d failed" % i, out, err)
        if os.path.exists(png):
            frames.append(Image.open(png).convert("RGB"))
    if len(frames) == 2:
        extrema = ImageChops.difference(frames[0], frames[1]).getextrema()
        check(max(high for _, high in extrema) <= 1,
              "objects.ivx: two runs differ by %s per channel" % (extrema,))

if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("ok: %d streams, the page watchdog, two runs of objects.ivx" % len(cases))
