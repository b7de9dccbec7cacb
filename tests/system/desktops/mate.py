"""MATE 1.27 for the tray's tests: openbox and plain `mate-panel` (its
default layout: a top panel whose Notification Area hosts
StatusNotifierItems as well as X tray icons). The panel is a GTK 3 program:
its Notification Area runs as an applet process of its own, whose menus
(built from the item's menu) and tooltips are read through AT-SPI."""

from desktops.tray_on_shell import watcher_has_host
from desktops.xembed_panels import start_openbox
from desktops.xsession import wait_until

APP_NAME = "notification-area-applet"
# The top panel; the notification area sits towards its right end.
PANEL_BOTTOM = 40
TRAY_LEFT = 640


def mate_env(session, home):
    return {**session.env(home), "XDG_CURRENT_DESKTOP": "MATE"}


def start_mate(session, home, timeout=120):
    """Starts openbox and the panel; waits until the notification area hosts
    StatusNotifierItems."""
    start_openbox(session, home)
    env = mate_env(session, home)
    session.set_activation_env(env)
    proc = session.start("mate-panel", ["mate-panel"], env)

    def hosting():
        if proc.poll() is not None:
            raise AssertionError(f"mate-panel ended ({proc.returncode}):\n"
                                 f"{session.log('mate-panel')[-3000:]}")
        return watcher_has_host(session)

    wait_until(hosting, timeout, "MATE's notification area to host items", interval=0.3)
    return proc


def find_tray_icon(session, timeout=90):
    return session.wait_for_icon(timeout, bottom=PANEL_BOTTOM, left=TRAY_LEFT)
