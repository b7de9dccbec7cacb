"""The token copy goes only to whoever asked: copy_authtoken run as root for
a user (PKEXEC_UID from pkexec, SUDO_UID from sudo) writes only into a home
that user owns, and only into files it made itself, so another user who
made the copies' names first in a home everyone may write into, and holds
them open, reads nothing of the token."""

import json
import os
import shutil
import stat
import subprocess
import tempfile

import pytest

from conftest import SERVICE_HOME, base_env, needs_namespace, run_ui
from doubles.processes import stop_process
from doubles.tray_session import PYTHON

pytestmark = needs_namespace

TOKEN = "copy-recipient-token"
ASKER = 4242       # the user the tray runs as, who asked for the copy
STRANGER = 65534   # nobody: another local user
COPIES = (".velMoraAuthToken", ".velmora-local-auth")
FAILURE = "ERROR: unable to save the access token: "

# Run as the stranger: makes both names in the shared home, readable and
# writable by everyone, keeps them open, and on a line from the test tells
# what each open file holds by then.
HOLDER = r"""
import json, os, sys
home = sys.argv[1]
held = {}
for name in (".velMoraAuthToken", ".velmora-local-auth"):
    fd = os.open(os.path.join(home, name), os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o666)
    os.fchmod(fd, 0o666)
    held[name] = fd
print("holding", flush=True)
sys.stdin.readline()
print(json.dumps({name: os.pread(fd, 4096, 0).decode(errors="replace")
                  for name, fd in held.items()}), flush=True)
"""


@pytest.fixture
def shared_dir():
    """A directory outside the test's own (which only root may enter), that
    other users can reach."""
    path = tempfile.mkdtemp(prefix="velmora-shared-")
    os.chmod(path, 0o755)
    yield path
    shutil.rmtree(path, ignore_errors=True)


def write_service_token():
    path = os.path.join(SERVICE_HOME, "authtoken.secret")
    with open(path, "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(path, 0o600)


def make_home(parent, name, owner, mode=0o700):
    path = os.path.join(parent, name)
    os.mkdir(path)
    os.chown(path, owner, owner)
    os.chmod(path, mode)
    return path


def copy_for(home, **asker):
    env = {**base_env(home), **{name: str(value) for name, value in asker.items()}}
    return run_ui(["copy_authtoken", str(home)], env)


@pytest.mark.parametrize("variable", ["PKEXEC_UID", "SUDO_UID"])
def test_another_users_home_or_a_link_to_it_gets_nothing(service_home, shared_dir, variable):
    write_service_token()
    theirs = make_home(shared_dir, "theirs", STRANGER)
    link = os.path.join(shared_dir, "link-to-theirs")
    os.symlink(theirs, link)
    for target in (theirs, link):
        result = copy_for(target, **{variable: ASKER})
        assert result.returncode == 1
        assert result.stderr.decode() == (
            f"{FAILURE}{target}: not the home of the user who asked (owned by uid {STRANGER}, "
            f"asked by uid {ASKER})\n")
        assert TOKEN.encode() not in result.stdout + result.stderr
        assert [n for n in os.listdir(theirs) if n != ".velmora_ui"] == []

    # The asker's own home: both copies, the asker's own, closed to others.
    mine = make_home(shared_dir, "mine", ASKER)
    assert copy_for(mine, **{variable: ASKER}).returncode == 0
    for name in COPIES:
        st = os.lstat(os.path.join(mine, name))
        assert (st.st_uid, stat.S_IMODE(st.st_mode)) == (ASKER, 0o600)
        with open(os.path.join(mine, name)) as f:
            assert f.read() == TOKEN


def test_a_variable_that_names_no_user_is_refused(service_home, shared_dir):
    write_service_token()
    home = make_home(shared_dir, "home", ASKER)
    result = copy_for(home, SUDO_UID="ubuntu")
    assert result.returncode == 1
    assert result.stderr.decode() == f"{FAILURE}{home}: SUDO_UID does not name a user\n"
    assert not any(os.path.exists(os.path.join(home, name)) for name in COPIES)


def test_names_another_user_made_and_holds_open_never_receive_the_token(service_home,
                                                                        shared_dir):
    write_service_token()
    # The asker's home, but one every user may write into (sticky, as /tmp).
    home = make_home(shared_dir, "shared-home", ASKER, 0o1777)
    holder = subprocess.Popen(
        ["setpriv", f"--reuid={STRANGER}", f"--regid={STRANGER}", "--clear-groups",
         PYTHON, "-c", HOLDER, home],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env={"PATH": "/usr/bin:/bin"})
    try:
        assert holder.stdout.readline().strip() == "holding"
        result = copy_for(home, PKEXEC_UID=ASKER)
        holder.stdin.write("look\n")
        holder.stdin.flush()
        seen = json.loads(holder.stdout.readline())
    finally:
        stop_process(holder)
    assert result.returncode == 0, result.stderr
    # The stranger's files got not one byte; the names are the asker's copies now.
    assert seen == {name: "" for name in COPIES}
    for name in COPIES:
        st = os.lstat(os.path.join(home, name))
        assert stat.S_ISREG(st.st_mode)
        assert (st.st_uid, stat.S_IMODE(st.st_mode)) == (ASKER, 0o600)
        with open(os.path.join(home, name)) as f:
            assert f.read() == TOKEN
    # No temporary file is left behind.
    assert sorted(n for n in os.listdir(home) if n != ".velmora_ui") == sorted(COPIES)


def test_root_itself_copies_into_the_home_given_as_before(service_home, shared_dir):
    write_service_token()
    home = make_home(shared_dir, "given", STRANGER)
    result = copy_for(home)
    assert result.returncode == 0, result.stderr
    for name in COPIES:
        st = os.lstat(os.path.join(home, name))
        assert (st.st_uid, stat.S_IMODE(st.st_mode)) == (STRANGER, 0o600)
