#!/usr/bin/env python3
"""The scoring core's own steps and whole runs, before and after, side by
side in one run.

    bench/core_speed.py [--baseline COMMIT]... [--runs N] [--data-dir DIR]
                        [--core C] [--quick] [--case TEXT]

Builds each baseline (by default d36be11, the main line before the core's
leaner steps, and ab31ecd, before the core's records) in a git worktree under a
temporary directory, and the current tree (uncommitted changes included),
as release builds of the program and of bench/core_parts.cpp; the parts
program is built against every tree whose core it compiles with (ab31ecd's
core, before its records, is measured by its whole runs only).  Generates
seeded alignments with tools/simulate.py and prints, every run pinned to one
core:

  1. Per alignment, the core's steps (core_parts, alternately, medians of
     --runs): a plain hash count of its sites, the compression and its
     ratio to the hash count, the packing, and the flattening build of
     every split of the case, each with the memory it adds per alignment
     cell.
  2. Whole runs, alternately, medians of --runs: the classic run of the
     case's splits and of none (its reading, compression and packing),
     classic sliding windows, and `flatrank score`, `flatrank windows` and
     `flatrank tree --quartets 2000` on one thread (reading a FASTA copy of
     the alignment); per build the wall time, the peak resident memory per
     cell, its ratio to the classic run's of the same alignment and build,
     and the peak less the packed patterns per cell; a run whose
     outputs (standard output and error, status, result files) differ from
     the first build's is marked.

--quick keeps the alignments of at most 10^6 sites (a few minutes); the
whole benchmark, with 32 x 10^7 sites, takes about an hour.  --case keeps
the alignments whose size label ("32 x 10^7") holds the text, so that a
large one can be measured alone or beside the others on another core.  Never part of
the tests.
"""
import argparse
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
import end_to_end  # noqa: E402  (its builds, alignments and splits)

PARTS_TARGET = """
add_executable(core_parts core_parts.cpp)
target_link_libraries(core_parts PRIVATE flatrank_core)
target_include_directories(core_parts PRIVATE ${PROJECT_SOURCE_DIR}/src/main)
"""


def build(tree, build_dir):
    """The program, and the parts program where the tree's core takes it
    (None otherwise)."""
    program = end_to_end.build(tree, build_dir)
    bench_lists = os.path.join(tree, "bench", "CMakeLists.txt")
    if tree != ROOT:
        shutil.copy(os.path.join(ROOT, "bench", "core_parts.cpp"), os.path.join(tree, "bench"))
        with open(bench_lists) as f:
            lists = f.read()
        if "core_parts" not in lists:
            with open(bench_lists, "a") as f:
                f.write(PARTS_TARGET)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    made = subprocess.run(["cmake", "-S", tree, "-B", build_dir, "-DFLATRANK_BENCH=ON"], **quiet)
    if made.returncode == 0:
        made = subprocess.run(["cmake", "--build", build_dir, "-j",
                               str(min(8, os.cpu_count() or 1)), "--target", "core_parts"], **quiet)
    parts = os.path.join(build_dir, "bench", "core_parts")
    return program, parts if made.returncode == 0 else None


def alignments(quick):
    """Taxa, sites and seed of each alignment (the seeds of end_to_end's)."""
    sizes = [(8, 127026, 1), (8, 10**6, 4), (16, 10**6, 5), (32, 10**6, 3)]
    if not quick:
        sizes += [(8, 10**7, 4), (16, 10**7, 5), (32, 10**7, 3)]
    return sizes


def kept(cases, args):
    """The cases (taxa and sites first) whose alignment's label holds --case."""
    return [c for c in cases if args.case in size_label(c[0], c[1])]


def case_splits(taxa):
    """Every split of 8 taxa, the ten splits of end_to_end otherwise, as
    lists of taxon numbers."""
    if taxa == 8:
        return end_to_end.all_splits(8)
    text = end_to_end.ten_splits(taxa).split("\n")[1:]
    return [[int(t) for t in line.split()[1:]] for line in text if line]


def size_label(taxa, sites):
    exponent = len(str(sites)) - 1
    plain = sites == 10**exponent
    return "%d x %s" % (taxa, "10^%d" % exponent if plain else "{:,}".format(sites))


