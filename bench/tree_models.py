#!/usr/bin/env python3
"""How the quartet tree holds up in the worlds users live in, before and after.

    bench/tree_models.py [--baseline COMMIT] [--quick] [--threads T] [--candidates]
                         [--only TEXT] [--baseline-build DIR] [--current-build DIR]

Builds the baseline commit (default 09968f4) in a temporary git worktree and
the current tree, both as release builds (or takes the builds given), and
runs, side by side on the same files:
  - simulated alignments along known trees (tools/simulate.py): GTR with
    unequal base frequencies, gamma rates (shape 0.3 to 1) with and without
    invariable sites, composition that differs between lineages, and
    missing data (sequences absent from loci, random N), 8 to 64 taxa;
  - rate variation on a 12-taxon caterpillar of short internal edges and
    unequal pendant edges, at 10^3 to 10^6 sites (the statistics side by
    side: robust and the SVD score at ranks 4, 8, 10 and 12);
  - loci along gene trees of the multispecies coalescent (tools/coalescent.py)
    on anomaly-zone species trees with internal branches of 0.05 and 0.1
    coalescent units, 100 to 2,000 loci, several replicates each;
  - real alignments that Debian's R packages ship (r-cran-phangorn's yeast
    and Laurasiatherian, r-cran-ape's woodmouse) and the example alignments
    of Debian's mrbayes (primates.nex, 12 primates) and phyml (h1n1.nxs,
    36 influenza H1N1 sequences; nucleic, 54 sequences; phytime/seq.txt,
    22 sequences), fetched with apt-get download and unpacked with dpkg -x,
    each against IQ-TREE's GTR+G tree (and yeast against the accepted
    species tree too).
Methods: flatrank tree of the baseline and of the current build under each
statistic ("after svd", --statistic svd, and "after robust", --statistic
robust) (and, on the coalescent loci, with --loci: the loci's votes),
FastTree (GTR+G), IQ-TREE (GTR+G) and, on
the coalescent loci, NJst on FastTree gene trees (neighbour joining on the
average internode distances of the gene trees).  Each table gives the
Robinson-Foulds distance of each method's tree to the true or reference
tree, and its time in seconds; coalescent rows give the mean over the
replicates.  --candidates adds the quartet scorings that the default was
chosen from (rank, plain or scaled flattening, power or z weight).  The
score section counts the true tree's edges that a whole-alignment
score --nni contradicts under rate variation, at ranks 4 to 16, and the
support section runs the bootstraps on the real data.  The search section
runs the current build with 1, 4, 8 and 16 starts on the simulated and
real alignments: the weight of the quartets each tree displays against
8 starts' (in parts per million), its distance, its time, and, in the
run of 8 starts, the heaviest single start and the first start's addition
before its moves against the tree kept, with the identical sequences it
collapsed.
Seeded throughout.  A benchmark, never a test.
"""
import argparse
import concurrent.futures
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import end_to_end  # noqa: E402
import tree_accuracy  # noqa: E402

SIMULATE = os.path.join(ROOT, "tools", "simulate.py")
GTR = "0.35,0.15,0.15,0.35/1,0.25,0.4,0.3,0.25,1.2"
GC_RICH = "0.15,0.35,0.35,0.15"
YEAST_SPECIES_TREE = "(((((((Scer,Spar),Smik),Skud),Sbay),Scas),Sklu),Calb);"
# The statistics of the current build, side by side in every section.
STATISTICS = [("after svd", ["--statistic", "svd"]), ("after robust", ["--statistic", "robust"])]
CANDIDATES = [(rank, flat, weight) for rank in (4, 10, 12) for flat in ("plain", "scaled")
              for weight in ("power", "z")]


def timed(cmd, **kw):
    start = time.monotonic()
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    return result, time.monotonic() - start


def infile_to_fasta(infile, fasta):
    tree_accuracy.write_fasta(infile, fasta)


def read_fasta(path):
    names, seqs = [], []
    for line in open(path):
        line = line.strip()
        if line.startswith(">"):
            names.append(line[1:].split()[0])
            seqs.append([])
        elif line:
            seqs[-1].append(line)
    return names, ["".join(s) for s in seqs]


def rf(tree_text, truth_text, names):
    return tree_accuracy.rf(tree_text, truth_text, names)


