"""Copy rows put their text in the CLIPBOARD and PRIMARY selections and say
so in a notification; a copy that fails says that instead."""

import os
import stat

import pytest

from conftest import needs_namespace, wait_for
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service
from doubles.tray_session import read_selection

pytestmark = needs_namespace

TOKEN = "tray-clipboard-token"



def copy_notices(tray):
    """The notification bodies except the demo's login notices (the network
    that needs a login, the office login that expires within the hour)."""
    return [b for b in tray.bodies()
            if "requires SSO authentication" not in b and not b.startswith("The login to ")]


def assert_copied(tray, text):
    for selection in ("clipboard", "primary"):
        wait_for(lambda: read_selection(tray.env, selection) == text,
                 what=f"{text!r} in the {selection} selection")


@pytest.mark.parametrize("labels, copied, notice", [
    ((OFFICE_ROW, f"Network ID:\t\t  {OFFICE}"), OFFICE, "Copied network ID to clipboard."),
    ((OFFICE_ROW, "Managed Addresses ", "10.147.20.37/24"), "10.147.20.37",
     "Copied address to clipboard."),
    ((OFFICE_ROW, "Managed Routes ", "10.147.20.0/24 via vlmr3xk9a2"),
     "10.147.20.0/24 via vlmr3xk9a2", "Copied managed route to clipboard."),
])
def test_copy_rows_fill_both_selections_and_notify(tray_session, start_sim, service_home, labels,
                                                   copied, notice):
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    tray.click(*labels)
    assert_copied(tray, copied)
    wait_for(lambda: notice in copy_notices(tray), what=f"the notification {notice!r}")
    assert copy_notices(tray) == [notice]
    (call,) = [n for n in tray.notifications() if n["body"] == notice]
    # Whose it is: the application's icon and desktop entry; the summary
    # stays empty.
    assert (call["app_name"], call["replaces_id"], call["app_icon"], call["summary"],
            call["actions"], call["hints"], call["expire_timeout"]) == (
                "Velmora", 0, "io.velmora.VelmoraUI", "", [],
                {"desktop-entry": "io.velmora.VelmoraUI"}, -1)


def test_copying_the_node_address_raises_no_notification(tray_session, start_sim, service_home):
    start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    tray.click("My Address:  7e3a9c51d2 ")
    assert_copied(tray, "7e3a9c51d2")
    # A copy that does notify, clicked afterwards, is the first notification.
    tray.click(OFFICE_ROW, f"Network ID:\t\t  {OFFICE}")
    wait_for(lambda: copy_notices(tray), what="the network ID notification")
    assert copy_notices(tray) == ["Copied network ID to clipboard."]


def broken_xclip(tmp_path, kind):
    if kind == "exits-with-failure":
        return "/bin/false"
    # A file that cannot be executed at all, not even by root.
    path = tmp_path / "not-executable"
    path.write_bytes(b"")
    os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
    return str(path)


@pytest.mark.parametrize("kind", ["exits-with-failure", "cannot-start"])
def test_failed_copy_is_announced_as_a_failure(tray_session, start_sim, service_home, tmp_path,
                                               kind):
    start_demo_service(start_sim, service_home, TOKEN)
    replacement = broken_xclip(tmp_path, kind)
    # Only the tray's own mount namespace sees the broken copy program.
    wrapper = ["unshare", "--mount", "sh", "-c",
               f'mount --bind {replacement} /usr/bin/xclip && exec "$0"']
    tray = tray_session(wrapper=wrapper)
    tray.wait_full_menu()
    tray.click(OFFICE_ROW, f"Network ID:\t\t  {OFFICE}")
    wait_for(lambda: copy_notices(tray), what="a notification")
    assert copy_notices(tray) == ["Could not copy to clipboard."]
    assert read_selection(tray.env, "clipboard") != OFFICE
