"""Orca, the screen reader, run headless in a test's desktop: what it says is
read back from its debug log ("SPEECH OUTPUT" lines). Speech goes through
speech-dispatcher and espeak-ng into a file (an ALSA file device), so
nothing is heard and nothing waits for a sound card.

Facts this relies on (Orca 43, speech-dispatcher 0.11, Debian 12):
- Orca refuses to start while another Orca of the same user runs (it looks
  with pgrep): a test runs it inside its own PID namespace.
- speech-dispatcher's server plays through PulseAudio by default; without
  one Orca's first utterance blocks for good. The user's speechd.conf
  (under $HOME/.config) asks for ALSA, whose default device is a file.
- Orca's debug log is written without flushing and Orca kills itself with
  SIGKILL when it thinks it hangs: orca-customizations.py in the settings
  directory makes the log line-buffered and turns the hang check off."""

import os
import re
import signal
import subprocess
import time

from .processes import stop_process

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?:\{.*\})?\s*$")

_CUSTOMIZATIONS = """\
import orca.debug
import orca.settings
orca.settings.timeoutTime = 0
if orca.debug.debugFile is not None:
    orca.debug.debugFile.reconfigure(line_buffering=True)
"""


def _prepare_home(home, audio_file):
    (home / ".asoundrc").write_text(
        'pcm.!default { type file; slave.pcm "null"; '
        f'file "{audio_file}"; format "raw" }}\n')
    config = home / ".config" / "speech-dispatcher"
    config.mkdir(parents=True, exist_ok=True)
    with open("/etc/speech-dispatcher/speechd.conf") as f:
        base = f.read()
    (config / "speechd.conf").write_text(base + '\nAudioOutputMethod "alsa"\n')


class ScreenReader:
    """Orca in the session `env` (its DISPLAY, session bus, XDG_RUNTIME_DIR;
    HOME is `home`), with its files under `workdir`."""

    def __init__(self, env, home, workdir, timeout=60):
        self.workdir = workdir
        prefs = workdir / "orca-prefs"
        prefs.mkdir(exist_ok=True)
        (prefs / "orca-customizations.py").write_text(_CUSTOMIZATIONS)
        _prepare_home(home, workdir / "speech.raw")
        self.log_path = workdir / "orca.log"
        self.env = {**env, "HOME": str(home), "GTK_A11Y": "atspi"}
        self.env.pop("NO_AT_BRIDGE", None)
        self.runtime_dir = self.env.get("XDG_RUNTIME_DIR", "")
        self.out = open(workdir / "orca.out", "w")
        self.proc = subprocess.Popen(
            ["orca", "-u", str(prefs), "--debug-file", str(self.log_path)],
            env=self.env, stdout=self.out, stderr=subprocess.STDOUT)
        self.wait_said(lambda line: line == "Screen reader on.", timeout, "Orca to start")

    def said(self):
        """Everything Orca has said so far, one utterance a line."""
        try:
            with open(self.log_path, errors="replace") as f:
                return [m.group(1) for m in map(SPEECH.search, f) if m]
        except FileNotFoundError:
            return []

    def mark(self):
        """A place in what was said, for `wait_said(since=...)`."""
        return len(self.said())

    def wait_said(self, predicate, timeout=30, what="Orca to say it", since=0):
        """The first utterance after `since` for which `predicate` holds."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.said()[since:]
            hit = next((line for line in lines if predicate(line)), None)
            if hit is not None:
                return hit
            if self.proc.poll() is not None:
                raise AssertionError(f"Orca ended ({self.proc.returncode}) before {what}; "
                                     f"it said: {lines}")
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; Orca said: {lines}")
            time.sleep(0.1)

    def close(self):
        stop_process(self.proc)
        self.out.close()
        # Orca started speech-dispatcher, which lives on by itself.
        pid_file = os.path.join(self.runtime_dir, "speech-dispatcher", "pid")
        try:
            with open(pid_file) as f:
                pid = int(f.read().strip())
        except (OSError, ValueError):
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    return
                time.sleep(0.1)
