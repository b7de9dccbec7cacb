"""What a user checks on every panel that hosts the tray: the menu with the
lab network's submenu ("Status: REQUESTING_CONFIGURATION", reachable, boxes
only on the Allow rows), an Allow row reaching the service, the tooltip, a
tray that printed no toolkit warning, and the menu window a second start
shows."""

import re
import subprocess

from desktops import submenus
from desktops.menu_reader import as_read, centre, names, reads_as, row
from desktops.qt_menus import open_menu, open_submenu
from desktops.tooltips import hover_tooltip
from desktops.tray_on_shell import (ALLOW_ROWS, LAB, LAB_ROW, LAB_STATUS, OFFICE, OFFICE_ROW, QUIT,
                                    VELMORA_UI, wait_for_post)
from desktops.xsession import screenshots_dir, wait_until
from windows_helpers import find_window, request_close

# The demo's partner network waits for its login: the tray's title.
TITLE = "Velmora: 1 network needs attention"

TOOLKIT_WARNING = re.compile(r"(Gdk|Gtk|GLib-GObject|GLib)-(WARNING|CRITICAL)")


def toolkit_warnings(shell):
    return [line for line in shell.tray_output().splitlines() if TOOLKIT_WARNING.search(line)]


def check_lab_menu_and_allow_click(shell, panel_name, button=1):
    """Opens the menu from the icon and the lab network's submenu, as the
    accessibility tree shows them; clicks an Allow row and waits for the
    service to receive it. Leaves a screenshot of the open menus."""
    # Some panels are override-redirect windows themselves (i3bar).
    before = {w[0] for w in shell.session.popups()}
    top, window = open_menu(shell, button=button)
    assert reads_as(names(top)[-1], QUIT), names(top)
    lab, _ = open_submenu(shell, top, LAB_ROW, f"Network ID:\t\t  {LAB}", window, walk_in=False)
    # The status is a detail the keyboard reaches, not a greyed row.
    status = row(lab, LAB_STATUS)
    assert status is not None and status["sensitive"], names(lab)
    assert [r["name"] for r in lab["rows"] if r["checkable"] or r["role"] == "check menu item"] \
        == ALLOW_ROWS, lab["rows"]
    assert [r["name"] for r in lab["rows"] if r["checked"]] == ["Allow Managed Addresses"]
    shell.session.screenshot(f"{screenshots_dir()}/desktop-{panel_name}-menu.png")
    shell.session.click(*centre(row(lab, "Allow DNS Configuration")))
    wait_for_post(shell.sim, f"network/{LAB}", '{ "allowDNS": true }')
    wait_until(lambda: {w[0] for w in shell.session.popups()} <= before, 30,
               "the menu to close after the click")


def check_tooltip(shell, panel_name, app_names):
    """The user rests the pointer on the icon: the tooltip shows the title."""
    text = hover_tooltip(shell.session, shell.icon, app_names)
    shell.session.screenshot(f"{screenshots_dir()}/desktop-{panel_name}-tooltip.png")
    assert text == TITLE, text


def check_second_start_window(shell, panel_name):
    """The user starts Velmora UI again: the line on standard error, and the
    running tray shows its menu in a window titled "Velmora UI", which is
    closed again (the tray goes on)."""
    env = {**shell.session.env(shell.home), "GDK_GL": "disable", "NO_AT_BRIDGE": "1"}
    second = subprocess.run([VELMORA_UI], env=env, capture_output=True, timeout=30)
    assert (second.returncode, second.stderr) == (
        0, b"Velmora UI is already running in this session.\n")
    window = find_window(shell.session, "Velmora UI", timeout=20)
    shell.session.screenshot(f"{screenshots_dir()}/desktop-{panel_name}-menu-window.png")
    request_close(shell.session, window)
    assert shell.tray.poll() is None


def check_every_submenu(shell, panel_name, button=1, walk_in=False):
    """Opens the menu from the icon and every submenu in it, as a user
    clicking each row that opens one, and reads each one's rows as the
    panel shows them: a network's own rows, its addresses and its routes
    as the stand-in reports them. `walk_in`: Qt panels' submenus are read
    once the keyboard walks into them. Leaves a screenshot of the last
    one; returns the number of submenus read."""
    before = {w[0] for w in shell.session.popups()}
    top, window = open_menu(shell, button=button)
    count = 0
    for network in shell.sim.request("GET", "network"):
        label = submenus.network_row(network)
        menu, _ = open_submenu(shell, top, label, submenus.network_id_row(network["id"]), window,
                               walk_in=walk_in)
        count += 1
        rows = names(menu)
        assert reads_as(rows[-1], submenus.DISCONNECT), rows
        status = f"Status:\t\t\t  {network.get('status', 'REQUESTING_CONFIGURATION')}"
        assert row(menu, status) is not None, rows
        for heading, expected in ((submenus.ADDRESSES, submenus.address_rows(network)),
                                  (submenus.ROUTES, submenus.route_rows(network))):
            if not expected:
                assert row(menu, heading) is None, rows
                continue
            inner, _ = open_submenu(shell, menu, heading, expected[0], window, walk_in=walk_in)
            count += 1
            assert [as_read(n) for n in names(inner)] == [as_read(e) for e in expected], \
                names(inner)
        shell.session.screenshot(f"{screenshots_dir()}/desktop-{panel_name}-every-submenu.png")
    shell.session.key("Escape", "Escape", "Escape")
    wait_until(lambda: {w[0] for w in shell.session.popups()} <= before, 30, "the menus to close")
    return count


def check_open_submenu_follows_a_change(shell, panel_name, button=1, walk_in=False):
    """Opens the office network's routes from the icon; the service reports
    one more route while they are open: the open submenu shows it, the
    routes in the menu's order."""
    before_windows = {w[0] for w in shell.session.popups()}
    top, window = open_menu(shell, button=button)
    office, _ = open_submenu(shell, top, OFFICE_ROW, submenus.network_id_row(OFFICE), window,
                             walk_in=walk_in)
    before = submenus.route_rows(shell.sim.request("GET", f"network/{OFFICE}"))
    open_submenu(shell, office, submenus.ROUTES, before[0], window, walk_in=walk_in)
    after = submenus.route_rows(submenus.add_route(shell.sim, OFFICE))
    assert after == [*before, submenus.ADDED_ROUTE]
    routes = shell.menus.wait_for_menu(
        lambda m: m["showing"] and row(m, submenus.ADDED_ROUTE) is not None, 30,
        "the added route in the open submenu")
    shell.session.screenshot(f"{screenshots_dir()}/desktop-{panel_name}-submenu-changed.png")
    assert [as_read(n) for n in names(routes)] == [as_read(r) for r in after], names(routes)
    shell.session.key("Escape", "Escape", "Escape")
    wait_until(lambda: {w[0] for w in shell.session.popups()} <= before_windows, 30,
               "the menus to close")
