#!/usr/bin/env python3
"""Every program that may start the window holds what the window's module
takes from it: each symbol the module leaves undefined (but weak ones) is
defined by a library the module needs or exported by the program. A symbol
missing from a program that no window test runs would otherwise show only
as the loader's refusal when that program starts the window.

Usage: module_symbols_test.py MODULE PROGRAM...
"""
import re
import subprocess
import sys


def dynamic_symbols(path, undefined):
    """The names in path's dynamic symbol table: the strongly undefined ones
    when undefined, else the defined ones (versions cut off)."""
    flag = "--undefined-only" if undefined else "--defined-only"
    listing = subprocess.run(["nm", "-D", flag, path], check=True, capture_output=True,
                             text=True, timeout=60).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        if undefined and (len(fields) != 2 or fields[0] != "U"):
            continue
        names.add(re.sub(r"@.*", "", fields[-1]))
    return names


def needed_libraries(path):
    listing = subprocess.run(["ldd", path], check=True, capture_output=True, text=True,
                             timeout=60).stdout
    return re.findall(r"=> (/\S+)", listing)


def main():
    module, programs = sys.argv[1], sys.argv[2:]
    wanted = dynamic_symbols(module, undefined=True)
    for library in needed_libraries(module):
        wanted -= dynamic_symbols(library, undefined=False)
    if not wanted:
        print("the module takes nothing from its program: is it linked whole?")
        return 1
    failed = 0
    for program in programs:
        missing = sorted(wanted - dynamic_symbols(program, undefined=False))
        if missing:
            failed += 1
            print("%s lacks %d of the module's symbols: %s" % (program, len(missing),
                                                                  " ".join(missing[:10])))
    print("%d passed, %d failed" % (len(programs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
