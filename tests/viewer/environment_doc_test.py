#!/usr/bin/env python3
"""Every environment variable the program reads (a "YUV_..." text in its
sources) is in --help's Environment list, which the manual shares, so a
variable cannot be added without its row. Usage:
    environment_doc_test.py SOURCE_ROOT VIEWER"""
import os
import re
import subprocess
import sys

NAME = re.compile(r'"(YUV_[A-Z_]+)"')


def read(root):
    names = set()
    for room in ("common", "frames", "terminal", "viewer"):
        for folder, _, files in os.walk(os.path.join(root, room)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        names.update(NAME.findall(f.read()))
    return names


def main():
    root, viewer = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([viewer, "--help"], capture_output=True, text=True,
                               timeout=30).stdout
    listed = set(re.findall(r"^  (YUV_[A-Z_]+)=", help_text, re.M))
    missing = sorted(read(root) - listed)
    for name in missing:
        print("FAULT %s is read but not in --help's Environment" % name)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
