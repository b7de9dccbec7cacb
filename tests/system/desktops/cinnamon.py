"""Cinnamon 5.6 for the tray's tests: `cinnamon --replace` (its own window
manager) on the session's X display, with xapp-sn-watcher, which hosts
StatusNotifierItems for Cinnamon's tray applet (as XApp status icons) and
acts only in a session that says it is Cinnamon's. The menu is a GTK menu
of xapp-sn-watcher's own, read through AT-SPI; the tooltip Cinnamon draws
is what xapp-sn-watcher gives it over D-Bus."""

import re
import subprocess

from desktops.gnome import gsettings
from desktops.tray_on_shell import bus_call, watcher_has_host
from desktops.xsession import wait_until

APP_NAME = "xapp-sn-watcher"
SN_WATCHER = "/usr/libexec/xapps/sn-watcher/xapp-sn-watcher"
# The panel along the bottom edge, the status icons' applet at its right
# end: applets that show up later (notifications, once there are some) then
# do not shift the icon.
PANEL_TOP = 760
TRAY_LEFT = 900
APPLETS = ("['panel1:left:0:menu@cinnamon.org', 'panel1:left:1:grouped-window-list@cinnamon.org', "
           "'panel1:right:0:systray@cinnamon.org', 'panel1:right:1:notifications@cinnamon.org', "
           "'panel1:right:2:calendar@cinnamon.org', 'panel1:right:3:xapp-status@cinnamon.org']")


def cinnamon_env(session, home):
    return {**session.env(home), "XDG_CURRENT_DESKTOP": "X-Cinnamon",
            "XDG_SESSION_TYPE": "x11"}


def start_cinnamon(session, home, timeout=150):
    """Starts the shell and xapp-sn-watcher; waits until the watcher hosts
    StatusNotifierItems. Needs a session with a private system bus."""
    env = cinnamon_env(session, home)
    session.set_activation_env(env)
    gsettings(env, "org.cinnamon", "enabled-applets", APPLETS)
    shell = session.start("cinnamon", ["cinnamon", "--replace"], env)
    watcher = session.start("xapp-sn-watcher", [SN_WATCHER], env)

    def hosting():
        for proc, name in ((shell, "cinnamon"), (watcher, "xapp-sn-watcher")):
            if proc.poll() is not None:
                raise AssertionError(f"{name} ended ({proc.returncode}):\n"
                                     f"{session.log(name)[-3000:]}")
        return watcher_has_host(session)

    wait_until(hosting, timeout, "xapp-sn-watcher to host items", interval=0.3)
    return shell


def find_tray_icon(session, timeout=90):
    return session.wait_for_icon(timeout, top=PANEL_TOP, left=TRAY_LEFT)


def status_icon_tooltips(session):
    """The tooltip texts of the XApp status icons on the bus: what Cinnamon's
    tray applet shows."""
    names = bus_call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.ListNames") or ""
    found = []
    for name in re.findall(r'string "(org\.x\.StatusIcon\.[^"]+)"', names):
        reply = bus_call(session, name, "/org/x/StatusIcon",
                         "org.freedesktop.DBus.ObjectManager.GetManagedObjects") or ""
        found += re.findall(r'string "TooltipText"\s+variant\s+string "((?:[^"\\]|\\.)*)"', reply)
    return found
