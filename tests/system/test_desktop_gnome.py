"""The tray on GNOME Shell 43 with its AppIndicator extension, on Xvfb: the
shell hosts the real tray (against the stand-in service's demo scenario); a
user clicks the icon and walks the menu with the keyboard. The shell's
accessibility tree does not show its menus, so the rows are read from what
the shell fetched over D-Bus, and the screenshot shows how it drew them."""

import pytest

from conftest import needs_namespace
from desktops import gnome, submenus
from desktops.menu_traffic import fetched_items, opened_events, properties_sent
from desktops.panel_checks import check_second_start_window
from desktops.shell_fixture import start_shell_tray, stop
from desktops.tray_on_shell import ABOUT, ALLOW_ROWS, OFFICE, QUIT, wait_for_post
from desktops.xsession import screenshots_dir, wait_until

pytestmark = needs_namespace


def start_shell(session, home):
    gnome.start_gnome(session, home)
    # The shell starts in the overview.
    session.key("Escape")


@pytest.fixture(scope="module")
def shell(tmp_path_factory):
    work = tmp_path_factory.mktemp("gnome")
    shell = start_shell_tray(work, start_shell, gnome.find_tray_icon, gnome.APP_NAME,
                             system_bus=True)
    yield shell
    stop(shell)


def wait_opened(shell, count, what):
    return wait_until(lambda: len(opened_events(shell.traffic.text())) >= count and
                      opened_events(shell.traffic.text()), 30, what)


def test_gnome_shows_the_rows_we_compose_and_an_allow_row_reaches_the_service(shell):
    shell.session.click(*shell.icon)
    assert wait_opened(shell, 1, "the menu to open")[-1] == 0

    # The shell fetched the whole menu at once: every row we compose, with
    # its underscores escaped as dbusmenu wants; only the Allow rows are
    # check items.
    traffic = shell.traffic.text()
    labels = [label for label, _ in fetched_items(traffic) if label is not None]
    for label in ["My Address:  7e3a9c51d2 ", "Join New Network...",
                  f"{OFFICE}\toffice  ", "Status:\t\t\t  REQUESTING__CONFIGURATION",
                  *ALLOW_ROWS, "Secure Chat...", ABOUT, QUIT]:
        assert label in labels, label
    assert "Status:\t\t\t  REQUESTING_CONFIGURATION" not in labels
    assert "toggle-type" not in properties_sent(traffic, ABOUT)
    assert "toggle-type" not in properties_sent(traffic, "Join New Network...")
    assert "toggle-type" in properties_sent(traffic, "Allow Default Router Override")
    # The extension draws no third level: a network's addresses and routes
    # come as rows of its own submenu under greyed headings.
    for heading in ("Managed Addresses ", "Managed Routes "):
        assert properties_sent(traffic, heading) >= {"enabled"}, heading
        assert "children-display" not in properties_sent(traffic, heading), heading
    for row in ("10.147.20.37/24", "10.147.20.0/24 via vlmr3xk9a2"):
        assert row in labels and "enabled" not in properties_sent(traffic, row), row

    # Down to the office network (past My Address and Join New Network...),
    # Right opens it in place and focuses its Network ID row, Down three
    # times reaches "Allow Default Router Override".
    shell.session.key("Down", "Down", "Down", "Right")
    opened = wait_opened(shell, 2, "the office submenu to open")
    assert opened[-1] != 0
    shell.session.key("Down", "Down", "Down")
    shell.session.screenshot(f"{screenshots_dir()}/desktop-gnome-menu.png")
    shell.session.key("Return")
    wait_for_post(shell.sim, f"network/{OFFICE}", '{ "allowDefault": true }')


def test_a_second_start_shows_the_menu_window(shell):
    check_second_start_window(shell, "gnome")


def test_gnome_opens_every_network_with_the_rows_it_fetched(shell):
    networks = shell.sim.request("GET", "network")
    opened_before = len(opened_events(shell.traffic.text()))
    shell.session.click(*shell.icon)
    wait_opened(shell, opened_before + 1, "the menu to open")
    # The extension asks for the whole tree itself: what it fetched holds
    # every network's rows, the addresses and routes among them.
    labels = [label for label, _ in fetched_items(shell.traffic.text()) if label is not None]
    for network in networks:
        for row in (submenus.network_id_row(network["id"]), *submenus.address_rows(network),
                    *submenus.route_rows(network), submenus.DISCONNECT):
            assert row in labels, row
    # Each network opened in place with the keyboard (Right), closed again
    # (Left), then the next one down.
    shell.session.key("Down", "Down", "Down")
    for _ in networks:
        shell.session.key("Right")
        shell.session.key("Left", "Down")
    opened = wait_until(lambda: (lambda ids: len(ids) >= opened_before + 1 + len(networks) and ids)(
        opened_events(shell.traffic.text())), 30, "every network's submenu opened")
    assert len(set(opened[opened_before + 1:])) == len(networks), opened
    shell.session.key("Escape")
