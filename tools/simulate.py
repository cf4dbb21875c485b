#!/usr/bin/env python3
"""Simulates a DNA alignment along a fixed tree under the Jukes-Cantor model,
or under GTR with rate variation, shifted composition, gene trees of the
multispecies coalescent and missing data.

Writes the alignment in the infile format of flatrank (a header with the
numbers of sequences and sites, then one name and one sequence per line) to
standard output.  The generator is seeded and written out here, so the same
arguments give the same alignment on every machine and Python version.

    tools/simulate.py [--sites N] [--seed S] [--taxa T | --tree NEWICK] > infile

Without --taxa or --tree the tree is the example tree below (8 taxa).  With
--taxa T the tree is a balanced tree of T taxa with every branch of length
0.1, for alignments of many taxa.  With --tree the tree is the Newick text
given (every branch with a length, binary below the root, names of at
most 10 characters), for alignments along any known tree.

The models beyond Jukes-Cantor (any of these options selects them):
  --gtr FREQS/RATES   base frequencies of A,G,C,T and the exchangeabilities
                      AG,AC,AT,GC,GT,CT, e.g. 0.3,0.2,0.2,0.3/1,0.3,0.3,0.3,0.3,1
  --gamma ALPHA       rates across sites from a gamma of shape ALPHA, mean 1
                      (8 categories of equal probability, each its mean)
  --invariant P       a share P of invariable sites
  --shift FREQS       the first subtree below the root evolves with these base
                      frequencies instead (composition that differs between lineages)
  --species-tree NEWICK --loci N --locus-sites L [--individuals K] [--scale S]
                      N loci of L sites, each along its own gene tree drawn under
                      the multispecies coalescent (tools/coalescent.py), branch
                      lengths of NEWICK in coalescent units, S substitutions per unit
  --loci N --locus-sites L   the same loci along the one tree
  --absent P          each sequence is missing (gaps) from a locus with probability P
  --missing Q         each base is N with probability Q
  --loci-file PATH    writes the loci as a partition file (DNA, locusK = FIRST-LAST)
"""
import argparse
import math
import sys

BASES = "AGCT"

# The example tree, rooted for the simulation:
#   (((t1:0.10,t2:0.12):0.08,(t3:0.09,t4:0.11):0.10):0.06,
#    ((t5:0.10,t6:0.08):0.09,(t7:0.12,t8:0.10):0.07):0.06)
# Its splits: {t1,t2}, {t3,t4}, {t5,t6}, {t7,t8}, {t1,t2,t3,t4}.
EXAMPLE_TREE = (
    ((("t1", 0.10), ("t2", 0.12), 0.08), (("t3", 0.09), ("t4", 0.11), 0.10), 0.06),
    ((("t5", 0.10), ("t6", 0.08), 0.09), (("t7", 0.12), ("t8", 0.10), 0.07), 0.06),
)


