#!/usr/bin/env python3
"""Compares what two builds write, case by case, before a change lands.

    scripts/compare-outputs.py [--base COMMIT] [--base-build DIR] [--new-build DIR]
                               [--only TEXT] [--keep DIR] [--list]

Builds BASE (default: main) in a temporary git worktree and the working
tree as release builds (or takes the builds given: directories holding a
built `flatrank`), then runs both programs on the same inputs: the classic
program in a directory with infile and splitsfile, at several ranks, on
windows, with gaps and ambiguity codes; and the subcommands (score, windows,
tree) with their main options, and plot on the tests' tables.  For each case it compares the exit status,
standard output, standard error and every file written:
  - identical: byte for byte (logs: but for the lines that name the command,
    the run's time and the digests of the other outputs);
  - same old columns: a table whose every column of the base's is there,
    cell for cell, with new columns beside them; its log holds every line of
    the base's log;
  - different: anything else, with the first differing lines.
Cases of inputs that the base may not read (VCF, MAF, loci) are run by the
new build twice: each is "stable" when both runs end alike with the
same outputs and every table, bedGraph and BED file is well-formed (a
header, then rows of as many non-empty cells), else "unstable" or
"malformed", which count as differences; and when the base reads a VCF,
by the base too, compared with the new build's run as the other cases.
Exits 1 when any case differs.  Not a test: a change that means to change
an output shows it here, and its author says so.
"""
import argparse
import difflib
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(ROOT, "example")
# Log lines that differ between any two runs of the same analysis.
VOLATILE = re.compile(r"^(command|version|time[^:]*):")


def build(source, build_dir):
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    jobs = str(min(8, os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "flatrank"],
                   check=True, stdout=subprocess.DEVNULL)
    return build_dir


def read_rows(path):
    """The example's PHYLIP rows as (name, sequence)."""
    with open(path) as f:
        lines = f.read().split("\n")
    rows = []
    for line in lines[1:]:
        if line.strip():
            name, seq = line.split()
            rows.append((name, seq))
    return rows


def write_phylip(path, rows):
    with open(path, "w") as f:
        f.write("%d %d\n" % (len(rows), len(rows[0][1])))
        for name, seq in rows:
            f.write("%-10s %s\n" % (name, seq))


def write_fasta(path, rows):
    with open(path, "w") as f:
        for name, seq in rows:
            f.write(">%s\n%s\n" % (name, seq))


def gappy(rows):
    """The example with gaps, N and ambiguity codes at fixed places: every
    97th site of taxon 2 a gap, every 131st of taxon 5 an N, every 89th of
    taxon 7 an R or Y, and sites 4001-4600 of taxon 3 missing."""
    out = []
    for i, (name, seq) in enumerate(rows):
        s = list(seq)
        for j in range(len(s)):
            if i == 1 and j % 97 == 0:
                s[j] = "-"
            if i == 4 and j % 131 == 0:
                s[j] = "N"
            if i == 6 and j % 89 == 0:
                s[j] = "R" if s[j] in "AG" else "Y"
            if i == 2 and 4000 <= j < 4600:
                s[j] = "?"
        out.append((name, "".join(s)))
    return out


