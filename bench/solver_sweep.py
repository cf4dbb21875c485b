#!/usr/bin/python3
"""Seeded sweep of the Lanczos solver against a dense reference.

    bench/solver_sweep.py BUILD_DIR [--scale S] [--jobs N] [--seed SEED --kind KIND
                          --rows R --cols C] [--keep DIR]

Makes random sparse matrices (entries spanning many orders of magnitude,
repeated values, small fractions, dominant rows, rank-deficient products,
independent blocks and pattern frequencies of the kind flattenings hold),
smaller side from 1 to 2048, writes each as a sparse text file and has
BUILD_DIR/bench/solver_sweep solve it for 1, 3 and all values.  The
reference is numpy's dense SVD (LAPACK).  A solve fails when a value
differs from the reference by more than 1e-10 of the largest, the values
are out of order, fewer values come back than the rank allows, the Ut or
Vt rows are not orthonormal to 1e-8, or the status says unverified.
Prints one table row per size class and every failing solve with what
reproduces it.  --scale multiplies the number of matrices of each class;
with --seed (and its --kind, --rows, --cols, as a failure prints them) it
solves one matrix only; --keep DIR keeps the matrix files there.  Needs
numpy (/usr/bin/python3 on Debian); takes about a quarter of an hour on
4 cores at scale 1.  Never part of the tests.
"""
import argparse
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

# Size classes of the smaller side: (name, low, high, matrices at scale 1).
CLASSES = [
    ("1-10", 1, 10, 4000),
    ("11-100", 11, 100, 2400),
    ("101-500", 101, 500, 320),
    ("501-1000", 501, 1000, 40),
    ("1001-2048", 1001, 2048, 14),
]
KINDS = ["magnitudes", "repeated", "fractions", "counts", "low-rank", "blocks", "frequencies"]
VALUE_TOL = 1e-10
ORDER_TOL = 1e-12
ORTHO_TOL = 1e-8
STATUS = ["checked", "confirmed", "exact", "unverified"]


def sparse_mask(rng, rows, cols, nonzeros):
    """A random mask with about `nonzeros` entries set."""
    return rng.random((rows, cols)) < min(1.0, nonzeros / (rows * cols))


def entries(rng, kind, shape):
    """Values of the elementwise kinds."""
    if kind == "magnitudes":
        return 10.0 ** rng.uniform(-8.0, 0.0, shape)
    if kind == "repeated":
        return rng.choice(10.0 ** rng.uniform(-6.0, 0.0, 3), shape)
    if kind == "fractions":
        return rng.integers(1, 4, shape) / 100.0
    return 10.0 ** rng.uniform(-3.0, 0.0, shape) * rng.integers(1, 1001, shape)  # counts


