"""Data a real service can send in odd moments never floods the desktop with
notifications: a network listed twice with two expiries, an expiry that moves
a little at every answer, and hundreds of logins expiring at once. The
notification server reports every bubble closed soon after it showed, as
real servers do, and each case is watched for a minute: the notifications
counted, the tray's CPU over that minute printed."""

import json
import os
import time

from conftest import needs_namespace

pytestmark = needs_namespace

TOKEN = "storm-token"
HOUR_MS = 3600 * 1000
WATCH_S = 60
# Bubbles "expire" quickly, so the closed signals come while the minute runs.
DOUBLE = {"notification_capabilities": ("body", "actions"),
          "notification_args": ("--close-after-ms", "300")}


def now_ms():
    return int(time.time() * 1000)


def network(net_id, name, expiry_ms):
    return {"id": net_id, "name": name, "status": "OK", "type": "PRIVATE",
            "authenticationExpiryTime": expiry_ms, "ssoEnabled": True,
            "authenticationURL": f"https://login.example.com/{net_id}"}


def serve_networks(sim, networks):
    """The "network" answer from now on (the most recent override wins)."""
    sim.request("POST", "_sim/override", {"path": "network", "method": "GET", "status": 200,
                                          "body": json.dumps(networks)})


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start(start_sim, service_home, tray_session, networks):
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "empty")
    serve_networks(sim, networks)
    tray = tray_session(**DOUBLE)
    return sim, tray


def watch(tray, what, step=None):
    """A minute of the tray's life (with `step` called every 2 s); its CPU
    over that minute, printed and checked to be nowhere near a storm."""
    before = cpu_seconds(tray.pid)
    end = time.monotonic() + WATCH_S
    while time.monotonic() < end:
        if step is not None:
            step()
        time.sleep(2)
    cpu = cpu_seconds(tray.pid) - before
    print(f"{what}: {len(tray.notifications())} notifications, tray CPU {cpu * 1000:.0f} ms "
          f"in {WATCH_S} s ({cpu / WATCH_S * 100:.2f} % of a core)")
    assert cpu < 5, f"{what}: {cpu:.1f} s of CPU in a minute"


def test_an_id_listed_twice_and_a_jittering_expiry_warn_once_each(start_sim, service_home,
                                                                   tray_session):
    twice = "7a7a7a7a7a7a7a7a"
    jitter = "6b6b6b6b6b6b6b6b"
    base = now_ms()

    def networks(poll=0):
        # The ID listed twice, mid-rename, five and six hours away; the other
        # network's expiry a few seconds off at every answer.
        return [network(twice, "corp", base + 5 * HOUR_MS),
                network(jitter, "lab", base + 4 * HOUR_MS + (poll % 5) * 3000 - 6000),
                network(twice, "corp-renamed", base + 6 * HOUR_MS)]

    sim, tray = start(start_sim, service_home, tray_session, networks())
    polls = iter(range(1, 10_000))
    watch(tray, "an ID listed twice and a jittering expiry",
          lambda: serve_networks(sim, networks(next(polls))))

    bodies = tray.bodies()
    of_twice = [b for b in bodies if "network corp" in b]
    of_jitter = [b for b in bodies if "network lab " in b]
    assert len(of_twice) == 1 and "corp expires in less than 24 hours" in of_twice[0], bodies
    assert len(of_jitter) == 1, bodies
    assert len(bodies) == 2, bodies


def test_two_hundred_logins_expiring_at_once_get_one_notification(start_sim, service_home,
                                                                  tray_session):
    base = now_ms()
    many = [network(f"{0x5c00000000000000 + i:016x}", f"net-{i:03d}",
                    base + 2 * HOUR_MS + i * 5 * 60 * 1000) for i in range(200)]
    sim, tray = start(start_sim, service_home, tray_session, many)
    watch(tray, "200 logins expiring within 24 hours")

    assert tray.bodies() == [
        "The logins to 200 Velmora networks expire in less than 24 hours, among them "
        "net-000, net-001, net-002."]
    (grouped,) = tray.notifications()
    assert grouped["actions"] == []
