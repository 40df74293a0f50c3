"""A virtual X server (Xvfb) of one test, and the environment that sends a
program's window to it."""
import os
import random
import subprocess


class VirtualScreen:
    """Started on entry, ended on exit. The display number is drawn at random
    from a wide range rather than taken as the lowest free one: a server
    still shutting down has given up its lock but not yet its abstract
    socket, and a client of a new server on the same number would reach the
    dying one. Tests running side by side then never share a number.
    The server does not reset when its last client leaves: a test that reads
    the window back connects and leaves many times, and a program connecting
    during a reset is refused."""

    def __init__(self, size="320x240x24"):
        self.size = size
        self.server = None
        self.display = None

    def __enter__(self):
        for _ in range(20):
            number = random.randrange(1000, 30000)
            read_end, write_end = os.pipe()
            server = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0",
                                       self.size, "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            # The server writes its number once it listens, nothing if the number is taken.
            with os.fdopen(read_end) as f:
                written = f.readline().strip()
            if written == str(number):
                self.server, self.display = server, ":" + written
                return self
            server.wait()
        raise RuntimeError("no virtual X server could be started")

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()

    def environment(self):
        """This environment with the display set and no other display or driver named."""
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        return env
