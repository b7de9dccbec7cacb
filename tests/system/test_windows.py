"""The Join and About window processes, driven through a real X display
with xdotool: what they answer on standard output and how they end."""

import os
import subprocess

import pytest

from conftest import base_env, run_ui, wait_for
from windows_helpers import (find_window, focus, press, request_close, screenshot, start_window,
                             type_text, xdotool)

JOIN_TITLE = "Join Carnelux Network"
ABOUT_TITLE = "About Velmora UI"


@pytest.fixture
def env(desktop, home):
    return {**base_env(home), **desktop.env()}


def finish(proc, timeout=15):
    out, err = proc.communicate(timeout=timeout)
    return proc.returncode, out, err


def open_join(desktop, env):
    proc = start_window(["join_prompt"], env)
    try:
        wid = find_window(desktop, JOIN_TITLE)
        focus(desktop, wid)
    except Exception:
        proc.kill()
        raise
    return proc, wid


@pytest.mark.parametrize("typed", ["A1B2C3D4E5F60718", " a1b2-c3d4-e5f6-0718 ", "a1b2c3d4e5f60718ffff"])
def test_join_answers_the_normalised_id_and_exits_0(desktop, env, typed):
    proc, wid = open_join(desktop, env)
    type_text(desktop, wid, typed)
    if typed == "A1B2C3D4E5F60718":
        screenshot(desktop, "join")
    # Focus moves from the entry over Cancel to Join, which is enabled now.
    press(desktop, wid, "Tab", "Tab", "Return")
    rc, out, _ = finish(proc)
    assert rc == 0
    assert out == b"!!!JOIN" + b"a1b2c3d4e5f60718" + b"\n"


def test_join_with_an_incomplete_id_stays_disabled(desktop, env):
    proc, wid = open_join(desktop, env)
    type_text(desktop, wid, "a1b2c3d4e5f6071")  # 15 digits: Join stays insensitive
    # The second Tab wraps past the disabled Join; Return then hits Cancel.
    press(desktop, wid, "Tab", "Return")
    rc, out, _ = finish(proc)
    assert (rc, out) == (0, b"")


def test_join_cancel_answers_nothing(desktop, env):
    proc, wid = open_join(desktop, env)
    type_text(desktop, wid, "a1b2c3d4e5f60718")
    press(desktop, wid, "Tab", "Return")  # Cancel
    rc, out, _ = finish(proc)
    assert (rc, out) == (0, b"")


def test_join_closed_by_the_window_manager_answers_nothing(desktop, env):
    proc, wid = open_join(desktop, env)
    type_text(desktop, wid, "a1b2c3d4e5f60718")
    request_close(desktop, wid)
    rc, out, _ = finish(proc)
    assert (rc, out) == (0, b"")


def test_join_window_destroyed_from_outside_answers_nothing(desktop, env):
    proc, wid = open_join(desktop, env)
    type_text(desktop, wid, "a1b2c3d4e5f60718")
    xdotool(desktop, "windowclose", wid)
    rc, out, _ = finish(proc)
    assert (rc, out) == (0, b"")


def test_join_without_display_fails_silently(home):
    result = run_ui(["join_prompt"], base_env(home))
    assert result.returncode != 0
    assert result.stdout == b""


def test_about_shows_and_ok_ends_with_0(desktop, env):
    proc = start_window(["about", "9.9.9"], env)
    try:
        wid = find_window(desktop, ABOUT_TITLE)
        focus(desktop, wid)
        screenshot(desktop, "about")
        # The read-only text takes the focus first; Tab reaches Ok.
        press(desktop, wid, "ctrl+Tab", "Return")
        rc, out, _ = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (rc, out) == (0, b"")


def test_about_closed_by_the_window_manager_ends_with_0(desktop, env):
    proc = start_window(["about"], env)
    wid = find_window(desktop, ABOUT_TITLE)
    request_close(desktop, wid)
    rc, out, _ = finish(proc)
    assert (rc, out) == (0, b"")


def test_about_without_display_reports_the_toolkit_error(home):
    result = run_ui(["about", "9.9.9"], base_env(home))
    assert result.returncode != 0
    assert result.stdout.startswith(b"libui init error: ")
    assert result.stdout.endswith(b"\n") and result.stdout.count(b"\n") == 1
