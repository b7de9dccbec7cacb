"""Stopping a process a test started: SIGTERM, then SIGKILL if it lingers."""

import signal
import subprocess


def stop_process(proc, timeout=5.0):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
