"""The tray on a real XFCE desktop (xfwm4, xfce4-panel's status tray,
xfce4-notifyd on Xvfb): its icon shows in the panel, a click opens the menu,
and the panel shows the rows we composed, read from the panel itself through
AT-SPI; a network's option row reaches the service; the login notification's
button opens the login page; a tray started before the panel ends up in it;
a German user's panel shows the menu in German; a second start shows the
panel's rows in the menu window, which follows a rename, and nobody is told
that the icon is not shown."""

import subprocess
import time
import types

import pytest

from conftest import VELMORA_UI, needs_namespace
from desktops.common import (ABOUT, ALLOW_ROWS, CONFIGURING, LAB, LAB_ROW, LOGIN_BUTTON, OFFICE,
                             OFFICE_ROW, PARTNER, centre, composed, exported_menu, posts, reads_as,
                             register_url_recorder, shown, submenu, wait_tray_running,
                             wait_until)
from desktops import submenus
from desktops.application import install_application
from desktops.notices import Notices
from desktops.xfce import NOTIFYD_APPS, PANEL_APPS, XfceDesktop
from doubles.tray_fixtures import start_demo_service
from locales import generate_locale, language_env
from windows_helpers import atspi, find_window

pytestmark = needs_namespace

TOKEN = "desktop-xfce-token"


@pytest.fixture
def xfce(tmp_path, home):
    desktop = XfceDesktop(tmp_path, home)
    yield desktop
    desktop.close()


def start_tray(desktop, tmp_path, extra_env=None):
    tmpdir = tmp_path / "tray-tmp"
    tmpdir.mkdir()
    env = {**desktop.env, "TMPDIR": str(tmpdir), "NO_AT_BRIDGE": "1", **(extra_env or {})}
    return desktop.processes.start("velmora-ui", [VELMORA_UI], env)


def test_the_panel_shows_the_composed_menu_and_its_rows_work(xfce, start_sim, service_home,
                                                            home, tmp_path):
    opened = tmp_path / "opened"
    register_url_recorder(home, opened)
    sim = start_demo_service(start_sim, service_home, TOKEN)
    # The application installed as its package installs it, so that the
    # notification's icon (app_icon, the entry's icon name) is found.
    install_application(home)
    xfce.start()
    start_tray(xfce, tmp_path)

    # The login notification, as xfce4-notifyd shows it, with its button
    # and the application's icon.
    button = xfce.accessibility.wait_object(NOTIFYD_APPS, "push button", LOGIN_BUTTON,
                                            within=f"Velmora network {PARTNER} requires SSO")
    xfce.screenshot("desktop-xfce-notification.png")
    xfce.click_at(*centre(button["extents"]))
    login_page = sim.request("GET", f"network/{PARTNER}")["authenticationURL"]
    wait_until(lambda: opened.exists() and opened.read_text(), what="the login page opened")
    assert opened.read_text().splitlines() == [login_page]

    # The menu the panel shows is the menu we export, row for row: labels
    # with their underscores, check boxes only on the Allow rows.
    expected = exported_menu(xfce.env)
    top = xfce.open_tray_menu()
    xfce.screenshot("desktop-xfce-menu.png")
    assert shown(top.rows) == composed(expected)
    assert top.row(ABOUT)["role"] == "menu item"

    # The network still being configured: its status with the underscore.
    lab = xfce.open_submenu(top, LAB_ROW, f"Network ID:\t\t  {LAB}")
    xfce.screenshot("desktop-xfce-submenu.png")
    assert shown(lab.rows) == composed(submenu(expected, LAB_ROW))
    # Read without the tabs that line it up, and reachable.
    assert [r["name"] for r in lab.rows if reads_as(r["name"], CONFIGURING)] == [
        "Status: REQUESTING_CONFIGURATION"]
    assert lab.row(CONFIGURING)["sensitive"]
    assert [r["name"] for r in lab.rows if r["role"] == "check menu item"] == list(ALLOW_ROWS)
    assert [r["name"] for r in lab.rows if r["checked"]] == ["Allow Managed Addresses"]

    # Switching an option on reaches the service.
    xfce.click_row(lab, "Allow DNS Configuration")
    wait_until(lambda: posts(sim, f"network/{LAB}"), what="the option request at the service")
    assert posts(sim, f"network/{LAB}") == ['{ "allowDNS": true }']


