#!/usr/bin/python3
"""The tray's menu read as a dbusmenu host reads it, one level at a time: the
menu when it opens (AboutToShow on the root, then its rows one level deep),
and each submenu when the user opens it (AboutToShow on its row, the rows of
that part of the tree, the "opened" event; "closed" when it closes again).
Nothing here asks for the whole tree at once, so what is read is what a
panel that fetches submenus as they open is given.

As a module, over a `doubles.panel.Panel`. As a program (the desktop tests
run it as the desktop's user, the only one its session bus lets in):

  dbusmenu_host.py tree TIMEOUT ADDRESS_ROW QUIT_ROW
      waits for the full menu (its first row begins with ADDRESS_ROW, its
      last is QUIT_ROW), opens every submenu and prints the whole menu as
      JSON: {"label", "spoken", "kind", "enabled", "children"} per row."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from doubles.panel import MENU_INTERFACE, Panel, _row  # noqa: E402
from gi.repository import GLib  # noqa: E402

ROOT = 0


def _menu_call(panel, method, args, reply):
    name, path = panel.menu_address()
    return panel._call(name, path, MENU_INTERFACE, method, args, reply)


def rows_of(panel, parent=ROOT):
    """The rows of `parent` one level deep, as exported now (a submenu row
    among them has no rows of its own yet): a `Row` whose children they are."""
    _revision, node = _menu_call(panel, "GetLayout", GLib.Variant("(iias)", (parent, 1, [])),
                                 "(u(ia{sv}av))")
    return _row(node)


def open_menu(panel, parent=ROOT):
    """The user opens the menu (ROOT) or the submenu of the row `parent`: the
    host asks whether it must update it, fetches its rows and says it is
    open. Returns its rows."""
    _menu_call(panel, "AboutToShow", GLib.Variant("(i)", (parent,)), "(b)")
    rows = rows_of(panel, parent)
    event(panel, parent, "opened")
    return rows


def event(panel, ident, name):
    _menu_call(panel, "Event", GLib.Variant("(isvu)", (ident, name, GLib.Variant("s", ""),
                                                       int(time.time()))), None)


def close_menu(panel, parent=ROOT):
    event(panel, parent, "closed")


def find(rows, label):
    """The visible row labelled `label` among the rows of `rows` (a Row)."""
    found = next((c for c in rows.children if c.visible and not c.separator and c.label == label),
                 None)
    if found is None:
        raise AssertionError(f"no row {label!r} in {rows.labels()}")
    return found


def open_path(panel, *labels):
    """Opens the menu and the submenus reached through `labels` (top level
    first), as a user does; returns the rows of the last one opened and
    the ids opened, innermost last."""
    rows = open_menu(panel)
    opened = [ROOT]
    for label in labels:
        row = find(rows, label)
        rows = open_menu(panel, row.id)
        opened.append(row.id)
    return rows, opened


def close_all(panel, opened):
    for ident in reversed(opened):
        close_menu(panel, ident)


def open_every_submenu(panel, rows):
    """Opens every submenu among `rows` (a Row whose children were read one
    level deep), and those within them, as a user who looks at each one;
    fills in their rows. Returns `rows`."""
    for child in rows.children:
        if child.visible and child.submenu:
            opened = open_menu(panel, child.id)
            child.children = open_every_submenu(panel, opened).children
            close_menu(panel, child.id)
    return rows


def whole_menu(panel):
    """The whole menu, every submenu opened once: a Row tree."""
    rows = open_every_submenu(panel, open_menu(panel))
    close_menu(panel)
    return rows


def kind(row):
    if row.separator:
        return "separator"
    if row.submenu:
        return "submenu"
    if row.toggle_type == "checkmark":
        return "check-ticked" if row.checked else "check"
    return "plain"


def tree(row):
    """A Row tree as plain data (visible rows only)."""
    return {"label": "-" if row.separator else row.label, "kind": kind(row),
            "spoken": "-" if row.separator else row.spoken,
            "enabled": True if row.separator else row.enabled,
            "children": [tree(c) for c in row.children if c.visible]}


def wait_for_full_menu(panel, address_row, quit_row, timeout):
    """The top level once it is the full menu (not the waiting one)."""
    panel.wait_for_item(timeout)
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = rows_of(panel)
            labels = last.labels()
            if labels and labels[0].startswith(address_row) and labels[-1] == quit_row:
                return last
        except GLib.Error:
            pass
        if time.monotonic() > deadline:
            shown = last.labels() if last is not None else "(no menu)"
            raise AssertionError(f"timed out after {timeout}s waiting for the full menu: {shown}")
        time.sleep(0.05)


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "tree":
        print(__doc__, file=sys.stderr)
        return 2
    timeout, address_row, quit_row = float(sys.argv[2]), sys.argv[3], sys.argv[4]
    panel = Panel(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    wait_for_full_menu(panel, address_row, quit_row, timeout)
    print(json.dumps(tree(whole_menu(panel))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
