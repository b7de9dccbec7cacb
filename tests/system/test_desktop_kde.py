"""The tray on KDE Plasma 5.27: plasmashell alone on Xvfb hosts the real tray
(against the stand-in service's demo scenario); a user clicks the icon and
reads the menu Plasma draws, as its accessibility tree gives it, while a bus
monitor shows what Plasma fetched."""

import pytest

from conftest import needs_namespace
from desktops import kde
from desktops.menu_reader import centre, names, row
from desktops.qt_menus import close_menus, on_screen, open_menu, open_submenu
from desktops.menu_traffic import menu_calls, messages, properties_sent
from desktops.panel_checks import check_every_submenu, check_second_start_window
from desktops.shell_fixture import start_shell_tray, stop
from desktops.tray_on_shell import (ABOUT, ALLOW_ROWS, LAB, LAB_ROW, LAB_STATUS, OFFICE,
                                    OFFICE_ROW, QUIT, wait_for_post)
from desktops.xsession import screenshots_dir, wait_until

pytestmark = needs_namespace

PARTNER = "c7d8e9f0a1b2c3d4"
PARTNER_ROW = f"{PARTNER}\tpartner-sso  "


@pytest.fixture(scope="module")
def plasma(tmp_path_factory):
    work = tmp_path_factory.mktemp("plasma")
    shell = start_shell_tray(work, kde.start_plasma, kde.find_tray_icon, kde.APP_NAME,
                             system_bus=True)
    yield shell
    stop(shell)


def test_plasma_shows_the_rows_we_compose_and_an_allow_row_reaches_the_service(plasma):
    top, window = open_menu(plasma)
    # Qt draws the text after a tab as a second column; the accessible name
    # is the label as decoded: underscores and trailing spaces kept.
    assert names(top) == [
        "My Address:  7e3a9c51d2 ", "Join New Network...", "", "",
        OFFICE_ROW, LAB_ROW, PARTNER_ROW, "",
        f"{PARTNER}\tOpen SSO Login URL... ", "", "",
        "Secure Chat...", ABOUT, QUIT], plasma.tray_output()

    lab, _ = open_submenu(plasma, top, LAB_ROW, f"Network ID:\t\t  {LAB}", window)
    status = row(lab, LAB_STATUS)
    assert status is not None and status["sensitive"], names(lab)

    office, _ = open_submenu(plasma, top, OFFICE_ROW, f"Network ID:\t\t  {OFFICE}", window)
    assert [r["name"] for r in office["rows"] if r["name"].startswith("Allow")] == ALLOW_ROWS
    assert row(office, "Allow DNS Configuration")["checked"]
    assert not row(office, "Allow Default Router Override")["checked"]

    # Qt's accessibility does not tell check items from plain ones: what
    # Plasma fetched does. A plain row has no toggle, so no box is drawn.
    traffic = plasma.traffic.text()
    assert "toggle-type" not in properties_sent(traffic, ABOUT)
    assert "toggle-type" not in properties_sent(traffic, "Join New Network...")
    assert "toggle-type" in properties_sent(traffic, "Allow Default Router Override")
    assert properties_sent(traffic, "Status:\t\t\t  REQUESTING__CONFIGURATION")

    # Plasma shows a submenu's first opening off the screen's edge (see
    # below): the user opens it again to reach its rows.
    close_menus(plasma)
    top, window = open_menu(plasma)
    office, place = open_submenu(plasma, top, OFFICE_ROW, f"Network ID:\t\t  {OFFICE}", window)
    assert on_screen(place), place
    plasma.session.screenshot(f"{screenshots_dir()}/desktop-kde-menu.png")
    plasma.session.click(*centre(row(office, "Allow Default Router Override")))
    wait_for_post(plasma.sim, f"network/{OFFICE}", '{ "allowDefault": true }')
    wait_until(lambda: not plasma.session.popups(), 30, "the menu to close after the click")


def test_a_network_submenu_opens_on_screen(plasma):
    """Plasma asks for the menu one level deep and fetches a submenu's rows
    only when it opens (AboutToShow, then GetLayout of that row): it places
    a submenu it never filled as an empty one, beside the menu at the
    screen's edge, and Qt then grows it in place. From the second opening
    on, the rows are there when it is placed. What the tray answers is
    checked here; where Plasma puts the first opening is reported."""
    top, menu_window = open_menu(plasma)
    calls_before = len(messages(plasma.traffic.text()))
    partner, first = open_submenu(plasma, top, PARTNER_ROW, f"Network ID:\t\t  {PARTNER}",
                                  menu_window)
    plasma.session.screenshot(f"{screenshots_dir()}/desktop-kde-submenu-first-opening.png")
    assert row(partner, "Open SSO Login URL...") is not None
    assert names(partner)[-1] == "Disconnect "
    close_menus(plasma)

    top, window = open_menu(plasma)
    _, again = open_submenu(plasma, top, PARTNER_ROW, f"Network ID:\t\t  {PARTNER}", window)
    plasma.session.screenshot(f"{screenshots_dir()}/desktop-kde-submenu.png")
    close_menus(plasma)
    assert on_screen(again), f"the second opening at {again}"

    # The first opening: Plasma asked whether the submenu changed, was told
    # it did not, then fetched its rows; the tray signalled no change
    # meanwhile, and its one answer held every row (read above).
    opening = messages(plasma.traffic.text())[calls_before:]
    asked = [h.split("member=")[1] for h, _ in opening
             if h.startswith("method call") and "interface=com.canonical.dbusmenu" in h
             and "member=Event" not in h]
    assert asked[:2] == ["AboutToShow", "GetLayout"], asked
    assert not [h for h, _ in opening if "member=LayoutUpdated" in h]
    assert len(menu_calls(plasma.traffic.text(), "GetLayout")) >= 2
    if not on_screen(first):
        pytest.xfail(f"Plasma placed the first opening of the submenu at {first} (menu at "
                     f"{menu_window[1:]}): it places the submenu before fetching its rows")


def test_a_second_start_shows_the_menu_window(plasma):
    check_second_start_window(plasma, "kde")


def test_plasma_shows_every_submenu_with_its_rows(plasma):
    # Qt's submenus are read once the keyboard walks into them.
    assert check_every_submenu(plasma, "kde", walk_in=True) == 5  # three networks, the office's two
