"""The tray on GNOME Shell 43 on Wayland (headless, a virtual monitor), with
its AppIndicator extension, as Debian 12's GNOME starts by default: the
shell hosts the real tray against the stand-in's demo scenario; a user
clicks the icon, opens a network and clicks its rows (a virtual pointer of
the shell's own input); the test reads the menus the shell drew, the
windows it manages and the notifications it shows."""

import json

import pytest

from conftest import needs_namespace
from desktops import gnome, gnome_eval, submenus
from desktops.common import wait_tray_running
from desktops.tray_on_shell import ABOUT, ALLOW_ROWS, OFFICE, OFFICE_ROW, QUIT, wait_for_post
from desktops.application import APP_ID, install_application
from desktops.wayland_shell import start_demo_sim, start_tray, wait_selection
from desktops.xsession import XSession, screenshots_dir, wait_until

pytestmark = needs_namespace


class GnomeWayland:
    def __init__(self, work):
        self.sim = start_demo_sim()
        self.home = work / "home"
        self.home.mkdir()
        install_application(self.home)
        gnome_eval.install_helper(self.home)
        self.session = XSession(work, system_bus=True)
        self.shell = None
        self.env = gnome.gnome_env(self.session, self.home, wayland=True)
        gnome.start_gnome(self.session, self.home, wayland=True)
        self.shell = gnome_eval.Shell(self.session.bus_address)
        self.shell.wait_ready(self.env)
        self.shell.js("Main.overview.hide() || true")
        self.tray = start_tray(self.session, self.env, work / "tmp")
        # The icon in the bar, once the tray runs with its full menu (the
        # extension builds its indicator anew when the tray registers again).
        wait_tray_running(self.sim)
        wait_until(lambda: self.shell.js("velmora.indicator() !== null"), 60,
                   "the tray's icon in the bar")

    def close(self):
        if self.shell is not None:
            self.shell.close()
        self.session.close()
        self.sim.stop()


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    d = GnomeWayland(tmp_path_factory.mktemp("gnome-wayland"))
    yield d
    d.close()


JOIN_TITLE = "Join Carnelux Network"
ABOUT_TITLE = "About Velmora UI"
CHAT_TITLE = "Velmora"
NEW_NETWORK = "a1b2c3d4e5f60718"
ADDRESS = "10.147.20.37/24"
ROUTE = "10.147.20.0/24 via vlmr3xk9a2"
# The office network's rows from its status on, as GNOME draws them: the
# addresses and routes stand in the network's own submenu under greyed
# headings (the extension draws no third level).
OFFICE_TAIL = [
    ("-", False), ("#Managed Addresses ", False), (ADDRESS, True),
    ("fd80:56c2:e21c:0:100:7e:3a9c:51d2/88", True), ("#Managed Routes ", False), (ROUTE, True),
    ("192.168.50.0/24 via 10.147.20.1", True),
    ("fd00:beef::/64 via fd80:56c2:e21c:0:100:7e:3a9c:1", True), ("-", False),
    ("Disconnect ", True)]


def drawn(rows):
    """(label, sensitive) of each visible row; greyed rows other than
    separators marked with "#"."""
    return [(r["label"] if r["sensitive"] or r["label"] == "-" else "#" + r["label"],
             r["sensitive"]) for r in rows if r["visible"]]


def open_menu(desktop):
    shell = desktop.shell
    wait_until(lambda: shell.js("velmora.indicator() !== null"), 20, "the tray's icon")
    if not shell.js("velmora.indicator().menu.isOpen"):
        shell.click_box(shell.js("velmora.box(velmora.indicator())"))
        wait_until(lambda: shell.js("velmora.indicator().menu.isOpen"), 20, "the menu to open")
    # The extension fills the menu as it opens.
    return wait_until(lambda: (lambda rows: any(r["label"] == QUIT for r in rows) and rows)(
        shell.js("velmora.rows(velmora.indicator().menu)")), 20, "the menu's rows")


