#!/usr/bin/python3
"""Times numpy.loadtxt and numpy.savetxt(fmt="%.8f") against io_stuff's
OpenDoubleFile and StoreDoubleFile (through io-driver matrix-bench) on the
same 2000 x 2000 file, and prints the ratios. Best of --runs for each side.

usage: bench/numpy_matrix.py [--driver build/tools/io-driver] [--size 2000] [--runs 3]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np


def best(runs, step):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", default=os.path.join(here, "..", "build", "tools", "io-driver"))
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    n = args.size

    rng = np.random.default_rng(1)
    matrix = rng.standard_normal((n, n)) * 1000.0
    with tempfile.TemporaryDirectory(prefix="io-numpy-") as d:
        numpy_file = os.path.join(d, "numpy.txt")
        ours_file = os.path.join(d, "ours.txt")

        t_savetxt = best(args.runs, lambda: np.savetxt(numpy_file, matrix, fmt="%.8f"))
        t_loadtxt = best(args.runs, lambda: np.loadtxt(numpy_file))

        reads, writes = [], []
        for _ in range(args.runs):
            out = subprocess.run([args.driver, "matrix-bench", str(n), str(n), numpy_file, ours_file],
                                 check=True, capture_output=True, text=True).stdout
            fields = dict(line.split() for line in out.splitlines())
            reads.append(float(fields["read_seconds"]))
            writes.append(float(fields["write_seconds"]))
        t_read, t_write = min(reads), min(writes)

        # Our copy of numpy's file must hold the same values to eight decimals.
        if not np.array_equal(np.loadtxt(ours_file), np.loadtxt(numpy_file)):
            sys.exit("io-driver's copy differs from numpy's file")
        size_mb = os.path.getsize(numpy_file) / 1e6

    print(f"{n} x {n} matrix, {size_mb:.1f} MB of text, best of {args.runs}")
    print(f"read:  numpy.loadtxt {t_loadtxt:8.3f} s   OpenDoubleFile  {t_read:8.3f} s   "
          f"ratio {t_loadtxt / t_read:5.1f}x")
    print(f"write: numpy.savetxt {t_savetxt:8.3f} s   StoreDoubleFile {t_write:8.3f} s   "
          f"ratio {t_savetxt / t_write:5.1f}x")


if __name__ == "__main__":
    main()
