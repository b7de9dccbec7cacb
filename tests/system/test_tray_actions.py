"""Menu actions clicked through the panel double reach the stand-in service
and the saved-networks cache."""

import json
import time

import pytest
from gi.repository import GLib

from conftest import needs_namespace, wait_for
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service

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


class ToggleRecorder:
    """Every toggle-state the panel is told for one row: each property
    update of the row, and the row as read after each layout update."""

    def __init__(self, panel, labels):
        self.panel = panel
        self.labels = labels
        self.name, self.path = panel.menu_address()
        self.row_id = None
        self.read()
        self.states = []
        self.subscription = panel.bus.signal_subscribe(
            None, "com.canonical.dbusmenu", None, self.path, None, 0, self.on_signal)

    def read(self):
        row = self.panel.menu().find(*self.labels)
        self.row_id = row.id
        return row

    def on_signal(self, _bus, _sender, _path, _interface, signal, params):
        if signal == "ItemsPropertiesUpdated":
            updated, removed = params.unpack()
            for ident, props in updated:
                if ident == self.row_id and "toggle-state" in props:
                    self.states.append(props["toggle-state"])
            for ident, names in removed:
                if ident == self.row_id and "toggle-state" in names:
                    self.states.append(0)
        elif signal == "LayoutUpdated":
            self.states.append(self.read().toggle_state)

    def record(self, seconds):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            context.iteration(False)
            time.sleep(0.005)

    def close(self):
        self.panel.bus.signal_unsubscribe(self.subscription)

    def changes(self, start):
        """The states told, each run of equal ones counted once, after `start`."""
        changes = []
        last = start
        for state in self.states:
            if state != last:
                changes.append(state)
                last = state
        return changes


@pytest.mark.parametrize("answer_ms", [0, 400], ids=["prompt-service", "slow-service"])
def test_a_clicked_box_changes_once_and_stays(tray_session, start_sim, service_home, answer_ms):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    sim.request("POST", "_sim/answer_delay", {"ms": answer_ms})
    labels = (OFFICE_ROW, "Allow DNS Configuration")
    recorder = ToggleRecorder(tray.panel, labels)
    try:
        assert recorder.read().checked
        tray.click(*labels)
        recorder.record(5.0)
    finally:
        recorder.close()
    # Ticked → unticked, exactly once: never back to ticked while the
    # service answers, and the service took the change.
    assert recorder.changes(start=1) == [0], recorder.states
    assert not tray.menu().find(*labels).checked
    assert writes(sim, "POST") == [(f"network/{OFFICE}", '{ "allowDNS": false }')]