def make_data(data):
    rows = read_rows(os.path.join(EXAMPLE, "infile"))
    shutil.copy(os.path.join(EXAMPLE, "infile"), os.path.join(data, "example.phy"))
    write_phylip(os.path.join(data, "gappy.phy"), gappy(rows))
    write_fasta(os.path.join(data, "example.fa"), rows)
    # 60 sites: quartets of few distinct patterns, whose flattenings have rank 10 or less.
    write_fasta(os.path.join(data, "short.fa"), [(name, seq[:60]) for name, seq in rows])
    with open(os.path.join(data, "example.fa"), "rb") as f, \
            gzip.open(os.path.join(data, "example.fa.gz"), "wb") as out:
        out.write(f.read())
    # t9 a copy of t3 and t10 of t7: the tree restores them as cherries.
    write_fasta(os.path.join(data, "identical.fa"), rows + [("t9", rows[2][1]), ("t10", rows[6][1])])
    # Names of two words: the first alone, or the whole line with --full-names.
    write_fasta(os.path.join(data, "described.fa"),
                [("%s sample%d" % (name, i + 1), seq) for i, (name, seq) in enumerate(rows)])
    for name in ("splitsfile", "tree.nwk", "tree-swapped.nwk"):
        shutil.copy(os.path.join(EXAMPLE, name), os.path.join(data, name))
    for name in ("edges.scores.tsv", "edges.splits.tsv", "tree.scores.tsv"):
        shutil.copy(os.path.join(ROOT, "tests", "plot", "data", name), os.path.join(data, name))
    with open(os.path.join(data, "named.splits"), "w") as f:
        f.write("t1,t2\nt3 t4\nt1,t3\nt2,t5,t6\nt1,t2,t3,t4\n")
    with open(os.path.join(data, "one.splitsfile"), "w") as f:
        f.write("1\n4  1 2 3 4\n")
    with open(os.path.join(data, "unknown.splits"), "w") as f:
        f.write("t1,t2\nt1,x9\n")
    with open(os.path.join(data, "some-taxa.nwk"), "w") as f:
        f.write("((t1,t2),(t3,t4),(t5,t6));\n")
    with open(os.path.join(data, "unclosed.nwk"), "w") as f:
        f.write("(t1,t2,(t3,t4),((t5,t6),(t7,t8));\n")
    with open(os.path.join(data, "species.txt"), "w") as f:
        f.write("A: t1 t2\nB: t3 t4\nC: t5 t6\nD: t7 t8\n")
    with open(os.path.join(data, "star.nwk"), "w") as f:
        f.write("((t1,t2,t3),(t4,t5),(t6,t7,t8));\n")
    with open(os.path.join(data, "loci.txt"), "w") as f:
        f.write("".join("locus%d = %d-%d\n" % (k + 1, 2000 * k + 1, 2000 * (k + 1))
                        for k in range(10)))
    with open(os.path.join(data, "one-locus.txt"), "w") as f:
        f.write("whole = 1-20000\n")
    with open(os.path.join(data, "species.txt"), "w") as f:
        f.write("a: t1 t2\nb: t3 t4\nc: t5 t6\nd: t7 t8\n")
    write_genome_files(data, rows)