def reach(desktop, *path):
    """Opens the submenus along `path` as a user clicks them and brings its
    last row into view; that row's place on screen once it holds still."""
    shell = desktop.shell
    open_menu(desktop)
    for depth in range(1, len(path)):
        parent = json.dumps(list(path[:depth]))
        if not shell.js(f"velmora.reach({parent}).menu.isOpen"):
            shell.click_box(shell.js(f"velmora.box(velmora.reach({parent}))"))
            wait_until(lambda: shell.js(f"velmora.reach({parent}).menu.isOpen"), 20,
                       f"{path[depth - 1]!r} to open")
    target = json.dumps(list(path))
    boxes = []

    def still():
        box = shell.js(f"(i => i && i.mapped ? velmora.box(i) : null)(velmora.reach({target}))")
        boxes.append(box)
        return box is not None and boxes[-2:] == [box, box] and box

    return wait_until(still, 20, f"{path[-1]!r} to show", interval=0.3)


def click_row(desktop, *path):
    desktop.shell.click_box(reach(desktop, *path))


def shot(desktop, name):
    path = desktop.shell.screenshot(f"{screenshots_dir()}/{name}.png")
    return path


def test_every_row_is_reachable_and_an_allow_row_reaches_the_service(desktop):
    top = open_menu(desktop)
    labels = [r["label"] for r in top if r["visible"]]
    for label in ["My Address:  7e3a9c51d2 ", "Join New Network...", OFFICE_ROW,
                  "Secure Chat...", ABOUT, QUIT]:
        assert label in labels, labels

    reach(desktop, OFFICE_ROW, ROUTE)
    office = next(r for r in open_menu(desktop) if r["label"] == OFFICE_ROW)
    rows = drawn(office["rows"])
    # The status is a detail the keyboard reaches, not greyed.
    status = rows.index(("Status:\t\t\t  OK", True))
    assert rows[status + 2:] == OFFICE_TAIL, rows
    assert [label for label, _ in rows if label.startswith("Allow")] == ALLOW_ROWS
    # Nothing the shell drew lies deeper than the network's own submenu.
    assert all(r["rows"] is None for sub in open_menu(desktop) if sub["rows"]
               for r in sub["rows"]), top
    shot(desktop, "desktop-gnome-wayland-menu")

    click_row(desktop, OFFICE_ROW, "Allow Default Router Override")
    wait_for_post(desktop.sim, f"network/{OFFICE}", '{ "allowDefault": true }')


def test_an_address_copied_from_the_flattened_rows_is_pasted_and_announced(desktop):
    # The banners queued so far (the shell's own, the tray's login notices)
    # are dismissed, so the copy's is the one on screen.
    desktop.shell.js("Main.messageTray.getSources().forEach(s => s.destroy()) || true")
    click_row(desktop, OFFICE_ROW, ADDRESS)
    wait_selection(desktop.env, "10.147.20.37")
    try:
        wait_selection(desktop.env, "10.147.20.37", primary=True)
    except AssertionError as error:
        # What the tray said of its copies (it reads PRIMARY back) tells a
        # copy it never made from one the session dropped later.
        raise AssertionError(f"{error}; the tray said: {desktop.session.log('tray')[-2000:]!r}")

    # GNOME files the notification under the application its desktop
    # entry names, with the entry's name and icon; the body as sent.
    def announced():
        return [(s["title"], s["app"], n["title"]) for s in desktop.shell.js(
            "velmora.notifications()") for n in s["notifications"]
            if n["body"] == "Copied address to clipboard."]

    assert wait_until(announced, 20, "the copy's notification") == [
        ("Velmora UI", f"{APP_ID}.desktop", "")]
    wait_until(lambda: desktop.shell.js(
        "(n => !!n && n.bannerBodyText === 'Copied address to clipboard.' && "
        "Main.messageTray._notificationState === 2)(Main.messageTray._notification)"),
        20, "the copy's banner on screen")
    shot(desktop, "desktop-gnome-wayland-notification")


def window(desktop, title):
    return next((w for w in desktop.shell.js("velmora.windows()") if w["title"] == title), None)


