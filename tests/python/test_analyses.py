"""Every analysis of the package against the program's own files on the
example, cell by cell; the tree object's round trip; Ctrl-C in a child
interpreter; the program's refusals at the package's door; arrays."""
import math
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import flatrank

SOURCE = os.environ["FLATRANK_SOURCE_DIR"]
PROGRAM = os.environ["FLATRANK_BIN"]
EXAMPLE = os.path.join(SOURCE, "example")
INFILE = os.path.join(EXAMPLE, "infile")
TREE = os.path.join(EXAMPLE, "tree.nwk")
SWAPPED = os.path.join(EXAMPLE, "tree-swapped.nwk")


@pytest.fixture(scope="module")
def example():
    return flatrank.read_alignment(INFILE)


@pytest.fixture(scope="module")
def groups(tmp_path_factory):
    """A partition file of two loci and a species file of four species."""
    d = tmp_path_factory.mktemp("groups")
    (d / "loci.txt").write_text("DNA, first = 1-9000\nDNA, second = 9001-20000\n")
    (d / "species.txt").write_text("a: t1 t2\nb: t3 t4\nc: t5 t6\nd: t7 t8\n")
    (d / "some.nwk").write_text("((t1,t2),(t3,t6),(t5,t4));\n")
    return {"loci": str(d / "loci.txt"), "species": str(d / "species.txt"),
            "some": str(d / "some.nwk")}


def program(tmp_path, *args):
    """The program's run in tmp_path: its outputs' prefix."""
    prefix = str(tmp_path / "run")
    subprocess.run([PROGRAM] + [str(a) for a in args] + ["--prefix", prefix, "--force"],
                   check=True, capture_output=True)
    return prefix


def cells(path):
    return [line.split("\t") for line in open(path).read().splitlines()]


def as_printed(value):
    if value is None or isinstance(value, float) and math.isnan(value):
        return "NA"
    if isinstance(value, (float, np.floating)):
        return "%1.15f" % value
    return str(value)


def assert_same_table(frame, path):
    expected = cells(path)
    assert list(frame.columns) == expected[0]
    got = [[as_printed(v) for v in row] for row in frame.itertuples(index=False)]
    assert got == expected[1:]


def with_groups(args, groups):
    return [groups.get(a, a) for a in args]


@pytest.mark.parametrize("args, call", [
    (["--splits", os.path.join(EXAMPLE, "splitsfile"), "--rank", "3"],
     dict(splits=open(os.path.join(EXAMPLE, "splitsfile")).read().split("\n")[1:12], rank=3)),
    (["--tree", TREE, "--nni"], dict(tree=TREE, nni=True)),
    (["--tree", SWAPPED, "--nni", "--bootstrap", "20", "--seed", "3"],
     dict(tree=SWAPPED, nni=True, bootstrap=20, seed=3)),
    (["--tree", TREE, "--nni", "--bootstrap", "10", "--block", "50"],
     dict(tree=TREE, nni=True, bootstrap=10, block=50)),
    (["--tree", TREE, "--nni", "--bootstrap", "10", "--loci", "loci"],
     dict(tree=TREE, nni=True, bootstrap=10, loci="loci")),
    (["--all-splits"], dict(all_splits=True)),
    (["--tree", TREE], dict(tree=TREE)),
    (["--tree", "some", "--nni", "--labels", "all"], dict(tree="some", nni=True, labels="all")),
    (["--tree", SWAPPED, "--nni", "--statistic", "robust", "--bootstrap", "5"],
     dict(tree=SWAPPED, nni=True, statistic="robust", bootstrap=5)),
    # A part's splits are numbered as in the whole run, and write no tree.
    (["--all-splits", "--part", "3/7"], dict(all_splits=True, part=(3, 7))),
    (["--tree", SWAPPED, "--bootstrap", "6", "--part", "2/2", "--outgroup", "t1,t3"],
     dict(tree=SWAPPED, bootstrap=6, part=(2, 2), outgroup="t1,t3")),
])
def test_score_tables_are_the_programs(example, tmp_path, groups, args, call):
    prefix = program(tmp_path, "score", INFILE, *with_groups(args, groups))
    if "splits" in call:
        call["splits"] = [" ".join(line.split()[1:]) for line in call["splits"]]
    call = {k: groups.get(v, v) if isinstance(v, str) else v for k, v in call.items()}
    table = flatrank.score(example, threads=2, progress=False, **call)
    assert_same_table(table, prefix + ".scores.tsv")
    if "part" in call:
        assert table.attrs["tree"] is None and not os.path.exists(prefix + ".scored.nwk")
    elif "tree" in call:
        assert table.attrs["tree"].newick() == open(prefix + ".scored.nwk").read().strip()


