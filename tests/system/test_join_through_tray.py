"""Joining a network from the tray: the menu row opens the Join window, the
answer becomes a POST to the service, and the menu shows the pending ID until
the service lists the network."""

import time

from conftest import needs_namespace, wait_for
from doubles.tray_session import children_of
from windows_helpers import find_window, focus, press, type_text

pytestmark = needs_namespace

NEW_ID = "a1b2c3d4e5f60718"
JOIN_TITLE = "Join Carnelux Network"


def posts(sim):
    return [(r["path"].lstrip("/"), r["body"]) for r in sim.requests() if r["method"] == "POST"]


def join_windows(tray):
    return [pid for pid, argv in children_of(tray.pid) if argv[1:] == ["join_prompt"]]


def test_join_from_the_menu_reaches_the_service_and_the_menu(tray_session, start_sim, service_home,
                                                             desktop):
    # The stand-in lists a joined network only after a while, as a real
    # service does while it fetches the network's configuration.
    sim = start_sim("--port", "9993", "--token", "join-token", "--service-home", service_home,
                    "--scenario", "empty", "--join-delay-ms", "4000")
    tray = tray_session()
    tray.wait_full_menu()

    tray.click("Join New Network...")
    wid = find_window(desktop, JOIN_TITLE)
    # A second click while the window is open opens no second window.
    tray.click("Join New Network...")
    time.sleep(0.5)
    assert len(join_windows(tray)) == 1

    focus(desktop, wid)
    type_text(desktop, wid, NEW_ID.upper())
    press(desktop, wid, "Tab", "Tab", "Return")  # over Cancel to the enabled Join

    wait_for(lambda: (f"network/{NEW_ID}", "{}") in posts(sim), what="the join POST")
    root = tray.wait_menu(lambda r: NEW_ID in r.labels(), what="the pending ID row")
    pending = next(row for row in root.children if row.label == NEW_ID)
    assert not pending.enabled
    assert "(no networks joined)" not in root.labels()

    def network_listed(r):
        return any(label.startswith(NEW_ID + "\t") for label in r.labels()) and \
            NEW_ID not in r.labels()

    root = tray.wait_menu(network_listed, timeout=15, what="the network row")
    assert "Disconnect " in next(row for row in root.children
                                 if row.label.startswith(NEW_ID + "\t")).labels()
    assert not join_windows(tray)
