"""The tray on Budgie 10.7's panel with openbox, whose System Tray applet is an X system tray: the
tray shows its own icon there, with its own GTK menu (read through AT-SPI
from the tray itself) and the title as the icon's tooltip; it starts
without a toolkit warning."""

import pytest

from conftest import needs_namespace
from desktops import xembed_panels
from desktops.panel_checks import (check_every_submenu, check_lab_menu_and_allow_click,
                                   check_second_start_window,
                                   check_tooltip, toolkit_warnings)
from desktops.shell_fixture import start_shell_tray, stop

pytestmark = needs_namespace


@pytest.fixture(scope="module")
def panel(tmp_path_factory):
    work = tmp_path_factory.mktemp("budgie")
    shell = start_shell_tray(work, xembed_panels.start_budgie, xembed_panels.find_budgie_icon,
                             xembed_panels.TRAY_APP, system_bus=True, tray_accessible=True)
    yield shell
    stop(shell)


def test_budgie_shows_the_icon_with_the_title_and_no_warning(panel):
    check_tooltip(panel, "budgie", [xembed_panels.TRAY_APP])
    assert toolkit_warnings(panel) == []


def test_budgie_shows_our_menu_and_an_allow_row_reaches_the_service(panel):
    check_lab_menu_and_allow_click(panel, "budgie")
    assert toolkit_warnings(panel) == []


def test_a_second_start_shows_the_menu_window(panel):
    check_second_start_window(panel, "budgie")


def test_budgie_shows_every_submenu_with_its_rows(panel):
    assert check_every_submenu(panel, "budgie") == 5  # three networks, the office's addresses and routes
