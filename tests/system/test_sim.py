"""Smoke tests of velmora-sim itself, the stand-in for the local service that
the other system tests drive the real executable against."""

import http.client
import json
import os
import signal
import socket
import stat
import subprocess
import time

import pytest

from conftest import VELMORA_SIM, wait_for

TOKEN = "t0ken-for-tests"
OFFICE = "8056c2e21c000001"


def raw(sim, method, path, body=None, headers=None):
    """One exchange with full control over the headers: (status, body text)."""
    conn = http.client.HTTPConnection("127.0.0.1", sim.port, timeout=5)
    try:
        conn.request(method, "/" + path, body=body, headers=headers or {})
        response = conn.getresponse()
        return response.status, response.read().decode()
    finally:
        conn.close()


def authed(sim, method, path, body=None):
    return raw(sim, method, path, body, {"X-QX7-Auth": sim.token})


@pytest.fixture
def demo(start_sim):
    return start_sim("--port", "0", "--token", TOKEN, "--scenario", "demo")


@pytest.mark.parametrize("headers", [{}, {"X-QX7-Auth": "wrong"}, {"X-QX7-Auth": ""}],
                         ids=["no header", "wrong token", "empty token"])
@pytest.mark.parametrize("path", ["status", "network", "app/api/peers", "_sim/requests"])
def test_requests_without_the_token_get_401_with_an_empty_body(demo, headers, path):
    assert raw(demo, "GET", path, headers=headers) == (401, "")


def test_unauthenticated_requests_are_logged_as_such_and_control_requests_are_not(demo):
    raw(demo, "GET", "status")
    raw(demo, "POST", "network/" + OFFICE, body=b'{ "allowDNS": false }', headers={"X-QX7-Auth": "x"})
    authed(demo, "GET", "status")
    authed(demo, "GET", "nothing/here")
    assert demo.requests() == [
        {"method": "GET", "path": "status", "body": "", "auth_ok": False, "status": 401},
        {"method": "POST", "path": "network/" + OFFICE, "body": '{ "allowDNS": false }',
         "auth_ok": False, "status": 401},
        {"method": "GET", "path": "status", "body": "", "auth_ok": True, "status": 200},
        {"method": "GET", "path": "nothing/here", "body": "", "auth_ok": True, "status": 404},
    ]
    demo.request("DELETE", "_sim/requests")
    assert demo.requests() == []


def test_log_file_gets_one_compact_json_line_per_request(start_sim, tmp_path):
    log = tmp_path / "requests.log"
    sim = start_sim("--port", "0", "--token", TOKEN, "--log", str(log))
    authed(sim, "GET", "status")
    raw(sim, "GET", "network")
    lines = log.read_text().splitlines()
    assert [json.loads(line) for line in lines] == sim.requests()
    assert lines[0] == '{"auth_ok":true,"body":"","method":"GET","path":"status","status":200}'


def test_service_home_gets_a_private_token_file_and_the_port(start_sim, tmp_path):
    home = tmp_path / "velmora"
    sim = start_sim("--port", "0", "--service-home", str(home))
    token_text = (home / "authtoken.secret").read_text()
    assert token_text.endswith("\n") and len(token_text) == 25 and token_text[:-1].isalnum()
    assert stat.S_IMODE(os.stat(home / "authtoken.secret").st_mode) == 0o600
    assert (home / "velmora.port").read_text() == f"{sim.port}\n"
    assert authed(sim, "GET", "status")[0] == 200


def test_status_is_realistic_and_its_clock_moves(demo):
    first = demo.request("GET", "status")
    time.sleep(0.01)
    second = demo.request("GET", "status")
    assert len(first["address"]) == 10 and int(first["address"], 16) >= 0
    assert first["address"] == first["address"].lower()
    assert first["version"] == "1.14.2" and first["online"] is True
    assert second["clock"] > first["clock"] > 1_600_000_000_000
    assert {k: v for k, v in first.items() if k != "clock"} == \
        {k: v for k, v in second.items() if k != "clock"}


def test_demo_lists_three_networks_in_different_states(demo):
    networks = {n["name"]: n for n in demo.request("GET", "network")}
    assert set(networks) == {"office", "lab", "partner-sso"}
    office, lab, sso = networks["office"], networks["lab"], networks["partner-sso"]
    for network in networks.values():
        assert len(network["id"]) == 16 and network["id"] == network["id"].lower()
        assert network["type"] in ("PRIVATE", "PUBLIC")
        assert all(isinstance(network[k], bool)
                   for k in ("allowManaged", "allowGlobal", "allowDefault", "allowDNS"))
    assert office["status"] == "OK"
    assert [a.split("/")[1] for a in office["assignedAddresses"]] == ["24", "88"]
    assert [r["via"] for r in office["routes"]][0] is None and len(office["routes"]) == 3
    assert office["dns"]["domain"] and office["allowManaged"] and office["allowDNS"]
    # A login that runs out within the hour.
    assert 0 < office["authenticationExpiryTime"] - time.time() * 1000 <= 50 * 60 * 1000
    assert lab["status"] == "REQUESTING_CONFIGURATION" and lab["assignedAddresses"] == []
    assert sso["status"] == "AUTHENTICATION_REQUIRED" and sso["ssoEnabled"] is True
    assert sso["authenticationURL"].startswith("https://login.example.com/sso?net=")
    assert demo.request("GET", "network/" + office["id"]) == office


