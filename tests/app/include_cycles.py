#!/usr/bin/env python3
"""Fails when the units of app/ include each other in a circle.

A unit is a file stem (main_window.h and main_window.cpp are one unit). The
windows reach each other through window_openers.h and the theme's notices,
and the program-wide values live apart from the entry that opens the
windows, so no window includes its creator; this keeps it that way.
"""
import os
import re
import sys

app = sys.argv[1]
edges = {}
for name in os.listdir(app):
    stem, ext = os.path.splitext(name)
    if ext not in (".h", ".cpp"):
        continue
    with open(os.path.join(app, name), encoding="utf-8") as f:
        included = re.findall(r'^\s*#\s*include\s+"app/([^"/]+)\.h"', f.read(), re.M)
    edges.setdefault(stem, set()).update(i for i in included if i != stem)

# Depth-first search; a unit met again on the current path closes a circle.
state = {}
circles = []


def visit(unit, path):
    state[unit] = "open"
    for nxt in sorted(edges.get(unit, ())):
        if state.get(nxt) == "open":
            circles.append(path[path.index(nxt):] + [nxt])
        elif nxt not in state:
            visit(nxt, path + [nxt])
    state[unit] = "done"


for unit in sorted(edges):
    if unit not in state:
        visit(unit, [unit])
for circle in circles:
    print("include circle: " + " -> ".join(circle))
sys.exit(1 if circles else 0)
