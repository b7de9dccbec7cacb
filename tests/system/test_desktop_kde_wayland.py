"""The tray on KDE Plasma 5.27 on Wayland: KWin as the compositor on a
virtual output, plasmashell on it, the real tray against the stand-in's
demo scenario. A user clicks the icon and walks the menu with a pointer of
KWin's fake input; the rows are read as Plasma's accessibility tree gives
them, the windows as KWin manages them (its scripting), the screen as KWin
shoots it. Plasma draws every level, so the menu keeps its own shape."""

import json
import os
import re
import subprocess
import time

import pytest

from conftest import needs_namespace
from PIL import Image

from desktops import kde, kwin, submenus
from desktops.common import exported_menu, wait_tray_running
from desktops.menu_reader import MenuWatcher, centre, names, row
from desktops.tray_on_shell import (ABOUT, ALLOW_ROWS, OFFICE, OFFICE_ROW, QUIT, bus_call,
                                    wait_for_post)
from desktops.application import APP_ID, install_application
from desktops.wayland_shell import read_selection, start_demo_sim, start_tray, wait_selection
from desktops.xsession import XSession, is_icon_colour, screenshots_dir, wait_until

pytestmark = needs_namespace

PARTNER = "c7d8e9f0a1b2c3d4"
TOP = ["My Address:  7e3a9c51d2 ", "Join New Network...", "", "", OFFICE_ROW,
       "a09acf02337b57d1\tlab  ", f"{PARTNER}\tpartner-sso  ", "",
       f"{PARTNER}\tOpen SSO Login URL... ", "", "", "Secure Chat...", ABOUT, QUIT]
OFFICE_ID_ROW = f"Network ID:\t\t  {OFFICE}"
ADDRESSES = "Managed Addresses "
ROUTES = "Managed Routes "
ADDRESS = "10.147.20.37/24"
JOIN_TITLE = "Join Carnelux Network"
ABOUT_TITLE = "About Velmora UI"
CHAT_TITLE = "Velmora"


