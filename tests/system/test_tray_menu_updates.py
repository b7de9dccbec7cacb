"""The tray updates the menu it exports in place. After any run of changes
(a rename, a network added, an option toggled from the menu, a network
disconnected and so moved among the saved ones) a panel receives exactly the menu a tray
started afresh on the same state shows."""

import time

from conftest import needs_namespace
from doubles.panel import Gio, GLib
from doubles.tray_fixtures import OFFICE, start_demo_service

pytestmark = needs_namespace

TOKEN = "tray-menu-updates-token"
LAB = "a09acf02337b57d1"
ADDED = "b0b0b0b0b0b00001"


def shape(row):
    """Everything a panel shows of a row and its children; not the item IDs."""
    return (row.label, row.type, row.enabled, row.visible, row.toggle_type, row.toggle_state,
            row.submenu, [shape(child) for child in row.children])


def fresh_menu(tray_session, settled):
    tray = tray_session()
    root = tray.wait_menu(settled, timeout=15, what="the settled menu")
    tray.stop()
    return root


def test_the_updated_menu_equals_a_fresh_one(tray_session, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()

    office = sim.request("GET", f"network/{OFFICE}")
    sim.request("PUT", f"_sim/network/{OFFICE}", {**office, "name": "office-2"})
    sim.request("PUT", f"_sim/network/{ADDED}", {**office, "id": ADDED, "name": "added",
                                                  "routes": [], "assignedAddresses": []})
    tray.wait_menu(lambda r: r.find(f"{ADDED}\tadded  ") is not None, what="the added network")
    tray.click(f"{OFFICE}\toffice-2  ", "Allow DNS Configuration")
    tray.click(f"{LAB}\tlab  ", "Disconnect ")

    dns_now = 0 if office["allowDNS"] else 1

    def settled(root):
        dns = root.find(f"{OFFICE}\toffice-2  ", "Allow DNS Configuration")
        return (dns is not None and dns.toggle_state == dns_now and
                root.find(f"{LAB}\tlab  ", "Reconnect") is not None and
                root.find(f"{ADDED}\tadded  ") is not None)

    updated = tray.wait_menu(settled, timeout=15, what="every change in the menu")
    tray.stop()
    # Same HOME, so the same saved networks: a fresh tray's first menu.
    assert shape(fresh_menu(tray_session, settled)) == shape(updated)



def test_a_menu_being_opened_shows_the_state_of_that_moment(tray_session, start_sim,
                                                            service_home):
    """Each time a panel is about to show the menu (AboutToShow on its root)
    and the tray last read the service half a second ago or more, it reads
    the service at once; with nobody opening the menu it polls every 2.5 s."""
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    name, path = tray.panel.menu_address()

    def network_reads():
        return sum(1 for r in sim.requests() if r["method"] == "GET" and r["path"] == "network")

    opens, before = 5, network_reads()
    office = sim.request("GET", f"network/{OFFICE}")
    for n in range(opens):
        # 1.2 s apart: each open finds the last read older than half a second,
        # and none leaves the poll's 2.5 s to run out.
        time.sleep(1.2)
        if n == opens - 1:
            sim.request("PUT", f"_sim/network/{OFFICE}", {**office, "name": "renamed-on-open"})
        tray.panel.bus.call_sync(name, path, "com.canonical.dbusmenu", "AboutToShow",
                                 GLib.Variant("(i)", (0,)), None, Gio.DBusCallFlags.NONE, 5000,
                                 None)
    tray.wait_menu(lambda r: r.find(f"{OFFICE}\trenamed-on-open  ") is not None,
                   what="the rename made just before the last open")
    # Polling alone would have read the service at most 3 times in these 6 s.
    assert network_reads() - before >= opens - 1