@pytest.mark.parametrize("args, call", [
    (["--tree", TREE, "--nni", "--size", "2000", "--step", "1000", "--min-sites", "1500"],
     dict(tree=TREE, nni=True, size=2000, step=1000, min_sites=1500)),
    (["--tree", SWAPPED, "--nni", "--size", "5000", "--bootstrap", "10", "--block", "20"],
     dict(tree=SWAPPED, nni=True, size=5000, bootstrap=10, block=20)),
    (["--splits", os.path.join(EXAMPLE, "splitsfile"), "--size", "25", "--step", "3000",
      "--min-variable", "20"],
     dict(splits=["t1 t2", "t3 t4"], size=25, step=3000, min_variable=20)),
    (["--tree", TREE, "--size", "1000", "--region", "2500-7000"],
     dict(tree=TREE, size=1000, region=(2500, 7000))),
    (["--tree", TREE, "--nni", "--size", "3000", "--last-window"],
     dict(tree=TREE, nni=True, size=3000, last_window=True)),
    (["--tree", TREE, "--nni", "--loci", "loci"], dict(tree=TREE, nni=True, loci="loci")),
    (["--tree", SWAPPED, "--nni", "--size", "5000", "--min-sites", "4000", "--statistic", "robust"],
     dict(tree=SWAPPED, nni=True, size=5000, min_sites=4000, statistic="robust")),
])
def test_window_tables_are_the_programs(example, tmp_path, groups, args, call):
    prefix = program(tmp_path, "windows", INFILE, *with_groups(args, groups))
    call = {k: groups.get(v, v) if isinstance(v, str) else v for k, v in call.items()}
    table = flatrank.windows(example, threads=2, progress=False, **call)
    if "splits" in call:
        keep = ["start", "end", "sites", "constant", "t1,t2", "t3,t4"]
        expected = cells(prefix + ".scores.tsv")
        index = [expected[0].index(k) for k in keep]
        assert [[as_printed(v) for v in row] for row in table.itertuples(index=False)] == \
            [[row[i] for i in index] for row in expected[1:]]
        return
    assert_same_table(table, prefix + ".scores.tsv")
    assert_same_table(table.attrs["splits"], prefix + ".splits.tsv")


GENOME_VCF = (
    "##fileformat=VCFv4.2\n##contig=<ID=c1,length=50>\n##contig=<ID=c2,length=50>\n"
    '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\n"
    + "".join("c%d\t%d\t.\tA\tG\t.\tPASS\t.\tGT\t%s\n"
              % (1 + (i >= 6), i % 6 + 1, "\t".join("01"[(i * (t + 2)) % 3 == 0] + "|0"
                                                    for t in range(4)))
              for i in range(12)))


@pytest.fixture(scope="module")
def calls(tmp_path_factory):
    """The VCF above, bgzipped and indexed, and a splits file of a|b,c,d."""
    d = tmp_path_factory.mktemp("calls")
    (d / "calls.vcf").write_text(GENOME_VCF)
    subprocess.run(["bgzip", str(d / "calls.vcf")], check=True)
    subprocess.run(["tabix", "-p", "vcf", str(d / "calls.vcf.gz")], check=True)
    (d / "one.splits").write_text("a b\n")
    return {"vcf": str(d / "calls.vcf.gz"), "splits": str(d / "one.splits")}


