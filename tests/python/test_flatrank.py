"""The Python package: every alignment format, every form of a split, the
program's scores to the last digit and the dense SVD's to 1e-12, windows
with NA, the tree, and the program's messages as flatrank.Error."""
import os
import subprocess
import sys

import numpy as np
import pytest
import scipy.linalg

import flatrank

SOURCE = os.environ["FLATRANK_SOURCE_DIR"]
PROGRAM = os.environ["FLATRANK_BIN"]
EXAMPLE = os.path.join(SOURCE, "example")
IO_DATA = os.path.join(SOURCE, "tests", "io", "data")


@pytest.fixture(scope="module")
def example():
    return flatrank.read_alignment(os.path.join(EXAMPLE, "infile"))


def classic_splits():
    words = open(os.path.join(EXAMPLE, "splitsfile")).read().split()
    count, at, splits = int(words[0]), 1, []
    for _ in range(count):
        k = int(words[at])
        splits.append([int(t) - 1 for t in words[at + 1:at + 1 + k]])
        at += 1 + k
    return splits


@pytest.mark.parametrize("name", ["five.fasta", "five.fasta.gz", "five.phy",
                                  "five_interleaved.phy", "five.nex"])
def test_every_format_reads_the_same_alignment(name):
    aln = flatrank.read_alignment(os.path.join(IO_DATA, name))
    reference = flatrank.read_alignment(os.path.join(IO_DATA, "five.phy"))
    assert (aln.names, aln.sites) == (reference.names, reference.sites)
    assert aln.score(["Anolis,Bombina"]).tolist() == reference.score(["Anolis,Bombina"]).tolist()


def test_splits_in_every_form_score_the_same(example):
    mask = np.zeros(example.taxa, dtype=bool)
    mask[[0, 1]] = True
    forms = ["t1,t2", "1 2", "t1 t2|t3,t4,t5,t6,t7,t8", [0, 1], np.array([0, 1]), mask,
             [True, True, False, False, False, False, False, False]]
    scores = example.score(forms)
    assert len(set(scores.tolist())) == 1
    assert example.score("t1,t2").tolist() == scores[:1].tolist()


def test_scores_are_the_programs_to_the_last_digit(example, tmp_path):
    for name in ("infile", "splitsfile"):
        os.symlink(os.path.join(EXAMPLE, name), tmp_path / name)
    subprocess.run([PROGRAM, "-r3"], cwd=tmp_path, check=True, capture_output=True)
    splits = classic_splits()
    lines = ["%d" % len(splits)] + ["%d %1.15f" % (len(s), v)
                                    for s, v in zip(splits, example.score(splits, rank=3, threads=2))]
    assert (tmp_path / "scoresfile").read_text() == "\n".join(lines) + "\n"


def dense_score(aln_rows, side, rank=4):
    """The score as it is computed with NumPy: the flattening's dense
    matrix of pattern frequencies, its full SVD, the leading values left
    out of its norm."""
    columns = np.array([list(r) for r in aln_rows]).T
    columns = columns[np.all(np.isin(columns, list("ACGT")), axis=1)]
    other = [t for t in range(columns.shape[1]) if t not in side]
    rows = ["".join(c[side]) for c in columns]
    cols = ["".join(c[other]) for c in columns]
    row_of = {r: i for i, r in enumerate(sorted(set(rows)))}
    col_of = {c: j for j, c in enumerate(sorted(set(cols)))}
    flat = np.zeros((len(row_of), len(col_of)))
    for r, c in zip(rows, cols):
        flat[row_of[r], col_of[c]] += 1.0 / len(rows)
    values = scipy.linalg.svd(flat, compute_uv=False)
    return np.sqrt(max(0.0, 1.0 - np.sum(values[:rank] ** 2) / np.sum(flat ** 2)))


def example_rows():
    return [line.split()[1] for line in open(os.path.join(EXAMPLE, "infile")).read().splitlines()[1:]]


def test_scores_are_the_dense_svds(example):
    """Their squares, the share of the norm beyond the leading values."""
    splits = classic_splits()
    expected = np.array([dense_score(example_rows(), s) for s in splits])
    assert np.allclose(example.score(splits) ** 2, expected ** 2, rtol=0, atol=1e-12)


