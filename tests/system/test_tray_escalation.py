"""How the tray asks for the right to copy the service's token: through
sudo when it has a terminal to ask on, through pkexec (the desktop's
authentication agent) when it has none and pkexec is installed. Stand-ins
for both on PATH record how they were run."""

import os
import pty
import subprocess

import pytest

from conftest import VELMORA_UI, base_env, needs_namespace, wait_for
from doubles.processes import stop_process

pytestmark = needs_namespace


def stand_in(bin_dir, name, record):
    path = bin_dir / name
    # One line per run: the program's name and its arguments, each ended by
    # the unit separator.
    path.write_text(f"#!/bin/sh\n{{ printf '%s\\037' {name} \"$@\"; echo; }} >> '{record}'\nexit 1\n")
    path.chmod(0o755)


@pytest.mark.parametrize("terminal, pkexec_installed, program", [
    (True, True, "sudo"),
    (True, False, "sudo"),
    (False, True, "pkexec"),
    (False, False, "sudo"),
], ids=["terminal", "terminal-no-pkexec", "no-terminal", "no-terminal-no-pkexec"])
def test_escalation_program_follows_the_terminal(home, tmp_path, service_home, desktop, terminal,
                                                 pkexec_installed, program):
    # No token anywhere: the tray's first look for it, made once its icon is
    # up, escalates. The stand-ins fail (status 1), an answer of neither
    # kind that is retried, so the budget allows no second run.
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    record = tmp_path / "record"
    stand_in(bin_dir, "sudo", record)
    if pkexec_installed:
        stand_in(bin_dir, "pkexec", record)
    # Nothing else on PATH: a pkexec installed on the machine must not count.
    env = {**base_env(home, tmp_path), **desktop.env(), "PATH": str(bin_dir)}
    if terminal:
        controller, stdin = pty.openpty()
    else:
        controller, stdin = None, subprocess.DEVNULL
    tray = subprocess.Popen([VELMORA_UI], env=env, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: record.exists() and record.read_text().endswith("\n"), timeout=30,
                 what="the escalation")
        assert tray.poll() is None
    finally:
        stop_process(tray)
        if controller is not None:
            os.close(controller)
            os.close(stdin)
    runs = [line.split("\x1f")[:-1] for line in record.read_text().splitlines()]
    arguments = {"sudo": ["-k", "--", VELMORA_UI, "copy_authtoken", str(home)],
                 "pkexec": [VELMORA_UI, "copy_authtoken", str(home)]}[program]
    assert runs == [[program, *arguments]], runs