def test_demo_directory_and_hub_port(demo, start_sim):
    own = demo.request("GET", "status")["address"]
    contacts = demo.request("GET", "app/api/contacts")
    assert contacts == demo.request("GET", "api/velmora/contacts")
    assert all(isinstance(c["nickname"], str) for c in contacts.values())
    peers = demo.request("GET", "app/api/peers")
    assert peers == demo.request("GET", "api/velmora/peers") == demo.request("GET", "peer")
    assert any(p["address"].lower() == own for p in peers)
    assert any(p["role"] == "PLANET" for p in peers)
    assert any(p["tunneled"] for p in peers)
    assert any(p["latency"] == -1 for p in peers)
    assert demo.request("GET", "app/api/webrtc-config") == {"zuzuvuPort": 9994}
    other = start_sim("--port", "0", "--token", TOKEN, "--hub-port", "12345")
    assert other.request("GET", "app/api/webrtc-config") == {"zuzuvuPort": 12345}
    assert other.request("GET", "network") == []
    assert other.request("GET", "app/api/peers") == []


def test_option_post_changes_the_flag_and_bumps_the_revision(demo):
    before = demo.request("GET", "network/" + OFFICE)
    status, _ = authed(demo, "POST", "network/" + OFFICE, b'{ "allowDNS": false }')
    after = demo.request("GET", "network/" + OFFICE)
    assert status == 200
    assert before["allowDNS"] is True and after["allowDNS"] is False
    assert after["netconfRevision"] == before["netconfRevision"] + 1
    assert {k: v for k, v in after.items() if k not in ("allowDNS", "netconfRevision")} == \
        {k: v for k, v in before.items() if k not in ("allowDNS", "netconfRevision")}


def test_join_appears_only_after_the_delay_and_delete_removes_it(start_sim):
    sim = start_sim("--port", "0", "--token", TOKEN, "--join-delay-ms", "600")
    new_id = "0123456789abcdef"
    joined_at = time.monotonic()
    status, body = authed(sim, "POST", "network/" + new_id, b"{}")
    assert status == 200 and json.loads(body)["status"] == "REQUESTING_CONFIGURATION"
    assert sim.request("GET", "network") == []
    listed = wait_for(lambda: sim.request("GET", "network"), what="the joined network")
    assert time.monotonic() - joined_at >= 0.6
    assert [n["id"] for n in listed] == [new_id] and listed[0]["status"] == "OK"
    assert listed[0]["name"] and len(listed[0]["assignedAddresses"]) == 2
    assert authed(sim, "DELETE", "network/" + new_id) == (200, "{}")
    assert sim.request("GET", "network") == []
    assert authed(sim, "DELETE", "network/" + new_id) == (404, "")
    assert authed(sim, "GET", "network/" + new_id) == (404, "")


def test_reconnect_body_restores_the_saved_settings(demo):
    office = demo.request("GET", "network/" + OFFICE)
    assert authed(demo, "DELETE", "network/" + OFFICE)[0] == 200
    settings = json.dumps({**office, "allowDNS": False, "name": "office-saved"})
    assert authed(demo, "POST", "network/" + OFFICE, settings.encode())[0] == 200
    again = demo.request("GET", "network/" + OFFICE)
    assert again["name"] == "office-saved" and again["allowDNS"] is False
    assert again["routes"] == office["routes"] and again["status"] == "OK"


def test_paths_are_taken_as_received(demo):
    assert authed(demo, "GET", "network/..%2Fstatus") == (404, "")
    assert authed(demo, "GET", "network/../status")[0] == 404
    assert authed(demo, "GET", "status?x=1")[0] == 404
    assert demo.requests()[0]["path"] == "network/..%2Fstatus"


