"""A new user's first login, with real parts: the application installed from
the build tree, the real polkitd on a private system bus with the installed
action, real pkexec, policykit-1-gnome's agent on an XFCE desktop (xfwm4,
xfce4-panel's status tray, xfce4-notifyd), a user in group sudo with a
password, and the stand-in service owning a token only root can read.

At login the session's autostart entries start in no set order: here the
tray starts before the authentication agent, as it did for every login of a
user who found it waiting for good. Its icon is in the panel first; the
password dialog comes once the agent is up; cancelling it gives the
notification whose "Try Again" asks again; a wrong password, typed until
the agent gives up, gives the notification that says so and never the
dialog by itself; the password brings the menu online; and the next start,
with the user's copies of the token, asks nothing.

At the edges: with no agent at all the tray says so within a minute, with
what to install and what to type, and asks within seconds of an agent's
start; a user who is not an administrator is told once, over three logins,
and asked again only from the menu's Grant Access row."""

import os
import pathlib
import stat
import subprocess
import time

import pytest

from conftest import BUILD_DIR, needs_namespace
from desktops.common import QUIT, as_user, centre, exported_menu, wait_until
from desktops.polkit_session import PASSWORD, UID, PolkitSession
from desktops.xfce import NOTIFYD_APPS, XfceDesktop
from doubles.tray_fixtures import start_demo_service

pytestmark = needs_namespace

TOKEN = "first-login-token"
AGENT = "/usr/lib/policykit-1-gnome/polkit-gnome-authentication-agent-1"
# The notification's words (the tray's own text; a test reads it as the user).
PERMISSION = "Velmora UI needs your permission to read the Velmora service's access token."
NOT_ACCEPTED = "The password was not accepted."
TRY_AGAIN = "Try Again"
NO_AGENT = "Error creating textual authentication agent"
WAITING = "Waiting for Velmora system service..."
GRANT = "Grant Access..."
# The notices' first words.
NO_AGENT_NOTICE = ("No authentication agent is running, so Velmora UI cannot ask for access to "
                   "the service's token. In a terminal, run pkexec velmora-ui "
                   "copy_authtoken")
NOT_ADMIN_NOTICE = ("Only an administrator can give Velmora UI access to the service, and your "
                    "account is not one.")


@pytest.fixture
def login(service_home, request):
    if not os.path.exists(AGENT) or not os.path.exists("/usr/bin/pkexec"):
        pytest.skip("pkexec and policykit-1-gnome are not installed (scripts/install-deps)")
    administrator = getattr(request, "param", True)
    session = PolkitSession(BUILD_DIR, administrator=administrator).start()
    yield session
    session.close()


@pytest.fixture
def xfce(login):
    home = pathlib.Path(login.home)
    desktop = XfceDesktop(pathlib.Path(login.workdir), home, wrapper=login.user_wrapper(),
                          env=login.user_env())
    # The panel's settings were written as root: the user's now.
    subprocess.run(["chown", "-R", f"{UID}:{UID}", str(home)], check=True)
    yield desktop.start()
    desktop.close()


def autostart_command(login):
    """The command line of the installed autostart entry."""
    path = os.path.join(login.autostart, "io.velmora.VelmoraUI.desktop")
    with open(path) as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    assert "NoDisplay" not in entry
    return entry["Exec"].split()


def start_agent(login, xfce):
    return login.start_program([AGENT], "agent.log", env={**xfce.env, "NO_AT_BRIDGE": "1"},
                               wrapper=login.user_wrapper())


class NotificationCalls:
    """Every Notify call on the session bus, as dbus-monitor prints them,
    with the time each was seen: what the user was shown, and when."""

    def __init__(self, login, xfce):
        self.path = os.path.join(login.workdir, "notify-calls.log")
        out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            [*login.user_wrapper(), "stdbuf", "-oL", "dbus-monitor", "--session",
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            stdout=out, stderr=subprocess.DEVNULL, env=xfce.env)
        out.close()
        login.processes.append(self.proc)
        self.seen = {}
        time.sleep(1)

    def count(self, words):
        with open(self.path, errors="replace") as f:
            text = f.read()
        n = text.count(words)
        if n and words not in self.seen:
            self.seen[words] = time.monotonic()
        return n


def cpu_seconds(pid):
    """The processor time of a process and of its children it has reaped."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(v) for v in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def tray_menu(xfce):
    """The tray's exported menu while it waits: its rows' labels and whether
    each can be clicked."""
    menu = exported_menu(xfce.env, as_user(UID), address_row=WAITING)
    return [(row["label"], row["enabled"]) for row in menu["children"]]


def start_tray(login, xfce, name):
    tmpdir = os.path.join(login.workdir, f"{name}-tmp")
    os.makedirs(tmpdir)
    os.chown(tmpdir, UID, UID)
    env = {**xfce.env, "TMPDIR": tmpdir, "NO_AT_BRIDGE": "1"}
    # No terminal, as an autostarted program has none.
    return xfce.processes.start(name, ["setsid", *autostart_command(login)], env,
                                login.user_wrapper())


def dialogs(xfce):
    """The polkit agent's password dialogs on screen (X window ids)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", os.path.basename(AGENT)],
                         env=xfce.env, capture_output=True, text=True, timeout=30)
    return out.stdout.split()


