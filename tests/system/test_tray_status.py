"""The node's state at a glance, as a panel reads the StatusNotifierItem: the
icon, the status and the title follow the service (offline, normal,
attention) without touching the menu's rows; a login about to expire is
announced once; a service that went away for 30 s is announced once, and
again once when it is back."""

import time

from conftest import needs_namespace, wait_for

pytestmark = needs_namespace

TOKEN = "tray-status-token"
NET = "5a5a5a5a5a5a5a5a"
ROW = f"{NET}\tcorp  "
LOGIN_URL = "https://login.example.com/sso?net=5a5a5a5a5a5a5a5a"
LOGIN_ACTION = ["open", "Open SSL Login URL..."]


def start_service(start_sim, service_home, **changes):
    """The stand-in on the real port with one joined network, "corp"."""
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "empty")
    put_network(sim, **changes)
    return sim


def put_network(sim, **changes):
    network = {"id": NET, "name": "corp", "status": "OK", "type": "PRIVATE",
               "mac": "5e:00:00:5a:5a:5a", "portDeviceName": "vlmr5a5a",
               "assignedAddresses": ["10.90.0.7/24"], **changes}
    sim.request("PUT", f"_sim/network/{NET}", network)


class Item:
    """The tray's StatusNotifierItem as a panel reads it."""

    def __init__(self, tray, icons):
        self.tray = tray
        self.icons = icons

    def props(self):
        return self.tray.panel.item_properties(self.tray.panel.wait_for_item())

    def shown(self):
        props = self.props()
        return props["Status"], props["IconName"], props["Title"]

    def wait(self, state, title):
        status, icon = {"offline": ("Active", self.icons["offline"]),
                        "normal": ("Active", self.icons["normal"]),
                        "attention": ("NeedsAttention", self.icons["attention"])}[state]
        wait_for(lambda: self.shown() == (status, icon, title), timeout=15,
                 what=f"the {state} state; shown: {self.shown()}")
        # A panel showing NeedsAttention shows the attention icon.
        assert self.props()["AttentionIconName"] == self.icons["attention"]
        # Screen readers are told what each icon means.
        described = {"offline": "Velmora: service not reachable", "normal": "Velmora: online",
                     "attention": "Velmora: a network needs attention"}
        wait_for(lambda: self.props().get("IconAccessibleDesc") == described[state], timeout=15,
                 what=f"the {state} icon's description; shown: {self.props()}")
        assert self.props()["AttentionAccessibleDesc"] == described["attention"]


def icons(tmp_path):
    tmp = tmp_path / "tmp"
    return {"normal": str(tmp / "velmora-tray-icon.ico"),
            "offline": str(tmp / "velmora-tray-icon-offline.png"),
            "attention": str(tmp / "velmora-tray-icon-attention.png")}


def menu_text(tray):
    return tray.menu().text()


