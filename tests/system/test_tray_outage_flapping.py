"""A service that keeps coming and going: the first outage is announced and
its end too, and then the tray keeps quiet, however often the service comes
and goes within the quiet time that follows that "back" notice. The
tray's outage timings are shortened for the test (VELMORA_UI_TEST_OUTAGE_MS,
"GRACE,QUIET" in milliseconds: here 3 s before an outage is said and 40 s of
quiet after a "back" notice, for the product's 30 s and 5 minutes), so the
same rule runs in well under a minute: each silence lasts three times the
grace, so without the rule every one would be announced."""

import time

from conftest import needs_namespace

pytestmark = needs_namespace

TOKEN = "flap-token"
NET = "5a5a5a5a5a5a5a5a"
LOST = "The Velmora service is not reachable. The networks in the menu are no longer shown."
BACK = "The Velmora service is reachable again."
GRACE_MS = 3000
QUIET_MS = 40000
# Silent for 9 s, three times the grace: a poll that waits out the hung
# service (2 s per path) and the fresh one asked for once the notice falls
# due both begin inside it. Then answering for 5 s, so a poll finds it back.
# The "back" notice comes 10 s in at the earliest; the last silence ends 38 s
# in, and its last hung poll gives up 4 s later, well inside the 40 s quiet.
SCHEDULE = [(1, False), (10, True), (15, False), (24, True), (29, False), (38, True)]


def test_a_flapping_service_is_announced_once_lost_and_once_back_within_the_quiet_time(
        start_sim, service_home, tray_session):
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "empty")
    sim.request("PUT", f"_sim/network/{NET}", {"id": NET, "name": "corp", "status": "OK"})
    tray = tray_session(extra_env={"VELMORA_UI_TEST_OUTAGE_MS": f"{GRACE_MS},{QUIET_MS}"})
    tray.wait_menu(lambda r: r.find(f"{NET}\tcorp  ") is not None, timeout=15,
                   what="the network")

    start = time.monotonic()
    for at, answering in SCHEDULE:
        time.sleep(max(0.0, start + at - time.monotonic()))
        if answering:
            sim.request("DELETE", "_sim/override")
        else:
            for path in ("status", "network"):
                sim.request("POST", "_sim/override", {"path": path, "hang": True})
        outages = [b for b in tray.bodies() if b in (LOST, BACK)]
        print(f"{time.monotonic() - start:5.1f} s, answering {answering}: {outages}")
    # Past the last hung poll, and still inside the quiet time.
    time.sleep(5)
    elapsed = time.monotonic() - start

    notices = [b for b in tray.bodies() if b in (LOST, BACK)]
    print(f"outage notices in {elapsed:.0f} s of flapping: {notices}")
    assert notices == [LOST, BACK], notices
