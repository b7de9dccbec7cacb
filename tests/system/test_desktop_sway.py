"""The tray on a Wayland desktop without any X server (sway headless with
waybar's tray, all as an unprivileged user): its icon shows in the bar, a
click opens the menu, and the bar shows the rows we composed, read from
waybar itself through AT-SPI; a network's option row reaches the service; a
copy is read back by wl-paste; a tray started before the bar ends up in it."""

import os

import pytest

from conftest import VELMORA_UI, needs_namespace
from desktops.common import (ABOUT, ALLOW_ROWS, CONFIGURING, LAB, LAB_ROW, OFFICE, OFFICE_ROW,
                             centre, composed, exported_menu, posts, row_named, shown, submenu,
                             tray_menu_without_host, wait_until)
from desktops.sway import USER, WAYBAR_APPS, SwayDesktop
from doubles.tray_fixtures import start_demo_service

pytestmark = needs_namespace

TOKEN = "desktop-sway-token"
QUIT = "Quit Velmora UI "


@pytest.fixture
def sway():
    desktop = SwayDesktop()
    yield desktop
    desktop.close()


def start_tray(desktop):
    """The tray as the desktop's user; it cannot read the service's token,
    so it finds the copy in its home, as after a first start with sudo."""
    tmpdir = desktop.root / "tray-tmp"
    tmpdir.mkdir()
    os.chown(tmpdir, USER, USER)
    token_copy = desktop.home / ".velMoraAuthToken"
    token_copy.write_text(TOKEN)
    os.chown(token_copy, USER, USER)
    token_copy.chmod(0o600)
    env = {**desktop.env, "TMPDIR": str(tmpdir), "NO_AT_BRIDGE": "1"}
    return desktop.processes.start("velmora-ui", [VELMORA_UI], env, desktop.wrapper)


def open_tray_menu(desktop):
    """Clicks the tray's icon in the bar; the rows of the menu it opens."""
    desktop.click_at(*desktop.tray_icon_centre())
    return desktop.accessibility.wait_menu(WAYBAR_APPS, QUIT)


def read_selection(desktop, primary):
    out = desktop.run_as_user(["wl-paste", "--no-newline", *(["--primary"] if primary else [])],
                              capture_output=True)
    return out.stdout.decode(errors="replace") if out.returncode == 0 else None


def test_the_bar_shows_the_composed_menu_and_its_rows_work(sway, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    sway.start()
    start_tray(sway)

    # The menu the bar shows is the menu we export, row for row: labels
    # with their underscores, check boxes only on the Allow rows.
    expected = exported_menu(sway.env, sway.wrapper)
    top = open_tray_menu(sway)
    sway.screenshot("desktop-sway-menu.png")
    assert shown(top) == composed(expected)
    assert row_named(top, ABOUT)["role"] == "menu item"

    # The network still being configured: its status with the underscore.
    sway.move_to(*sway.on_screen(row_named(top, LAB_ROW)))
    lab = sway.accessibility.wait_menu(WAYBAR_APPS, CONFIGURING)
    sway.screenshot("desktop-sway-submenu.png")
    assert shown(lab) == composed(submenu(expected, LAB_ROW))
    assert [r["name"] for r in lab if r["role"] == "check menu item"] == list(ALLOW_ROWS)
    assert [r["name"] for r in lab if r["checked"]] == ["Allow Managed Addresses"]

    # Switching an option on reaches the service.
    sway.click_at(*sway.on_screen(row_named(lab, "Allow DNS Configuration")))
    wait_until(lambda: posts(sim, f"network/{LAB}"), what="the option request at the service")
    assert posts(sim, f"network/{LAB}") == ['{ "allowDNS": true }']

    # A copy lands in both selections of the Wayland session.
    top = open_tray_menu(sway)
    sway.move_to(*sway.on_screen(row_named(top, OFFICE_ROW)))
    office = sway.accessibility.wait_menu(WAYBAR_APPS, f"Network ID:\t\t  {OFFICE}")
    sway.click_at(*sway.on_screen(row_named(office, f"Network ID:\t\t  {OFFICE}")))
    for primary in (False, True):
        wait_until(lambda: read_selection(sway, primary) == OFFICE,
                   what=f"the network ID in the {'primary' if primary else 'clipboard'} selection")


def test_a_tray_started_before_the_bar_ends_up_in_it(sway, start_sim, service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    sway.start_compositor()
    tray = start_tray(sway)
    # The tray is up, with its whole menu, and no bar hosts it yet.
    tray_menu_without_host(sway.env, tray.pid, sway.wrapper)

    sway.start_bar()
    expected = exported_menu(sway.env, sway.wrapper)
    top = open_tray_menu(sway)
    assert shown(top) == composed(expected)
    # Waiting for a host raised no warning.
    assert "assertion" not in sway.processes.log("velmora-ui")
