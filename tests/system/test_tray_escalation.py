"""How the tray asks for the right to copy the service's token: through
sudo when it has a terminal to ask on, through pkexec (the desktop's
authentication agent) when it has none and pkexec is installed; with its
icon up first, and after a no only when the user asks again. Stand-ins for
both on PATH record how they were run (the real ones: the first-login
desktop test)."""

import os
import pty
import subprocess
import time

import pytest

from conftest import VELMORA_UI, base_env, needs_namespace, wait_for
from doubles.processes import stop_process
from doubles.tray_session import GRANT

pytestmark = needs_namespace

TOKEN = "escalation-token"


def stand_in(bin_dir, name, record):
    path = bin_dir / name
    # One line per run: the program's name and its arguments, each ended by
    # the unit separator.
    path.write_text(f"#!/bin/sh\n{{ printf '%s\\037' {name} \"$@\"; echo; }} >> '{record}'\nexit 1\n")
    path.chmod(0o755)


@pytest.mark.parametrize("terminal, pkexec_installed, program", [
    (True, True, "sudo"),
    (True, False, "sudo"),
    (False, True, "pkexec"),
    (False, False, "sudo"),
], ids=["terminal", "terminal-no-pkexec", "no-terminal", "no-terminal-no-pkexec"])
def test_escalation_program_follows_the_terminal(home, tmp_path, service_home, desktop, terminal,
                                                 pkexec_installed, program):
    # No token anywhere: the tray's first look for it, made once its icon is
    # up, escalates. The stand-ins fail (status 1): pkexec's is a copy that
    # failed, which stops asking; sudo's leaves the budget no second run.
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    record = tmp_path / "record"
    stand_in(bin_dir, "sudo", record)
    if pkexec_installed:
        stand_in(bin_dir, "pkexec", record)
    # Nothing else on PATH: a pkexec installed on the machine must not count.
    env = {**base_env(home, tmp_path), **desktop.env(), "PATH": str(bin_dir)}
    if terminal:
        controller, stdin = pty.openpty()
    else:
        controller, stdin = None, subprocess.DEVNULL
    tray = subprocess.Popen([VELMORA_UI], env=env, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: record.exists() and record.read_text().endswith("\n"), timeout=30,
                 what="the escalation")
        assert tray.poll() is None
    finally:
        stop_process(tray)
        if controller is not None:
            os.close(controller)
            os.close(stdin)
    runs = [line.split("\x1f")[:-1] for line in record.read_text().splitlines()]
    arguments = {"sudo": ["-k", "--", VELMORA_UI, "copy_authtoken", str(home)],
                 "pkexec": [VELMORA_UI, "copy_authtoken", str(home)]}[program]
    assert runs == [[program, *arguments]], runs


DISMISSED = "The password dialog was dismissed"
NO_AGENT_REASON = "No authentication agent is running"
PERMISSION = ("Velmora UI needs your permission to read the Velmora service's access token. "
              "Until you give it, the menu cannot show the service.")


def answering_pkexec(bin_dir, asked, answer):
    """A pkexec that waits, as its dialog waits for the user, until the test
    writes its exit status into `answer`; status 0 makes the copy. Each run
    adds a line to `asked` and takes the answer away."""
    bin_dir.mkdir(exist_ok=True)
    script = bin_dir / "pkexec"
    script.write_text(
        "#!/bin/sh\n"
        f"echo run >> '{asked}'\n"
        f"while [ ! -e '{answer}' ]; do sleep 0.05; done\n"
        f"status=$(cat '{answer}'); rm -f '{answer}'\n"
        f"[ \"$status\" = 0 ] && printf '{TOKEN}' > \"$3/.velMoraAuthToken\"\n"
        "exit $status\n")
    script.chmod(0o755)


def without_terminal(bin_dir):
    """A command prefix: no controlling terminal, no terminal on standard
    input (as a tray autostarted at login), and `bin_dir` first on PATH."""
    return ["setsid", "sh", "-c", 'exec "$@" < /dev/null', "no-terminal",
            "env", f"PATH={bin_dir}:/usr/bin:/bin"]


def lines(path):
    return path.read_text().splitlines() if path.exists() else []



