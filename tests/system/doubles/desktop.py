"""A private headless desktop outside pytest (the demo, the benchmarks): an
Xvfb display and a session bus of its own, both stopped by `close`."""

import os
import shutil
import signal
import subprocess
import tempfile

from .processes import stop_process


def xvfb_argv(display_fd):
    """The command line of a headless display that reports its number on
    `display_fd`.

    -noreset: by default the server resets when its last client leaves and
    drops every connection still being set up, so a program connecting just
    as another one (a probe with xprop, say) disconnects fails with "cannot
    open display".

    The abstract socket stays on ("local"): with -displayfd the server takes
    the first number whose sockets it can create and writes no lock file,
    and the socket file of a number another server holds is simply replaced;
    only the abstract socket, which cannot be taken twice in a network
    namespace, makes two servers sharing /tmp/.X11-unix pick two numbers."""
    return ["Xvfb", "-displayfd", str(display_fd), "-screen", "0", "1280x800x24",
            "-nolisten", "tcp", "-noreset"]


class PrivateDesktop:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            xvfb_argv(write_fd),
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number
        # The accessibility bus the session bus starts puts its socket in
        # XDG_RUNTIME_DIR, else in the user's ~/.cache, where every desktop
        # of the same user would take over the others' socket.
        self.runtime_dir = tempfile.mkdtemp(prefix="velmora-runtime-")
        out = subprocess.check_output(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            text=True, env={**os.environ, "XDG_RUNTIME_DIR": self.runtime_dir})
        self.bus_address, bus_pid = out.split()[:2]
        self.bus_pid = int(bus_pid)

    def env(self):
        return {"DISPLAY": self.display, "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                "XDG_RUNTIME_DIR": self.runtime_dir, "NO_AT_BRIDGE": "1"}

    def close(self):
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        stop_process(self.xvfb)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)