def write_genome_files(data, rows):
    """The example's rows as genome files: an all-sites VCF (bgzipped and
    indexed) and a MAF of reference t1 on chr1 (sites 1-12000) and chr2
    (12001-20000; the VCF header gives chr2 10000 positions, so that
    chr2:8001-10000 holds no site), four FASTA loci, and a gVCF block."""
    names = [n for n, _ in rows]
    cut = 12000
    pieces = (("chr1", 0, cut), ("chr2", cut, len(rows[0][1])))
    with open(os.path.join(data, "genome.vcf"), "w") as f:
        f.write("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%d>\n##contig=<ID=chr2,"
                "length=10000>\n" % cut)
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t%s\n" % "\t".join(names))
        for chrom, a, b in pieces:
            for s in range(a, b):
                column = [seq[s] for _, seq in rows]
                alleles = [column[0]] + sorted(set(column) - {column[0]})
                number = {c: str(i) for i, c in enumerate(alleles)}
                f.write("%s\t%d\t.\t%s\t%s\t.\tPASS\t.\tGT\t%s\n" % (
                    chrom, s - a + 1, alleles[0], ",".join(alleles[1:]) or ".",
                    "\t".join(number[c] + "|" + number[c] for c in column)))
    subprocess.run(["bgzip", "-f", os.path.join(data, "genome.vcf")], check=True)
    subprocess.run(["tabix", "-f", "-p", "vcf", os.path.join(data, "genome.vcf.gz")], check=True)
    with open(os.path.join(data, "genome.maf"), "w") as f:
        f.write("##maf version=1\n\n")
        for chrom, a, b in pieces:
            for at in range(a, b, 1000):
                f.write("a score=0\n")
                for name, seq in rows:
                    f.write("s %s.%s %d 1000 + %d %s\n" % (name, chrom, at - a, b - a,
                                                          seq[at:at + 1000]))
                f.write("\n")
    os.makedirs(os.path.join(data, "loci"))
    for k in range(4):
        write_fasta(os.path.join(data, "loci", "gene%d.fa" % (k + 1)),
                    [(n, seq[5000 * k:5000 * (k + 1)]) for n, seq in rows])
    with open(os.path.join(data, "blocks.g.vcf"), "w") as f:
        f.write("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=100>\n"
                '##INFO=<ID=END,Number=1,Type=Integer,Description="end">\n'
                '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
                "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t%s\n"
                "chr1\t1\t.\tA\t<NON_REF>\t.\tPASS\tEND=100\tGT\t%s\n"
                % ("\t".join(names), "\t".join("0/0" for _ in names)))
    write_varied_vcf(os.path.join(data, "calls.vcf"), rows, 3000)
    # The same records bgzipped, with CRLF line ends: their lines are split
    # in the decompressed blocks, records running over from block to block.
    with open(os.path.join(data, "calls.vcf"), "rb") as f:
        crlf = f.read().replace(b"\n", b"\r\n")
    with open(os.path.join(data, "calls.crlf.vcf.gz"), "wb") as out:
        subprocess.run(["bgzip", "-c"], input=crlf, stdout=out, check=True)


def write_varied_vcf(path, rows, sites):
    """The example's first sites as a VCF whose records take turns at every
    form the reader meets: more FORMAT keys, INFO keys, missing and unphased
    calls, a haploid one, filters defined and not, an allele beyond ALT, an
    indel before the SNP at its position."""
    names = [n for n, _ in rows]
    with open(path, "w") as f:
        f.write("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%d>\n" % sites)
        f.write('##FILTER=<ID=q10,Description="low">\n'
                '##INFO=<ID=DP,Number=1,Type=Integer,Description="depth">\n'
                '##INFO=<ID=AF,Number=A,Type=Float,Description="frequency">\n'
                '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
                '##FORMAT=<ID=DP,Number=1,Type=Integer,Description="depth">\n'
                '##FORMAT=<ID=GQ,Number=1,Type=Float,Description="quality">\n')
        f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t%s\n"
                % "\t".join(names))
        for s in range(sites):
            column = [seq[s] for _, seq in rows]
            alleles = [column[0]] + sorted(set(column) - {column[0]})
            calls = ["%d|%d" % (alleles.index(c), alleles.index(c)) for c in column]
            kind = s % 10
            form, info, filt = "GT", ".", "PASS"
            if kind == 0:
                form, calls = "GT:DP", [c.replace("|", "/") + ":7" for c in calls]
            elif kind == 1:
                info = "DP=12;AF=0.5"
            elif kind == 2:
                calls[0], calls[1] = "./.", calls[1][0]
            elif kind in (3, 4):
                filt = "q10" if kind == 3 else "lowq"
            elif kind == 5:
                calls[0] = "0/5"
            elif kind == 6:
                calls[0] = "0/%d" % (len(alleles) - 1)
            elif kind == 7:
                form, calls = "GT:GQ", [c + ":35.5" for c in calls]
            elif kind == 8:
                f.write("chr1\t%d\t.\t%sA\t%s\t.\tPASS\t.\tGT\t%s\n"
                        % (s + 1, alleles[0], alleles[0], "\t".join("0/1" for _ in names)))
            f.write("chr1\t%d\t.\t%s\t%s\t.\t%s\t%s\t%s\t%s\n" % (
                s + 1, alleles[0], ",".join(alleles[1:]) or ".", filt, info, form,
                "\t".join(calls)))


