#!/usr/bin/python3
"""Which quartet statistic picks the reference split: every candidate side by side.

    bench/quartet_statistics.py [--quick] [--quartets N] [--real DIR]

A prototype over the quartets' 16 x 16 flattenings (NumPy, Debian's
interpreter), for choosing the statistic of flatrank tree --statistic
robust; the shipped statistic is the C++ one, which bench/tree_models.py
measures on trees.  For each data set it prints the share of quartets
whose winning split is the reference tree's, per candidate:
  svd4 .. svd12 the SVD score at ranks 4, 6, 8, 10 and 12 (plain flattening);
  tail          the integrated tail, sqrt(sum_i max(0, i - 4) s_i^2 / (12 |F|^2));
  fallback      rank 10 where its margin is at least 2 of its standard
                errors (40 multinomial redraws of the quartet), else rank 4;
  tail+10       the tail, or rank 10 where its margin holds 3 standard errors
                (what --statistic robust computes; tail+10 z2: 2 standard errors);
                every override also needs a margin that one site more or less
                cannot move, above twice 1 / (sites |F|);
  tail+8, tail+8+12  the tail, or rank 8 where it holds 3 standard errors, and
                that in turn overridden by rank 12 where it holds 3;
  ranktest      the SVD score at the lowest rank r from 4 to 10 at which the
                lowest-scoring split's margin-standardised flattening fits rank
                r by a chi-squared test at level 0.01;
  aic, bic      per split the best rank r from 4 to 16 of the flattening
                standardised by its margins, n |residual beyond r|^2 plus
                2 or log(n) per parameter of a rank-r table, r (32 - r);
  robust        what --statistic robust computes (below).
The constants were fixed before any result was seen.  Data: rate-variation
simulations (tools/simulate.py) along 12-taxon caterpillars with internal
edges of 0.005 to 0.02 and pendant edges all 0.1 or alternating 0.1 and
0.2 (where rank 4 stays biased), at 10^3 to 10^6 sites and the real
alignments found as NAME.fa with NAME.nwk (IQ-TREE's GTR+G tree) in --real.
With --weights it prints instead the spread of the power weight (margin
over the lowest score to the fourth) of the quartets of each data set,
under svd4 and the tail: the median, the largest over the median, the
share of the top 1% of quartets, the shares whose lowest score is under
the floor of 1e-4 and under one site's residual (1 / (sites |F|)), and
the share of the weight on quartets that pick the reference split.
A benchmark, never a test.
"""
import argparse
import glob
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import tree_accuracy  # noqa: E402

CODE = {b: i for i, b in enumerate("AGCT")}
CANDIDATES = ["svd4", "svd6", "svd8", "svd10", "svd12", "tail", "fallback", "tail+10",
              "tail+10 z2", "tail+8", "tail+8+12", "ranktest", "aic", "bic"]
REDRAWS = 40
FALLBACK_Z = 2.0
OVERRIDE_Z = 3.0
# ranktest: the lowest rank from 4 to 10 at which the lowest-scoring split's
# margin-standardised flattening passes the rank test at this level.
RANK_TEST_QUANTILE = 0.99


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


def chi2_quantile(df, q):
    """The q quantile of the chi-squared distribution (Wilson-Hilferty)."""
    from statistics import NormalDist
    z = NormalDist().inv_cdf(q)
    return df * (1 - 2 / (9 * df) + z * np.sqrt(2 / (9 * df))) ** 3


def rank_test_winners(cells):
    """The split lowest by the SVD score at the lowest rank r from 4 to 10
    at which that split's standardised flattening fits rank r: n times its
    squared singular values beyond r within the RANK_TEST_QUANTILE quantile
    of chi-squared with (rows - r)(columns - r) degrees of freedom."""
    v, n2 = squared_values(cells, False)
    sv, _ = squared_values(cells, True)
    n = cells.sum(axis=1)
    f = cells[:, INDEX].reshape(-1, 3, 16, 16)
    rows, cols = (f.sum(axis=3) > 0).sum(-1), (f.sum(axis=2) > 0).sum(-1)
    out = winners(svd_scores(v, n2, 10))
    decided = np.zeros(len(cells), dtype=bool)
    for r in range(4, 11):
        w = winners(svd_scores(v, n2, r))
        i = np.arange(len(cells))
        rest = n * np.clip(sv[i, w, r:].sum(-1), 0, None)
        df = (rows[i, w] - r) * (cols[i, w] - r)
        fits = (df <= 0) | (rest <= chi2_quantile(np.maximum(df, 1), RANK_TEST_QUANTILE))
        take = fits & ~decided
        out[take] = w[take]
        decided |= fits
    return out


def winners(scores):
    return np.argmin(scores, axis=1)


def one_site(cells):
    """Per quartet, about the most that one site more or less moves a
    score: 1 / (sites |F|), |F| the norm of the plain flattening."""
    n = cells.sum(axis=1)
    norm = np.sqrt(((cells / np.maximum(n, 1)[:, None]) ** 2).sum(axis=1))
    return 1.0 / np.maximum(n * norm, 1e-300)


def fallback_winners(cells, rng, first, z, rank=10):
    """The winner of first, or rank's where its margin holds z standard
    errors and more than one site can move."""
    v, n2 = squared_values(cells, False)
    s10 = svd_scores(v, n2, rank)
    resolution = one_site(cells)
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
        rs = svd_scores(rv, rn, rank)
        m = rs[:, order[i, 1]] - rs[:, order[i, 0]]
        se = m.std()
        if se > 0 and margin[i] / se >= z and margin[i] > 2.0 * resolution[i]:
            out[i] = w10[i]
    return out


