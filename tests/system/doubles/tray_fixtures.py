"""pytest fixtures of the tray system tests (import them into a test module)."""

import os
import subprocess

import pytest

from .tray_session import TraySession

VELMORA_UI = os.environ.get("VELMORA_UI", "")
X11_SOCKETS = "/tmp/.X11-unix"


@pytest.fixture(scope="session", autouse=True)
def private_x11_sockets():
    """Gives this test process's mount namespace its own X socket directory.

    /tmp is shared by every namespace, and an X server in another PID
    namespace takes a lock file whose PID it cannot see for a stale one: it
    then reuses the display number and replaces the socket of a running
    server. With a private socket directory a display number taken twice is
    harmless."""
    if os.environ.get("VELMORA_NS") != "1":
        yield
        return
    os.makedirs(X11_SOCKETS, mode=0o1777, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "velmora-x11", X11_SOCKETS],
                   check=True)
    yield
    subprocess.run(["umount", "-l", X11_SOCKETS], check=False)


@pytest.fixture
def tray_session(desktop, home, tmp_path):
    """Factory: tray_session(wrapper=(), unset=()) starts the real tray with its own
    HOME and TMPDIR on the private desktop, beside the panel and notification
    doubles. Everything is stopped at the end of the test."""
    sessions = []

    def start(wrapper=(), wait_for_item=True, unset=()):
        tmpdir = tmp_path / "tmp"
        tmpdir.mkdir(exist_ok=True)
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": str(home),
            "LANG": "C.UTF-8",
            "TMPDIR": str(tmpdir),
            **desktop.env(),
        }
        for name in unset:
            env.pop(name, None)
        session = TraySession(VELMORA_UI, env, tmp_path, wrapper)
        sessions.append(session)
        return session.start(wait_for_item)

    yield start
    for session in sessions:
        session.stop()
