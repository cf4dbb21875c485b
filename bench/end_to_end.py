#!/usr/bin/env python3
"""End-to-end benchmark: a baseline commit against the current tree.

    bench/end_to_end.py BASELINE [--runs N] [--timeout SECONDS] [--data-dir DIR] [--core C]

Builds BASELINE (any commit) in a separate git worktree under a temporary
directory and the current tree (uncommitted changes included), both as
release builds; generates seeded alignments with tools/simulate.py; runs
both programs on each case several times, alternately, on one core; checks
that their standard output and scoresfile are identical; and prints the
median wall time, the peak resident memory (from /usr/bin/time -v) and the
current/baseline ratios.  A baseline run that exceeds the timeout is
stopped and reported as "> timeout"; later baseline runs of that case are
skipped.  Never part of the tests.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build(source, build_dir):
    run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
         "-DBUILD_TESTING=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 1), "--target", "flatrank"],
        stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "flatrank")


def all_splits(taxa):
    """Every split of taxa into two sides of at least two taxa, once each:
    the side without the last taxon."""
    splits = []
    for bits in range(1, 1 << (taxa - 1)):
        side = [t + 1 for t in range(taxa - 1) if bits >> t & 1]
        if 2 <= len(side) <= taxa - 2:
            splits.append(side)
    return splits


def splits_text(splits):
    lines = ["%d" % len(splits)]
    lines += ["%d %s" % (len(s), " ".join(map(str, s))) for s in splits]
    return "\n".join(lines) + "\n"


def alignment(data_dir, taxa, sites, seed):
    path = os.path.join(data_dir, "taxa%d_sites%d_seed%d.infile" % (taxa, sites, seed))
    if not os.path.exists(path):
        with open(path + ".tmp", "w") as out:
            run([sys.executable, os.path.join(ROOT, "tools", "simulate.py"), "--taxa", str(taxa),
                 "--sites", str(sites), "--seed", str(seed)], stdout=out)
        os.replace(path + ".tmp", path)
    return path


def cases(data_dir):
    yeast = alignment(data_dir, 8, 127026, 1)
    big = alignment(data_dir, 32, 1000000, 3)
    big_splits = [[1, 2], [1, 2, 3, 4], list(range(1, 9)), list(range(1, 17)), [17, 18, 19, 20],
                  [1, 3], [2, 17], [1, 5, 9, 13], [1, 2, 3, 4, 17, 18, 19, 20],
                  list(range(1, 33, 2))]
    return [
        ("8 x 127,026, all 119 splits", yeast, splits_text(all_splits(8)), []),
        ("8 x 127,026, -w10000 -o1000 -m100", yeast, splits_text([[1, 2]]),
         ["-s", "-w10000", "-o1000", "-m100"]),
        ("8 x 127,026, -w1000 -o20 -m100 (6,302 windows)", yeast, splits_text([[1, 2, 3, 4]]),
         ["-s", "-w1000", "-o20", "-m100"]),
        ("32 x 10^6, 10 splits", big, splits_text(big_splits), []),
    ]


def timed_run(program, work, infile, splits, args, timeout, core):
    """Seconds, peak resident kB, standard output and scoresfile; None
    when the run took longer than timeout."""
    os.makedirs(work, exist_ok=True)
    link = os.path.join(work, "infile")
    if not os.path.lexists(link):
        os.symlink(infile, link)
    with open(os.path.join(work, "splitsfile"), "w") as f:
        f.write(splits)
    report = os.path.join(work, "time.txt")
    cmd = ["/usr/bin/time", "-v", "-o", report, program] + args
    if shutil.which("taskset"):
        cmd = ["taskset", "-c", str(core)] + cmd
    start = time.monotonic()
    try:
        done = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    seconds = time.monotonic() - start
    peak = 0
    with open(report) as f:
        for line in f:
            if "Maximum resident set size" in line:
                peak = int(line.split(":")[1])
    with open(os.path.join(work, "scoresfile"), "rb") as f:
        scores = f.read()
    return seconds, peak, done.stdout + b"status %d" % done.returncode, scores


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("baseline", help="commit to compare with")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=600.0,
                        help="seconds after which a run is stopped")
    parser.add_argument("--data-dir", help="keep the generated alignments here")
    parser.add_argument("--core", type=int, default=0, help="the core that every run is pinned to")
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="flatrank-bench-")
    base_tree = os.path.join(tmp, "baseline")
    try:
        run(["git", "-C", ROOT, "worktree", "add", "--detach", "-q", base_tree, args.baseline])
        programs = {"baseline": build(base_tree, os.path.join(tmp, "build-baseline")),
                    "current": build(ROOT, os.path.join(tmp, "build-current"))}
        data_dir = args.data_dir or os.path.join(tmp, "data")
        os.makedirs(data_dir, exist_ok=True)
        print("%d cores on this machine; every run on core %d\n" % (os.cpu_count() or 0, args.core))
        print("| Case | Baseline s | Current s | Ratio | Baseline MB | Current MB | Ratio |")
        print("|---|---|---|---|---|---|---|")
        for label, infile, splits, run_args in cases(data_dir):
            results = {"baseline": [], "current": []}
            outputs = {}
            timed_out = False
            for i in range(args.runs):
                for name in ("baseline", "current"):
                    if name == "baseline" and timed_out:
                        continue
                    work = os.path.join(tmp, "run", name)
                    r = timed_run(programs[name], work, infile, splits, run_args, args.timeout,
                                  args.core)
                    if r is None:
                        timed_out = True
                        continue
                    results[name].append(r[:2])
                    outputs.setdefault(name, r[2:])
            if "baseline" in outputs and outputs["baseline"] != outputs.get("current"):
                print("| %s | outputs differ |" % label)
                continue
            cur_s = statistics.median(s for s, _ in results["current"])
            cur_mb = max(m for _, m in results["current"]) / 1024.0
            if results["baseline"]:
                base_s = statistics.median(s for s, _ in results["baseline"])
                base_mb = max(m for _, m in results["baseline"]) / 1024.0
                print("| %s | %.3f | %.3f | %.4f | %.1f | %.1f | %.3f |" %
                      (label, base_s, cur_s, cur_s / base_s, base_mb, cur_mb, cur_mb / base_mb))
            else:
                print("| %s | > %.0f | %.3f | < %.5f | - | %.1f | - |" %
                      (label, args.timeout, cur_s, cur_s / args.timeout, cur_mb))
            sys.stdout.flush()
    finally:
        subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", base_tree],
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
