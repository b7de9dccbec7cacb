"""The tray's notice that nothing on the desktop shows its icon, as the
session bus carries it to the desktop's notification server."""

import re
import subprocess

NO_ICONS = "this desktop shows no status icons"


class Notices:
    """The Notify calls on the session bus, as dbus-monitor sees them."""

    def __init__(self, address, path):
        self.path = str(path)
        with open(self.path, "w") as out:
            self.proc = subprocess.Popen(
                ["dbus-monitor", "--address", address,
                 "interface=org.freedesktop.Notifications,member=Notify",
                 "interface=org.gnome.Shell.Extensions"],
                stdout=out, stderr=subprocess.STDOUT)

    def text(self):
        with open(self.path, errors="replace") as f:
            return f.read()

    def bodies(self):
        """The bodies of our notices as sent to the server (GNOME's own
        notification service passes each on to the shell: not counted)."""
        calls = re.split(r"^(?=method call )", self.text(), flags=re.M)
        return [m for call in calls if "destination=org.freedesktop.Notifications " in call
                for m in re.findall(r'string "([^"]*)"', call) if NO_ICONS in m]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
