"""The generated desktop entries, metainfo, polkit action, icons and manual
page, checked with the tools a distribution checks them with."""

import os
import struct
import subprocess
import xml.etree.ElementTree as ET

import pytest

from package_paths import APP_ID, VERSION, generated

DESKTOP_FILES = [generated(f"{APP_ID}.desktop"), generated("autostart", f"{APP_ID}.desktop")]


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


@pytest.mark.parametrize("path", DESKTOP_FILES, ids=["menu", "autostart"])
def test_desktop_file_validates_and_names_the_version(path):
    result = run("desktop-file-validate", path)
    assert (result.returncode, result.stdout + result.stderr) == (0, "")
    entry = desktop_entry(path)
    assert entry["Exec"] == "velmora-ui"
    assert entry["Icon"] == APP_ID
    if path == DESKTOP_FILES[1]:
        # A configuration file an administrator may edit: nothing in it may
        # change with a release, or the upgrade stops to ask about it.
        with open(path, encoding="utf-8") as f:
            assert VERSION not in f.read()
    else:
        assert entry["X-Velmora-Version"] == VERSION


def test_autostart_entry_shows_in_startup_settings_and_stays_inert_once_removed():
    # Desktops' startup-applications settings hide NoDisplay entries, and the
    # README sends users there to turn it off; TryExec keeps an entry dpkg
    # left behind from starting anything.
    entry = desktop_entry(DESKTOP_FILES[1])
    assert "NoDisplay" not in entry
    assert entry["TryExec"] == "velmora-ui"


def test_menu_entry_matches_the_windows_class():
    assert desktop_entry(DESKTOP_FILES[0])["StartupWMClass"] == "io.velmora.VelmoraUI"


# The desktop entries and the metainfo speak the user's language too, from
# the program's catalogues; the English texts stay the default.
@pytest.mark.parametrize("path, comment", [
    (DESKTOP_FILES[0], "Begleiter im Systembereich für den Velmora-Netzwerkdienst"),
    (DESKTOP_FILES[1], "Begleiter im Systembereich für den Velmora-Netzwerkdienst, beim Anmelden "
                       "gestartet"),
], ids=["menu", "autostart"])
def test_desktop_files_are_translated(path, comment):
    entry = desktop_entry(path)
    assert entry["Name"] == "Velmora UI"
    assert entry["Comment[de]"] == comment
    assert entry["Comment"].startswith("Tray companion of the Velmora network service")
    for lang in ("de", "es", "fr", "pt_BR"):
        assert entry[f"Comment[{lang}]"] not in ("", entry["Comment"])


def test_metainfo_is_translated():
    root = ET.parse(generated(f"{APP_ID}.metainfo.xml")).getroot()
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    summaries = {s.get(lang): s.text for s in root.iter("summary")}
    assert summaries[None] == "Tray companion of the Velmora overlay-network service"
    assert summaries["de"] == "Begleiter im Systembereich für den Velmora-Overlay-Netzwerkdienst"
    assert set(summaries) == {None, "de", "es", "fr", "pt_BR"}
    paragraphs = [p.get(lang) for p in root.iter("p")]
    assert paragraphs.count("fr") == 2 and paragraphs.count(None) == 2


def test_polkit_action_asks_in_the_users_language():
    action, = ET.parse(generated(f"{APP_ID}.policy")).getroot().iter("action")
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    messages = {m.get(lang): m.text for m in action.iter("message")}
    assert set(messages) == {None, "de", "es", "fr", "pt_BR"}
    assert messages[None].startswith("Authentication is required")
    assert messages["es"].startswith("Se necesita autenticación")


def test_metainfo_validates():
    result = run("appstreamcli", "validate", "--no-net", "--explain",
                 generated(f"{APP_ID}.metainfo.xml"))
    assert result.returncode == 0, result.stdout + result.stderr
    root = ET.parse(generated(f"{APP_ID}.metainfo.xml")).getroot()
    assert root.findtext("id") == APP_ID
    assert root.find("launchable").text == f"{APP_ID}.desktop"
    assert [r.get("version") for r in root.iter("release")] == [VERSION]


def test_manual_page_renders_without_warnings():
    page = generated("velmora-ui.1")
    result = run("man", "--warnings", "-l", page, env={**os.environ, "MANWIDTH": "80",
                                                       "LC_ALL": "C.UTF-8"})
    assert result.returncode == 0
    assert result.stderr == ""
    for mode in ("about", "join_prompt", "secure_chat", "copy_authtoken"):
        assert mode in result.stdout
    assert f"/etc/xdg/autostart/{APP_ID}.desktop" in result.stdout


def test_polkit_action_asks_once_for_the_installed_executable():
    root = ET.parse(generated(f"{APP_ID}.policy")).getroot()
    action, = root.iter("action")
    assert action.findtext("defaults/allow_active") == "auth_admin_keep"
    exec_path = [a.text for a in action.iter("annotate")
                 if a.get("key") == "org.freedesktop.policykit.exec.path"]
    assert len(exec_path) == 1 and os.path.isabs(exec_path[0])
    assert exec_path[0].endswith("/bin/velmora-ui")


# The application icon, and the tray's state variants as status icons.
THEME_ICONS = [("apps", APP_ID), ("status", f"{APP_ID}-offline"), ("status", f"{APP_ID}-attention")]


@pytest.mark.parametrize("context, name", THEME_ICONS)
@pytest.mark.parametrize("size", [16, 22, 24, 32, 48, 64, 128, 256])
def test_theme_icon_is_a_square_png_of_its_size(size, context, name):
    with open(generated("icons", f"{size}x{size}", context, f"{name}.png"), "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", head[16:24]) == (size, size)


@pytest.mark.parametrize("context, name", THEME_ICONS)
def test_scalable_icon_is_svg(context, name):
    root = ET.parse(generated("icons", "scalable", context, f"{name}.svg")).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    assert root.get("viewBox") == "0 0 128 128"