# ---- Newick topology, internode distances and neighbour joining (NJst) ----

def parse_tree(text):
    """Adjacency of an unrooted tree from Newick: nodes as ints, leaves by name."""
    text = text.strip().rstrip(";")
    adj, leaf_of, stack, pos, count = {}, {}, [], 0, [0]

    def new_node():
        count[0] += 1
        adj[count[0]] = []
        return count[0]

    def join(a, b):
        adj[a].append(b)
        adj[b].append(a)

    current = None
    while pos < len(text):
        ch = text[pos]
        if ch == "(":
            node = new_node()
            if stack:
                join(stack[-1], node)
            stack.append(node)
            pos += 1
        elif ch == ")":
            current = stack.pop()
            pos += 1
            while pos < len(text) and text[pos] not in ",()":
                pos += 1
        elif ch == ",":
            pos += 1
        else:
            end = pos
            while end < len(text) and text[end] not in ":,()":
                end += 1
            name = text[pos:end].strip().strip("'")
            node = new_node()
            leaf_of[name] = node
            join(stack[-1], node)
            pos = end
            while pos < len(text) and text[pos] not in ",()":
                pos += 1
    return adj, leaf_of


def internode_distances(text):
    adj, leaf_of = parse_tree(text)
    out = {}
    for name, start in leaf_of.items():
        dist, queue = {start: 0}, [start]
        for v in queue:
            for u in adj[v]:
                if u not in dist:
                    dist[u] = dist[v] + 1
                    queue.append(u)
        for other, node in leaf_of.items():
            out[(name, other)] = dist[node]
    return out


def neighbour_joining(names, d):
    """Newick of the neighbour-joining tree of the distance table d."""
    nodes = list(names)
    dist = {(a, b): d[(a, b)] for a in nodes for b in nodes}
    label = {n: n for n in nodes}
    while len(nodes) > 3:
        n = len(nodes)
        r = {a: sum(dist[(a, b)] for b in nodes if b != a) for a in nodes}
        best = None
        for i, a in enumerate(nodes):
            for b in nodes[i + 1:]:
                q = (n - 2) * dist[(a, b)] - r[a] - r[b]
                if best is None or q < best[0]:
                    best = (q, a, b)
        _, a, b = best
        new = "(%s,%s)" % (label[a], label[b])
        key = ("node", len(label))
        label[key] = new
        for c in nodes:
            if c not in (a, b):
                dist[(key, c)] = dist[(c, key)] = 0.5 * (dist[(a, c)] + dist[(b, c)] - dist[(a, b)])
        dist[(key, key)] = 0.0
        nodes = [c for c in nodes if c not in (a, b)] + [key]
    return "(%s);" % ",".join(label[c] for c in nodes)


def njst(gene_trees, names):
    total = {(a, b): 0.0 for a in names for b in names}
    count = {(a, b): 0 for a in names for b in names}
    for text in gene_trees:
        for (a, b), v in internode_distances(text).items():
            if (a, b) in total:
                total[(a, b)] += v
                count[(a, b)] += 1
    d = {k: (total[k] / count[k] if count[k] else 0.0) for k in total}
    return neighbour_joining(names, d)


# ---- the programs ----

class Runner:
    def __init__(self, args, work, programs):
        self.args, self.work, self.programs = args, work, programs

    def flatrank(self, which, fasta, extra=()):
        prefix = os.path.join(self.work, "fr")
        res, sec = timed([self.programs[which], "tree", fasta, "--threads", str(self.args.threads),
                          "--prefix", prefix, "--force"] + list(extra))
        if res.returncode != 0:
            return None, sec, res.stderr.strip()
        return open(prefix + ".tree.nwk").read(), sec, open(prefix + ".log").read()

    def fasttree(self, fasta):
        res, sec = timed(["fasttree", "-nt", "-gtr", "-gamma", "-quiet", "-nopr", fasta])
        return (res.stdout if res.returncode == 0 else None), sec

    def iqtree(self, fasta, fast=True):
        prefix = os.path.join(self.work, "iq")
        cmd = ["iqtree2", "-s", fasta, "-m", "GTR+G", "-nt", str(self.args.threads), "-pre", prefix,
               "-redo", "-quiet", "-seed", "1"]
        if fast:
            cmd.append("-fast")
        res, sec = timed(cmd)
        ok = res.returncode == 0 and os.path.exists(prefix + ".treefile")
        return (open(prefix + ".treefile").read() if ok else None), sec

    def gene_trees(self, fasta, ranges):
        names, seqs = read_fasta(fasta)

        def one(k):
            first, last = ranges[k]
            path = os.path.join(self.work, "locus%d.fa" % k)
            with open(path, "w") as f:
                for n, s in zip(names, seqs):
                    part = s[first - 1:last]
                    if part.strip("-Nn?"):
                        f.write(">%s\n%s\n" % (n, part))
            res = subprocess.run(["fasttree", "-nt", "-gtr", "-quiet", "-nopr", path],
                                 capture_output=True, text=True)
            os.remove(path)
            return res.stdout
        with concurrent.futures.ThreadPoolExecutor(self.args.threads) as pool:
            return list(pool.map(one, range(len(ranges))))