def new_cases():
    """Label, the exit status expected and the arguments of the cases that
    the new build alone runs."""
    tree = ["--tree", "DATA/tree.nwk"]
    return [
        ("new: score VCF tree nni", 0, ["score", "DATA/genome.vcf.gz"] + tree + ["--nni"]),
        ("new: windows VCF tracks", 0,
         ["windows", "DATA/genome.vcf.gz"] + tree + ["--nni", "--size", "2000", "--step", "1000",
                                                    "--last-window", "--bedgraph", "--bed"]),
        ("new: windows VCF region without a site", 0,
         ["windows", "DATA/genome.vcf.gz", "--splits", "DATA/named.splits", "--size", "500",
          "--region", "chr2:8001-10000"]),
        ("new: windows MAF", 0,
         ["windows", "DATA/genome.maf", "--splits", "DATA/named.splits", "--size", "2000"]),
        ("new: tree MAF region", 0, ["tree", "DATA/genome.maf", "--region", "chr1:1-8000"]),
        ("new: tree loci bootstrap", 0, ["tree", "DATA/loci", "--bootstrap", "5"]),
        ("new: score loci bootstrap", 0,
         ["score", "DATA/loci"] + tree + ["--nni", "--bootstrap", "5"]),
        ("new: windows per locus", 0,
         ["windows", "DATA/loci", "--splits", "DATA/named.splits", "--bed"]),
        ("new: gVCF block refused", 1, ["score", "DATA/blocks.g.vcf", "--splits",
                                        "DATA/named.splits"]),
        ("new: score several files as loci", 0,
         ["score", "DATA/loci/gene1.fa", "DATA/loci/gene2.fa", "DATA/loci/gene3.fa", "--splits",
          "DATA/named.splits"]),
        ("new: tree VCF haplotypes", 0,
         ["tree", "DATA/genome.vcf.gz", "--haplotypes", "--region", "chr1:1-4000"]),
        ("new: score VCF of every form of record", 0,
         ["score", "DATA/calls.vcf", "--splits", "DATA/named.splits"]),
        ("new: score VCF of every form, all records", 0,
         ["score", "DATA/calls.vcf", "--splits", "DATA/named.splits", "--all-records"]),
        ("new: score bgzipped CRLF VCF of every form of record", 0,
         ["score", "DATA/calls.crlf.vcf.gz", "--splits", "DATA/named.splits"]),
        ("new: tree VCF of every form, haplotypes", 0,
         ["tree", "DATA/calls.vcf", "--haplotypes"]),
        ("new: windows MAF reference", 0,
         ["windows", "DATA/genome.maf", "--reference", "t2", "--splits", "DATA/named.splits",
          "--size", "2000"]),
    ]


def malformed(name, text):
    """Why a table or track file is not well-formed, or None."""
    lines = [l for l in text.decode("utf-8", "replace").split("\n") if l]
    if name.endswith(".bedgraph") or name.endswith(".bed"):
        rows = [l.split("\t") for l in lines if not l.startswith("track")]
        width = 4 if name.endswith(".bedgraph") else None
        for r, cells in enumerate(rows):
            if len(cells) < 4 or (width and len(cells) != width) or "" in cells:
                return "line %d: %s" % (r + 1, "\t".join(cells))
        return None
    if not lines:
        return "no header"
    width = len(lines[0].split("\t"))
    for r, line in enumerate(lines[1:]):
        cells = line.split("\t")
        if len(cells) != width or "" in cells:
            return "row %d has %d cells, the header %d" % (r + 1, len(cells), width)
    return None


