"""A node with one network of 100,000 routes and 50,000 addresses: a panel
that opens the network's submenus (as panels do, one at a time) is given the
first thousand routes and addresses, in the menu's order, and one greyed row
saying how many more there are, in the user's language with its plural
forms; a route shown is copied as the menu shows it."""

import pytest

from conftest import needs_namespace, wait_for
from desktops import dbusmenu_host
from doubles.tray_session import read_selection
from locales import generate_locale, language_env

pytestmark = needs_namespace

TOKEN = "tray-big-submenu-token"
NETWORK = "b160000000000000"
NETWORK_ROW = f"{NETWORK}\tnet-0  "
ROUTES, ADDRESSES = 100_000, 50_000
SHOWN = 1000


def start_big_service(start_sim, service_home):
    return start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                     "--scenario", f"big:1:{ROUTES}:{ADDRESSES}")


def expected_rows(network):
    """The address and route rows as composed from the service's network:
    addresses in their order, routes through the device first, then by
    gateway (all of these go through the same gateway: their own order)."""
    addresses = list(network["assignedAddresses"])
    device = network["portDeviceName"]
    routes = [(r["target"], r.get("via") or device) for r in network["routes"]]
    routes.sort(key=lambda route: (any(c in route[1] for c in ".:"), route[1]))
    return addresses, [f"{target} via {via}" for target, via in routes]


def test_a_huge_submenu_shows_a_thousand_rows_and_how_many_more(tray_session, start_sim,
                                                                 service_home):
    sim = start_big_service(start_sim, service_home)
    network = sim.request("GET", f"network/{NETWORK}")
    addresses, routes = expected_rows(network)
    assert (len(addresses), len(routes)) == (ADDRESSES, ROUTES)

    tray = tray_session()
    panel = tray.panel
    dbusmenu_host.wait_for_full_menu(panel, "My Address:", "Quit Velmora UI ", timeout=60)
    # The network's row, once the big answer was read.
    wait_for(lambda: NETWORK_ROW in dbusmenu_host.rows_of(panel).labels(), timeout=60,
             what="the network's row")

    for heading, rows, more in (("Managed Addresses ", addresses, "49000 more rows not shown"),
                                ("Managed Routes ", routes, "99000 more rows not shown")):
        shown, opened = dbusmenu_host.open_path(panel, NETWORK_ROW, heading)
        children = [c for c in shown.children if c.visible]
        assert [c.label for c in children] == [*rows[:SHOWN], more], heading
        # The rows shown are choices; the last one only says what is left out.
        assert all(c.enabled and not c.separator and not c.submenu for c in children[:SHOWN])
        assert not children[-1].enabled
        dbusmenu_host.close_all(panel, opened)

    # Copying the last route shown copies it as the menu shows it.
    shown, opened = dbusmenu_host.open_path(panel, NETWORK_ROW, "Managed Routes ")
    last = [c for c in shown.children if c.visible][SHOWN - 1]
    dbusmenu_host.event(panel, last.id, "clicked")
    dbusmenu_host.close_all(panel, opened)
    for selection in ("clipboard", "primary"):
        wait_for(lambda: read_selection(tray.env, selection) == routes[SHOWN - 1], timeout=15,
                 what=f"{routes[SHOWN - 1]!r} in the {selection} selection")
    wait_for(lambda: "Copied managed route to clipboard." in tray.bodies(), timeout=15,
             what="the copy's notification")
    assert tray.proc.poll() is None


@pytest.mark.parametrize("lang, routes, more", [
    ("de_DE.UTF-8", 1001, "1 weitere Zeile nicht angezeigt"),
    ("fr_FR.UTF-8", 1002, "2 lignes de plus non affichées"),
])
def test_the_more_row_speaks_the_users_language_with_its_plural(
        tray_session, start_sim, service_home, tmp_path, lang, routes, more):
    locales = tmp_path / "locales"
    locales.mkdir()
    generate_locale(locales, lang)
    start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
              "--scenario", f"big:1:{routes}:1")
    tray = tray_session(extra_env=language_env(lang, locales))
    panel = tray.panel
    panel.wait_for_item()
    wait_for(lambda: NETWORK_ROW in dbusmenu_host.rows_of(panel).labels(), timeout=30,
             what="the network's row")
    network = dbusmenu_host.open_path(panel, NETWORK_ROW)[0]
    # The routes' submenu (translated), after the addresses' one.
    heading = [c.label for c in network.children if c.submenu][-1]
    shown, opened = dbusmenu_host.open_path(panel, NETWORK_ROW, heading)
    rows = [c for c in shown.children if c.visible]
    assert (len(rows), rows[-1].label, rows[-1].enabled) == (1001, more, False)
    dbusmenu_host.close_all(panel, opened)
