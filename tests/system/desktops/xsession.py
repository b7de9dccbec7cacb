"""A headless X session for a real desktop shell, inside the test's private
namespaces: an Xvfb display, a session bus, optionally a private system bus,
and the helpers a test needs to act as a user there (screenshots, the
pointer and keyboard, the tray icon found on screen, the menu windows the
shell maps).

The system bus is private: a tmpfs over /run/dbus (and /run/systemd, so
shells take the machine for one without a login manager) in this mount
namespace, with a dbus-daemon of its own on it."""

import os
import re
import signal
import subprocess

from doubles.desktop import PrivateDesktop
from conftest import wait_for
from doubles.processes import stop_process

SCREEN_W, SCREEN_H = 1280, 800


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls `predicate` until it gives a true value; fails after `timeout`."""
    return wait_for(predicate, timeout, interval, what)


def is_icon_colour(r, g, b):
    """The tray mark's teal disc (gradient from 46,196,182 to 22,112,168),
    as a panel scales it down: blue and green well above red."""
    return g > r + 50 and b > r + 60 and b > 90


class XSession(PrivateDesktop):
    """Xvfb, a session bus and (with `system_bus`) a private system bus. Every
    program started through `start` logs to a file under `workdir` and is
    stopped by `close`, newest first."""

    def __init__(self, workdir, system_bus=False):
        super().__init__()
        self.workdir = str(workdir)
        self.procs = []
        self.system_bus_pid = None
        self.runtime_dir = os.path.join(self.workdir, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        if system_bus:
            self._start_system_bus()

    def _start_system_bus(self):
        for path in ("/run/dbus", "/run/systemd"):
            os.makedirs(path, exist_ok=True)
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", path], check=True)
        out = subprocess.check_output(
            ["dbus-daemon", "--system", "--fork", "--print-pid=1"], text=True)
        self.system_bus_pid = int(out.split()[0])
        wait_until(lambda: os.path.exists("/run/dbus/system_bus_socket"), 20, "the system bus")

    def env(self, home):
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": str(home),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
        }
        if self.system_bus_pid is not None:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/run/dbus/system_bus_socket"
        return env

    def set_activation_env(self, env):
        """Gives the programs the session bus starts on demand (a shell's
        daemons) this environment: the display, HOME and the rest."""
        assignments = [f"{k}={v}" for k, v in env.items() if k != "DBUS_SESSION_BUS_ADDRESS"]
        subprocess.run(["dbus-update-activation-environment", *assignments],
                       env={**env, "DBUS_SESSION_BUS_ADDRESS": self.bus_address},
                       check=True, capture_output=True, timeout=20)

    def start(self, name, argv, env):
        log = open(os.path.join(self.workdir, f"{name}.log"), "ab")
        proc = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        log.close()
        proc.log_name = name
        self.procs.append(proc)
        return proc

    def log(self, name):
        try:
            with open(os.path.join(self.workdir, f"{name}.log"), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def close(self):
        for proc in reversed(self.procs):
            stop_process(proc)
        super().close()
        if self.system_bus_pid is not None:
            try:
                os.kill(self.system_bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            for path in ("/run/systemd", "/run/dbus"):
                subprocess.run(["umount", "-l", path], check=False)

    # Acting and looking as a user.
    def _x(self, argv, timeout=20):
        return subprocess.run(argv, env={**os.environ, "DISPLAY": self.display},
                              capture_output=True, text=True, timeout=timeout)

    def xdotool(self, *args):
        out = self._x(["xdotool", *map(str, args)])
        if out.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(map(str, args))}: {out.stderr.strip()}")
        return out.stdout

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", int(x), int(y))
        self.xdotool("click", button)

    def key(self, *keys):
        self.xdotool("key", "--delay", "80", *keys)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        out = self._x(["import", "-window", "root", str(path)], timeout=30)
        if out.returncode != 0:
            raise AssertionError(f"screenshot failed: {out.stderr.strip()}")
        return path

    def pixels(self):
        """The whole screen as raw RGB bytes, row by row."""
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env={**os.environ, "DISPLAY": self.display},
                             capture_output=True, timeout=30)
        if out.returncode != 0 or len(out.stdout) != SCREEN_W * SCREEN_H * 3:
            return None
        return out.stdout

    def find_icon(self, top=0, bottom=SCREEN_H, left=0, right=SCREEN_W):
        """The centre of the tray mark on screen within the given bounds, or
        None: the bounding box of its teal pixels, when it is icon-sized."""
        data = self.pixels()
        if data is None:
            return None
        xs, ys = [], []
        for y in range(top, bottom):
            row = y * SCREEN_W * 3
            for x in range(left, right):
                i = row + x * 3
                if is_icon_colour(data[i], data[i + 1], data[i + 2]):
                    xs.append(x)
                    ys.append(y)
        if len(xs) < 20:
            return None
        w, h = max(xs) - min(xs), max(ys) - min(ys)
        if not (8 <= w <= 64 and 8 <= h <= 64):
            return None
        return ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)

    def wait_for_icon(self, timeout, **bounds):
        # Each look reads the whole screen: not more often than once a second.
        return wait_until(lambda: self.find_icon(**bounds), timeout,
                          "the tray icon on screen", interval=1.0)

    def popups(self):
        """The mapped override-redirect windows (menus, tooltips) as
        (id, x, y, width, height), stacking order bottom to top."""
        out = self._x(["xwininfo", "-root", "-children"]).stdout
        ids = re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)
        found = []
        for wid in ids:
            info = self._x(["xwininfo", "-id", wid]).stdout
            if "Map State: IsViewable" not in info or "Override Redirect State: yes" not in info:
                continue
            field = {k: int(v) for k, v in re.findall(
                r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
            found.append((wid, field["Absolute upper-left X"], field["Absolute upper-left Y"],
                          field["Width"], field["Height"]))
        return found


def screenshots_dir():
    return os.path.join(os.environ.get("VELMORA_BUILD_DIR", "."), "screenshots")
