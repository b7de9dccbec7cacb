"""A directory of ours, or none: without HOME the tray's directory is
/tmp/velmora_ui, but when another user made it first (with a "saved
network" of theirs in it) the tray neither lists what it holds nor writes
the networks' settings where that user reads them: a private directory
under XDG_RUNTIME_DIR serves, and failing that nothing is saved while the
menu still works. Each tray runs with a /tmp of its own (a private mount
namespace), so nothing is planted in the machine's /tmp."""

import json
import shlex
import subprocess

import pytest

from conftest import needs_namespace
from doubles.tray_fixtures import OFFICE, OFFICE_ROW, start_demo_service

pytestmark = needs_namespace

TOKEN = "application-directory-token"
STRANGER = 65534
PLANTED_ID = "1111222233334444"
PLANTED_ROW = f"{PLANTED_ID}\tplanted  "
PLANTED = json.dumps({PLANTED_ID: {"id": PLANTED_ID, "name": "planted",
                                   "settings": json.dumps({"allowDNS": True, "id": PLANTED_ID})}},
                     separators=(",", ":"))
RUNTIME = "/tmp/runtime"


def private_tmp_with_planted_directory(bus_address, runtime):
    """A wrapper for the tray: a fresh /tmp in a mount namespace of its own
    (the session bus's socket carried over into it), where the stranger has
    made /tmp/velmora_ui (readable by all) holding a saved network; with
    `runtime`, a session directory at RUNTIME too."""
    bus = shlex.quote(bus_address.split("path=", 1)[1].split(",", 1)[0])
    script = "\n".join([
        "set -e",
        "mount -t tmpfs tmpfs /mnt",
        f"touch /mnt/bus && mount --bind {bus} /mnt/bus",
        "mount -t tmpfs -o mode=1777 tmpfs /tmp",
        f"mkdir -p \"$(dirname {bus})\" && touch {bus} && mount --bind /mnt/bus {bus}",
        "mkdir -m 0755 /tmp/velmora_ui",
        f"printf '%s' {shlex.quote(PLANTED)} > /tmp/velmora_ui/saved_networks.json",
        "chmod 0644 /tmp/velmora_ui/saved_networks.json",
        f"chown -R {STRANGER}:{STRANGER} /tmp/velmora_ui",
        f"mkdir -m 0700 {RUNTIME}" if runtime else "true",
        'exec "$@"',
    ])
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "private-tmp"]


def in_tray_namespace(tray, *command):
    """Runs `command` in the tray's mount namespace (its /tmp)."""
    return subprocess.run(["nsenter", "-t", str(tray.pid), "-m", *command], capture_output=True,
                          text=True, timeout=10)


def files_under(tray, directory):
    listing = in_tray_namespace(tray, "find", directory, "-type", "f")
    return sorted(listing.stdout.split())


@pytest.mark.parametrize("runtime", [True, False], ids=["runtime-directory", "nowhere"])
def test_a_planted_tmp_directory_is_neither_read_nor_written(tray_session, desktop, start_sim,
                                                             service_home, runtime):
    start_demo_service(start_sim, service_home, TOKEN)
    extra = {"XDG_RUNTIME_DIR": RUNTIME} if runtime else {}
    unset = ("HOME", "TMPDIR") if runtime else ("HOME", "TMPDIR", "XDG_RUNTIME_DIR")
    wrapper = private_tmp_with_planted_directory(desktop.env()["DBUS_SESSION_BUS_ADDRESS"], runtime)
    tray = tray_session(wrapper=wrapper, unset=unset,
                        extra_env=extra)
    menu = tray.wait_full_menu(timeout=15)
    assert menu.find(PLANTED_ROW) is None, menu.text()

    # Disconnect: the network's settings are saved, but not where the
    # stranger reads them.
    tray.click(OFFICE_ROW, "Disconnect ")
    tray.wait_menu(lambda m: m.find(OFFICE_ROW, "Reconnect") is not None, timeout=10,
                   what="the office network among the saved ones")
    planted = in_tray_namespace(tray, "cat", "/tmp/velmora_ui/saved_networks.json")
    assert planted.stdout == PLANTED
    assert files_under(tray, "/tmp/velmora_ui") == ["/tmp/velmora_ui/saved_networks.json"]
    if runtime:
        saved = in_tray_namespace(tray, "cat", f"{RUNTIME}/velmora-ui/saved_networks.json")
        assert list(json.loads(saved.stdout)) == [OFFICE]
        mode = in_tray_namespace(tray, "stat", "-c", "%a %u", f"{RUNTIME}/velmora-ui").stdout
        assert mode.split() == ["700", "0"]
    else:
        # Nothing saved anywhere; the menu goes on all the same.
        assert [f for f in files_under(tray, "/tmp") if "saved_networks" in f] == [
            "/tmp/velmora_ui/saved_networks.json"]
        tray.click(OFFICE_ROW, "Forget")
        tray.wait_menu(lambda m: m.find(OFFICE_ROW) is None, timeout=10,
                       what="the office network forgotten")
    assert tray.proc.poll() is None