def test_windows_with_too_few_sites_are_na(example):
    rows = example_rows()
    rows[3] = rows[3][:5000] + "N" * 3000 + rows[3][8000:]
    aln = flatrank.Alignment(list(zip(example.names, rows)))
    table = aln.windows(["t1,t2", [2, 3]], size=4000, step=2000, min_sites=3000)
    assert list(table.columns) == ["start", "end", "sites", "constant", "t1,t2", "t3,t4"]
    assert table["start"].tolist() == list(range(1, 16002, 2000))
    unscored = table["sites"] < 3000
    assert unscored.tolist() == [False, False, True, True, False, False, False, False, False]
    assert table.loc[unscored, ["t1,t2", "t3,t4"]].isna().all().all()
    assert table.loc[~unscored, ["t1,t2", "t3,t4"]].notna().all().all()
    first = flatrank.Alignment(list(zip(example.names, [r[:4000] for r in rows])))
    assert table["t1,t2"][0] == first.score("t1,t2")[0]


def test_windows_without_pandas_are_a_dict_of_arrays(example, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    table = example.windows("t1,t2", size=10000)
    assert isinstance(table, dict)
    assert table["end"].tolist() == [10000, 20000]
    assert table["t1,t2"].dtype == np.float64


def test_tree_of_the_example(example):
    tree = flatrank.tree(example, bootstrap=4, seed=3, threads=2)
    for a, b in (("t3", "t4"), ("t5", "t6"), ("t7", "t8")):
        assert "(%s,%s)" % (a, b) in tree.newick() or "(%s,%s)" % (b, a) in tree.newick()
    assert [tree.support(s) for s in tree.splits] == [1.0] * 5
    assert "quartets evaluated: 70" in tree.log


def test_arrays_of_characters(example):
    for kind in ("U1", "S1"):
        array = np.array([list(r) for r in example_rows()], dtype=kind)
        aln = flatrank.Alignment(array, names=example.names)
        assert aln.score("t1,t2").tolist() == example.score("t1,t2").tolist()


@pytest.mark.parametrize("call, message", [
    (lambda aln: aln.score("t1,tt2"),
     "split 't1,tt2': 'tt2' is not a taxon of the alignment (closest: 't2')"),
    (lambda aln: aln.score([[0, 9]]), "split 1: taxon index 9 is outside 0 to 7"),
    (lambda aln: aln.windows("t1,t2", size=30000), "the window size 30000 is larger than the alignment's 20000 sites"),
    (lambda aln: flatrank.Alignment([("a", "ACGT"), ("b", "ACG")]), "sequences: taxon 'b' has 3 sites, but taxon 'a' has 4"),
])
def test_errors_carry_the_programs_messages(example, call, message):
    with pytest.raises(flatrank.Error) as caught:
        call(example)
    assert str(caught.value) == message


@pytest.mark.parametrize("name, text, message", [
    ("bad.fa", ">a\nACGT\n>b\nACGX\n", "taxon 'b' holds 'X' at site 4, which is not a base code"),
    ("bad.phy", "2 4\na ACGT\nb AC\n", None),
])
def test_malformed_files_are_named(tmp_path, name, text, message):
    (tmp_path / name).write_text(text)
    with pytest.raises(flatrank.Error) as caught:
        flatrank.read_alignment(tmp_path / name)
    assert str(caught.value).startswith(str(tmp_path / name) + ": ")
    if message:
        assert str(caught.value).endswith(message)


GENOME_VCF = (
    "##fileformat=VCFv4.2\n##contig=<ID=c1,length=50>\n##contig=<ID=c2,length=50>\n"
    '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\n"
    + "".join("c%d\t%d\t.\tA\tG\t.\tPASS\t.\tGT\t0/0\t0/1\t1|1\t0|1\n" % (1 + (i >= 5), i % 5 + 1)
              for i in range(10))
)


def test_genome_files_and_a_region(tmp_path):
    vcf = tmp_path / "calls.vcf"
    vcf.write_text(GENOME_VCF)
    subprocess.run(["bgzip", str(vcf)], check=True)
    subprocess.run(["tabix", "-p", "vcf", str(vcf) + ".gz"], check=True)
    whole = flatrank.read_alignment(str(vcf) + ".gz")
    assert (whole.format, whole.names, whole.sites) == ("VCF", ["a", "b", "c", "d"], 10)
    part = flatrank.read_alignment(str(vcf) + ".gz", region="c2:2-4")
    assert part.sites == 3
    halves = flatrank.read_alignment(str(vcf) + ".gz", haplotypes=True)
    assert halves.names[:2] == ["a_1", "a_2"]
    maf = tmp_path / "aln.maf"
    maf.write_text("##maf\na\ns hs.c1 0 4 + 9 ACGT\ns mm.c1 0 4 + 9 ACGA\n"
                   "s pt.c1 0 4 + 9 ACTT\ns gg.c1 0 4 + 9 TCGT\n\n")
    assert flatrank.read_alignment(maf, reference="mm").sites == 4
    with pytest.raises(flatrank.Error, match="region"):
        flatrank.read_alignment(maf, region="c9:1-2")
