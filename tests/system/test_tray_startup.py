"""Start-up of the tray: no display is fatal, and GDK never probes OpenGL."""

import os

from conftest import base_env, needs_namespace, run_ui  # noqa: F401
from doubles.tray_fixtures import tray_session  # noqa: F401

pytestmark = needs_namespace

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
