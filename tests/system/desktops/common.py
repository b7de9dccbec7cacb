"""What every real desktop of the desktop tests shares: the processes it
started, a session bus of its own, the menus and notifications its shell
shows read through AT-SPI (as a screen reader reads them), the rows we
composed read over D-Bus, a stand-in web browser and screenshots."""

import json
import os
import select
import signal
import subprocess

from doubles.processes import stop_process
from doubles.waiting import wait_for

PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi and pyatspi
BUILD_DIR = os.environ.get("VELMORA_BUILD_DIR", "")

# The demo scenario's networks, in the menu's order, and what the tests
# look for in them.
OFFICE = "8056c2e21c000001"
LAB = "a09acf02337b57d1"  # still being configured
PARTNER = "c7d8e9f0a1b2c3d4"  # needs a single-sign-on login
OFFICE_ROW = f"{OFFICE}\toffice  "
LAB_ROW = f"{LAB}\tlab  "
CONFIGURING = "Status:\t\t\t  REQUESTING_CONFIGURATION"
ALLOW_ROWS = ("Allow Managed Addresses", "Allow Assignment of Global IPs",
              "Allow Default Router Override", "Allow DNS Configuration")
ABOUT = "About "
QUIT = "Quit Velmora UI "
LOGIN_BUTTON = "Open SSL Login URL..."

# Starting a real shell on a busy two-core machine takes seconds.
SHELL_TIMEOUT = 60.0


def as_user(uid):
    """A command prefix that runs a program as `uid`, with no other groups."""
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


