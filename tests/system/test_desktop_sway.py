"""The tray on a Wayland desktop without any X server (sway headless with
waybar's tray, all as an unprivileged user): its icon shows in the bar, a
click opens the menu, and the bar shows the rows we composed, read from
waybar itself through AT-SPI; a network's option row reaches the service; a
copy is read back by wl-paste; a tray started before the bar ends up in it;
a second start shows the menu window."""

import json
import os

import pytest

from conftest import VELMORA_UI, needs_namespace
from desktops.common import (ABOUT, ALLOW_ROWS, CONFIGURING, LAB, LAB_ROW, OFFICE, OFFICE_ROW,
                             composed, exported_menu, posts, reads_as, shown, submenu,
                             wait_tray_running, wait_until)
from desktops import submenus
from desktops.sway import USER, SwayDesktop
from doubles.tray_fixtures import start_demo_service

pytestmark = needs_namespace

TOKEN = "desktop-sway-token"
OFFICE_ID_ROW = f"Network ID:\t\t  {OFFICE}"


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
    top = sway.open_tray_menu()
    sway.screenshot("desktop-sway-menu.png")
    assert shown(top.rows) == composed(expected)
    assert top.row(ABOUT)["role"] == "menu item"

    # The network still being configured: its status with the underscore.
    lab = sway.open_submenu(top, LAB_ROW, f"Network ID:\t\t  {LAB}")
    sway.screenshot("desktop-sway-submenu.png")
    assert shown(lab.rows) == composed(submenu(expected, LAB_ROW))
    # Read without the tabs that line it up, and reachable.
    assert [r["name"] for r in lab.rows if reads_as(r["name"], CONFIGURING)] == [
        "Status: REQUESTING_CONFIGURATION"]
    assert lab.row(CONFIGURING)["sensitive"]
    assert [r["name"] for r in lab.rows if r["role"] == "check menu item"] == list(ALLOW_ROWS)
    assert [r["name"] for r in lab.rows if r["checked"]] == ["Allow Managed Addresses"]

    # Switching an option on reaches the service.
    sway.click_row(lab, "Allow DNS Configuration")
    wait_until(lambda: posts(sim, f"network/{LAB}"), what="the option request at the service")
    assert posts(sim, f"network/{LAB}") == ['{ "allowDNS": true }']

    # A copy lands in both selections of the Wayland session.
    office = sway.open_submenu(sway.open_tray_menu(), OFFICE_ROW, OFFICE_ID_ROW)
    sway.click_row(office, OFFICE_ID_ROW)
    for primary in (False, True):
        wait_until(lambda: read_selection(sway, primary) == OFFICE,
                   what=f"the network ID in the {'primary' if primary else 'clipboard'} selection")


def test_a_tray_started_before_the_bar_ends_up_in_it(sway, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    sway.start_compositor()
    start_tray(sway)
    # The tray is up, and no bar hosts it yet.
    wait_tray_running(sim)

    sway.start_bar()
    expected = exported_menu(sway.env, sway.wrapper)
    assert shown(sway.open_tray_menu().rows) == composed(expected)
    # Waiting for a host raised no warning.
    log = sway.processes.log("velmora-ui")
    assert "assertion" not in log, log


def walk_tree(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk_tree(child)


def test_a_second_start_shows_the_menu_window(sway, start_sim, service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    sway.start()
    tray = start_tray(sway)
    wait_until(lambda: sway.name_has_owner("io.velmora.VelmoraUI"), what="the tray owning its name")
    second = sway.run_as_user([VELMORA_UI], capture_output=True)
    assert (second.returncode, second.stderr) == (
        0, b"Velmora UI is already running in this session.\n")
    wait_until(lambda: '"name": "Velmora UI"' in sway.swaymsg("-t", "get_tree").stdout,
               what="the menu window on the desktop")
    sway.screenshot("desktop-sway-menu-window.png")
    # A Wayland client with the desktop entry's app_id, as the other windows.
    shown = [node for node in walk_tree(json.loads(sway.swaymsg("-t", "get_tree").stdout))
             if node.get("name") == "Velmora UI"]
    assert [node.get("app_id") for node in shown] == ["io.velmora.VelmoraUI"], shown
    assert tray.poll() is None


def test_the_bar_opens_every_submenu_with_the_rows_exported_for_it(sway, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    sway.start()
    start_tray(sway)
    expected = exported_menu(sway.env, sway.wrapper)
    submenus.check_exported_submenus(expected, sim)
    top = sway.open_tray_menu()
    assert submenus.walk_every_submenu(sway, top, expected) == len(
        list(submenus.submenus_of(expected)))
    sway.screenshot("desktop-sway-every-submenu.png")