@pytest.mark.parametrize("row, title", [("Join New Network...", JOIN_TITLE), (ABOUT, ABOUT_TITLE),
                                        ("Secure Chat...", CHAT_TITLE)],
                         ids=["join", "about", "chat"])
def test_the_windows_belong_to_the_desktop_entry(desktop, row, title):
    click_row(desktop, row)
    # Shown once the shell has placed it.
    shown = wait_until(lambda: (lambda w: w and w["box"][2] > 0 and w)(window(desktop, title)),
                       30, f"the window {title!r}")
    # A Wayland client whose app_id is the desktop entry's: GNOME finds the
    # entry, so the window has its name and icon in the dock and Alt+Tab.
    assert (shown["wayland"], shown["wm_class"], shown["app"], shown["icon"]) == (
        True, APP_ID, f"{APP_ID}.desktop", APP_ID), shown
    # It takes the user's typing: the Join window's answer reaches the service.
    desktop.shell.click(shown["box"][0] + shown["box"][2] // 2, shown["box"][1] + 12)
    wait_until(lambda: window(desktop, title)["focused"], 20, f"{title!r} to have the focus")
    shot(desktop, f"desktop-gnome-wayland-{title.split()[0].lower()}")
    if row == "Join New Network...":
        desktop.shell.type(NEW_NETWORK, enter=True)
        wait_for_post(desktop.sim, f"network/{NEW_NETWORK}", "{}")
    # The Join window ends with its answer; the others are closed as a
    # user closes them.
    desktop.shell.js(f"(w => w && w.delete(global.get_current_time()))"
                     f"(velmora.window({json.dumps(title)})) || true")
    wait_until(lambda: window(desktop, title) is None, 20, f"{title!r} to close")


def network_rows(desktop, label):
    """The rows the shell drew for the network row `label` (visible ones)."""
    network = next(r for r in open_menu(desktop) if r["label"] == label)
    return [r for r in network["rows"] or [] if r["visible"]]


def test_every_submenu_opens_with_the_rows_of_its_network(desktop):
    # Each network as a user opens it, down to its last row: its own rows,
    # then its addresses and routes under their greyed headings, as the
    # stand-in reports them.
    for network in desktop.sim.request("GET", "network"):
        label = submenus.network_row(network)
        reach(desktop, label, submenus.DISCONNECT)
        rows = [r["label"] for r in network_rows(desktop, label)]
        assert rows[0] == submenus.network_id_row(network["id"]), rows
        assert rows[-1] == submenus.DISCONNECT, rows
        for heading, expected in ((submenus.ADDRESSES, submenus.address_rows(network)),
                                  (submenus.ROUTES, submenus.route_rows(network))):
            if expected:
                at = rows.index(heading)
                assert rows[at + 1:at + 1 + len(expected)] == expected, rows
            else:
                assert heading not in rows, rows
    shot(desktop, "desktop-gnome-wayland-every-submenu")


def test_an_open_submenu_shows_a_route_added_meanwhile(desktop):
    """The extension draws two levels: the office's routes are rows of its
    own submenu, which is open when the service reports one more route."""
    reach(desktop, OFFICE_ROW, ROUTE)
    before = submenus.route_rows(desktop.sim.request("GET", f"network/{OFFICE}"))
    after = submenus.route_rows(submenus.add_route(desktop.sim, OFFICE))
    assert after == [*before, submenus.ADDED_ROUTE]

    def drawn_routes():
        rows = [r["label"] for r in network_rows(desktop, OFFICE_ROW)]
        at = rows.index(submenus.ROUTES) + 1
        return rows[at:at + len(after)]

    assert submenus.wait_for_rows(drawn_routes, lambda rows: rows == after,
                                  "the added route among the office's rows") == after
    # The extension closes a submenu whose rows changed: the user opens it
    # again and the new route shows on screen.
    assert reach(desktop, OFFICE_ROW, submenus.ADDED_ROUTE)
    shot(desktop, "desktop-gnome-wayland-submenu-changed")
