#!/usr/bin/env python3
"""varnel-host on a stream whose image and GIF movie link files beside it and
whose WAV sound plays from the stream (tools/fixtures/ivx_linked_media.py):
the browser hands the linked files over through NPP_StreamAsFile, the image
object shows the image's pixels, the movie's frame changes as the clock runs,
and --audio-file holds the sound (a 440 Hz tone), not silence.
  varnel_host_media.py HOST FIXTURE_DIR
A sanitizer report on standard error fails the run."""
import math
import os
import re
import resource
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HOST, FIXTURES = sys.argv[1:3]
FOLDER = os.path.join(FIXTURES, "linked_media")
STREAM = os.path.join(FOLDER, "linked_media.ivx")
WIDTH, HEIGHT = 320, 240
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
failures = []

# The image (32 x 16, magenta | cyan) is pinned at screen (0.1, 0.3), the
# movie (40 x 24, top half above bottom half) at (0.6, 0.3); screen y runs up
# from the bottom of the view and each picture stands on its point (left and
# bottom aligned).
IMAGE_LEFT, IMAGE_TOP = round(0.1 * WIDTH), HEIGHT - round(0.3 * HEIGHT) - 16
MOVIE_LEFT, MOVIE_TOP = round(0.6 * WIDTH), HEIGHT - round(0.3 * HEIGHT) - 24
MAGENTA, CYAN = (255, 0, 255), (0, 255, 255)
# GIF frames: 0 red above blue, 1 green above yellow, half a second each.
FRAMES = (((255, 0, 0), (0, 0, 255)), ((0, 255, 0), (255, 255, 0)))


def limit_files():
    # A sound file that runs away (a clock read wrongly) stops at 1 GB, not at a full disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))


def check(ok, what, out="", err=""):
    if not ok:
        failures.append("%s\n--- stdout:\n%s--- stderr:\n%s" % (what, out, err))


def near(a, b, tolerance=8):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def movie_frame(image):
    """Which GIF frame the movie object shows (0 or 1), or None."""
    top = image.getpixel((MOVIE_LEFT + 20, MOVIE_TOP + 4))
    bottom = image.getpixel((MOVIE_LEFT + 20, MOVIE_TOP + 19))
    for index, (want_top, want_bottom) in enumerate(FRAMES):
        if near(top, want_top) and near(bottom, want_bottom):
            return index
    return None


def read_float_wav(path):
    """The samples of a 32-bit float WAV (format 3) as (rate, channels, list)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body, 0)
        elif cid == b"data":
            samples = struct.unpack("<%df" % (len(body) // 4), body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    if not fmt or samples is None or fmt[0] != 3 or fmt[5] != 32:
        raise ValueError("not a 32-bit float WAV: %s" % (fmt,))
    return fmt[2], fmt[1], samples


def tone_frequency(left, rate):
    """The frequency of a steady tone from its rising zero crossings."""
    rising = [i for i in range(1, len(left)) if left[i - 1] < 0.0 <= left[i]]
    if len(rising) < 3:
        return 0.0
    return (len(rising) - 1) * rate / (rising[-1] - rising[0])


with tempfile.TemporaryDirectory() as tmp:
    png = os.path.join(tmp, "media.png")
    wav = os.path.join(tmp, "media.wav")
    p = subprocess.run([HOST, "--headless", "--manual-clock", "--run-ms", "3000", "--png", png, "--png-every", "2",
                        "--audio-file", wav, STREAM, "width=%d" % WIDTH, "height=%d" % HEIGHT],
                       env=ENV, capture_output=True, text=True, timeout=600, preexec_fn=limit_files)
    out, err = p.stdout, p.stderr
    check(p.returncode == 0 and err == "", "the run failed (status %d)" % p.returncode, out, err)

    # The image's pixels: magenta on the left half, cyan on the right.
    if os.path.exists(png):
        last = Image.open(png).convert("RGB")
        for x, y, want in ((IMAGE_LEFT + 4, IMAGE_TOP + 4, MAGENTA), (IMAGE_LEFT + 27, IMAGE_TOP + 11, CYAN),
                           (IMAGE_LEFT + 15, IMAGE_TOP + 8, MAGENTA), (IMAGE_LEFT + 16, IMAGE_TOP + 8, CYAN)):
            got = last.getpixel((x, y))
            check(near(got, want), "image pixel (%d, %d) is %s, not %s" % (x, y, got, want), out, err)
        outside = last.getpixel((IMAGE_LEFT + 40, IMAGE_TOP + 8))
        check(not near(outside, MAGENTA) and not near(outside, CYAN),
              "the image reaches past its 32 columns: %s" % (outside,), out, err)
    else:
        check(False, "no last frame", out, err)

    # The movie: after the play action (clock 0.5 s) both frames show, in turn.
    shown = []
    for line in out.splitlines():
        m = re.match(r"frame written: (\S+) \(frame \d+, clock (\d+) ms", line)
        if m and int(m.group(2)) > 600:
            shown.append((int(m.group(2)), movie_frame(Image.open(m.group(1)).convert("RGB"))))
    check(len(shown) >= 4, "too few numbered frames after the movie started: %s" % shown, out, err)
    check(all(f is not None for _, f in shown), "a frame shows no movie frame: %s" % shown, out, err)
    changes = sum(1 for a, b in zip(shown, shown[1:]) if a[1] != b[1])
    check({f for _, f in shown} == {0, 1} and changes >= 2,
          "the movie's frame does not change with the clock: %s" % shown, out, err)

    # The sound: a 440 Hz tone from clock 0.5 s on (looping), not silence.
    try:
        rate, channels, samples = read_float_wav(wav)
        left = samples[0::channels]
        check(rate == 44100 and channels == 2, "audio format %d Hz, %d channels" % (rate, channels), out, err)
        check(len(left) >= rate * 2, "audio of %d frames for a run of 3 s" % len(left), out, err)
        before = left[:int(rate * 0.4)]
        after = left[int(rate * 1.0):int(rate * 2.0)]
        rms = math.sqrt(sum(x * x for x in after) / max(len(after), 1))
        check(max((abs(x) for x in before), default=0.0) < 1e-4, "sound before the play action", out, err)
        check(rms > 0.05, "the tone is missing (RMS %.4f)" % rms, out, err)
        frequency = tone_frequency(after, rate)
        check(abs(frequency - 440.0) < 5.0, "the tone is %.1f Hz, not 440" % frequency, out, err)
    except (OSError, ValueError) as e:
        check(False, "no audio file: %s" % e, out, err)

if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("linked media: image, movie and sound as expected")