def cell(tree, sec, truth, names):
    return ("%d" % rf(tree, truth, names) if tree else "fail"), "%.2f" % sec


def candidates_of(args):
    return CANDIDATES if args.candidates else []


def candidate_options(c):
    rank, flat, weight = c
    return ["--statistic", "svd", "--rank", str(rank), "--flattening", flat, "--weight", weight]


def candidate_name(c):
    return "r%d-%s-%s" % c


def print_table(title, header, rows):
    print("\n### %s\n" % title)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for r in rows:
        print("| " + " | ".join(r) + " |")
    sys.stdout.flush()


# ---- simulated alignments along one tree ----

def simulated_settings(quick):
    models = [("GTR+G0.3", ["--gtr", GTR, "--gamma", "0.3"]),
              ("GTR+G1+I0.2", ["--gtr", GTR, "--gamma", "1", "--invariant", "0.2"]),
              ("GTR+G0.5, GC-rich clade", ["--gtr", GTR, "--gamma", "0.5", "--shift", GC_RICH]),
              ("GTR+G0.5, 20% absent, 5% N",
               ["--gtr", GTR, "--gamma", "0.5", "--absent", "0.2", "--missing", "0.05"])]
    out = []
    for taxa in (8, 24) if quick else (8, 24, 64):
        for sites in (1000, 10000, 100000):
            if taxa > 8 and sites == 100000:
                continue
            for label, opts in models:
                out.append((taxa, sites, label, opts))
    return out


def truth_of(taxa):
    names = ["t%d" % (i + 1) for i in range(taxa)]
    if taxa == 8:
        return names, tree_accuracy.caterpillar(names, 0.15, 0.03)
    return names, tree_accuracy.balanced(names, 0.15, 0.03)


