"""What could not be read is said, and only well-formed IDs are acted on.
A network list over the 10 MiB cap, cut off mid-body, or not JSON leaves
the last good state shown and announces nothing; before any good answer
the menu and the title say that the service's answer could not be read,
never "0 networks" or "(no networks joined)". A network the service lists
under an empty or malformed ID is shown, but no click on it, not even one a
panel sends for a greyed row, makes a request."""

import time

import pytest
from gi.repository import GLib

from conftest import needs_namespace, wait_for
from doubles.panel import MENU_INTERFACE
from doubles.tray_fixtures import OFFICE_ROW, start_demo_service

pytestmark = needs_namespace

TOKEN = "unreadable-answers-token"
UNREAD = "Velmora: the service's answer could not be read"
NO_NETWORKS = "(no networks joined)"

UNREADABLE = {
    "over-the-cap": {"body_size": 10 * 1024 * 1024 + 1},
    "cut-off": {"body_size": 256 * 1024, "cut_off": 100 * 1024},
    "not-json": {"body": "<html><body>502 Bad Gateway</body></html>",
                 "content_type": "text/html"},
}


def answer_network_with(sim, case):
    sim.request("POST", "_sim/override", {"path": "network", "method": "GET", "status": 200,
                                          **UNREADABLE[case]})


def title(tray):
    return tray.panel.item_properties(tray.panel.wait_for_item())["Title"]


def network_reads(sim):
    return [r for r in sim.requests() if r["method"] == "GET" and r["path"] == "network"]


@pytest.mark.parametrize("case", list(UNREADABLE))
def test_before_any_good_answer_the_menu_and_title_say_it(tray_session, start_sim, service_home,
                                                          case):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    answer_network_with(sim, case)
    tray = tray_session()
    menu = tray.wait_menu(lambda m: UNREAD in m.labels(), timeout=15,
                          what="the row saying the answer could not be read")
    assert NO_NETWORKS not in menu.labels()
    assert not menu.find(UNREAD).enabled
    wait_for(lambda: title(tray) == UNREAD, timeout=10, what=f"the title; it is {title(tray)!r}")
    # Read again and again: still said, never an empty list.
    sim.request("DELETE", "_sim/requests")
    wait_for(lambda: len(network_reads(sim)) >= 2, timeout=15, what="two more reads")
    assert UNREAD in tray.menu().labels() and title(tray) == UNREAD
    # A good answer at last: the networks.
    sim.request("DELETE", "_sim/override")
    menu = tray.wait_menu(lambda m: m.find(OFFICE_ROW) is not None, timeout=15,
                          what="the networks once they can be read")
    assert UNREAD not in menu.labels()
    wait_for(lambda: title(tray) != UNREAD, timeout=10, what="the title of the networks")


@pytest.mark.parametrize("case", list(UNREADABLE))
def test_after_a_good_answer_the_last_state_stays_and_nothing_is_said(tray_session, start_sim,
                                                                      service_home, case):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_menu(lambda m: m.find(OFFICE_ROW) is not None, timeout=15, what="the networks")
    time.sleep(1)  # the login notices of the demo's networks come first
    shown, shown_title, notices = tray.menu().text(), title(tray), len(tray.notifications())
    sim.request("DELETE", "_sim/requests")
    answer_network_with(sim, case)
    wait_for(lambda: len(network_reads(sim)) >= 3, timeout=20, what="three unreadable answers")
    assert tray.menu().text() == shown
    assert title(tray) == shown_title
    assert len(tray.notifications()) == notices
    assert tray.proc.poll() is None


def force_click(tray, row):
    """The click event a panel would send, sent even for a greyed row."""
    name, path = tray.panel.menu_address()
    tray.panel._call(name, path, MENU_INTERFACE, "Event",
                     GLib.Variant("(isvu)", (row.id, "clicked", GLib.Variant("s", ""), 0)), None)


def test_networks_with_an_empty_or_malformed_id_are_shown_but_never_acted_on(
        tray_session, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    odd = {"empty-id": "", "malformed-id": "../status?x=1", "short-id": "8056c2e21c00000"}
    for name, network_id in odd.items():
        sim.request("PUT", f"_sim/network/{name}", {"id": network_id, "name": name, "status": "OK",
                                                    "allowDNS": True})
    tray = tray_session()
    menu = tray.wait_menu(
        lambda m: all(any(name in label for label in m.labels()) for name in odd), timeout=15,
        what="the networks with odd IDs")
    sim.request("DELETE", "_sim/requests")
    for name in odd:
        row = next(c for c in menu.children if name in c.label)
        for label in ("Allow DNS Configuration", "Allow Managed Addresses", "Disconnect "):
            option = row.find(label)
            assert option is not None and not option.enabled, (name, label)
            force_click(tray, option)
    # The well-formed network next to them works as ever.
    tray.click(OFFICE_ROW, "Allow Managed Addresses")
    wait_for(lambda: any(r["method"] == "POST" for r in sim.requests()), timeout=10,
             what="the office network's toggle")
    time.sleep(1)  # several worker ticks for anything else to go out
    writes = [(r["method"], r["path"]) for r in sim.requests() if r["method"] != "GET"]
    assert writes == [("POST", "network/8056c2e21c000001")]
    assert all(r["path"] in ("status", "network") for r in sim.requests() if r["method"] == "GET")
    assert tray.proc.poll() is None
