"""Menu actions clicked through the panel double reach the stand-in service
and the saved-networks cache."""

import json

from conftest import needs_namespace, wait_for  # noqa: F401
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service, tray_session  # noqa: F401

pytestmark = needs_namespace

TOKEN = "tray-actions-token"



def writes(sim, method):
    return [(r["path"].lstrip("/"), r["body"]) for r in sim.requests()
            if r["method"] == method and not r["path"].lstrip("/").startswith("_sim")]


def network_row(root):
    """The office network's joined submenu (it has a Disconnect row)."""
    return next((row for row in root.children
                 if row.label == OFFICE_ROW and "Disconnect " in row.labels()), None)


def saved_row(root):
    """The office network's saved submenu (Reconnect and Forget)."""
    return next((row for row in root.children
                 if row.label == OFFICE_ROW and row.labels() == ["Reconnect", "Forget"]), None)


def cache(home):
    path = home / ".velmora_ui" / "saved_networks.json"
    return json.loads(path.read_text()) if path.exists() else None


def test_allow_toggle_sends_its_exact_body_and_the_menu_follows(tray_session, start_sim,
                                                                 service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    root = tray.wait_full_menu()
    assert root.find(OFFICE_ROW, "Allow DNS Configuration").checked
    assert not root.find(OFFICE_ROW, "Allow Default Router Override").checked

    tray.click(OFFICE_ROW, "Allow DNS Configuration")
    wait_for(lambda: (f"network/{OFFICE}", '{ "allowDNS": false }') in writes(sim, "POST"),
             what="the toggle's POST")
    tray.wait_menu(lambda r: not r.find(OFFICE_ROW, "Allow DNS Configuration").checked,
                   what="Allow DNS unticked")

    tray.click(OFFICE_ROW, "Allow Default Router Override")
    wait_for(lambda: (f"network/{OFFICE}", '{ "allowDefault": true }') in writes(sim, "POST"),
             what="the second toggle's POST")
    assert [b for p, b in writes(sim, "POST")] == ['{ "allowDNS": false }',
                                                   '{ "allowDefault": true }']


def test_disconnect_saves_the_network_and_forget_drops_it(tray_session, start_sim, service_home,
                                                          home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    office = sim.request("GET", f"network/{OFFICE}")

    tray.click(OFFICE_ROW, "Disconnect ")
    wait_for(lambda: f"network/{OFFICE}" in [p for p, _ in writes(sim, "DELETE")],
             what="the DELETE")
    entry = wait_for(lambda: (cache(home) or {}).get(OFFICE), what="the cache entry")
    assert entry["id"] == OFFICE and entry["name"] == "office"
    assert json.loads(entry["settings"])["id"] == OFFICE
    assert json.loads(entry["settings"])["assignedAddresses"] == office["assignedAddresses"]
    root = tray.wait_menu(lambda r: saved_row(r) is not None and network_row(r) is None,
                          what="office among the saved rows")
    assert "Disconnect " not in root.find(OFFICE_ROW).labels()

    tray.click(OFFICE_ROW, "Forget")
    wait_for(lambda: cache(home) == {}, what="the entry forgotten in the file")
    tray.wait_menu(lambda r: r.find(OFFICE_ROW) is None, what="the saved row gone")


def test_reconnect_posts_the_saved_settings_and_keeps_the_entry(tray_session, start_sim,
                                                                service_home, home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    tray.click(OFFICE_ROW, "Disconnect ")
    tray.wait_menu(lambda r: saved_row(r) is not None, what="office among the saved rows")
    settings = cache(home)[OFFICE]["settings"]

    tray.click(OFFICE_ROW, "Reconnect")
    wait_for(lambda: (f"network/{OFFICE}", settings) in writes(sim, "POST"),
             what="the reconnect POST with the saved settings")
    tray.wait_menu(lambda r: network_row(r) is not None and saved_row(r) is None,
                   what="office joined again")
    assert cache(home)[OFFICE]["settings"] == settings
