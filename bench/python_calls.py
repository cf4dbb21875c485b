#!/usr/bin/env python3
"""Each call of the Python package against the same analysis by the
program, side by side in one run, reading included: on the yeast
alignment (8 taxa, 127,026 sites, phangorn's), the scores of every split,
a tree's edges with their interchanges and bootstrap support, the windows
of its edges, the quartet tree and its bootstrap; then the time that
`import flatrank` takes, and the time from SIGINT to KeyboardInterrupt
in a bootstrap of the 47-taxon Laurasiatherian alignment and in one tree
of 200 taxa x 10^4 sites simulated along a random tree (bench/tree_scale.py's),
built from the quartets around it as it grows (signals spread over the
build).  Medians of alternating runs, on a fixed number of threads.  A
benchmark, never a test:

    bench/python_calls.py BUILD_DIR [--runs N] [--threads N] [--interrupts N] [--before DIR]

BUILD_DIR is a build with -DFLATRANK_PYTHON=ON (and DIR an earlier one,
whose delays in the 200-taxon tree are shown beside); run it with the
interpreter the package was built for (Debian's /usr/bin/python3).  The
alignments are exported from R's phangorn (Debian r-cran-phangorn) into
a temporary folder, or taken from --data DIR (yeast.fa, laura.fa).
"""
import argparse
import atexit
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXPORT = ("library(phangorn); data(yeast); write.phyDat(yeast, file='yeast.fa', format='fasta'); "
          "data(Laurasiatherian); write.phyDat(Laurasiatherian, file='laura.fa', format='fasta')")

# A child started from a background job inherits SIGINT ignored, and then
# Python installs no KeyboardInterrupt handler: each child installs it.
INTERRUPTED = r"""
import signal, sys, time, flatrank
signal.signal(signal.SIGINT, signal.default_int_handler)
aln = flatrank.read_alignment(sys.argv[1])
print("ready", flush=True)
try:
    flatrank.tree(aln, bootstrap=10000, threads=int(sys.argv[2]), progress=False)
except KeyboardInterrupt:
    print("%.6f" % time.monotonic(), flush=True)
"""


# One tree, timed from the alignment read to its end, or to the
# KeyboardInterrupt of a SIGINT; its statistic named, for builds of
# another default.
INTERRUPTED_TREE = r"""
import signal, sys, time, flatrank
signal.signal(signal.SIGINT, signal.default_int_handler)
aln = flatrank.read_alignment(sys.argv[1])
print("ready %.6f" % time.monotonic(), flush=True)
try:
    flatrank.tree(aln, statistic="robust", threads=int(sys.argv[2]), progress=False)
    print("finished %.6f" % time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted %.6f" % time.monotonic(), flush=True)
"""


def export(data):
    if not all(os.path.exists(os.path.join(data, n)) for n in ("yeast.fa", "laura.fa")):
        subprocess.run(["Rscript", "-e", EXPORT], cwd=data, check=True, capture_output=True)


def timed(job):
    start = time.perf_counter()
    job()
    return time.perf_counter() - start


def yeast_tree(flatrank, program, path, work):
    """The accepted tree of the yeasts, as the program's tree builds it
    with the SVD score at rank 12 (README): a resolved tree for the
    edges' interchanges."""
    subprocess.run([program, "tree", path, "--statistic", "svd", "--rank", "12", "--prefix",
                    os.path.join(work, "yeast"), "--force"], check=True, capture_output=True)
    return os.path.join(work, "yeast.tree.nwk")


def cases(path, tree, threads):
    t = str(threads)
    return [
        ("score every split", ["score", path, "--all-splits", "--threads", t],
         lambda f: f.score(f.read_alignment(path), all_splits=True, threads=threads, progress=False)),
        ("score a tree's edges, nni", ["score", path, "--tree", tree, "--nni", "--threads", t],
         lambda f: f.score(f.read_alignment(path), tree=tree, nni=True, threads=threads,
                           progress=False)),
        ("score edges, nni, bootstrap 100",
         ["score", path, "--tree", tree, "--nni", "--bootstrap", "100", "--threads", t],
         lambda f: f.score(f.read_alignment(path), tree=tree, nni=True, bootstrap=100,
                           threads=threads, progress=False)),
        ("windows of edges, 5000 sites",
         ["windows", path, "--tree", tree, "--nni", "--size", "5000", "--threads", t],
         lambda f: f.windows(f.read_alignment(path), tree=tree, nni=True, size=5000,
                             threads=threads, progress=False)),
        ("tree", ["tree", path, "--threads", t],
         lambda f: f.tree(f.read_alignment(path), threads=threads, progress=False)),
        ("tree, bootstrap 100", ["tree", path, "--bootstrap", "100", "--threads", t],
         lambda f: f.tree(f.read_alignment(path), bootstrap=100, threads=threads, progress=False)),
    ]


