#!/usr/bin/env python3
"""How well the quartet tree builder recovers known trees, beside FastTree
and IQ-TREE, on alignments simulated along balanced and caterpillar trees.

Prints one row per alignment: the Robinson-Foulds distance of each
program's tree to the true tree and its time.  A benchmark, never a test:

    bench/tree_accuracy.py BUILD_DIR [--threads T] [--quick]

BUILD_DIR holds the built flatrank; its tree subcommand runs on the same
FASTA file as the others, with T threads (IQ-TREE too; FastTree uses one).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIMULATE = os.path.join(ROOT, "tools", "simulate.py")
GTR = "0.35,0.15,0.15,0.35/1,0.25,0.4,0.3,0.25,1.2"


def balanced(names, tip, internal):
    """Newick of a balanced tree, rooted at a node of degree 2 for simulate.py."""
    def build(part, length):
        if len(part) == 1:
            return "%s:%g" % (part[0], length)
        half = len(part) // 2
        return "(%s,%s):%g" % (build(part[:half], internal if half > 1 else tip),
                               build(part[half:], internal if len(part) - half > 1 else tip),
                               length)
    half = len(names) // 2
    left = build(names[:half], internal / 2 if half > 1 else tip)
    right = build(names[half:], internal / 2 if len(names) - half > 1 else tip)
    return "(%s,%s);" % (left, right)


def cycling_caterpillar(taxa, pendant, internal=(0.005, 0.01, 0.02)):
    """Names and Newick of a caterpillar of taxa whose internal edges cycle
    through internal and pendant edges through pendant along the taxa."""
    names = ["t%d" % (i + 1) for i in range(taxa)]
    tip = lambda i: pendant[i % len(pendant)]
    text = "%s:%g,%s:%g" % (names[-2], tip(taxa - 2), names[-1], tip(taxa - 1))
    for k, name in enumerate(reversed(names[2:-2])):
        text = "%s:%g,(%s):%g" % (name, tip(taxa - 3 - k), text, internal[k % len(internal)])
    return names, "(%s:%g,%s:%g,(%s):%g);" % (names[0], tip(0), names[1], tip(1), text,
                                             internal[0])


def simulate_along(path, tree, sites, options):
    """An alignment of sites along tree under GTR and options into path (infile layout)."""
    with open(path, "w") as out:
        subprocess.run([sys.executable, SIMULATE, "--tree", tree, "--sites", str(sites), "--gtr",
                        GTR, "--seed", str(sites + 11)] + options, stdout=out, check=True)


def caterpillar(names, tip, internal):
    """Newick of a caterpillar: every internal node carries one leaf."""
    text = "%s:%g,%s:%g" % (names[-2], tip, names[-1], tip)
    for name in reversed(names[2:-2]):
        text = "%s:%g,(%s):%g" % (name, tip, text, internal)
    return "(%s:%g,%s:%g,(%s):%g);" % (names[0], tip, names[1], tip, text, internal)


def node_sides(text, names):
    """Each inner node of a Newick tree: the side below it, as the frozenset
    of the side without the first name, and the node's label."""
    text = text.strip().rstrip(";")
    stack, out, pos = [[]], [], 0
    everyone = frozenset(names)
    while pos < len(text):
        ch = text[pos]
        if ch == "(":
            stack.append([])
            pos += 1
        elif ch == ")":
            below = stack.pop()
            stack[-1].extend(below)
            pos += 1
            end = pos
            while end < len(text) and text[end] not in ",():":
                end += 1
            side = frozenset(below)
            out.append((everyone - side if names[0] in side else side, text[pos:end]))
            pos = end
            while pos < len(text) and text[pos] not in ",()":
                pos += 1
        elif ch == ",":
            pos += 1
        else:
            end = pos
            while end < len(text) and text[end] not in ":,()":
                end += 1
            stack[-1].append(text[pos:end].strip().strip("'"))
            pos = end
            while pos < len(text) and text[pos] not in ",()":
                pos += 1
    return out


