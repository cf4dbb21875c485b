#!/usr/bin/env python3
"""Trees of hundreds of taxa: flatrank tree beside FastTree, in one run.

    bench/tree_scale.py BUILD_DIR [--baseline BUILD_DIR ...] [--repeats R]
                        [--sizes 50,100,150,200,1000] [--large-threads T]
                        [--support] [--support-threads T] [--core C]

On alignments of 200 taxa x 10^4 sites simulated along random, balanced
and caterpillar trees, flatrank tree and FastTree each run on one thread,
alternating, R times; the row gives the median times and the
Robinson-Foulds distance of each tree to the true tree (and of the
baseline builds', if given; --baseline may be given more than once).
With 50, 100 or 150 in --sizes, as many taxa x 10^4 sites along a random
tree, on one thread, the same way (the middle sizes, where the default
once evaluated all quartets).  With 1000, 1,000 taxa x 10^4 sites along
a random tree, flatrank on T threads (8 by default) and FastTree (one
thread) once each.  With --support, the support of the 47-taxon mammal
alignment (Laurasiatherian, from Debian's r-cran-phangorn): flatrank tree
--bootstrap 100 of every build and IQ-TREE's ultrafast bootstrap
(-m GTR+G -B 1000) on 4 threads (--support-threads), alternating, and the
largest change of an edge's support against the first baseline's tree,
edge by edge where both trees have the split.  One-thread runs are pinned
to core C when given.  Every row ends with the machine's load average at
its start, since other work on the machine slows the runs.  A benchmark,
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


CORE = []  # the core that one-thread runs are pinned to, if any


def pinned(cmd, threads=1):
    return ["taskset", "-c", str(CORE[0])] + cmd if CORE and threads == 1 else cmd


def run_flatrank(build, work, fasta, threads, truth, names):
    prefix = os.path.join(work, "fr")
    res, sec = timed(pinned([os.path.join(build, "flatrank"), "tree", fasta, "--threads",
                             str(threads), "--prefix", prefix, "--force"], threads))
    if res.returncode != 0:
        return "fail", sec
    return rf(open(prefix + ".tree.nwk").read(), truth, names), sec


def run_fasttree(fasta, truth, names):
    res, sec = timed(pinned(["FastTree", "-nt", "-gtr", "-quiet", fasta]))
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


def edge_support(text, names):
    """The support label of each split of a Newick tree, by its side without the first name."""
    import tree_models
    return dict(tree_models.split_labels(text, names))


def run_support(builds, work, threads, repeats):
    import tree_models
    fasta = tree_models.export_real(work, "Laurasiatherian")
    names, _ = tree_models.read_fasta(fasta)
    head = ["data", "replicates", "threads"]
    for name, _ in builds:
        head += [name + "_s", name + "_max_change"]
    print("\n" + "\t".join(head + ["iqtree_ufboot_s", "load"]))
    load = os.getloadavg()[0]
    times = {name: [] for name, _ in builds + [("iqtree", None)]}
    support = {}
    for _ in range(repeats):
        for name, b in builds:
            prefix = os.path.join(work, "fr")
            res, sec = timed([os.path.join(b, "flatrank"), "tree", fasta, "--threads", str(threads),
                              "--bootstrap", "100", "--prefix", prefix, "--force"])
            times[name].append(sec)
            if res.returncode == 0:
                support[name] = edge_support(open(prefix + ".tree.nwk").read(), names)
        _, sec = timed(["iqtree2", "-s", fasta, "-m", "GTR+G", "-B", "1000", "-T", str(threads),
                        "-pre", os.path.join(work, "iq"), "-redo", "-quiet", "-seed", "1"])
        times["iqtree"].append(sec)
    reference = support.get(builds[1][0] if len(builds) > 1 else builds[0][0], {})
    out = ["Laurasiatherian", "100", str(threads)]
    for name, _ in builds:
        common = [k for k in support.get(name, {}) if k in reference]
        change = max([abs(support[name][k] - reference[k]) for k in common] or [float("nan")])
        out += ["%.1f" % statistics.median(times[name]), "%.2f (%d edges)" % (change, len(common))]
    print("\t".join(out + ["%.1f" % statistics.median(times["iqtree"]), "%.1f" % load]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--baseline", action="append", default=[],
                        help="another build, run beside the first; may be repeated")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sizes", default="200",
                        help="50, 100, 150, 200 and/or 1000 taxa, comma-separated; 200 by default")
    parser.add_argument("--large-threads", type=int, default=8)
    parser.add_argument("--support", action="store_true",
                        help="also the bootstrap of the 47-taxon mammal alignment beside IQ-TREE's")
    parser.add_argument("--support-threads", type=int, default=4)
    parser.add_argument("--core", type=int, help="pin the one-thread runs to this core")
    args = parser.parse_args()
    if args.core is not None:
        CORE.append(args.core)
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
    sizes = [s for s in args.sizes.split(",") if s]
    cases = [("random", int(n), 10000, 1, 1) for n in ("50", "100", "150") if n in sizes]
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
                args.repeats if taxa <= 200 else 1, os.getloadavg()[0])
        if args.support:
            run_support(builds, work, args.support_threads, args.repeats)


if __name__ == "__main__":
    main()
