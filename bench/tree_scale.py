#!/usr/bin/env python3
"""Trees of hundreds of taxa: flatrank tree beside FastTree, in one run.

    bench/tree_scale.py BUILD_DIR [--baseline BUILD_DIR ...] [--repeats R]
                        [--sizes 50,100,200,1000] [--large-threads T]

On alignments of 200 taxa x 10^4 sites simulated along random, balanced
and caterpillar trees, flatrank tree and FastTree each run on one thread,
alternating, R times; the row gives the median times and the
Robinson-Foulds distance of each tree to the true tree (and of the
baseline builds', if given; --baseline may be given more than once).
With 1000 in --sizes, 1,000 taxa x 10^4 sites along a random tree,
flatrank on T threads (8 by default) and FastTree (one thread) once each;
with 50 or 100, as many taxa along a random tree on T threads, once each
(100 taxa take all 3.9 million quartets, 50 all 230,300).  Every row ends with the machine's load average at its
start, since other work on the machine slows the runs.  A benchmark,
never a test.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tree_accuracy import SIMULATE, balanced, caterpillar, rf, timed, write_fasta  # noqa: E402


def random_tree(names, seed):
    """Newick of a tree cut from a shuffled list at random points, whose
    clades are as uneven as those of real trees: leaf branches of 0.02 to
    0.15, internal ones of 0.005 to 0.05."""
    rng = random.Random(seed)
    order = list(names)
    rng.shuffle(order)

    def build(part):
        if len(part) == 1:
            return part[0]
        cut = rng.randint(1, len(part) - 1)
        return (build(part[:cut]), build(part[cut:]))

    def text(node, top=False):
        if isinstance(node, str):
            return "%s:%.4f" % (node, rng.uniform(0.02, 0.15))
        inner = "(%s,%s)" % (text(node[0]), text(node[1]))
        return inner if top else "%s:%.4f" % (inner, rng.uniform(0.005, 0.05))

    sys.setrecursionlimit(10000)
    return text(build(order), True) + ";"


def simulate(work, shape, taxa, sites, seed):
    names = ["t%d" % (i + 1) for i in range(taxa)]
    if shape == "random":
        truth = random_tree(names, seed)
    else:
        truth = (balanced if shape == "balanced" else caterpillar)(names, 0.1, 0.02)
    infile = os.path.join(work, "infile")
    with open(infile, "w") as out:
        subprocess.run([sys.executable, SIMULATE, "--tree", truth, "--sites", str(sites),
                        "--seed", str(taxa * 1000 + sites + seed)], stdout=out, check=True)
    fasta = os.path.join(work, "aln.fa")
    write_fasta(infile, fasta)
    return fasta, truth, names


def run_flatrank(build, work, fasta, threads, truth, names):
    prefix = os.path.join(work, "fr")
    res, sec = timed([os.path.join(build, "flatrank"), "tree", fasta, "--threads", str(threads),
                      "--prefix", prefix, "--force"])
    if res.returncode != 0:
        return "fail", sec
    return rf(open(prefix + ".tree.nwk").read(), truth, names), sec


def run_fasttree(fasta, truth, names):
    res, sec = timed(["FastTree", "-nt", "-gtr", "-quiet", fasta])
    return (rf(res.stdout, truth, names) if res.returncode == 0 else "fail"), sec


def row(case, programs, repeats, load):
    """Runs each program repeats times, alternating; its distance and
    median time."""
    times = {name: [] for name, _ in programs}
    dist = {}
    for _ in range(repeats):
        for name, run in programs:
            d, sec = run()
            dist[name] = d
            times[name].append(sec)
    out = list(case)
    for name, _ in programs:
        out += [str(dist[name]), "%.1f" % statistics.median(times[name])]
    out.append("%.1f" % load)
    print("\t".join(out), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--baseline", action="append", default=[],
                        help="another build, run beside the first; may be repeated")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sizes", default="200",
                        help="50, 100, 200 and/or 1000 taxa, comma-separated; 200 by default")
    parser.add_argument("--large-threads", type=int, default=8)
    args = parser.parse_args()
    if shutil.which("FastTree") is None:
        sys.exit("tree_scale.py: FastTree is missing: apt-get install fasttree")
    for b in [args.build] + args.baseline:
        if not os.access(os.path.join(b, "flatrank"), os.X_OK):
            sys.exit("tree_scale.py: no flatrank program in %s" % b)
    builds = [("flatrank", args.build)] + \
        [("baseline" + ("" if i == 0 else str(i + 1)), b) for i, b in enumerate(args.baseline)]
    head = ["shape", "taxa", "sites", "threads"]
    for name, _ in builds + [("fasttree", None)]:
        head += [name + "_rf", name + "_s"]
    print("\t".join(head + ["load"]))
    sizes = args.sizes.split(",")
    cases = [("random", int(n), 10000, args.large_threads, 1) for n in ("50", "100") if n in sizes]
    if "200" in sizes:
        cases += [("random", 200, 10000, 1, s) for s in (1, 2, 3)]
        cases += [("balanced", 200, 10000, 1, 0), ("caterpillar", 200, 10000, 1, 0)]
    if "1000" in sizes:
        cases.append(("random", 1000, 10000, args.large_threads, 1))
    with tempfile.TemporaryDirectory() as work:
        for shape, taxa, sites, threads, seed in cases:
            fasta, truth, names = simulate(work, shape, taxa, sites, seed)
            programs = [(name, lambda b=b: run_flatrank(b, work, fasta, threads, truth, names))
                        for name, b in builds]
            programs.append(("fasttree", lambda: run_fasttree(fasta, truth, names)))
            row([shape, str(taxa), str(sites), str(threads)], programs,
                args.repeats if taxa == 200 else 1, os.getloadavg()[0])


if __name__ == "__main__":
    main()
