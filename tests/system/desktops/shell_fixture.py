"""The set-up every real-shell test module shares: the stand-in service with
its demo scenario on the real port, a headless X session, the shell, the
real tray, and the tray's icon found in the panel. Built once per module:
a shell takes a while to start."""

import os
import shutil

from conftest import Sim
from desktops.tray_on_shell import TOKEN, start_tray
from desktops.xsession import XSession

SERVICE_HOME = "/var/lib/velmora"


class ShellTray:
    def __init__(self, session, sim, tray, icon, home):
        self.session = session
        self.sim = sim
        self.tray = tray
        self.icon = icon
        self.home = home

    def tray_output(self):
        return self.session.log("tray")


def start_shell_tray(tmp_path, start_shell, find_icon, system_bus=False):
    """The stand-in, the session, the shell (`start_shell(session, home)`)
    and the tray; `find_icon(session)` gives the icon's place. The caller
    closes it with `stop`."""
    for name in os.listdir(SERVICE_HOME):
        path = os.path.join(SERVICE_HOME, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    sim = Sim(["--port", "9993", "--token", TOKEN, "--service-home", SERVICE_HOME,
               "--scenario", "demo"])
    home = tmp_path / "home"
    home.mkdir()
    session = XSession(tmp_path, system_bus=system_bus)
    try:
        start_shell(session, home)
        tray = start_tray(session, home, tmp_path / "tmp")
        try:
            icon = find_icon(session)
        except AssertionError as e:
            raise AssertionError(f"{e}; tray output:\n{session.log('tray')}") from None
    except BaseException:
        session.close()
        sim.stop()
        raise
    return ShellTray(session, sim, tray, icon, home)


def stop(shell_tray):
    shell_tray.session.close()
    shell_tray.sim.stop()