def robust_winners(cells):
    """--statistic robust, as src/tree/quartets.cpp computes it."""
    import robust_statistic
    return winners(robust_statistic.scores(cells))


def candidate_winners(cells, rng):
    v, n2 = squared_values(cells, False)
    out = {"svd%d" % r: winners(svd_scores(v, n2, r)) for r in (4, 6, 8, 10, 12)}
    out.update({"tail": winners(tail_scores(v, n2)),
           "fallback": fallback_winners(cells, rng, winners(svd_scores(v, n2, 4)), FALLBACK_Z),
           "tail+10": fallback_winners(cells, rng, winners(tail_scores(v, n2)), OVERRIDE_Z),
           "tail+10 z2": fallback_winners(cells, rng, winners(tail_scores(v, n2)), FALLBACK_Z),
           "ranktest": rank_test_winners(cells),
           "aic": winners(criterion(cells, lambda n: 2.0)),
           "bic": winners(criterion(cells, lambda n: np.log(np.maximum(n, 2))))})
    out["tail+8"] = fallback_winners(cells, rng, out["tail"], OVERRIDE_Z, 8)
    out["tail+8+12"] = fallback_winners(cells, rng, out["tail+8"], OVERRIDE_Z, 12)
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


WEIGHT_COLUMNS = ["median weight", "max/median", "top 1% share", "under 1e-4", "under one site",
                  "weight right"]


def weight_spread(path, tree, limit, rng):
    """The spread of the power weight under svd4 and the tail, per WEIGHT_COLUMNS."""
    names, columns, counts = read_alignment(path)
    quartets = all_quartets(len(names), limit, rng)
    ref = reference_winners(quartets, tree, names)
    keep = ref >= 0
    cells = cell_counts(columns, counts, [q for q, k in zip(quartets, keep) if k])
    v, n2 = squared_values(cells, False)
    out = {}
    for label, scores in (("svd4", svd_scores(v, n2, 4)), ("tail", tail_scores(v, n2))):
        order = np.sort(scores, axis=1)
        low, margin = order[:, 0], order[:, 1] - order[:, 0]
        w = margin / np.maximum(low, 1e-4) ** 4
        median = np.median(w)
        right = winners(scores) == ref[keep]
        out[label] = [median, w.max() / median if median > 0 else float("inf"),
                      np.sort(w)[::-1][:max(1, len(w) // 100)].sum() / w.sum(),
                      np.mean(low < 1e-4), np.mean(low < one_site(cells)), w[right].sum() / w.sum()]
    return out


def print_weights(label, spread):
    for statistic, values in spread.items():
        print_row([label, statistic] + ["%.3g" % x for x in values])


def print_row(cells):
    print("| " + " | ".join(cells) + " |")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="up to 10^5 sites")
    parser.add_argument("--quartets", type=int, default=3000, help="quartets drawn per data set")
    parser.add_argument("--real", default="", help="folder of NAME.fa and NAME.nwk")
    parser.add_argument("--work", default="/tmp")
    parser.add_argument("--only", default="", help="only the data sets whose label holds this")
    parser.add_argument("--weights", action="store_true", help="the spread of the weights instead")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    if args.weights:
        print("| data | statistic | " + " | ".join(WEIGHT_COLUMNS) + " |")
        print("|" + "---|" * (2 + len(WEIGHT_COLUMNS)))
    else:
        print("| data | sites | quartets | " + " | ".join(CANDIDATES) + " |")
        print("|" + "---|" * (3 + len(CANDIDATES)))
    settings = [("G0.5+I0.3", ["--gamma", "0.5", "--invariant", "0.3"]),
                ("G0.3", ["--gamma", "0.3"]), ("G1+I0.4", ["--gamma", "1", "--invariant", "0.4"]),
                ("G1", ["--gamma", "1"])]
    # Pendant edges all 0.1, and alternating 0.1 and 0.2 along the
    # caterpillar: quartets of unequal branches, where rate variation biases
    # the low ranks towards a wrong split however long the alignment.
    trees = [("even", (0.1,)), ("alternating", (0.1, 0.2))]
    for (shape, pendant), (label, opts) in [(t, s) for t in trees for s in settings]:
        names, tree = tree_accuracy.cycling_caterpillar(12, pendant)
        for sites in (1000, 10000, 100000) + (() if args.quick else (1000000,)):
            row = "12 taxa %s GTR+%s" % (shape, label)
            if args.only and args.only not in row:
                continue
            infile = os.path.join(args.work, "quartet_statistics.infile")
            tree_accuracy.simulate_along(infile, tree, sites, opts)
            if args.weights:
                print_weights("%s, %d sites" % (row, sites),
                              weight_spread(infile, tree, args.quartets, rng))
                continue
            got, n = shares(infile, tree, args.quartets, rng)
            print_row([row, str(sites), str(n)] +
                      ["%.3f" % got.get(c, float("nan")) for c in CANDIDATES])
    for fasta in sorted(glob.glob(os.path.join(args.real, "*.fa"))):
        ref = fasta[:-3] + ".nwk"
        if not os.path.exists(ref) or args.only not in os.path.basename(fasta):
            continue
        if args.weights:
            print_weights(os.path.basename(fasta)[:-3],
                          weight_spread(fasta, open(ref).read(), args.quartets, rng))
            continue
        names, columns, counts = read_alignment(fasta)
        got, n = shares(fasta, open(ref).read(), args.quartets, rng)
        print_row([os.path.basename(fasta)[:-3], str(int(counts.sum())), str(n)] +
                  ["%.3f" % got.get(c, float("nan")) for c in CANDIDATES])


if __name__ == "__main__":
    main()
