"""Shared fixtures of the system tests: the real executables, a private
desktop (Xvfb + session bus), the stand-in service, temporary homes, the
real tray beside its doubles (tray_session).

Tests run inside the private namespaces set up by `in-namespace` (see
tests/CMakeLists.txt); there /var/lib/velmora is a private directory and
127.0.0.1:9993 a private port. Outside them, tests that need them skip."""

import json
import os
import shutil
import subprocess
import urllib.request

import pytest

from doubles import waiting
from doubles.desktop import PrivateDesktop
from doubles.processes import stop_process
from doubles.tray_session import TraySession

# The tests and the desktop helpers take it from here.
wait_for = waiting.wait_for

VELMORA_UI = os.environ.get("VELMORA_UI", "")
VELMORA_SIM = os.environ.get("VELMORA_SIM", "")
BUILD_DIR = os.environ.get("VELMORA_BUILD_DIR", "")
SERVICE_HOME = "/var/lib/velmora"
IN_NAMESPACE = os.environ.get("VELMORA_NS") == "1"

needs_namespace = pytest.mark.skipif(
    not IN_NAMESPACE,
    reason=os.environ.get("VELMORA_NS_REASON", "not running inside tests/system/in-namespace"))


@pytest.fixture
def home(tmp_path):
    """A fresh home directory owned by the test."""
    path = tmp_path / "home"
    path.mkdir()
    return path


def empty_service_home():
    """Empties the real fixed service directory (private to the namespace)."""
    for name in os.listdir(SERVICE_HOME):
        path = os.path.join(SERVICE_HOME, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


@pytest.fixture
def service_home():
    """The real fixed service directory, private to this namespace, emptied."""
    if not IN_NAMESPACE:
        pytest.skip(os.environ.get("VELMORA_NS_REASON", "namespaces unavailable"))
    empty_service_home()
    return SERVICE_HOME


def base_env(home_dir, tmpdir=None):
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
        "HOME": str(home_dir),
        "LANG": "C.UTF-8",
    }
    if tmpdir is not None:
        env["TMPDIR"] = str(tmpdir)
    return env


class Desktop(PrivateDesktop):
    """A private Xvfb display and session bus. Programs under test get
    GDK_GL=disable too, as the tray sets it for itself."""

    def env(self):
        return {**super().env(), "GDK_GL": "disable"}


@pytest.fixture
def desktop():
    d = Desktop()
    yield d
    d.close()


class Sim:
    """A running velmora-sim; `request` talks to it with its token. `wrapper`
    is a command prefix (e.g. setpriv to run it as another user)."""

    def __init__(self, args, env=None, wrapper=()):
        self.proc = subprocess.Popen([*wrapper, VELMORA_SIM, *args], stdout=subprocess.PIPE,
                                     text=True, env=env)
        line = self.proc.stdout.readline()
        if "listening on" not in line:
            self.proc.kill()
            raise RuntimeError(f"velmora-sim did not start: {line!r}")
        self.port = int(line.rsplit(":", 1)[1])
        self.token = None
        for i, a in enumerate(args):
            if a == "--token":
                self.token = args[i + 1]
            if a == "--service-home":
                with open(os.path.join(args[i + 1], "authtoken.secret")) as f:
                    self.token = f.read().strip()

    def request(self, method, path, body=None, token=None):
        data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/{path.lstrip('/')}", data=data,
                                     method=method)
        req.add_header("X-QX7-Auth", token if token is not None else self.token)
        with urllib.request.urlopen(req, timeout=5) as r:
            text = r.read().decode()
            return json.loads(text) if text else None

    def requests(self):
        """Every request the stand-in has received, oldest first."""
        return self.request("GET", "_sim/requests")

    def stop(self):
        stop_process(self.proc)


@pytest.fixture
def start_sim():
    """Factory: start_sim(*args, wrapper=()) starts velmora-sim; all are stopped
    at the end."""
    started = []

    def start(*args, wrapper=()):
        sim = Sim([*args], wrapper=wrapper)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


def run_ui(args, env, timeout=20, **kwargs):
    """Runs the real executable to completion."""
    return subprocess.run([VELMORA_UI, *args], env=env, capture_output=True, timeout=timeout, **kwargs)


@pytest.fixture
def tray_session(desktop, home, tmp_path):
    """Factory: tray_session(wrapper=(), unset=(), notification_capabilities=("body",),
    extra_env={}) starts the real tray with its own HOME and TMPDIR on the
    private desktop, beside the panel and notification doubles. Everything is
    stopped at the end of the test."""
    sessions = []

    def start(wrapper=(), wait_for_item=True, unset=(), notification_capabilities=("body",),
              notification_args=(), panel=True, extra_env=None):
        tmpdir = tmp_path / "tmp"
        tmpdir.mkdir(exist_ok=True)
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": str(home),
            "LANG": "C.UTF-8",
            "TMPDIR": str(tmpdir),
            **desktop.env(),
            **(extra_env or {}),
        }
        for name in unset:
            env.pop(name, None)
        session = TraySession(VELMORA_UI, env, tmp_path, wrapper, notification_capabilities,
                              notification_args)
        sessions.append(session)
        return session.start(wait_for_item, panel)

    yield start
    for session in sessions:
        session.stop()
