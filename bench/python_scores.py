#!/usr/bin/env python3
"""The Python package against the program and against the way Python users
score splits today, side by side in one run: every one of the 119 splits
of an 8-taxon alignment of 127,026 sites (simulated by tools/simulate.py,
seeded) scored

  - by the program:           flatrank score ALN --all-splits
  - by the package:           flatrank.read_alignment(ALN).score(splits)
  - with NumPy and SciPy:     each split's dense flattening of pattern
                              frequencies and its full SVD

each reading the file itself, on one thread, medians of alternating runs.
Prints the times, the ratios and the largest difference of the squared
scores.  A benchmark, never a test:

    bench/python_scores.py BUILD_DIR [--runs N] [--dense-runs N]

BUILD_DIR is a build with -DFLATRANK_PYTHON=ON (the package is imported
from BUILD_DIR/python); run it with the interpreter that has NumPy and
SciPy (Debian's /usr/bin/python3).
"""
import argparse
import itertools
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.linalg

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def every_split(taxa):
    """The nontrivial splits as their smaller sides (halves with taxon 0)."""
    return [list(side) for size in range(2, taxa // 2 + 1)
            for side in itertools.combinations(range(taxa), size)
            if 2 * size < taxa or 0 in side]


def dense_scores(path, splits, rank=4):
    """As the split-score code of Python users reads: the alignment's
    gap-free columns, and per split the dense matrix of the joint states
    of its two sides and numpy's SVD of it."""
    lines = open(path).read().split("\n")
    rows = [line.split()[1] for line in lines[1:] if line.strip()]
    columns = np.array([np.frombuffer(r.upper().encode(), dtype=np.uint8) for r in rows]).T
    keep = np.all(np.isin(columns, np.frombuffer(b"ACGT", dtype=np.uint8)), axis=1)
    codes = np.searchsorted(np.frombuffer(b"ACGT", dtype=np.uint8), columns[keep])
    n = codes.shape[0]
    taxa = codes.shape[1]
    out = []
    for side in splits:
        other = [t for t in range(taxa) if t not in side]
        row = np.zeros(n, dtype=np.int64)
        for t in side:
            row = row * 4 + codes[:, t]
        col = np.zeros(n, dtype=np.int64)
        for t in other:
            col = col * 4 + codes[:, t]
        flat = np.zeros((4 ** len(side), 4 ** len(other)))
        np.add.at(flat, (row, col), 1.0 / n)
        values = scipy.linalg.svd(flat, compute_uv=False)
        out.append(np.sqrt(max(0.0, 1.0 - np.sum(values[:rank] ** 2) / np.sum(flat ** 2))))
    return np.array(out)


def timed(job):
    start = time.perf_counter()
    result = job()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dense-runs", type=int, default=3)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import flatrank

    program = os.path.join(os.path.abspath(args.build), "flatrank")
    work = tempfile.mkdtemp(prefix="flatrank-python-bench-")
    path = os.path.join(work, "yeast-like.phy")
    with open(path, "w") as f:
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "simulate.py"), "--sites",
                        "127026", "--seed", "20"], stdout=f, check=True)
    splits = every_split(8)
    names = flatrank.read_alignment(path).names
    texts = [",".join(names[t] for t in s) for s in splits]

    def program_run():
        subprocess.run([program, "score", path, "--all-splits", "--threads", "1", "--prefix",
                        os.path.join(work, "p"), "--force"], check=True, capture_output=True)

    def package_run():
        return flatrank.read_alignment(path).score(texts, threads=1)

    times = {"program": [], "package": [], "dense": []}
    scores = None
    for r in range(args.runs):
        times["program"].append(timed(program_run)[0])
        t, scores = timed(package_run)
        times["package"].append(t)
    dense = None
    for r in range(args.dense_runs):
        t, dense = timed(lambda: dense_scores(path, splits))
        times["dense"].append(t)
    med = {k: statistics.median(v) for k, v in times.items()}
    print("8 taxa x 127,026 sites, %d splits, one thread; medians of %d runs (dense: %d)" %
          (len(splits), args.runs, args.dense_runs))
    print("| way | seconds | ratio to the package |")
    print("|---|---|---|")
    for k, label in (("package", "Python package: read_alignment + score"),
                     ("program", "program: flatrank score --all-splits"),
                     ("dense", "NumPy + SciPy: dense flattening, full SVD")):
        print("| %s | %.3f | %.2f |" % (label, med[k], med[k] / med["package"]))
    print("largest difference of the squared scores, package - dense: %.2e" %
          np.max(np.abs(scores ** 2 - dense ** 2)))


if __name__ == "__main__":
    main()
