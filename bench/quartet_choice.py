#!/usr/bin/env python3
"""Which quartets the tree should take by default: all of them or those around the growing tree.

    bench/quartet_choice.py BUILD_DIR [--threads T] [--sizes 30,50,75,100,150,200,300]
                            [--real] [--core C] [--only TEXT]

On alignments of 10^4 sites (or --sites) simulated along random, balanced and
caterpillar trees of 30 to 300 taxa, under Jukes-Cantor, GTR with gamma
rates (shape 0.5), and GTR+G with 20% of the sequences absent from each
locus and 5% N, the build's tree runs with --quartets local (one thread,
pinned to core C) and, up to the five million quartets of the old rule,
with --quartets all (on T threads, since it is the slow one: its time is
given as measured on T threads and as the single-thread time it stands
for, T times as long, which is what one thread costs on a loaded machine
at most), beside FastTree (-gtr, one thread, pinned).  With --real, the
real alignments of bench/tree_models.py against IQ-TREE's GTR+G tree.
Each row: Robinson-Foulds distances to the true (or reference) tree and
times in seconds, then the machine's load at its start.  A benchmark,
never a test.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tree_accuracy import SIMULATE, balanced, caterpillar, rf, timed, write_fasta  # noqa: E402
from tree_scale import random_tree  # noqa: E402

GTR = "0.35,0.15,0.15,0.35/1,0.25,0.4,0.3,0.25,1.2"
MODELS = [("JC", []),
          ("GTR+G0.5", ["--gtr", GTR, "--gamma", "0.5"]),
          ("GTR+G0.5, 20% absent, 5% N", ["--gtr", GTR, "--gamma", "0.5", "--absent", "0.2",
                                          "--missing", "0.05", "--loci", "20"])]
ALL_QUARTETS_MAX = 5000000
REAL = ["Laurasiatherian", "h1n1", "phyml_nucleic", "phytime", "primates", "woodmouse", "yeast"]


def quartets_of(n):
    return n * (n - 1) * (n - 2) * (n - 3) // 24


def simulate(work, shape, taxa, sites, opts, seed):
    names = ["t%d" % (i + 1) for i in range(taxa)]
    if shape == "random":
        truth = random_tree(names, seed)
    else:
        truth = (balanced if shape == "balanced" else caterpillar)(names, 0.1, 0.02)
    if "--loci" in opts:
        opts = opts + ["--locus-sites", str(sites // 20)]
    infile = os.path.join(work, "infile")
    with open(infile, "w") as out:
        subprocess.run([sys.executable, SIMULATE, "--tree", truth, "--sites", str(sites),
                        "--seed", str(taxa * 1000 + seed)] + opts, stdout=out, check=True)
    fasta = os.path.join(work, "aln.fa")
    write_fasta(infile, fasta)
    return fasta, truth, names


def pinned(core, cmd):
    return ["taskset", "-c", str(core)] + cmd if core >= 0 else cmd


def flatrank(build, work, fasta, quartets, threads, core, truth, names):
    prefix = os.path.join(work, "fr")
    cmd = [os.path.join(build, "flatrank"), "tree", fasta, "--quartets", quartets, "--threads",
           str(threads), "--prefix", prefix, "--force"]
    res, sec = timed(pinned(core if threads == 1 else -1, cmd))
    if res.returncode != 0:
        return "fail", sec
    return str(rf(open(prefix + ".tree.nwk").read(), truth, names)), sec


def fasttree(fasta, core, truth, names):
    res, sec = timed(pinned(core, ["fasttree", "-nt", "-gtr", "-quiet", "-nopr", fasta]))
    return (str(rf(res.stdout, truth, names)) if res.returncode == 0 else "fail"), sec


def case_row(args, work, label, fasta, truth, names):
    load = os.getloadavg()[0]
    local, local_s = flatrank(args.build, work, fasta, "local", 1, args.core, truth, names)
    row = [label, local, "%.2f" % local_s]
    if quartets_of(len(names)) <= ALL_QUARTETS_MAX:
        every, every_s = flatrank(args.build, work, fasta, "all", args.threads, -1, truth, names)
        row += [every, "%.2f" % every_s, "%.1f" % (every_s * args.threads)]
    else:
        row += ["-", "-", "-"]
    ft, ft_s = fasttree(fasta, args.core, truth, names)
    row += [ft, "%.2f" % ft_s, "%.1f" % load]
    print("| " + " | ".join(row) + " |", flush=True)


def real_sets(work):
    import tree_models
    for name in REAL:
        fasta = tree_models.export_real(work, name)
        names, _ = tree_models.read_fasta(fasta)
        prefix = os.path.join(work, "iq")
        subprocess.run(["iqtree2", "-s", fasta, "-m", "GTR+G", "-nt", "4", "-pre", prefix,
                        "-redo", "-quiet", "-seed", "1"], capture_output=True, check=True)
        yield name, fasta, open(prefix + ".treefile").read(), names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--sizes", default="30,50,75,100,150,200,300")
    parser.add_argument("--sites", default="10000", help="sites of the simulated alignments")
    parser.add_argument("--real", action="store_true")
    parser.add_argument("--core", type=int, default=-1, help="pin the one-thread runs to this core")
    parser.add_argument("--only", default="", help="only the cases whose label holds this text")
    args = parser.parse_args()
    print("| data | local RF | local s | all RF | all s (%d threads) | all s x threads | "
          "FastTree RF | FastTree s | load |" % args.threads)
    print("|" + "---|" * 9)
    with tempfile.TemporaryDirectory() as work:
        if args.real:
            for name, fasta, reference, names in real_sets(work):
                if args.only in name:
                    case_row(args, work, "%s, %d taxa (against IQ-TREE)" % (name, len(names)),
                             fasta, reference, names)
        for sites in [int(s) for s in args.sites.split(",")]:
            for taxa in [int(s) for s in args.sizes.split(",") if s]:
                for model, opts in MODELS:
                    for shape in ("random", "balanced", "caterpillar"):
                        label = "%s %d x %d, %s" % (shape, taxa, sites, model)
                        if args.only not in label:
                            continue
                        fasta, truth, names = simulate(work, shape, taxa, sites, opts, 1)
                        case_row(args, work, label, fasta, truth, names)


if __name__ == "__main__":
    main()
