"""Networks that need a single-sign-on login are announced once each, in
ID order, and again only after they were seen authenticated; where the
notification server shows actions, the notification opens a web login page."""

import gi
import pytest

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402

from conftest import needs_namespace, wait_for

pytestmark = needs_namespace

TOKEN = "tray-notifications-token"
PARTNER = "c7d8e9f0a1b2c3d4"  # the demo's network that needs a login
EARLY = "0a0a0a0a0a0a0a0a"
LATE = "f0f0f0f0f0f0f0f0"


def sso_body(network_id):
    return (f"Velmora network {network_id} requires SSO authentication. "
            "Select 'Open SSL Login URL' to proceed.")


LOGIN_ACTION = ["open", "Open SSL Login URL..."]


def sso_bodies(tray):
    return [b for b in tray.bodies() if "requires SSO authentication" in b]


def put_network(sim, network_id, **changes):
    network = sim.request("GET", f"network/{PARTNER}")
    network.update({"id": network_id, "name": f"net-{network_id[:4]}", **changes})
    sim.request("PUT", f"_sim/network/{network_id}", network)


def status_row(root, network_id, status):
    row = next((r for r in root.children if r.label.startswith(network_id + "\t")), None)
    return row is not None and f"Status:\t\t\t  {status}" in row.labels()


def test_login_notifications_once_per_network_in_id_order(tray_session, start_sim, service_home):
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "demo")
    put_network(sim, EARLY)
    # Not announced: "ssoEnabled" is not the boolean true, or no login URL.
    put_network(sim, LATE, ssoEnabled="true")
    put_network(sim, "e0e0e0e0e0e0e0e0", authenticationURL="")

    tray = tray_session()
    tray.wait_full_menu()
    wait_for(lambda: len(sso_bodies(tray)) >= 2, what="two login notifications")
    assert sso_bodies(tray) == [sso_body(EARLY), sso_body(PARTNER)]
    call = tray.notifications()[0]
    assert (call["app_name"], call["replaces_id"], call["summary"], call["expire_timeout"]) == (
        "Velmora", 0, "", -1)

    # More turns of the loop and a recomposed menu announce nothing again.
    put_network(sim, LATE, ssoEnabled="true", name="renamed")
    tray.wait_menu(lambda r: r.find(f"{LATE}\trenamed  ") is not None, what="the renamed network")
    assert sso_bodies(tray) == [sso_body(EARLY), sso_body(PARTNER)]

    # Seen authenticated, then needing a login again: announced again.
    put_network(sim, EARLY, status="OK")
    tray.wait_menu(lambda r: status_row(r, EARLY, "OK"), what="the network authenticated")
    put_network(sim, EARLY)
    wait_for(lambda: len(sso_bodies(tray)) >= 3, what="the network announced again")
    assert sso_bodies(tray) == [sso_body(EARLY), sso_body(PARTNER), sso_body(EARLY)]


def test_login_notification_shows_an_id_as_text_where_bodies_are_markup(
        tray_session, start_sim, service_home):
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "demo")
    # An ID as a hostile service could report it, for a server that renders
    # body markup (links, images).
    hostile = '<a href="file:///etc/shadow">x</a><img src="file:///tmp/y"/>&amp;'
    put_network(sim, "0b0b0b0b0b0b0b0b", id=hostile)

    tray = tray_session(notification_capabilities=("body", "body-markup", "body-hyperlinks"))
    tray.wait_full_menu()
    wait_for(lambda: len(sso_bodies(tray)) >= 2, what="two login notifications")
    escaped = ('&lt;a href="file:///etc/shadow"&gt;x&lt;/a&gt;&lt;img src="file:///tmp/y"/&gt;'
               '&amp;amp;')
    assert sso_bodies(tray) == [sso_body(escaped), sso_body(PARTNER)]


