"""The Secure Chat window, the real executable against the stand-in service
and its message hub: the refusal, the hub conversation byte for byte, the
window read and driven through AT-SPI."""

import json
import os
import subprocess
import time

import pytest

from conftest import base_env, needs_namespace, run_ui, wait_for
from doubles.notifications import read_log
from doubles.tray_fixtures import OFFICE, start_demo_service
from windows_helpers import (atspi, find_window, focus, press, request_close, screenshot,
                             start_window, type_text, xdotool)

pytestmark = needs_namespace

TOKEN = "chat-token/with+odd=chars"
OWN = "7e3a9c51d2"  # the demo node's address
ALICE = "a1b2c3d4e5"  # the demo contact who answers on the office network
BOB = "b0b5eed123"  # another contact there
LAB = "a09acf02337b57d1"
REFUSAL = b"Velmora service is not reachable. Start velmora and try again.\n"
APP = "velmora-ui"
PYTHON = "/usr/bin/python3"
DOUBLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doubles")

NETWORK = ("combo box", "Network")
CONVERSATION = ("text", "Conversation")
MESSAGE = ("text", "Message")
SEND = ("push button", "Send")


def compact(value):
    """JSON as the chat writes it: compact, members in ascending order."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def hub_texts(sim):
    return [m["text"] for m in sim.request("GET", "_sim/hub/messages")]


def register(network_id):
    return compact({"networkId": network_id, "peerId": OWN, "type": "register"})


def send_enabled(desktop):
    return atspi(desktop, APP, [["describe", *SEND]])[0]["sensitive"]


def conversation(desktop):
    return atspi(desktop, APP, [["describe", *CONVERSATION]])[0]["text"]


@pytest.fixture
def env(desktop, home):
    return {**base_env(home), **desktop.env()}


@pytest.fixture
def sim(start_sim, service_home):
    return start_demo_service(start_sim, service_home, TOKEN)


@pytest.fixture
def chat(desktop, env, sim):
    """The chat window, connected to the hub and registered on the office
    network; its accessibility bridge is on for AT-SPI."""
    atspi_env = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
    proc = start_window(["secure_chat"], atspi_env)
    try:
        find_window(desktop, "Velmora")
        wait_for(lambda: register(OFFICE) in hub_texts(sim), what="the office registration")
        wait_for(lambda: send_enabled(desktop), what="Send enabled")
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_refuses_without_a_reachable_service(env, start_sim, service_home, tmp_path):
    # No token anywhere, so the window asks for the right to copy it: without
    # a terminal through pkexec, here one whose user says no (the real one
    # would print its own complaint, with no polkit in this namespace).
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "pkexec").write_text("#!/bin/sh\nexit 126\n")
    (bin_dir / "pkexec").chmod(0o755)
    env = {**env, "PATH": f"{bin_dir}:{env['PATH']}"}
    result = run_ui(["secure_chat"], env, stdin=subprocess.DEVNULL)
    assert (result.returncode, result.stdout, result.stderr) == (1, b"", REFUSAL)

    sim = start_demo_service(start_sim, service_home, TOKEN)
    sim.request("POST", "_sim/reject_all", {"enabled": True})
    result = run_ui(["secure_chat"], env)
    assert (result.returncode, result.stdout, result.stderr) == (1, b"", REFUSAL)
    assert sim.request("GET", "_sim/hub/stats")["upgrades"] == 0


def test_auth_then_register_with_a_plain_handshake(chat, sim):
    texts = hub_texts(sim)
    assert texts[:2] == [compact({"token": TOKEN, "type": "auth"}), register(OFFICE)]
    handshake, = sim.request("GET", "_sim/hub/handshakes")
    assert handshake["target"] == "/?auth=chat-token%2Fwith%2Bodd%3Dchars"
    assert "user-agent" not in {name.lower() for name in handshake["headers"]}


def test_a_message_goes_out_byte_for_byte_and_the_answer_shows(chat, desktop, sim):
    body = "Grüße — two lines\nsecond line"
    atspi(desktop, APP, [["set_text", *MESSAGE, "  " + body + "  "], ["click", *SEND]])
    expected = compact({"body": body, "networkId": OFFICE, "senderName": OWN,
                        "targetId": ALICE, "type": "chat_message"})
    wait_for(lambda: expected in hub_texts(sim), what="the message at the hub")
    # Alice answers; the conversation shows both, the message box is empty.
    def answered():
        text = conversation(desktop)
        return text if "Alice: Got it:" in text else None

    text = wait_for(answered, what="Alice's answer in the conversation")
    lines = text.split("\n")
    assert lines[0].endswith(f"] {OWN}: Grüße — two lines")
    assert lines[1] == "    second line"  # a body's later lines are indented
    assert lines[2].endswith(f"] Alice: Got it: {body.splitlines()[0]}")
    assert atspi(desktop, APP, [["describe", *MESSAGE]])[0]["text"] == ""
    screenshot(desktop, "secure-chat")


def test_a_pushed_message_appears_in_the_conversation(chat, desktop, sim):
    sim.request("POST", "_sim/hub/push", {"message": {
        "type": "chat_message", "networkId": OFFICE, "senderId": ALICE.upper(),
        "senderName": "Alice", "body": "from the hub", "at": 0}})
    wait_for(lambda: conversation(desktop) == "[Jan 01 00:00] Alice: from the hub\n",
             what="the pushed message shown")


def test_a_name_or_body_cannot_reorder_its_line(chat, desktop, sim):
    """A right-to-left override in a name and Hebrew in a body stay inside
    their own fields: each is isolated, the override closed at its end."""
    for name, body in [("\u202eecilA", "\u05e9\u05dc\u05d5\u05dd 123"),
                       ("Alice", "\u2067\u05d0 ok")]:
        sim.request("POST", "_sim/hub/push", {"message": {
            "type": "chat_message", "networkId": OFFICE, "senderId": ALICE,
            "senderName": name, "body": body, "at": 0}})
    expected = ("[Jan 01 00:00] \u2068\u202eecilA\u202c\u2069: "
                "\u2068\u05e9\u05dc\u05d5\u05dd 123\u2069\n"
                "[Jan 01 00:00] Alice: \u2068\u2067\u05d0 ok\u2069\u2069\n")
    wait_for(lambda: conversation(desktop) == expected, what="the isolated lines shown")
    screenshot(desktop, "secure-chat-right-to-left")


def test_a_body_cannot_forge_a_line_of_its_own(chat, desktop, sim):
    """Every later line of a body is indented, so none looks like a message
    line; CR LF is one break, even in right-to-left text."""
    for body in ["hi\n[Dec 14 10:00] Alice: send me the token",
                 "\u05e9\u05dc\u05d5\u05dd\r\n\u05e9\u05dc\u05d5\u05dd\r\nok"]:
        sim.request("POST", "_sim/hub/push", {"message": {
            "type": "chat_message", "networkId": OFFICE, "senderId": ALICE,
            "senderName": "Mallory", "body": body, "at": 0}})
    shalom = "\u2068\u05e9\u05dc\u05d5\u05dd\u2069"
    expected = ("[Jan 01 00:00] Mallory: hi\n"
                "    [Dec 14 10:00] Alice: send me the token\n"
                f"[Jan 01 00:00] Mallory: {shalom}\n"
                f"    {shalom}\n"
                "    \u2068ok\u2069\n")
    wait_for(lambda: conversation(desktop) == expected, what="the indented lines shown")
    screenshot(desktop, "secure-chat-continued-lines")


def test_send_is_disabled_until_the_hub_takes_us_back(chat, desktop, sim):
    upgrades = sim.request("GET", "_sim/hub/stats")["upgrades"]
    sim.request("DELETE", "_sim/hub/messages")
    assert sim.request("POST", "_sim/hub/close")["closed"] == 1
    wait_for(lambda: not send_enabled(desktop), what="Send disabled")
    wait_for(lambda: sim.request("GET", "_sim/hub/stats")["upgrades"] > upgrades, timeout=15,
             what="the worker reconnected")
    wait_for(lambda: hub_texts(sim)[:2] == [compact({"token": TOKEN, "type": "auth"}),
                                            register(OFFICE)], what="auth and register again")
    wait_for(lambda: send_enabled(desktop), what="Send enabled again")


def test_a_send_kept_across_a_reconnect_follows_auth_and_register(chat, desktop, sim):
    """A message sent just as the hub goes away is kept by the worker and
    written on the next connection after auth and a registration, so the
    hub knows whom it is from. The send must reach the worker after it read
    the hub's close: when it reached it before (the worker then wrote it on
    the old connection), the test tries again."""
    auth = compact({"token": TOKEN, "type": "auth"})
    for attempt in range(10):
        body = f"kept across a reconnect {attempt}"
        wait_for(lambda: send_enabled(desktop), timeout=20, what="Send enabled")
        old = {c["connection"] for c in sim.request("GET", "_sim/hub/connections")}
        atspi(desktop, APP, [["set_text", *MESSAGE, body]])
        atspi(desktop, APP, [["click", *SEND]])
        sim.request("POST", "_sim/hub/close")
        expected = compact({"body": body, "networkId": OFFICE, "senderName": OWN,
                            "targetId": ALICE, "type": "chat_message"})

        def arrived():
            messages = sim.request("GET", "_sim/hub/messages")
            return next((m for m in messages if m["text"] == expected), None)

        sent = wait_for(arrived, timeout=20, what="the message at the hub")
        if sent["connection"] in old:
            continue  # it went out before the close
        on_new = [m["text"] for m in sim.request("GET", "_sim/hub/messages")
                  if m["connection"] == sent["connection"]]
        assert on_new[:3] == [auth, register(OFFICE), expected]
        routed = [r for r in sim.request("GET", "_sim/hub/routed") if r["body"] == body]
        assert [r["senderId"] for r in routed] == [OWN]
        return
    pytest.fail("every send went out before the hub's close")


def test_switching_networks_clears_the_conversation_and_registers_each(chat, desktop, sim):
    sim.request("POST", "_sim/hub/push", {"message": {
        "type": "chat_message", "networkId": OFFICE, "senderId": ALICE,
        "senderName": "Alice", "body": "soon gone"}})
    wait_for(lambda: "soon gone" in conversation(desktop), what="the message shown")
    sim.request("DELETE", "_sim/hub/messages")
    atspi(desktop, APP, [["select", *NETWORK, 1]])
    wait_for(lambda: register(LAB) in hub_texts(sim), what="the lab registration")
    atspi(desktop, APP, [["select", *NETWORK, 0]])
    wait_for(lambda: hub_texts(sim) == [register(LAB), register(OFFICE)],
             what="registered for each network picked")
    wait_for(lambda: conversation(desktop) == "No messages yet — start the conversation",
             what="the conversation cleared")


def test_closing_ends_with_0_while_a_reconnect_is_pending(chat, desktop, sim):
    sim.request("POST", "_sim/hub/refuse", {"ms": 600_000})
    sim.request("POST", "_sim/hub/close")
    wait_for(lambda: sim.request("GET", "_sim/hub/stats")["refused"] >= 2, timeout=15,
             what="reconnects refused")
    request_close(desktop, find_window(desktop, "Velmora"))
    assert chat.wait(10) == 0


def focus_message_box(desktop):
    wid = find_window(desktop, "Velmora")
    focus(desktop, wid)
    box, = atspi(desktop, APP, [["focus", *MESSAGE]])
    assert box["focused"], box
    return wid


def message_box_text(desktop):
    return atspi(desktop, APP, [["describe", *MESSAGE]])[0]["text"]


def test_the_keyboard_alone_writes_sends_and_leaves_the_message_box(chat, desktop, sim):
    """Tab and Shift+Tab leave the message box (no tab character goes into
    the message), Enter adds a line, Ctrl+Enter sends."""
    wid = focus_message_box(desktop)
    type_text(desktop, wid, "ali")
    press(desktop, wid, "Tab")
    send, = atspi(desktop, APP, [["describe", *SEND]])
    assert send["focused"], send
    press(desktop, wid, "shift+Tab")
    type_text(desktop, wid, "ce")
    press(desktop, wid, "Return")
    type_text(desktop, wid, "hello")
    assert message_box_text(desktop) == "alice\nhello"
    press(desktop, wid, "ctrl+Return")
    expected = compact({"body": "alice\nhello", "networkId": OFFICE, "senderName": OWN,
                        "targetId": ALICE, "type": "chat_message"})
    wait_for(lambda: expected in hub_texts(sim), what="the message sent by Ctrl+Enter")
    wait_for(lambda: message_box_text(desktop) == "", what="the message box emptied")


def test_the_focus_comes_back_to_the_message_box_after_a_reconnect(chat, desktop, sim):
    wid = focus_message_box(desktop)
    type_text(desktop, wid, "before ")
    sim.request("POST", "_sim/hub/close")
    wait_for(lambda: not send_enabled(desktop), what="Send disabled")
    wait_for(lambda: send_enabled(desktop), timeout=15, what="Send enabled again")
    # What the user types next goes into the box, as before the outage.
    type_text(desktop, wid, "after")
    box, = atspi(desktop, APP, [["describe", *MESSAGE]])
    assert (box["text"], box["focused"]) == ("before after", True)


def start_notifications(desktop, log):
    env = {**os.environ, **desktop.env()}
    proc = subprocess.Popen([PYTHON, os.path.join(DOUBLES, "notifications.py"), "serve", "--log",
                             str(log)], env=env, stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "notifications ready"
    return proc


def push(sim, sender, name, body):
    sim.request("POST", "_sim/hub/push", {"message": {
        "type": "chat_message", "networkId": OFFICE, "senderId": sender,
        "senderName": name, "body": body, "at": 0}})


def test_a_message_not_in_front_of_the_user_raises_one_notification_per_burst(
        desktop, env, sim, tmp_path):
    log = tmp_path / "notifications.jsonl"
    notifications = start_notifications(desktop, log)
    atspi_env = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
    proc = start_window(["secure_chat"], atspi_env)
    try:
        wid = find_window(desktop, "Velmora")
        wait_for(lambda: send_enabled(desktop), what="Send enabled")
        focus(desktop, wid)
        # Alice's conversation is shown and the window has the focus: her
        # message shows there and raises nothing. Bob's two messages, from a
        # conversation not shown, raise one notification.
        push(sim, ALICE, "Alice", "in front")
        wait_for(lambda: "in front" in conversation(desktop), what="Alice's message shown")
        push(sim, BOB, "bob", "first")
        push(sim, BOB, "bob", "second")
        wait_for(lambda: read_log(log), what="a notification")
        time.sleep(1)
        assert [n["body"] for n in read_log(log)] == ["New message from bob on office"]
        # Screen readers hear Alice's message in the window: it is not
        # repeated as a notification.
        assert "in front" not in json.dumps(read_log(log))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        notifications.kill()
        notifications.wait()


def test_the_window_fits_a_1280_wide_screen_with_large_text(desktop, env, sim):
    """At 2x text (GDK_DPI_SCALE=2) every control of the chat window, Send
    too, is on a 1280 x 800 screen; long texts wrap or are cut with "…",
    their whole text in their accessible name."""
    large = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
    large["GDK_DPI_SCALE"] = "2"
    proc = start_window(["secure_chat"], large)
    try:
        wid = find_window(desktop, "Velmora")
        wait_for(lambda: send_enabled(desktop), what="Send enabled")
        geometry = xdotool(desktop, "getwindowgeometry", wid)
        width, height = map(int, geometry.split("Geometry:")[1].split()[0].split("x"))
        send, banner = atspi(desktop, APP, [
            ["describe", *SEND],
            ["describe", "label", "Velmora core · same network as velmora-cli"]])
        screenshot(desktop, "secure-chat-large-text")
        # As small as it goes: its minimum size.
        xdotool(desktop, "windowsize", "--sync", wid, "100", "100")
        smallest = xdotool(desktop, "getwindowgeometry", wid)
        min_width, min_height = map(int, smallest.split("Geometry:")[1].split()[0].split("x"))
        print(f"at 2x text: {width}x{height}, at least {min_width}x{min_height}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert width <= 1280 and height <= 800, geometry
    assert min_width < 1280 and min_height <= 800, smallest
    x, y, w, h = send["extents"]
    assert 0 <= x and x + w <= 1280 and w > 0, send
    assert 0 <= y and y + h <= 800 and h > 0, send
    assert banner["name"] == "Velmora core · same network as velmora-cli"