class SplitMix64:
    """A small 64-bit generator whose every step is written out here."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def uniform(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        z ^= z >> 31
        return (z >> 11) * (1.0 / 9007199254740992.0)


def mutate(base, length, rng):
    """The base at the end of a branch of the given length (substitutions per site)."""
    p_change = 0.75 * (1.0 - math.exp(-4.0 * length / 3.0))
    u = rng.uniform()
    if u >= p_change:
        return base
    # The three other bases are equally likely.
    return (base + 1 + int(3.0 * u / p_change)) % 4


def evolve(node, base, rng, out):
    """Walks a subtree from its root base; leaves append (name, base) to out.

    A node is (name, length) for a leaf or (left, right, length) inside.
    """
    if len(node) == 2:
        out.append((node[0], mutate(base, node[1], rng)))
        return
    here = mutate(base, node[2], rng)
    evolve(node[0], here, rng, out)
    evolve(node[1], here, rng, out)


def balanced_tree(names, length):
    if len(names) == 1:
        return (names[0], length)
    half = len(names) // 2
    return (balanced_tree(names[:half], length), balanced_tree(names[half:], length), length)


def parse_newick(text):
    """The children of the root of a Newick tree, in the tuples of evolve."""
    text = "".join(text.split())
    pos = 0

    def length():
        nonlocal pos
        if pos >= len(text) or text[pos] != ":":
            raise ValueError("every branch needs a length (at character %d)" % pos)
        end = pos + 1
        while end < len(text) and text[end] not in ",();":
            end += 1
        value = float(text[pos + 1:end])
        pos = end
        return value

    def subtree():
        nonlocal pos
        if text[pos] != "(":
            end = pos
            while end < len(text) and text[end] not in ":,();":
                end += 1
            name = text[pos:end]
            if not name or len(name) > 10:
                raise ValueError("a leaf needs a name of 1 to 10 characters (at %d)" % pos)
            pos = end
            return (name, length())
        children = []
        pos += 1
        while True:
            children.append(subtree())
            if text[pos] == ",":
                pos += 1
                continue
            if text[pos] != ")":
                raise ValueError("expected , or ) at character %d" % pos)
            pos += 1
            break
        while pos < len(text) and text[pos] not in ":,();":
            pos += 1  # an internal label
        if len(children) != 2:
            raise ValueError("a node below the root needs two children")
        return (children[0], children[1], length())

    if not text.startswith("("):
        raise ValueError("the tree must start with (")
    root = []
    pos = 1
    while True:
        root.append(subtree())
        if text[pos] == ",":
            pos += 1
            continue
        if text[pos] != ")":
            raise ValueError("expected , or ) at character %d" % pos)
        break
    return tuple(root)


def simulate(tree_children, sites, rng):
    """The leaves' names and their rows, one byte a site, filled site by
    site: the memory of the rows alone, so that 10^7 sites of 32 taxa fit."""
    names, rows = [], []
    letters = BASES.encode()
    for site in range(sites):
        root = int(4.0 * rng.uniform())
        leaves = []
        for child in tree_children:
            evolve(child, root, rng, leaves)
        if not rows:
            names = [name for name, _ in leaves]
            rows = [bytearray(sites) for _ in leaves]
        for row, (_, base) in zip(rows, leaves):
            row[site] = letters[base]
    return names, [row.decode() for row in rows]


def _floats(text, count, what):
    values = [float(x) for x in text.split(",")]
    if len(values) != count or min(values) < 0:
        raise ValueError("%s needs %d numbers of at least 0" % (what, count))
    return values


def _jacobi_eigen(a):
    """Eigenvalues and eigenvectors (columns) of a small symmetric matrix."""
    n = len(a)
    a = [row[:] for row in a]
    v = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    for _ in range(100):
        off = sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j)
        if off < 1e-30:
            break
        for p in range(n):
            for q in range(p + 1, n):
                if abs(a[p][q]) < 1e-300:
                    continue
                theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q])
                t = (1.0 if theta >= 0 else -1.0) / (abs(theta) + math.sqrt(theta * theta + 1.0))
                c = 1.0 / math.sqrt(t * t + 1.0)
                s_ = t * c
                for k in range(n):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p], a[k][q] = c * akp - s_ * akq, s_ * akp + c * akq
                for k in range(n):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k], a[q][k] = c * apk - s_ * aqk, s_ * apk + c * aqk
                for k in range(n):
                    vkp, vkq = v[k][p], v[k][q]
                    v[k][p], v[k][q] = c * vkp - s_ * vkq, s_ * vkp + c * vkq
    return [a[i][i] for i in range(n)], v


class Model:
    """A time-reversible model: P(t) from the eigenvectors of its rate
    matrix, scaled to one substitution per unit of time."""

    PAIRS = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]  # AG AC AT GC GT CT

    def __init__(self, freqs, rates):
        total = sum(freqs)
        self.freqs = [f / total for f in freqs]
        q = [[0.0] * 4 for _ in range(4)]
        for (i, j), r in zip(self.PAIRS, rates):
            q[i][j] = r * self.freqs[j]
            q[j][i] = r * self.freqs[i]
        for i in range(4):
            q[i][i] = -sum(q[i][j] for j in range(4) if j != i)
        mu = -sum(self.freqs[i] * q[i][i] for i in range(4))
        root = [math.sqrt(f) for f in self.freqs]
        sym = [[q[i][j] / mu * root[i] / root[j] for j in range(4)] for i in range(4)]
        self.values, self.vectors = _jacobi_eigen(sym)
        self.root = root

    def cumulative(self, t):
        """Per starting base, the cumulative probabilities of the first three
        ending bases after time t."""
        u, lam, r = self.vectors, [math.exp(x * t) for x in self.values], self.root
        rows = []
        for i in range(4):
            p = [max(0.0, sum(u[i][k] * lam[k] * u[j][k] for k in range(4)) * r[j] / r[i])
                 for j in range(4)]
            total = sum(p)
            c, acc = [], 0.0
            for j in range(3):
                acc += p[j] / total
                c.append(acc)
            rows.append(c)
        return rows


def _normal(rng):
    return math.sqrt(-2.0 * math.log(1.0 - rng.uniform())) * math.cos(2.0 * math.pi * rng.uniform())


def _gamma_variate(alpha, rng):
    """Marsaglia and Tsang's method, with the boost for shapes below 1."""
    if alpha < 1.0:
        return _gamma_variate(alpha + 1.0, rng) * (1.0 - rng.uniform()) ** (1.0 / alpha)
    d = alpha - 1.0 / 3.0
    c = 1.0 / math.sqrt(9.0 * d)
    while True:
        x = _normal(rng)
        v = (1.0 + c * x) ** 3
        if v <= 0:
            continue
        u = 1.0 - rng.uniform()
        if math.log(u) < 0.5 * x * x + d - d * v + d * math.log(v):
            return d * v