def test_a_tray_started_before_the_panel_ends_up_in_it(xfce, start_sim, service_home, tmp_path):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    xfce.start_window_manager()
    start_tray(xfce, tmp_path)
    # The tray is up, and no panel hosts it yet.
    wait_tray_running(sim)

    xfce.start_panel()
    expected = exported_menu(xfce.env)
    assert shown(xfce.open_tray_menu().rows) == composed(expected)


def test_a_german_users_panel_shows_the_menu_in_german(xfce, start_sim, service_home, tmp_path):
    locales = tmp_path / "locales"
    locales.mkdir()
    generate_locale(locales, "de_DE.UTF-8")
    start_demo_service(start_sim, service_home, TOKEN)
    xfce.start()
    start_tray(xfce, tmp_path, language_env("de_DE.UTF-8", locales))

    expected = exported_menu(xfce.env, address_row="Meine Adresse:", quit_row="Velmora UI beenden ")
    top = xfce.open_tray_menu(last_row="Velmora UI beenden ")
    xfce.screenshot("desktop-xfce-menu-de.png")
    assert shown(top.rows) == composed(expected)
    assert [r["name"] for r in top.rows][-3:] == ["Sicherer Chat …", "Info", "Velmora UI beenden"]

    office = xfce.open_submenu(top, OFFICE_ROW, f"Netzwerk-ID:\t\t  {OFFICE}")
    xfce.screenshot("desktop-xfce-submenu-de.png")
    assert shown(office.rows) == composed(submenu(expected, OFFICE_ROW))
    assert "Status: OK" in [r["name"] for r in office.rows]


def window_shown(rows):
    """The menu window's top-level rows as `shown` gives a menu's, each
    named as a screen reader hears it: a network's section by its
    description (its name with its status), as the panel names that row."""
    def row(role, name, checked, description):
        spoken = description or name
        if role == "separator":
            return ("-", "separator", True)
        if role == "toggle button":
            return (spoken, "submenu", True)
        if role == "check box":
            return (spoken, "check-ticked" if checked else "check", True)
        return (spoken, "plain", role != "label")
    return [row(role, name, checked, description)
            for role, name, checked, depth, description in rows if depth == 0]


def test_a_second_start_shows_the_panels_rows_in_a_window_that_follows_a_rename(
        xfce, start_sim, service_home, tmp_path):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    xfce.start()
    notices = Notices(xfce.env["DBUS_SESSION_BUS_ADDRESS"], tmp_path / "notify.txt")
    # Its accessibility bridge on: the window is read as a screen reader reads it.
    started = time.monotonic()
    start_tray(xfce, tmp_path, {"NO_AT_BRIDGE": "0"})
    panel_rows = shown(xfce.open_tray_menu().rows)
    subprocess.run(["xdotool", "key", "Escape"], env=xfce.env, check=True, timeout=30)

    second = subprocess.run([VELMORA_UI], env=xfce.env, capture_output=True, timeout=30)
    assert (second.returncode, second.stderr) == (
        0, b"Velmora UI is already running in this session.\n")
    session = types.SimpleNamespace(display=xfce.env["DISPLAY"],
                                    bus_address=xfce.env["DBUS_SESSION_BUS_ADDRESS"])
    find_window(session, "Velmora UI")
    window_rows, = atspi(session, "velmora-ui", [["rows", "frame", "Velmora UI"]])
    xfce.screenshot("desktop-xfce-menu-window.png")
    assert window_shown(window_rows) == panel_rows

    office = sim.request("GET", f"network/{OFFICE}")
    sim.request("PUT", f"_sim/network/{OFFICE}", {**office, "name": "office-2"})
    renamed = f"{OFFICE} office-2"
    wait_until(lambda: renamed in [name for _, name, _, _, _ in atspi(
        session, "velmora-ui", [["rows", "frame", "Velmora UI"]])[0]], timeout=15,
               what="the renamed network in the window")

    # The panel hosts the icon: nothing says otherwise.
    time.sleep(max(0.0, started + 20 - time.monotonic()))
    assert notices.bodies() == []
    notices.stop()


