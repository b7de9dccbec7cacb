"""A service that keeps coming and going (answering for 40 s, silent for a
little more than the 30 s the tray waits before it says so) over five
minutes: the first outage is announced and its end too, and then the tray
keeps quiet, however often the service comes and goes."""

import time

from conftest import needs_namespace

pytestmark = needs_namespace

TOKEN = "flap-token"
NET = "5a5a5a5a5a5a5a5a"
LOST = "The Velmora service is not reachable. The networks in the menu are no longer shown."
BACK = "The Velmora service is reachable again."


def test_a_flapping_service_is_announced_at_most_twice_in_five_minutes(
        start_sim, service_home, tray_session):
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "empty")
    sim.request("PUT", f"_sim/network/{NET}", {"id": NET, "name": "corp", "status": "OK"})
    tray = tray_session()
    tray.wait_menu(lambda r: r.find(f"{NET}\tcorp  ") is not None, timeout=15,
                   what="the network")

    start = time.monotonic()
    # Silent long enough (38 s) that every silence would be announced without
    # the rule; answering again each time before the next.
    schedule = [(40, False), (78, True), (118, False), (156, True), (196, False),
                (234, True), (274, False), (300, True)]
    for at, answering in schedule:
        time.sleep(max(0.0, start + at - time.monotonic()))
        if answering:
            sim.request("DELETE", "_sim/override")
        else:
            for path in ("status", "network"):
                sim.request("POST", "_sim/override", {"path": path, "hang": True})
    time.sleep(5)

    notices = [b for b in tray.bodies() if b in (LOST, BACK)]
    print(f"outage notices in five minutes of flapping: {notices}")
    assert notices == [LOST, BACK], notices
