"""The Join and About window processes, driven through a real X display
with xdotool: what they answer on standard output and how they end."""

import subprocess
import time

import pytest

from conftest import base_env, run_ui
from windows_helpers import (atspi, find_window, focus, press, press_focused, request_close,
                             screenshot, start_window, type_text, xdotool)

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
        time.sleep(0.5)  # let the last keystroke be drawn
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
    rc, out, err = finish(proc)
    assert (rc, out) == (0, b""), err.decode(errors="replace")


def test_join_without_display_fails_silently(home):
    result = run_ui(["join_prompt"], base_env(home))
    assert result.returncode != 0
    assert result.stdout == b""


def test_about_shows_and_ok_ends_with_0(desktop, env):
    proc = start_window(["about", "9.9.9"], env)
    try:
        wid = find_window(desktop, ABOUT_TITLE)
        focus(desktop, wid)
        time.sleep(0.5)
        screenshot(desktop, "about")
        press(desktop, wid, "Return")  # into the read-only text: nothing happens
        time.sleep(0.3)
        assert proc.poll() is None
        # The text takes the focus first; Ctrl+Tab leaves it for Ok.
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


def test_join_through_accessibility_tools(desktop, env):
    """Screen readers and AT-SPI tools find the labelled entry and the
    buttons, see Join disabled until the ID is complete, and can click it."""
    env = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
    proc = start_window(["join_prompt"], env)
    try:
        find_window(desktop, JOIN_TITLE)
        entry = ("text", "Enter 16-digit Network ID to Join:")
        join = ("push button", "Join")
        before, cancel, after = atspi(desktop, "velmora-ui", [
            ["describe", *join],
            ["describe", "push button", "Cancel"],
            ["set_text", *entry, "A1B2-C3D4-E5F6-0718"],
        ])
        assert before["sensitive"] is False
        assert cancel["sensitive"] is True
        assert after["text"] == "a1b2c3d4e5f60718"
        assert atspi(desktop, "velmora-ui", [["describe", *join]])[0]["sensitive"] is True
        atspi(desktop, "velmora-ui", [["click", *join]])
        rc, out, _ = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (rc, out) == (0, b"!!!JOINa1b2c3d4e5f60718\n")


@pytest.mark.parametrize("args, version_line", [
    (["about"], "Velmora ???"),
    (["about", ""], "Velmora "),
    (["about", "9.9.9", "extra"], "Velmora 9.9.9"),
])
def test_about_text_through_accessibility_tools(desktop, env, args, version_line):
    env = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
    proc = start_window(args, env)
    try:
        find_window(desktop, ABOUT_TITLE)
        text, = atspi(desktop, "velmora-ui", [["describe", "text", ABOUT_TITLE]])
        lines = text["text"].split("\n")
        assert lines[:4] == ["", version_line, "Desktop System Tray UI", lines[3]]
        assert lines[3].startswith("Copyright")
        atspi(desktop, "velmora-ui", [["click", "push button", "Ok"]])
        rc, out, _ = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (rc, out) == (0, b"")


@pytest.mark.parametrize("args, title, typed", [
    (["join_prompt"], JOIN_TITLE, "a1b2c3d4e5f60718"),  # even with Join enabled
    (["join_prompt"], JOIN_TITLE, ""),
    (["about", "9.9.9"], ABOUT_TITLE, ""),  # the read-only text has the focus
], ids=["join-complete-id", "join-empty", "about"])
def test_escape_closes_the_window_without_an_answer(desktop, env, args, title, typed):
    proc = start_window(args, env)
    try:
        wid = find_window(desktop, title)
        focus(desktop, wid)
        if typed:
            type_text(desktop, wid, typed)
        press_focused(desktop, "Escape")
        rc, out, _ = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (rc, out) == (0, b"")


def test_return_in_the_entry_presses_join_once_it_is_enabled(desktop, env):
    proc, wid = open_join(desktop, env)
    try:
        # 15 digits: Join is disabled and Return does nothing, so the window
        # is still there for the 16th digit, after which Return joins.
        type_text(desktop, wid, "A1B2C3D4E5F6071")
        press(desktop, wid, "Return")
        type_text(desktop, wid, "8")
        press_focused(desktop, "Return")
        rc, out, _ = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (rc, out) == (0, b"!!!JOINa1b2c3d4e5f60718\n")


