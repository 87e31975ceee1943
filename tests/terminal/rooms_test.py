#!/usr/bin/env python3
"""Draws the terminal library's rooms from the code's own includes and fails
when an arrow goes where it must not: core/ includes no other room, api/
includes no driver but in the driver table's file, and no driver includes
another driver. Run it on the folder:

    python3 tests/terminal/rooms_test.py terminal
"""
import os
import re
import sys

DRIVERS = {"window", "text", "scripted", "web"}
# The one file that lists the product's drivers.
TABLES = {"api/product_drivers.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    head = path.split("/", 1)[0]
    return head if "/" in path else "."


def arrows(root):
    found = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            with open(os.path.join(root, path), encoding="utf-8") as f:
                for target in INCLUDE.findall(f.read()):
                    if os.path.exists(os.path.join(root, target)):
                        found.append((path, target))
    return found


def faults(found):
    out = []
    for source, target in found:
        src, dst = room_of(source), room_of(target)
        if src == dst or dst == ".":
            continue
        if src == "core":
            out.append("%s -> %s: core/ includes only its own headers" % (source, target))
        elif src == "api" and dst in DRIVERS and source not in TABLES:
            out.append("%s -> %s: only the driver table names drivers" % (source, target))
        elif src in DRIVERS and dst != "core":
            out.append("%s -> %s: a driver builds on core/ alone" % (source, target))
    return out


def main():
    root = sys.argv[1]
    found = arrows(root)
    rooms = {}
    for source, target in found:
        src, dst = room_of(source), room_of(target)
        if src != dst and dst != ".":
            rooms.setdefault(src, set()).add(dst)
    for room in sorted(rooms):
        print("%-9s -> %s" % (room + "/", ", ".join(d + "/" for d in sorted(rooms[room]))))
    bad = faults(found)
    for line in bad:
        print("FAULT " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
