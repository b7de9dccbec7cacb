"""The .deb installed and removed with dpkg, inside the private root of
`in-private-root` (overlays over /usr, /etc and /var): the installed program
answers, every file is where the desktop looks for it, and removing the
package takes them away again."""

import os
import pathlib
import subprocess

import pytest

from package_paths import APP_ID, deb_path

pytestmark = pytest.mark.skipif(
    os.environ.get("VELMORA_PRIVATE_ROOT") != "1",
    reason=os.environ.get("VELMORA_PRIVATE_ROOT_REASON", "not inside tests/package/in-private-root"))

AUTOSTART = f"/etc/xdg/autostart/{APP_ID}.desktop"
INSTALLED = [
    "/usr/bin/velmora-ui",
    f"/usr/share/applications/{APP_ID}.desktop",
    f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    *[f"/usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in (16, 22, 24, 32, 48, 64, 128, 256)],
    *[f"/usr/share/icons/hicolor/scalable/status/{APP_ID}-{v}.svg" for v in ("offline", "attention")],
    *[f"/usr/share/icons/hicolor/{s}x{s}/status/{APP_ID}-{v}.png"
      for s in (16, 22, 24, 32, 48, 64, 128, 256) for v in ("offline", "attention")],
    f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"/usr/share/polkit-1/actions/{APP_ID}.policy",
    "/usr/share/man/man1/velmora-ui.1.gz",
    "/usr/share/doc/velmora-ui/copyright",
]


def dpkg(*args):
    # No terminal, as under an unattended upgrade: a question dpkg wanted to
    # ask would end it with an error.
    result = subprocess.run(["dpkg", *args], capture_output=True, text=True, timeout=300,
                            stdin=subprocess.DEVNULL,
                            env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def present(paths):
    return [p for p in paths if os.path.exists(p)]


def install_everything():
    """Slim images tell dpkg to skip manual pages and documentation; a user's
    system does not. Only the private root's /etc is changed."""
    conf_dir = "/etc/dpkg/dpkg.cfg.d"
    for name in os.listdir(conf_dir) if os.path.isdir(conf_dir) else []:
        path = os.path.join(conf_dir, name)
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        kept = [line for line in lines if not line.startswith(("path-exclude", "path-include"))]
        if kept != lines:
            with open(path, "w", encoding="utf-8") as f:
                f.writelines(kept)


def test_install_run_and_remove(tmp_path):
    assert present(INSTALLED + [AUTOSTART]) == [], "the private root already holds the package"
    install_everything()
    dpkg("-i", deb_path())

    assert present(INSTALLED + [AUTOSTART]) == INSTALLED + [AUTOSTART]
    assert os.access("/usr/bin/velmora-ui", os.X_OK)
    # The installed program runs, with the libraries the package depends on.
    run = subprocess.run(["velmora-ui", "no-such-mode"], capture_output=True, timeout=30,
                         env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "LANG": "C.UTF-8"})
    assert run.stdout == b"FATAL: unrecognized mode: no-such-mode\n"
    assert run.returncode == 1
    # man finds the page by name; the polkit action names the installed path.
    where = subprocess.run(["man", "-w", "velmora-ui"], capture_output=True, text=True)
    assert where.stdout.strip() == "/usr/share/man/man1/velmora-ui.1.gz"
    with open(f"/usr/share/polkit-1/actions/{APP_ID}.policy", encoding="utf-8") as f:
        assert ">/usr/bin/velmora-ui</annotate>" in f.read()
    assert dpkg("-s", "velmora-ui").count("Status: install ok installed") == 1

    # Removing keeps only the autostart entry, a configuration file the
    # administrator may have edited (its TryExec makes it inert); purging
    # takes that too.
    dpkg("-r", "velmora-ui")
    assert present(INSTALLED) == []
    assert present([AUTOSTART]) == [AUTOSTART]
    dpkg("-P", "velmora-ui")
    assert present([AUTOSTART]) == []
    assert not os.path.isdir("/usr/share/doc/velmora-ui")


def next_release(deb, tmp_path):
    """The same package as a later release would build it: a higher version,
    and that version wherever the build writes the version into a file."""
    tree = tmp_path / "next"
    subprocess.run(["dpkg-deb", "-R", deb, str(tree)], check=True, timeout=120)
    control = tree / "DEBIAN" / "control"
    fields = dict(line.split(": ", 1) for line in control.read_text().splitlines()
                  if ": " in line)
    version = fields["Version"]
    later = version + "+next1"
    control.write_text(control.read_text().replace(f"Version: {version}\n",
                                                   f"Version: {later}\n"))
    for path in tree.rglob("*"):
        if path.is_file() and not path.is_symlink() and "DEBIAN" not in path.parts:
            data = path.read_bytes()
            if version.encode() in data and b"\0" not in data:
                path.write_bytes(data.replace(version.encode(), later.encode()))
    sums = subprocess.run(
        ["sh", "-c", "find . -path ./DEBIAN -prune -o -type f -printf '%P\\0' | sort -z | "
                     "xargs -0 md5sum"], cwd=tree, capture_output=True, text=True, check=True)
    (tree / "DEBIAN" / "md5sums").write_text(sums.stdout)
    out = tmp_path / f"velmora-ui_{later}.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(tree), str(out)], check=True,
                   capture_output=True, timeout=300)
    return str(out), later


def test_upgrade_keeps_an_edited_autostart_entry_without_asking(tmp_path):
    # The usual way to turn the tray off for everyone: Hidden=true in the
    # system's autostart entry. A later release changes nothing in that file,
    # so dpkg keeps the administrator's version without a question.
    assert present([AUTOSTART]) == [], "the private root already holds the package"
    install_everything()
    deb = deb_path()
    upgrade, later = next_release(deb, tmp_path)
    dpkg("-i", deb)
    entry = pathlib.Path(AUTOSTART)
    edited = entry.read_text() + "Hidden=true\n"
    entry.write_text(edited)

    dpkg("-i", upgrade)
    status = dpkg("-s", "velmora-ui")
    assert "Status: install ok installed" in status
    assert f"Version: {later}" in status
    assert entry.read_text() == edited
    assert not os.path.exists(AUTOSTART + ".dpkg-dist")
    dpkg("-P", "velmora-ui")
