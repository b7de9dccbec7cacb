"""A Wayland desktop without any X server: sway on its headless backend with
waybar's tray at the top. sway refuses to run as root, so the whole desktop
side (session bus, sway, waybar, the tray, what reads them) runs as an
unprivileged user in a directory of its own; the test, as root, drives the
pointer through the compositor's virtual-pointer protocol."""

import glob
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
from pathlib import Path

from .common import (QUIT, Accessibility, MenuHand, Popup, Processes,
                     SessionBus, as_user, centre, screenshot_path)

USER = 65534  # nobody: any uid but root serves
WIDTH, HEIGHT = 1280, 800
BAR_HEIGHT = 32

BACKGROUND = (48, 52, 70)  # the desktop's colour, where no window is
SWAY_CONFIG = f"""output HEADLESS-1 resolution {WIDTH}x{HEIGHT} position 0 0 \
bg #{"".join(f"{c:02x}" for c in BACKGROUND)} solid_color
xwayland disable
default_border none
focus_follows_mouse no
"""

WAYBAR_CONFIG = {
    "layer": "top",
    "position": "top",
    "height": BAR_HEIGHT,
    "modules-left": ["tray"],
    "tray": {"icon-size": 22, "spacing": 8},
}
WAYBAR_STYLE = """
* { font-family: sans-serif; font-size: 13px; }
window#waybar { background: #dde1e6; color: #000000; }
"""

WAYBAR_APPS = ("waybar",)


