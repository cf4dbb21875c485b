#!/usr/bin/env python3
"""End-to-end benchmark: a baseline commit against the current tree.

    bench/end_to_end.py BASELINE [--runs N] [--budget SECONDS] [--timeout SECONDS]
                        [--data-dir DIR] [--core C] [--case TEXT]

Builds BASELINE (any commit) in a separate git worktree under a temporary
directory and the current tree (uncommitted changes included), both as
release builds; generates seeded alignments with tools/simulate.py; runs
both programs on each case several times, alternately, on one core; checks
that their standard output, standard error, exit status and scoresfile are
identical; and prints the median wall time, the peak resident memory (from
/usr/bin/time -v), the current/baseline ratios and the current program's
peak memory per alignment cell.  A program stops being
run on a case once its runs of that case have taken more than the budget
(so a slow baseline is run fewer times than --runs; the table gives the
number of runs).  A baseline run that exceeds the timeout is stopped and
reported as "> timeout"; later baseline runs of that case are skipped.
--case keeps only the cases whose label holds the text, so that slow cases
can run at once on different cores.  Never part of the tests.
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


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build(source, build_dir):
    run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
         "-DBUILD_TESTING=OFF"], stdout=subprocess.DEVNULL)
    jobs = min(8, os.cpu_count() or 1)
    run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "flatrank"],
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


def ten_splits(taxa):
    """Ten splits of sides from two taxa to half of them."""
    half = taxa // 2
    sides = [[1, 2], [1, 2, 3, 4], list(range(1, half + 1)), [1, 3], [2, taxa - 1],
             list(range(1, taxa + 1, 2)), [taxa - 1, taxa], [1, taxa], [2, 3, 4],
             list(range(half - 1, half + 3))]
    return splits_text(sides)


def cases(data_dir):
    """Label, infile, number of alignment cells, splitsfile text and
    arguments of each case; the alignments are made only for the cases
    that are kept."""
    yeast = lambda: alignment(data_dir, 8, 127026, 1)
    return [
        ("8 x 127,026, all 119 splits", yeast, 8 * 127026, splits_text(all_splits(8)), []),
        ("8 x 127,026, -w10000 -o1000 -m100", yeast, 8 * 127026, splits_text([[1, 2]]),
         ["-s", "-w10000", "-o1000", "-m100"]),
        ("8 x 127,026, -w1000 -o20 -m100 (6,302 windows)", yeast, 8 * 127026,
         splits_text([[1, 2, 3, 4]]), ["-s", "-w1000", "-o20", "-m100"]),
        ("8 x 10^6, all 119 splits", lambda: alignment(data_dir, 8, 1000000, 4), 8 * 10**6,
         splits_text(all_splits(8)), []),
        ("16 x 10^6, 10 splits", lambda: alignment(data_dir, 16, 1000000, 5), 16 * 10**6,
         ten_splits(16), []),
        ("32 x 10^5, 10 splits", lambda: alignment(data_dir, 32, 100000, 6), 32 * 10**5,
         ten_splits(32), []),
        ("32 x 10^6, 10 splits", lambda: alignment(data_dir, 32, 1000000, 3), 32 * 10**6,
         ten_splits(32), []),
    ]


def timed_run(program, work, infile, splits, args, timeout, core):
    """Seconds, peak resident kB, then standard output, standard error and
    exit status, and scoresfile; None when the run took longer than
    timeout."""
    os.makedirs(work, exist_ok=True)
    link = os.path.join(work, "infile")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(infile, link)
    with open(os.path.join(work, "splitsfile"), "w") as f:
        f.write(splits)
    report = os.path.join(work, "time.txt")
    cmd = ["/usr/bin/time", "-v", "-o", report, program] + args
    if shutil.which("taskset"):
        cmd = ["taskset", "-c", str(core)] + cmd
    start = time.monotonic()
    # In a process group of its own, so that a stopped run takes the program
    # under /usr/bin/time with it instead of leaving it on the core.
    proc = subprocess.Popen(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return None
    seconds = time.monotonic() - start
    done = subprocess.CompletedProcess(cmd, proc.returncode, out, err)
    peak = 0
    with open(report) as f:
        for line in f:
            if "Maximum resident set size" in line:
                peak = int(line.split(":")[1])
    with open(os.path.join(work, "scoresfile"), "rb") as f:
        scores = f.read()
    return seconds, peak, (done.stdout, done.stderr, done.returncode), scores


def measure(programs, tmp, infile, splits, run_args, args):
    """The runs of both programs on one case, alternately: per program the
    (seconds, peak kB) of each run and the outputs of its runs, None for a
    program whose runs did not all give the same outputs.  A program that
    exceeds the timeout is not run again on the case."""
    results = {name: [] for name in programs}
    outputs = {}
    spent = {name: 0.0 for name in programs}
    timed_out = set()
    for _ in range(args.runs):
        for name in programs:
            if spent[name] > args.budget or name in timed_out:
                continue
            r = timed_run(programs[name], os.path.join(tmp, "run", name), infile, splits,
                          run_args, args.timeout, args.core)
            if r is None:
                timed_out.add(name)
                continue
            spent[name] += r[0]
            results[name].append(r[:2])
            if outputs.setdefault(name, r[2:]) != r[2:]:
                outputs[name] = None
    return results, outputs


def table_row(label, cells, measured, timeout):
    results, outputs = measured
    if not results["current"]:
        return "| %s | current run > %.0f s |" % (label, timeout)
    for name in outputs:
        if outputs[name] is None:
            return "| %s | the %s program's runs gave different outputs |" % (label, name)
    # The times still count when the outputs differ from the baseline's.
    if outputs.get("baseline", outputs["current"]) != outputs["current"]:
        label += " (OUTPUTS DIFFER)"
    cur = results["current"]
    cur_s = statistics.median(s for s, _ in cur)
    cur_kb = max(m for _, m in cur)
    per_cell = cur_kb * 1024.0 / cells
    base = results["baseline"]
    if not base:
        return "| %s | > %.0f | %.3f (%d) | < %.5f | - | %.1f | - | %.2f |" % (
            label, timeout, cur_s, len(cur), cur_s / timeout, cur_kb / 1024.0, per_cell)
    base_s = statistics.median(s for s, _ in base)
    base_kb = max(m for _, m in base)
    return "| %s | %.3f (%d) | %.3f (%d) | %.4f | %.1f | %.1f | %.3f | %.2f |" % (
        label, base_s, len(base), cur_s, len(cur), cur_s / base_s, base_kb / 1024.0,
        cur_kb / 1024.0, cur_kb / base_kb, per_cell)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("baseline", help="commit to compare with")
    parser.add_argument("--runs", type=int, default=5, help="most runs of each program on each case")
    parser.add_argument("--budget", type=float, default=60.0,
                        help="seconds of runs of one program on one case after which it is not run again")
    parser.add_argument("--timeout", type=float, default=600.0,
                        help="seconds after which a run is stopped")
    parser.add_argument("--data-dir", help="keep the generated alignments here")
    parser.add_argument("--core", type=int, default=0, help="the core that every run is pinned to")
    parser.add_argument("--case", default="", help="only the cases whose label holds this text")
    args = parser.parse_args()
    # A stopped benchmark still removes its worktree and builds.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    tmp = tempfile.mkdtemp(prefix="flatrank-bench-")
    base_tree = os.path.join(tmp, "baseline")
    try:
        run(["git", "-C", ROOT, "worktree", "add", "--detach", "-q", base_tree, args.baseline])
        programs = {"baseline": build(base_tree, os.path.join(tmp, "build-baseline")),
                    "current": build(ROOT, os.path.join(tmp, "build-current"))}
        data_dir = args.data_dir or os.path.join(tmp, "data")
        os.makedirs(data_dir, exist_ok=True)
        print("%d cores on this machine; every run on core %d\n" % (os.cpu_count() or 0, args.core))
        print("| Case | Baseline s (runs) | Current s (runs) | Ratio | Baseline MB | Current MB | Ratio"
              " | Current bytes per cell |")
        print("|---|---|---|---|---|---|---|---|")
        for label, make_infile, cells, splits, run_args in cases(data_dir):
            if args.case not in label:
                continue
            print(table_row(label, cells,
                            measure(programs, tmp, make_infile(), splits, run_args, args),
                            args.timeout))
            sys.stdout.flush()
    finally:
        subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", base_tree],
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
