"""A blind user on a real XFCE desktop (xfwm4, xfce4-panel, xfce4-notifyd on
Xvfb) with Orca, and the keyboard alone: Orca reads the Join window's prompt
and why Join is not possible yet, a new chat message as it arrives while
the user writes, and a network's status from the tray's menu. What Orca
says is read from its speech log."""

import os
import subprocess

import pytest

from conftest import BUILD_DIR, VELMORA_UI, base_env, needs_namespace
from desktops.common import LAB, OFFICE, reads_as, wait_until
from desktops.xfce import NOTIFYD_APPS, XfceDesktop
from doubles.screen_reader import ScreenReader
from doubles.tray_fixtures import start_demo_service

pytestmark = needs_namespace

TOKEN = "desktop-screen-reader-token"
APP = ("velmora-ui",)


@pytest.fixture
def xfce(tmp_path, home):
    desktop = XfceDesktop(tmp_path, home)
    yield desktop
    desktop.close()


@pytest.fixture
def orca(xfce, home, tmp_path):
    xfce.start()
    reader = ScreenReader(xfce.env, home, tmp_path)
    yield reader
    reader.close()


def window_env(xfce, home):
    env = {**base_env(home), **xfce.env}
    env.pop("NO_AT_BRIDGE", None)
    return env


def keep_speech(orca, name):
    """What Orca said, beside the screenshots, for the reader of the run."""
    directory = os.path.join(BUILD_DIR or ".", "screenshots")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, f"{name}-speech.txt"), "w") as f:
        f.write("\n".join(orca.said()) + "\n")


def xdotool(xfce, *args):
    subprocess.run(["xdotool", *args], env=xfce.env, check=True, timeout=30)


def keys(xfce, *names):
    """Keys pressed on the keyboard (XTEST), into the focused window."""
    xdotool(xfce, "key", "--delay", "150", *names)


def type_text(xfce, text):
    xdotool(xfce, "type", "--delay", "60", text)


def test_orca_reads_the_join_prompt_and_why_join_waits(xfce, orca, home):
    join = xfce.processes.start("join", [VELMORA_UI, "join_prompt"], window_env(xfce, home))
    # The dialog and its prompt, then the entry by its label.
    orca.wait_said(lambda s: s.startswith("Join Carnelux Network dialog"), what="the dialog")
    orca.wait_said(lambda s: s == "Enter 16-digit Network ID to Join: text.", what="the entry")
    type_text(xfce, "a1b2c3d4e5f6071")
    orca.wait_said(lambda s: s == "15 of 16 digits entered; Join needs all 16.",
                   what="the count of digits")
    # Tab reaches Join while it waits, and Orca tells why.
    mark = orca.mark()
    keys(xfce, "Tab", "Tab")
    orca.wait_said(lambda s: s == "Join push button grayed.", since=mark, what="Join greyed")
    orca.wait_said(lambda s: s == "15 of 16 digits entered; Join needs all 16.", since=mark,
                   what="why Join waits")
    keys(xfce, "shift+Tab", "shift+Tab", "End")  # back in the entry, which selects its text
    type_text(xfce, "8")
    orca.wait_said(lambda s: s == "All 16 digits entered.", what="the complete ID")
    xfce.screenshot("desktop-screen-reader-join.png")
    keep_speech(orca, "desktop-screen-reader-join")
    keys(xfce, "alt+j")  # the access key of Join
    assert join.wait(15) == 0
    assert "!!!JOINa1b2c3d4e5f60718\n" in xfce.processes.log("join")


def test_orca_speaks_a_new_message_while_the_user_writes(xfce, orca, home, start_sim,
                                                        service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    xfce.processes.start("chat", [VELMORA_UI, "secure_chat"], window_env(xfce, home))
    wait_until(lambda: xfce.accessibility.wait_object(APP, "push button", "Send")["sensitive"],
               60, what="Send enabled")
    # The keyboard alone: Tab until the message box has the focus.
    for _ in range(8):
        mark = orca.mark()
        keys(xfce, "Tab")
        said = orca.wait_said(lambda s: s.endswith(("text.", "button.", "combo box.")) or
                              "combo box" in s, since=mark, what="the next control")
        if said.startswith("Message text"):
            break
    else:
        pytest.fail(f"Tab never reached the message box: {orca.said()}")
    type_text(xfce, "hello")
    mark = orca.mark()
    keys(xfce, "ctrl+Return")  # sends; Alice answers at once
    answer = orca.wait_said(lambda s: "Alice: Got it: hello" in s, since=mark,
                            what="Alice's answer spoken")
    xfce.screenshot("desktop-screen-reader-chat.png")
    # Tab leaves the message box (no tab character goes into it).
    mark = orca.mark()
    keys(xfce, "Tab")
    orca.wait_said(lambda s: s.startswith("Send push button"), since=mark, what="Send next")
    # A message from a contact whose conversation is not shown: a
    # notification, which xfce4-notifyd shows (Orca 43 does not read its
    # bubbles), and which the window tells Orca as it has the focus.
    mark = orca.mark()
    sim.request("POST", "_sim/hub/push", {"message": {
        "type": "chat_message", "networkId": OFFICE, "senderId": "b0b5eed123",
        "senderName": "bob", "body": "are you there?", "at": 0}})
    orca.wait_said(lambda s: "New message from bob on office" in s, since=mark,
                   what="the notification of bob's message")
    assert xfce.accessibility.wait_object(NOTIFYD_APPS, "label", "New message from bob on office")
    keep_speech(orca, "desktop-screen-reader-chat")
    assert answer


def test_orca_reads_a_networks_status_in_the_menu(xfce, orca, home, start_sim, service_home,
                                                 tmp_path):
    start_demo_service(start_sim, service_home, TOKEN)
    tmpdir = tmp_path / "tray-tmp"
    tmpdir.mkdir()
    env = {**xfce.env, "TMPDIR": str(tmpdir), "NO_AT_BRIDGE": "1"}
    xfce.processes.start("velmora-ui", [VELMORA_UI], env)
    top = xfce.open_tray_menu()
    # The network's row tells its status before it is opened.
    lab_row = next(r["name"] for r in top.rows if r["name"].startswith(LAB))
    assert lab_row == f"{LAB} lab, Status: REQUESTING_CONFIGURATION"
    # Down to the lab network, into it, down to its status: each step said.
    for _ in range(12):
        mark = orca.mark()
        keys(xfce, "Down")
        said = orca.wait_said(lambda s: True, since=mark, what="the next row")
        if said.startswith(LAB):
            break
    else:
        pytest.fail(f"Down never reached the lab network: {orca.said()}")
    keys(xfce, "Right")
    for _ in range(16):
        mark = orca.mark()
        keys(xfce, "Down")
        said = orca.wait_said(lambda s: True, since=mark, what="the next row")
        if reads_as(said, "Status: REQUESTING_CONFIGURATION") or "REQUESTING" in said:
            break
    else:
        pytest.fail(f"Down never reached the status row: {orca.said()}")
    xfce.screenshot("desktop-screen-reader-menu.png")
    keep_speech(orca, "desktop-screen-reader-menu")
    assert said.startswith("Status: REQUESTING_CONFIGURATION")
