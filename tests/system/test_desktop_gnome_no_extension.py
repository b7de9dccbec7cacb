"""The tray on stock GNOME Shell 43, whose top bar shows no status icons
until the AppIndicator extension is turned on: the tray says so once, within
30 s, and not again; the notice's button turns the installed extension on,
after which the icon is in the top bar; its other button opens the menu
window. On X11 (Xvfb) a user's pointer clicks the buttons; on Wayland
(headless, a virtual monitor, the shared fixture) they are picked through
the shell's Eval in unsafe mode, and a second start answers."""

import contextlib
import json
import os
import subprocess
import time

import pytest

from conftest import needs_namespace
from desktops import gnome, gnome_eval
from desktops.application import APP_ID, install_application
from desktops.notices import NO_ICONS, Notices
from desktops.tray_on_shell import VELMORA_UI, start_tray, watcher_has_host
from desktops.wayland_shell import start_demo_sim
from desktops.wayland_shell import start_tray as start_wayland_tray
from desktops.xsession import XSession, is_icon_colour, screenshots_dir, wait_until
from windows_helpers import atspi, find_window

pytestmark = needs_namespace


@contextlib.contextmanager
def x11_shell_and_tray(work):
    """Stock GNOME Shell on X11 with the tray on it (against the stand-in's
    empty node: no other notification comes first), for one test: it ends
    before the next test starts a stand-in of its own on the same port."""
    sim = start_demo_sim(scenario="empty")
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


@pytest.fixture
def shell(tmp_path):
    with x11_shell_and_tray(tmp_path) as shell:
        yield shell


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


def test_told_once_then_one_click_opens_the_window_and_one_brings_the_icon_x11(shell):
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



def test_without_the_package_the_notice_names_it(tmp_path):
    # Debian's GNOME as installed by default: no AppIndicator extension.
    extensions = "/usr/share/gnome-shell/extensions"
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", extensions], check=True)
    try:
        with x11_shell_and_tray(tmp_path) as (session, sim, notices, started, tray):
            wait_until(notices.bodies, 30, "the no-status-icons notice")
            assert time.monotonic() - started < 30
            body, = notices.bodies()
            assert "install the package gnome-shell-extension-appindicator" in body
            sent = notices.text()
            assert "Open Menu Window" in sent and "Turn On Extension" not in sent
    finally:
        subprocess.run(["umount", "-l", extensions], check=True)

# Only for the test: puts the shell in unsafe mode, so that its Eval and
# Screenshot interfaces answer (there is no X server to drive it through).
# It hosts nothing, so the desktop still shows no status icons.
def icon_in_top_bar(path):
    """Whether the tray's mark is in the top bar of the screenshot at `path`."""
    out = subprocess.run(["convert", path, "-crop", f"580x{gnome.BAR_BOTTOM}+700+0", "-depth", "8",
                          "rgb:-"], capture_output=True, timeout=30)
    data = out.stdout
    teal = sum(1 for i in range(0, len(data) - 2, 3) if is_icon_colour(*data[i:i + 3]))
    return teal >= 20


def pick_action(shell, label):
    """Picks the action `label` of our notice where the shell keeps it, as
    its button does."""
    script = """
    (() => {
        let picked = 'none';
        for (const source of Main.messageTray.getSources()) {
            for (const n of source.notifications) {
                if (!(n.bannerBodyText || '').includes(%s)) continue;
                for (const action of n.actions || []) {
                    if (action.label === %s) { action.callback(); picked = 'picked'; }
                }
            }
        }
        return picked;
    })()
    """ % (json.dumps(NO_ICONS), json.dumps(label))
    return shell.js(script) == "picked"


def test_told_once_then_the_notice_brings_the_window_and_the_icon_wayland(tmp_path, home):
    sim = start_demo_sim(scenario="empty")
    install_application(home)
    gnome_eval.install_helper(home)
    session = XSession(tmp_path, system_bus=True)
    notices = shell = None
    try:
        # Stock GNOME on Wayland: no extension enabled but the test's own.
        env = gnome.gnome_env(session, home, wayland=True)
        gnome.start_gnome(session, home, wayland=True, extensions=())
        shell = gnome_eval.Shell(session.bus_address)
        shell.wait_ready(env)
        shell.js("Main.overview.hide() || true")
        notices = Notices(session.bus_address, tmp_path / "notify.txt")
        started = time.monotonic()
        tray = start_wayland_tray(session, env, tmp_path / "tmp", accessible=True)

        wait_until(notices.bodies, 30, "the no-status-icons notice")
        told = time.monotonic()
        assert told - started < 30
        body, = notices.bodies()
        assert "Turn on GNOME Shell's AppIndicator extension" in body

        wait_until(lambda: pick_action(shell, "Open Menu Window"), 20,
                   "the notice's Open Menu Window action")
        rows, = atspi(session, "velmora-ui", [["rows", "frame", "Velmora UI"]])
        assert "Quit Velmora UI" in [name for _, name, _, _, _ in rows]
        # A Wayland client whose app_id is the desktop entry's, as the other
        # windows are: GNOME gives it the entry's name and icon.
        shown = wait_until(lambda: [w for w in shell.js("velmora.windows()")
                                    if w["title"] == "Velmora UI"], 10,
                           "the menu window among the shell's windows")
        assert [(w["wayland"], w["wm_class"], w["app"]) for w in shown] == [
            (True, APP_ID, f"{APP_ID}.desktop")], shown
        time.sleep(1)
        shell.screenshot(f"{screenshots_dir()}/desktop-gnome-wayland-no-extension-window.png")

        # A second start raises the same window.
        second = subprocess.run([VELMORA_UI], env={**env, "TMPDIR": str(tmp_path / "tmp")},
                                capture_output=True, timeout=30)
        assert (second.returncode, second.stderr) == (
            0, b"Velmora UI is already running in this session.\n")

        while time.monotonic() < told + 60:
            time.sleep(5)
            assert len(notices.bodies()) == 1

        wait_until(lambda: pick_action(shell, "Turn On Extension"), 20,
                   "the notice's Turn On Extension action")
        wait_until(lambda: watcher_has_host(session), 30, "the extension hosting items")
        wait_until(lambda: icon_in_top_bar(shell.screenshot(
            f"{screenshots_dir()}/desktop-gnome-wayland-extension-turned-on.png")), 30,
                   "the icon in the top bar", interval=1)
        assert len(notices.bodies()) == 1
        assert tray.poll() is None
    finally:
        if notices is not None:
            notices.stop()
        if shell is not None:
            shell.close()
        session.close()
        sim.stop()
