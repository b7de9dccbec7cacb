#!/usr/bin/python3
"""The tooltip a GTK program shows, as a screen reader meets it: GTK leaves
tooltip windows out of the application's tree, but the tooltip (role "tool
tip", named by its text) sends events as it shows. A watcher listens to
them beside the test:

  tooltips.py watch APP...    until SIGTERM: prints "watching", then the
                              text of each tooltip shown, one JSON string a
                              line

As a module: `hover_tooltip` rests the pointer on a place and returns the
text of the tooltip shown there."""

import json
import os
import subprocess
import sys
import threading

from desktops.xsession import wait_until


def watch(app_names):
    import pyatspi

    def seen(event):
        try:
            source = event.source
            if source is None or source.getRoleName() != "tool tip":
                return
            app = source.getApplication()
            if app is not None and app.name in app_names and source.name:
                print(json.dumps(source.name), flush=True)
        except Exception:  # an object gone while being read
            pass

    pyatspi.Registry.registerEventListener(seen, "object:state-changed:showing",
                                           "object:state-changed:visible",
                                           "object:bounds-changed")
    print("watching", flush=True)
    pyatspi.Registry.start()


def hover_tooltip(session, place, app_names, timeout=60):
    """The user rests the pointer on `place` until a tooltip of one of
    `app_names` shows; its text. A pointer that arrived while the program
    was busy may be missed: it is moved off and back while none shows."""
    env = dict(os.environ, DISPLAY=session.display, DBUS_SESSION_BUS_ADDRESS=session.bus_address,
               PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    env.pop("NO_AT_BRIDGE", None)
    proc = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "watch", *app_names],
                            env=env, stdout=subprocess.PIPE, text=True)
    texts = []
    try:
        if proc.stdout.readline().strip() != "watching":
            raise RuntimeError("the tooltip watcher did not start")
        reader = threading.Thread(
            target=lambda: texts.extend(json.loads(line) for line in proc.stdout), daemon=True)
        reader.start()

        def shown():
            if texts:
                return texts[-1]
            session.xdotool("mousemove", "--sync", int(place[0]) + 40, int(place[1]) + 40)
            session.xdotool("mousemove", "--sync", int(place[0]), int(place[1]))
            return None

        session.xdotool("mousemove", "--sync", int(place[0]), int(place[1]))
        return wait_until(shown, timeout, "the tooltip", interval=2.0)
    finally:
        proc.terminate()
        proc.wait(10)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "watch":
        watch(sys.argv[2:])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
