"""Helpers for driving the window processes on a private desktop: find a
window by title, focus it, type, screenshot it, and ask it to close the
way a window manager does (WM_DELETE_WINDOW)."""

import ctypes
import ctypes.util
import os
import subprocess

from conftest import BUILD_DIR, VELMORA_UI
from doubles.atspi import atspi

# What the window tests use; atspi too, which drives the widgets.
__all__ = ["atspi", "find_window", "focus", "press", "press_focused", "request_close",
           "screenshot", "start_window", "type_text", "xdotool"]


def start_window(args, env):
    """Starts the real executable with pipes for its output."""
    return subprocess.Popen([VELMORA_UI, *args], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def xdotool(desktop, *args, timeout=15):
    env = dict(os.environ, DISPLAY=desktop.display)
    result = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                            timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def find_window(desktop, title, timeout=15):
    """The id of the visible window whose title is exactly `title`."""
    out = xdotool(desktop, "search", "--sync", "--onlyvisible", "--name", f"^{title}$",
                  timeout=timeout)
    return out.split()[0]


def focus(desktop, wid):
    xdotool(desktop, "windowfocus", "--sync", wid)


def type_text(desktop, wid, text):
    xdotool(desktop, "type", "--window", wid, "--delay", "20", text)


def press(desktop, wid, *keys):
    xdotool(desktop, "key", "--window", wid, "--delay", "50", *keys)


def press_focused(desktop, *keys):
    """Presses keys in the focused window through XTEST. For a key that ends
    the window: `press` addresses the window itself and fails when it is
    gone before xdotool is done with it."""
    xdotool(desktop, "key", "--delay", "50", *keys)


def screenshot(desktop, name):
    """Writes the whole screen to $VELMORA_BUILD_DIR/screenshots/NAME.png."""
    directory = os.path.join(BUILD_DIR or ".", "screenshots")
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, f"{name}.png")
    subprocess.run(["import", "-display", desktop.display, "-window", "root", path],
                   check=True, timeout=30, capture_output=True)
    return path


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def request_close(desktop, wid):
    """Sends WM_DELETE_WINDOW to the window, as a window manager's close
    button does (there is no window manager on the private display)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(desktop.display.encode())
    if not display:
        raise RuntimeError(f"cannot open display {desktop.display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)
