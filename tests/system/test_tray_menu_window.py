"""A desktop with no panel and no system tray (a bare X session): the tray
says once, within the grace time, that nothing shows its icon, and offers
its menu in a window; a second start opens that window in the running tray
(the "already running" line stays on standard error). The window holds the
menu's rows and acts as the menu does. A panel that comes late is waited
for; one that goes away is told about."""

import subprocess
import time

from conftest import base_env, needs_namespace, run_ui, wait_for
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service
from doubles.tray_session import QUIT
from windows_helpers import atspi, find_window, request_close, screenshot, xdotool

pytestmark = needs_namespace

TOKEN = "menu-window-token"
ALREADY = b"Velmora UI is already running in this session.\n"
TITLE = "Velmora UI"
NO_ICONS = "this desktop shows no status icons"
DNS = "Allow DNS Configuration"
# The rows as a screen reader names them: without the blanks that line
# them up.
OFFICE_SPOKEN = " ".join(OFFICE_ROW.split())
QUIT_SPOKEN = " ".join(QUIT.split())


def second_start(desktop, home, tmp_path):
    env = {**base_env(home, tmp_path), **desktop.env()}
    result = run_ui([], env)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", ALREADY)


def visible(desktop, title):
    try:
        xdotool(desktop, "search", "--onlyvisible", "--name", f"^{title}$")
        return True
    except AssertionError:
        return False


def notices(tray):
    return [n for n in tray.notifications() if NO_ICONS in n["body"]]


def test_bare_x_notice_window_toggle_and_quit(tray_session, start_sim, service_home, desktop,
                                              home, tmp_path):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    started = time.monotonic()
    tray = tray_session(panel=False, wait_for_item=False, unset=("NO_AT_BRIDGE",),
                        notification_capabilities=("body", "actions"))

    # Said once, within 30 s, with the menu window as its action; nothing
    # here is GNOME Shell, so it names a tray or host.
    notice, = wait_for(lambda: notices(tray), 30, what="the no-status-icons notice")
    assert time.monotonic() - started < 30
    assert "StatusNotifierItem host" in notice["body"]
    assert notice["actions"] == ["open", "Open Menu Window"]
    assert notice["hints"].get("resident") == "True"

    # A second start opens the window in the running tray; another one
    # raises the same window.
    second_start(desktop, home, tmp_path)
    wid = find_window(desktop, TITLE)
    # Known to the desktop by the desktop entry, as the other windows are.
    props = subprocess.run(["xprop", "-display", desktop.display, "-id", wid, "WM_CLASS",
                            "_NET_WM_ICON"], capture_output=True, text=True, timeout=15).stdout
    assert 'WM_CLASS(STRING) = "io.velmora.VelmoraUI", "io.velmora.VelmoraUI"' in props, props
    assert "Icon (128 x 128)" in props, props
    second_start(desktop, home, tmp_path)
    assert len(xdotool(desktop, "search", "--onlyvisible", "--name", f"^{TITLE}$").split()) == 1
    rows, = atspi(desktop, "velmora-ui", [["rows", "frame", TITLE]])
    names = [name for _, name, _, _, _ in rows]
    for label in ["My Address: 7e3a9c51d2", "Join New Network...", OFFICE_SPOKEN, "Secure Chat...",
                  "About", QUIT_SPOKEN]:
        assert label in names, (label, names)
    # A submenu is an expandable section, described with its status as in
    # the menu.
    office, = [r for r in rows if r[:4] == ["toggle button", OFFICE_SPOKEN, False, 0]]
    assert office[4].startswith(OFFICE_SPOKEN + ", Status: "), office

    # A toggle in the office network's section reaches the stand-in; the
    # section's details are text a screen reader reads, not buttons.
    atspi(desktop, "velmora-ui", [["click", "toggle button", OFFICE_SPOKEN]])
    time.sleep(0.5)
    screenshot(desktop, "menu-window-bare-x")
    rows, = atspi(desktop, "velmora-ui", [["rows", "frame", TITLE]])
    details = [name for role, name, _, depth, _ in rows if role == "label" and depth == 1]
    for detail in ("Status: ", "Device: ", "Type: "):
        assert any(d.startswith(detail) for d in details), (detail, details)
    assert not any(role == "push button" and name.startswith(("Status:", "Device:", "Type:"))
                   for role, name, _, _, _ in rows), rows
    atspi(desktop, "velmora-ui", [["click", "check box", DNS]])
    wait_for(lambda: any(r["method"] == "POST" and r["path"].lstrip("/") == f"network/{OFFICE}"
                         and "allowDNS" in r["body"] for r in sim.requests()),
             15, what="the DNS toggle's POST")

    # Closing the window leaves the tray running; the notice is not given
    # again; the action opens the window again.
    request_close(desktop, find_window(desktop, TITLE))
    wait_for(lambda: not visible(desktop, TITLE), 10, what="the window to close")
    assert tray.proc.poll() is None
    tray.invoke_action(notice, "open")
    find_window(desktop, TITLE)
    assert len(notices(tray)) == 1

    # Quit in the window ends the tray.
    atspi(desktop, "velmora-ui", [["click", "push button", QUIT_SPOKEN]])
    assert tray.wait_exit(15) == 0


def test_a_late_panel_is_waited_for_and_a_lost_one_is_told(tray_session, start_sim, service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    started = time.monotonic()
    tray = tray_session(panel=False, wait_for_item=False,
                        notification_capabilities=("body", "actions"))
    # The panel comes within the grace time, as at a login: nothing is said.
    time.sleep(4)
    tray.start_panel()
    tray.panel.wait_for_item()
    time.sleep(max(0.0, started + 20 - time.monotonic()))
    assert notices(tray) == []

    # It goes away: after the grace time the user is told, once.
    tray.panel_proc.terminate()
    tray.panel_proc.wait(10)
    lost = time.monotonic()
    wait_for(lambda: notices(tray), 25, what="the notice after the panel went")
    assert time.monotonic() - lost >= 14
    time.sleep(5)
    assert len(notices(tray)) == 1
