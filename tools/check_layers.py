#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the direction of includes in the source tree.

Layers, from the top: the program (program/), the views (<subsystem>/ui, app/ui), the engines
(<subsystem>/), the bases (<subsystem>/base, the process-wide base/), then the Qt-free layers kts/
and platform/. A file may include its own layer and the layers below it, never one above; base and
engine code never includes a Qt Widgets, Quick or Qml header, and kts/ and platform/ no Qt header
at all. Folders must not include each other in a circle, and no two subsystems may lean on each
other: when one uses another's engine or view, the other reaches back only through an interface
handed in from above (its base tier holds formats and tables that any subsystem may read). The
linker holds the modules to their declared dependencies (cmake/tlmodule.cmake); this holds the
includes. Prints every breach and exits 1 when there is one.

    python3 tools/check_layers.py [source root]
"""
import os
import re
import sys

SUBSYSTEMS = ("app", "conversion", "player", "equalizer", "export", "rip", "playlist")
# Top-level folders that are one layer each.
SINGLE_LAYER = {"base": "base", "program": "program"}
RANK = {"platform": 0, "kts": 0, "base": 1, "engine": 2, "ui": 3, "program": 4}
QT_INCLUDE_ROOTS = ("/usr/include/x86_64-linux-gnu/qt5", "/usr/include/qt5", "/usr/include/aarch64-linux-gnu/qt5")
GUI_MODULES = ("QtWidgets", "QtQuick", "QtQml", "QtQuickWidgets")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def gui_headers():
    names = set()
    for root in QT_INCLUDE_ROOTS:
        for module in GUI_MODULES:
            d = os.path.join(root, module)
            if os.path.isdir(d):
                names.update(n for n in os.listdir(d) if not n.endswith(".h") or n.startswith("q"))
    names.update(GUI_MODULES)
    return names


def layer_of(path):
    parts = path.split("/")
    if parts[0] in ("kts", "platform"):
        return parts[0]
    if parts[0] in SINGLE_LAYER and len(parts) == 2:
        return SINGLE_LAYER[parts[0]]
    if parts[0] not in SUBSYSTEMS:
        return None
    if len(parts) == 2:
        return "engine"
    return parts[1] if parts[1] in ("base", "ui", "program") else None


def sources(root):
    for top in SUBSYSTEMS + tuple(SINGLE_LAYER) + ("kts", "platform"):
        for d, _, files in os.walk(os.path.join(root, top)):
            for f in files:
                if f.endswith((".h", ".cpp", ".c")):
                    yield os.path.relpath(os.path.join(d, f), root)


def find_cycle(graph):
    state, stack = {}, []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(graph.get(n, ())):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                c = visit(m)
                if c:
                    return c
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(graph):
        if n not in state:
            c = visit(n)
            if c:
                return c
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    gui = gui_headers()
    breaches = []
    folders = {}
    leans = {}
    for path in sources(root):
        layer = layer_of(path)
        if layer is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, name in INCLUDE.findall(text):
            if kind == "<":
                first = name.split("/")[0]
                if layer in ("kts", "platform") and first.startswith("Q"):
                    breaches.append(f"{path}: a Qt-free layer includes <{name}>")
                elif layer in ("base", "engine") and (first in gui or name in gui):
                    breaches.append(f"{path}: {layer} code includes the GUI header <{name}>")
                continue
            target = layer_of(name)
            if target is None:
                continue
            if RANK[target] > RANK[layer] or (layer in ("kts", "platform") and target not in ("kts", "platform")):
                breaches.append(f'{path}: {layer} code includes "{name}" ({target})')
            a, b = os.path.dirname(path), os.path.dirname(name)
            if a != b:
                folders.setdefault(a, set()).add(b)
            sa, sb = path.split("/")[0], name.split("/")[0]
            if sa in SUBSYSTEMS and sb in SUBSYSTEMS and sa != sb and target in ("engine", "ui"):
                leans.setdefault((sa, sb), path + ' includes "' + name + '"')
    for (sa, sb), where in sorted(leans.items()):
        if sa < sb and (sb, sa) in leans:
            breaches.append(f"subsystems {sa} and {sb} lean on each other: {where}; {leans[(sb, sa)]}")
    cycle = find_cycle(folders)
    if cycle:
        breaches.append("folders include each other in a circle: " + " -> ".join(cycle))
    for b in breaches:
        print(b)
    if breaches:
        print(f"{len(breaches)} breach(es) of the layer rules")
        return 1
    print("layers: every include points down, no folder circle, no two subsystems lean on each other")
    return 0


if __name__ == "__main__":
    sys.exit(main())
