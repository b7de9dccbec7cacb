"""The real executable's command line: modes, exact messages, exit statuses,
the application directory, and the privileged token copy."""

import os
import re
import stat

import pytest

from conftest import SERVICE_HOME, base_env, run_ui


@pytest.mark.parametrize("args, stdout, status", [
    (["ABOUT"], b"FATAL: unrecognized mode: ABOUT\n", 1),
    (["frobnicate", "x"], b"FATAL: unrecognized mode: frobnicate\n", 1),
    (["copy_authtoken"], b"FATAL: copy_authtoken requires additional argument\n", 1),
])
def test_refusals(home, args, stdout, status):
    result = run_ui(args, base_env(home))
    assert result.stdout == stdout
    assert result.stderr == b""
    assert result.returncode == status


@pytest.mark.parametrize("word", ["--help", "-h"])
def test_help_lists_each_run_mode_on_a_line(home, word):
    result = run_ui([word], base_env(home))
    assert (result.returncode, result.stderr) == (0, b"")
    lines = result.stdout.decode().splitlines()
    assert lines[0].startswith("Usage: velmora-ui")
    for mode in ("about", "join_prompt", "secure_chat", "copy_authtoken", "--version"):
        assert len([line for line in lines if f"velmora-ui {mode}" in line]) == 1, mode


def test_version(home):
    result = run_ui(["--version"], base_env(home))
    assert (result.returncode, result.stderr) == (0, b"")
    assert re.fullmatch(rb"velmora-ui \d+\.\d+\.\d+\n", result.stdout), result.stdout


def test_application_directory_is_created_and_left_alone(home, tmp_path):
    run_ui(["nope"], base_env(home))
    app_home = home / ".velmora_ui"
    assert app_home.is_dir()
    os.chmod(app_home, 0o700)
    run_ui(["nope"], base_env(home))
    assert stat.S_IMODE(app_home.stat().st_mode) == 0o700

    # A HOME ending in a slash doubles it, which the file system ignores.
    slashed = tmp_path / "slashed"
    slashed.mkdir()
    run_ui(["nope"], base_env(str(slashed) + "/"))
    assert (slashed / ".velmora_ui").is_dir()


def write_service_token(content):
    path = os.path.join(SERVICE_HOME, "authtoken.secret")
    with open(path, "w") as f:
        f.write(content)
    os.chmod(path, 0o600)


def test_copy_authtoken_writes_both_copies(service_home, home):
    write_service_token("  the-token\n")
    os.chown(home, 4321, 4322)
    result = run_ui(["copy_authtoken", str(home)], base_env(home))
    assert result.returncode == 0
    assert b"the-token" not in result.stdout + result.stderr
    for name in (".velMoraAuthToken", ".velmora-local-auth"):
        st = os.stat(home / name)
        assert stat.S_IMODE(st.st_mode) == 0o600
        assert (st.st_uid, st.st_gid) == (4321, 4322)
        assert (home / name).read_bytes() == b"the-token"


def test_copy_authtoken_without_a_token_fails(service_home, home):
    result = run_ui(["copy_authtoken", str(home)], base_env(home))
    assert result.returncode == 1
    assert sorted(os.listdir(home)) == [".velmora_ui"]


@pytest.mark.parametrize("copy, written", [
    ("service\n", False),  # already the service's token: nothing to write
    ("stale\n", True),     # a reinstalled service's old token: replaced
], ids=["current", "stale"])
def test_copy_authtoken_leaves_a_current_copy_and_replaces_a_stale_one(service_home, home, copy,
                                                                      written):
    write_service_token("service")
    (home / ".velMoraAuthToken").write_text(copy)
    assert run_ui(["copy_authtoken", str(home)], base_env(home)).returncode == 0
    assert (home / ".velMoraAuthToken").read_text().strip() == "service"
    assert (home / ".velmora-local-auth").exists() == written


def test_copy_authtoken_never_follows_a_planted_link(service_home, home, tmp_path):
    write_service_token("secret")
    victim = tmp_path / "victim"
    victim.write_text("")
    os.chmod(victim, 0o644)
    os.symlink(victim, home / ".velMoraAuthToken")
    os.symlink(victim, home / ".velmora-local-auth")
    result = run_ui(["copy_authtoken", str(home)], base_env(home))
    assert victim.read_text() == ""
    assert stat.S_IMODE(victim.stat().st_mode) == 0o644
    assert os.path.islink(home / ".velMoraAuthToken")
    # Nothing could be written: a failure, that names the path and the reason.
    assert result.returncode == 1
    assert result.stderr.decode() == ("ERROR: unable to save the access token: "
                                      f"{home}/.velmora-local-auth: not a regular file with a "
                                      "single link\n")
