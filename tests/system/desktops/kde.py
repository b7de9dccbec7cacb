"""KDE Plasma 5.27 for the tray's tests: `plasmashell` alone on the
session's X display, as Plasma starts it, or with `wayland` on KWin as a
Wayland compositor on a virtual output (`kwin_wayland --virtual`), with the
daemons it asks the session bus for (kded5, which owns the
StatusNotifierWatcher, and the activity manager, without which the shell
will not load). Its Qt menus are read through AT-SPI (QT_ACCESSIBILITY=1)."""

import os
import shutil

from desktops.tray_on_shell import watcher_has_host
from desktops.xsession import wait_until

APP_NAME = "plasmashell"
# The default panel runs along the bottom edge; the tray sits at its right
# end, beside the clock.
PANEL_TOP = 740
TRAY_LEFT = 900


# KWin's Wayland socket, in the session's XDG_RUNTIME_DIR.
WAYLAND_DISPLAY = "wayland-kde"


def plasma_env(session, home, wayland=False):
    env = {
        **session.env(home),
        "QT_QPA_PLATFORM": "wayland" if wayland else "xcb",
        "QT_ACCESSIBILITY": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "XDG_CURRENT_DESKTOP": "KDE",
        "KDE_FULL_SESSION": "true",
        "KDE_SESSION_VERSION": "5",
    }
    if wayland:
        # KWin is the display; its fake-input protocol and screenshots are
        # open to the test's own clients.
        del env["DISPLAY"]
        env.update({"WAYLAND_DISPLAY": WAYLAND_DISPLAY, "XDG_SESSION_TYPE": "wayland",
                    "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"})
    return env


def start_kwin(session, env):
    """KWin on a virtual output. The installed binary carries a file
    capability (cap_sys_resource) that a container's bounding set may lack,
    which makes its exec fail: a plain copy of it runs."""
    kwin = os.path.join(session.workdir, "kwin_wayland")
    shutil.copyfile("/usr/bin/kwin_wayland", kwin)
    os.chmod(kwin, 0o755)
    proc = session.start("kwin", [kwin, "--virtual", "--width", "1280", "--height", "800",
                                  "--socket", WAYLAND_DISPLAY, "--no-lockscreen",
                                  "--no-global-shortcuts"], env)
    socket = os.path.join(env["XDG_RUNTIME_DIR"], WAYLAND_DISPLAY)

    def listening():
        if proc.poll() is not None:
            raise AssertionError(f"kwin_wayland ended ({proc.returncode}):\n"
                                 f"{session.log('kwin')[-3000:]}")
        return os.path.exists(socket)

    wait_until(listening, 60, "KWin's Wayland socket", interval=0.2)
    return proc


def start_plasma(session, home, timeout=120, wayland=False):
    """Starts the shell (on KWin's Wayland display with `wayland`) and
    waits until its tray hosts StatusNotifierItems. Needs a session with a
    private system bus."""
    env = plasma_env(session, home, wayland)
    # What the bus starts on demand (kded5, the activity manager, the
    # accessibility bus) must find the display too.
    session.set_activation_env(env)
    if wayland:
        start_kwin(session, env)
    proc = session.start("plasmashell", ["plasmashell", "--no-respawn"], env)

    def hosting():
        if proc.poll() is not None:
            raise AssertionError(f"plasmashell ended ({proc.returncode}):\n"
                                 f"{session.log('plasmashell')[-3000:]}")
        return watcher_has_host(session)

    wait_until(hosting, timeout, "Plasma's tray to host items", interval=0.3)
    return proc


def find_tray_icon(session, timeout=90):
    """The tray mark in Plasma's panel (the wallpaper is teal too: only the
    panel's tray area is searched)."""
    return session.wait_for_icon(timeout, top=PANEL_TOP, left=TRAY_LEFT)
