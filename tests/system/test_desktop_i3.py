"""The tray on i3 4.22 with i3bar, whose tray (on the only screen Xvfb has) is an X system tray: the
tray shows its own icon there, with its own GTK menu (read through AT-SPI
from the tray itself) and the title as the icon's tooltip; it starts
without a toolkit warning."""

import pytest

from conftest import needs_namespace
from desktops import xembed_panels
from desktops.panel_checks import (check_every_submenu, check_lab_menu_and_allow_click,
                                   check_open_submenu_follows_a_change,
                                   check_second_start_window,
                                   check_tooltip, toolkit_warnings)
from desktops.shell_fixture import start_shell_tray, stop

pytestmark = needs_namespace


@pytest.fixture(scope="module")
def panel(tmp_path_factory):
    work = tmp_path_factory.mktemp("i3")
    shell = start_shell_tray(work, xembed_panels.start_i3, xembed_panels.find_i3_icon,
                             xembed_panels.TRAY_APP, tray_accessible=True)
    yield shell
    stop(shell)


def test_i3_shows_the_icon_with_the_title_and_no_warning(panel):
    check_tooltip(panel, "i3", [xembed_panels.TRAY_APP])
    assert toolkit_warnings(panel) == []


def test_i3_shows_our_menu_and_an_allow_row_reaches_the_service(panel):
    check_lab_menu_and_allow_click(panel, "i3")
    assert toolkit_warnings(panel) == []


def test_a_second_start_shows_the_menu_window(panel):
    check_second_start_window(panel, "i3")


def test_i3_shows_every_submenu_with_its_rows(panel):
    assert check_every_submenu(panel, "i3") == 5  # three networks, the office's addresses and routes


def test_the_trays_own_menu_shows_a_route_added_while_its_submenu_is_open(panel):
    check_open_submenu_follows_a_change(panel, "i3")