def test_override_answers_then_runs_out(demo):
    demo.request("POST", "_sim/override", {"path": "status", "method": "GET", "status": 200,
                                           "body": "not json", "times": 2})
    demo.request("POST", "_sim/override", {"path": "network", "status": 401})
    assert authed(demo, "GET", "status") == (200, "not json")
    assert authed(demo, "POST", "status", b"{}") == (404, "")  # other method: no match
    assert authed(demo, "GET", "status") == (200, "not json")
    assert json.loads(authed(demo, "GET", "status")[1])["version"] == "1.14.2"
    assert authed(demo, "GET", "network") == (401, "")
    assert raw(demo, "GET", "status", headers={"X-QX7-Auth": "wrong"}) == (401, "")
    demo.request("DELETE", "_sim/override")
    assert authed(demo, "GET", "network")[0] == 200


def test_override_body_size_gives_that_many_bytes_of_json(demo):
    for size in (0, 1, 2, 5, 6, 10 * 1024 * 1024 + 1):
        demo.request("POST", "_sim/override", {"path": "peer", "body_size": size, "times": 1})
        status, body = authed(demo, "GET", "peer")
        assert status == 200 and len(body.encode()) == size
        if size:
            json.loads(body)


def test_hanging_override_does_not_block_other_requests(demo):
    demo.request("POST", "_sim/override", {"path": "status", "hang": True})
    hung = socket.create_connection(("127.0.0.1", demo.port))
    try:
        hung.sendall(f"GET /status HTTP/1.1\r\nHost: x\r\nX-QX7-Auth: {TOKEN}\r\n\r\n".encode())
        wait_for(lambda: any(r["path"] == "status" for r in demo.requests()), what="the request")
        assert authed(demo, "GET", "network")[0] == 200
        hung.settimeout(0.5)
        with pytest.raises(socket.timeout):
            hung.recv(1)  # neither answered nor closed
    finally:
        hung.close()
    assert demo.requests()[0] == {"method": "GET", "path": "status", "body": "", "auth_ok": True,
                                  "status": 0}


def test_control_api_shapes_the_state(demo):
    demo.request("PUT", "_sim/network/ffff000000000001", {"name": "extra", "status": "OK"})
    assert demo.request("GET", "network/ffff000000000001") == \
        {"id": "ffff000000000001", "name": "extra", "status": "OK"}
    demo.request("DELETE", "_sim/network/" + OFFICE)
    assert OFFICE not in [n["id"] for n in demo.request("GET", "network")]
    demo.request("POST", "_sim/status", {"address": "ABCDEF0123", "version": "2.0.0"})
    status = demo.request("GET", "status")
    assert (status["address"], status["version"]) == ("ABCDEF0123", "2.0.0")
    demo.request("POST", "_sim/reject_all", {"enabled": True})
    assert authed(demo, "GET", "network") == (401, "")
    demo.request("POST", "_sim/reject_all", {"enabled": False})
    assert authed(demo, "GET", "network")[0] == 200


def test_keep_alive_serves_several_requests_on_one_connection(demo):
    conn = http.client.HTTPConnection("127.0.0.1", demo.port, timeout=5)
    try:
        for path in ("status", "network", "missing", "status"):
            conn.request("GET", "/" + path, headers={"X-QX7-Auth": TOKEN})
            response = conn.getresponse()
            response.read()
            assert response.status == (404 if path == "missing" else 200)
            if response.status == 200:
                assert response.getheader("Content-Type") == "application/json"
    finally:
        conn.close()


def test_expect_100_continue_is_answered_before_the_body_is_sent(demo):
    body = json.dumps({"allowDNS": False}).encode()
    with socket.create_connection(("127.0.0.1", demo.port), timeout=5) as conn:
        conn.sendall(f"POST /network/{OFFICE} HTTP/1.1\r\nHost: x\r\nX-QX7-Auth: {TOKEN}\r\n"
                     f"Content-Length: {len(body)}\r\nExpect: 100-continue\r\n\r\n".encode())
        assert conn.recv(100).startswith(b"HTTP/1.1 100 Continue\r\n")
        conn.sendall(body)
        assert conn.recv(100).startswith(b"HTTP/1.1 200 OK\r\n")
    assert demo.request("GET", "network/" + OFFICE)["allowDNS"] is False


@pytest.mark.parametrize("args", [
    [],
    ["--token", "t", "--scenario", "nope"],
    ["--token", "t", "--port", "65536"],
    ["--token", "t", "--join-delay-ms", "-1"],
    ["--token", "t", "--bogus"],
    ["--port"],
])
def test_usage_errors_exit_with_status_2(args):
    result = subprocess.run([VELMORA_SIM, *args], capture_output=True, text=True, timeout=10)
    assert result.returncode == 2 and result.stdout == "" and "usage" in result.stderr


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_signal_ends_it_with_status_0(start_sim, sig):
    sim = start_sim("--port", "0", "--token", TOKEN)
    sim.proc.send_signal(sig)
    assert sim.proc.wait(5) == 0
