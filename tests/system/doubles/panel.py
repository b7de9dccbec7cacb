#!/usr/bin/python3
"""The panel double: a StatusNotifier watcher that indicators register with,
and a dbusmenu reader that sees the tray menu exactly as a desktop panel
receives it and clicks its rows.

As a program:
  panel.py serve              own org.kde.StatusNotifierWatcher until SIGTERM;
                              prints "registered ITEM" lines as items arrive
  panel.py print [--wait S]   print the menu of the registered item as a tree
  panel.py click LABEL...     click the row reached through these labels
Each talks to the session bus of DBUS_SESSION_BUS_ADDRESS.

As a module (tests, benchmarks, the demo): `Panel` reads and clicks."""

import argparse
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    """Owns the watcher name and keeps the registered items, keyed by the
    caller's unique name and object path. Registering again is a no-op."""

    def __init__(self, bus, announce=None, acquired=None):
        self.bus = bus
        self.items = []
        self.announce = announce or (lambda item: None)
        self._name_watches = {}
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        bus.register_object(WATCHER_PATH, info, self._call, self._get, None)
        self.owner = Gio.bus_own_name_on_connection(
            bus, WATCHER_NAME, Gio.BusNameOwnerFlags.NONE,
            (lambda _bus, _name: acquired()) if acquired else None, None)

    def _emit(self, signal_name, args):
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, signal_name, args)

    def _call(self, bus, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
            if item not in self.items:
                self.items.append(item)
                self._watch_owner(sender)
                self._emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
                self.announce(item)
        elif method == "RegisterStatusNotifierHost":
            self._emit("StatusNotifierHostRegistered", None)
        invocation.return_value(None)

    def _watch_owner(self, sender):
        if sender in self._name_watches:
            return

        def vanished(_bus, name):
            for item in [i for i in self.items if i.startswith(name + "/")]:
                self.items.remove(item)
                self._emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))
            Gio.bus_unwatch_name(self._name_watches.pop(name))

        self._name_watches[sender] = Gio.bus_watch_name_on_connection(
            self.bus, sender, Gio.BusNameWatcherFlags.NONE, None, vanished)

    def _get(self, bus, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


class Row:
    """One menu row as a panel sees it, with dbusmenu's defaults applied."""

    def __init__(self, ident, props, children):
        self.id = ident
        # As sent (mnemonic text), and as a panel shows it: "__" is a literal
        # underscore, a single "_" only marks the access key.
        self.raw_label = props.get("label", "")
        self.label = self.raw_label.replace("__", "\0").replace("_", "").replace("\0", "_")
        # What GTK panels name the row for screen readers.
        self.accessible_desc = props.get("accessible-desc", "")
        self.spoken = self.accessible_desc or self.label
        self.type = props.get("type", "standard")
        self.enabled = props.get("enabled", True)
        self.visible = props.get("visible", True)
        self.toggle_type = props.get("toggle-type", "")
        self.toggle_state = props.get("toggle-state", 0)
        self.submenu = props.get("children-display", "") == "submenu" or bool(children)
        self.children = children

    @property
    def separator(self):
        return self.type == "separator"

    @property
    def checked(self):
        return self.toggle_state == 1

    def find(self, *labels):
        """The row reached through `labels` (top level first), or None."""
        row = self
        for label in labels:
            row = next((c for c in row.children if not c.separator and c.label == label), None)
            if row is None:
                return None
        return row

    def labels(self):
        return ["-" if c.separator else c.label for c in self.children]

    def format(self, depth=0):
        lines = []
        for child in self.children:
            if not child.visible:
                continue
            indent = "    " * depth
            if child.separator:
                lines.append(indent + "────────")
                continue
            if child.submenu:
                mark = "▸"
            elif child.toggle_type == "checkmark":
                mark = "[x]" if child.checked else "[ ]"
            else:
                mark = "   "
            text = child.label.expandtabs(8)
            if not child.enabled:
                text += "   (greyed)"
            lines.append(f"{indent}{mark} {text}".rstrip())
            if child.submenu:
                lines.extend(child.format(depth + 1))
        return lines

    def text(self):
        return "\n".join(self.format())


def _row(node):
    ident, props, children = node
    return Row(ident, props, [_row(c) for c in children])


class RefusedClick(Exception):
    pass


class Panel:
    """Reads and clicks the menu of the indicator registered with the
    watcher, over the session bus at `address` (default: the environment)."""

    def __init__(self, address=None):
        # The item to read and click; None: the one registered last.
        self.item = None
        if address:
            self.bus = Gio.DBusConnection.new_for_address_sync(
                address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
        else:
            self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def close(self):
        self.bus.close_sync(None)

    def _call(self, name, path, interface, method, args, reply, timeout_ms=5000):
        result = self.bus.call_sync(name, path, interface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None

    def items(self):
        try:
            return self._call(WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (WATCHER_NAME, "RegisteredStatusNotifierItems")),
                              "(v)")[0]
        except GLib.Error:
            return []

    def item_properties(self, item):
        name, path = item.split("/", 1)
        return self._call(name, "/" + path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")[0]

    def menu_address(self, item=None):
        item = item or self.item or self.wait_for_item()
        name = item.split("/", 1)[0]
        return name, self.item_properties(item)["Menu"]

    def wait_for_item(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            items = self.items()
            if items:
                return items[-1]
            if time.monotonic() > deadline:
                raise AssertionError("no indicator registered with the panel")
            time.sleep(0.05)

    def layout(self, item=None):
        """(revision, root Row) of the menu as exported now."""
        name, path = self.menu_address(item)
        revision, root = self._call(name, path, MENU_INTERFACE, "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return revision, _row(root)

    def menu(self, item=None):
        return self.layout(item)[1]

    def wait_for_menu(self, predicate, timeout=10.0, what="menu"):
        """Polls the exported menu until predicate(root) holds; returns root."""
        deadline = time.monotonic() + timeout
        root = None
        while True:
            try:
                root = self.menu()
                if predicate(root):
                    return root
            except (GLib.Error, AssertionError):
                pass
            if time.monotonic() > deadline:
                shown = root.text() if root is not None else "(no menu)"
                raise AssertionError(f"timed out after {timeout}s waiting for {what}; menu:\n{shown}")
            time.sleep(0.05)

    def click(self, *labels, root=None):
        """Clicks the row reached through `labels` like a user would: rows
        that are greyed out, hidden, separators or submenus are refused."""
        root = root or self.menu()
        row = root.find(*labels)
        if row is None:
            raise RefusedClick(f"no row {labels!r} in menu:\n{root.text()}")
        if not row.enabled or not row.visible or row.separator or row.children:
            raise RefusedClick(f"row {labels!r} cannot be clicked")
        name, path = self.menu_address()
        self._call(name, path, MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (row.id, "clicked", GLib.Variant("s", ""), 0)), None)


def serve():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()

    def announce(item):
        print(f"registered {item}", flush=True)

    Watcher(bus, announce, lambda: print("panel ready", flush=True))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("serve")
    printer = sub.add_parser("print")
    printer.add_argument("--wait", type=float, default=15.0)
    clicker = sub.add_parser("click")
    clicker.add_argument("labels", nargs="+")
    args = parser.parse_args()
    if args.command == "serve":
        serve()
        return 0
    panel = Panel()
    if args.command == "print":
        panel.wait_for_item(args.wait)
        print(panel.menu().text())
        return 0
    try:
        panel.click(*args.labels)
    except RefusedClick as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