def simulated_alignment(runner, taxa, sites, opts):
    """The names, the true tree and a FASTA file of the setting's alignment."""
    names, truth = truth_of(taxa)
    infile = os.path.join(runner.work, "sim.infile")
    extra = list(opts)
    if "--absent" in opts:
        extra += ["--loci", str(sites // 500 if sites >= 5000 else 10),
                  "--locus-sites", str(500 if sites >= 5000 else sites // 10)]
    with open(infile, "w") as out:
        subprocess.run([sys.executable, SIMULATE, "--tree", truth, "--sites", str(sites),
                        "--seed", str(taxa * 1000 + sites)] + extra, stdout=out, check=True)
    fasta = os.path.join(runner.work, "sim.fa")
    infile_to_fasta(infile, fasta)
    return names, truth, fasta


def run_simulated(runner, args):
    cands = candidates_of(args)
    header = ["taxa", "sites", "model", "before"] + [n for n, _ in STATISTICS] + \
        [candidate_name(c) for c in cands] + ["FastTree", "IQ-TREE", "before s"] + \
        [n + " s" for n, _ in STATISTICS] + ["FastTree s", "IQ-TREE s"]
    rows = []
    for taxa, sites, label, opts in simulated_settings(args.quick):
        if args.only and args.only not in "%d %d %s" % (taxa, sites, label):
            continue
        names, truth, fasta = simulated_alignment(runner, taxa, sites, opts)
        b, bs, _ = runner.flatrank("baseline", fasta)
        after = [runner.flatrank("current", fasta, opts)[:2] for _, opts in STATISTICS]
        row = [str(taxa), str(sites), label, cell(b, bs, truth, names)[0]] + \
            [cell(t, s, truth, names)[0] for t, s in after]
        for c in cands:
            t, s, _ = runner.flatrank("current", fasta, candidate_options(c))
            row.append(cell(t, s, truth, names)[0])
        ft, fs = runner.fasttree(fasta)
        with_iq = sites <= (10000 if args.quick else 100000)
        iq, isec = runner.iqtree(fasta) if with_iq else (None, 0.0)
        row += [cell(ft, fs, truth, names)[0], cell(iq, isec, truth, names)[0] if with_iq else "-",
                "%.2f" % bs] + ["%.2f" % s for _, s in after] + \
            ["%.2f" % fs, "%.2f" % isec if with_iq else "-"]
        rows.append(row)
        print("\t".join(row), file=sys.stderr, flush=True)
    print_table("Simulated alignments along one tree (Robinson-Foulds distance to the true tree)",
                header, rows)


# ---- rate variation along a tree of unequal branches, 10^3 to 10^6 sites ----

def run_rate_variation(runner, args):
    statistics = [("robust", ["--statistic", "robust"]), ("svd rank 4", ["--statistic", "svd"]),
                  ("svd rank 8", ["--statistic", "svd", "--rank", "8"]),
                  ("svd rank 10", ["--statistic", "svd", "--rank", "10"]),
                  ("svd rank 12", ["--statistic", "svd", "--rank", "12"])]
    header = ["model", "sites", "before"] + [n for n, _ in statistics] + ["FastTree"]
    rows = []
    # Pendant edges alternating 0.1 and 0.2: quartets of unequal branches,
    # where rate variation biases the SVD score at rank 4 (and 6) towards a
    # wrong split however long the alignment.
    names, truth = tree_accuracy.cycling_caterpillar(12, (0.1, 0.2))
    models = [("GTR+G0.5+I0.3", ["--gamma", "0.5", "--invariant", "0.3"]),
              ("GTR+G0.3", ["--gamma", "0.3"]),
              ("GTR+G1+I0.4", ["--gamma", "1", "--invariant", "0.4"]), ("GTR+G1", ["--gamma", "1"])]
    for label, opts in models:
        for sites in (1000, 10000, 100000) + (() if args.quick else (1000000,)):
            if args.only and args.only not in "ratevar %s %d" % (label, sites):
                continue
            infile = os.path.join(runner.work, "rv.infile")
            tree_accuracy.simulate_along(infile, truth, sites, opts)
            fasta = os.path.join(runner.work, "rv.fa")
            infile_to_fasta(infile, fasta)
            row = [label, str(sites), cell(*runner.flatrank("baseline", fasta)[:2], truth, names)[0]]
            for _, extra in statistics:
                row.append(cell(*runner.flatrank("current", fasta, extra)[:2], truth, names)[0])
            row.append(cell(*runner.fasttree(fasta), truth, names)[0])
            rows.append(row)
            print("\t".join(row), file=sys.stderr, flush=True)
    print_table("Rate variation on a 12-taxon caterpillar of internal edges 0.005 to 0.02 and "
                "pendant edges alternating 0.1 and 0.2 (Robinson-Foulds distance to the true tree)",
                header, rows)


# ---- the multispecies coalescent ----

def anomaly_species_tree(internal, taxa=8, tip=0.5):
    """A caterpillar species tree in coalescent units, ultrametric, every
    internal branch internal: ((((a,b),c),d),...)."""
    names = [chr(ord("a") + i) for i in range(taxa)]
    text = "%s:%g,%s:%g" % (names[0], tip, names[1], tip)
    height = tip
    for name in names[2:]:
        text = "(%s):%g,%s:%g" % (text, internal, name, height + internal)
        height += internal
    return names, "(%s);" % text


def run_coalescent(runner, args):
    cands = candidates_of(args)
    names_after = [n for n, _ in STATISTICS]
    header = ["internal CU", "loci", "before"] + names_after + ["after --loci"] + \
        [candidate_name(c) for c in cands] + ["FastTree", "IQ-TREE", "NJst", "before s"] + \
        [n + " s" for n in names_after] + ["FastTree s", "IQ-TREE s", "NJst s"]
    rows = []
    reps = 2 if args.quick else 5
    for internal in (0.05, 0.1):
        for loci in (100, 500) if args.quick else (100, 500, 2000):
            if args.only and args.only not in "coalescent %g %d" % (internal, loci):
                continue
            names, species = anomaly_species_tree(internal)
            results = {}
            for rep in range(reps):
                infile = os.path.join(runner.work, "co.infile")
                loci_file = os.path.join(runner.work, "co.loci")
                with open(infile, "w") as out:
                    subprocess.run([sys.executable, SIMULATE, "--species-tree", species,
                                    "--loci", str(loci), "--locus-sites", "200", "--scale", "0.2",
                                    "--gtr", GTR, "--gamma", "0.5",
                                    "--seed", str(rep * 7919 + loci), "--loci-file", loci_file],
                                   stdout=out, check=True)
                fasta = os.path.join(runner.work, "co.fa")
                infile_to_fasta(infile, fasta)
                truth = species
                got = {}
                got["before"] = runner.flatrank("baseline", fasta)[:2]
                for key, opts in STATISTICS:
                    got[key] = runner.flatrank("current", fasta, opts)[:2]
                got["after --loci"] = runner.flatrank("current", fasta,
                                                        ["--loci", loci_file])[:2]
                for c in cands:
                    got[candidate_name(c)] = runner.flatrank(
                        "current", fasta, candidate_options(c) + ["--loci", loci_file])[:2]
                got["FastTree"] = runner.fasttree(fasta)
                got["IQ-TREE"] = runner.iqtree(fasta) if loci <= (500 if args.quick else 2000) \
                    else (None, 0.0)
                start = time.monotonic()
                ranges = [(k * 200 + 1, (k + 1) * 200) for k in range(loci)]
                genes = runner.gene_trees(fasta, ranges)
                got["NJst"] = (njst(genes, names), time.monotonic() - start)
                for key, (tree, sec) in got.items():
                    d = rf(tree, truth, names) if tree else float("nan")
                    results.setdefault(key, []).append((d, sec))
            mean = lambda key, i: statistics.mean(v[i] for v in results[key])
            row = ["%g" % internal, str(loci)]
            for key in ["before"] + names_after + ["after --loci"] + [candidate_name(c) for c in cands] + \
                    ["FastTree", "IQ-TREE", "NJst"]:
                row.append("%.1f" % mean(key, 0))
            for key in ["before"] + names_after + ["FastTree", "IQ-TREE", "NJst"]:
                row.append("%.2f" % mean(key, 1))
            rows.append(row)
            print("\t".join(row), file=sys.stderr, flush=True)
    print_table("Multispecies coalescent, anomaly-zone caterpillar of 8 species, 200-site loci, "
                "GTR+G0.5 (mean Robinson-Foulds distance to the species tree over %d replicates)"
                % reps, header, rows)


# ---- the whole-alignment score of a true tree's edges under rate variation ----

def run_score(runner, args):
    """The true tree's edges that score --nni gives a negative margin, per
    model and rank: the whole-alignment score's bias under rate variation."""
    ranks = (4, 8, 12, 16)
    header = ["model", "sites"] + ["rank %d" % r for r in ranks]
    rows = []
    models = [("JC", []), ("GTR", ["--gtr", GTR]), ("GTR+G1", ["--gtr", GTR, "--gamma", "1"]),
              ("GTR+G0.3", ["--gtr", GTR, "--gamma", "0.3"]),
              ("GTR+G1+I0.2", ["--gtr", GTR, "--gamma", "1", "--invariant", "0.2"])]
    names, truth = truth_of(8)
    tree_file = os.path.join(runner.work, "truth.nwk")
    with open(tree_file, "w") as f:
        f.write(truth + "\n")
    for label, opts in models:
        for sites in (10000, 100000):
            infile = os.path.join(runner.work, "score.infile")
            with open(infile, "w") as out:
                subprocess.run([sys.executable, SIMULATE, "--tree", truth, "--sites", str(sites),
                                "--seed", str(sites + 17)] + opts, stdout=out, check=True)
            row = [label, str(sites)]
            for rank in ranks:
                prefix = os.path.join(runner.work, "sc")
                res = subprocess.run([runner.programs["current"], "score", infile, "--tree", tree_file,
                                      "--nni", "--rank", str(rank), "--prefix", prefix, "--force",
                                      "--threads", str(args.threads)], capture_output=True, text=True)
                if res.returncode != 0:
                    row.append("fail")
                    continue
                lines = open(prefix + ".scores.tsv").read().splitlines()
                head = lines[0].split("\t")
                margins = [l.split("\t")[head.index("margin")] for l in lines[1:]
                           if l.split("\t")[head.index("role")] == "tree"]
                row.append("%d of %d" % (sum(1 for m in margins if float(m) < 0), len(margins)))
            rows.append(row)
            print("\t".join(row), file=sys.stderr, flush=True)
    print_table("The true tree's edges with a negative margin in score --nni (8-taxon caterpillar)",
                header, rows)


# ---- real alignments ----

R_EXPORT = {
    "yeast": ("r-cran-phangorn", "library(phangorn); data(yeast); "
              "write.phyDat(yeast, file='%s', format='fasta')"),
    "Laurasiatherian": ("r-cran-phangorn", "library(phangorn); data(Laurasiatherian); "
                        "write.phyDat(Laurasiatherian, file='%s', format='fasta')"),
    "woodmouse": ("r-cran-ape", "library(ape); data(woodmouse); "
                  "write.dna(woodmouse, '%s', format='fasta')"),
}


DEBIAN_EXAMPLES = {
    "primates": ("mrbayes", "usr/share/doc/mrbayes/examples/primates.nex"),
    "h1n1": ("phyml", "usr/share/doc/phyml/examples/phyrex/h1n1.nxs"),
    "phyml_nucleic": ("phyml", "usr/share/doc/phyml/examples/nucleic"),
    "phytime": ("phyml", "usr/share/doc/phyml/examples/phytime/seq.txt"),
}


def clean_name(name):
    return "".join(c if c.isalnum() or c in "_.-" else "_" for c in name)[:40]


def nexus_rows(text):
    """Names and rows of a NEXUS matrix written a name and its bases a line."""
    start = text.lower().index("matrix") + len("matrix")
    names, rows = [], {}
    for line in text[start:text.index(";", start)].splitlines():
        parts = line.split("[")[0].split()
        if not parts:
            continue
        if parts[0] not in rows:
            names.append(parts[0])
            rows[parts[0]] = ""
        rows[parts[0]] += "".join(parts[1:])
    return names, rows


def phylip_rows(text):
    """Names and rows of an interleaved PHYLIP alignment."""
    lines = [l for l in text.splitlines() if l.strip()]
    taxa = int(lines[0].split()[0])
    names, rows = [], {}
    for i, line in enumerate(lines[1:]):
        if i < taxa:
            parts = line.split()
            names.append(parts[0])
            rows[parts[0]] = "".join(parts[1:])
        else:
            rows[names[i % taxa]] += "".join(line.split())
    return names, rows


def export_debian_example(work, name):
    package, member = DEBIAN_EXAMPLES[name]
    unpacked = os.path.join(work, package)
    if not os.path.isdir(unpacked):
        res = subprocess.run(["apt-get", "download", package], cwd=work, capture_output=True,
                             text=True)
        debs = [f for f in os.listdir(work) if f.startswith(package + "_") and f.endswith(".deb")]
        if res.returncode != 0 or not debs:
            sys.exit("tree_models.py: cannot download %s: %s" % (package, res.stderr.strip()))
        subprocess.run(["dpkg", "-x", os.path.join(work, debs[0]), unpacked], check=True)
    text = open(os.path.join(unpacked, member)).read()
    names, rows = (nexus_rows if text.lstrip().startswith("#") else phylip_rows)(text)
    path = os.path.join(work, name + ".fa")
    with open(path, "w") as out:
        for n in names:
            out.write(">%s\n%s\n" % (clean_name(n), rows[n]))
    return path


def export_real(work, name):
    if name in DEBIAN_EXAMPLES:
        return export_debian_example(work, name)
    path = os.path.join(work, name + ".fa")
    package, script = R_EXPORT[name]
    res = subprocess.run(["Rscript", "-e", script % path], capture_output=True, text=True)
    if res.returncode != 0 or not os.path.exists(path):
        sys.exit("tree_models.py: cannot export %s with Rscript: apt-get install %s" % (name, package))
    return path


def wrong_supported(tree_text, reference, names, above=0.95):
    """Edges of tree_text not in reference with a support label above."""
    wrong = tree_accuracy.parse_splits(tree_text, names) - tree_accuracy.parse_splits(reference, names)
    labels = split_labels(tree_text, names)
    return sum(1 for s in wrong if labels.get(s, 0.0) > above)


def split_labels(text, names):
    """The support label of each split of a labelled Newick tree."""
    out = {}
    for side, label in tree_accuracy.node_sides(text, names):
        try:
            out[side] = float(label)
        except ValueError:
            pass
    return out


def real_alignments(runner, args):
    """(name, fasta, names, IQ-TREE's GTR+G tree, its time) of each real alignment."""
    for name in ("yeast", "Laurasiatherian", "woodmouse") + tuple(DEBIAN_EXAMPLES):
        if args.only and args.only not in name:
            continue
        fasta = export_real(runner.work, name)
        names, _ = read_fasta(fasta)
        reference, isec = runner.iqtree(fasta, fast=False)
        yield name, fasta, names, reference, isec


def run_real(runner, args):
    cands = candidates_of(args)
    header = ["data", "reference", "before"] + [n for n, _ in STATISTICS] + \
        [candidate_name(c) for c in cands] + ["FastTree", "before s"] + \
        [n + " s" for n, _ in STATISTICS] + ["FastTree s", "IQ-TREE s"]
    rows, support_rows = [], []
    replicates = 10 if args.quick else 100
    for name, fasta, names, reference, isec in real_alignments(runner, args):
        refs = [("IQ-TREE GTR+G", reference)]
        if name == "yeast":
            refs.append(("accepted species tree", YEAST_SPECIES_TREE))
        b, bs, _ = runner.flatrank("baseline", fasta)
        after = [runner.flatrank("current", fasta, opts) for _, opts in STATISTICS]
        cand = [runner.flatrank("current", fasta, candidate_options(c))[0] for c in cands]
        ft, fs = runner.fasttree(fasta)
        for label, ref in refs:
            rows.append([name, label, cell(b, bs, ref, names)[0]] +
                        [cell(t, s, ref, names)[0] for t, s, _ in after] +
                        [cell(t, 0, ref, names)[0] for t in cand] +
                        [cell(ft, fs, ref, names)[0], "%.2f" % bs] +
                        ["%.2f" % s for _, s, _ in after] + ["%.2f" % fs, "%.2f" % isec])
            print("\t".join(rows[-1]), file=sys.stderr, flush=True)
        block = 5000 if name == "yeast" else 100
        runs = [("before", "baseline", [], "")] + \
            [(who, "current", opts + more, log) for (who, opts), (_, _, log) in zip(STATISTICS, after)
             for more in ([], ["--block", str(block)])]
        for who, build, opts, log in runs:
            negative = [l for l in (log or "").splitlines()
                        if l.startswith("edges with a negative margin")]
            t, sec, _ = runner.flatrank(build, fasta, ["--bootstrap", str(replicates)] + opts)
            support_rows.append([name, who + (" --block %d" % block if "--block" in opts else ""),
                                 str(replicates), "%.1f" % sec,
                                 str(wrong_supported(t, reference, names)) if t else "fail",
                                 negative[0].split(": ")[1] if negative else "-"])
            print("\t".join(support_rows[-1]), file=sys.stderr, flush=True)
    print_table("Real alignments (Robinson-Foulds distance to the reference)", header, rows)
    print_table("Support on the real alignments (%d threads)" % args.threads,
                ["data", "program", "replicates", "seconds", "wrong edges above 0.95",
                 "edges with a negative score --nni margin"], support_rows)


# ---- the search: starts and subtree moves ----

SEARCH_STARTS = (1, 4, 8, 16)


def log_value(log, prefix):
    """The first number after prefix on a line of the log that starts with it."""
    for line in log.splitlines():
        if line.startswith(prefix):
            return float(line[len(prefix):].split(",")[0].split()[0])
    return float("nan")


def heaviest_start(log):
    """The largest weight a single start reached after its moves."""
    best = float("nan")
    for line in log.splitlines():
        if line.startswith("start ") and "subtree moves " in line:
            w = float(line.rsplit(" ", 1)[1])
            best = w if best != best or w > best else best
    return best


def search_sets(runner, args):
    """(label, fasta, truth, names) of the simulated settings and the real alignments."""
    for taxa, sites, label, opts in simulated_settings(args.quick):
        if sites > 10000 or (args.only and args.only not in "%d %d %s" % (taxa, sites, label)):
            continue
        names, truth, fasta = simulated_alignment(runner, taxa, sites, opts)
        yield "%d taxa, %d sites, %s" % (taxa, sites, label), fasta, truth, names
    for name, fasta, names, reference, _ in real_alignments(runner, args):
        yield name + " (against IQ-TREE)", fasta, reference, names


def run_search(runner, args):
    header = ["data", "identical", "before"] + ["%d starts" % k for k in SEARCH_STARTS] + \
        ["weight ppm, %d starts" % k for k in SEARCH_STARTS if k != 8] + \
        ["heaviest single start ppm", "first start's addition ppm", "before s"] + ["%d starts s" % k for k in SEARCH_STARTS]
    rows = []
    for label, fasta, truth, names in search_sets(runner, args):
        b, bs, _ = runner.flatrank("baseline", fasta)
        runs = {k: runner.flatrank("current", fasta, ["--starts", str(k)]) for k in SEARCH_STARTS}
        weight = {k: log_value(runs[k][2], "quartet weight of the tree: ") for k in SEARCH_STARTS}
        ppm = lambda w: "%+.3g" % ((w / weight[8] - 1.0) * 1e6)
        identical = log_value(runs[8][2], "identical sequences: ")
        row = [label, "%d" % identical if identical == identical else "0",
               cell(b, bs, truth, names)[0]] + \
            [cell(runs[k][0], runs[k][1], truth, names)[0] for k in SEARCH_STARTS] + \
            [ppm(weight[k]) for k in SEARCH_STARTS if k != 8] + \
            [ppm(heaviest_start(runs[8][2])),
             ppm(log_value(runs[8][2], "start 1: quartet weight after addition ")), "%.2f" % bs] + \
            ["%.2f" % runs[k][1] for k in SEARCH_STARTS]
        rows.append(row)
        print("\t".join(row), file=sys.stderr, flush=True)
    print_table("The search: Robinson-Foulds distance to the true or reference tree by starts, "
                "the weight of the quartets the tree displays against 8 starts' (parts per "
                "million), and times", header, rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", default="09968f4")
    parser.add_argument("--quick", action="store_true",
                        help="8 and 24 taxa, up to 500 loci, 2 coalescent replicates, 10 "
                             "bootstrap replicates")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--candidates", action="store_true",
                        help="also every quartet scoring that the default was chosen from")
    parser.add_argument("--only", default="", help="only the settings whose label holds this text")
    parser.add_argument("--sections", default="simulated,ratevar,coalescent,score,real,search")
    parser.add_argument("--baseline-build", help="a built flatrank of the baseline to use")
    parser.add_argument("--current-build", help="a built flatrank of the current tree to use")
    args = parser.parse_args()
    for program, package in (("fasttree", "fasttree"), ("iqtree2", "iqtree"), ("Rscript", "r-base-core")):
        if shutil.which(program) is None:
            sys.exit("tree_models.py: %s is missing: apt-get install %s" % (program, package))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    tmp = tempfile.mkdtemp(prefix="flatrank-tree-models-")
    base_tree = os.path.join(tmp, "baseline")
    try:
        programs = {}
        if args.baseline_build:
            programs["baseline"] = os.path.join(args.baseline_build, "flatrank")
        else:
            subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", "-q", base_tree,
                            args.baseline], check=True)
            programs["baseline"] = end_to_end.build(base_tree, os.path.join(tmp, "build-baseline"))
        programs["current"] = os.path.join(args.current_build, "flatrank") if args.current_build \
            else end_to_end.build(ROOT, os.path.join(tmp, "build-current"))
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        runner = Runner(args, work, programs)
        start = time.monotonic()
        print("baseline %s against the current tree; %d threads; %s mode"
              % (args.baseline, args.threads, "quick" if args.quick else "full"))
        sections = args.sections.split(",")
        if "simulated" in sections:
            run_simulated(runner, args)
        if "ratevar" in sections:
            run_rate_variation(runner, args)
        if "coalescent" in sections:
            run_coalescent(runner, args)
        if "score" in sections:
            run_score(runner, args)
        if "real" in sections:
            run_real(runner, args)
        if "search" in sections:
            run_search(runner, args)
        print("\nbenchmark time: %.0f s" % (time.monotonic() - start))
    finally:
        if not args.baseline_build:
            subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", base_tree],
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
