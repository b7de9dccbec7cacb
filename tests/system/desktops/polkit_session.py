"""A new user's graphical login as polkit sees it, built inside the test's
private mount, network and PID namespaces and torn down with them:

- the user, with a password and in group sudo (polkit's administrators on
  Debian) unless the test asks for a user who is not one, in private copies of /etc/passwd, /etc/shadow and /etc/group
  bind-mounted over the real ones;
- the application installed from the build tree (its install rules, as the
  package has them) into a private overlay over /usr, its polkit action where
  polkitd reads actions;
- a private system bus (a tmpfs over /run/dbus) with the real polkitd on it;
- an active local login session: polkitd asks libsystemd, which reads the
  session's cgroup from /proc and logind's state files in /run/systemd. No
  logind runs here, so the test writes those files (a tmpfs over
  /run/systemd) and puts the session's processes into a session scope of the
  cgroup hierarchy libsystemd reads, under a slice named for this test alone.

Everything else is real: pkexec, polkitd, its JavaScript rules, the PAM stack
and polkit's setuid helper checking the password against /etc/shadow."""

import os
import shutil
import subprocess
import tempfile
import uuid

from conftest import wait_for
from doubles.processes import stop_process

USER = "lena"
UID = 4242
PASSWORD = "correct horse battery"
SESSION = "c1"


def _cgroup_root():
    """The hierarchy where libsystemd looks for a process's session: the
    cgroup2 one, at /sys/fs/cgroup or (hybrid set-ups) /sys/fs/cgroup/unified;
    the named v1 hierarchy on legacy ones."""
    for path in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
        kind = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
        if kind.stdout.strip() == "cgroup2fs":
            return path
    return "/sys/fs/cgroup/systemd"


def _run(*argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=120, **kwargs)


