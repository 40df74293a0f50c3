#!/usr/bin/env python3
"""Every command line of README.md that plays a stream, run as a user types
it: the indented lines and the tables' code spans that start with "scripts/run"
(not the synopsis, whose words are in brackets), each through bash exactly
as written, in a scratch folder that sees the repository's scripts/,
samples/ and docs/, without a display. scripts/run uses the build folder
given (VARNEL_RUN_BUILD_DIR), which must hold an up-to-date build: nothing
is configured or built again. Each line must end with status 0, write its
frame and say nothing on standard error but the sound-off line (a machine
without a sound card). Every sample and every sample page must have its line.
  command_lines.py SOURCE_DIR BUILD_DIR"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

SOURCE, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
# What the plug-in says, once, when it finds no sound device to play through.
SOUND_OFF = re.compile(r"^sound: off \(.+\)$")


def readme_command_lines(text):
    lines = re.findall(r"^ {4,}(scripts/run\b.*?)\s*$", text, re.M)
    for row in re.findall(r"^\|.*$", text, re.M):
        lines += re.findall(r"`(scripts/run\b[^`]*)`", row)
    seen, out = set(), []
    for line in lines:
        if "[" in line or line in seen:
            continue  # the synopsis, or a line shown twice
        seen.add(line)
        out.append(line)
    return out


def main():
    with open(os.path.join(SOURCE, "README.md")) as f:
        lines = readme_command_lines(f.read())
    failures = []
    # The README names a command line for every sample and every page.
    named = " ".join(lines)
    for path in sorted(glob.glob(os.path.join(SOURCE, "samples", "*.ivx")) +
                       glob.glob(os.path.join(SOURCE, "samples", "pages", "*.js"))):
        rel = os.path.relpath(path, SOURCE)
        if rel not in named.split():
            failures.append("README.md shows no command line that plays %s" % rel)

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["VARNEL_RUN_BUILD_DIR"] = BUILD
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for name in ("scripts", "samples", "docs"):
            os.symlink(os.path.join(SOURCE, name), os.path.join(scratch, name))
        for line in lines:
            for leftover in glob.glob(os.path.join(scratch, "*.png")) + glob.glob(os.path.join(scratch, "*.wav")):
                os.remove(leftover)
            start = time.monotonic()
            p = subprocess.run(["bash", "-c", line], cwd=scratch, env=env, capture_output=True, text=True,
                               timeout=900)
            seconds = time.monotonic() - start
            written = [l for l in p.stdout.splitlines() if l.startswith("frame written: ")]
            noise = [l for l in p.stderr.splitlines() if not SOUND_OFF.match(l)]
            rows.append((line, p.returncode, seconds, written[-1] if written else "no frame"))
            problems = []
            if p.returncode != 0:
                problems.append("status %d" % p.returncode)
            if not written:
                problems.append("no frame written")
            elif not all(os.path.isfile(os.path.join(scratch, w[len("frame written: "):].split(" (")[0]))
                         for w in written):
                problems.append("a frame it names is not there")
            if noise:
                problems.append("%d other lines on standard error" % len(noise))
            if problems:
                failures.append("%s: %s\n--- stdout:\n%s--- stderr:\n%s" %
                                (line, ", ".join(problems), p.stdout, p.stderr))
    for line, status, seconds, frame in rows:
        print("%d  %5.1f s  %s  ->  %s" % (status, seconds, line, os.path.basename(frame)))
    if not lines:
        failures.append("README.md shows no scripts/run command line")
    if failures:
        print("\n\n".join(failures))
        sys.exit(1)
    print("%d command lines of README.md ran as written" % len(lines))


main()
