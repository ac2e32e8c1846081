#!/usr/bin/python3
"""What a screen reader sees of a running program, through the AT-SPI bus (pyatspi).

    atspi_probe.py PID WINDOW controls            the showing objects of the window, one JSON object a line
    atspi_probe.py PID WINDOW rows NAME COUNT     the first COUNT rows of the table NAME, each a JSON list of cells
    atspi_probe.py PID WINDOW do NAME ACTION      does the action (by name, any case) of the object NAME
    atspi_probe.py PID WINDOW set NAME VALUE      sets the value of the object NAME
    atspi_probe.py PID WINDOW focused             the focused object of the window, as in controls
    atspi_probe.py PID WINDOW names SECONDS       prints "ready", then for SECONDS each name change in the
                                                  window as JSON {"name", "role", "description"}

PID is the program's process, WINDOW the name of its top-level window. Exits 1 with a message on
standard error when the program, the window or the object is not there.
"""
import json
import sys
import time

import pyatspi

# Roles whose children are rows and cells: walked by the table interface, not one by one.
TABLES = {"table", "tree table", "tree", "list", "list box"}


def fail(text):
    sys.stderr.write(text + "\n")
    sys.exit(1)


def application(pid):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        time.sleep(0.2)
    fail("no accessible application of process %d" % pid)


def window(pid, title):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for w in application(pid):
            if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        time.sleep(0.2)
    fail("no showing window %r" % title)


def describe(obj):
    states = obj.getState()
    info = {
        "name": obj.name,
        "role": obj.getRoleName(),
        "description": obj.description,
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "checkable": states.contains(pyatspi.STATE_CHECKABLE),
        "checked": states.contains(pyatspi.STATE_CHECKED),
    }
    try:
        action = obj.queryAction()
        info["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        info["actions"] = []
    try:
        value = obj.queryValue()
        info["value"] = [value.currentValue, value.minimumValue, value.maximumValue]
    except NotImplementedError:
        pass
    try:
        table = obj.queryTable()
        info["table"] = [table.nRows, table.nColumns]
    except NotImplementedError:
        pass
    return info


def showing(root):
    """The showing objects under root, depth first; rows and cells of tables are left out."""
    for child in root:
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        yield child
        if child.getRoleName() not in TABLES:
            yield from showing(child)


def named(root, name):
    for obj in showing(root):
        if obj.name == name:
            return obj
    fail("no showing object named %r" % name)


def main():
    pid, title, command = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    args = sys.argv[4:]
    root = window(pid, title)
    if command == "controls":
        for obj in showing(root):
            print(json.dumps(describe(obj)))
    elif command == "rows":
        table = named(root, args[0]).queryTable()
        for row in range(min(int(args[1]), table.nRows)):
            print(json.dumps([table.getAccessibleAt(row, c).name for c in range(table.nColumns)]))
    elif command == "do":
        action = named(root, args[0]).queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        if args[1].lower() not in names:
            fail("%r has no action %r, only %r" % (args[0], args[1], names))
        if not action.doAction(names.index(args[1].lower())):
            fail("the action %r of %r failed" % (args[1], args[0]))
    elif command == "set":
        named(root, args[0]).queryValue().currentValue = float(args[1])
    elif command == "focused":
        for obj in showing(root):
            if obj.getState().contains(pyatspi.STATE_FOCUSED):
                print(json.dumps(describe(obj)))
                break
    elif command == "names":
        listening = []  # events before "ready" are left out: the listener may still be registering

        def ready():
            listening.append(True)
            print("ready", flush=True)
            return False

        def heard(event):
            if not listening:
                return
            try:
                if event.host_application is not None and event.host_application.get_process_id() != pid:
                    return
                source = event.source
                print(json.dumps({"name": source.name, "role": source.getRoleName(),
                                  "description": source.description}), flush=True)
            except Exception:
                pass
        pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")
        from gi.repository import GLib
        GLib.timeout_add(int(float(args[0]) * 1000), pyatspi.Registry.stop)
        GLib.timeout_add(500, ready)
        pyatspi.Registry.start()
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main()
