#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into DIR/<target>/ (default
build/fuzz/corpus): small well-formed and damaged inputs of each kind."""
import os
import struct
import sys

INFILE = b"4 12\nt1 AGCTAGCTTTGA\nt2 AGCTAGGTTTGA\nt3 AGCAAGCTTAGA\nt4 AGGTAGCT-AGN\n"
HB = (b"title\ncounts\nrra 3 2 3 0\n      (8i)      (8i)      (8e)      (8e)\n"
      b"1 3 4\n1 3 2\n1.5 -2 4\n")
SPARSE_TEXT = b"3 2 3\n2\n0 1.5\n2 -2\n1\n1 4\n"


def ints(*values):
    return b"".join(struct.pack(">i", v) for v in values)


def floats(*values):
    return b"".join(struct.pack(">f", v) for v in values)


def readers(name):
    """A file of tests/io/data, for the readers' seeds."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "tests", "io", "data", name), "rb") as f:
        return f.read()


def program(args, infile, splits):
    return args + b"\n==\n" + infile + b"\n==\n" + splits


SEEDS = {
    "infile": {
        "good": INFILE,
        "dots": b"3 6\nalpha ACGT.A\nbeta  .CG-TA\ngamma RYKMSW\n",
        "short": b"2 4\nt1 ACGT\n",
    },
    "splitsfile": {
        "one": b"1\n2 1 2\n",
        "three": b"3\n2 1 2\n2 1 3\n3 1 2 4\n",
        "bad_taxon": b"3\n2 1 2\n2 1 3\n2 1 99\n",
        "window": b"w1\n2 1 3\n",
    },
    "program": {
        "whole": program(b"", INFILE, b"2\n2 1 2\n2 1 3\n"),
        "rank": program(b"-r2", INFILE, b"1\n2 1 2\n"),
        "window": program(b"-w6 -o2 -m4 -s", INFILE, b"1\n2 1 3\n"),
        "window_rank": program(b"-s -w6 -o2 -m4 -r3", INFILE, b"1\n2 2 3\n"),
    },
    "sparse_text": {"example": SPARSE_TEXT, "huge": b"500000000 500000000 2000000000\n"},
    "sparse_text_hb": {"example": HB},
    "sparse_binary": {
        "example": ints(3, 2, 3, 2, 0) + floats(1.5) + ints(2) + floats(-2) + ints(1, 1) + floats(4),
        "huge": ints(1, 2000000000, 2000000000),
    },
    "dense_text": {"example": b"2 3\n1 0 2.5\n0 -1 3\n", "huge": b"500000000 0\n"},
    "dense_binary": {"example": ints(2, 2) + floats(1, 0, 0, 2), "huge": ints(40000, 40000)},
    # The first byte picks the form: odd for binary.
    "dense_array": {"text": b"\x003\n1\n2.5\n-4\n", "binary": b"\x01" + ints(2) + floats(1, 2)},
    # The readers: the first byte picks the reader (0 and 1 any alignment,
    # first-word and whole-line names; 2 and 3 compressed here, whole and
    # cut; 4 as standard input; 5 a splits file; 6 a tree).
    "readers": {
        "fasta": b"\x00" + readers("five.fasta"),
        "fasta_names": b"\x01>Homo sapiens chr1\nACGT\n>Pan\nAC-T\n",
        "fasta_gz": b"\x00" + readers("five.fasta.gz"),
        "phylip": b"\x00" + readers("five.phy"),
        "phylip_interleaved": b"\x02" + readers("five_interleaved.phy"),
        "phylip_strict": b"\x03" + readers("five_strict.phy"),
        "phylip_wrapped": b"\x04" + readers("five_wrapped.phy"),
        "nexus": b"\x00" + readers("five.nex"),
        "nexus_characters": b"\x04" + readers("five_characters.nex"),
        "splits": b"\x05Anolis Bombina\n'Homo sapiens',3 | 1 2 4 6\n# comment\n",
        "splits_classic": b"\x05" + readers("splits_classic.txt"),
        "newick": b"\x06((Anolis:0.1,Bombina)0.9:0.2,Caiman,(Danio,('Homo sapiens','O''Brien')));",
        "nexus_trees": b"\x06" + readers("five_trees.nex"),
    },
    # A byte of triplets wanted, then a sparse text file.
    "solver": {
        "example": b"\x03" + SPARSE_TEXT,
        "square": b"\x00" + b"4 4 6\n2\n0 1\n1 2\n1\n2 3\n2\n0 -1\n3 0.5\n1\n1 7\n",
    },
}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "build/fuzz/corpus"
    for target, seeds in SEEDS.items():
        os.makedirs(os.path.join(root, target), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(root, target, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
