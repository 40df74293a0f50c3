#!/usr/bin/env python3
"""The examples of docs/page-commands.md and README.md run as written.
Every ```js block of the page-commands document is a whole page: its first
line "// with: STREAM" names the stream (a path in the source tree, or a
fixture file), and each "// alert: TEXT" line is an alert the page must
print, in that order. Every command line of the README that starts with
"scripts/run" runs through varnel-host with the defaults scripts/run adds (a
frame file, the manual clock, samples/cube.ivx when no stream is given).
  varnel_host_docs.py HOST SOURCE_DIR FIXTURE_DIR"""
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile

HOST, SOURCE, FIXTURES = sys.argv[1:4]
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
failures = []


def limit_files():
    # A sound file that runs away (a clock read wrongly) stops at 1 GB, not at a full disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))


def run(args, cwd):
    p = subprocess.run([HOST, "--headless", "--manual-clock"] + args, env=ENV, capture_output=True, text=True,
                       timeout=300, cwd=cwd, preexec_fn=limit_files)
    return p.returncode, p.stdout, p.stderr


def stream_path(name):
    for base in (SOURCE, FIXTURES):
        path = os.path.join(base, name)
        if os.path.isfile(path):
            return path
    return None


with open(os.path.join(SOURCE, "docs", "page-commands.md")) as f:
    pages = re.findall(r"```js\n(.*?)```", f.read(), re.S)
with open(os.path.join(SOURCE, "README.md")) as f:
    readme = f.read()
if len(pages) < 8:
    failures.append("docs/page-commands.md holds only %d example pages" % len(pages))

with tempfile.TemporaryDirectory() as tmp:
    for number, page in enumerate(pages, 1):
        first = page.splitlines()[0]
        m = re.match(r"// with: (\S+)", first)
        stream = stream_path(m.group(1)) if m else None
        if not stream:
            failures.append("example %d names no stream it can play with: %s" % (number, first))
            continue
        path = os.path.join(tmp, "example-%d.js" % number)
        with open(path, "w") as f:
            f.write(page)
        # The page's relative URLs resolve beside the stream.
        local = os.path.join(tmp, "example-%d" % number)
        os.makedirs(local)
        for name in os.listdir(os.path.dirname(stream)):
            if name.endswith(".ivx"):
                os.symlink(os.path.join(os.path.dirname(stream), name), os.path.join(local, name))
        os.replace(path, os.path.join(local, "page.js"))
        status, out, err = run(["--page", os.path.join(local, "page.js"), os.path.join(local, os.path.basename(stream)),
                                "width=160", "height=120"], local)
        want = re.findall(r"^// alert: (.*)$", page, re.M)
        got = [line[len("alert: "):] for line in out.splitlines() if line.startswith("alert: ")]
        if status != 0 or err or got != want:
            failures.append("example %d (%s): status %d, alerts %s, not %s\n--- stdout:\n%s--- stderr:\n%s" %
                            (number, first, status, got, want, out, err))

    # The README's command lines, as scripts/run passes them on.
    lines = re.findall(r"^\s+(scripts/run .*)$", readme, re.M)
    if not lines:
        failures.append("the README shows no scripts/run command line")
    for line in lines:
        words = shlex.split(line)[1:]
        if any(w.startswith("[") for w in words):
            continue  # the synopsis
        args = [os.path.join(SOURCE, w) if w.endswith(".ivx") or w.endswith(".js") else w for w in words]
        if not any(w.endswith(".ivx") for w in words) and "--page" not in words:
            args.append(os.path.join(SOURCE, "samples", "cube.ivx"))
        if "--png" not in words:
            args += ["--png", os.path.join(tmp, "varnel-frame.png")]
        status, out, err = run(args, tmp)
        if status != 0 or err:
            failures.append("README: %s: status %d\n--- stdout:\n%s--- stderr:\n%s" % (line, status, out, err))

if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("%d example pages and the README's command lines ran as written" % len(pages))