def wait_dialog(xfce, login):
    return xfce.processes.wait(lambda: dialogs(xfce), what="the password dialog"
                               + f"\n--- agent:\n{login.log('agent.log')[-2000:]}")[0]


def answer_dialog(xfce, window, keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], env=xfce.env, check=True,
                   timeout=30)
    for key_args in keys:
        subprocess.run(["xdotool", *key_args], env=xfce.env, check=True, timeout=30)
    wait_until(lambda: window not in dialogs(xfce), what="the dialog to close")


def refuse_until_the_agent_gives_up(xfce, window):
    """Types a wrong password into the dialog, again each time it asks again
    (the agent allows a few tries), until it closes."""
    for _ in range(8):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=xfce.env,
                       check=False, timeout=30)
        subprocess.run(["xdotool", "type", "--delay", "20", "not the password"], env=xfce.env,
                       check=True, timeout=30)
        subprocess.run(["xdotool", "key", "Return"], env=xfce.env, check=True, timeout=30)
        # PAM's delay after a failure passes before the dialog asks again.
        deadline = time.monotonic() + 6
        while time.monotonic() < deadline:
            if window not in dialogs(xfce):
                return
            time.sleep(0.2)
    raise AssertionError("the agent never gave up")


def copies(login):
    return [pathlib.Path(login.home, name) for name in (".velMoraAuthToken",
                                                        ".velmora-local-auth")]


def copy_state(path):
    """(mode, owner, content) of a token copy, or None while it is missing."""
    try:
        st = path.stat()
        return (stat.S_IMODE(st.st_mode), st.st_uid, path.read_text())
    except FileNotFoundError:
        return None


