"""The tray on MATE 1.27: plain mate-panel's Notification Area hosts the real
tray's StatusNotifierItem (against the stand-in service's demo scenario)
and draws its icon; a user clicks it and reads the menu the panel builds,
as its accessibility tree gives it, and rests the pointer on the icon for
the tooltip."""

import pytest

from conftest import needs_namespace
from desktops import mate
from desktops.panel_checks import (check_every_submenu, check_lab_menu_and_allow_click,
                                   check_second_start_window,
                                   check_tooltip, toolkit_warnings)
from desktops.shell_fixture import start_shell_tray, stop

pytestmark = needs_namespace


@pytest.fixture(scope="module")
def panel(tmp_path_factory):
    work = tmp_path_factory.mktemp("mate")
    shell = start_shell_tray(work, mate.start_mate, mate.find_tray_icon, mate.APP_NAME)
    yield shell
    stop(shell)


def test_mate_draws_the_icon_with_the_title_as_its_tooltip(panel):
    check_tooltip(panel, "mate", [mate.APP_NAME])
    assert toolkit_warnings(panel) == []


def test_mate_shows_the_rows_we_compose_and_an_allow_row_reaches_the_service(panel):
    # The menu opens on a right click; a left click activates the item.
    check_lab_menu_and_allow_click(panel, "mate", button=3)
    assert toolkit_warnings(panel) == []


def test_a_second_start_shows_the_menu_window(panel):
    check_second_start_window(panel, "mate")


def test_mate_shows_every_submenu_with_its_rows(panel):
    # The menu opens on a right click.
    assert check_every_submenu(panel, "mate", button=3) == 5  # three networks, the office's two
