"""A private headless desktop outside pytest (the demo, the benchmarks): an
Xvfb display and a session bus of its own, both stopped by `close`."""

import os
import shutil
import signal
import subprocess
import tempfile

from .processes import stop_process


class PrivateDesktop:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
             "-nolisten", "tcp", "-nolisten", "local"],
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