def test_icon_status_and_title_follow_the_service_and_leave_the_rows_alone(
        tray_session, start_sim, service_home, tmp_path):
    # No service yet, so no token to read: the tray asks through pkexec,
    # which finds no authentication agent (as at an early login).
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "pkexec").write_text(
        "#!/bin/sh\necho 'Error creating textual authentication agent' >&2\nexit 127\n")
    (bin_dir / "pkexec").chmod(0o755)
    tray = tray_session(extra_env={"PATH": f"{bin_dir}:/usr/bin:/bin"})
    item = Item(tray, icons(tmp_path))
    # Offline, with the indicator still active, and the title says what the
    # tray waits for.
    item.wait("offline", "Velmora: waiting for permission to read the service's token")
    tray.wait_permission_menu("No authentication agent is running")
    for path in item.icons.values():
        with open(path, "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"

    sim = start_service(start_sim, service_home)
    tray.wait_menu(lambda r: r.find(ROW) is not None, timeout=15, what="the network")
    item.wait("normal", "Velmora: online, 1 network")
    normal_menu = menu_text(tray)

    put_network(sim, status="ACCESS_DENIED")
    item.wait("attention", "Velmora: 1 network needs attention")
    # The menu shows the new status and nothing more.
    changed = [(old, new) for old, new in zip(normal_menu.splitlines(),
                                              menu_text(tray).splitlines()) if old != new]
    assert len(menu_text(tray).splitlines()) == len(normal_menu.splitlines())
    assert len(changed) == 1 and "Status:" in changed[0][0], changed
    # A detail the keyboard reaches: not greyed.
    assert changed[0][0].split()[-2:] == ["Status:", "OK"]
    # (How an underscore shows depends on the label's mnemonic escaping.)
    assert changed[0][1].split()[-1] in ("ACCESS_DENIED", "ACCESSDENIED")
    # The network's row tells screen readers its status before it opens.
    assert tray.menu().find(ROW).accessible_desc == f"{NET} corp, Status: ACCESS_DENIED"

    put_network(sim, status="OK")
    item.wait("normal", "Velmora: online, 1 network")
    assert menu_text(tray) == normal_menu

    # The service says it is offline, while its answers (and so the menu)
    # stay the same: only the icon, status and title change.
    revision = tray.panel.layout()[0]
    sim.request("POST", "_sim/status", {"online": False})
    item.wait("offline", "Velmora: service not reachable")
    assert tray.panel.layout()[0] == revision
    assert menu_text(tray) == normal_menu
    sim.request("POST", "_sim/status", {"online": True})
    item.wait("normal", "Velmora: online, 1 network")
    assert menu_text(tray) == normal_menu
    # Nothing of this is worth a notification.
    assert tray.bodies() == []


def test_a_login_expiring_in_30_minutes_is_announced_once(tray_session, start_sim, service_home):
    expiry = int(time.time() * 1000) + 30 * 60 * 1000
    sim = start_service(start_sim, service_home, authenticationExpiryTime=expiry,
                        authenticationURL=LOGIN_URL, ssoEnabled=True)
    tray = tray_session(notification_capabilities=("body", "actions"))
    tray.wait_menu(lambda r: r.find(ROW) is not None, timeout=15, what="the network")

    local = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(expiry // 1000))
    body = f"The login to Velmora network corp expires in less than an hour, at {local}."
    wait_for(lambda: body in tray.bodies(), what="the expiry warning")
    (warning,) = [n for n in tray.notifications() if n["body"] == body]
    assert (warning["app_name"], warning["actions"]) == ("Velmora", LOGIN_ACTION)

    # Menu refreshes and passing time bring no second warning for the same
    # expiry: the network is renamed twice (each a new menu), and a copy
    # notice raised afterwards is the next notification after the warning.
    for name in ("corp-a", "corp"):
        put_network(sim, name=name, authenticationExpiryTime=expiry,
                    authenticationURL=LOGIN_URL, ssoEnabled=True)
        tray.wait_menu(lambda r: r.find(f"{NET}\t{name}  ") is not None, timeout=15,
                       what=f"the network renamed {name}")
    tray.click(ROW, f"Network ID:\t\t  {NET}")
    wait_for(lambda: "Copied network ID to clipboard." in tray.bodies(), what="the copy notice")
    assert tray.bodies() == [body, "Copied network ID to clipboard."]


def test_service_lost_and_back_are_announced_once_each(tray_session, start_sim, service_home,
                                                       tmp_path):
    sim = start_service(start_sim, service_home)
    tray = tray_session()
    item = Item(tray, icons(tmp_path))
    tray.wait_menu(lambda r: r.find(ROW) is not None, timeout=15, what="the network")
    item.wait("normal", "Velmora: online, 1 network")

    # Taken before the stop: the tray cannot see the service gone earlier.
    stopped = time.monotonic()
    sim.stop()
    item.wait("offline", "Velmora: service not reachable")
    tray.wait_waiting_menu(timeout=15)
    lost = ("The Velmora service is not reachable. "
            "The networks in the menu are no longer shown.")
    # Nothing else happens on the desktop: the tray wakes itself when 30 s
    # have passed.
    wait_for(lambda: lost in tray.bodies(), timeout=60, what="the lost notice")
    assert time.monotonic() - stopped >= 30
    assert tray.bodies() == [lost]

    start_service(start_sim, service_home)
    back = "The Velmora service is reachable again."
    wait_for(lambda: back in tray.bodies(), timeout=20, what="the back notice")
    item.wait("normal", "Velmora: online, 1 network")
    assert tray.bodies() == [lost, back]