def check_new_case(first, second, status, data):
    """('stable'|'unstable'|'malformed', details) of two runs of one case."""
    if first[0] != status:
        return "malformed", ["status %d, expected %d: %s" % (first[0], status,
                                                            first[2].decode()[:300])]
    verdict, details = compare(first, second, data)
    if verdict != "identical":
        return "unstable", details
    if status != 0:
        lines = first[2].decode().rstrip("\n").split("\n")
        if len(lines) != 1 or first[3]:
            return "malformed", ["a failure of %d lines with %d files written" % (
                len(lines), len(first[3]))]
        return "stable", []
    for name, text in first[3].items():
        if name.endswith((".tsv", ".bedgraph", ".bed")):
            why = malformed(name, text)
            if why:
                return "malformed", ["%s: %s" % (name, why)]
    return "stable", []


def cases():
    """Label, the files the case's directory holds (classic runs), and the
    arguments; DATA/ stands for the data directory."""
    classic_plain = {"infile": "example.phy", "splitsfile": "splitsfile"}
    classic_gappy = {"infile": "gappy.phy", "splitsfile": "splitsfile"}
    classic_one = {"infile": "example.phy", "splitsfile": "one.splitsfile"}
    classic_one_gappy = {"infile": "gappy.phy", "splitsfile": "one.splitsfile"}
    tree = ["--tree", "DATA/tree.nwk"]
    swapped = ["--tree", "DATA/tree-swapped.nwk"]
    return [
        ("classic rank 4", classic_plain, []),
        ("classic rank 3", classic_plain, ["-r3"]),
        ("classic rank 2", classic_plain, ["-r2"]),
        ("classic windows", classic_one, ["-s", "-w2000", "-o1000", "-m500"]),
        ("classic windows rank 3", classic_one, ["-s", "-w3000", "-o3000", "-m1000", "-r3"]),
        ("classic windows of several splits", classic_plain, ["-s", "-w2000", "-o1000", "-m500"]),
        ("classic gaps and ambiguity codes", classic_gappy, []),
        ("classic windows with gaps", classic_one_gappy, ["-s", "-w1000", "-o500", "-m900"]),
        ("classic no infile", {}, []),
        ("score splits", None, ["score", "DATA/example.fa", "--splits", "DATA/named.splits"]),
        ("score gzip FASTA threads", None, ["score", "DATA/example.fa.gz", "--splits",
                                            "DATA/named.splits", "--threads", "2"]),
        ("score splits rank 3 gappy", None, ["score", "DATA/gappy.phy", "--splits",
                                             "DATA/splitsfile", "--rank", "3"]),
        ("score tree nni", None, ["score", "DATA/example.phy"] + tree + ["--nni"]),
        ("score swapped tree nni outgroup", None,
         ["score", "DATA/example.phy"] + swapped + ["--nni", "--outgroup", "t7,t8"]),
        ("score all splits", None, ["score", "DATA/example.phy", "--all-splits"]),
        ("score swapped tree nni statistic robust", None,
         ["score", "DATA/example.phy"] + swapped + ["--nni", "--statistic", "robust"]),
        ("score bootstrap threads", None,
         ["score", "DATA/example.phy"] + tree + ["--nni", "--bootstrap", "20", "--threads", "3"]),
        ("score bootstrap blocks", None,
         ["score", "DATA/gappy.phy", "--splits", "DATA/splitsfile", "--bootstrap", "10",
          "--block", "50"]),
        ("score bootstrap loci", None,
         ["score", "DATA/example.phy"] + tree + ["--bootstrap", "10", "--loci", "DATA/loci.txt"]),
        ("score part", None, ["score", "DATA/example.phy", "--splits", "DATA/splitsfile",
                              "--part", "2/3"]),
        ("score last of 2^58 parts", None,
         ["score", "DATA/example.phy", "--all-splits", "--part",
          "288230376151711744/288230376151711744"]),
        ("windows tree nni", None,
         ["windows", "DATA/example.phy"] + swapped + ["--nni", "--size", "2000", "--step", "1000"]),
        ("windows tree nni statistic robust", None,
         ["windows", "DATA/gappy.phy"] + swapped + ["--nni", "--size", "1500", "--statistic",
                                                    "robust"]),
        ("windows gappy splits", None,
         ["windows", "DATA/gappy.phy", "--splits", "DATA/splitsfile", "--size", "1500"]),
        ("windows bootstrap blocks threads", None,
         ["windows", "DATA/example.phy"] + tree + ["--nni", "--size", "5000", "--bootstrap",
                                                   "10", "--block", "20", "--threads", "2"]),
        ("windows region", None,
         ["windows", "DATA/example.phy", "--splits", "DATA/splitsfile", "--size", "1000",
          "--region", "5001-12000"]),
        ("tree", None, ["tree", "DATA/example.phy"]),
        ("tree gappy", None, ["tree", "DATA/gappy.phy"]),
        ("tree statistic svd", None, ["tree", "DATA/gappy.phy", "--statistic", "svd"]),
        ("tree statistic robust", None, ["tree", "DATA/gappy.phy", "--statistic", "robust"]),
        ("tree statistic robust short", None, ["tree", "DATA/short.fa", "--statistic", "robust"]),
        ("tree bootstrap threads", None,
         ["tree", "DATA/example.fa", "--bootstrap", "10", "--threads", "3", "--outgroup",
          "t7,t8"]),
        ("tree quartets all", None, ["tree", "DATA/example.phy", "--quartets", "all"]),
        ("tree species", None, ["tree", "DATA/gappy.phy", "--species", "DATA/species.txt",
                                "--weight", "z"]),
        ("tree bootstrap statistic robust weight z", None,
         ["tree", "DATA/gappy.phy", "--statistic", "robust", "--weight", "z", "--bootstrap", "10",
          "--threads", "2"]),
        ("tree bootstrap loci", None,
         ["tree", "DATA/example.phy", "--bootstrap", "10", "--loci", "DATA/loci.txt"]),
        ("tree bootstrap blocks threads", None,
         ["tree", "DATA/gappy.phy", "--bootstrap", "10", "--block", "50", "--threads", "2"]),
        ("tree local quartets", None, ["tree", "DATA/gappy.phy", "--quartets", "local"]),
        ("tree identical sequences", None,
         ["tree", "DATA/identical.fa", "--bootstrap", "10", "--outgroup", "t1,t2"]),
        ("tree species outgroup", None,
         ["tree", "DATA/gappy.phy", "--species", "DATA/species.txt", "--bootstrap", "5",
          "--outgroup", "d"]),
        ("tree outgroup no clade single locus", None,
         ["tree", "DATA/gappy.phy", "--outgroup", "t1,t3", "--bootstrap", "3", "--loci",
          "DATA/one-locus.txt"]),
        ("score bootstrap single locus", None,
         ["score", "DATA/example.phy"] + swapped + ["--nni", "--bootstrap", "5", "--loci",
                                                    "DATA/one-locus.txt"]),
        ("score tree labels all", None,
         ["score", "DATA/example.phy"] + tree + ["--nni", "--bootstrap", "10", "--labels", "all"]),
        ("score tree of some taxa", None,
         ["score", "DATA/example.phy", "--tree", "DATA/some-taxa.nwk", "--nni"]),
        ("score outgroup no clade", None,
         ["score", "DATA/example.phy"] + tree + ["--outgroup", "t1,t3"]),
        ("score tree not closed", None,
         ["score", "DATA/example.phy", "--tree", "DATA/unclosed.nwk"]),
        ("windows thin windows without scores", None,
         ["windows", "DATA/example.phy"] + tree + ["--nni", "--size", "60", "--step", "2000",
                                                   "--min-variable", "30", "--bootstrap", "5"]),
        ("score rank beyond a flattening", None,
         ["score", "DATA/example.phy", "--splits", "DATA/splitsfile", "--rank", "17"]),
        ("tree block 0 refused", None,
         ["tree", "DATA/example.phy", "--bootstrap", "3", "--block", "0"]),
        ("score tree nni multifurcation", None,
         ["score", "DATA/example.phy", "--tree", "DATA/star.nwk", "--nni"]),
        ("version", None, ["--version"]),
        ("plot window table of edges", None, ["plot", "DATA/edges.scores.tsv", "-o", "p.png"]),
        ("plot score table of a tree", None, ["plot", "DATA/tree.scores.tsv", "-o", "p.png"]),
        ("plot of what is no table", None, ["plot", "DATA/splitsfile", "-o", "p.png"]),
        ("unknown option", None, ["score", "DATA/example.phy", "--tre", "DATA/tree.nwk"]),
        ("unknown option after a flag", None,
         ["score", "DATA/example.phy", "--tree", "DATA/tree.nwk", "--nni", "--species", "x"]),
        ("unknown taxon", None, ["score", "DATA/example.phy", "--splits", "DATA/unknown.splits"]),
        ("tree first words of names", None, ["tree", "DATA/described.fa"]),
        ("tree full names", None, ["tree", "DATA/described.fa", "--full-names"]),
    ] + [("help of " + word, None, [word, "--help"])
         for word in ("score", "windows", "merge", "tree", "plot", "report")]


