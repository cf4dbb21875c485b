#!/usr/bin/env python3
"""Reading and scoring the same alignment as FASTA, as an all-sites bgzipped
VCF with its index, and as a MAF of one reference, side by side.

    bench/genome_inputs.py BUILD_DIR [--taxa 32] [--sites 10000000] [--region-sites 100000]
                           [--work DIR]

Writes the alignment (random bases along no tree: reading is what is
measured) in the three formats, runs `flatrank score --splits` on each with
one thread, and prints each run's seconds and peak memory with their ratios
to FASTA's and the bytes per cell above it; the scores must be the same to
the last digit.  Then times `score --region` of region-sites sites of the
VCF through its index.  Not a test: it takes minutes at 10^7 sites.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time


def write_files(work, taxa, sites, seed=7):
    """FASTA, VCF (bgzipped, indexed) and MAF of the same random alignment;
    the MAF's blocks are 10^3 to 10^5 columns."""
    rng = random.Random(seed)
    names = ["s%02d" % t for t in range(taxa)]
    chunk = 100000
    fasta, vcf, maf = (os.path.join(work, n) for n in ("aln.fasta", "aln.vcf", "aln.maf"))
    rows = [bytearray() for _ in range(taxa)]
    bases = b"ACGT"
    for _ in range(0, sites, chunk):
        n = min(chunk, sites - len(rows[0]))
        ref = bytes(rng.choice(bases) for _ in range(n))
        for t in range(taxa):
            # Each taxon differs from the reference at one site in ten.
            row = bytearray(ref)
            for k in rng.sample(range(n), n // 10):
                row[k] = rng.choice(bases)
            rows[t] += row
    with open(fasta, "wb") as f:
        for name, row in zip(names, rows):
            f.write(b">" + name.encode() + b"\n" + bytes(row) + b"\n")
    with open(vcf, "w") as f:
        f.write("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%d>\n" % sites)
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(names) + "\n")
        for s in range(sites):
            column = [chr(r[s]) for r in rows]
            alleles = [column[0]] + sorted(set(column) - {column[0]})
            index = {a: str(i) for i, a in enumerate(alleles)}
            f.write("chr1\t%d\t.\t%s\t%s\t.\tPASS\t.\tGT\t%s\n" % (
                s + 1, alleles[0], ",".join(alleles[1:]) or ".",
                "\t".join(index[c] + "|" + index[c] for c in column)))
    subprocess.run(["bgzip", "-f", vcf], check=True)
    subprocess.run(["tabix", "-f", "-p", "vcf", vcf + ".gz"], check=True)
    with open(maf, "w") as f:
        f.write("##maf version=1\n\n")
        at = 0
        while at < sites:
            n = min(rng.randint(1000, 100000), sites - at)
            f.write("a score=0\n")
            for name, row in zip(names, rows):
                f.write("s %s.chr1 %d %d + %d %s\n" % (name, at, n, sites, row[at:at + n].decode()))
            f.write("\n")
            at += n
    return {"FASTA": fasta, "VCF (bgzip + index)": vcf + ".gz", "MAF": maf}, names


def peak_of(program, args, work):
    """Seconds and the child's peak resident bytes, measured by wait4."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.chdir(work)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(program, [program] + args)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit("%s failed with status %d" % (" ".join(args), status))
    return time.perf_counter() - start, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--taxa", type=int, default=32)
    parser.add_argument("--sites", type=int, default=10 ** 7)
    parser.add_argument("--region-sites", type=int, default=10 ** 5)
    parser.add_argument("--work")
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "flatrank")
    work = args.work or tempfile.mkdtemp(prefix="genome_bench_")
    os.makedirs(work, exist_ok=True)
    files, names = write_files(work, args.taxa, args.sites)
    with open(os.path.join(work, "splits"), "w") as f:
        f.write(",".join(names[: args.taxa // 2]) + "\n" + ",".join(names[:2]) + "\n")
    cells = args.taxa * args.sites
    print("%d taxa x %d sites, one thread, score --splits (2 splits)\n" % (args.taxa, args.sites))
    print("| input | seconds | ratio to FASTA | peak MB | bytes per cell above FASTA |")
    print("|---|---|---|---|---|")
    base = None
    tables = {}
    for label, path in files.items():
        prefix = "run_" + label.split()[0]
        seconds, peak = peak_of(program, ["score", path, "--splits", "splits", "--threads", "1",
                                          "--prefix", prefix, "--force"], work)
        tables[label] = [l.split("\t")[-1] for l in open(os.path.join(work, prefix + ".scores.tsv"))]
        if base is None:
            base = (seconds, peak)
        print("| %s | %.2f | %.2f | %.0f | %.2f |" % (label, seconds, seconds / base[0], peak / 1e6,
                                                       (peak - base[1]) / cells))
    same = len({tuple(t) for t in tables.values()}) == 1
    print("\nscores identical in the three files: %s" % ("yes" if same else "NO"))
    region = "chr1:%d-%d" % (args.sites // 2, args.sites // 2 + args.region_sites - 1)
    seconds, _ = peak_of(program, ["score", files["VCF (bgzip + index)"], "--region", region,
                                   "--splits", "splits", "--threads", "1", "--prefix", "region",
                                   "--force"], work)
    print("region %s of the VCF (%d sites) through its index: %.3f s" % (region, args.region_sites,
                                                                         seconds))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
