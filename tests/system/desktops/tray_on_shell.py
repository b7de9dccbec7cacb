"""The real tray against the stand-in service on a real desktop shell: what
every shell's test starts the same way, and the demo menu's rows as we
compose them."""

import os
import subprocess

from desktops.xsession import wait_until

VELMORA_UI = os.environ.get("VELMORA_UI", "")

TOKEN = "real-desktop-token"

# The demo scenario's networks and the rows the tray composes for them.
OFFICE = "8056c2e21c000001"
LAB = "a09acf02337b57d1"
OFFICE_ROW = f"{OFFICE}\toffice  "
LAB_ROW = f"{LAB}\tlab  "
LAB_STATUS = "Status:\t\t\t  REQUESTING_CONFIGURATION"
ALLOW_ROWS = ["Allow Managed Addresses", "Allow Assignment of Global IPs",
              "Allow Default Router Override", "Allow DNS Configuration"]
ABOUT = "About "
QUIT = "Quit Velmora UI "


def start_tray(session, home, tmpdir, accessible=False):
    """The real tray on `session`'s display and bus, as a session's autostart
    runs it; its output goes to tray.log. `accessible` leaves its
    accessibility bridge on (its own menus and tooltip are read then)."""
    os.makedirs(tmpdir, exist_ok=True)
    env = {**session.env(home), "TMPDIR": str(tmpdir), "GDK_GL": "disable"}
    if not accessible:
        env["NO_AT_BRIDGE"] = "1"
    return session.start("tray", [VELMORA_UI], env)


def posted(sim, path, body):
    """Whether the stand-in received a POST of `body` to `path`."""
    return any(r["method"] == "POST" and r["path"].lstrip("/") == path and r["body"] == body
               for r in sim.requests())


def wait_for_post(sim, path, body, timeout=30):
    wait_until(lambda: posted(sim, path, body), timeout, f"POST {path} {body}")


def bus_call(session, dest, path, method, *args):
    """A D-Bus method call through dbus-send on the session's bus; its
    printed reply, or None."""
    out = subprocess.run(["dbus-send", f"--bus={session.bus_address}", "--print-reply", f"--dest={dest}", path, method,
                          *args], capture_output=True, text=True, timeout=20)
    return out.stdout if out.returncode == 0 else None


def watcher_has_host(session):
    """Whether a panel runs a StatusNotifier host on the session bus."""
    reply = bus_call(session, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                     "org.freedesktop.DBus.Properties.Get",
                     "string:org.kde.StatusNotifierWatcher",
                     "string:IsStatusNotifierHostRegistered")
    return reply is not None and "boolean true" in reply
