#!/usr/bin/env python3
"""varnel-host with a display: under a virtual X server (Xvfb) it opens its
window, plays samples/cube.ivx for some frames and exits 0; the window's
pixels, read back from the X server with xwd, equal the frame it writes as PNG.
  varnel_host_window.py HOST SAMPLES_DIR"""
import os
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

from virtual_screen import VirtualScreen

HOST, SAMPLES = sys.argv[1:3]
TITLE = "Varnel 3D Viewer"
WIDTH, HEIGHT = 96, 72


def read_xwd(data):
    """An xwd window dump (ZPixmap, 24 or 32 bits per pixel) as an RGB image."""
    fields = struct.unpack_from(">25I", data, 0)
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _entries,
     ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("an xwd dump this test does not read")
    at = header_size + ncolors * 12
    step = bits_per_pixel // 8

    def channel(pixel, mask):
        shift = (mask & -mask).bit_length() - 1
        return (pixel & mask) >> shift

    image = Image.new("RGB", (width, height))
    px = image.load()
    for y in range(height):
        row = at + y * bytes_per_line
        for x in range(width):
            raw = data[row + x * step: row + x * step + step]
            pixel = int.from_bytes(raw, "little" if byte_order == 0 else "big")
            px[x, y] = (channel(pixel, red_mask), channel(pixel, green_mask), channel(pixel, blue_mask))
    return image


def main():
    with tempfile.TemporaryDirectory() as tmp, VirtualScreen() as screen:
        env = screen.environment()
        display = screen.display
        png = os.path.join(tmp, "frame.png")
        host = subprocess.Popen([HOST, "--run-ms", "4000", "--png", png, os.path.join(SAMPLES, "cube.ivx"),
                                 "width=%d" % WIDTH, "height=%d" % HEIGHT], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Dumps of the window while it plays; the last one shows the frame the run ends with.
        last = None
        while host.poll() is None:
            dump = subprocess.run(["xwd", "-silent", "-name", TITLE], env=env, capture_output=True)
            if dump.returncode == 0 and dump.stdout:
                last = dump.stdout
            time.sleep(0.2)
        out, err = host.communicate()
        report = "--- stdout:\n%s--- stderr:\n%s" % (out, err)
        if host.returncode != 0:
            sys.exit("varnel-host ended with %d\n%s" % (host.returncode, report))
        if "window: x11, %dx%d" % (WIDTH, HEIGHT) not in out:
            sys.exit("no X11 window was opened\n" + report)
        if err:
            sys.exit("something on standard error\n" + report)
        if last is None:
            sys.exit("the window was never read back\n" + report)
        shown = read_xwd(last)
        frame = Image.open(png).convert("RGB")
        if shown.size != frame.size:
            sys.exit("the window is %s, the frame %s" % (shown.size, frame.size))
        differ = [(x, y) for y in range(frame.height) for x in range(frame.width)
                  if max(abs(a - b) for a, b in zip(shown.getpixel((x, y)), frame.getpixel((x, y)))) > 1]
        if differ:
            sys.exit("%d pixels of the window differ from the frame, first at %s" % (len(differ), differ[0]))
        # The cube is drawn: the frame is not one colour.
        if len(set(frame.getdata())) < 3:
            sys.exit("the frame shows no scene")
        print("ok: the window shows the frame (%dx%d) on %s" % (frame.width, frame.height, display))
        # A display nobody serves: no window, said in one line, and the frame is still written.
        gone = ":%d" % next(n for n in range(31000, 32000) if not os.path.exists("/tmp/.X%d-lock" % n))
        os.remove(png)
        run = subprocess.run([HOST, "--run-ms", "500", "--png", png, os.path.join(SAMPLES, "cube.ivx")],
                             env=dict(env, DISPLAY=gone), capture_output=True, text=True, timeout=300)
        if run.returncode != 0 or run.stderr or "window: none (" not in run.stdout or not os.path.exists(png):
            sys.exit("on a display nobody serves (%s): status %d\n--- stdout:\n%s--- stderr:\n%s"
                     % (gone, run.returncode, run.stdout, run.stderr))
        print("ok: no server at %s: %s" % (gone, next(l for l in run.stdout.splitlines() if l.startswith("window:"))))


if __name__ == "__main__":
    main()
