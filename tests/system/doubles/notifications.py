#!/usr/bin/python3
"""The notification double: owns org.freedesktop.Notifications on the
session bus and records every Notify call as one JSON line.

  notifications.py serve --log FILE [--echo] [--capabilities LIST] [--silent]

prints "notifications ready" once it owns the name; with --echo it also
prints each notification's body as it arrives. GetCapabilities answers the
comma-separated LIST (by default "body": bodies shown as plain text; add
"body-markup" for a server that renders markup, "actions" for one that shows
actions). With --silent it records each Notify call and never answers it (a
hung notification server). `read_log` reads the calls back, each with the
"id" it was given and its "sender".

`invoke_action` plays a user picking an action: the double emits
ActionInvoked for that notification, then NotificationClosed (reason 2,
dismissed by the user), both addressed to the connection that sent it, as
servers that show actions do."""

import argparse
import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL_PATH = "/org/velmora/tests/NotificationDouble"
CONTROL = "org.velmora.tests.NotificationDouble"

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.velmora.tests.NotificationDouble">
    <method name="InvokeAction">
      <arg name="id" type="u" direction="in"/>
      <arg name="key" type="s" direction="in"/>
    </method>
  </interface>
</node>
"""

FIELDS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
          "expire_timeout")


def serve(log_path, echo, capabilities, silent=False, close_after_ms=None):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    log = open(log_path, "a", encoding="utf-8")
    next_id = [0]
    held = []

    senders = {}  # notification id: the connection that sent it

    def call(_bus, sender, _path, _interface, method, params, invocation):
        if method == "Notify":
            values = params.unpack()
            record = dict(zip(FIELDS, values))
            record["hints"] = {k: str(v) for k, v in record["hints"].items()}
            record["sender"] = sender
            next_id[0] += 1
            record["id"] = next_id[0]
            senders[next_id[0]] = sender
            log.write(json.dumps(record) + "\n")
            log.flush()
            if echo:
                print(f"notification: {record['body']}", flush=True)
            if silent:
                held.append(invocation)  # kept, so no error reply goes out either
                return
            invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
            if close_after_ms is not None:
                # As a real server does when a bubble's time is up: it says
                # so to the sender (reason 1, expired).
                def expired(notification_id=next_id[0], destination=sender):
                    bus.emit_signal(destination, PATH, NAME, "NotificationClosed",
                                    GLib.Variant("(uu)", (notification_id, 1)))
                    return False
                GLib.timeout_add(close_after_ms, expired)
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("notification-double", "velmora-tests", "1", "1.2")))
        elif method == "InvokeAction":
            notification_id, key = params.unpack()
            invocation.return_value(None)
            destination = senders.get(notification_id)
            bus.emit_signal(destination, PATH, NAME, "ActionInvoked",
                            GLib.Variant("(us)", (notification_id, key)))
            bus.emit_signal(destination, PATH, NAME, "NotificationClosed",
                            GLib.Variant("(uu)", (notification_id, 2)))

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], call, None, None)
    bus.register_object(CONTROL_PATH, node.interfaces[1], call, None, None)

    def acquired(_bus, _name):
        print("notifications ready", flush=True)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, None)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()


def read_log(log_path):
    """Every recorded Notify call, oldest first."""
    try:
        with open(log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def invoke_action(bus_address, notification_id, key):
    """Has the double on the bus at `bus_address` report that the user picked
    the action `key` of notification `notification_id`."""
    bus = Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    try:
        bus.call_sync(NAME, CONTROL_PATH, CONTROL, "InvokeAction",
                      GLib.Variant("(us)", (notification_id, key)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)
    finally:
        bus.close_sync(None)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    server = sub.add_parser("serve")
    server.add_argument("--log", required=True)
    server.add_argument("--echo", action="store_true")
    server.add_argument("--capabilities", default="body")
    server.add_argument("--silent", action="store_true")
    server.add_argument("--close-after-ms", type=int, default=None,
                        help="report each notification closed (expired) after this long")
    args = parser.parse_args()
    serve(args.log, args.echo, [c for c in args.capabilities.split(",") if c], args.silent,
          args.close_after_ms)
    return 0


if __name__ == "__main__":
    sys.exit(main())
