"""Runs the real tray on a private desktop beside the panel and notification
doubles, and reads back what a user would see: the exported menu, the
notifications, the clipboard. Used by the system tests, the idle benchmark
and the demo."""

import os
import select
import subprocess
import time

from .notifications import invoke_action, read_log
from .panel import Panel
from .processes import stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi

WAITING = "Waiting for Velmora system service..."
QUIT = "Quit Velmora UI "


GRANT = "Grant Access..."


def is_permission_menu(root, reason):
    """The waiting menu of a tray whose token is missing because of the
    password dialog's answer: the greyed reason and the row that asks again."""
    return (root.labels() == [WAITING, reason, GRANT, QUIT]
            and [c.enabled for c in root.children] == [False, False, True, True])


def is_waiting_menu(root):
    """The menu while the service is not reachable; with the rows of a
    missing permission too (a test's pkexec finds no polkit to ask)."""
    labels = root.labels()
    if len(labels) == 4:
        return is_permission_menu(root, labels[1])
    return labels == [WAITING, QUIT] and not root.children[0].enabled


def is_full_menu(root):
    labels = root.labels()
    return bool(labels) and labels[0].startswith("My Address:") and labels[-1] == QUIT


def start_double(script, args, env, ready, timeout=15.0):
    """Starts one of the doubles and waits for its `ready` line."""
    proc = subprocess.Popen([PYTHON, os.path.join(HERE, script), *args], env=env,
                            stdout=subprocess.PIPE, text=True)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        readable, _, _ = select.select([proc.stdout], [], [], 0.2)
        if readable:
            line = proc.stdout.readline()
            if line.strip() == ready:
                return proc
            if not line:
                break
    proc.kill()
    proc.wait()
    raise RuntimeError(f"{script} did not start")


def children_of(pid):
    """(pid, argv) of the live (non-zombie) processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if fields[0] != "Z" and int(fields[1]) == pid:
            found.append((int(entry), argv))
    return found


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def read_selection(env, selection):
    """The text of a selection ("clipboard" or "primary"), as xclip -o gives it."""
    result = subprocess.run(["/usr/bin/xclip", "-o", "-selection", selection], env=env,
                            capture_output=True, timeout=10)
    return result.stdout.decode(errors="replace") if result.returncode == 0 else None


class TraySession:
    """The tray executable `ui` started with `env` (which names the display
    and session bus), with the panel double and the notification double on
    that bus. `wrapper` is a command prefix for the tray (e.g. unshare);
    `notification_capabilities` what the notification double reports."""

    def __init__(self, ui, env, workdir, wrapper=(), notification_capabilities=("body",),
                 notification_args=()):
        self.ui = ui
        self.notification_capabilities = list(notification_capabilities)
        self.env = dict(env)
        self.workdir = str(workdir)
        self.wrapper = list(wrapper)
        self.notification_args = list(notification_args)
        self.notification_log = os.path.join(self.workdir, "notifications.jsonl")
        self.tray_log = os.path.join(self.workdir, "tray.log")
        self.panel_proc = None
        self.notifications_proc = None
        self.proc = None
        self.panel = None

    def start(self, wait_for_item=True, panel=True):
        """Starts the doubles and the tray; with `panel` false the tray starts
        with no panel on the desktop (start_panel brings one later)."""
        if panel:
            self.start_panel()
        self.notifications_proc = start_double(
            "notifications.py", ["serve", "--log", self.notification_log, "--capabilities",
                                 ",".join(self.notification_capabilities),
                                 *self.notification_args], self.env,
            "notifications ready")
        self.panel = Panel(self.env["DBUS_SESSION_BUS_ADDRESS"])
        with open(self.tray_log, "ab") as log:
            self.proc = subprocess.Popen([*self.wrapper, self.ui], env=self.env, stdout=log,
                                         stderr=subprocess.STDOUT)
        if wait_for_item and panel:
            try:
                self.panel.wait_for_item()
            except AssertionError as e:
                raise AssertionError(f"{e}; tray exit status {self.proc.poll()}, output:\n"
                                     f"{self.output()}") from None
        return self

    def start_panel(self):
        self.panel_proc = start_double("panel.py", ["serve"], self.env, "panel ready")

    # What the user sees.
    def menu(self):
        return self.panel.menu()

    def wait_menu(self, predicate, timeout=10.0, what="menu"):
        return self.panel.wait_for_menu(predicate, timeout, what)

    def wait_full_menu(self, timeout=10.0):
        return self.wait_menu(is_full_menu, timeout, "the full menu")

    def wait_waiting_menu(self, timeout=10.0):
        return self.wait_menu(is_waiting_menu, timeout, "the waiting menu")

    def wait_permission_menu(self, reason, timeout=10.0):
        return self.wait_menu(lambda root: is_permission_menu(root, reason), timeout,
                              f"the waiting menu saying {reason!r}")

    def click(self, *labels):
        self.panel.click(*labels)

    def notifications(self):
        return read_log(self.notification_log)

    def bodies(self):
        return [n["body"] for n in self.notifications()]

    def invoke_action(self, notification, key):
        """The user picks the action `key` of `notification` (a recorded call)."""
        invoke_action(self.env["DBUS_SESSION_BUS_ADDRESS"], notification["id"], key)

    def output(self):
        with open(self.tray_log, "rb") as f:
            return f.read().decode(errors="replace")

    @property
    def pid(self):
        return self.proc.pid

    def wait_exit(self, timeout=10.0):
        return self.proc.wait(timeout)

    def stop(self):
        stop_process(self.proc)
        if self.panel is not None:
            self.panel.close()
            self.panel = None
        stop_process(self.notifications_proc)
        stop_process(self.panel_proc)
