"""KDE Plasma 5.27 for the tray's tests: `plasmashell` alone on the
session's X display, as Plasma starts it, with the daemons it asks the
session bus for (kded5, which owns the StatusNotifierWatcher, and the
activity manager, without which the shell will not load). Its Qt menus are
read through AT-SPI (QT_ACCESSIBILITY=1)."""

from desktops.tray_on_shell import watcher_has_host
from desktops.xsession import wait_until

APP_NAME = "plasmashell"
# The default panel runs along the bottom edge; the tray sits at its right
# end, beside the clock.
PANEL_TOP = 740
TRAY_LEFT = 900


def plasma_env(session, home):
    return {
        **session.env(home),
        "QT_QPA_PLATFORM": "xcb",
        "QT_ACCESSIBILITY": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "XDG_CURRENT_DESKTOP": "KDE",
        "KDE_FULL_SESSION": "true",
        "KDE_SESSION_VERSION": "5",
    }


def start_plasma(session, home, timeout=120):
    """Starts the shell and waits until its tray hosts StatusNotifierItems.
    Needs a session with a private system bus."""
    env = plasma_env(session, home)
    # What the bus starts on demand (kded5, the activity manager, the
    # accessibility bus) must find the display too.
    session.set_activation_env(env)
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
