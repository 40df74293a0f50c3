#!/usr/bin/env python3
"""varnel-host takes real X input: under a virtual X server (Xvfb) it plays
samples/navigate.ivx in its window; a left-button drag made through the X
test extension (the server's own fake pointer, as a hand on a mouse would
give it) orbits the camera, so the window's pixels change, while the cube
at the camera's target stays at the centre of the view.
  varnel_host_window_input.py HOST SAMPLES_DIR"""
import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import time

from varnel_host_window import read_xwd
from virtual_screen import VirtualScreen

HOST, SAMPLES = sys.argv[1:3]
TITLE = "Varnel 3D Viewer"
WIDTH, HEIGHT = 160, 120
BACKGROUND = (31, 31, 46)  # the navigate sample's background (0.12, 0.12, 0.18)


def window_origin(dump):
    """The window's place on the screen, from the dump's header (window_x, window_y)."""
    fields = struct.unpack_from(">25i", dump, 0)
    return fields[22], fields[23]


def dump_window(env):
    result = subprocess.run(["xwd", "-silent", "-name", TITLE], env=env, capture_output=True)
    return result.stdout if result.returncode == 0 and result.stdout else None


class FakeMouse:
    """The X test extension through libXtst: motion and button events the
    server delivers as real input."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def near(p, q, margin=2):
    return max(abs(u - v) for u, v in zip(p, q)) <= margin


def shows_cube(image):
    """The navigate view: background in the corners, the cube (not the background) at the centre."""
    corners = [(0, 0), (WIDTH - 1, 0), (0, HEIGHT - 1), (WIDTH - 1, HEIGHT - 1)]
    return image.size == (WIDTH, HEIGHT) and all(near(image.getpixel(c), BACKGROUND) for c in corners) \
        and not near(image.getpixel((WIDTH // 2, HEIGHT // 2)), BACKGROUND, 8)


def differing(a, b, margin=8):
    return sum(1 for p, q in zip(a.getdata(), b.getdata()) if max(abs(u - v) for u, v in zip(p, q)) > margin)


def main():
    with tempfile.TemporaryDirectory() as tmp, VirtualScreen() as screen:
        env = screen.environment()
        display = screen.display
        png = os.path.join(tmp, "frame.png")
        host = subprocess.Popen([HOST, "--run-ms", "20000", "--png", png,
                                 os.path.join(SAMPLES, "navigate.ivx"), "width=%d" % WIDTH,
                                 "height=%d" % HEIGHT], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        try:
            # The first view: the window shows the cube, the same in two dumps
            # in a row (the view has settled).
            before = previous = None
            deadline = time.time() + 60
            while time.time() < deadline and host.poll() is None:
                dump = dump_window(env)
                image = read_xwd(dump) if dump else None
                if image and shows_cube(image) and previous and differing(image, previous, 0) == 0:
                    before, origin = image, window_origin(dump)
                    break
                previous = image
                time.sleep(0.3)
            if before is None:
                host.kill()
                out, err = host.communicate()
                sys.exit("the window never showed the cube\n--- stdout:\n%s--- stderr:\n%s" % (out, err))
            # A left-button drag from the centre, 40 pixels to the right, in small moves.
            mouse = FakeMouse(display)
            cx, cy = origin[0] + WIDTH // 2, origin[1] + HEIGHT // 2
            mouse.move(cx, cy)
            time.sleep(0.3)
            mouse.button(True)
            time.sleep(0.3)
            for step in range(1, 11):
                mouse.move(cx + 4 * step, cy)
                time.sleep(0.1)
            time.sleep(0.3)
            mouse.button(False)
            mouse.close()
            # The window once the turned view is shown (a busy machine may take a while to draw it).
            after = None
            deadline = time.time() + 30
            while time.time() < deadline and host.poll() is None:
                dump = dump_window(env)
                after = read_xwd(dump) if dump else after
                if after and differing(before, after) >= 200:
                    break
                time.sleep(0.3)
            out, err = host.communicate(timeout=60)
        finally:
            if host.poll() is None:
                host.kill()
        report = "--- stdout:\n%s--- stderr:\n%s" % (out, err)
        if host.returncode != 0:
            sys.exit("varnel-host ended with %d\n%s" % (host.returncode, report))
        if err:
            sys.exit("something on standard error\n" + report)
        if after is None:
            sys.exit("the window was not read back after the drag\n" + report)
        changed = differing(before, after)
        if changed < 200:
            sys.exit("the drag changed only %d pixels of the window\n%s" % (changed, report))
        if not shows_cube(after):
            sys.exit("after the orbit the cube is not alone at the centre of the view\n" + report)
        print("ok: the drag through the X server turned the view (%d pixels changed) on %s" % (changed, display))


main()
