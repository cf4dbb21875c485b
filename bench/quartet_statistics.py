#!/usr/bin/python3
"""Which quartet statistic picks the reference split: every candidate side by side.

    bench/quartet_statistics.py [--quick] [--quartets N] [--real DIR]

A prototype over the quartets' 16 x 16 flattenings (NumPy, Debian's
interpreter), for choosing the statistic of flatrank tree --statistic
robust; the shipped statistic is the C++ one, which bench/tree_models.py
measures on trees.  For each data set it prints the share of quartets
whose winning split is the reference tree's, per candidate:
  svd4, svd10   the SVD score at rank 4 and 10 (plain flattening);
  tail          the integrated tail, sqrt(sum_i max(0, i - 4) s_i^2 / (12 |F|^2));
  fallback      rank 10 where its margin is at least 2 of its standard
                errors (40 multinomial redraws of the quartet), else rank 4;
  tail+10       the tail, or rank 10 where its margin holds 3 standard errors;
  aic, bic      per split the best rank r from 4 to 16 of the flattening
                standardised by its margins, n |residual beyond r|^2 plus
                2 or log(n) per parameter of a rank-r table, r (32 - r);
  robust        what --statistic robust computes (below).
The constants were fixed before any result was seen.  Data: rate-variation
simulations (tools/simulate.py) at 10^3 to 10^6 sites and the real
alignments found as NAME.fa with NAME.nwk (IQ-TREE's GTR+G tree) in --real.
A benchmark, never a test.
"""
import argparse
import glob
import os
import subprocess
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import tree_accuracy  # noqa: E402

SIMULATE = os.path.join(ROOT, "tools", "simulate.py")
GTR = "0.35,0.15,0.15,0.35/1,0.25,0.4,0.3,0.25,1.2"
CODE = {b: i for i, b in enumerate("AGCT")}
CANDIDATES = ["svd4", "svd10", "tail", "fallback", "tail+10", "aic", "bic", "robust"]
REDRAWS = 40
FALLBACK_Z = 2.0
OVERRIDE_Z = 3.0


def read_alignment(path):
    names, seqs = [], []
    text = open(path).read()
    if text.startswith(">"):
        for block in text.split(">")[1:]:
            lines = block.split("\n")
            names.append(lines[0].split()[0])
            seqs.append("".join(lines[1:]).replace(" ", ""))
    else:
        for line in text.split("\n")[1:]:
            if line.strip():
                n, s = line.split()
                names.append(n)
                seqs.append(s)
    rows = np.array([[CODE.get(c, 4) for c in s.upper().replace("U", "T")] for s in seqs],
                    dtype=np.int8)
    columns, counts = np.unique(rows, axis=1, return_counts=True)
    return names, columns, counts


def flattening_index():
    """Per split, the joint cell (64 a + 16 b + 4 c + d) of each entry."""
    out = np.zeros((3, 256), dtype=np.int64)
    for r in range(16):
        for c in range(16):
            x0, x1, y0, y1 = r >> 2, r & 3, c >> 2, c & 3
            out[0, r * 16 + c] = x0 << 6 | x1 << 4 | y0 << 2 | y1
            out[1, r * 16 + c] = x0 << 6 | y0 << 4 | x1 << 2 | y1
            out[2, r * 16 + c] = x0 << 6 | y0 << 4 | y1 << 2 | x1
    return out


INDEX = flattening_index()


def cell_counts(columns, counts, quartets):
    out = np.zeros((len(quartets), 256))
    for i, q in enumerate(quartets):
        sub = columns[list(q)].astype(np.int64)
        ok = np.all(sub < 4, axis=0)
        idx = (sub[0] * 64 + sub[1] * 16 + sub[2] * 4 + sub[3])[ok]
        out[i] = np.bincount(idx, weights=counts[ok], minlength=256)
    return out


def squared_values(cells, scaled):
    """Squared singular values, largest first, of the three flattenings of
    each quartet's cells (Q x 3 x 16), with the squared norms (Q x 3)."""
    n = cells.sum(axis=1)[:, None]
    f = (cells / np.maximum(n, 1))[:, INDEX].reshape(-1, 3, 16, 16)
    if scaled:
        row, col = f.sum(axis=3, keepdims=True), f.sum(axis=2, keepdims=True)
        d = np.sqrt(row * col)
        f = np.where(d > 0, f / np.where(d > 0, d, 1), 0.0)
    g = f @ np.swapaxes(f, 2, 3)
    values = np.clip(np.linalg.eigvalsh(g)[..., ::-1], 0, None)
    return values, (f * f).sum(axis=(2, 3))


def svd_scores(values, norm2, rank):
    return np.sqrt(np.clip(1 - values[..., :rank].sum(-1) / np.maximum(norm2, 1e-300), 0, None))


def tail_scores(values, norm2):
    weight = np.maximum(0, np.arange(1, 17) - 4)
    return np.sqrt((values * weight).sum(-1) / (12 * np.maximum(norm2, 1e-300)))


def criterion(cells, penalty_of_n):
    values, norm2 = squared_values(cells, True)
    n = cells.sum(axis=1)[:, None]
    best = None
    for r in range(4, 17):
        rest = np.clip(norm2 - values[..., :r].sum(-1), 0, None)
        c = n * rest + penalty_of_n(n) * r * (32 - r)
        best = c if best is None else np.minimum(best, c)
    return best


def winners(scores):
    return np.argmin(scores, axis=1)


