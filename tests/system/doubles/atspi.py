"""Widgets of a running program read and driven through AT-SPI, the way
assistive technologies do. Usable from pytest and from plain scripts."""

import json
import os
import subprocess


# AT-SPI runs in a child interpreter: the accessibility library binds to one
# session bus per process, and every test has a desktop of its own.
_ATSPI_SCRIPT = r'''
import json, sys, time
import pyatspi

def apps_named(name):
    return [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name == name]

def describe(obj):
    states = obj.getState()
    out = {"role": obj.getRoleName(), "name": obj.name, "description": obj.description,
           "sensitive": states.contains(pyatspi.STATE_SENSITIVE),
           "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
           "focused": states.contains(pyatspi.STATE_FOCUSED)}
    try:
        text = obj.queryText()
        out["text"] = text.getText(0, -1)
        out["caret"] = text.caretOffset
    except NotImplementedError:
        pass
    try:
        box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out["extents"] = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    try:
        action = obj.queryAction()
        out["keys"] = [action.getKeyBinding(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return out

def walk(obj):
    yield obj
    for child in obj:
        if child is not None:
            yield from walk(child)

def find(app_name, role, name, timeout):
    """The widget in any application called `app_name` (the tray and one of
    its windows share the executable's name), waiting for it to appear."""
    deadline = time.monotonic() + timeout
    while True:
        for app in apps_named(app_name):
            for obj in walk(app):
                if obj.getRoleName() == role and obj.name == name:
                    return obj
        if time.monotonic() > deadline:
            raise SystemExit(f"no {role} named {name!r} in {app_name!r}")
        time.sleep(0.1)

ROW_ROLES = ("push button", "check box", "toggle button", "label", "separator")

def rows(obj, depth=0):
    """What a window of rows holds, depth first: [role, name, checked,
    depth, description] of each widget that shows a row (buttons, check
    boxes, sections, text, separators), named as a screen reader names it;
    depth counts the sections it is inside."""
    for child in obj:
        if child is None:
            continue
        role = child.getRoleName()
        if role in ROW_ROLES:
            name = child.name or describe(child).get("text", "")
            yield [role, name, child.getState().contains(pyatspi.STATE_CHECKED), depth,
                   child.description]
        yield from rows(child, depth + (role == "toggle button"))

app_name, commands = sys.argv[1], json.loads(sys.argv[2])
results = []
for command in commands:
    op, role, name = command[:3]
    obj = find(app_name, role, name, 10)
    if op == "describe":
        results.append(describe(obj))
    elif op == "set_text":
        obj.queryEditableText().setTextContents(command[3])
        time.sleep(0.2)
        results.append(describe(obj))
    elif op == "click":
        obj.queryAction().doAction(0)
        results.append(None)
    elif op == "rows":
        results.append(list(rows(obj)))
    elif op == "select":
        obj.querySelection().selectChild(command[3])
        time.sleep(0.2)
        results.append(None)
    elif op == "focus":
        obj.queryComponent().grabFocus()
        time.sleep(0.2)
        results.append(describe(obj))
print(json.dumps(results))
'''


def atspi(desktop, app_name, commands, timeout=30):
    """Runs AT-SPI `commands` against the application `app_name`: a list of
    [op, role, name, (argument)] with op "describe", "set_text", "click",
    "select" (a combo box's item by index), "focus" (the keyboard focus) or
    "rows" (the row widgets inside, depth first, as [role, name, checked,
    depth, description]).
    Returns one result per command (a description of the object)."""
    env = dict(os.environ, DISPLAY=desktop.display,
               DBUS_SESSION_BUS_ADDRESS=desktop.bus_address)
    env.pop("NO_AT_BRIDGE", None)
    out = subprocess.run(["/usr/bin/python3", "-c", _ATSPI_SCRIPT, app_name, json.dumps(commands)],
                         env=env, capture_output=True, text=True, timeout=timeout)
    if out.returncode != 0:
        raise AssertionError(f"AT-SPI helper failed: {out.stderr.strip()}")
    return json.loads(out.stdout)