def test_the_panel_opens_every_submenu_and_shows_a_route_added_while_it_is_open(
        xfce, start_sim, service_home, tmp_path):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    xfce.start()
    start_tray(xfce, tmp_path)

    # Every submenu, read as the panel opens it, holds the service's rows;
    # the panel shows each one so.
    expected = exported_menu(xfce.env)
    submenus.check_exported_submenus(expected, sim)
    top = xfce.open_tray_menu()
    assert submenus.walk_every_submenu(xfce, top, expected) == len(
        list(submenus.submenus_of(expected)))

    # The office's routes are open when the service gets one more: the open
    # submenu gains it. (GTK keeps an open menu's window at its size: the
    # new row is reached by scrolling the menu.)
    office = xfce.open_submenu(top, OFFICE_ROW, submenus.network_id_row(OFFICE))
    before = submenus.route_rows(sim.request("GET", f"network/{OFFICE}"))
    xfce.open_submenu(office, submenus.ROUTES, before[0])
    after = submenus.route_rows(submenus.add_route(sim, OFFICE))
    assert after == [*before, submenus.ADDED_ROUTE]
    rows = submenus.wait_for_rows(
        lambda: [r["name"] for r in xfce.accessibility.wait_menu(PANEL_APPS, before[0], 10)],
        lambda names: submenus.ADDED_ROUTE in names, "the added route in the open submenu")
    xfce.screenshot("desktop-xfce-submenu-changed.png")
    assert rows == after


def test_the_menu_window_shows_a_route_added_while_its_section_is_open(xfce, start_sim,
                                                                      service_home, tmp_path):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    xfce.start()
    # Its accessibility bridge on: the window is read as a screen reader reads it.
    start_tray(xfce, tmp_path, {"NO_AT_BRIDGE": "0"})
    wait_tray_running(sim)
    second = subprocess.run([VELMORA_UI], env=xfce.env, capture_output=True, timeout=30)
    assert second.returncode == 0, second.stderr
    session = types.SimpleNamespace(display=xfce.env["DISPLAY"],
                                    bus_address=xfce.env["DBUS_SESSION_BUS_ADDRESS"])
    find_window(session, "Velmora UI")

    def names():
        rows, = atspi(session, "velmora-ui", [["rows", "frame", "Velmora UI"]])
        return [name for _, name, _, _, _ in rows]

    def sections_open():
        rows, = atspi(session, "velmora-ui", [["rows", "frame", "Velmora UI"]])
        return [name for role, name, checked, _, _ in rows if role == "toggle button" and checked]

    # The office network's section opened, and the routes' within it.
    office = " ".join(OFFICE_ROW.split())
    routes = submenus.ROUTES.strip()
    atspi(session, "velmora-ui", [["click", "toggle button", office]])
    submenus.wait_for_rows(sections_open, lambda n: office in n, "the office's section open")
    atspi(session, "velmora-ui", [["click", "toggle button", routes]])
    submenus.wait_for_rows(sections_open, lambda n: n == [office, routes],
                           "the routes' section open")

    # The service reports one more route: the open section shows it in its
    # place and stays open.
    after = submenus.route_rows(submenus.add_route(sim, OFFICE))
    shown = submenus.wait_for_rows(names, lambda n: submenus.ADDED_ROUTE in n,
                                   "the added route in the open section")
    xfce.screenshot("desktop-xfce-menu-window-changed.png")
    assert [n for n in shown if n in after] == after
    assert sections_open() == [office, routes]