def fallback_winners(cells, rng, first, z):
    """The winner of first, or rank 10's where its margin holds z standard errors."""
    v, n2 = squared_values(cells, False)
    s10 = svd_scores(v, n2, 10)
    w10 = winners(s10)
    order = np.argsort(s10, axis=1)
    margin = np.take_along_axis(s10, order[:, 1:2], 1)[:, 0] - \
        np.take_along_axis(s10, order[:, :1], 1)[:, 0]
    out = first.copy()
    for i in range(len(cells)):
        n = int(cells[i].sum())
        if n == 0:
            continue
        redraw = rng.multinomial(n, cells[i] / n, size=REDRAWS).astype(float)
        rv, rn = squared_values(redraw, False)
        rs = svd_scores(rv, rn, 10)
        m = rs[:, order[i, 1]] - rs[:, order[i, 0]]
        se = m.std()
        if se > 0 and margin[i] / se >= z:
            out[i] = w10[i]
    return out


def robust_winners(cells):
    """--statistic robust, as src/tree/quartets.cpp computes it."""
    import robust_statistic
    return winners(robust_statistic.scores(cells))


def candidate_winners(cells, rng):
    v, n2 = squared_values(cells, False)
    out = {"svd4": winners(svd_scores(v, n2, 4)), "svd10": winners(svd_scores(v, n2, 10)),
           "tail": winners(tail_scores(v, n2)),
           "fallback": fallback_winners(cells, rng, winners(svd_scores(v, n2, 4)), FALLBACK_Z),
           "tail+10": fallback_winners(cells, rng, winners(tail_scores(v, n2)), OVERRIDE_Z),
           "aic": winners(criterion(cells, lambda n: 2.0)),
           "bic": winners(criterion(cells, lambda n: np.log(np.maximum(n, 2))))}
    if os.path.exists(os.path.join(ROOT, "bench", "robust_statistic.py")):
        out["robust"] = robust_winners(cells)
    return out


def reference_winners(quartets, tree, names):
    splits = tree_accuracy.parse_splits(tree, names)
    index = {n: i for i, n in enumerate(names)}
    sides = [{index[n] for n in s} for s in splits]
    out = np.full(len(quartets), -1)
    for i, q in enumerate(quartets):
        for side in sides:
            inside = [t in side for t in q]
            if sum(inside) != 2:
                continue
            partner = [k for k in (1, 2, 3) if inside[k] == inside[0]][0]
            out[i] = partner - 1
            break
    return out


def all_quartets(taxa, limit, rng):
    from itertools import combinations
    qs = list(combinations(range(taxa), 4))
    if limit and len(qs) > limit:
        qs = [qs[i] for i in sorted(rng.choice(len(qs), limit, replace=False))]
    return qs


def shares(path, tree, limit, rng):
    names, columns, counts = read_alignment(path)
    quartets = all_quartets(len(names), limit, rng)
    ref = reference_winners(quartets, tree, names)
    keep = ref >= 0
    quartets = [q for q, k in zip(quartets, keep) if k]
    cells = cell_counts(columns, counts, quartets)
    got = candidate_winners(cells, rng)
    return {k: float(np.mean(v == ref[keep])) for k, v in got.items()}, len(quartets)


def simulated_tree(taxa):
    """A caterpillar of taxa with internal edges cycling 0.005, 0.01, 0.02."""
    names = ["t%d" % (i + 1) for i in range(taxa)]
    internal = [0.005, 0.01, 0.02]
    text = "%s:0.1,%s:0.1" % (names[-2], names[-1])
    for k, name in enumerate(reversed(names[2:-2])):
        text = "%s:0.1,(%s):%g" % (name, text, internal[k % 3])
    return names, "(%s:0.1,%s:0.1,(%s):%g);" % (names[0], names[1], text, internal[0])


def print_row(cells):
    print("| " + " | ".join(cells) + " |")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="up to 10^5 sites")
    parser.add_argument("--quartets", type=int, default=3000, help="quartets drawn per data set")
    parser.add_argument("--real", default="", help="folder of NAME.fa and NAME.nwk")
    parser.add_argument("--work", default="/tmp")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    print("| data | sites | quartets | " + " | ".join(CANDIDATES) + " |")
    print("|" + "---|" * (3 + len(CANDIDATES)))
    settings = [("G0.5+I0.3", ["--gamma", "0.5", "--invariant", "0.3"]),
                ("G0.3", ["--gamma", "0.3"]), ("G1+I0.4", ["--gamma", "1", "--invariant", "0.4"]),
                ("G1", ["--gamma", "1"])]
    for label, opts in settings:
        names, tree = simulated_tree(12)
        for sites in (1000, 10000, 100000) + (() if args.quick else (1000000,)):
            infile = os.path.join(args.work, "quartet_statistics.infile")
            with open(infile, "w") as out:
                subprocess.run([sys.executable, SIMULATE, "--tree", tree, "--sites", str(sites),
                                "--gtr", GTR, "--seed", str(sites + 11)] + opts, stdout=out,
                               check=True)
            got, n = shares(infile, tree, args.quartets, rng)
            print_row(["12 taxa GTR+" + label, str(sites), str(n)] +
                      ["%.3f" % got.get(c, float("nan")) for c in CANDIDATES])
    for fasta in sorted(glob.glob(os.path.join(args.real, "*.fa"))):
        ref = fasta[:-3] + ".nwk"
        if not os.path.exists(ref):
            continue
        names, columns, counts = read_alignment(fasta)
        got, n = shares(fasta, open(ref).read(), args.quartets, rng)
        print_row([os.path.basename(fasta)[:-3], str(int(counts.sum())), str(n)] +
                  ["%.3f" % got.get(c, float("nan")) for c in CANDIDATES])


if __name__ == "__main__":
    main()