class Processes:
    """The processes of one desktop, each with its output in a log file of
    its own; `stop` ends them newest first."""

    def __init__(self, logdir):
        self.logdir = str(logdir)
        self.started = []

    def start(self, name, argv, env, wrapper=()):
        with open(self.log_path(name), "ab") as log:
            proc = subprocess.Popen([*wrapper, *argv], env=env, stdout=log,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.started.append((name, proc))
        return proc

    def log_path(self, name):
        return os.path.join(self.logdir, f"{name}.log")

    def log(self, name):
        try:
            with open(self.log_path(name), "rb") as f:
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def logs(self):
        """Every log, for a failure's message."""
        return "\n".join(f"--- {name} (exit status {proc.poll()}):\n{self.log(name)[-3000:]}"
                         for name, proc in self.started)

    def wait(self, predicate, what):
        """wait_until, with every log in the message of a time-out."""
        try:
            return wait_until(predicate, what=what)
        except AssertionError as e:
            raise AssertionError(f"{e}\n{self.logs()}") from None

    def stop(self):
        for _name, proc in reversed(self.started):
            stop_process(proc)
        self.started = []


class SessionBus:
    """A session bus of its own (run as the user `wrapper` names)."""

    def __init__(self, env, wrapper=()):
        out = subprocess.check_output(
            [*wrapper, "dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=env, text=True, timeout=30)
        self.address, pid = out.split()[:2]
        self.pid = int(pid)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


# AT-SPI runs in a child interpreter that lives as long as the desktop: the
# accessibility library binds to one session bus per process, and every
# desktop has a bus of its own. The child runs the library's main loop, so
# its cache follows the programs' events, and it keeps every menu that an
# event came from: a menu attached to a widget (a panel's popup menu) is no
# child of its application's root and is found only that way, as screen
# readers find it.
_ATSPI_SERVER = r"""
import json, sys, time
import pyatspi
from gi.repository import GLib

MENU_ITEM_ROLES = ("menu item", "check menu item", "radio menu item", "menu", "separator",
                   "tear off menu item")
seen_menus = []

def walk(obj, depth=0):
    yield obj
    if depth > 40:
        return
    try:
        children = list(obj)
    except Exception:
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)

def state(obj, which):
    return obj.getState().contains(which)

def extents(obj):
    try:
        e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return [e.x, e.y, e.width, e.height]
    except Exception:
        return None

def describe(obj):
    return {"role": obj.getRoleName(), "name": obj.name,
            "sensitive": state(obj, pyatspi.STATE_SENSITIVE),
            "checked": state(obj, pyatspi.STATE_CHECKED),
            "showing": state(obj, pyatspi.STATE_SHOWING),
            "selected": state(obj, pyatspi.STATE_SELECTED),
            "extents": extents(obj)}

def apps(names):
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        # Drop what events did not tell (a new tray icon), in every
        # application: a panel shows widgets of its plugins' processes.
        try:
            app.clearCache()
        except Exception:
            pass
        if not names or app.name in names:
            found.append(app)
    return found

def on_event(event):
    try:
        source = event.source
        role = source.getRoleName()
        if role not in MENU_ITEM_ROLES:
            return
        for menu in (source, source.parent):
            if (menu is not None and menu.getRoleName() == "menu"
                    and all(m != menu for m in seen_menus)):
                seen_menus.append(menu)
    except Exception:
        pass

def placed(row):
    return row["extents"] is not None and all(abs(v) < 100000 for v in row["extents"])

def is_menu(obj):
    return obj.getRoleName() == "menu" and state(obj, pyatspi.STATE_SHOWING)

def showing_menus(names):
    candidates = [o for app in apps(names) for o in walk(app) if is_menu(o)]
    for menu in seen_menus:
        try:
            if is_menu(menu) and all(m != menu for m in candidates):
                candidates.append(menu)
        except Exception:
            pass
    menus = []
    for obj in candidates:
        box = extents(obj)
        rows = [dict(describe(c), menu=box) for c in obj
                if c is not None and c.getRoleName() in MENU_ITEM_ROLES
                and state(c, pyatspi.STATE_VISIBLE)]
        if rows:
            menus.append(rows)
    return menus

def objects(names, role, name, within):
    # Showing objects of the role (and name), in the windows that show a
    # text holding `within` when it is given.
    found = []
    for app in apps(names):
        for window in app:
            if window is None:
                continue
            inside = list(walk(window))
            if within is not None and not any(within in (o.name or "") for o in inside):
                continue
            found += [describe(o) for o in inside
                      if o.getRoleName() == role and (name is None or o.name == name)
                      and state(o, pyatspi.STATE_SHOWING)]
    return found

def reads_as(shown_name, label):
    # See menu_reader.reads_as.
    read, expected = " ".join(shown_name.split()), " ".join(label.split())
    return shown_name == label or read == expected or read.startswith(expected + ", ")

def answer(request):
    if request["op"] == "menu":
        menus = showing_menus(request["apps"])
        # A submenu's row is a menu too, showing while its rows are not; and
        # rows show a moment before they have their place.
        hit = [m for m in menus if any(reads_as(r["name"], request["row"]) and r["showing"]
                                       and placed(r) for r in m)
               and (not request["selected"] or any(r["selected"] for r in m))]
        if request.get("absent"):
            return (not hit), menus
        return (hit[0] if hit else None), menus
    if request["op"] == "apps":
        names = [a.name for a in apps([])]
        return names, names
    found = objects(request["apps"], request["role"], request["name"], request.get("within"))
    return (found[0] if found else None), found

pending = []

def poll():
    if pending:
        request, deadline = pending[0]
        try:
            result, last = answer(request)
        except Exception as e:  # an object went away while it was read
            result, last = None, repr(e)
        if result or time.monotonic() > deadline:
            pending.pop(0)
            print(json.dumps({"ok": bool(result), "result": result if result else last}),
                  flush=True)
    return True

def on_input(_fd, _condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    request = json.loads(line)
    pending.append((request, time.monotonic() + request["timeout"]))
    return True

pyatspi.Registry.registerEventListener(
    on_event, "object:state-changed:showing", "object:state-changed:visible",
    "object:state-changed:selected", "object:state-changed:focused", "focus:",
    "object:children-changed", "object:selection-changed")
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
GLib.timeout_add(150, poll)
print(json.dumps({"ok": True, "result": "ready"}), flush=True)
pyatspi.Registry.start()
"""


class Accessibility:
    """Reads a desktop's programs through AT-SPI on the session bus in
    `env`, as the user `wrapper` names. Start it before the menus it reads
    open (it learns of attached menus from their events)."""

    def __init__(self, env, wrapper=()):
        self.env = {k: v for k, v in env.items() if k != "NO_AT_BRIDGE"}
        self.wrapper = list(wrapper)
        self.proc = None

    def start(self):
        if self.proc is not None:
            return
        self.proc = subprocess.Popen([*self.wrapper, PYTHON, "-c", _ATSPI_SERVER], env=self.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self._reply(SHELL_TIMEOUT, "the AT-SPI reader")

    def _reply(self, timeout, what):
        readable, _, _ = select.select([self.proc.stdout], [], [], timeout + 60)
        line = self.proc.stdout.readline() if readable else ""
        if not line:
            raise AssertionError(f"the AT-SPI reader gave no answer for {what} "
                                 f"(exit status {self.proc.poll()})")
        reply = json.loads(line)
        if not reply["ok"]:
            raise AssertionError(f"timed out waiting for {what}; "
                                 f"last seen: {json.dumps(reply['result'])[:4000]}")
        return reply["result"]

    def _ask(self, request, timeout, what):
        if self.proc is None:
            self.start()
        self.proc.stdin.write(json.dumps({**request, "timeout": timeout}) + "\n")
        self.proc.stdin.flush()
        return self._reply(timeout, what)

    def wait_menu(self, apps, row, timeout=SHELL_TIMEOUT, selected=False):
        """The rows of the menu on screen that holds a row named `row` (and,
        if `selected`, a row under the pointer). Each row has its extents
        and those of its menu, in the coordinates of the menu's window."""
        return self._ask({"op": "menu", "apps": list(apps), "row": row, "selected": selected},
                         timeout, f"a menu with the row {row!r}"
                         + (" and a row selected" if selected else ""))

    def wait_menu_closed(self, apps, row, timeout=SHELL_TIMEOUT):
        """Waits until no menu on screen holds a row named `row`."""
        self._ask({"op": "menu", "apps": list(apps), "row": row, "selected": False,
                   "absent": True}, timeout, f"no menu with the row {row!r}")

    def wait_object(self, apps, role, name=None, within=None, timeout=SHELL_TIMEOUT):
        """The first showing object of `role` (and `name`) in `apps`, in a
        window that shows a text holding `within` if given."""
        return self._ask({"op": "object", "apps": list(apps), "role": role, "name": name,
                          "within": within}, timeout,
                         f"a {role} named {name!r}" + (f" beside {within!r}" if within else ""))

    def app_names(self):
        return self._ask({"op": "apps"}, 10, "the applications")

    def close(self):
        if self.proc is not None:
            self.proc.stdin.close()
            stop_process(self.proc)
            self.proc = None


class Popup:
    """A menu on screen: its rows as AT-SPI reads them and the screen
    position of its window (rows are placed within the window)."""

    def __init__(self, rows, origin=(0, 0)):
        self.rows = rows
        self.origin = origin

    def row(self, name):
        return row_named(self.rows, name)

    def point(self, name):
        x, y = centre(self.row(name)["extents"])
        return self.origin[0] + x, self.origin[1] + y


class MenuHand:
    """A user's pointer in a shell's menus. A desktop class mixes it in and
    provides `accessibility`, `menu_apps`, `move_to`, `click_at`, and
    `submenu_origin` (where a submenu's window goes beside its row)."""

    def hover(self, popup, name):
        """Puts the pointer on the row `name`, checking that the menu selects
        it; a window placed elsewhere than expected is corrected by the
        row the menu selected instead."""
        target = popup.row(name)
        for _attempt in range(4):
            # Two motions: a menu ignores the first one on its way into a
            # submenu it just opened.
            x, y = popup.point(name)
            self.move_to(x - 3, y)
            self.move_to(x, y)
            try:
                rows = self.accessibility.wait_menu(self.menu_apps, name, timeout=5,
                                                    selected=True)
            except AssertionError:
                continue
            selected = [r for r in rows if r["selected"]]
            if reads_as(selected[0]["name"], name):
                return rows
            dx = target["extents"][0] - selected[0]["extents"][0]
            dy = target["extents"][1] - selected[0]["extents"][1]
            popup.origin = (popup.origin[0] + dx, popup.origin[1] + dy)
        shot = self.screenshot(f"{self.name}-failed-hover.png")
        raise AssertionError(f"the pointer does not reach the row {name!r} at "
                             f"{popup.point(name)} (menu window at {popup.origin}); see {shot}")

    def open_submenu(self, popup, name, row_inside):
        """Hovers the submenu row `name`; the submenu that opens, which holds
        the row `row_inside`."""
        self.hover(popup, name)
        rows = self.accessibility.wait_menu(self.menu_apps, row_inside)
        return Popup(rows, self.submenu_origin(popup, name, rows))

    def click_row(self, popup, name):
        self.hover(popup, name)
        self.click_at(*popup.point(name))


def centre(extents):
    x, y, w, h = extents
    return x + w // 2, y + h // 2


def reads_as(shown_name, label):
    """Whether a row a panel names `shown_name` is the row `label`: as
    composed, as read (the blanks that line it up collapsed), or as read
    with the row's description after a comma (a network's status)."""
    read, expected = " ".join(shown_name.split()), " ".join(label.split())
    return shown_name == label or read == expected or read.startswith(expected + ", ")


def row_named(rows, name):
    matches = [r for r in rows if reads_as(r["name"], name)]
    assert matches, f"no row {name!r} in {[r['name'] for r in rows]}"
    return matches[0]


def shown(rows):
    """A menu as a user reads it: (label, kind, enabled) per row, kind
    "check" or "check-ticked", "submenu", "plain" or "separator"."""
    def kind(row):
        if row["role"] == "separator":
            return "separator"
        if row["role"] == "menu":
            return "submenu"
        if row["role"] in ("check menu item", "radio menu item"):
            return "check-ticked" if row["checked"] else "check"
        return "plain"
    return [("-" if kind(r) == "separator" else r["name"], kind(r),
             True if kind(r) == "separator" else r["sensitive"]) for r in rows]


def composed(node):
    """The same for the rows we export (read over D-Bus by `exported_menu`),
    named as a GTK panel names them for screen readers: by the accessible
    description a row carries (its text without the blanks that line it
    up, a network's row with its status), else by its label decoded as a
    panel decodes it."""
    return [(c["spoken"], c["kind"], c["enabled"]) for c in node["children"]]


def submenu(node, label):
    return next(c for c in node["children"] if c["label"] == label)


# Reading what the tray exports runs in a child interpreter too: as the
# desktop's user, the only one its session bus lets in. It opens each
# submenu as a panel does (see dbusmenu_host), never asking for the whole
# tree at once.
_HOST_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dbusmenu_host.py")


def _read_exported(env, wrapper, timeout, address_row="My Address:", quit_row=QUIT):
    out = subprocess.run([*wrapper, PYTHON, _HOST_SCRIPT, "tree", str(timeout), address_row,
                          quit_row],
                         env=env, capture_output=True, text=True, timeout=timeout + 60)
    if out.returncode != 0:
        raise AssertionError(f"reading the exported menu failed: {out.stderr.strip()[-2000:]}")
    return json.loads(out.stdout)


def exported_menu(env, wrapper=(), address_row="My Address:", quit_row=QUIT):
    """The tray's whole menu as exported, found through the watcher the
    shell runs, every submenu opened as a panel opens it: a tree of
    {"label", "kind", "enabled", "children"}. The full
    menu is the one that begins with `address_row` and ends with `quit_row`
    (the user's language may give other words)."""
    return _read_exported(env, wrapper, SHELL_TIMEOUT, address_row, quit_row)


def wait_tray_running(sim):
    """Waits until the tray has read the service's networks twice: it has
    composed its menu and created its indicator, and gone round its loop
    for a few seconds since."""
    wait_until(lambda: sum(1 for r in sim.requests() if r["method"] == "GET"
                           and r["path"].lstrip("/") == "network") >= 2,
               what="the tray reading the service's networks twice")


def posts(sim, path):
    """The bodies of the POST requests the stand-in received on `path`."""
    return [r["body"] for r in sim.requests()
            if r["method"] == "POST" and r["path"].lstrip("/") == path]


def register_url_recorder(home, record, owner=None):
    """Makes a stand-in the user's web browser for http and https: it appends
    each URL it is handed to `record`, one a line."""
    script = home / "record-url"
    script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    script.chmod(0o755)
    applications = home / ".local" / "share" / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "url-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    config = home / ".config"
    config.mkdir(exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=url-recorder.desktop\n"
        "x-scheme-handler/https=url-recorder.desktop\n")


def screenshot_path(name):
    """Where a screenshot named `name` goes: the build's screenshots folder."""
    folder = os.path.join(BUILD_DIR or ".", "screenshots")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def wait_until(predicate, timeout=SHELL_TIMEOUT, interval=0.1, what="condition"):
    return wait_for(predicate, timeout, interval, what)
