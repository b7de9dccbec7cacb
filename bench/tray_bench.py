"""What the tray benchmarks share: the stand-in service, per-thread CPU time
and memory figures read from /proc."""

import json
import os
import socket
import subprocess
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_dir():
    build = os.environ.get("VELMORA_BUILD_DIR", "build")
    return build if os.path.isabs(build) else os.path.join(ROOT, build)


def cpu_ns(pid):
    """CPU time so far of each live thread of the process, in nanoseconds."""
    times = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                times[task] = int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return times


def cpu_ms_between(before, after):
    """CPU time spent between two cpu_ns snapshots. A thread that ended in
    between takes its time with it (the kernel keeps no per-thread record),
    so only threads alive at the end count, from their first snapshot."""
    return sum(t - before.get(task, 0) for task, t in after.items()) / 1e6


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def thread_name(pid, task):
    try:
        with open(f"/proc/{pid}/task/{task}/comm") as f:
            return f.read().strip()
    except OSError:
        return task


def thread_named(pid, name):
    """The task ID of the process's thread called `name`, or None."""
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() == name:
                    return task
        except OSError:
            pass
    return None


class Sim:
    """velmora-sim started with `args`, its API port read from its first line."""

    def __init__(self, sim_path, args, log):
        self.proc = subprocess.Popen([sim_path, *args], stdout=subprocess.PIPE, stderr=log,
                                     text=True)
        line = self.proc.stdout.readline()
        if "listening on" not in line:
            self.proc.kill()
            raise RuntimeError(f"velmora-sim did not start: {line!r}")
        self.port = int(line.rsplit(":", 1)[1])

    def request(self, token, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/{path}", data=data,
                                     method=method)
        req.add_header("X-QX7-Auth", token)
        with urllib.request.urlopen(req, timeout=5) as r:
            text = r.read().decode()
            return json.loads(text) if text else None


def synchronisations(sim_log):
    """How many times the stand-in has answered GET network so far (one per
    synchronisation of the tray), read from its request log."""
    try:
        with open(sim_log) as f:
            return sum(1 for line in f if '"method":"GET"' in line and '"path":"network"' in line)
    except OSError:
        return 0


def port_taken(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


