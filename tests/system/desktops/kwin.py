"""Acting as a user on KWin's Wayland session: the screen as KWin's
screenshot interface gives it (org.kde.KWin.ScreenShot2: `Screenshots`), and a pointer
and keyboard of the test's own through KWin's fake-input protocol
(org_kde_kwin_fake_input, spoken on the Wayland socket directly, open to any
client with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)."""

import os
import socket
import struct
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib
from PIL import Image

from desktops.sway import VirtualPointer


class Screenshots:
    """The whole workspace as PNG files, through KWin's screenshot interface,
    which KWin allows a program whose desktop entry lists it: a desktop
    entry for this test's interpreter, in the user's data folder, and KDE's
    service cache rebuilt to hold it (KWin reads it at each call). The
    session's daemons rebuild that cache too as they start, and KWin may
    refuse a call meanwhile: the cache is rebuilt and the call made again."""

    def __init__(self, home, env, bus_address):
        self.env = env
        self.bus_address = bus_address
        folder = os.path.join(str(home), ".local/share/applications")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "velmora-tests-screenshots.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Velmora tests\nNoDisplay=true\n"
                    f"Exec={os.path.realpath(sys.executable)}\n"
                    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
        self.rebuild_cache()

    def rebuild_cache(self):
        subprocess.run(["kbuildsycoca5", "--noincremental"], env=self.env, capture_output=True,
                       check=True, timeout=120)

    def take(self, path, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            try:
                return _screenshot(self.bus_address, path)
            except GLib.Error as e:
                if "NoAuthorized" not in str(e) or time.monotonic() > deadline:
                    raise
                self.rebuild_cache()
                time.sleep(0.5)


def _screenshot(bus_address, path):
    bus = Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    read_fd, write_fd = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write_fd)
    os.close(write_fd)
    chunks = []
    reader = threading.Thread(target=lambda: chunks.extend(iter(
        lambda: os.read(read_fd, 1 << 20), b"")))
    reader.start()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
            "CaptureWorkspace", GLib.Variant("(a{sv}h)", ({}, index)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 20000, fds, None)
    finally:
        fds = None
    reader.join(20)
    os.close(read_fd)
    bus.close_sync(None)
    meta = reply.unpack()[0]
    width, height, stride = meta["width"], meta["height"], meta["stride"]
    data = b"".join(chunks)
    # QImage's ARGB32 in memory order: B, G, R, A.
    image = Image.frombuffer("RGBA", (width, height), data, "raw", "BGRA", stride, 1)
    os.makedirs(os.path.dirname(str(path)), exist_ok=True)
    image.convert("RGB").save(str(path))
    return path


class FakeInput(VirtualPointer):
    """A pointer and keyboard through org_kde_kwin_fake_input (version 4:
    absolute motion and keys)."""

    KEYS = {"Down": 108, "Up": 103, "Right": 106, "Left": 105, "Return": 28, "Escape": 1}

    def __init__(self, path, width=1280, height=800):  # noqa: super().__init__ differs
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 3
        self.globals = {}
        self._send(self.DISPLAY, 1, struct.pack("<I", self.REGISTRY))
        self.roundtrip()
        name, version = self.globals["org_kde_kwin_fake_input"]
        self.fake = self._bind(name, "org_kde_kwin_fake_input", min(version, 4))
        # authenticate(application, reason)
        self._send(self.fake, 0, self._string("velmora-tests") + self._string("system tests"))
        self.roundtrip()

    @staticmethod
    def _fixed(value):
        return struct.pack("<i", int(round(value * 256)))

    def move(self, x, y):
        self._send(self.fake, 9, self._fixed(x) + self._fixed(y))  # pointer_motion_absolute
        self.roundtrip()

    def click(self, button="left"):
        code = self.BUTTONS[button]
        for state in (1, 0):
            self._send(self.fake, 2, struct.pack("<II", code, state))  # button
            self.roundtrip()

    def key(self, *names, delay=0.15):
        """Presses and releases each key, with a typist's pause between."""
        for name in names:
            for state in (1, 0):
                self._send(self.fake, 10, struct.pack("<II", self.KEYS[name], state))  # keyboard_key
                self.roundtrip()
            time.sleep(delay)