def run_case(program, work, data, case):
    label, classic_files, args = case
    os.makedirs(work)
    if classic_files is not None:
        for name, source in classic_files.items():
            shutil.copy(os.path.join(data, source), os.path.join(work, name))
        before = set(os.listdir(work))
    else:
        before = set()
        # The drawings name their one output with -o.
        args = args + ([] if args[0] in ("plot", "report") else ["--prefix", "out"])
    argv = [program] + [a.replace("DATA/", data + "/") for a in args]
    res = subprocess.run(argv, cwd=work, capture_output=True, timeout=600)
    files = {}
    for name in sorted(set(os.listdir(work)) - before | ({"scoresfile"} & set(os.listdir(work)))):
        with open(os.path.join(work, name), "rb") as f:
            files[name] = f.read()
    return res.returncode, res.stdout, res.stderr, files


def masked(text, data):
    lines = text.decode("utf-8", "replace").replace(data, "DATA").split("\n")
    return [l for l in lines if not VOLATILE.match(l) and " digest: " not in l]


def compare_table(old, new):
    """None when new keeps every column of old cell for cell, else why not."""
    o = [l.split("\t") for l in old.decode().rstrip("\n").split("\n")]
    n = [l.split("\t") for l in new.decode().rstrip("\n").split("\n")]
    if len(o) != len(n):
        return "rows %d -> %d" % (len(o), len(n))
    where = {}
    for c, name in enumerate(o[0]):
        if name not in n[0]:
            return "column %s is gone" % name
        where[c] = n[0].index(name)
    for r in range(1, len(o)):
        for c, m in where.items():
            if o[r][c] != n[r][m]:
                return "row %d, column %s: %s -> %s" % (r, o[0][c], o[r][c], n[r][m])
    added = [name for name in n[0] if name not in o[0]]
    return "" if not added else "+" + ",".join(added)


