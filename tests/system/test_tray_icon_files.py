"""The icon files in a shared temporary directory: whatever another user
planted at their names (a FIFO, a PNG of theirs, a link to a device, a
directory) is left alone, never opened to wait on, and never handed to the
panel; the tray shows its own files from a private directory instead and
keeps answering on the bus."""

import os
import stat
import subprocess

import pytest
from gi.repository import GLib

from conftest import needs_namespace, wait_for
from doubles.tray_fixtures import start_demo_service

pytestmark = needs_namespace

TOKEN = "tray-icon-files-token"
STRANGER = 65534  # nobody: another user of the machine
NAMES = ("velmora-tray-icon.ico", "velmora-tray-icon-offline.png", "velmora-tray-icon-attention.png")
PNG = b"\x89PNG\r\n\x1a\nsomeone else's picture"


def plant(path, kind):
    """What another user leaves at `path`, owned by that user."""
    if kind == "fifo":
        os.mkfifo(path, 0o666)
    elif kind == "png":
        path.write_bytes(PNG)
        path.chmod(0o644)
    elif kind == "device link":
        os.symlink("/dev/zero", path)
    elif kind == "directory":
        path.mkdir()
    os.lchown(path, STRANGER, STRANGER)


def kind_of(path):
    mode = os.lstat(path).st_mode
    return {stat.S_IFIFO: "fifo", stat.S_IFREG: "png", stat.S_IFLNK: "device link",
            stat.S_IFDIR: "directory"}[stat.S_IFMT(mode)]


# Every name once holds the FIFO that froze a tray on an XEmbed tray, and
# each other kind is at one of them.
PLANTINGS = {
    "fifos": ("fifo", "fifo", "fifo"),
    "mixed": ("png", "device link", "directory"),
}


@pytest.mark.parametrize("planting", PLANTINGS, ids=list(PLANTINGS))
def test_planted_objects_never_reach_the_panel_nor_freeze_the_tray(tray_session, start_sim,
                                                                   service_home, tmp_path,
                                                                   planting):
    shared = tmp_path / "tmp"  # the tray's TMPDIR, shared and sticky as /tmp is
    shared.mkdir()
    shared.chmod(0o1777)
    for name, kind in zip(NAMES, PLANTINGS[planting]):
        plant(shared / name, kind)
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    start_demo_service(start_sim, service_home, TOKEN)

    # With no panel, the indicator draws its icon in an XEmbed window of its
    # own: this is where a FIFO's open blocked the main thread.
    tray = tray_session(panel=False, extra_env={"XDG_RUNTIME_DIR": str(runtime)})
    wait_for(lambda: subprocess.run(["xdotool", "search", "--class", "tray-id"], env=tray.env,
                                    capture_output=True, timeout=10).returncode == 0,
             timeout=30, what="the indicator's own icon window")

    # A panel comes; the tray registers and its menu answers within a second
    # (a main thread blocked in an open answers nothing).
    tray.start_panel()
    item = tray.panel.wait_for_item(timeout=15)
    name, path = tray.panel.menu_address(item)
    tray.panel._call(name, path, "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))", timeout_ms=1000)
    tray.wait_full_menu()

    icon = tray.panel.item_properties(item)["IconName"]
    assert os.path.dirname(icon) == str(runtime / "velmora-ui")
    assert os.path.basename(icon) in NAMES
    status = os.lstat(icon)
    assert stat.S_ISREG(status.st_mode) and status.st_uid == os.geteuid()
    assert status.st_mode & 0o022 == 0
    with open(icon, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert stat.S_IMODE(os.stat(runtime / "velmora-ui").st_mode) == 0o700

    # Nothing planted was written to, replaced or taken away.
    for name, kind in zip(NAMES, PLANTINGS[planting]):
        assert kind_of(shared / name) == kind
        assert os.lstat(shared / name).st_uid == STRANGER
    if planting == "mixed":
        assert (shared / NAMES[0]).read_bytes() == PNG
        assert os.readlink(shared / NAMES[1]) == "/dev/zero"
        assert os.listdir(shared / NAMES[2]) == []
    assert tray.proc.poll() is None
