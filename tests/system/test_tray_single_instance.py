"""One tray per desktop session: a second tray started in the same session
says so, has the running tray show its menu in a window and ends at once
with status 0, before it touches the service; the
window modes and the token copy are not affected; trays of different
sessions (different session buses) both run."""

import os

from conftest import Desktop, base_env, needs_namespace, run_ui, wait_for
from doubles.tray_fixtures import start_demo_service
from doubles.tray_session import TraySession, process_alive
from windows_helpers import find_window, request_close, start_window

pytestmark = needs_namespace

TOKEN = "single-instance-token"
NOTICE = b"Velmora UI is already running in this session.\n"


def test_second_tray_in_the_session_exits_0_at_once(tray_session, start_sim, service_home,
                                                    desktop, tmp_path):
    start_demo_service(start_sim, service_home, TOKEN)
    first = tray_session()
    first.wait_full_menu()

    # The second tray's own HOME and TMPDIR: nothing may be looked up or
    # written there (no token search, no icon file), and no sudo run.
    second_home = tmp_path / "second-home"
    second_tmp = tmp_path / "second-tmp"
    bin_dir = tmp_path / "bin"
    for d in (second_home, second_tmp, bin_dir):
        d.mkdir()
    (bin_dir / "sudo").write_text(f"#!/bin/sh\ntouch '{tmp_path}/sudo-ran'\n")
    (bin_dir / "sudo").chmod(0o755)
    env = {**base_env(second_home, second_tmp), **desktop.env(),
           "PATH": f"{bin_dir}:/usr/bin:/bin"}
    result = run_ui([], env)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", NOTICE)
    # Started from the menu there is no terminal: the running tray shows its
    # menu in a window instead, and says nothing more.
    find_window(desktop, "Velmora UI")
    assert not [b for b in first.bodies() if "already running" in b]
    assert os.listdir(second_tmp) == []
    assert not (second_home / ".velMoraAuthToken").exists()
    assert not (tmp_path / "sudo-ran").exists()

    # The first tray goes on as before.
    assert process_alive(first.pid)
    first.click("Quit Velmora UI ")
    assert first.wait_exit() == 0


def test_window_modes_and_token_copy_run_beside_a_tray(tray_session, start_sim, service_home,
                                                       desktop, tmp_path):
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    target = tmp_path / "target-home"
    target.mkdir()
    result = run_ui(["copy_authtoken", str(target)], {**base_env(target), **desktop.env()})
    assert result.returncode == 0
    assert (target / ".velMoraAuthToken").read_text() == TOKEN

    about = start_window(["about"], {**base_env(target), **desktop.env(), "GDK_GL": "disable"})
    try:
        wid = find_window(desktop, "About Velmora UI")
        request_close(desktop, wid)
        assert about.wait(timeout=15) == 0
    finally:
        if about.poll() is None:
            about.kill()
    assert process_alive(tray.pid)


def test_trays_of_different_sessions_both_run(tray_session, start_sim, service_home, tmp_path):
    start_demo_service(start_sim, service_home, TOKEN)
    first = tray_session()
    first.wait_full_menu()
    other_desktop = Desktop()
    other_dir = tmp_path / "other"
    other_dir.mkdir()
    (other_dir / "home").mkdir()
    other = TraySession(os.environ["VELMORA_UI"],
                        {**base_env(other_dir / "home", other_dir), **other_desktop.env()},
                        other_dir)
    try:
        other.start()
        other.wait_full_menu()
        assert process_alive(first.pid) and process_alive(other.pid)
        wait_for(lambda: first.menu() is not None, what="the first tray's menu")
    finally:
        other.stop()
        other_desktop.close()
