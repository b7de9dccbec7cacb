"""The tray on LXQt 1.2: lxqt-panel's status notifier hosts the real tray
(against the stand-in service's demo scenario) beside lxqt-notificationd; a
user right-clicks the icon and reads the menu the panel draws, as its
accessibility tree gives it, while a bus monitor shows what it fetched."""

import pytest

from conftest import needs_namespace
from desktops import lxqt
from desktops.menu_reader import centre, names, row
from desktops.menu_traffic import properties_sent
from desktops.qt_menus import on_screen, open_menu, open_submenu
from desktops.panel_checks import check_every_submenu, check_second_start_window
from desktops.shell_fixture import start_shell_tray, stop
from desktops.tray_on_shell import (ABOUT, ALLOW_ROWS, LAB, LAB_ROW, LAB_STATUS, OFFICE,
                                    OFFICE_ROW, QUIT, wait_for_post)
from desktops.xsession import screenshots_dir, wait_until

pytestmark = needs_namespace

PARTNER = "c7d8e9f0a1b2c3d4"


@pytest.fixture(scope="module")
def panel(tmp_path_factory):
    work = tmp_path_factory.mktemp("lxqt")
    shell = start_shell_tray(work, lxqt.start_lxqt, lxqt.find_tray_icon, lxqt.APP_NAME)
    yield shell
    stop(shell)


def test_lxqt_shows_the_rows_we_compose_and_an_allow_row_reaches_the_service(panel):
    # The menu opens on a right click only.
    top, window = open_menu(panel, button=3)
    assert names(top) == [
        "My Address:  7e3a9c51d2 ", "Join New Network...", "", "",
        OFFICE_ROW, LAB_ROW, f"{PARTNER}\tpartner-sso  ", "",
        f"{PARTNER}\tOpen SSO Login URL... ", "", "",
        "Secure Chat...", ABOUT, QUIT], panel.tray_output()

    lab, lab_window = open_submenu(panel, top, LAB_ROW, f"Network ID:\t\t  {LAB}", window)
    status = row(lab, LAB_STATUS)
    assert status is not None and status["sensitive"], names(lab)
    assert on_screen(lab_window), lab_window

    office, _ = open_submenu(panel, top, OFFICE_ROW, f"Network ID:\t\t  {OFFICE}", window)
    assert [r["name"] for r in office["rows"] if r["name"].startswith("Allow")] == ALLOW_ROWS
    assert row(office, "Allow DNS Configuration")["checked"]
    assert not row(office, "Allow Default Router Override")["checked"]
    panel.session.screenshot(f"{screenshots_dir()}/desktop-lxqt-menu.png")

    # Qt's accessibility does not tell check items from plain ones: what the
    # panel fetched does. A plain row has no toggle, so no box is drawn.
    traffic = panel.traffic.text()
    assert "toggle-type" not in properties_sent(traffic, ABOUT)
    assert "toggle-type" not in properties_sent(traffic, "Join New Network...")
    assert "toggle-type" in properties_sent(traffic, "Allow Default Router Override")
    assert properties_sent(traffic, "Status:\t\t\t  REQUESTING__CONFIGURATION")

    panel.session.click(*centre(row(office, "Allow Default Router Override")))
    wait_for_post(panel.sim, f"network/{OFFICE}", '{ "allowDefault": true }')
    wait_until(lambda: not panel.session.popups(), 30, "the menu to close after the click")


def test_a_second_start_shows_the_menu_window(panel):
    check_second_start_window(panel, "lxqt")


def test_lxqt_shows_every_submenu_with_its_rows(panel):
    # The menu opens on a right click; Qt's submenus are read once the
    # keyboard walks into them.
    assert check_every_submenu(panel, "lxqt", button=3, walk_in=True) == 5
