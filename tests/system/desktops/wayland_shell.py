"""What the tests of a shell that is its own Wayland compositor share: the
stand-in with its demo scenario on the real port, a session (its buses; the
session's X display is nobody's here), the application installed in the
user's data folder (desktops.application), the tray started as a Wayland
client, and the clipboard read with wl-paste."""

import os
import subprocess

from conftest import SERVICE_HOME, Sim, empty_service_home
from desktops.tray_on_shell import TOKEN, VELMORA_UI
from desktops.xsession import wait_until


def start_demo_sim(scenario="demo"):
    """The stand-in on the real port with `scenario` ("empty": a node with
    no network, so that nothing but what the test waits for is notified)."""
    empty_service_home()
    return Sim(["--port", "9993", "--token", TOKEN, "--service-home", SERVICE_HOME,
                "--scenario", scenario])


def start_tray(session, env, tmpdir, accessible=False):
    """The real tray as a client of the compositor in `env` (WAYLAND_DISPLAY
    set, no DISPLAY), its output in tray.log; with `accessible`, its
    accessibility bridge on (its windows read through AT-SPI)."""
    os.makedirs(tmpdir, exist_ok=True)
    env = {**env, "TMPDIR": str(tmpdir), "GDK_GL": "disable",
           "NO_AT_BRIDGE": "0" if accessible else "1"}
    assert "DISPLAY" not in env and env.get("WAYLAND_DISPLAY")
    return session.start("tray", [VELMORA_UI], env)


def read_selection(env, primary):
    """The text wl-paste reads from the session's clipboard (or primary
    selection), or None when it reads nothing."""
    out = subprocess.run(["wl-paste", "--no-newline", *(["--primary"] if primary else [])],
                         env=env, capture_output=True, timeout=20)
    return out.stdout.decode(errors="replace") if out.returncode == 0 else None


def wait_selection(env, text, primary=False, timeout=20):
    wait_until(lambda: read_selection(env, primary) == text, timeout,
               f"{text!r} in the {'primary selection' if primary else 'clipboard'}")