def run_parts(parts, infile, splits, work, core):
    """The name -> value lines of core_parts."""
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "splitsfile")
    with open(path, "w") as f:
        f.write(end_to_end.splits_text(splits))
    cmd = [parts, infile, path]
    if shutil.which("taskset"):
        cmd = ["taskset", "-c", str(core)] + cmd
    out = subprocess.run(cmd, stdout=subprocess.PIPE, check=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        name, _, value = line.partition(" ")
        values[name] = value
    return values


def median_parts(runs):
    """Per measure, the median of its values over the runs of core_parts."""
    return {name: statistics.median(float(r[name]) for r in runs) for name in runs[0]
            if name in PARTS_MEASURES}


PARTS_MEASURES = ("patterns", "hash_count_s", "compress_s", "compress_bytes_per_cell", "pack_s",
                  "build_s", "build_bytes_per_cell", "packed_bytes_per_cell")


def parts_table(builds, data_dir, args):
    print("## The core's steps, one core, medians of %d alternating runs of core_parts\n" % args.runs)
    print("| Alignment | Patterns | Build | Hash count s | Compression s | / hash count"
          " | Compression B/cell | Packing s | Flattening builds s | Builds B/cell |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    packed = {}
    for taxa, sites, seed in kept(alignments(args.quick), args):
        infile = end_to_end.alignment(data_dir, taxa, sites, seed)
        label = "%s (%d splits)" % (size_label(taxa, sites), len(case_splits(taxa)))
        runs = {name: [] for name, (_, parts) in builds.items() if parts}
        for _ in range(args.runs):
            for name in runs:
                runs[name].append(run_parts(builds[name][1], infile, case_splits(taxa),
                                            os.path.join(args.tmp, "parts", name), args.core))
        for name in builds:
            if name not in runs:
                print("| %s | | %s | - | - | - | - | - | - | - |" % (label, name))
                continue
            v = median_parts(runs[name])
            packed[(taxa, sites)] = v["packed_bytes_per_cell"]
            print("| %s | %d | %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.3f | %.3f |" % (
                label, v["patterns"], name, v["hash_count_s"], v["compress_s"],
                v["compress_s"] / v["hash_count_s"], v["compress_bytes_per_cell"], v["pack_s"],
                v["build_s"], v["build_bytes_per_cell"]))
            sys.stdout.flush()
    print()
    return packed


def whole_runs(quick):
    """Taxa, sites, seed, kind and extra arguments of each whole run:
    'classic' (infile and splitsfile), 'compression' (classic, a splitsfile
    of no split: the run up to the first split), 'windows' (classic -s on
    the first split), 'score' and 'sub-windows' (the subcommands on one
    thread)."""
    runs = [(8, 127026, 1, "classic", []), (8, 127026, 1, "score", []),
            (8, 127026, 1, "sub-windows", ["--size", "10000", "--min-sites", "100"]),
            (8, 127026, 1, "tree", ["--quartets", "2000"])]
    for taxa, seed in ((8, 4), (16, 5)):
        runs += [(taxa, 10**6, seed, "classic", []), (taxa, 10**6, seed, "score", []),
                 (taxa, 10**6, seed, "sub-windows", ["--size", "10000", "--min-sites", "100"]),
                 (taxa, 10**6, seed, "tree", ["--quartets", "2000"])]
    runs += [(32, 10**6, 3, "compression", []),
            (32, 10**6, 3, "classic", []),
            (32, 10**6, 3, "windows", ["-s", "-w10000", "-o10000", "-m100"]),
            (32, 10**6, 3, "score", []),
            (32, 10**6, 3, "sub-windows", ["--size", "10000", "--min-sites", "100"])]
    if not quick:
        runs += [(32, 10**7, 3, "compression", []), (32, 10**7, 3, "classic", []),
                 (32, 10**7, 3, "windows", ["-s", "-w100000", "-o100000", "-m1000"]),
                 (32, 10**7, 3, "score", [])]
    return runs


def run_label(taxa, sites, kind, extra, splits):
    what = {"classic": "classic, %d splits" % len(splits),
            "compression": "classic, no split",
            "windows": "classic " + " ".join(extra),
            "score": "score --threads 1, %d splits" % len(splits),
            "sub-windows": "windows --threads 1 " + " ".join(extra),
            "tree": "tree --threads 1 " + " ".join(extra)}[kind]
    return "%s, %s" % (size_label(taxa, sites), what)


def fasta_of(infile):
    """A FASTA copy of an infile beside it, which the subcommands read with
    the plain reader (PHYLIP goes through a library whose own tables are
    larger than the core's)."""
    path = infile + ".fasta"
    if not os.path.exists(path):
        with open(infile) as f, open(path + ".tmp", "w") as out:
            f.readline()
            for line in f:
                name, row = line.split()
                out.write(">%s\n%s\n" % (name, row))
        os.replace(path + ".tmp", path)
    return path


def timed(program, work, infile, splits, kind, extra, core):
    """Seconds, peak resident kB and the outputs of one run."""
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    subcommand = kind in ("score", "sub-windows", "tree")
    os.symlink(fasta_of(infile) if subcommand else infile, os.path.join(work, "infile"))
    if kind == "tree":
        cmd = [program, "tree", "--threads", "1", "--prefix", "out"] + extra + ["infile"]
        results = ["out.tree.nwk"]
    elif subcommand:
        chosen = splits[:1] if kind == "sub-windows" else splits
        with open(os.path.join(work, "splits.txt"), "w") as f:
            f.write("".join(" ".join(map(str, s)) + "\n" for s in chosen))
        command = "windows" if kind == "sub-windows" else "score"
        cmd = [program, command, "--splits", "splits.txt", "--threads", "1", "--prefix", "out"] \
            + extra + ["infile"]
        results = ["out.scores.tsv"] + (["out.splits.tsv"] if kind == "sub-windows" else [])
    else:
        chosen = {"classic": splits, "compression": [], "windows": splits[:1]}[kind]
        with open(os.path.join(work, "splitsfile"), "w") as f:
            f.write(end_to_end.splits_text(chosen))
        cmd = [program] + extra
        results = ["scoresfile"]
    report = os.path.join(work, "time.txt")
    cmd = ["/usr/bin/time", "-v", "-o", report] + cmd
    if shutil.which("taskset"):
        cmd = ["taskset", "-c", str(core)] + cmd
    start = time.monotonic()
    done = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    peak = 0
    with open(report) as f:
        for line in f:
            if "Maximum resident set size" in line:
                peak = int(line.split(":")[1])
    files = []
    for name in results:
        path = os.path.join(work, name)
        files.append(open(path, "rb").read() if os.path.exists(path) else None)
    return seconds, peak, (done.stdout, done.stderr, done.returncode, files)


def runs_table(builds, packed, data_dir, args):
    print("## Whole runs, one core, medians of alternating runs\n")
    print("| Run | Build | Seconds (runs) | / first | Peak MB | Bytes per cell | / classic"
          " | Beyond the packed patterns, per cell | Outputs |")
    print("|---|---|---|---|---|---|---|---|---|")
    classic_kb = {}  # (taxa, sites, build) -> the classic run's peak
    for taxa, sites, seed, kind, extra in kept(whole_runs(args.quick), args):
        infile = end_to_end.alignment(data_dir, taxa, sites, seed)
        splits = case_splits(taxa)
        label = run_label(taxa, sites, kind, extra, splits)
        measured = {name: [] for name in builds}
        outputs = {}
        for _ in range(args.runs):
            for name, (program, _) in builds.items():
                s, kb, out = timed(program, os.path.join(args.tmp, "run", name), infile, splits,
                                   kind, extra, args.core)
                measured[name].append((s, kb))
                outputs.setdefault(name, out)
        cells = float(taxa) * sites
        first = None
        for name in builds:
            s = statistics.median(x for x, _ in measured[name])
            kb = max(m for _, m in measured[name])
            first = first or s
            same = "same" if outputs[name] == outputs[next(iter(builds))] else "DIFFER"
            whole = kind in ("classic", "compression", "score") and (taxa, sites) in packed
            beyond = "%.2f" % ((kb * 1024.0) / cells - packed[(taxa, sites)]) if whole else "-"
            if kind == "classic":
                classic_kb[(taxa, sites, name)] = kb
            base = classic_kb.get((taxa, sites, name))
            to_classic = "%.2f" % (kb / base) if base else "-"
            print("| %s | %s | %.3f (%d) | %.2f | %.1f | %.2f | %s | %s | %s |" % (
                label, name, s, len(measured[name]), s / first, kb / 1024.0, kb * 1024.0 / cells,
                to_classic, beyond, same))
            sys.stdout.flush()
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", action="append",
                        help="a commit to compare with (repeatable; default: d36be11 and"
                             " ab31ecd)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each whole run per build")
    parser.add_argument("--data-dir", help="keep the generated alignments here")
    parser.add_argument("--core", type=int, default=0, help="the core every run is pinned to")
    parser.add_argument("--quick", action="store_true", help="alignments of at most 10^6 sites")
    parser.add_argument("--case", default="",
                        help="only the alignments whose size label holds this text")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    baselines = args.baseline or ["d36be11", "ab31ecd"]
    args.tmp = tempfile.mkdtemp(prefix="flatrank-core-")
    trees = []
    try:
        builds = {}
        for commit in baselines:
            tree = os.path.join(args.tmp, "tree-" + commit)
            subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", "-q", tree, commit],
                           check=True)
            trees.append(tree)
            builds[commit] = build(tree, os.path.join(args.tmp, "build-" + commit))
        builds["current"] = build(ROOT, os.path.join(args.tmp, "build-current"))
        data_dir = args.data_dir or os.path.join(args.tmp, "data")
        os.makedirs(data_dir, exist_ok=True)
        print("%d cores on this machine; every run on core %d\n" % (os.cpu_count() or 0, args.core))
        packed = parts_table(builds, data_dir, args)
        runs_table(builds, packed, data_dir, args)
    finally:
        for tree in trees:
            subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", tree],
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(args.tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
