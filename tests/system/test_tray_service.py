"""The tray follows the service: the waiting menu while it is away, the full
menu while it answers, and state changes reach the menu with no user input."""

import time

import pytest

from conftest import needs_namespace
from doubles.panel import RefusedClick
from doubles.tray_fixtures import OFFICE, start_demo_service

pytestmark = needs_namespace

TOKEN = "tray-service-token"



def test_waiting_menu_then_full_menu_and_back_as_the_service_comes_and_goes(
        tray_session, start_sim, service_home, home):
    # The user has the token: the service is merely away (a token missing
    # for want of permission adds rows of its own, see test_tray_escalation).
    (home / ".velMoraAuthToken").write_text(TOKEN)
    tray = tray_session()
    waiting = tray.wait_waiting_menu()
    assert waiting.labels() == ["Waiting for Velmora system service...", "Quit Velmora UI "]
    assert [row.enabled for row in waiting.children] == [False, True]
    # Greyed out as a panel receives it: a user cannot click it.
    with pytest.raises(RefusedClick):
        tray.click("Waiting for Velmora system service...")

    sim = start_demo_service(start_sim, service_home, TOKEN)
    full = tray.wait_full_menu(timeout=15)
    assert full.labels()[:2] == ["My Address:  7e3a9c51d2 ", "Join New Network..."]
    assert full.find(f"{OFFICE}\toffice  ") is not None

    sim.stop()
    tray.wait_waiting_menu(timeout=15)

    start_demo_service(start_sim, service_home, TOKEN)
    tray.wait_full_menu(timeout=15)
    assert tray.proc.poll() is None
    # Replacing the menu again and again leaves GTK nothing to complain about.
    assert "CRITICAL" not in tray.output()


def test_state_change_reaches_the_menu_without_user_input(tray_session, start_sim, service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    tray = tray_session()
    tray.wait_full_menu()
    # Let the tray settle into its idle wait before the stand-in changes.
    time.sleep(1.0)

    network = sim.request("GET", f"network/{OFFICE}")
    network["name"] = "office-renamed"
    sim.request("PUT", f"_sim/network/{OFFICE}", network)
    # The worker polls every 2.5 s and wakes the main loop when it raises
    # `changed`; nothing else happens on the desktop meanwhile.
    root = tray.wait_menu(lambda r: r.find(f"{OFFICE}\toffice-renamed  ") is not None, timeout=4.0,
                          what="the renamed network")
    assert root.find(f"{OFFICE}\toffice  ") is None


def test_icon_file_is_the_embedded_png_in_tmpdir(tray_session, start_sim, service_home, tmp_path):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    # Nothing needs the user: the plain icon (the demo's login-waiting
    # network would show the attention icon).
    sim.request("DELETE", "_sim/network/c7d8e9f0a1b2c3d4")
    tray = tray_session()
    tray.wait_full_menu()
    icon = tmp_path / "tmp" / "velmora-tray-icon.ico"
    data = icon.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert data[12:16] == b"IHDR"
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    assert (width, height, data[24], data[25], data[28]) == (128, 128, 8, 6, 0)
    props = tray.panel.item_properties(tray.panel.wait_for_item())
    assert props["Id"] == "tray-id"
    assert props["IconName"] == str(icon)
    assert props["Status"] == "Active"


def rows_of(row):
    for child in row.children:
        if not child.separator:
            yield child
            yield from rows_of(child)


def test_a_panel_reads_the_labels_and_check_marks_we_compose(tray_session, start_sim,
                                                             service_home):
    sim = start_demo_service(start_sim, service_home, TOKEN)
    network = sim.request("GET", f"network/{OFFICE}")
    network.update(name="my_net", portDeviceName="vlm_0")
    sim.request("PUT", f"_sim/network/{OFFICE}", network)
    tray = tray_session()
    root = tray.wait_menu(lambda r: r.find(f"{OFFICE}\tmy_net  ") is not None, timeout=15,
                          what="the renamed network")

    # Sent as mnemonic text, every literal underscore doubled, and read back
    # by a panel with the underscore in place.
    office = root.find(f"{OFFICE}\tmy_net  ")
    assert office.raw_label == f"{OFFICE}\tmy__net  "
    assert office.find("Device:\t\t\t  vlm_0").raw_label == "Device:\t\t\t  vlm__0"
    configuring = [r for r in rows_of(root) if r.label == "Status:\t\t\t  REQUESTING_CONFIGURATION"]
    assert configuring and configuring[0].raw_label == "Status:\t\t\t  REQUESTING__CONFIGURATION"

    # Only the option switches carry a check box; no other row has one.
    checkable = {r.label for r in rows_of(root) if r.toggle_type}
    assert checkable == {"Allow Managed Addresses", "Allow Assignment of Global IPs",
                         "Allow Default Router Override", "Allow DNS Configuration"}
    assert root.find("About ").toggle_type == "" and root.find("About ").enabled
