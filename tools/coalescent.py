#!/usr/bin/env python3
"""Gene trees under the multispecies coalescent along a rooted species tree.

A species tree's branch lengths are in coalescent units; its root branch
is unbounded.  Within each branch the lineages that enter it coalesce,
each pair at rate 1, until the branch ends (the censored coalescent); the
lineages that leave it enter the parent's branch together with those of
its sibling.  A gene tree's branch lengths are its coalescent times
multiplied by a scale (substitutions per site per coalescent unit).

    tools/coalescent.py --species-tree NEWICK [--loci N] [--individuals K]
                        [--scale S] [--seed S]

prints one gene tree per locus in Newick.  tools/simulate.py uses the same
functions to simulate the loci's sites along them.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simulate  # noqa: E402


def individual_names(species, individuals):
    """The names of a species' individuals: the name itself for one, the
    name and a letter each for more."""
    if individuals == 1:
        return [species]
    return ["%s%s" % (species, "abcdefghijklmnopqrstuvwxyz"[i]) for i in range(individuals)]


def _height(node):
    """Height of a node above the leaves, along its first children."""
    if len(node) == 2:
        return 0.0
    return _height(node[0]) + node[0][-1]


def _coalesce(lineages, start, end, rng):
    """Coalesces lineages (each (shape, height)) from time start up to end
    (None: until one is left); returns those that remain."""
    t = start
    while len(lineages) > 1:
        k = len(lineages)
        t += -math.log(1.0 - rng.uniform()) / (k * (k - 1) / 2.0)
        if end is not None and t > end:
            break
        i = int(rng.uniform() * k)
        j = int(rng.uniform() * (k - 1))
        if j >= i:
            j += 1
        a, b = lineages[i], lineages[j]
        for index in sorted((i, j), reverse=True):
            del lineages[index]
        lineages.append((("node", a, b), t))
    return lineages


def _lineages(node, individuals, rng):
    """The lineages at the top of node's branch, and that time."""
    bottom = _height(node)
    top = bottom + node[-1]
    if len(node) == 2:
        lineages = [(("leaf", name), 0.0) for name in individual_names(node[0], individuals)]
    else:
        left, _ = _lineages(node[0], individuals, rng)
        right, _ = _lineages(node[1], individuals, rng)
        lineages = left + right
    return _coalesce(lineages, bottom, top, rng), top


def _as_tuple(lineage, parent_height, scale):
    """The lineage in the tuples of simulate.evolve, with its branch to a
    parent at parent_height."""
    shape, height = lineage
    length = (parent_height - height) * scale
    if shape[0] == "leaf":
        return (shape[1], length)
    return (_as_tuple(shape[1], height, scale), _as_tuple(shape[2], height, scale), length)


def gene_tree(root_children, individuals, scale, rng):
    """A gene tree along the species tree whose root has the children given
    (simulate.parse_newick's form): the children of its root."""
    lineages = []
    top = 0.0
    for child in root_children:
        got, top = _lineages(child, individuals, rng)
        lineages += got
    (root,) = _coalesce(lineages, top, None, rng)
    shape, height = root
    return (_as_tuple(shape[1], height, scale), _as_tuple(shape[2], height, scale))


def newick(children):
    def text(node):
        if len(node) == 2:
            return "%s:%.6g" % node
        return "(%s,%s):%.6g" % (text(node[0]), text(node[1]), node[2])
    return "(%s);" % ",".join(text(c) for c in children)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--species-tree", required=True)
    parser.add_argument("--loci", type=int, default=10)
    parser.add_argument("--individuals", type=int, default=1)
    parser.add_argument("--scale", type=float, default=0.1)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    species = simulate.parse_newick(args.species_tree)
    rng = simulate.SplitMix64(args.seed)
    for _ in range(args.loci):
        print(newick(gene_tree(species, args.individuals, args.scale, rng)))


if __name__ == "__main__":
    main()
