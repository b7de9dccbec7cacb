"""The tray on Cinnamon 5.6 with xapp-sn-watcher: Cinnamon's tray applet
draws the real tray's icon (against the stand-in service's demo scenario)
a moment after it registers; a user clicks it and reads the menu
xapp-sn-watcher pops up, as its accessibility tree gives it; the tooltip
Cinnamon is given is the title."""

import pytest

from conftest import needs_namespace
from desktops import cinnamon
from desktops.panel_checks import (TITLE, check_every_submenu, check_lab_menu_and_allow_click,
                                   check_second_start_window,
                                   toolkit_warnings)
from desktops.shell_fixture import start_shell_tray, stop
from desktops.xsession import screenshots_dir, wait_until

pytestmark = needs_namespace


@pytest.fixture(scope="module")
def panel(tmp_path_factory):
    work = tmp_path_factory.mktemp("cinnamon")
    shell = start_shell_tray(work, cinnamon.start_cinnamon, cinnamon.find_tray_icon,
                             cinnamon.APP_NAME, system_bus=True)
    yield shell
    stop(shell)


def test_cinnamon_is_given_the_title_as_the_tooltip(panel):
    wait_until(lambda: TITLE in cinnamon.status_icon_tooltips(panel.session), 60,
               "the title as the status icon's tooltip")
    panel.session.xdotool("mousemove", "--sync", *panel.icon)
    panel.session.screenshot(f"{screenshots_dir()}/desktop-cinnamon-tooltip.png")
    assert toolkit_warnings(panel) == []


def test_cinnamon_shows_the_rows_we_compose_and_an_allow_row_reaches_the_service(panel):
    # The menu opens on a right click; a left click activates the item.
    check_lab_menu_and_allow_click(panel, "cinnamon", button=3)
    assert toolkit_warnings(panel) == []


def test_a_second_start_shows_the_menu_window(panel):
    check_second_start_window(panel, "cinnamon")


def test_cinnamon_shows_every_submenu_with_its_rows(panel):
    # The menu opens on a right click.
    assert check_every_submenu(panel, "cinnamon", button=3) == 5  # three networks, the office's two
