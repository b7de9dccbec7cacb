"""Start-up of the tray: no display is fatal, GDK never probes OpenGL, and a
tray started before the panel ends up in it."""

import os
import subprocess

from conftest import base_env, needs_namespace, run_ui, wait_for
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service

pytestmark = needs_namespace

TOKEN = "tray-startup-token"
GL_LIBRARIES = ("libGL", "libEGL", "libGLX", "_dri.so", "libLLVM", "libgallium")


def test_no_display_is_fatal_with_status_101(home, tmp_path, service_home, desktop):
    env = {**base_env(home, tmp_path), "DBUS_SESSION_BUS_ADDRESS": desktop.bus_address}
    result = run_ui([], env)
    assert result.returncode == 101
    assert b"tray_init() failed, unable to create system tray!\n" in result.stderr


def test_gdk_does_not_probe_opengl_unless_the_user_asks(tray_session, service_home):
    tray = tray_session(unset=("GDK_GL",))
    tray.wait_waiting_menu()
    with open(f"/proc/{tray.pid}/maps") as f:
        mapped = f.read()
    assert [lib for lib in GL_LIBRARIES if lib in mapped] == []
    assert os.path.exists(f"/proc/{tray.pid}")


def test_a_tray_started_before_the_panel_ends_up_in_it(tray_session, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session(panel=False)
    # With no panel yet the indicator shows an icon window of its own.
    try:
        wait_for(lambda: subprocess.run(["xdotool", "search", "--class", "tray-id"], env=tray.env,
                                        capture_output=True, timeout=10).returncode == 0,
                 timeout=30, what="the indicator's own icon window")
    except AssertionError as e:
        raise AssertionError(f"{e}; tray exit status {tray.proc.poll()}, output:\n"
                             f"{tray.output()}") from None

    tray.start_panel()
    tray.panel.wait_for_item(timeout=15)
    root = tray.wait_full_menu(timeout=15)
    assert root.find(OFFICE_ROW, "Allow Default Router Override").toggle_type == "checkmark"
    tray.click(OFFICE_ROW, "Allow Default Router Override")
    wait_for(lambda: any(r["method"] == "POST" and r["path"].lstrip("/") == f"network/{OFFICE}"
                         for r in sim.requests()), timeout=10, what="the option's POST")
    assert tray.proc.poll() is None
    assert "CRITICAL" not in tray.output()