@pytest.mark.parametrize("args, read, call", [
    (["--size", "2", "--step", "1", "--min-sites", "1"], {}, dict(size=2, step=1, min_sites=1)),
    (["--size", "3", "--min-sites", "1", "--last-window", "--region", "c2:1-4"], {},
     dict(size=3, min_sites=1, last_window=True, region="c2:1-4")),
    # A region without a site: the program reads it and the reach of its
    # last window as an alignment of no sites.
    (["--size", "5", "--min-sites", "1", "--region", "c2:20-40"],
     dict(region="c2:20-44", empty_region=True), dict(size=5, min_sites=1, region="c2:20-40")),
])
def test_windows_along_chromosomes_are_the_programs(tmp_path, calls, args, read, call):
    prefix = program(tmp_path, "windows", calls["vcf"], "--splits", calls["splits"], *args)
    aln = flatrank.read_alignment(calls["vcf"], **read)
    table = flatrank.windows(aln, ["a,b"], progress=False, **call)
    assert_same_table(table, prefix + ".scores.tsv")
    if read.get("empty_region"):
        with pytest.raises(flatrank.Error, match="no record of the region is a site"):
            flatrank.read_alignment(calls["vcf"], region=read["region"])


@pytest.mark.parametrize("args, call", [
    (["--statistic", "svd", "--bootstrap", "3"], dict(statistic="svd", bootstrap=3)),
    (["--bootstrap", "5", "--seed", "2", "--outgroup", "t1,t2"],
     dict(bootstrap=5, seed=2, outgroup=["t1", "t2"])),
    (["--quartets", "30", "--rank", "3", "--weight", "z", "--flattening", "scaled"],
     dict(quartets=30, rank=3, weight="z", flattening="scaled")),
    (["--quartets", "local", "--bootstrap", "3", "--block", "100"],
     dict(quartets="local", bootstrap=3, block=100)),
    (["--loci", "loci", "--bootstrap", "4", "--weight", "z"],
     dict(loci="loci", bootstrap=4, weight="z")),
    (["--species", "species", "--bootstrap", "3"], dict(species="species", bootstrap=3)),
    (["--starts", "1", "--seed", "5"], dict(starts=1, seed=5)),
    (["--starts", "7", "--quartets", "40", "--bootstrap", "2"],
     dict(starts=7, quartets=40, bootstrap=2)),
    (["--quartets", "all", "--bootstrap", "4", "--every-replicate"],
     dict(quartets="all", bootstrap=4, every_replicate=True)),
])
def test_trees_are_the_programs(example, tmp_path, groups, args, call):
    """The tree, and its log line for line but for what names the
    command, its outputs and its time."""
    prefix = program(tmp_path, "tree", INFILE, "--threads", "2", *with_groups(args, groups))
    call = {k: groups.get(v, v) if isinstance(v, str) else v for k, v in call.items()}
    built = flatrank.tree(example, threads=2, progress=False, **call)
    assert built.newick() == open(prefix + ".tree.nwk").read().strip()
    cli = [line for line in open(prefix + ".log").read().splitlines()
           if not line.startswith(("command:", "prefix:", "time", "tree.nwk digest:"))]
    assert [line for line in built.log.splitlines() if not line.startswith("time")] == cli


@pytest.fixture(scope="module")
def thin(tmp_path_factory, example):
    """Inputs that the program warns of: the example with t3 undetermined
    on its first 7000 sites, its first 3000 sites alone, a partition file
    of one locus, and the example as a folder of two loci."""
    d = tmp_path_factory.mktemp("thin")
    rows = ["".join(flatrank.CODES[c] for c in r) for r in np.asarray(example)]
    with open(d / "gappy.fa", "w") as f:
        for i, (name, row) in enumerate(zip(example.names, rows)):
            f.write(">%s\n%s\n" % (name, "N" * 7000 + row[7000:] if i == 2 else row))
    with open(d / "short.fa", "w") as f:
        f.writelines(">%s\n%s\n" % (name, row[:3000]) for name, row in zip(example.names, rows))
    (d / "one-locus.txt").write_text("whole = 1-20000\n")
    (d / "loci").mkdir()
    for k, (a, b) in enumerate(((0, 9000), (9000, 20000))):
        with open(d / "loci" / ("gene%d.fa" % k), "w") as f:
            f.writelines(">%s\n%s\n" % (n, row[a:b]) for n, row in zip(example.names, rows))
    return {k: str(d / v) for k, v in (("gappy", "gappy.fa"), ("short", "short.fa"),
                                       ("one", "one-locus.txt"), ("loci", "loci"))}


# The options' names as each names them.
OPTION_NAMES = (("--outgroup", "outgroup"), ("--loci", "loci"), ("--min-variable", "min_variable"))