def compare(base, new, data):
    """('identical'|'same old columns'|'different', details)."""
    details = []
    verdict = "identical"
    for what, a, b in (("status", base[0], new[0]), ("stdout", base[1], new[1]),
                       ("stderr", base[2], new[2])):
        if what == "status":
            if a != b:
                return "different", ["status %d -> %d" % (a, b)]
            continue
        ma, mb = masked(a, data), masked(b, data)
        if ma != mb:
            added_only = all(l in mb for l in ma)
            verdict = "same old columns" if added_only and verdict != "different" else "different"
            details += ["%s: %s" % (what, l) for l in
                        list(difflib.unified_diff(ma, mb, lineterm="", n=0))[2:8]]
    names = sorted(set(base[3]) | set(new[3]))
    for name in names:
        a, b = base[3].get(name), new[3].get(name)
        if a is None or b is None:
            verdict = "different"
            details.append("%s: %s" % (name, "new file" if a is None else "missing"))
            continue
        if name.endswith(".log"):
            ma, mb = masked(a, data), masked(b, data)
            if ma != mb:
                if all(l in mb for l in ma):
                    verdict = verdict if verdict == "different" else "same old columns"
                    details.append("%s: lines added: %s" % (name, "; ".join(
                        l for l in mb if l not in ma)[:300]))
                else:
                    verdict = "different"
                    details += ["%s: %s" % (name, l) for l in
                                list(difflib.unified_diff(ma, mb, lineterm="", n=0))[2:8]]
        elif a != b:
            why = compare_table(a, b) if name.endswith(".tsv") else "bytes differ"
            if why is not None and why.startswith("+"):
                verdict = verdict if verdict == "different" else "same old columns"
                details.append("%s: new columns %s" % (name, why[1:]))
            else:
                verdict = "different"
                details.append("%s: %s" % (name, why))
    return verdict, details


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", default="main")
    parser.add_argument("--base-build", help="a build directory of the base holding flatrank")
    parser.add_argument("--new-build", help="a build directory of the new tree holding flatrank")
    parser.add_argument("--only", default="", help="only the cases whose label holds this text")
    parser.add_argument("--keep", help="keep the cases' directories here")
    parser.add_argument("--list", action="store_true", help="list the cases and stop")
    args = parser.parse_args()
    if args.list:
        for case in cases() + new_cases():
            print(case[0])
        return 0
    tmp = tempfile.mkdtemp(prefix="flatrank-compare-")
    tree = os.path.join(tmp, "base-tree")
    try:
        base = args.base_build and os.path.abspath(args.base_build)
        if not base:
            subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", "-q", tree,
                            args.base], check=True)
            base = build(tree, os.path.join(tmp, "build-base"))
        new = os.path.abspath(args.new_build) if args.new_build else \
            build(ROOT, os.path.join(tmp, "build-new"))
        data = os.path.join(tmp, "data")
        os.makedirs(data)
        make_data(data)
        work = args.keep or os.path.join(tmp, "work")
        failed = 0
        print("base %s (%s) against %s" % (args.base, base, new))
        for k, case in enumerate(cases()):
            if args.only and args.only not in case[0]:
                continue
            outs = [run_case(os.path.join(b, "flatrank"), os.path.join(work, "%02d-%s" % (k, side)),
                             data, case) for side, b in (("base", base), ("new", new))]
            verdict, details = compare(outs[0], outs[1], data)
            failed += verdict == "different"
            print("%-40s %s" % (case[0], verdict))
            for line in details:
                print("    " + line)
        probe = ("probe", None, ["score", "DATA/genome.vcf.gz", "--splits", "DATA/named.splits"])
        base_reads = run_case(os.path.join(base, "flatrank"), os.path.join(work, "probe"), data,
                              probe)[0] == 0
        for k, (label, status, args_) in enumerate(new_cases()):
            if args.only and args.only not in label:
                continue
            case = (label, None, args_)
            runs = [run_case(os.path.join(new, "flatrank"),
                             os.path.join(work, "n%02d-%d" % (k, i)), data, case) for i in (1, 2)]
            verdict, details = check_new_case(runs[0], runs[1], status, data)
            if verdict == "stable" and base_reads:
                old = run_case(os.path.join(base, "flatrank"), os.path.join(work, "n%02d-base" % k),
                               data, case)
                verdict, details = compare(old, runs[0], data)
                failed += verdict == "different"
                print("%-40s %s" % (label, verdict))
            else:
                failed += verdict != "stable"
                print("%-40s new only, %s" % (label, verdict))
            for line in details:
                print("    " + line)
        print("%d case(s) different" % failed)
        return 1 if failed else 0
    finally:
        if not args.base_build:
            subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", tree],
                           stderr=subprocess.DEVNULL)
        if not args.keep:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