def test_icon_first_then_the_dialog_and_try_again_after_a_no(tray_session, start_sim,
                                                              service_home, tmp_path):
    # The service's token is nowhere the user can read it.
    start_sim("--port", "9993", "--token", TOKEN, "--scenario", "demo")
    bin_dir, asked, answer = tmp_path / "bin", tmp_path / "asked", tmp_path / "answer"
    answering_pkexec(bin_dir, asked, answer)
    # The icon is registered with the panel (tray_session waits for that) and
    # the panel's calls are answered while the password is being asked.
    tray = tray_session(wrapper=without_terminal(bin_dir),
                        notification_capabilities=("body", "actions"))
    wait_for(lambda: lines(asked) == ["run"], what="pkexec asking")
    tray.wait_waiting_menu()

    # Dismissed: one notification that says why, with Try Again.
    answer.write_text("126")
    notice = wait_for(lambda: [n for n in tray.notifications() if n["body"] == PERMISSION],
                      what="the permission notification")[0]
    assert notice["actions"] == ["open", "Try Again"]
    assert lines(asked) == ["run"]

    tray.wait_permission_menu(DISMISSED)

    tray.invoke_action(notice, "open")
    wait_for(lambda: lines(asked) == ["run", "run"], what="pkexec asking again")
    # Dismissed again; this time the menu's row asks.
    answer.write_text("126")
    tray.wait_permission_menu(DISMISSED)
    tray.click(GRANT)
    wait_for(lambda: lines(asked) == ["run", "run", "run"], what="pkexec asked from the menu")
    answer.write_text("0")
    tray.wait_full_menu(timeout=30)
    assert [n["body"] for n in tray.notifications()].count(PERMISSION) == 2


NOT_AUTHORIZED = ("The password was not accepted. Choose Try Again to type it once more; until "
                  "then, the menu cannot show the service.")
NO_AGENT = ("No authentication agent is running, so Velmora UI cannot ask for access to the "
            "service's token. In a terminal, run pkexec velmora-ui copy_authtoken "
            "\"$HOME\" (or with sudo), or install an agent (on Debian e.g. policykit-1-gnome; a "
            "desktop's own agent usually is one). It keeps trying.")
STILL_NO_AGENT = NO_AGENT.replace(
    "No authentication agent is running, so Velmora UI cannot ask for access to the service's "
    "token.",
    "Trying again: still no authentication agent is running.")
COPY_FAILED = ("The Velmora service's access token could not be saved in your home directory "
               "({home}/.velMoraAuthToken: no copy of the token was written). Until it can, the "
               "menu cannot show the service.")
REJECTED = ("The Velmora service does not accept this computer's access token. Velmora UI has "
            "stopped; check the Velmora service, then start Velmora UI again.")
REJECTED_LINE = "ERROR: the Velmora service rejected the access token again; ending"


def scripted_pkexec(bin_dir, asked, script):
    """A pkexec that adds a line to `asked` at each run, then runs `script`
    (shell; "$3" is the home it was asked to copy into)."""
    bin_dir.mkdir(exist_ok=True)
    path = bin_dir / "pkexec"
    path.write_text(f"#!/bin/sh\necho run >> '{asked}'\n{script}\n")
    path.chmod(0o755)


def test_no_agent_is_said_within_a_minute_and_looked_for_quietly(tray_session, start_sim,
                                                                  service_home, tmp_path):
    start_sim("--port", "9993", "--token", TOKEN, "--scenario", "demo")
    bin_dir, asked = tmp_path / "bin", tmp_path / "asked"
    # As pkexec with no agent to ask: at once, 127 and its words.
    scripted_pkexec(bin_dir, asked,
                    "echo 'Error creating textual authentication agent: no terminal' >&2\n"
                    "exit 127")
    tray = tray_session(wrapper=without_terminal(bin_dir),
                        notification_capabilities=("body", "actions"))
    started = time.monotonic()
    wait_for(lambda: lines(asked), timeout=30, what="the first try")
    tray.wait_permission_menu(NO_AGENT_REASON)
    # Tried every few seconds; silent for the first half minute, in which an
    # agent a login starts usually comes; then one notice that says what to
    # install and what to type.
    notice = wait_for(lambda: [n for n in tray.notifications() if n["body"] == NO_AGENT],
                      timeout=60, what="the no-agent notification")[0]
    said_after = time.monotonic() - started
    assert 25 <= said_after <= 60, said_after
    assert notice["actions"] == ["open", "Try Again"]
    tries = len(lines(asked))
    assert tries >= 8, tries
    # pkexec's words reach the session's log once, not at every try.
    assert tray.output().count("Error creating textual authentication agent") == 1

    # Try Again says that it is still trying, at once.
    tray.invoke_action(notice, "open")
    wait_for(lambda: [n for n in tray.notifications() if n["body"] == STILL_NO_AGENT],
             timeout=10, what="the notification that it keeps trying")
    time.sleep(7)
    assert len(lines(asked)) >= tries + 3
    assert [n["body"] for n in tray.notifications()] == [NO_AGENT, STILL_NO_AGENT]
    tray.wait_permission_menu(NO_AGENT_REASON)


