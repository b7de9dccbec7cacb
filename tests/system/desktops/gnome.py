"""GNOME Shell 43 for the tray's tests: `gnome-shell --x11` on the session's
X display, or with `wayland` the shell as a headless Wayland compositor of
its own (`--wayland --headless --virtual-monitor`, as Debian 12's GNOME
starts on Wayland by default), with the AppIndicator extension enabled in
the user's settings. The shell needs a system bus (the session's private
one: with /run/systemd empty it uses its dummy login manager) and starts in
the overview."""

import subprocess

from desktops.tray_on_shell import watcher_has_host
from desktops.xsession import wait_until

APP_NAME = "gnome-shell"
EXTENSION = "ubuntu-appindicators@ubuntu.com"
# The top bar; indicators sit at its right end.
BAR_BOTTOM = 32
# The Wayland shell's socket, in the session's XDG_RUNTIME_DIR.
WAYLAND_DISPLAY = "wayland-gnome"
SCREEN = "1280x800"


def gnome_env(session, home, wayland=False):
    env = {
        **session.env(home),
        "XDG_CURRENT_DESKTOP": "GNOME",
        "XDG_SESSION_TYPE": "wayland" if wayland else "x11",
    }
    if wayland:
        # The shell is the display: its clients (the tray, the windows, GTK
        # picks Wayland) find it by its socket; no X display is theirs.
        del env["DISPLAY"]
        env["WAYLAND_DISPLAY"] = WAYLAND_DISPLAY
    return env


def gsettings(env, schema, key, value):
    subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True,
                   capture_output=True, timeout=30)


def start_gnome(session, home, timeout=150, wayland=False, extensions=(EXTENSION,)):
    """Enables `extensions` (none: stock GNOME, which hosts no status icons),
    starts the shell and waits until it is up and, with the AppIndicator
    extension, until that hosts StatusNotifierItems."""
    env = gnome_env(session, home, wayland)
    session.set_activation_env(env)
    gsettings(env, "org.gnome.shell", "enabled-extensions",
              "[" + ", ".join(f"'{e}'" for e in extensions) + "]" if extensions else "@as []")
    gsettings(env, "org.gnome.shell", "welcome-dialog-last-shown-version", "'999'")
    gsettings(env, "org.gnome.desktop.interface", "toolkit-accessibility", "true")
    argv = (["gnome-shell", "--wayland", "--headless", "--virtual-monitor", SCREEN,
             "--wayland-display", WAYLAND_DISPLAY] if wayland
            else ["gnome-shell", "--x11", "--replace"])
    proc = session.start("gnome-shell", argv, env)

    def hosting():
        if proc.poll() is not None:
            raise AssertionError(f"gnome-shell ended ({proc.returncode}):\n"
                                 f"{session.log('gnome-shell')[-3000:]}")
        return ((EXTENSION not in extensions or watcher_has_host(session))
                and "GNOME Shell started" in session.log("gnome-shell"))

    wait_until(hosting, timeout, "GNOME Shell to host items", interval=0.3)
    return proc


def find_tray_icon(session, timeout=90):
    return session.wait_for_icon(timeout, bottom=BAR_BOTTOM, left=700)
