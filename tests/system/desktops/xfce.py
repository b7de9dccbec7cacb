"""An XFCE desktop on a private Xvfb display: xfwm4, xfce4-panel with only
its status tray (which hosts StatusNotifierItems) at the top left, and
xfce4-notifyd as the notification server. Its settings live in the
temporary HOME, where xfconfd (started by the session bus) reads them."""

import os
import subprocess

from doubles.desktop import xvfb_argv
from doubles.processes import stop_process

from .common import (QUIT, Accessibility, MenuHand, Popup, Processes, SessionBus,
                     screenshot_path)

NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"
PANEL_HEIGHT = 32

# One panel along the top edge holding only the status tray: the tray's
# icon is then the panel's first item, at a known place.
PANEL_CONFIG = f"""<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{PANEL_HEIGHT}"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.85"/>
        <value type="double" value="0.87"/>
        <value type="double" value="0.9"/>
        <value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
"""

# Notifications at the bottom right, away from the panel and its menus.
NOTIFYD_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-notifyd" version="1.0">
  <property name="notify-location" type="uint" value="3"/>
  <property name="expire-timeout" type="int" value="600"/>
  <property name="do-fadeout" type="bool" value="false"/>
  <property name="do-slideout" type="bool" value="false"/>
</channel>
"""

# The accessible application names of the panel's processes: the status tray
# runs in a plugin wrapper process of its own.
PANEL_APPS = ("xfce4-panel", "wrapper-2.0", "Status Tray Plugin", "panel-1-systray")
NOTIFYD_APPS = ("xfce4-notifyd",)


def start_xvfb(log_path=None):
    """An Xvfb server on a free display number: (process, display). Its
    messages go to `log_path` when given."""
    read_fd, write_fd = os.pipe()
    log = open(log_path, "ab") if log_path else subprocess.DEVNULL
    xvfb = subprocess.Popen(xvfb_argv(write_fd), pass_fds=(write_fd,), stdout=log,
                            stderr=subprocess.STDOUT)
    if log_path:
        log.close()
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        stop_process(xvfb)
        raise RuntimeError("Xvfb did not report a display")
    return xvfb, ":" + number


class XfceDesktop(MenuHand):
    """Starts the display, the session bus and the shell; `env` is the
    session's environment for programs of the user (HOME is `home`). The
    session's programs run as the user `wrapper` names (root without one);
    `env` can start from a given environment."""

    def __init__(self, workdir, home, wrapper=(), env=None):
        self.workdir = workdir
        self.home = home
        self.wrapper = list(wrapper)
        self.processes = Processes(workdir)
        xfconf = home / ".config" / "xfce4" / "xfconf" / "xfce-perchannel-xml"
        xfconf.mkdir(parents=True, exist_ok=True)
        (xfconf / "xfce4-panel.xml").write_text(PANEL_CONFIG)
        (xfconf / "xfce4-notifyd.xml").write_text(NOTIFYD_CONFIG)
        self.xvfb, display = start_xvfb(self.processes.log_path("Xvfb"))
        # Its log among the others when a wait times out.
        self.processes.started.append(("Xvfb", self.xvfb))
        if env is None:
            runtime = workdir / "runtime"
            runtime.mkdir(mode=0o700, exist_ok=True)
            env = {
                "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
                "HOME": str(home),
                "LANG": "C.UTF-8",
                "XDG_RUNTIME_DIR": str(runtime),
            }
        self.env = {**env, "XDG_CURRENT_DESKTOP": "XFCE", "DISPLAY": display, "GDK_GL": "disable"}
        # Programs the bus starts on demand (xfconfd, the accessibility bus)
        # get the bus's environment: it must be the session's.
        self.bus = SessionBus(self.env, self.wrapper)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.accessibility = Accessibility(self.env, self.wrapper)

    def start_window_manager(self):
        self.processes.start("xfwm4", ["xfwm4", "--compositor=off"], self.env, self.wrapper)
        self.processes.wait(self._window_manager_running, what="xfwm4 managing the screen")

    def _window_manager_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                             capture_output=True, text=True)
        return "window id" in out.stdout

    def start_panel(self):
        self.processes.start("xfce4-panel", ["xfce4-panel"], self.env, self.wrapper)
        self.processes.wait(lambda: self.name_has_owner("org.kde.StatusNotifierWatcher"),
                   what="the panel's status tray hosting StatusNotifierItems")
        # Listening before any menu opens: the panel's menus are found
        # through their events.
        self.accessibility.start()

    def start_notification_server(self):
        self.processes.start("xfce4-notifyd", [NOTIFYD], self.env, self.wrapper)
        self.processes.wait(lambda: self.name_has_owner("org.freedesktop.Notifications"),
                   what="xfce4-notifyd owning the notifications")

    def start(self):
        self.start_window_manager()
        self.start_panel()
        self.start_notification_server()
        return self

    def name_has_owner(self, name):
        out = subprocess.run(
            [*self.wrapper, "dbus-send", "--session", "--print-reply=literal",
             "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True, timeout=30)
        return out.stdout.strip().endswith("true")

    # The user's hand: the pointer and the keyboard through the X server.
    def click_at(self, x, y, button=1):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)],
                       env=self.env, check=True, timeout=30)

    def move_to(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], env=self.env,
                       check=True, timeout=30)

    menu_apps = PANEL_APPS
    name = "desktop-xfce"

    def tray_icon_point(self):
        """The middle of the tray's icon, once the panel draws it: the status
        tray is the panel's only item, so its first icon sits at the left
        end, a square as high as the panel."""
        self.processes.wait(self._icon_drawn, what="the tray's icon in the panel")
        return PANEL_HEIGHT // 2 + 1, PANEL_HEIGHT // 2

    def _icon_drawn(self):
        # The panel's background is one colour; an icon is not.
        size = PANEL_HEIGHT - 8
        out = subprocess.run(["import", "-window", "root", "-crop", f"{size}x{size}+5+4",
                              "+repage", "-colorspace", "Gray", "-format",
                              "%[fx:standard_deviation]", "info:"],
                             env=self.env, capture_output=True, text=True, timeout=60)
        try:
            return float(out.stdout.strip()) > 0.05
        except ValueError:
            return False

    def open_tray_menu(self, last_row=QUIT):
        """Clicks the tray's icon in the panel; the menu it opens (the one
        that holds `last_row`)."""
        self.click_at(*self.tray_icon_point())
        return Popup(self.accessibility.wait_menu(PANEL_APPS, last_row))

    @staticmethod
    def submenu_origin(_parent, _name, _rows):
        return (0, 0)  # X11: AT-SPI gives screen coordinates

    def screenshot(self, name):
        path = screenshot_path(name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=60)
        return path

    def close(self):
        self.accessibility.close()
        self.processes.stop()
        self.bus.close()
        stop_process(self.xvfb)