def program_warnings(command, stderr):
    """The program's warnings (its option names as Python's), and its
    verdict without the tree's line."""
    head = "flatrank %s: warning: " % command
    texts = [line[len(head):] for line in stderr.splitlines() if line.startswith(head)]
    for cli, python in OPTION_NAMES:
        texts = [t.replace(cli + " ", python + " ") for t in texts]
    verdict = [line for line in stderr.splitlines()
               if line.startswith(("verdict:", "  edge "))]
    return texts, "".join(line + "\n" for line in verdict)


@pytest.mark.parametrize("command, path, args, call", [
    ("score", "gappy", ["--tree", TREE, "--nni"], dict(tree=TREE, nni=True)),
    ("windows", INFILE, ["--tree", SWAPPED, "--nni", "--size", "60", "--step", "2000"],
     dict(tree=SWAPPED, nni=True, size=60, step=2000)),
    ("tree", INFILE, ["--bootstrap", "3", "--loci", "one", "--outgroup", "t1,t3"],
     dict(bootstrap=3, loci="one", outgroup="t1,t3")),
    ("score", INFILE, ["--tree", SWAPPED, "--nni", "--bootstrap", "4", "--loci", "one",
                       "--outgroup", "t1,t2"],
     dict(tree=SWAPPED, nni=True, bootstrap=4, loci="one", outgroup=["t1", "t2"])),
    ("windows", "vcf", ["--splits", "splits", "--size", "3", "--min-sites", "1"],
     dict(splits=["a,b"], size=3, min_sites=1)),
    ("tree", "short", ["--bootstrap", "2"], dict(bootstrap=2)),
])
def test_the_programs_warnings_and_verdict_are_warned(tmp_path, thin, calls, command, path, args,
                                                      call):
    """Each warning and verdict of the program as a Python warning of its
    text; where an outgroup is no clade of the tree, the tree unrooted."""
    files = dict(thin, **calls)
    path = files.get(path, path)
    done = subprocess.run([PROGRAM, command, path] + [files.get(a, a) for a in args] +
                          ["--prefix", str(tmp_path / "run"), "--force"],
                          check=True, capture_output=True, text=True)
    texts, verdict = program_warnings(command, done.stderr)
    call = {k: files.get(v, v) if isinstance(v, str) else v for k, v in call.items()}
    with pytest.warns(flatrank.FlatrankWarning) as caught:
        got = getattr(flatrank, command)(flatrank.read_alignment(path), progress=False, **call)
    assert [str(w.message) for w in caught if w.category is flatrank.DataWarning] == texts
    # Python warns of a verdict that finds something: a contradicted edge,
    # or a short alignment.
    found = verdict and (not verdict.startswith("verdict: 0 of") or "median quartet" in verdict)
    warned = [str(w.message) for w in caught if w.category is flatrank.VerdictWarning]
    assert warned == ([verdict] if found else [])
    written = {"tree": ".tree.nwk", "score": ".scored.nwk"}.get(command)
    if written and "outgroup" in call:
        shown = got if command == "tree" else got.attrs["tree"]
        assert shown.newick() == open(str(tmp_path / "run") + written).read().strip()


@pytest.mark.parametrize("command, files, args, call", [
    ("tree", False, ["--bootstrap", "3", "--weight", "z"], dict(bootstrap=3, weight="z")),
    ("tree", True, ["--bootstrap", "3"], dict(bootstrap=3)),
    ("tree", False, ["--bootstrap", "3", "--block", "100"], dict(bootstrap=3, block=100)),
    ("score", False, ["--tree", SWAPPED, "--nni", "--bootstrap", "5"],
     dict(tree=SWAPPED, nni=True, bootstrap=5)),
])
def test_an_alignment_of_files_draws_its_loci_as_the_program(tmp_path, thin, command, files, args,
                                                             call):
    """Unless blocks are asked for, the files of an alignment read as one
    file per locus (a folder, or its files listed) are its loci, in the
    replicates and the tree's votes."""
    paths = sorted(os.path.join(thin["loci"], f) for f in os.listdir(thin["loci"])) if files \
        else [thin["loci"]]
    prefix = program(tmp_path, command, *paths, "--threads", "2", *args)
    aln = flatrank.read_alignment(paths if files else paths[0])
    got = getattr(flatrank, command)(aln, threads=2, progress=False, **call)
    if command == "tree":
        assert got.newick() == open(prefix + ".tree.nwk").read().strip()
        assert ("loci read: 2" in got.log.splitlines()) == ("block" not in call)
        assert "alignment: " + " ".join(paths) in got.log.splitlines()
    else:
        assert_same_table(got, prefix + ".scores.tsv")


