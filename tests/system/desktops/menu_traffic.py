"""The dbusmenu traffic on a session bus as dbus-monitor sees it: every call
a panel makes on the menu (GetLayout, AboutToShow, Event...), the answers,
and the signals the menu sends, with their times. This is what a panel
fetched, for shells whose accessibility tree does not show their menus, and
the order of events when a panel misplaces a menu."""

import re
import subprocess

from desktops.xsession import wait_until


class Recorder:
    """dbus-monitor on the bus at `address`, writing into `path`."""

    def __init__(self, address, path):
        self.path = str(path)
        with open(self.path, "w") as out:
            self.proc = subprocess.Popen(
                ["dbus-monitor", "--address", address, "interface=com.canonical.dbusmenu",
                 "type=method_return", "type=error"],
                stdout=out, stderr=subprocess.STDOUT)
        # dbus-monitor loses its name once it is a monitor.
        wait_until(lambda: "member=NameLost" in self.text(), 20, "dbus-monitor to start")

    def text(self):
        try:
            with open(self.path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def messages(text):
    """The monitor's output split into messages: (header line, body text)."""
    parts = re.split(r"^(?=(?:method call|method return|signal|error) time=)", text, flags=re.M)
    return [(p.split("\n", 1)[0], p.split("\n", 1)[1] if "\n" in p else "") for p in parts
            if p.strip() and not p.startswith(" ")]


def menu_calls(text, member):
    """The headers and bodies of the calls of `member` on the menu."""
    return [(h, b) for h, b in messages(text)
            if h.startswith("method call") and f"member={member}" in h
            and "interface=com.canonical.dbusmenu" in h]


def fetched_items(text):
    """Each menu item the menu sent (in layouts and property updates): its
    label as sent (encoded) and the names of the properties it carried.
    An item's properties come before its children in dbus-monitor's
    printout, so the text from one "struct {" to the next is one item's
    own part."""
    items = []
    for own in text.split("struct {")[1:]:
        props = re.findall(r'dict entry\(\n\s+string "([^"]+)"', own)
        label = re.search(r'string "label"\n\s+variant\s+string "((?:[^"\\]|\\.)*)"', own)
        if props:
            items.append((label.group(1) if label else None, set(props)))
    return items


def properties_sent(text, label):
    """The union of the property names sent for the items labelled `label`."""
    found = set()
    for item_label, props in fetched_items(text):
        if item_label == label:
            found |= props
    return found


def opened_events(text):
    """The items a panel reported opened (Event "opened"), in order."""
    found = []
    for header, body in menu_calls(text, "Event"):
        match = re.match(r'\s+int32 (-?\d+)\n\s+string "opened"', body)
        if match:
            found.append(int(match.group(1)))
    return found
