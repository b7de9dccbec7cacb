"""The .deb as Debian's tools see it: its control fields, and lintian with
nothing to say, not even informational tags."""

import subprocess

from package_paths import deb_path


def control_field(name):
    return subprocess.run(["dpkg-deb", "-f", deb_path(), name], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_control_fields():
    assert control_field("Package") == "velmora-ui"
    assert control_field("Section") == "net"
    assert control_field("Homepage").startswith("https://")
    assert control_field("Description").startswith("tray companion")
    depends = [d.strip() for d in control_field("Depends").split(",")]
    assert "xclip" in depends
    assert "pkexec | sudo" in depends
    # From the libraries the executable links.
    assert any(d.startswith("libgtk-3-0") for d in depends)
    assert any(d.startswith("libayatana-appindicator3-1") for d in depends)
    recommends = [r.strip() for r in control_field("Recommends").split(",")]
    # Copies on Wayland; a graphical agent for the token's password dialog.
    assert recommends == ["wl-clipboard", "policykit-1-gnome | polkit-1-auth-agent"]
    # Without it GNOME Shell shows no status icons; only suggested, since it
    # depends on GNOME Shell.
    assert control_field("Suggests") == "gnome-shell-extension-appindicator"


def test_executable_is_stripped():
    listing = subprocess.run(["dpkg-deb", "-c", deb_path()], capture_output=True, text=True,
                             check=True).stdout
    assert "./usr/bin/velmora-ui" in listing
    extract = subprocess.run(
        f"dpkg-deb --fsys-tarfile '{deb_path()}' | tar -xO ./usr/bin/velmora-ui | file -",
        shell=True, capture_output=True, text=True, check=True).stdout
    assert "ELF" in extract and ", stripped" in extract


def test_catalogues_are_carried():
    listing = subprocess.run(["dpkg-deb", "-c", deb_path()], capture_output=True, text=True,
                             check=True).stdout
    for lang in ("de", "es", "fr", "pt_BR"):
        assert f"./usr/share/locale/{lang}/LC_MESSAGES/velmora-ui.mo" in listing


def test_lintian_finds_nothing():
    # Informational tags included (-I): the hardening flags and the stripped
    # .comment leave none of them either.
    result = subprocess.run(["lintian", "-I", "--tag-display-limit", "0", deb_path()],
                            capture_output=True, text=True, timeout=600)
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "N:")]
    assert tags == [], result.stdout + result.stderr