def test_a_tree_round_trip(example, tmp_path):
    built = flatrank.tree(example, bootstrap=4, seed=3, threads=2, progress=False)
    assert built.taxa == example.names
    assert set(built.splits) == {frozenset(s) for s in (
        ("t1", "t2"), ("t3", "t4"), ("t5", "t6"), ("t7", "t8"), ("t5", "t6", "t7", "t8"))}
    for side in built.splits:
        other = frozenset(example.names) - side
        assert built.support(side) == built.support(other) == built.support(",".join(side)) == 1.0
    again = flatrank.Tree.from_newick(built.newick(), example)
    assert set(again.splits) == set(built.splits) and again.support(built.splits[0]) is None
    rooted = built.rooted(["t7", "t8"])
    assert rooted.newick(labels=False).startswith("((t8,t7),") or \
        rooted.newick(labels=False).startswith("((t7,t8),")
    assert rooted.support({"t5", "t6"}) == 1.0 and set(rooted.splits) == set(built.splits)
    (tmp_path / "t.nwk").write_text(rooted.newick())
    assert set(flatrank.read_tree(tmp_path / "t.nwk", example).splits) == set(built.splits)
    scored = flatrank.score(example, tree=built, nni=True, progress=False).attrs["tree"]
    assert scored.winner({"t1", "t2"}) == "tree" and scored.margin({"t1", "t2"}) > 0
    assert scored.score("t1,t2") == example.score("t1,t2")[0]
    with pytest.raises(flatrank.Error, match="t1,t3 is not a split of the tree"):
        built.support({"t1", "t3"})
    with pytest.raises(flatrank.Error, match="no edge of the tree built parts these taxa"):
        built.rooted(["t1", "t3"])


def test_trees_for_the_fields_libraries(example):
    built = flatrank.tree(example, bootstrap=2, progress=False)
    dendropy = pytest.importorskip("dendropy", reason="DendroPy (python3-dendropy) is not installed")
    d = built.to_dendropy()
    assert sorted(t.label for t in d.taxon_namespace) == example.names
    assert [n.label for n in d.internal_nodes() if n.label] == ["1.00"] * len(built.splits)
    ete3 = pytest.importorskip("ete3", reason="ETE 3 (python3-ete3) is not installed")
    e = built.to_ete3()
    assert sorted(e.get_leaf_names()) == example.names
    del dendropy, ete3


# The child installs Python's SIGINT handler itself: started from a job
# that ignores SIGINT (nohup, a background shell), it would inherit that
# and run the million replicates to the end.
INTERRUPTED = r"""
import signal, sys, time, flatrank
signal.signal(signal.SIGINT, signal.default_int_handler)
aln = flatrank.read_alignment(sys.argv[1])
print("ready", flush=True)
try:
    flatrank.tree(aln, bootstrap=10 ** 6, threads=2, progress=False)
except KeyboardInterrupt:
    print("interrupted %.6f" % time.monotonic(), flush=True)
print("%1.15f" % aln.score("t1,t2")[0], flush=True)
"""


def test_ctrl_c_stops_a_bootstrap_within_a_second():
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, INFILE], stdout=subprocess.PIPE,
                             text=True, env=os.environ)
    assert child.stdout.readline() == "ready\n"
    time.sleep(1.0)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    word, at = child.stdout.readline().split()
    assert word == "interrupted" and float(at) - sent < 1.0
    assert child.stdout.read() == "0.017563576234845\n"
    assert child.wait(timeout=30) == 0


