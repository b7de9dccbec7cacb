"""pytest fixtures of the tray system tests (import them into a test module)."""

import os

import pytest

from .tray_session import TraySession

VELMORA_UI = os.environ.get("VELMORA_UI", "")

# The demo scenario's connected network and its row in the tray menu.
OFFICE = "8056c2e21c000001"
OFFICE_ROW = f"{OFFICE}\toffice  "


def start_demo_service(start_sim, service_home, token):
    """The stand-in with its demo scenario on the real port, its token and
    port files in the (private) service home: the tray finds it as it finds
    the real service."""
    return start_sim("--port", "9993", "--token", token, "--service-home", service_home,
                     "--scenario", "demo")


@pytest.fixture(scope="session")
def private_x11_sockets():
    """Kept for the modules that import it: tests/system/in-namespace now
    gives every test namespace its own X socket directory."""
    yield


@pytest.fixture
def tray_session(desktop, home, tmp_path):
    """Factory: tray_session(wrapper=(), unset=(), notification_capabilities=("body",),
    extra_env={}) starts the real tray with its own HOME and TMPDIR on the
    private desktop, beside the panel and notification doubles. Everything is
    stopped at the end of the test."""
    sessions = []

    def start(wrapper=(), wait_for_item=True, unset=(), notification_capabilities=("body",),
              notification_args=(), panel=True, extra_env=None):
        tmpdir = tmp_path / "tmp"
        tmpdir.mkdir(exist_ok=True)
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": str(home),
            "LANG": "C.UTF-8",
            "TMPDIR": str(tmpdir),
            **desktop.env(),
            **(extra_env or {}),
        }
        for name in unset:
            env.pop(name, None)
        session = TraySession(VELMORA_UI, env, tmp_path, wrapper, notification_capabilities,
                              notification_args)
        sessions.append(session)
        return session.start(wait_for_item, panel)

    yield start
    for session in sessions:
        session.stop()
