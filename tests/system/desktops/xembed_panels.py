"""The panels whose tray is an X system tray (XEmbed) only, for the tray's
tests: i3 with i3bar, tint2 with openbox, Budgie's panel with openbox. The
tray shows its own icon there and pops up its own GTK menu, read through
AT-SPI from the tray itself (started with the accessibility bridge on)."""

import os
import subprocess

from desktops.xsession import wait_until

# The tray's accessible application name: its program name.
TRAY_APP = "velmora-ui"


def tray_manager_present(session):
    """Whether a window owns the X system tray's selection: the panel's
    tray is ready to take icons in."""
    out = subprocess.run(
        ["/usr/bin/python3", "-c",
         "import ctypes, sys\n"
         "x = ctypes.CDLL('libX11.so.6')\n"
         "x.XOpenDisplay.restype = ctypes.c_void_p\n"
         "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
         "x.XInternAtom.restype = ctypes.c_ulong\n"
         "x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]\n"
         "x.XGetSelectionOwner.restype = ctypes.c_ulong\n"
         "d = x.XOpenDisplay(None)\n"
         "sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b'_NET_SYSTEM_TRAY_S0', 0)) else 1)\n"],
        env={**os.environ, "DISPLAY": session.display}, capture_output=True, timeout=20)
    return out.returncode == 0


def wait_for_tray_manager(session, proc, name, timeout=90):
    def ready():
        if proc.poll() is not None:
            raise AssertionError(f"{name} ended ({proc.returncode}):\n{session.log(name)[-3000:]}")
        return tray_manager_present(session)

    wait_until(ready, timeout, f"{name}'s system tray", interval=0.3)


def start_openbox(session, home):
    env = session.env(home)
    proc = session.start("openbox", ["openbox", "--sm-disable"], env)
    wait_until(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env={**os.environ, "DISPLAY": session.display},
        capture_output=True, text=True, timeout=20).stdout and proc.poll() is None,
        60, "openbox to manage the screen", interval=0.3)
    return proc


# i3 with one bar along the top whose tray is on the only output Xvfb has
# (there is no primary output: "tray_output primary" shows no tray).
I3_CONFIG = """# i3 config file (v4)
font pango:DejaVu Sans 10
bar {
  position top
  tray_output screen
}
"""
I3_BAR_BOTTOM = 40


def start_i3(session, home):
    config = os.path.join(str(home), "i3.config")
    with open(config, "w") as f:
        f.write(I3_CONFIG)
    proc = session.start("i3", ["i3", "-c", config], session.env(home))
    wait_for_tray_manager(session, proc, "i3")
    return proc


def find_i3_icon(session, timeout=90):
    return session.wait_for_icon(timeout, bottom=I3_BAR_BOTTOM)


def start_tint2(session, home):
    start_openbox(session, home)
    proc = session.start("tint2", ["tint2"], session.env(home))
    wait_for_tray_manager(session, proc, "tint2")
    return proc


TINT2_PANEL_TOP = 740


def find_tint2_icon(session, timeout=90):
    return session.wait_for_icon(timeout, top=TINT2_PANEL_TOP)


def start_budgie(session, home):
    """Budgie's panel needs a system bus (the session's private one): without
    one its power applet crashes it."""
    start_openbox(session, home)
    env = {**session.env(home), "XDG_CURRENT_DESKTOP": "Budgie:GNOME"}
    session.set_activation_env(env)
    proc = session.start("budgie-panel", ["budgie-panel", "--reset", "--replace"], env)
    wait_for_tray_manager(session, proc, "budgie-panel")
    return proc


def find_budgie_icon(session, timeout=90):
    return session.wait_for_icon(timeout)
