#!/usr/bin/python3
"""The menus a panel shows, as its accessibility tree shows them to a screen
reader: row by row, with each row's check state and place on screen.

Qt leaves popup menus out of the application's tree of windows: a screen
reader meets them through the events they send when they open and when a
row takes the focus (hovered or reached with the keyboard). So a watcher
runs beside the test, listening to those events of one application, and
writes each menu it meets, one JSON object a line, whenever its rows or
place changed:

  menu_reader.py watch APP FILE    until SIGTERM; prints "watching"

As a module: `MenuWatcher` runs it beside a test. Qt programs expose their
menus this way with QT_ACCESSIBILITY=1."""

import json
import os
import subprocess
import sys
import time

from desktops.xsession import wait_until

MENU_ROLES = ("menu", "popup menu")
ROW_ROLES = ("menu item", "check menu item", "radio menu item", "separator", "menu")


def watch(app_name, path):
    import pyatspi

    out = open(path, "a", buffering=1)
    last = {}

    def box_of(obj):
        try:
            ext = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return [ext.x, ext.y, ext.width, ext.height]
        except (NotImplementedError, Exception):
            return None

    def rows_of(menu):
        rows = []
        for child in menu:
            if child is None or child.getRoleName() not in ROW_ROLES:
                continue
            states = child.getState()
            rows.append({
                "role": child.getRoleName(), "name": child.name,
                "checkable": states.contains(pyatspi.STATE_CHECKABLE),
                "checked": states.contains(pyatspi.STATE_CHECKED),
                "sensitive": states.contains(pyatspi.STATE_SENSITIVE),
                "box": box_of(child),
            })
        return rows

    def menu_of(obj):
        for _ in range(4):
            if obj is None:
                return None
            if obj.getRoleName() in MENU_ROLES:
                return obj
            obj = obj.parent
        return None

    def seen(event):
        try:
            source = event.source
            app = source.getApplication() if source is not None else None
            if app is None or app.name != app_name:
                return
            menu = menu_of(source)
            if menu is None:
                return
            entry = {"box": box_of(menu), "rows": rows_of(menu),
                     "showing": menu.getState().contains(pyatspi.STATE_SHOWING)}
            key = hash(menu)
            if last.get(key) != entry:
                last[key] = entry
                entry["id"] = key
                entry["t"] = time.monotonic()
                out.write(json.dumps(entry) + "\n")
        except Exception as e:  # an object gone while being read
            out.write(json.dumps({"error": str(e), "t": time.monotonic()}) + "\n")

    pyatspi.Registry.registerEventListener(
        seen, "object:state-changed:focused", "object:state-changed:selected", "focus:",
        "window:create", "object:state-changed:showing", "object:children-changed")
    print("watching", flush=True)
    pyatspi.Registry.start()


class MenuWatcher:
    """menu_reader.py watching `app_name` on `session`, recording into
    `path`."""

    def __init__(self, session, app_name, path):
        self.path = str(path)
        env = dict(os.environ, DISPLAY=session.display,
                   DBUS_SESSION_BUS_ADDRESS=session.bus_address,
                   PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        env.pop("NO_AT_BRIDGE", None)
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "watch",
                                      app_name, self.path], env=env, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "watching":
            self.proc.kill()
            raise RuntimeError("the accessibility watcher did not start")

    def menus(self):
        """Each menu met, as last seen: {"box", "rows", "showing", "t"}, in
        the order they were first met."""
        latest = {}
        try:
            with open(self.path) as f:
                for line in f:
                    entry = json.loads(line)
                    if "id" in entry:
                        latest.setdefault(entry["id"], {}).update(entry)
        except OSError:
            pass
        return list(latest.values())

    def wait_for_menu(self, predicate, timeout, what):
        def found():
            return next((m for m in reversed(self.menus()) if predicate(m)), None)
        try:
            return wait_until(found, timeout, what, interval=0.2)
        except AssertionError as e:
            raise AssertionError(f"{e}; menus met:\n{json.dumps(self.menus(), indent=1)}") from None

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def as_read(name):
    """A row's text as a screen reader reads it: the tabs and spaces that
    line it up collapsed."""
    return " ".join(name.split())


def reads_as(shown_name, label):
    """Whether a row a panel names `shown_name` is the row `label`: its
    name as composed, as read (GTK panels name a row by its accessible
    description), or as read with the row's description after a comma (a
    network's row tells its status)."""
    read, expected = as_read(shown_name), as_read(label)
    return shown_name == label or read == expected or read.startswith(expected + ", ")


def row(menu, name):
    return next((r for r in menu["rows"] if reads_as(r["name"], name)), None)


def names(menu):
    return [r["name"] for r in menu["rows"]]


def centre(row_or_menu):
    x, y, w, h = row_or_menu["box"]
    return x + w // 2, y + h // 2


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "watch":
        watch(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