class PolkitSession:
    def __init__(self, build_dir, administrator=True):
        self.build_dir = build_dir
        self.administrator = administrator
        # Not pytest's tmp_path: the user must reach its home through it.
        self.workdir = tempfile.mkdtemp(prefix="velmora-login-")
        os.chmod(self.workdir, 0o755)
        self.mounts = []
        self.processes = []
        self.cgroup_slice = None
        self.home = os.path.join(self.workdir, "home", USER)
        self.runtime_dir = os.path.join(self.workdir, "runtime")

    # Set-up, in order.
    def start(self):
        self._create_user()
        self._install()
        self._mount_tmpfs("/run/dbus")
        self._mount_tmpfs("/run/systemd")
        self._create_session()
        self._start_system_bus()
        self._start_polkitd()
        return self

    def _bind_private_copy(self, path, content, mode):
        copy = os.path.join(self.workdir, "etc-" + os.path.basename(path))
        with open(copy, "w") as f:
            f.write(content)
        st = os.stat(path)
        os.chown(copy, st.st_uid, st.st_gid)
        os.chmod(copy, mode)
        _run("mount", "--bind", copy, path)
        self.mounts.append(path)

    def _create_user(self):
        hashed = _run("openssl", "passwd", "-6", PASSWORD).stdout.strip()
        with open("/etc/passwd") as f:
            passwd = f.read()
        with open("/etc/shadow") as f:
            shadow = f.read()
        with open("/etc/group") as f:
            groups = []
            for line in f.read().splitlines():
                fields = line.split(":")
                if fields[0] == "sudo" and self.administrator:
                    members = [m for m in fields[3].split(",") if m] + [USER]
                    line = ":".join(fields[:3] + [",".join(members)])
                groups.append(line)
        groups.append(f"{USER}:x:{UID}:")
        self._bind_private_copy("/etc/passwd",
                                passwd + f"{USER}:x:{UID}:{UID}:Lena:{self.home}:/bin/bash\n",
                                0o644)
        self._bind_private_copy("/etc/shadow", shadow + f"{USER}:{hashed}:19000:0:99999:7:::\n",
                                0o640)
        self._bind_private_copy("/etc/group", "\n".join(groups) + "\n", 0o644)
        os.makedirs(self.home)
        os.chown(self.home, UID, UID)
        os.chmod(self.home, 0o700)
        os.makedirs(self.runtime_dir)
        os.chown(self.runtime_dir, UID, UID)
        os.chmod(self.runtime_dir, 0o700)

    def _install(self):
        # An overlay over /usr takes the install; the real /usr is untouched.
        upper = os.path.join(self.workdir, "usr-upper")
        work = os.path.join(self.workdir, "usr-work")
        os.makedirs(upper)
        os.makedirs(work)
        _run("mount", "-t", "overlay", "overlay", "-o",
             f"lowerdir=/usr,upperdir={upper},workdir={work}", "/usr")
        self.mounts.append("/usr")
        _run("cmake", "--install", self.build_dir)
        # The build installs under its prefix (/usr/local by default): its
        # action names that executable, and polkitd reads actions only here.
        prefix = _run("cmake", "-L", "-N", self.build_dir).stdout
        prefix = next(line.split("=", 1)[1] for line in prefix.splitlines()
                      if line.startswith("CMAKE_INSTALL_PREFIX:"))
        self.prefix = prefix
        self.executable = os.path.join(prefix, "bin", "velmora-ui")
        actions = os.path.join(prefix, "share", "polkit-1", "actions")
        for name in os.listdir(actions):
            shutil.copy(os.path.join(actions, name), "/usr/share/polkit-1/actions/")
        self.autostart = os.path.join(prefix, "etc", "xdg", "autostart")
        if not os.path.isdir(self.autostart):
            self.autostart = "/etc/xdg/autostart"

    def _mount_tmpfs(self, path):
        _run("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", path)
        self.mounts.append(path)

    def _create_session(self):
        # logind's state of one active graphical session on seat0, in the
        # files libsystemd's sd_session_* and sd_uid_* read.
        for d in ("sessions", "users", "seats", "system"):
            os.makedirs(f"/run/systemd/{d}", exist_ok=True)
        with open(f"/run/systemd/sessions/{SESSION}", "w") as f:
            f.write(f"UID={UID}\nUSER={USER}\nACTIVE=1\nIS_DISPLAY=1\nSTATE=active\nREMOTE=0\n"
                    f"TYPE=x11\nCLASS=user\nSCOPE=session-{SESSION}.scope\nSEAT=seat0\n"
                    "VTNR=1\n")
        with open(f"/run/systemd/users/{UID}", "w") as f:
            f.write(f"NAME={USER}\nSTATE=active\nSESSIONS={SESSION}\nSEATS=seat0\n"
                    f"ACTIVE_SESSIONS={SESSION}\nONLINE_SESSIONS={SESSION}\n"
                    f"DISPLAY={SESSION}\n")
        with open("/run/systemd/seats/seat0", "w") as f:
            f.write(f"IS_SEAT0=1\nCAN_MULTI_SESSION=1\nCAN_TTY=1\nCAN_GRAPHICAL=1\n"
                    f"ACTIVE={SESSION}\nACTIVE_UID={UID}\nSESSIONS={SESSION}\nUIDS={UID}\n")
        # The session's cgroup: …/user-UID.slice/session-ID.scope below a
        # slice of this test's own, so no other test or login is touched.
        self.cgroup_root = _cgroup_root()
        self.cgroup_slice = os.path.join(self.cgroup_root,
                                         f"velmora_login_{uuid.uuid4().hex}.slice")
        self.scope = os.path.join(self.cgroup_slice, f"user-{UID}.slice",
                                  f"session-{SESSION}.scope")
        os.makedirs(self.scope)

    def start_program(self, argv, log, env=None, wrapper=()):
        """Starts a program with its output in the log `log`; stopped by close."""
        out = open(os.path.join(self.workdir, log), "ab")
        proc = subprocess.Popen([*wrapper, *argv], stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, env=env)
        out.close()
        self.processes.append(proc)
        return proc

    def _start_system_bus(self):
        out = _run("dbus-daemon", "--system", "--fork", "--nopidfile", "--print-pid=1").stdout
        self.system_bus_pid = int(out.split()[0])
        wait_for(lambda: os.path.exists("/run/dbus/system_bus_socket"), 30,
                 what="the private system bus")

    def system_bus_has(self, name):
        out = subprocess.run(
            ["dbus-send", "--system", "--print-reply=literal", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            capture_output=True, text=True, timeout=30)
        return out.stdout.strip().endswith("true")

    def _start_polkitd(self):
        self.start_program(["/usr/lib/polkit-1/polkitd", "--no-debug"], "polkitd.log")
        wait_for(lambda: self.system_bus_has("org.freedesktop.PolicyKit1"), 60,
                 what=f"polkitd on the private system bus\n{self.log('polkitd.log')}")

    # The user's side.
    def user_wrapper(self):
        """A command prefix that puts the program into the login session's
        cgroup and runs it as the user, with the user's groups."""
        procs = os.path.join(self.scope, "cgroup.procs")
        return ["sh", "-c", f'echo $$ > "{procs}" && exec "$@"', "in-session",
                "setpriv", f"--reuid={UID}", f"--regid={UID}", "--init-groups"]

    def user_env(self, **extra):
        return {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home, "USER": USER,
                "LOGNAME": USER, "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": self.runtime_dir,
                **extra}

    def log(self, name):
        try:
            with open(os.path.join(self.workdir, name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        for proc in reversed(self.processes):
            stop_process(proc)
        if getattr(self, "system_bus_pid", None):
            try:
                os.kill(self.system_bus_pid, 15)
            except ProcessLookupError:
                pass
        if self.cgroup_slice:
            self._remove_cgroups()
        for path in reversed(self.mounts):
            subprocess.run(["umount", "-l", path], capture_output=True)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def _remove_cgroups(self):
        # Whatever still runs in the session goes back to the root first
        # (the PID namespace ends it anyway); then the empty groups go.
        for dirpath, _dirs, _files in os.walk(self.cgroup_slice, topdown=False):
            try:
                with open(os.path.join(dirpath, "cgroup.procs")) as f:
                    pids = f.read().split()
                for pid in pids:
                    with open(os.path.join(self.cgroup_root, "cgroup.procs"), "w") as root:
                        root.write(pid)
            except OSError:
                pass
            try:
                os.rmdir(dirpath)
            except OSError:
                pass
