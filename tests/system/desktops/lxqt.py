"""LXQt 1.2 for the tray's tests: lxqt-panel with its status notifier plugin
(which runs its own StatusNotifierWatcher) along the bottom edge, and
lxqt-notificationd as the notification server. Its Qt menus are read
through AT-SPI (QT_ACCESSIBILITY=1)."""

import os

from desktops.tray_on_shell import watcher_has_host
from desktops.xsession import wait_until

APP_NAME = "lxqt-panel"
PANEL_HEIGHT = 32
PANEL_TOP = 800 - PANEL_HEIGHT

# The status notifier alone in a bottom panel. Without a compositor the
# panel draws black unless it is given a background colour.
PANEL_CONF = f"""[General]
__userfile__=true
panels=panel1

[panel1]
alignment=-1
background-color=#3b4252
font-color=#eceff4
desktop=0
hidable=false
iconSize=22
lineCount=1
lockPanel=true
opacity=100
panelSize={PANEL_HEIGHT}
plugins=statusnotifier
position=Bottom
width=100
width-percent=true

[statusnotifier]
type=statusnotifier
"""


def lxqt_env(session, home):
    return {
        **session.env(home),
        "QT_QPA_PLATFORM": "xcb",
        "QT_ACCESSIBILITY": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "XDG_CURRENT_DESKTOP": "LXQt",
    }


def start_lxqt(session, home, timeout=90):
    """Starts the notification daemon and the panel; waits until the panel
    hosts StatusNotifierItems."""
    config = os.path.join(str(home), ".config", "lxqt")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "panel.conf"), "w") as f:
        f.write(PANEL_CONF)
    env = lxqt_env(session, home)
    session.set_activation_env(env)
    session.start("lxqt-notificationd", ["lxqt-notificationd"], env)
    proc = session.start("lxqt-panel", ["lxqt-panel"], env)

    def hosting():
        if proc.poll() is not None:
            raise AssertionError(f"lxqt-panel ended ({proc.returncode}):\n"
                                 f"{session.log('lxqt-panel')[-3000:]}")
        return watcher_has_host(session)

    wait_until(hosting, timeout, "LXQt's panel to host items", interval=0.3)
    return proc


def find_tray_icon(session, timeout=90):
    return session.wait_for_icon(timeout, top=PANEL_TOP)
