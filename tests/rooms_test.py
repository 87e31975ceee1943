#!/usr/bin/env python3
"""Draws the rooms of the tree from the code's own includes and fails when an
arrow goes where it must not:

- terminal/: core/ includes no other room of it, api/ includes no driver but
  in the driver table's file, no driver includes another driver, and nothing
  in it includes any room of the tree but common/;
- viewer/: no file includes the chief source's header (only its own source
  and the tests may), and the includes between its files make no circle.

Run it on the tree's root:

    python3 tests/rooms_test.py .
"""
import os
import re
import sys

DRIVERS = {"window", "text", "scripted", "web"}
# The one file that lists the product's drivers.
TABLES = {"api/product_drivers.cpp"}
CHIEF = "Aqua_Quillet_testing"
ROOMS = ("common", "frames", "io", "terminal", "viewer", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(folder):
    for path, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(path, name)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def room_of(path):
    head = path.split("/", 1)[0]
    return head if "/" in path else "."


def tree_room(root, target):
    """The room of the tree outside terminal/ that a quoted include names."""
    for room in ROOMS:
        if room != "terminal" and os.path.exists(os.path.join(root, room, target)):
            return room
    for folder, _, files in os.walk(os.path.join(root, "frames")):
        if os.path.basename(target) in files and target.count("/") <= 1:
            return "frames"
    return None


def terminal_faults(root, arrows):
    out = []
    base = os.path.join(root, "terminal")
    for path in sources(base):
        source = os.path.relpath(path, base)
        for target in includes(path):
            if os.path.exists(os.path.join(base, target)):
                src, dst = room_of(source), room_of(target)
                arrows.setdefault("terminal/" + src + "/", set())
                if src == dst or dst == ".":
                    continue
                arrows["terminal/" + src + "/"].add("terminal/" + dst + "/")
                if src == "core":
                    out.append("%s -> %s: core/ includes only its own headers" % (source, target))
                elif src == "api" and dst in DRIVERS and source not in TABLES:
                    out.append("%s -> %s: only the driver table names drivers" % (source, target))
                elif src in DRIVERS and dst != "core":
                    out.append("%s -> %s: a driver builds on core/ alone" % (source, target))
                continue
            room = tree_room(root, target)
            if room is None:
                continue
            arrows.setdefault("terminal/", set()).add(room + "/")
            if room != "common":
                out.append("terminal/%s -> %s/%s: the terminal builds on common/ alone"
                           % (source, room, target))
    return out


def circle(graph):
    """A circle of the graph, as a list of its nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def viewer_faults(root, arrows):
    out = []
    base = os.path.join(root, "viewer")
    graph = {}
    for path in sources(base):
        name = os.path.basename(path)
        unit = os.path.splitext(name)[0]
        for target in includes(path):
            if not os.path.exists(os.path.join(base, target)):
                room = tree_room(root, target)
                if room:
                    arrows.setdefault("viewer/", set()).add(room + "/")
                continue
            other = os.path.splitext(target)[0]
            if other == CHIEF and unit != CHIEF:
                out.append("viewer/%s -> %s: only main's own source includes the chief header"
                           % (name, target))
            if other != unit:
                graph.setdefault(unit, set()).add(other)
    found = circle(graph)
    if found:
        out.append("viewer/: the includes make a circle: " + " -> ".join(found))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    arrows = {}
    bad = terminal_faults(root, arrows) + viewer_faults(root, arrows)
    for room in sorted(arrows):
        if arrows[room]:
            print("%-18s -> %s" % (room, ", ".join(sorted(arrows[room]))))
    for line in bad:
        print("FAULT " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
