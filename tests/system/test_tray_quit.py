"""Quit ends the tray with status 0 and takes the About window with it."""

from conftest import needs_namespace, wait_for
from doubles.tray_session import QUIT, children_of, process_alive

pytestmark = needs_namespace

TOKEN = "tray-quit-token"


def test_quit_from_the_waiting_menu_ends_with_status_0(tray_session, service_home):
    tray = tray_session()
    tray.wait_waiting_menu()
    tray.click(QUIT)
    assert tray.wait_exit(10) == 0


def test_quit_kills_an_open_about_window(tray_session, start_sim, service_home):
    start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
              "--scenario", "demo")
    tray = tray_session()
    tray.wait_full_menu()
    tray.click("About ")
    (about_pid, argv), = wait_for(
        lambda: [c for c in children_of(tray.pid) if c[1][1:] == ["about", "1.14.2"]],
        what="the About window process")
    assert argv[0] == tray.ui

    tray.click(QUIT)
    assert tray.wait_exit(10) == 0
    wait_for(lambda: not process_alive(about_pid), what="the About window killed")