def reads_in_order(text, part):
    """Whether the ASCII `part` of `text` is laid out left to right, as a
    notification server's Pango layout of the body places it."""
    layout = Pango.Layout.new(PangoCairo.FontMap.get_default().create_context())
    layout.set_text(text, -1)
    start = text.encode().index(part.encode())
    xs = [layout.index_to_pos(start + i).x for i in range(len(part))]
    return xs == sorted(xs) and len(set(xs)) == len(xs)


def test_a_right_to_left_id_and_name_stay_in_their_isolates(tray_session, start_sim,
                                                            service_home):
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "demo")
    # An override would reverse the rest of the sentence after the ID, and
    # the rest of the row after the name.
    put_network(sim, "0d0d0d0d0d0d0d0d", id="\u202egnp.exe", name="\u202eoffice")
    tray = tray_session()
    tray.wait_full_menu()
    wait_for(lambda: len(sso_bodies(tray)) >= 2, what="two login notifications")
    assert sso_bodies(tray) == [sso_body(PARTNER), sso_body("\u2068\u202egnp.exe\u202c\u2069")]
    body = sso_bodies(tray)[1]
    assert reads_in_order(body, " requires SSO authentication. Select 'Open SSL Login URL'")
    assert not reads_in_order(sso_body("\u202egnp.exe"), " requires SSO authentication.")
    row = "\u2068\u202egnp.exe\u202c\u2069\t\u2068\u202eoffice\u202c\u2069  "
    assert tray.menu().find(row, "Network ID:\t\t  \u2068\u202egnp.exe\u202c\u2069") is not None
    # An ordinary network's rows are as they always were.
    assert tray.menu().find(f"{PARTNER}\tpartner-sso  ") is not None


def register_url_recorder(home, record):
    """Makes a stand-in the user's web browser, and the handler of ssh: URLs
    too: it appends each URL it is handed to `record`, one a line."""
    script = home / "record-url"
    script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    script.chmod(0o755)
    schemes = ("http", "https", "ssh")
    applications = home / ".local" / "share" / "applications"
    applications.mkdir(parents=True)
    (applications / "url-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
        f"Exec={script} %u\n"
        f"MimeType={''.join(f'x-scheme-handler/{s};' for s in schemes)}\n")
    (home / ".config").mkdir()
    (home / ".config" / "mimeapps.list").write_text(
        "[Default Applications]\n"
        + "".join(f"x-scheme-handler/{s}=url-recorder.desktop\n" for s in schemes))


@pytest.mark.parametrize("capabilities", [("body", "actions"), ("body",)],
                         ids=["actions", "no-actions"])
def test_login_action_opens_only_a_web_login_page(tray_session, start_sim, service_home, home,
                                                  tmp_path, capabilities):
    record = tmp_path / "opened"
    register_url_recorder(home, record)
    sim = start_sim("--port", "9993", "--token", TOKEN, "--service-home", service_home,
                    "--scenario", "demo")
    put_network(sim, EARLY, authenticationURL="ssh://login.example.com/sso")
    web_url = sim.request("GET", f"network/{PARTNER}")["authenticationURL"]
    assert web_url.startswith("https://")

    tray = tray_session(notification_capabilities=capabilities)
    tray.wait_full_menu()
    wait_for(lambda: len(sso_bodies(tray)) >= 2, what="two login notifications")
    early, partner = [n for n in tray.notifications() if "requires SSO" in n["body"]]
    assert [early["body"], partner["body"]] == [sso_body(EARLY), sso_body(PARTNER)]
    offered = "actions" in capabilities
    assert (early["actions"], partner["actions"]) == ([], LOGIN_ACTION if offered else [])

    # The key picked for each, offered or not: only the offered web page opens.
    tray.invoke_action(early, "open")
    tray.invoke_action(partner, "open")
    if not offered:
        # Nothing to open: the menu row's page is the only one that opens.
        tray.click(f"{PARTNER}\tOpen SSO Login URL... ")
    wait_for(lambda: record.exists() and record.read_text(), what="a page opened")
    assert record.read_text().splitlines() == [web_url]