def low_rank(rng, rows, cols):
    """A product of sparse factors of rank far below the sides, with
    entries of many magnitudes, and some rows repeated."""
    rank = int(rng.integers(1, max(2, min(rows, cols) // 3) + 1))
    left = entries(rng, "magnitudes", (rows, rank)) * (rng.random((rows, rank)) < 0.3)
    right = entries(rng, "counts", (rank, cols)) * (rng.random((rank, cols)) < 0.3)
    a = left @ right
    copies = rng.integers(0, rows, rows // 4)
    a[copies] = a[rng.integers(0, rows, len(copies))]
    return a


def blocks(rng, rows, cols):
    """Independent blocks, many of one row or column, as a flattening
    falls apart into, rows and columns shuffled."""
    a = np.zeros((rows, cols))
    r = c = 0
    while r < rows and c < cols:
        h = int(min(rows - r, rng.geometric(0.3 if rng.random() < 0.5 else 0.05)))
        w = int(min(cols - c, rng.geometric(0.3 if rng.random() < 0.5 else 0.05)))
        block = rng.integers(1, 30, (h, w)) * (rng.random((h, w)) < 0.5)
        block[rng.integers(0, h), rng.integers(0, w)] = 1 + rng.integers(0, 2000)
        a[r:r + h, c:c + w] = block
        r, c = r + h, c + w
    a /= a.sum()
    return a[rng.permutation(rows)][:, rng.permutation(cols)]


def frequencies(rng, rows, cols):
    """Pattern frequencies of `sites` sites: row patterns of very unequal
    frequency, and a column pattern that mostly follows the row's."""
    sites = int(rng.integers(rows + cols, 20 * (rows + cols)))
    weight = 1.0 / np.arange(1, rows + 1) ** rng.uniform(0.5, 2.0)
    r = rng.choice(rows, sites, p=weight / weight.sum())
    follow = rng.random(sites) < rng.uniform(0.3, 0.95)
    c = np.where(follow, (r * 7919 + rng.integers(0, 3, sites)) % cols,
                 rng.integers(0, cols, sites))
    a = np.zeros((rows, cols))
    np.add.at(a, (r, c), 1.0)
    return a / sites


def make_matrix(seed, kind, rows, cols):
    """The matrix of seed and kind, never all zero."""
    rng = np.random.default_rng(seed)
    if kind == "low-rank":
        a = low_rank(rng, rows, cols)
    elif kind == "blocks":
        a = blocks(rng, rows, cols)
    elif kind == "frequencies":
        a = frequencies(rng, rows, cols)
    else:
        nonzeros = rng.uniform(0.05, 0.6) * min(rows * cols, 400000)
        a = entries(rng, kind, (rows, cols)) * sparse_mask(rng, rows, cols, nonzeros)
        if rng.random() < 0.3:
            a = -a if rng.random() < 0.5 else a * rng.choice([-1.0, 1.0], a.shape)
    if rng.random() < 0.3:
        dominant = rng.integers(0, rows, int(rng.integers(1, 4)))
        a[dominant] *= 1e4
    if not a.any():
        a[rng.integers(0, rows), rng.integers(0, cols)] = 1.0
    return a


def write_sparse_text(a, path):
    rows, cols = a.shape
    with open(path, "w") as f:
        f.write("%d %d %d\n" % (rows, cols, np.count_nonzero(a)))
        for j in range(cols):
            nz = np.nonzero(a[:, j])[0]
            f.write("%d\n" % len(nz))
            f.writelines("%d %r\n" % (i, float(a[i, j])) for i in nz)


def plan(scale):
    """(class, seed, kind, rows, cols) of every matrix, the largest first
    so that the workers finish together."""
    cases = []
    for ci, (name, low, high, count) in enumerate(CLASSES):
        for i in range(max(1, round(count * scale))):
            seed = 1000003 * (ci + 1) + i
            rng = np.random.default_rng([seed, 7])
            small = 2048 if high == 2048 and i < 2 else int(rng.integers(low, high + 1))
            large = int(small * rng.uniform(1.0, 2.0)) if small > 1 else int(rng.integers(1, 40))
            rows, cols = (small, large) if rng.random() < 0.5 else (large, small)
            cases.append((name, seed, KINDS[i % len(KINDS)], rows, cols))
    return cases[::-1]


def check(case, solver, workdir, keep):
    name, seed, kind, rows, cols = case
    a = make_matrix(seed, kind, rows, cols)
    path = os.path.join(keep or workdir, "m%d-%s-%dx%d.txt" % (seed, kind, rows, cols))
    write_sparse_text(a, path)
    m = min(rows, cols)
    ks = sorted({k for k in (1, 3, m) if k <= m})
    out = subprocess.run([solver, path] + [str(k) for k in ks], capture_output=True, text=True)
    ref = np.linalg.svd(a, compute_uv=False)
    if not keep:
        os.remove(path)
    top = ref[0]
    rank = int(np.count_nonzero(ref > VALUE_TOL * top))
    results = []
    lines = out.stdout.split("\n")
    for k in ks:
        line = next((l.split() for l in lines if l.split()[:1] == [str(k)]), None)
        faults = []
        if out.returncode != 0 or line is None or line[1] == "none":
            results.append((k, None, ["no result: %s" % out.stderr.strip()[:200]]))
            continue
        d, status = int(line[1]), int(line[2])
        ortho_u, ortho_v, resid, seconds = map(float, line[3:7])
        s = np.array([float(x) for x in line[7:7 + d]])
        dev = float(np.max(np.abs(s - ref[:d])) / top) if d else 0.0
        if not dev <= VALUE_TOL:
            faults.append("value off by %.2e of the largest" % dev)
        if d and np.any(s[1:] > s[:-1] + ORDER_TOL * top):
            faults.append("values out of order")
        if d < min(k, rank) or d > k:
            faults.append("%d values where the rank allows %d" % (d, min(k, rank)))
        if not max(ortho_u, ortho_v) <= ORTHO_TOL:
            faults.append("vectors off orthonormal by %.2e" % max(ortho_u, ortho_v))
        if status == 3:
            faults.append("status unverified")
        results.append((k, dict(d=d, status=status, dev=dev, ortho=max(ortho_u, ortho_v),
                                resid=resid / top, seconds=seconds), faults))
    return case, results


def worker(args):
    return check(*args)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("build_dir")
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--seed", type=int)
    p.add_argument("--kind", choices=KINDS, default="magnitudes")
    p.add_argument("--rows", type=int, default=10)
    p.add_argument("--cols", type=int, default=10)
    p.add_argument("--keep")
    o = p.parse_args()
    solver = os.path.join(o.build_dir, "bench", "solver_sweep")
    if not os.access(solver, os.X_OK):
        sys.exit("solver_sweep: %s is missing; build with -DFLATRANK_BENCH=ON" % solver)
    if o.seed is not None:
        cases = [("one", o.seed, o.kind, o.rows, o.cols)]
    else:
        cases = plan(o.scale)
    start = time.time()
    stats = {name: dict(matrices=0, solves=0, failed=0, dev=0.0, ortho=0.0, resid=0.0,
                        status=[0] * 4, seconds=0.0) for name in [c[0] for c in cases]}
    failures = []
    with tempfile.TemporaryDirectory() as workdir, multiprocessing.Pool(o.jobs) as pool:
        done = 0
        for case, results in pool.imap_unordered(worker, [(c, solver, workdir, o.keep)
                                                          for c in cases]):
            st = stats[case[0]]
            st["matrices"] += 1
            for k, r, faults in results:
                st["solves"] += 1
                if r:
                    st["dev"] = max(st["dev"], r["dev"])
                    st["ortho"] = max(st["ortho"], r["ortho"])
                    st["resid"] = max(st["resid"], r["resid"])
                    st["status"][r["status"]] += 1
                    st["seconds"] += r["seconds"]
                if faults:
                    st["failed"] += 1
                    failures.append((case, k, faults))
            done += 1
            if done % 200 == 0 or case[0] in ("501-1000", "1001-2048"):
                print("... %d of %d matrices, %.0f s" % (done, len(cases), time.time() - start),
                      file=sys.stderr, flush=True)
    print("%-10s %8s %7s %6s %10s %10s %10s %8s %9s %6s %10s %9s" %
          ("smaller", "matrices", "solves", "failed", "worst dev", "worst orth", "worst res",
           "checked", "confirmed", "exact", "unverified", "solve s"))
    for name in dict.fromkeys(c[0] for c in reversed(cases)):
        st = stats[name]
        print("%-10s %8d %7d %6d %10.2e %10.2e %10.2e %8d %9d %6d %10d %9.1f" %
              (name, st["matrices"], st["solves"], st["failed"], st["dev"], st["ortho"],
               st["resid"], *st["status"], st["seconds"]))
    print("dev: largest |value - reference| / largest reference value; orth: largest deviation"
          " of Ut Vt^T rows from orthonormal; res: largest |Av - su|, |A^T u - sv| / largest value")
    print("%d failing solves; %.0f s on %d workers" % (len(failures), time.time() - start, o.jobs))
    for (name, seed, kind, rows, cols), k, faults in failures:
        print("FAIL --seed %d --kind %s --rows %d --cols %d, k = %d: %s" %
              (seed, kind, rows, cols, k, "; ".join(faults)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