@pytest.mark.parametrize("script, body, reason", [
    # The dialog asked an administrator, whose password was refused: pkexec's
    # 127 with its words.
    ("sleep 1; echo 'Error executing command as another user: Not authorized' >&2; exit 127",
     NOT_AUTHORIZED, "The password was not accepted"),
    # Allowed, yet no copy came of it.
    ("exit 0", COPY_FAILED, "The access token could not be saved"),
], ids=["not-authorized", "no-copy"])
def test_an_answer_gives_one_notification_and_no_further_dialog(tray_session, start_sim,
                                                                service_home, home, tmp_path,
                                                                script, body, reason):
    start_sim("--port", "9993", "--token", TOKEN, "--scenario", "demo")
    bin_dir, asked = tmp_path / "bin", tmp_path / "asked"
    scripted_pkexec(bin_dir, asked, script)
    tray = tray_session(wrapper=without_terminal(bin_dir),
                        notification_capabilities=("body", "actions"))
    body = body.format(home=home)
    notice = wait_for(lambda: [n for n in tray.notifications() if n["body"] == body],
                      timeout=30, what="the notification")[0]
    assert notice["actions"] == ["open", "Try Again"]
    # Kept by the server until the user acts on it.
    assert notice["expire_timeout"] == 0
    assert notice["hints"].get("resident") == "True"
    # No dialog of its own, not even when a missing agent would have been
    # tried again (every 3 s).
    time.sleep(8)
    assert lines(asked) == ["run"]
    assert tray.bodies() == [body]
    tray.wait_permission_menu(reason)


def test_a_reinstalled_service_costs_one_dialog(tray_session, start_sim, service_home, home,
                                                tmp_path):
    # The user's copies hold the token of the service as it was before.
    for name in (".velMoraAuthToken", ".velmora-local-auth"):
        (home / name).write_text("the-old-token")
    start_sim("--port", "9993", "--token", TOKEN, "--scenario", "demo")
    bin_dir, asked, answer = tmp_path / "bin", tmp_path / "asked", tmp_path / "answer"
    answering_pkexec(bin_dir, asked, answer)
    answer.write_text("0")
    tray = tray_session(wrapper=without_terminal(bin_dir),
                        notification_capabilities=("body", "actions"))
    tray.wait_full_menu(timeout=30)
    assert lines(asked) == ["run"]
    assert (home / ".velMoraAuthToken").read_text() == TOKEN
    assert not [body for body in tray.bodies() if "access token" in body]


def test_a_service_that_rejects_every_token_is_said_before_the_end(tray_session, start_sim,
                                                                   service_home, home,
                                                                   tmp_path):
    for name in (".velMoraAuthToken", ".velmora-local-auth"):
        (home / name).write_text("not-the-token")
    start_sim("--port", "9993", "--token", TOKEN, "--scenario", "demo")
    bin_dir, asked = tmp_path / "bin", tmp_path / "asked"
    # The fresh copy is the same token, and the service refuses it again.
    scripted_pkexec(bin_dir, asked, "printf not-the-token > \"$3/.velMoraAuthToken\"; exit 0")
    tray = tray_session(wrapper=without_terminal(bin_dir),
                        notification_capabilities=("body", "actions"))
    assert tray.wait_exit(timeout=30) == 1
    assert lines(asked) == ["run"]
    assert tray.bodies() == [REJECTED]
    assert tray.output().count(REJECTED_LINE) == 1


def test_the_notice_is_raised_once_more_at_the_next_start(tray_session, start_sim, service_home,
                                                          tmp_path):
    start_sim("--port", "9993", "--token", TOKEN, "--scenario", "demo")
    bin_dir, asked, answer = tmp_path / "bin", tmp_path / "asked", tmp_path / "answer"
    answering_pkexec(bin_dir, asked, answer)

    def start():
        return tray_session(wrapper=without_terminal(bin_dir),
                            notification_capabilities=("body", "actions"))

    def permission_notices(tray):
        return [n for n in tray.notifications() if n["body"] == PERMISSION]

    # Dismissed, and the tray quits (a logout, say) with the notice unanswered.
    answer.write_text("126")
    tray = start()
    wait_for(lambda: permission_notices(tray), what="the permission notification")
    tray.stop()

    # The next start says it again instead of asking.
    tray = start()
    wait_for(lambda: len(permission_notices(tray)) == 2, what="the notification again")
    tray.wait_permission_menu(DISMISSED)
    assert lines(asked) == ["run"]
    tray.stop()

    # Once: the start after that asks again.
    answer.write_text("0")
    tray = start()
    tray.wait_full_menu(timeout=30)
    assert lines(asked) == ["run", "run"]
    assert len(permission_notices(tray)) == 2
