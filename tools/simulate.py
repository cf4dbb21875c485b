#!/usr/bin/env python3
"""Simulates a DNA alignment along a fixed tree under the Jukes-Cantor model.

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
    """A small, fully specified 64-bit generator."""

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sites", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--taxa", type=int, default=0)
    parser.add_argument("--tree", default="", help="Newick text with branch lengths")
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
    names, rows = simulate(children, args.sites, SplitMix64(args.seed))
    out = sys.stdout
    out.write("%d %d\n" % (len(names), args.sites))
    for name, row in zip(names, rows):
        out.write("%-10s %s\n" % (name, row))


if __name__ == "__main__":
    main()
