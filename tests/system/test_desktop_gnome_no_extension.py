"""The tray on stock GNOME Shell 43 (X11, on Xvfb), whose top bar shows no
status icons until the AppIndicator extension is turned on: the tray says so
once, within 30 s, and not again; the notice's button turns the installed
extension on, after which the icon is in the top bar; its other button
opens the menu window."""

import os
import re
import shutil
import subprocess
import time

import pytest

from conftest import Sim, needs_namespace
from desktops import gnome
from desktops.tray_on_shell import TOKEN, start_tray, watcher_has_host
from desktops.xsession import XSession, screenshots_dir, wait_until
from windows_helpers import find_window

pytestmark = needs_namespace

SERVICE_HOME = "/var/lib/velmora"
NO_ICONS = "this desktop shows no status icons"


class Notices:
    """The Notify calls on the session bus, as dbus-monitor sees them."""

    def __init__(self, address, path):
        self.path = str(path)
        with open(self.path, "w") as out:
            self.proc = subprocess.Popen(
                ["dbus-monitor", "--address", address,
                 "interface=org.freedesktop.Notifications,member=Notify",
                 "interface=org.gnome.Shell.Extensions", "type=error"],
                stdout=out, stderr=subprocess.STDOUT)

    def bodies(self):
        """The bodies of our notices as sent to the server (GNOME's own
        notification service passes each on to the shell: not counted)."""
        with open(self.path, errors="replace") as f:
            calls = re.split(r"^(?=method call )", f.read(), flags=re.M)
        return [m for call in calls if "destination=org.freedesktop.Notifications " in call
                for m in re.findall(r'string "([^"]*)"', call) if NO_ICONS in m]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


@pytest.fixture(scope="module")
def shell(tmp_path_factory):
    work = tmp_path_factory.mktemp("gnome-bare")
    for name in os.listdir(SERVICE_HOME):
        path = os.path.join(SERVICE_HOME, name)
        shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.unlink(path)
    sim = Sim(["--port", "9993", "--token", TOKEN, "--service-home", SERVICE_HOME,
               "--scenario", "empty"])
    home = work / "home"
    home.mkdir()
    session = XSession(work, system_bus=True)
    notices = None
    try:
        gnome.start_gnome(session, home, extensions=())
        session.key("Escape")  # out of the overview
        notices = Notices(session.bus_address, work / "notify.txt")
        started = time.monotonic()
        tray = start_tray(session, home, work / "tmp")
        yield session, sim, notices, started, tray
    finally:
        if notices is not None:
            notices.stop()
        session.close()
        sim.stop()


def shell_button(session, name):
    """The centre of the shell's push button `name` (the notice's buttons
    are in the shell's accessibility tree), or None while it is not shown."""
    env = {**os.environ, "DISPLAY": session.display,
           "DBUS_SESSION_BUS_ADDRESS": session.bus_address}
    env.pop("NO_AT_BRIDGE", None)
    out = subprocess.run([PYTHON, "-c", FIND_BUTTON, name], env=env, capture_output=True,
                         text=True, timeout=60)
    found = out.stdout.split()
    return (int(found[0]), int(found[1])) if len(found) == 2 else None


FIND_BUTTON = """
import sys
import pyatspi

def walk(obj):
    for child in obj:
        if child is not None:
            yield child
            yield from walk(child)

for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != "gnome-shell":
        continue
    for obj in walk(app):
        if obj.getRoleName() == "push button" and obj.name == sys.argv[1]:
            x, y, w, h = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if w > 0 and h > 0 and x >= 0 and y >= 0:
                print(x + w // 2, y + h // 2)
                sys.exit(0)
"""
PYTHON = "/usr/bin/python3"
# Where the shell shows a notification's banner: the pointer kept on it keeps
# it open with its buttons.
BANNER = (640, 75)


def test_told_once_then_one_click_opens_the_window_and_one_brings_the_icon(shell):
    session, sim, notices, started, tray = shell
    wait_until(notices.bodies, 30, "the no-status-icons notice")
    told = time.monotonic()
    assert told - started < 30
    body, = notices.bodies()
    assert "Turn on GNOME Shell's AppIndicator extension" in body
    assert not watcher_has_host(session)

    # The banner, held open by the pointer, offers both; the window first.
    session.xdotool("mousemove", *BANNER)
    session.click(*wait_until(lambda: shell_button(session, "Open Menu Window"), 20,
                              "the notice's Open Menu Window button"))
    find_window(session, "Velmora UI", timeout=20)
    session.screenshot(f"{screenshots_dir()}/desktop-gnome-no-extension-window.png")

    # Not said again while nothing shows the icon.
    session.xdotool("mousemove", *BANNER)
    while time.monotonic() < told + 60:
        time.sleep(5)
        assert len(notices.bodies()) == 1
    session.screenshot(f"{screenshots_dir()}/desktop-gnome-no-extension-notice.png")

    # One click turns the installed extension on: the icon is in the top bar
    # within seconds, and nothing more is said.
    session.click(*wait_until(lambda: shell_button(session, "Turn On Extension"), 20,
                              "the notice's Turn On Extension button"))
    wait_until(lambda: watcher_has_host(session), 30, "the extension hosting items")
    gnome.find_tray_icon(session, timeout=30)
    session.xdotool("mousemove", 100, 400)
    session.screenshot(f"{screenshots_dir()}/desktop-gnome-extension-turned-on.png")
    assert len(notices.bodies()) == 1
    assert tray.poll() is None
