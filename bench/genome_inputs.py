#!/usr/bin/python3
"""Reading and scoring the same alignment as FASTA, as an all-sites bgzipped
VCF with its index, and as a MAF of one reference, side by side.

    bench/genome_inputs.py BUILD_DIR [--taxa 32] [--sites 10000000] [--rounds 3] [--cpu N]
                           [--region-total 100000000] [--region-sites 100000] [--work DIR]
                           [--vcf-records PROGRAM] [--before BUILD_DIR]

Writes the alignment (random bases along no tree: reading is what is
measured) in the three formats, then runs `flatrank score --splits` on each
with one thread, pinned to one core, the three inputs alternating round
after round (their order turned each round), and prints each input's median
seconds and peak memory with their ratios to FASTA's and the bytes per cell
above it, with the machine's load before and after; the scores must be the
same to the last digit.  With bench/vcf_records (a build with
-DFLATRANK_BENCH=ON), the same records as an indexed BCF are a fourth input,
and htslib's own parsing of the VCF's records, with nothing built of them,
is timed beside: the floor under the VCF run.  With --before, a second build
(an earlier commit's) reads every input too, its runs alternating with this
build's in the same rounds, and each row gives its time beside the other's.
Then writes an all-sites VCF of region-total positions (the same columns over
and over; --region-total 0: none), indexes it and times `score --region` of
region-sites positions in its middle through the index.  Not a test: at the
default sizes it writes about 5 GB and takes half an hour.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

BASES = np.frombuffer(b"ACGT", dtype=np.uint8)
CHUNK = 100000


def random_rows(taxa, sites, seed=7):
    """taxa x sites base codes 0..3: a random reference, and every taxon
    differing from it at about one site in ten."""
    rng = np.random.default_rng(seed)
    rows = np.empty((taxa, sites), dtype=np.uint8)
    for at in range(0, sites, CHUNK):
        n = min(CHUNK, sites - at)
        ref = rng.integers(0, 4, n, dtype=np.uint8)
        for t in range(taxa):
            row = ref.copy()
            change = rng.random(n) < 0.1
            row[change] = rng.integers(0, 4, int(change.sum()), dtype=np.uint8)
            rows[t, at:at + n] = row
    return rows


def write_fasta(path, names, rows):
    with open(path, "wb") as f:
        for name, row in zip(names, rows):
            f.write(b">" + name.encode() + b"\n" + BASES[row].tobytes() + b"\n")


# ALT of each reference base and set of other bases present (bit b: base b).
ALT = [[",".join("ACGT"[b] for b in range(4) if b != r and mask >> b & 1) or "."
        for mask in range(16)] for r in range(4)]


def vcf_bodies(cols):
    """Each site's VCF line after its position, for the columns cols
    (taxa x n): REF (the first taxon's base), ALT, and every taxon's
    genotype as a phased homozygote of its base."""
    taxa, n = cols.shape
    ref = cols[0]
    present = np.zeros((4, n), dtype=np.uint8)
    for b in range(4):
        present[b] = (cols == b).any(axis=0)
    other = present.copy()
    other[ref, np.arange(n)] = 0
    # An allele's number: 0 for the reference, else 1 + the other bases before it.
    number = np.cumsum(other, axis=0) - other + 1
    number[ref, np.arange(n)] = 0
    mask = (other * np.array([[1], [2], [4], [8]], dtype=np.uint8)).sum(axis=0)
    digit = (number[cols, np.arange(n)] + ord("0")).astype(np.uint8)  # taxa x n
    gt = np.empty((n, taxa, 4), dtype=np.uint8)
    gt[:, :, 0] = digit.T
    gt[:, :, 1] = ord("|")
    gt[:, :, 2] = digit.T
    gt[:, :, 3] = ord("\t")
    gt[:, -1, 3] = ord("\n")
    width = taxa * 4
    flat = gt.tobytes()
    refs = BASES[ref].tobytes().decode()
    return [("\t.\t%s\t%s\t.\tPASS\t.\tGT\t" % (refs[s], ALT[ref[s]][mask[s]])).encode() +
            flat[s * width:(s + 1) * width] for s in range(n)]


def write_vcf(path, names, rows, total, threads=2):
    """An all-sites VCF of total positions on chr1, bgzipped and indexed:
    the columns of rows, repeated when total is more."""
    sites = rows.shape[1]
    header = ("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%d>\n"
              '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
              "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t%s\n"
              % (total, "\t".join(names)))
    with open(path, "wb") as out:
        bgzip = subprocess.Popen(["bgzip", "-c", "-@", str(threads)], stdin=subprocess.PIPE,
                                 stdout=out)
        bgzip.stdin.write(header.encode())
        for at in range(0, total, CHUNK):
            n = min(CHUNK, total - at)
            first = at % sites
            bodies = vcf_bodies(rows[:, first:first + n])
            bgzip.stdin.write(b"".join(b"chr1\t%d" % (at + 1 + k) + body
                                       for k, body in enumerate(bodies)))
        bgzip.stdin.close()
        if bgzip.wait() != 0:
            sys.exit("bgzip failed")
    subprocess.run(["tabix", "-f", "-p", "vcf", path], check=True)


def write_maf(path, names, rows, seed=11):
    """Blocks of 10^3 to 10^5 columns, every taxon a line of each."""
    rng = np.random.default_rng(seed)
    sites = rows.shape[1]
    text = [BASES[row].tobytes() for row in rows]
    with open(path, "wb") as f:
        f.write(b"##maf version=1\n\n")
        at = 0
        while at < sites:
            n = min(int(rng.integers(1000, 100001)), sites - at)
            f.write(b"a score=0\n")
            for name, row in zip(names, text):
                f.write(b"s %s.chr1 %d %d + %d %s\n" % (name.encode(), at, n, sites,
                                                       row[at:at + n]))
            f.write(b"\n")
            at += n


def run_pinned(program, args, work, cpu):
    """Seconds and the child's peak resident bytes (by wait4), the child on
    one core."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.sched_setaffinity(0, {cpu})
        os.chdir(work)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(program, [program] + args)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit("%s failed with status %d" % (" ".join(args), status))
    return time.perf_counter() - start, usage.ru_maxrss * 1024


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def score_args(path, prefix, extra=()):
    return ["score", path, "--splits", "splits", "--threads", "1", "--prefix", prefix,
            "--force"] + list(extra)


def compare_inputs(programs, work, files, cells, rounds, cpu):
    """Each input scored rounds times by each program, alternating; the
    medians' table, a row for each input and program."""
    for path in files.values():
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # into the page cache
    runs = [(label, build) for label in files for build in programs]
    times = {run: [] for run in runs}
    peaks = {run: [] for run in runs}
    print("load before: %s" % load())
    for r in range(rounds):
        for run in runs[r % len(runs):] + runs[:r % len(runs)]:
            label, build = run
            seconds, peak = run_pinned(programs[build], score_args(files[label], prefix(run)),
                                       work, cpu)
            times[run].append(seconds)
            peaks[run].append(peak)
    print("load after: %s\n" % load())
    first = list(programs)[-1]
    print("| input | build | seconds (median of %d) | ratio to FASTA | ratio to %s | peak MB | "
          "bytes per cell above FASTA |" % (rounds, first))
    print("|---|---|---|---|---|---|---|")
    fasta = list(files)[0]
    for run in runs:
        label, build = run
        s, p = statistics.median(times[run]), statistics.median(peaks[run])
        base_s = statistics.median(times[(fasta, build)])
        base_p = statistics.median(peaks[(fasta, build)])
        print("| %s | %s | %.2f | %.2f | %.2f | %.0f | %.2f |" % (
            label, build, s, s / base_s, s / statistics.median(times[(label, first)]), p / 1e6,
            (p - base_p) / cells))
    print("\nall runs' seconds: " + "; ".join(
        "%s, %s %s" % (label, build, " ".join("%.2f" % s for s in times[(label, build)]))
        for label, build in runs))
    tables = {run: [l.split("\t")[-1] for l in
                    open(os.path.join(work, "%s.scores.tsv" % prefix(run)))]
              for run in runs}
    return len({tuple(t) for t in tables.values()}) == 1


def prefix(run):
    label, build = run
    return "run_%s_%s" % (label.split()[0], build)


def region_query(program, work, names, rows, total, sites, rounds, cpu):
    path = os.path.join(work, "genome.vcf.gz")
    if not os.path.exists(path + ".tbi"):
        start = time.perf_counter()
        write_vcf(path, names, rows, total)
        print("wrote %s (%d positions, %.1f GB) in %.0f s" % (
            path, total, os.path.getsize(path) / 1e9, time.perf_counter() - start))
    middle = total // 2
    region = "chr1:%d-%d" % (middle, middle + sites - 1)
    times = [run_pinned(program, score_args(path, "region", ["--region", region]), work, cpu)[0]
             for _ in range(rounds)]
    got = [l.split("\t") for l in open(os.path.join(work, "region.scores.tsv"))]
    read = got[1][got[0].index("sites")] if "sites" in got[0] else "?"
    print("region %s of a VCF of %d positions (%s sites scored) through its index: median %.3f s "
          "(runs %s; load %s)" % (region, total, read, statistics.median(times),
                                  " ".join("%.3f" % t for t in times), load()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--taxa", type=int, default=32)
    parser.add_argument("--sites", type=int, default=10 ** 7)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1,
                        help="the core that every run is pinned to")
    parser.add_argument("--region-total", type=int, default=10 ** 8)
    parser.add_argument("--region-sites", type=int, default=10 ** 5)
    parser.add_argument("--work")
    parser.add_argument("--vcf-records", help="bench/vcf_records of a benchmark build")
    parser.add_argument("--before", help="the build directory of an earlier commit, run beside")
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "flatrank")
    programs = {"this": program}
    if args.before:
        programs["before"] = os.path.join(os.path.abspath(args.before), "flatrank")
    work = args.work or tempfile.mkdtemp(prefix="genome_bench_")
    os.makedirs(work, exist_ok=True)
    names = ["s%02d" % t for t in range(args.taxa)]
    rows = random_rows(args.taxa, args.sites)
    files = {"FASTA": os.path.join(work, "aln.fasta"),
             "VCF (bgzip + index)": os.path.join(work, "aln.vcf.gz"),
             "MAF": os.path.join(work, "aln.maf")}
    if not os.path.exists(files["MAF"]):
        start = time.perf_counter()
        write_fasta(files["FASTA"], names, rows)
        write_vcf(files["VCF (bgzip + index)"], names, rows, args.sites)
        write_maf(files["MAF"], names, rows)
        print("wrote the three files in %.0f s" % (time.perf_counter() - start))
    if args.vcf_records:
        files["BCF (its index)"] = os.path.join(work, "aln.bcf")
        if not os.path.exists(files["BCF (its index)"] + ".csi"):
            subprocess.run([args.vcf_records, "bcf", files["VCF (bgzip + index)"],
                            files["BCF (its index)"]], check=True)
    with open(os.path.join(work, "splits"), "w") as f:
        f.write(",".join(names[: args.taxa // 2]) + "\n" + ",".join(names[:2]) + "\n")
    cells = args.taxa * args.sites
    print("%d taxa x %d sites, score --splits (2 splits), one thread pinned to core %d\n"
          % (args.taxa, args.sites, args.cpu))
    same = compare_inputs(programs, work, files, cells, args.rounds, args.cpu)
    print("\nscores identical in the %d files: %s\n" % (len(files), "yes" if same else "NO"))
    if args.vcf_records:
        os.sched_setaffinity(0, {args.cpu})
        floor = [subprocess.run([args.vcf_records, "read", files["VCF (bgzip + index)"]],
                                check=True, capture_output=True, text=True).stdout.split()
                 for _ in range(args.rounds)]
        os.sched_setaffinity(0, range(os.cpu_count()))
        print("htslib alone on the VCF (no site built), median of %d: every record parsed %.2f s, "
              "parsed and its genotypes fetched %.2f s\n" % (
                  args.rounds, statistics.median(float(f[3]) for f in floor),
                  statistics.median(float(f[5]) for f in floor)))
    if args.region_total > 0:
        region_query(program, work, names, rows, args.region_total, args.region_sites,
                     args.rounds, args.cpu)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