def rate_categories(alpha, invariant, seed):
    """Rates of equally likely categories: the means of 8 equal-probability
    slices of a gamma of mean 1 (from 40,000 seeded draws), scaled so that
    the variable sites' mean is 1 / (1 - invariant)."""
    if alpha <= 0:
        rates = [1.0]
    else:
        rng = SplitMix64(seed ^ 0x67616D6D61)
        draws = sorted(_gamma_variate(alpha, rng) / alpha for _ in range(40000))
        k = 8
        rates = [sum(draws[i * len(draws) // k:(i + 1) * len(draws) // k]) * k / len(draws)
                 for i in range(k)]
    return [r / (1.0 - invariant) for r in rates]


def _flatten(children):
    """The tree's nodes in preorder as (parent, length, name or None), with
    the root first; the index of each node's first child subtree follows
    it."""
    nodes = [(-1, 0.0, None)]
    shifted = []

    def walk(node, parent, in_shift):
        me = len(nodes)
        if len(node) == 2:
            nodes.append((parent, node[1], node[0]))
            shifted.append(in_shift)
            return
        nodes.append((parent, node[2], None))
        shifted.append(in_shift)
        walk(node[0], me, in_shift)
        walk(node[1], me, in_shift)

    for i, child in enumerate(children):
        walk(child, 0, i == 0)
    return nodes, [False] + shifted


def simulate_locus(children, sites, model, shift_model, rates, invariant, rng):
    """The leaves' names and rows of one locus along the tree."""
    nodes, shifted = _flatten(children)
    tables = []
    for n, (parent, length, _) in enumerate(nodes):
        if parent < 0:
            tables.append(None)
            continue
        m = shift_model if shifted[n] and shift_model else model
        tables.append([m.cumulative(length * r) for r in rates])
    leaves = [n for n, node in enumerate(nodes) if node[2] is not None]
    rows = [[] for _ in leaves]
    root_cum, acc = [], 0.0
    for f in model.freqs[:3]:
        acc += f
        root_cum.append(acc)
    base = [0] * len(nodes)
    for _ in range(sites):
        if invariant > 0 and rng.uniform() < invariant:
            cat = -1
        else:
            cat = int(rng.uniform() * len(rates))
        u = rng.uniform()
        base[0] = 0 if u < root_cum[0] else 1 if u < root_cum[1] else 2 if u < root_cum[2] else 3
        for n in range(1, len(nodes)):
            b = base[nodes[n][0]]
            if cat < 0:
                base[n] = b
                continue
            c = tables[n][cat][b]
            u = rng.uniform()
            base[n] = 0 if u < c[0] else 1 if u < c[1] else 2 if u < c[2] else 3
        for i, leaf in enumerate(leaves):
            rows[i].append(BASES[base[leaf]])
    return [nodes[leaf][2] for leaf in leaves], ["".join(r) for r in rows]


def simulate_models(args, children):
    """The alignment of the models beyond Jukes-Cantor: names, rows, and
    the loci as (first, last) sites from 1."""
    import coalescent  # noqa: E402 (beside this file)
    if args.gtr:
        freqs_text, rates_text = args.gtr.split("/")
        model = Model(_floats(freqs_text, 4, "--gtr frequencies"), _floats(rates_text, 6, "--gtr rates"))
    else:
        model = Model([1, 1, 1, 1], [1, 1, 1, 1, 1, 1])
    shift_model = Model(_floats(args.shift, 4, "--shift"), _rates_of(args)) if args.shift else None
    rates = rate_categories(args.gamma, args.invariant, args.seed)
    rng = SplitMix64(args.seed)
    loci = args.loci if args.loci else 1
    locus_sites = args.locus_sites if args.loci else args.sites
    species = parse_newick(args.species_tree) if args.species_tree else None
    names, rows, ranges = None, None, []
    for k in range(loci):
        tree = coalescent.gene_tree(species, args.individuals, args.scale, rng) if species else children
        got_names, got_rows = simulate_locus(tree, locus_sites, model, shift_model, rates,
                                             args.invariant, rng)
        order = sorted(range(len(got_names)), key=lambda i: got_names[i])
        got_names = [got_names[i] for i in order]
        got_rows = [got_rows[i] for i in order]
        if args.absent > 0:
            got_rows = ["-" * locus_sites if rng.uniform() < args.absent else r for r in got_rows]
        if names is None:
            names, rows = got_names, [[] for _ in got_names]
        for i, r in enumerate(got_rows):
            rows[i].append(r)
        ranges.append((k * locus_sites + 1, (k + 1) * locus_sites))
    rows = ["".join(r) for r in rows]
    if args.missing > 0:
        rows = ["".join("N" if c != "-" and rng.uniform() < args.missing else c for c in r)
                for r in rows]
    return names, rows, ranges


def _rates_of(args):
    if args.gtr:
        return _floats(args.gtr.split("/")[1], 6, "--gtr rates")
    return [1, 1, 1, 1, 1, 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[17:]))
    parser.add_argument("--sites", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--taxa", type=int, default=0)
    parser.add_argument("--tree", default="", help="Newick text with branch lengths")
    parser.add_argument("--gtr", default="")
    parser.add_argument("--gamma", type=float, default=0.0)
    parser.add_argument("--invariant", type=float, default=0.0)
    parser.add_argument("--shift", default="")
    parser.add_argument("--species-tree", default="")
    parser.add_argument("--loci", type=int, default=0)
    parser.add_argument("--locus-sites", type=int, default=0)
    parser.add_argument("--individuals", type=int, default=1)
    parser.add_argument("--scale", type=float, default=0.1)
    parser.add_argument("--absent", type=float, default=0.0)
    parser.add_argument("--missing", type=float, default=0.0)
    parser.add_argument("--loci-file", default="")
    args = parser.parse_args()
    if args.sites < 1 or args.taxa == 1 or args.taxa < 0:
        parser.error("need at least 1 site and, with --taxa, at least 2 taxa")

    if args.tree:
        try:
            children = parse_newick(args.tree)
        except (ValueError, IndexError) as err:
            parser.error("--tree: %s" % err)
    elif args.taxa:
        tree = balanced_tree(["t%d" % (i + 1) for i in range(args.taxa)], 0.1)
        children = tree[:2]
    else:
        children = EXAMPLE_TREE
    beyond = (args.gtr or args.gamma > 0 or args.invariant > 0 or args.shift or args.species_tree
              or args.loci or args.absent > 0 or args.missing > 0)
    if (args.loci > 0) != (args.locus_sites > 0) or (args.species_tree and not args.loci):
        parser.error("--loci and --locus-sites go together, and --species-tree needs them")
    if not 0 <= args.invariant < 1:
        parser.error("--invariant is a share from 0 up to 1")
    if beyond:
        try:
            names, rows, ranges = simulate_models(args, children)
        except ValueError as err:
            parser.error(str(err))
        if args.loci_file:
            with open(args.loci_file, "w") as f:
                for k, (first, last) in enumerate(ranges):
                    f.write("DNA, locus%d = %d-%d\n" % (k + 1, first, last))
    else:
        names, rows = simulate(children, args.sites, SplitMix64(args.seed))
    out = sys.stdout
    out.write("%d %d\n" % (len(names), len(rows[0])))
    for name, row in zip(names, rows):
        out.write("%-10s %s\n" % (name, row))


if __name__ == "__main__":
    main()