def window_properties(desktop, wid):
    result = subprocess.run(["xprop", "-display", desktop.display, "-id", wid, "WM_CLASS",
                             "_NET_WM_ICON"], capture_output=True, text=True, timeout=15)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("args, title", [(["join_prompt"], JOIN_TITLE), (["about"], ABOUT_TITLE)],
                         ids=["join", "about"])
def test_windows_carry_the_application_class_and_icon(desktop, env, args, title):
    proc = start_window(args, env)
    try:
        wid = find_window(desktop, title)
        props = window_properties(desktop, wid)
        request_close(desktop, wid)
        finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    # The desktop entry's id (and its StartupWMClass), so docks and window
    # lists find the entry and its icon; and the tray's artwork at 128 x 128.
    assert 'WM_CLASS(STRING) = "io.velmora.VelmoraUI", "io.velmora.VelmoraUI"' in props
    assert "Icon (128 x 128)" in props, props


def test_join_and_about_for_screen_readers_and_the_keyboard(desktop, env):
    """Both are dialogs; the Join window says why Join waits, keeps it in
    the focus order (greyed), and Alt+J joins once the ID is complete;
    About reads from its first line; names carry no padding."""
    env = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
    proc, wid = open_join(desktop, env)
    try:
        entry = ("text", "Enter 16-digit Network ID to Join:")
        dialog, field, join = atspi(desktop, "velmora-ui", [
            ["describe", "dialog", JOIN_TITLE], ["describe", *entry],
            ["describe", "push button", "Join"]])
        assert dialog["role"] == "dialog"
        assert field["description"] == "0 of 16 digits entered; Join needs all 16."
        assert (join["sensitive"], join["focusable"]) == (False, True)
        assert join["description"] == field["description"]
        hint, = atspi(desktop, "velmora-ui", [["describe", "label", field["description"]]])
        # The line under the entry.
        assert hint["extents"][1] > atspi(desktop, "velmora-ui", [["describe", *entry]])[0][
            "extents"][1]
        type_text(desktop, wid, "a1b2c3d4e5f6071")
        press(desktop, wid, "Tab", "Tab")  # over Cancel to the greyed Join
        join, = atspi(desktop, "velmora-ui", [["describe", "push button", "Join"]])
        assert (join["focused"], join["sensitive"]) == (True, False)
        assert join["description"] == "15 of 16 digits entered; Join needs all 16."
        press(desktop, wid, "Return")  # does nothing yet
        # Back in the entry, which selects its text.
        press(desktop, wid, "shift+Tab", "shift+Tab", "End")
        type_text(desktop, wid, "8")
        field, join = atspi(desktop, "velmora-ui", [["describe", *entry],
                                                    ["describe", "push button", "Join"]])
        assert field["description"] == "All 16 digits entered."
        assert join["sensitive"] and join["keys"][0].startswith("<Alt>j"), join
        press_focused(desktop, "alt+j")
        rc, out, _ = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (rc, out) == (0, b"!!!JOINa1b2c3d4e5f60718\n")

    proc = start_window(["about", "9.9.9"], env)
    try:
        focus(desktop, find_window(desktop, ABOUT_TITLE))
        dialog, text, ok = atspi(desktop, "velmora-ui", [
            ["describe", "dialog", ABOUT_TITLE], ["describe", "text", ABOUT_TITLE],
            ["describe", "push button", "Ok"]])
        assert text["caret"] == 0 and text["focused"], text
        assert ok["keys"][0].startswith("<Alt>o"), ok
        press_focused(desktop, "alt+o")
        rc, out, _ = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert (rc, out) == (0, b"")


@pytest.mark.parametrize("args, title", [(["join_prompt"], JOIN_TITLE), (["about"], ABOUT_TITLE)],
                         ids=["join", "about"])
def test_windows_fit_a_1280_by_800_screen_with_large_text(desktop, env, args, title):
    proc = start_window(args, {**env, "GDK_DPI_SCALE": "2"})
    try:
        wid = find_window(desktop, title)
        time.sleep(0.5)  # drawn at its size
        geometry = xdotool(desktop, "getwindowgeometry", wid)
        screenshot(desktop, f"{args[0]}-large-text")
        request_close(desktop, wid)
        finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    width, height = map(int, geometry.split("Geometry:")[1].split()[0].split("x"))
    assert width <= 1280 and height <= 800, geometry