def import_time(build, runs):
    """Seconds that `import flatrank` adds to a bare interpreter's start,
    and that it adds beyond NumPy's own import."""
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))

    def start(code):
        return statistics.median(timed(lambda: subprocess.run([sys.executable, "-c", code], env=env,
                                                               check=True)) for _ in range(runs))
    bare, numpy, package = start("pass"), start("import numpy"), start("import flatrank")
    return package - bare, package - numpy


def interrupt_times(build, path, threads, count):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    out = []
    for _ in range(count):
        child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, path, str(threads)],
                                 stdout=subprocess.PIPE, text=True, env=env)
        assert child.stdout.readline() == "ready\n"
        time.sleep(2.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline()
        child.wait()
        out.append(float(line) - sent)
    return out


def simulated(work, taxa, sites):
    """An alignment of taxa x sites along a random tree, as the scale
    benchmark simulates it."""
    sys.path.insert(0, os.path.join(ROOT, "bench"))
    from tree_scale import simulate
    folder = os.path.join(work, "sim%d" % taxa)
    os.makedirs(folder, exist_ok=True)
    return simulate(folder, "random", taxa, sites, 1)[0]


def tree_interrupts(build, path, threads, count):
    """The seconds from SIGINT to KeyboardInterrupt, the signals sent at
    count even steps through the uninterrupted build; and its length."""
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))

    def run(delay):
        child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_TREE, path, str(threads)],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 env=env)
        word, ready = child.stdout.readline().split()
        assert word == "ready"
        if delay is not None:
            time.sleep(delay)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
        word, at = child.stdout.readline().split()
        child.wait()
        return word, float(at) - (float(ready) if delay is None else sent)
    _, length = run(None)
    waits = []
    for k in range(1, count + 1):
        word, wait = run(length * k / (count + 1))
        if word == "interrupted":
            waits.append(wait)
    return waits, length


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--interrupts", type=int, default=5)
    parser.add_argument("--data", help="a folder holding yeast.fa and laura.fa")
    parser.add_argument("--before", help="an earlier build with the package, for the tree's delays")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import flatrank
    # The verdict on the yeast tree's edges, once per call, is not what is timed.
    warnings.simplefilter("ignore", getattr(flatrank, "FlatrankWarning", Warning))

    program = os.path.join(build, "flatrank")
    work = tempfile.mkdtemp(prefix="flatrank-python-calls-")
    atexit.register(shutil.rmtree, work, True)
    data = args.data or work
    export(data)
    yeast, laura = os.path.join(data, "yeast.fa"), os.path.join(data, "laura.fa")
    tree = yeast_tree(flatrank, program, yeast, work)
    print("yeast, 8 taxa x 127,026 sites, %d threads; medians of %d alternating runs, reading "
          "included" % (args.threads, args.runs))
    print("| call | program s | package s | package / program |")
    print("|---|---|---|---|")
    for label, argv, call in cases(yeast, tree, args.threads):
        prefix = ["--prefix", os.path.join(work, "p"), "--force"]
        times = {"program": [], "package": []}
        for _ in range(args.runs):
            times["program"].append(timed(lambda: subprocess.run([program] + argv + prefix,
                                                                 check=True, capture_output=True)))
            times["package"].append(timed(lambda: call(flatrank)))
        p, q = statistics.median(times["program"]), statistics.median(times["package"])
        print("| %s | %.3f | %.3f | %.2f |" % (label, p, q, q / p))
    whole, beyond = import_time(build, max(args.runs, 9))
    print("\n`import flatrank`: %.3f s beyond a bare interpreter's start, %.3f s beyond NumPy's "
          "import" % (whole, beyond))
    waits = interrupt_times(build, laura, args.threads, args.interrupts)
    print("SIGINT 2 s into flatrank.tree(Laurasiatherian, bootstrap=10000, threads=%d) to "
          "KeyboardInterrupt, %d runs: median %.3f s, longest %.3f s"
          % (args.threads, len(waits), statistics.median(waits), max(waits)))
    wide = simulated(work, 200, 10000)
    print("SIGINT at %d even steps through flatrank.tree(200 taxa x 10^4 sites, threads=%d) on "
          "local quartets to KeyboardInterrupt:" % (args.interrupts, args.threads))
    print("| build | tree s | interrupted | median s | longest s |")
    print("|---|---|---|---|---|")
    for label, folder in (("before", args.before), ("this", build)):
        if folder:
            waits, length = tree_interrupts(os.path.abspath(folder), wide, args.threads,
                                            args.interrupts)
            print("| %s | %.1f | %d | %.3f | %.3f |" % (
                label, length, len(waits), statistics.median(waits) if waits else float("nan"),
                max(waits) if waits else float("nan")))


if __name__ == "__main__":
    main()
