#!/usr/bin/env python3
"""The README's worked example of the Python package, cell by cell as a
notebook would run it: read the example, score the edges of its tree with
their support, scan them along the alignment, draw both, build the tree
from quartets, and compare every number with the program's own files.

    example/worked_example.py OUTDIR [FLATRANK]

OUTDIR receives the pictures and the page; FLATRANK (default: flatrank
on PATH) is the program whose files the numbers are compared with.
"""
import os
import subprocess
import sys

import flatrank

HERE = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1]
program = sys.argv[2] if len(sys.argv) > 2 else "flatrank"
os.makedirs(out, exist_ok=True)

# Read: FASTA (plain or gzip), PHYLIP or NEXUS.
aln = flatrank.read_alignment(os.path.join(HERE, "infile"))
print(aln, len(aln), aln.sites)

# The edges of the swapped tree against their interchanges, with support.
swapped = flatrank.read_tree(os.path.join(HERE, "tree-swapped.nwk"), aln)
edges = flatrank.score(aln, tree=swapped, nni=True, bootstrap=100, progress=False)
print(edges[["taxa", "role", "score", "margin", "support", "winner"]])
scored = edges.attrs["tree"]
print({",".join(sorted(s)): scored.winner(s) for s in scored.splits})

# Along the alignment, in windows of 2000 sites every 500 sites.
scan = flatrank.windows(aln, tree=swapped, nni=True, size=2000, step=500, progress=False)
print(scan.filter(like=":winner").apply(lambda c: c.value_counts().to_dict()))

# The pictures of flatrank plot, as matplotlib figures.
flatrank.plot.scores(edges).savefig(os.path.join(out, "edges.png"))
flatrank.plot.windows(scan, margins=True).savefig(os.path.join(out, "margins.png"))

# The tree from quartets, with bootstrap support, rooted on t1 and t2.
tree = flatrank.tree(aln, bootstrap=100, outgroup=["t1", "t2"], progress=False)
print(tree.newick(), [tree.support(s) for s in tree.splits])
flatrank.report([tree, edges, scan], os.path.join(out, "example.html"))

# The same analyses by the command line give the same numbers.
prefix = os.path.join(out, "cli")
for args in (["score", "--tree", os.path.join(HERE, "tree-swapped.nwk"), "--nni", "--bootstrap",
              "100", "--prefix", prefix + "-score"],
             ["windows", "--tree", os.path.join(HERE, "tree-swapped.nwk"), "--nni", "--size",
              "2000", "--step", "500", "--prefix", prefix + "-windows"],
             ["tree", "--bootstrap", "100", "--outgroup", "t1,t2", "--prefix", prefix + "-tree"]):
    subprocess.run([program, args[0], os.path.join(HERE, "infile")] + args[1:] + ["--force"],
                   check=True, capture_output=True)


def printed(table):
    """A table's rows as the program prints them."""
    return [["NA" if v is None or v != v else "%1.15f" % v if isinstance(v, float) else str(v)
             for v in row] for row in table.itertuples(index=False)]


def lines(path):
    return [line.split("\t") for line in open(path).read().splitlines()[1:]]


assert printed(edges) == lines(prefix + "-score.scores.tsv")
assert printed(scan) == lines(prefix + "-windows.scores.tsv")
assert tree.newick() == open(prefix + "-tree.tree.nwk").read().strip()
print("the same numbers as the program's files")
