"""The tray keeps running and keeps answering the panel whatever the service
or the desktop does: deeply nested answers, a rejection now and then, a
service or a notification server that never answers, a FIFO at the cache
path."""

import json
import os
import time

from conftest import needs_namespace, wait_for
from doubles.tray_fixtures import OFFICE_ROW, start_demo_service

pytestmark = needs_namespace

TOKEN = "tray-robustness-token"
# Far deeper than a thread's stack allows a recursive walk, far under the
# 10 MiB cap on an answer.
DEPTH = 100_000


def nested(depth):
    return "[" * depth + "]" * depth


def put_login_networks(sim, count):
    """`count` networks that need a single-sign-on login, each notified once."""
    template = sim.request("GET", "network/c7d8e9f0a1b2c3d4")
    for i in range(count):
        network_id = f"{i + 1:x}" * 16
        sim.request("PUT", f"_sim/network/{network_id[:16]}",
                    {**template, "id": network_id[:16], "name": f"sso-{i}"})


def layout_round_trips(tray, seconds):
    """The panel's GetLayout round trips over `seconds`, one after another."""
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        tray.menu()
        times.append(time.monotonic() - start)
        time.sleep(0.1)
    return times


def test_deeply_nested_answers_neither_crash_nor_hide_the_rest(tray_session, start_sim,
                                                               service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    networks = sim.request("GET", "network")
    deep = {"id": "dddddddddddddddd", "name": "deep", "status": "OK"}
    body = json.dumps(networks)[:-1] + ", " + json.dumps(deep)[:-1] + \
        f', "nest": {nested(DEPTH)}}}]'
    sim.request("POST", "_sim/override", {"path": "network", "method": "GET", "body": body})
    status = sim.request("GET", "status")
    status_body = json.dumps({k: v for k, v in status.items() if k != "address"})[:-1] + \
        f', "address": {nested(DEPTH)}}}'
    sim.request("POST", "_sim/override", {"path": "status", "method": "GET", "body": status_body})

    tray = tray_session()
    root = tray.wait_menu(lambda r: r.find("dddddddddddddddd\tdeep  ") is not None,
                          what="the nested network listed")
    assert root.find(OFFICE_ROW) is not None
    # The Disconnect row keeps the whole network: clicking it must work too.
    tray.click("dddddddddddddddd\tdeep  ", "Disconnect ")
    wait_for(lambda: any(r["method"] == "DELETE" for r in sim.requests()),
             what="the DELETE of the nested network")
    time.sleep(1)
    assert tray.proc.poll() is None, tray.output()


def test_a_rejection_now_and_then_does_not_end_the_tray(tray_session, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    for _ in range(3):
        sim.request("DELETE", "_sim/requests")
        sim.request("POST", "_sim/override",
                    {"path": "status", "method": "GET", "status": 503, "times": 1})
        wait_for(lambda: any(r["status"] == 503 for r in sim.requests()), timeout=15,
                 what="the rejected sync")
        # A healthy round after the blip: every path answers 200 again.
        wait_for(lambda: sum(r["path"] == "network" and r["status"] == 200
                             for r in sim.requests()) >= 2, timeout=15, what="healthy syncs")
        assert tray.proc.poll() is None, tray.output()
    tray.wait_full_menu()


def test_the_menu_answers_while_the_service_and_notifications_hang(tray_session, start_sim,
                                                                   service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    put_login_networks(sim, 6)
    tray = tray_session(notification_args=["--silent"])
    tray.wait_full_menu(timeout=20)
    wait_for(lambda: len(tray.notifications()) >= 1, what="a notification sent")
    sim.request("POST", "_sim/override", {"path": "network", "method": "GET", "hang": True})
    times = layout_round_trips(tray, 12)
    print(f"GetLayout round trips: {len(times)}, slowest {max(times) * 1000:.0f} ms")
    # The worker waits 2 s for each hung request and each silent notification
    # takes 5 s: a menu that waited for either would show it here.
    assert max(times) < 1.5, sorted(times)[-5:]
    # Every login notification still goes out, once and in order, meanwhile
    # (beside them: the office login's expiry warning, and the notice that
    # the service is not reachable once the hang has lasted 30 s).
    def login_bodies():
        return [b for b in tray.bodies() if "requires SSO authentication" in b]
    wait_for(lambda: len(login_bodies()) >= 7, timeout=60, what="every notification sent")
    bodies = login_bodies()
    assert len(bodies) == len(set(bodies)) == 7


def test_a_fifo_at_the_cache_path_does_not_hang_the_start(tray_session, start_sim, service_home,
                                                          home):
    start_demo_service(start_sim, service_home, TOKEN)
    os.makedirs(home / ".velmora_ui")
    os.mkfifo(home / ".velmora_ui" / "saved_networks.json")
    tray = tray_session()
    tray.wait_full_menu()