class SwayDesktop(MenuHand):
    """sway, its session bus and waybar, all as `USER`; `env` is the
    session's environment for that user's programs (HOME is `home`)."""

    def __init__(self):
        # The user cannot reach pytest's private temporary folders.
        self.root = Path(tempfile.mkdtemp(prefix="velmora-sway-"))
        self.home = self.root / "home"
        self.runtime = self.root / "runtime"
        self.logs = self.root / "logs"
        for d in (self.home, self.runtime, self.logs):
            d.mkdir(mode=0o700)
        (self.home / ".config" / "waybar").mkdir(parents=True)
        (self.home / ".config" / "waybar" / "config").write_text(json.dumps(WAYBAR_CONFIG))
        (self.home / ".config" / "waybar" / "style.css").write_text(WAYBAR_STYLE)
        (self.root / "sway.conf").write_text(SWAY_CONFIG)
        self.chown_tree(self.root)
        self.wrapper = as_user(USER)
        self.processes = Processes(self.logs)
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": str(self.home),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CURRENT_DESKTOP": "sway",
            "XDG_SESSION_TYPE": "wayland",
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            # No GPU: the renderer in software.
            "WLR_RENDERER": "pixman",
            "GDK_GL": "disable",
        }
        self.bus = SessionBus(self.env, self.wrapper)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.accessibility = Accessibility(self.env, self.wrapper)
        self.pointer = None

    @staticmethod
    def chown_tree(path):
        for dirpath, dirnames, filenames in os.walk(path):
            os.chown(dirpath, USER, USER)
            for name in filenames:
                os.chown(os.path.join(dirpath, name), USER, USER)

    def start_compositor(self):
        self.processes.start("sway", ["sway", "-c", str(self.root / "sway.conf")], self.env,
                             self.wrapper)
        socket_name = self.processes.wait(self._wayland_socket, what="sway's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = socket_name
        self.env["SWAYSOCK"] = self.processes.wait(
            lambda: next(iter(glob.glob(str(self.runtime / "sway-ipc.*.sock"))), None),
            what="sway's IPC socket")
        self.processes.wait(lambda: self.swaymsg("-t", "get_outputs").returncode == 0,
                   what="sway answering on its IPC socket")
        self.pointer = VirtualPointer(str(self.runtime / socket_name))

    def _wayland_socket(self):
        for path in glob.glob(str(self.runtime / "wayland-*")):
            if not path.endswith(".lock"):
                return os.path.basename(path)
        return None

    def swaymsg(self, *args):
        return subprocess.run([*self.wrapper, "swaymsg", *args], env=self.env,
                              capture_output=True, text=True, timeout=30)

    def start_bar(self):
        self.processes.start("waybar", ["waybar"], self.env, self.wrapper)
        self.processes.wait(lambda: self.name_has_owner("org.kde.StatusNotifierWatcher"),
                   what="waybar's tray hosting StatusNotifierItems")
        self.accessibility.start()

    def start(self):
        self.start_compositor()
        self.start_bar()
        return self

    def name_has_owner(self, name):
        out = subprocess.run(
            [*self.wrapper, "dbus-send", "--session", "--print-reply=literal",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True, timeout=30)
        return out.stdout.strip().endswith("true")

    def click_at(self, x, y, button="left"):
        self.pointer.move(x, y)
        self.pointer.click(button)

    def move_to(self, x, y):
        self.pointer.move(x, y)

    menu_apps = WAYBAR_APPS
    name = "desktop-sway"

    def open_tray_menu(self):
        """Clicks the tray's icon in the bar; the menu it opens. On Wayland
        AT-SPI places everything within its own window: the bar sits at the
        screen's origin, and the menu opens with its box just below and
        right of the pointer."""
        icon = self.accessibility.wait_object(WAYBAR_APPS, "icon")
        x, y = centre(icon["extents"])
        for _attempt in range(2):
            self.click_at(x, y)
            rows = self.accessibility.wait_menu(WAYBAR_APPS, QUIT)
            box = rows[0]["menu"]
            popup = Popup(rows, (x + 1 - box[0], y + 1 - box[1]))
            # waybar builds an item's menu at its first click and shows it
            # at once; when the rows arrive after it is shown, the menu
            # stays the sliver it opened as (a Wayland popup of GTK 3 does
            # not grow). A user clicks beside it and on the icon again.
            if self.drawn_at(*popup.point(QUIT)):
                return popup
            self.click_at(WIDTH // 2, HEIGHT // 2)
            self.accessibility.wait_menu_closed(WAYBAR_APPS, QUIT)
        shot = self.screenshot("desktop-sway-no-menu.png")
        raise AssertionError(f"waybar shows no menu rows; see {shot}")

    def drawn_at(self, x, y):
        """Whether a menu covers the screen's point: the desktop there is
        not its background colour."""
        shot = self.root / "probe.png"
        self.run_as_user(["grim", str(shot)], check=True, capture_output=True)
        out = subprocess.run(["convert", str(shot), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                             capture_output=True, text=True, timeout=60)
        return out.stdout.strip() != "srgb({},{},{})".format(*BACKGROUND)

    @staticmethod
    def submenu_origin(parent, name, rows):
        """A submenu opens right of its row, its first row level with it
        (its rows sit as far into its window as the parent's)."""
        item = parent.row(name)["extents"]
        return (parent.origin[0] + item[0] + item[2] - rows[0]["extents"][0],
                parent.origin[1] + item[1] - rows[0]["extents"][1])

    def run_as_user(self, argv, **kwargs):
        return subprocess.run([*self.wrapper, *argv], env=self.env, timeout=30, **kwargs)

    def screenshot(self, name):
        shot = self.root / "shot.png"
        self.run_as_user(["grim", str(shot)], check=True, capture_output=True)
        path = screenshot_path(name)
        shutil.copyfile(shot, path)
        return path

    def close(self):
        self.accessibility.close()
        if self.pointer is not None:
            self.pointer.close()
        self.processes.stop()
        self.bus.close()
        shutil.rmtree(self.root, ignore_errors=True)


class VirtualPointer:
    """A pointer device of our own on the compositor's seat, through the
    zwlr_virtual_pointer_v1 protocol spoken on the Wayland socket directly
    (a headless seat has no pointer). It stays on the seat for the whole
    test, so clients keep their pointer between clicks."""

    DISPLAY, REGISTRY = 1, 2
    BUTTONS = {"left": 0x110, "right": 0x111}  # linux/input-event-codes.h

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 3
        self.globals = {}
        self._send(self.DISPLAY, 1, struct.pack("<I", self.REGISTRY))  # get_registry
        self.roundtrip()
        name, version = self.globals["zwlr_virtual_pointer_manager_v1"]
        manager = self._bind(name, "zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self._new_id()
        # create_virtual_pointer(seat: null, the default seat; id)
        self._send(manager, 0, struct.pack("<II", 0, self.pointer))
        self.roundtrip()

    def _new_id(self):
        ident = self.next_id
        self.next_id += 1
        return ident

    def _send(self, obj, opcode, payload):
        self.sock.sendall(struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload)

    @staticmethod
    def _string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def _bind(self, name, interface, version):
        ident = self._new_id()
        self._send(self.REGISTRY, 0, struct.pack("<I", name) + self._string(interface)
                   + struct.pack("<II", version, ident))
        return ident

    def _read_message(self):
        while True:
            if len(self.buffer) >= 8:
                obj, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) >= size:
                    body = self.buffer[8:size]
                    self.buffer = self.buffer[size:]
                    return obj, word & 0xFFFF, body
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the compositor closed the connection")
            self.buffer += chunk

    def roundtrip(self):
        """Waits until the compositor has handled everything sent so far."""
        callback = self._new_id()
        self._send(self.DISPLAY, 0, struct.pack("<I", callback))  # sync
        while True:
            obj, opcode, body = self._read_message()
            if obj == callback:
                return
            if obj == self.DISPLAY and opcode == 0:
                _object, code, length = struct.unpack_from("<III", body)
                raise RuntimeError(f"Wayland protocol error {code}: {body[12:12 + length - 1]}")
            if obj == self.REGISTRY and opcode == 0:
                name, length = struct.unpack_from("<II", body)
                interface = body[8:8 + length - 1].decode()
                version = struct.unpack_from("<I", body, 8 + length + (-length % 4))[0]
                self.globals[interface] = (name, version)

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move(self, x, y):
        self._send(self.pointer, 1, struct.pack("<IIIII", self._time(), int(x), int(y), WIDTH,
                                                HEIGHT))  # motion_absolute
        self._send(self.pointer, 4, b"")  # frame
        self.roundtrip()

    def click(self, button="left"):
        code = self.BUTTONS[button]
        for state in (1, 0):
            self._send(self.pointer, 2, struct.pack("<III", self._time(), code, state))
            self._send(self.pointer, 4, b"")
            self.roundtrip()

    def close(self):
        self.sock.close()