class PlasmaWayland:
    def __init__(self, work):
        self.work = work
        self.sim = start_demo_sim()
        self.home = work / "home"
        self.home.mkdir()
        install_application(self.home)
        self.session = XSession(work, system_bus=True)
        self.env = kde.plasma_env(self.session, self.home, wayland=True)
        self.menus = self.notices = self.hand = None
        self.screens = kwin.Screenshots(self.home, self.env, self.session.bus_address)
        kde.start_plasma(self.session, self.home, wayland=True)
        self.hand = kwin.FakeInput(os.path.join(self.env["XDG_RUNTIME_DIR"], kde.WAYLAND_DISPLAY))
        self.menus = MenuWatcher(self.session, kde.APP_NAME, work / "menus.jsonl")
        with open(work / "notify.txt", "w") as out:
            self.notices = subprocess.Popen(
                ["dbus-monitor", "--address", self.session.bus_address,
                 "interface=org.freedesktop.Notifications,member=Notify"],
                stdout=out, stderr=subprocess.STDOUT)
        self.tray = start_tray(self.session, self.env, work / "tmp")
        wait_tray_running(self.sim)
        wait_until(self.find_icon, 60, "the tray's icon in Plasma's panel", interval=1.0)
        self.scripts = 0

    def shot(self, name):
        return self.screens.take(f"{screenshots_dir()}/{name}.png")

    def find_icon(self):
        """The centre of the tray mark in the panel's tray area, or None."""
        image = Image.open(self.screens.take(self.work / "probe.png"))
        points = [(x, y) for y in range(kde.PANEL_TOP, image.height)
                  for x in range(kde.TRAY_LEFT, image.width)
                  if is_icon_colour(*image.getpixel((x, y))[:3])]
        if len(points) < 20:
            return None
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2

    def click(self, x, y):
        # Qt takes a click on a menu row once the pointer has entered the
        # row and rested there a moment, as a user's does.
        self.hand.move(x - 2, y)
        time.sleep(0.2)
        self.hand.move(x, y)
        time.sleep(0.3)
        self.hand.click()

    def kwin_script(self, code):
        """Runs JavaScript in KWin; what it passes to `say` (as JSON)."""
        self.scripts += 1
        marker = f"VELMORA-SCRIPT-{self.scripts}"
        script = self.work / f"script-{self.scripts}.js"
        script.write_text(f"function say(v) {{ print('{marker} ' + JSON.stringify(v)); }}\n"
                          f"{code}\n")
        assert bus_call(self.session, "org.kde.KWin", "/Scripting",
                        "org.kde.kwin.Scripting.loadScript", f"string:{script}",
                        f"string:{marker}") is not None
        bus_call(self.session, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start")
        line = wait_until(lambda: next((l for l in self.session.log("kwin").splitlines()
                                        if marker + " " in l), None), 20, "KWin's script")
        bus_call(self.session, "org.kde.KWin", "/Scripting",
                 "org.kde.kwin.Scripting.unloadScript", f"string:{marker}")
        return json.loads(line.split(marker + " ", 1)[1])

    def windows(self):
        """The windows KWin manages: caption, resourceClass (a Wayland
        client's app_id) and the desktop entry KWin matched."""
        return self.kwin_script("say(workspace.clientList().map(c => ({caption: c.caption, "
                                "app_id: c.resourceClass, entry: c.desktopFileName})));")

    def close_window(self, caption):
        """Closes the window as its close button does."""
        self.kwin_script(f"say(workspace.clientList().filter(c => c.caption == "
                         f"{json.dumps(caption)}).map(c => (c.closeWindow(), 1)).length);")

    def notifications(self):
        """The Notify calls on the bus: (app_icon, body, hints text)."""
        with open(self.work / "notify.txt", errors="replace") as f:
            calls = f.read().split("method call")[1:]
        found = []
        for call in calls:
            strings = re.findall(r'string "([^"]*)"', call)
            # app_name, app_icon, summary, body, then the hints' keys and values
            if len(strings) >= 4:
                found.append((strings[1], strings[3], strings[4:]))
        return found

    def close(self):
        if self.menus is not None:
            self.menus.stop()
        if self.notices is not None:
            self.notices.terminate()
            self.notices.wait(10)
        if self.hand is not None:
            self.hand.close()
        self.session.close()
        self.sim.stop()


@pytest.fixture(scope="module")
def plasma(tmp_path_factory):
    d = PlasmaWayland(tmp_path_factory.mktemp("plasma-wayland"))
    yield d
    d.close()


def showing(plasma, first_row, what):
    return plasma.menus.wait_for_menu(
        lambda m: m["showing"] and bool(m["rows"]) and m["rows"][0]["name"] == first_row, 30, what)


def open_menu(plasma):
    plasma.hand.key("Escape", "Escape", "Escape")
    # Looked for each time: an icon that joins the tray (the clipboard's,
    # after a first copy) moves ours.
    plasma.click(*wait_until(plasma.find_icon, 30, "the tray's icon", interval=1.0))
    return plasma.menus.wait_for_menu(lambda m: m["showing"] and row(m, QUIT) is not None, 30,
                                      "the tray menu")


def on_screen(box):
    x, y, w, h = box
    return x >= 0 and y >= 0 and x + w <= 1280 and y + h <= 800


def open_path(plasma, *steps):
    """Opens the menu and, for each (row, first row of its submenu), the
    submenu of that row by clicking it, as a user does; the menus opened,
    from the top, once each shows on the screen. Plasma places a submenu's
    first opening before it has its rows, off the screen's edge (see
    test_desktop_kde): the user then opens the menu again."""
    for _attempt in range(3):
        menus = [open_menu(plasma)]
        for label, first_row in steps:
            plasma.click(*centre(row(menus[-1], label)))
            menus.append(showing(plasma, first_row, f"the submenu of {label!r}"))
            if not on_screen(menus[-1]["box"]):
                break
        else:
            return menus
    raise AssertionError(f"a submenu never showed on the screen: {menus[-1]['box']}")


def reach_office(plasma):
    return open_path(plasma, (OFFICE_ROW, OFFICE_ID_ROW))


def open_addresses(plasma):
    """The office network's submenu as it shows, then its addresses'
    submenu, reached with the keyboard (Qt's nested menus on Wayland take no
    click from KWin's fake pointer): Right takes the keyboard into the
    submenu, no row active yet, Up goes to its last rows (Disconnect,
    Managed Routes, Managed Addresses), Right opens that one."""
    _, office = reach_office(plasma)
    plasma.hand.key("Right", "Up", "Up", "Up", "Right")
    return office, showing(plasma, ADDRESS, "the addresses' submenu")


def test_plasma_shows_every_level_and_an_allow_row_reaches_the_service(plasma):
    top = open_menu(plasma)
    assert names(top) == TOP
    office, addresses = open_addresses(plasma)
    # Plasma draws a third level: the addresses and routes keep their own
    # submenus there, as composed.
    assert [n for n in names(office) if n.startswith("Allow")] == ALLOW_ROWS
    assert names(office)[-5:] == ["", ADDRESSES, ROUTES, "", "Disconnect "]
    assert names(addresses) == [ADDRESS, "fd80:56c2:e21c:0:100:7e:3a9c:51d2/88"]
    plasma.shot("desktop-kde-wayland-menu")

    # Right takes the keyboard into the submenu (no row active yet); the
    # fourth row down (past the separator) is the router switch.
    reach_office(plasma)
    plasma.hand.key("Right", "Down", "Down", "Down", "Down", "Return")
    wait_for_post(plasma.sim, f"network/{OFFICE}", '{ "allowDefault": true }')


def test_a_first_copy_says_copied_without_a_primary_selection(plasma):
    open_addresses(plasma)
    plasma.hand.key("Return")
    wait_selection(plasma.env, "10.147.20.37")
    # A fresh Plasma session has no primary selection; the copy Ctrl+V
    # pastes worked, and the tray says so.
    bodies = wait_until(lambda: [b for _, b, _ in plasma.notifications()
                                 if "clipboard" in b], 20, "the copy's notification")
    assert bodies == ["Copied address to clipboard."], bodies
    # Whose it is: the application's icon and desktop entry.
    icon, _, hints = next(n for n in plasma.notifications() if n[1] == bodies[0])
    assert (icon, hints) == (APP_ID, ["desktop-entry", APP_ID])
    time.sleep(1)  # the popup slides in
    plasma.shot("desktop-kde-wayland-notification")
    assert read_selection(plasma.env, primary=True) in (None, "")



def test_plasma_opens_every_submenu_with_its_rows(plasma):
    # Every submenu read as Plasma reads it, one at a time as each opens,
    # holds the service's rows.
    submenus.check_exported_submenus(exported_menu(plasma.env), plasma.sim)
    # Three levels as Plasma draws them: the office's submenu and its
    # addresses' submenu within, reached with the keyboard (see
    # open_addresses).
    office = plasma.sim.request("GET", f"network/{OFFICE}")
    office_menu, addresses = open_addresses(plasma)
    assert names(office_menu)[0] == OFFICE_ID_ROW
    assert names(addresses) == submenus.address_rows(office)
    plasma.shot("desktop-kde-wayland-every-submenu")

@pytest.mark.parametrize("label, title", [("Join New Network...", JOIN_TITLE), (ABOUT, ABOUT_TITLE),
                                          ("Secure Chat...", CHAT_TITLE)],
                         ids=["join", "about", "chat"])
def test_the_windows_belong_to_the_desktop_entry(plasma, label, title):
    top = open_menu(plasma)
    plasma.click(*centre(row(top, label)))
    shown = wait_until(lambda: next((w for w in plasma.windows() if w["caption"] == title),
                                    None), 30, f"the window {title!r}")
    # Its app_id is the desktop entry's, so KWin finds the entry: the title
    # bar and the task manager show the Velmora icon, not Wayland's.
    assert (shown["app_id"], shown["entry"]) == (APP_ID, APP_ID), shown
    plasma.shot(f"desktop-kde-wayland-{title.split()[0].lower()}")
    plasma.close_window(title)
    wait_until(lambda: all(w["caption"] != title for w in plasma.windows()), 20,
               f"{title!r} to close")

