"""The set-up every real-shell test module shares: the stand-in service with
its demo scenario on the real port, a headless X session, the shell, a
monitor of the menu's D-Bus traffic and a watcher of the shell's menus (both
from before the tray starts, so the panel's first fetch is seen), the real
tray, and the tray's icon found in the panel. Built once per module: a
shell takes a while to start."""

from conftest import SERVICE_HOME, Sim, empty_service_home
from desktops.menu_reader import MenuWatcher
from desktops.menu_traffic import Recorder
from desktops.tray_on_shell import TOKEN, start_tray
from desktops.xsession import XSession


class ShellTray:
    def __init__(self, session, sim, home):
        self.session = session
        self.sim = sim
        self.home = home
        self.traffic = None
        self.menus = None
        self.tray = None
        self.icon = None

    def tray_output(self):
        return self.session.log("tray")


def start_shell_tray(tmp_path, start_shell, find_icon, app_name, system_bus=False,
                     tray_accessible=False):
    """The stand-in, the session, the shell (`start_shell(session, home)`,
    whose menus are read from the application `app_name`) and the tray
    (with its accessibility bridge on when `tray_accessible`: on XEmbed
    trays the menus are its own); `find_icon(session)` gives the icon's
    place. The caller closes it with `stop`."""
    empty_service_home()
    sim = Sim(["--port", "9993", "--token", TOKEN, "--service-home", SERVICE_HOME,
               "--scenario", "demo"])
    home = tmp_path / "home"
    home.mkdir()
    shell = ShellTray(XSession(tmp_path, system_bus=system_bus), sim, home)
    try:
        start_shell(shell.session, home)
        shell.traffic = Recorder(shell.session.bus_address, tmp_path / "traffic.txt")
        shell.menus = MenuWatcher(shell.session, app_name, tmp_path / "menus.jsonl")
        shell.tray = start_tray(shell.session, home, tmp_path / "tmp", tray_accessible)
        try:
            shell.icon = find_icon(shell.session)
        except AssertionError as e:
            raise AssertionError(f"{e}; tray output:\n{shell.tray_output()}") from None
    except BaseException:
        stop(shell)
        raise
    return shell


def stop(shell):
    if shell.menus is not None:
        shell.menus.stop()
    if shell.traffic is not None:
        shell.traffic.stop()
    shell.session.close()
    shell.sim.stop()