def test_tray_started_before_the_agent_asks_once_it_is_up(login, xfce, start_sim, service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    # The service's token is root's alone.
    os.chmod(os.path.join(service_home, "authtoken.secret"), 0o600)
    os.chmod(service_home, 0o700)

    tray = start_tray(login, xfce, "tray")
    # The icon is in the panel, and pkexec found no agent to ask.
    xfce.tray_icon_point()
    xfce.processes.wait(lambda: NO_AGENT in xfce.processes.log("tray"),
                        what="pkexec failing for want of an agent")
    assert tray.poll() is None
    assert not dialogs(xfce)

    # The agent starts later in the login; the tray asks once it is up.
    login.start_program([AGENT], "agent.log", env={**xfce.env, "NO_AT_BRIDGE": "1"},
                        wrapper=login.user_wrapper())
    window = wait_dialog(xfce, login)
    assert xfce._icon_drawn(), "the tray's icon is in the panel while the dialog asks"
    xfce.screenshot("desktop-first-login-dialog.png")

    # Cancelled: one notification, and its Try Again asks once more.
    answer_dialog(xfce, window, [["key", "Escape"]])
    button = xfce.accessibility.wait_object(NOTIFYD_APPS, "push button", TRY_AGAIN,
                                            within=PERMISSION)
    xfce.screenshot("desktop-first-login-notification.png")
    assert not dialogs(xfce), "after a no the tray does not ask by itself"
    xfce.click_at(*centre(button["extents"]))
    window = wait_dialog(xfce, login)

    # A wrong password until the agent gives up: the notification says so,
    # and the dialog does not come back by itself (a missing agent would
    # have been tried again every 3 s).
    refuse_until_the_agent_gives_up(xfce, window)
    button = xfce.accessibility.wait_object(NOTIFYD_APPS, "push button", TRY_AGAIN,
                                            within=NOT_ACCEPTED)
    xfce.screenshot("desktop-first-login-not-accepted.png")
    time.sleep(10)
    assert not dialogs(xfce), "after a refused password the tray does not ask by itself"
    assert not any(p.exists() for p in copies(login))
    xfce.click_at(*centre(button["extents"]))
    window = wait_dialog(xfce, login)

    # The password gives the user's copies and the menu comes online.
    answer_dialog(xfce, window, [["type", "--delay", "20", PASSWORD], ["key", "Return"]])
    # The helper creates each copy as root, writes it and then hands it to
    # the user: a copy seen in between is root's and empty, so the wait is
    # for the finished copies.
    wait_until(lambda: all(copy_state(p) == (0o600, UID, TOKEN) for p in copies(login)),
               what="the user's token copies (mode 0600, the user's, holding the token)")
    menu = exported_menu(xfce.env, as_user(UID))
    assert menu["children"][-1]["label"] == QUIT
    assert tray.poll() is None

    # The next login: the copies are found and nothing is asked.
    xfce.processes.started.remove(("tray", tray))
    tray.terminate()
    tray.wait(15)
    agent_log = login.log("agent.log")
    again = start_tray(login, xfce, "tray-again")
    exported_menu(xfce.env, as_user(UID))
    assert not dialogs(xfce)
    assert login.log("agent.log") == agent_log
    assert NO_AGENT not in xfce.processes.log("tray-again")
    assert again.poll() is None


def test_no_agent_is_said_within_a_minute_and_an_agent_asked_within_seconds(login, xfce,
                                                                            start_sim,
                                                                            service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    os.chmod(os.path.join(service_home, "authtoken.secret"), 0o600)
    os.chmod(service_home, 0o700)
    calls = NotificationCalls(login, xfce)

    polkitd = login.processes[0]
    polkitd_cpu = cpu_seconds(polkitd.pid)
    started = time.monotonic()
    tray = start_tray(login, xfce, "tray")
    xfce.tray_icon_point()
    # No agent at all: within a minute the notice, with what to install and
    # the command a terminal takes; the menu says why it waits.
    wait_until(lambda: calls.count(NO_AGENT_NOTICE) == 1, timeout=75,
               what="the notice that no agent runs")
    said_after = calls.seen[NO_AGENT_NOTICE] - started
    assert said_after <= 60, said_after
    # What the quiet tries cost (the tray's start included): pkexec's runs
    # are the tray's children, polkitd answers each.
    spent = cpu_seconds(tray.pid) + cpu_seconds(polkitd.pid) - polkitd_cpu
    print(f"tray and polkitd used {spent * 1000:.0f} ms of processor time in the "
          f"{said_after:.0f} s before the notice")
    xfce.accessibility.wait_object(NOTIFYD_APPS, "push button", TRY_AGAIN,
                                   within="policykit-1-gnome")
    xfce.screenshot("desktop-first-login-no-agent.png")
    assert tray_menu(xfce) == [(WAITING, False), ("No authentication agent is running", False),
                               (GRANT, True), (QUIT, True)]
    # Quietly: pkexec's complaint reached the session's log once.
    assert xfce.processes.log("tray").count(NO_AGENT) == 1
    assert not dialogs(xfce)

    # The agent is installed and started: the dialog within 5 s of its start.
    agent_started = time.monotonic()
    start_agent(login, xfce)
    window = wait_dialog(xfce, login)
    asked_after = time.monotonic() - agent_started
    assert asked_after <= 5, asked_after
    print(f"no-agent notice after {said_after:.1f} s; dialog {asked_after:.1f} s after the "
          "agent's start")
    answer_dialog(xfce, window, [["type", "--delay", "20", PASSWORD], ["key", "Return"]])
    wait_until(lambda: all(copy_state(p) == (0o600, UID, TOKEN) for p in copies(login)),
               what="the user's token copies")
    exported_menu(xfce.env, as_user(UID))
    assert calls.count(NO_AGENT_NOTICE) == 1
    assert tray.poll() is None


@pytest.mark.parametrize("login", [False], indirect=True, ids=["not-an-administrator"])
def test_a_user_who_is_not_an_administrator_is_told_once_and_asked_only_on_request(
        login, xfce, start_sim, service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    os.chmod(os.path.join(service_home, "authtoken.secret"), 0o600)
    os.chmod(service_home, 0o700)
    calls = NotificationCalls(login, xfce)
    start_agent(login, xfce)
    reason = [(WAITING, False), ("Only an administrator can grant access", False),
              (GRANT, True), (QUIT, True)]

    # The first login: the dialog asks for an administrator's password, which
    # this user does not have; dismissed, the notice says what is needed.
    tray = start_tray(login, xfce, "tray-1")
    window = wait_dialog(xfce, login)
    answer_dialog(xfce, window, [["key", "Escape"]])
    wait_until(lambda: calls.count(NOT_ADMIN_NOTICE) == 1, what="the notice")
    xfce.accessibility.wait_object(NOTIFYD_APPS, "push button", TRY_AGAIN,
                                   within="your account is not one")
    xfce.screenshot("desktop-first-login-not-an-administrator.png")
    wait_until(lambda: tray_menu(xfce) == reason, what="the menu saying why it waits")

    # Two more logins: nothing asked, nothing said again, the menu says why.
    for n in (2, 3):
        xfce.processes.started.remove((f"tray-{n - 1}", tray))
        tray.terminate()
        tray.wait(15)
        tray = start_tray(login, xfce, f"tray-{n}")
        wait_until(lambda: tray_menu(xfce) == reason, what=f"login {n}: the menu")
        time.sleep(8)
        assert not dialogs(xfce), f"login {n}: no dialog by itself"
        assert calls.count(NOT_ADMIN_NOTICE) == 1, f"login {n}: told once"
    assert not any(p.exists() for p in copies(login))

    # Asked from the menu: the dialog comes again.
    popup = xfce.open_tray_menu()
    xfce.click_row(popup, GRANT)
    window = wait_dialog(xfce, login)
    answer_dialog(xfce, window, [["key", "Escape"]])
    assert tray.poll() is None
