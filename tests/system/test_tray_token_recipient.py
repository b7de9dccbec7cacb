"""The token goes only to the service: a listener of another local user on
the service's port gets not one byte, and the tray waits for the service;
a service run by the tray's user, or by the owner of the service's
directory, is talked to."""

import json
import os
import subprocess
import threading

import pytest

from conftest import SERVICE_HOME, base_env, needs_namespace, wait_for
from doubles.processes import stop_process
from doubles.tray_fixtures import start_demo_service
from doubles.tray_session import PYTHON, is_waiting_menu
from windows_helpers import find_window, start_window

pytestmark = needs_namespace

TOKEN = "tray-token-recipient-token"
STRANGER = 65534  # nobody: neither root, nor the tray's user, nor the service's directory's owner
LISTENER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doubles", "listener.py")


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


class StrangersListener:
    """doubles/listener.py on the service's port, run as another user; keeps
    what each connection sent."""

    def __init__(self, uid, port=9993):
        self.proc = subprocess.Popen([*as_user(uid), PYTHON, LISTENER, "--port", str(port)],
                                     stdout=subprocess.PIPE, text=True, env={"PATH": "/usr/bin:/bin"})
        if self.proc.stdout.readline().strip() != "listener ready":
            self.proc.kill()
            raise RuntimeError("the listener did not start")
        self.received = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.received.append(json.loads(line)["received"])

    def stop(self):
        stop_process(self.proc)


@pytest.fixture
def strangers_listener():
    started = []

    def start(uid, port=9993):
        listener = StrangersListener(uid, port)
        started.append(listener)
        return listener

    yield start
    for listener in started:
        listener.stop()


@pytest.fixture
def service_home_owner(service_home):
    """Hands the service's directory to a uid for the test, then back to root."""
    yield lambda uid: os.chown(service_home, uid, uid)
    os.chown(service_home, 0, 0)


def test_a_strangers_listener_on_the_service_port_gets_no_byte(
        tray_session, start_sim, service_home, strangers_listener):
    # The service's files are there, the service is not: another user has
    # taken its port.
    with open(os.path.join(service_home, "authtoken.secret"), "w") as f:
        f.write(TOKEN + "\n")
    stranger = strangers_listener(STRANGER)

    tray = tray_session()
    tray.wait_waiting_menu()
    wait_for(lambda: len(stranger.received) >= 4, timeout=20,
             what="the tray trying the service's port in two synchronisations")
    assert [received for received in stranger.received if received] == []
    assert is_waiting_menu(tray.menu())

    # The stand-in run by the tray's own user is the service.
    stranger.stop()
    start_demo_service(start_sim, service_home, TOKEN)
    tray.wait_full_menu(timeout=15)
    assert [received for received in stranger.received if received] == []


def test_a_service_run_by_the_owner_of_its_directory_is_trusted(
        tray_session, start_sim, service_home_owner):
    service_home_owner(STRANGER)
    start_sim("--port", "9993", "--token", TOKEN, "--service-home", SERVICE_HOME, "--scenario",
              "demo", wrapper=as_user(STRANGER))
    tray = tray_session()
    tray.wait_full_menu(timeout=15)


def test_the_chat_sends_no_byte_to_a_strangers_listener_on_the_hub_port(
        desktop, home, start_sim, service_home, strangers_listener):
    # The service is there; the hub port it reports has been taken by
    # another user. The handshake's URL and the first message carry the token.
    sim = start_demo_service(start_sim, service_home, TOKEN)
    sim.request("POST", "_sim/override", {"path": "app/api/webrtc-config", "method": "GET",
                                          "body": json.dumps({"zuzuvuPort": 9996})})
    stranger = strangers_listener(STRANGER, port=9996)
    chat = start_window(["secure_chat"], {**base_env(home), **desktop.env()})
    try:
        find_window(desktop, "Velmora")
        wait_for(lambda: len(stranger.received) >= 2, timeout=20,
                 what="two connection attempts at the stranger's listener")
    finally:
        stop_process(chat)
    assert set(stranger.received) == {""}