def test_progress_reaches_the_total(example):
    seen = []
    flatrank.score(example, all_splits=True, bootstrap=3, threads=2,
                   progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (238, 238) and all(b >= a for (a, _), (b, _) in zip(seen, seen[1:]))


@pytest.mark.parametrize("call, message", [
    (lambda a: a.score([[]]), "split 1: the split has no taxa on its first side"),
    (lambda a: a.score(np.ones(8, dtype=bool)), "split 1: the split lists every taxon on one side"),
    (lambda a: a.score(np.zeros(8, dtype=bool)), "split 1: the split has no taxa on its first side"),
    (lambda a: a.score("t1,t2", rank=0), "rank: Value 0 not in range 1 to 2147483647"),
    (lambda a: a.score("t1,t2", rank=-1), "rank: Value -1 not in range 1 to 2147483647"),
    (lambda a: a.score("t1,t2", rank=2 ** 31), "rank: Value 2147483648 not in range 1 to 2147483647"),
    (lambda a: a.score("t1,t2", rank=2.5), "rank: Value 2.5 not in range 1 to 2147483647"),
    (lambda a: a.score("t1,t2", rank=17),
     "split 1: rank 17 is more than the 16 rows of the flattening of its side of 2 taxa, which "
     "leaves nothing to score"),
    (lambda a: a.score("t1,t2", threads=2 ** 31), "threads takes at most"),
    (lambda a: a.score([[0, 2 ** 31]]), "taxon index 2147483648 is outside 0 to 7"),
    (lambda a: a.score([[0, 9]]), "split 1: taxon index 9 is outside 0 to 7"),
    (lambda a: a.score("t1,tt2"), "split 't1,tt2': 'tt2' is not a taxon of the alignment (closest: 't2')"),
    (lambda a: a.score("t1,\udc80"), "a split holds '\\udc80', which is no character"),
    (lambda a: flatrank.score(a, "t1,t2", bootstrap=10, seed=-1),
     "the seed is a whole number from 0 to 2^64-1, not -1"),
    (lambda a: flatrank.score(a, "t1,t2", bootstrap=2 ** 62),
     "bootstrap: Value 4611686018427387904 not in range 2 to 1073741824"),
    (lambda a: flatrank.score(a, "t1,t2", bootstrap=1),
     "bootstrap: Value 1 not in range 2 to 1073741824"),
    (lambda a: flatrank.windows(a, "t1,t2", size=2 ** 40),
     "size: Value 1099511627776 not in range 1 to 2147483647"),
    (lambda a: flatrank.windows(a, "t1,t2", size=30000),
     "the window size 30000 is larger than the alignment's 20000 sites"),
    (lambda a: flatrank.windows(a, "t1,t2", size=100, min_sites=200),
     "min_sites 200 is larger than the window size 100"),
    (lambda a: flatrank.tree(a, quartets=0), "quartets takes auto, all, local or a count from 1 up, not 0"),
    (lambda a: flatrank.tree(a, rank=16), "rank: Value 16 not in range 1 to 15"),
    (lambda a: flatrank.tree(a, bootstrap=10 ** 9),
     "bootstrap 1000000000 needs at least"),
    (lambda a: flatrank.tree(a, outgroup=["t1", "frog"]), "outgroup: 'frog' is not a taxon"),
    (lambda a: flatrank.tree("a.fa"), "a.fa: "),
    (lambda a: flatrank.score(a, tree=os.path.join(SOURCE, "tests", "io", "data", "five.nwk")),
     os.path.join(SOURCE, "tests", "io", "data", "five.nwk") +
     ": line 1: the tree's leaf 'Anolis' is not a taxon of the alignment"),
    (lambda a: flatrank.tree(a, outgroup=a.names),
     "outgroup t1,t2,t3,t4,t5,t6,t7,t8 names every taxon of the tree built"),
    (lambda a: flatrank.tree(a, starts=0), "starts: Value 0 not in range 1 to 1000"),
    (lambda a: flatrank.tree(a, block=5), "block needs bootstrap"),
    (lambda a: flatrank.score(a, all_splits=True, part=(3, 2)),
     "part takes (I, N), two whole numbers from 1 with I <= N, not (3, 2)"),
    (lambda a: flatrank.score(a, all_splits=True, part="1/2"),
     "part takes (I, N), two whole numbers from 1 with I <= N, not '1/2'"),
    (lambda a: flatrank.score(a, tree=TREE, nni=True, part=(1, 2)), "part excludes nni"),
    (lambda a: flatrank.Alignment([("a", "ACGT"), ("b", "ACGÉ")]),
     "sequences: taxon 'b' holds 'É' at site 4, which is not a base code"),
    (lambda a: flatrank.Alignment(np.array([["AC", "GT"], ["AC", "GA"]])),
     "an array of characters holds strings of one letter, not <U2"),
    (lambda a: flatrank.Alignment(np.array([[0, 1], [2, 16]])),
     "an array of base codes holds 16, which is not a code (0 to 15)"),
    (lambda a: flatrank.Alignment(np.array([[0.5, 1.0]])),
     "an array of an alignment holds one-letter strings or base codes (0 to 15), not float64"),
])
def test_what_the_program_refuses_is_refused(example, call, message):
    with pytest.raises(flatrank.Error) as caught:
        call(example)
    assert str(caught.value).startswith(message)


def test_empty_inputs_give_empty_results(example):
    assert example.score([]).shape == (0,)
    assert flatrank.score(example, [], progress=False).shape[0] == 0
    assert flatrank.windows(example, [], size=5000, progress=False).shape == (4, 4)
    assert len(example[[], :]) == 0 and example[:, 5:5].sites == 0


def test_arrays_of_codes_and_characters(example):
    codes = np.asarray(example)
    assert codes.shape == (8, 20000) and codes.dtype == np.uint8
    letters = np.array(list(flatrank.CODES))[codes]
    for array in (codes, codes.astype(np.int64), letters, letters.astype("S1")):
        again = flatrank.Alignment(array, names=example.names)
        assert again.score("t1,t2").tolist() == example.score("t1,t2").tolist()
    part = example[["t3", "t1"], 100:200]
    assert (part.names, part.sites) == (["t3", "t1"], 100)
    assert (np.asarray(part) == codes[[2, 0], 100:200]).all()
    assert (np.asarray(example[1:3, ::7]) == codes[1:3, ::7]).all()
    assert (np.asarray(example[[True] * 4 + [False] * 4, [5, 1, 5]]) == codes[:4][:, [5, 1, 5]]).all()
    first = example[:, :4000]
    rows = ["".join(flatrank.CODES[c] for c in r) for r in codes[:, :4000]]
    assert first.score("t1,t2").tolist() == \
        flatrank.Alignment(list(zip(example.names, rows))).score("t1,t2").tolist()


def test_pictures_and_the_page_from_results(example, tmp_path):
    pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed")
    scan = flatrank.windows(example, tree=SWAPPED, nni=True, size=4000, progress=False)
    edges = flatrank.score(example, tree=SWAPPED, nni=True, bootstrap=5, progress=False)
    built = flatrank.tree(example, bootstrap=2, progress=False)
    assert len(flatrank.plot.windows(scan).axes) >= 5
    assert flatrank.plot.windows(scan, margins=True).axes
    assert flatrank.plot.scores(edges).axes
    page = flatrank.report([built, edges, scan], tmp_path / "page.html", title="swapped")
    text = open(page).read()
    assert "<title>swapped</title>" in text and "data:image/png;base64" in text


def test_the_stub_names_what_the_module_has():
    import ast
    stub = ast.parse(open(os.path.join(os.path.dirname(flatrank.__file__), "_flatrank.pyi")).read())
    named = {n.name for n in stub.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))} | \
        {n.target.id for n in stub.body if isinstance(n, ast.AnnAssign)}
    compiled = {k for k in dir(flatrank._flatrank) if not k.startswith("_")}
    assert named == compiled


def test_the_worked_example_runs(tmp_path):
    """The README's example end to end (its pictures, page and the
    program's runs take some 3 s)."""
    pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed")
    done = subprocess.run([sys.executable, os.path.join(EXAMPLE, "worked_example.py"),
                           str(tmp_path), PROGRAM], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith("the same numbers as the program's files\n")
    assert os.path.getsize(tmp_path / "edges.png") > 10000


def test_full_names_name_a_taxon_by_its_whole_line(tmp_path):
    (tmp_path / "d.fa").write_text(">a first\nACGT\n>b second\nACGA\n>c\nACTT\n>d\nTCGT\n")
    assert flatrank.read_alignment(tmp_path / "d.fa").names == ["a", "b", "c", "d"]
    assert flatrank.read_alignment(tmp_path / "d.fa", full_names=True).names[:2] == \
        ["a first", "b second"]