def parse_splits(text, names):
    """Nontrivial splits of a Newick tree, each as the frozenset of the side
    without the first name."""
    return {side for side, _ in node_sides(text, names) if 1 < len(side) < len(names) - 1}


def rf(tree, truth, names):
    a, b = parse_splits(tree, names), parse_splits(truth, names)
    return len(a ^ b)


def timed(cmd, **kw):
    start = time.monotonic()
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    return result, time.monotonic() - start


def write_fasta(infile, path):
    with open(infile) as f:
        lines = f.read().split("\n")[1:]
    with open(path, "w") as out:
        for line in lines:
            if line.strip():
                name, seq = line.split()
                out.write(">%s\n%s\n" % (name, seq))


def run_case(build, work, shape, taxa, internal, sites, threads, with_iqtree):
    names = ["t%d" % (i + 1) for i in range(taxa)]
    truth = (balanced if shape == "balanced" else caterpillar)(names, 0.1, internal)
    infile = os.path.join(work, "infile")
    with open(infile, "w") as out:
        subprocess.run([sys.executable, SIMULATE, "--tree", truth, "--sites", str(sites),
                        "--seed", str(taxa * 1000 + sites)], stdout=out, check=True)
    fasta = os.path.join(work, "aln.fa")
    write_fasta(infile, fasta)
    row = [shape, str(taxa), "%g" % internal, str(sites)]
    prefix = os.path.join(work, "fr")
    res, sec = timed([os.path.join(build, "flatrank"), "tree", fasta, "--threads", str(threads),
                      "--prefix", prefix, "--force"])
    ok = res.returncode == 0
    row += [str(rf(open(prefix + ".tree.nwk").read(), truth, names)) if ok else "fail",
            "%.2f" % sec]
    res, sec = timed(["FastTree", "-nt", "-gtr", "-quiet", fasta])
    row += [str(rf(res.stdout, truth, names)) if res.returncode == 0 else "fail", "%.2f" % sec]
    if with_iqtree:
        prefix = os.path.join(work, "iq")
        res, sec = timed(["iqtree2", "-s", fasta, "-m", "JC", "-nt", str(threads), "-pre", prefix,
                          "-redo", "-quiet", "-fast"])
        ok = res.returncode == 0 and os.path.exists(prefix + ".treefile")
        row += [str(rf(open(prefix + ".treefile").read(), truth, names)) if ok else "fail",
                "%.2f" % sec]
    else:
        row += ["-", "-"]
    print("\t".join(row), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--quick", action="store_true", help="only 8 and 24 taxa")
    args = parser.parse_args()
    for program, package in (("FastTree", "fasttree"), ("iqtree2", "iqtree")):
        if shutil.which(program) is None:
            sys.exit("tree_accuracy.py: %s is missing: apt-get install %s" % (program, package))
    if not os.access(os.path.join(args.build, "flatrank"), os.X_OK):
        sys.exit("tree_accuracy.py: no flatrank program in %s" % args.build)
    print("\t".join(["shape", "taxa", "internal", "sites", "flatrank_rf", "flatrank_s",
                     "fasttree_rf", "fasttree_s", "iqtree_rf", "iqtree_s"]))
    # The caterpillar where joining clusters by their split's score fails,
    # and the size of the 47-taxon data set with all 178,365 quartets.
    cases = [("caterpillar", 24, 0.01, 5000), ("balanced", 47, 0.02, 3179)]
    for taxa in (8, 24) if args.quick else (8, 24, 64):
        for shape in ("balanced", "caterpillar"):
            for internal in (0.005, 0.05):
                for sites in (1000, 10000, 100000):
                    if taxa == 64 and sites == 100000:
                        continue  # minutes of simulation in Python
                    cases.append((shape, taxa, internal, sites))
    with tempfile.TemporaryDirectory() as work:
        for shape, taxa, internal, sites in cases:
            run_case(args.build, work, shape, taxa, internal, sites, args.threads,
                     taxa <= 24 and sites <= 10000)


if __name__ == "__main__":
    main()
