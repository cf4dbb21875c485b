"""SVD scores of the splits of a DNA alignment, and the quartet tree.

The same numbers as the ``flatrank`` program, to the last digit::

    import flatrank
    aln = flatrank.read_alignment("yeast.fa")
    aln.score(["Scer,Spar", "Scer,Smik"])            # NumPy array of scores
    aln.windows("Scer,Spar", size=5000)             # pandas DataFrame
    flatrank.tree(aln, bootstrap=100)               # Tree(newick, support)

A split is the taxa of one side: a text of names or numbers from 1
(``"Scer,Spar"``, ``"1 2"``, optionally ``"|"`` and the other side), a
sequence of indices from 0, or a boolean mask over the taxa.  Every
failure raises ``flatrank.Error`` (a ``ValueError``) with the program's
message; exhausted memory raises ``MemoryError``.  The work runs without
the global interpreter lock, on ``threads`` workers (all cores by
default); the results do not depend on the number.
"""
import os
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Union

import numpy as np

from . import _flatrank

Error = _flatrank.Error
__version__ = _flatrank.version()

SplitLike = Union[str, Sequence[int], Sequence[bool], np.ndarray]

__all__ = ["Alignment", "Error", "Tree", "read_alignment", "tree"]


def _workers(threads: Optional[int]) -> int:
    if threads is None:
        return len(os.sched_getaffinity(0))
    if threads < 1:
        raise Error("threads must be at least 1, not %d" % threads)
    return threads


class Alignment:
    """An alignment of DNA sequences, held as base codes with its names.

    ``Alignment([("t1", "ACGT..."), ("t2", "ACGA..."), ...])`` builds one
    from (name, sequence) pairs; ``Alignment(array, names)`` from a
    2-D NumPy array of characters, one row per taxon (names ``t1``,
    ``t2``, ... when none are given).  Sequences use the base letters
    (A, C, G, T, U, the IUPAC ambiguity letters, ``-`` for a gap, ``N`` or
    ``?`` for an undetermined base, ``.`` for the first sequence's base).
    """

    def __init__(self, sequences: Any, names: Optional[Sequence[str]] = None) -> None:
        if isinstance(sequences, _flatrank.Alignment):
            self._aln = sequences
            return
        if isinstance(sequences, np.ndarray):
            rows = _character_rows(sequences)
            names = list(names) if names is not None else ["t%d" % (i + 1) for i in range(len(rows))]
        else:
            pairs = list(sequences)
            if names is not None:
                raise Error("names come with the (name, sequence) pairs, not beside them")
            names = [str(name) for name, _ in pairs]
            rows = [str(sequence) for _, sequence in pairs]
        self._aln = _flatrank.from_sequences(list(names), rows)

    @property
    def taxa(self) -> int:
        """The number of taxa."""
        return self._aln.taxa

    @property
    def sites(self) -> int:
        """The number of sites."""
        return self._aln.sites

    @property
    def names(self) -> List[str]:
        """The taxa's names, in the alignment's order."""
        return list(self._aln.names)

    @property
    def format(self) -> str:
        """"FASTA", "PHYLIP", "NEXUS", or "sequences" when built in memory."""
        return self._aln.format

    def taxon(self, name: str) -> int:
        """The index (from 0) of the taxon of that name."""
        return self._aln.taxon(name)

    def split(self, split: SplitLike) -> List[int]:
        """The indices of the taxa of one side of split."""
        if isinstance(split, str):
            return list(self._aln.parse_split(split))
        values = np.asarray(split)
        if values.dtype == bool:
            if values.shape != (self.taxa,):
                raise Error("a mask needs one flag per taxon (%d), not %s" % (self.taxa, values.shape))
            return [int(i) for i in np.flatnonzero(values)]
        if values.size and not np.issubdtype(values.dtype, np.integer):
            raise Error("a split is a text of names, indices from 0 or a mask, not %r" % (split,))
        return [int(i) for i in values.ravel()]

    def splits(self, splits: Union[SplitLike, Sequence[SplitLike]]) -> List[List[int]]:
        """Each split's indices; one split alone is a list of one."""
        if _one_split(splits):
            return [self.split(splits)]
        return [self.split(s) for s in splits]

    def score(self, splits: Union[SplitLike, Sequence[SplitLike]], rank: int = 4,
              threads: Optional[int] = None) -> np.ndarray:
        """The SVD score of each split on the whole alignment, as an array."""
        return _flatrank.score(self._aln, self.splits(splits), rank, _workers(threads))

    def windows(self, splits: Union[SplitLike, Sequence[SplitLike]], size: int,
                step: Optional[int] = None, min_sites: Optional[int] = None, rank: int = 4,
                threads: Optional[int] = None) -> Any:
        """Every split on sliding windows of size sites, step sites apart
        (the size by default); a window with fewer than min_sites gap-free
        sites (half the size by default) has no scores (NaN).

        A pandas DataFrame with the columns start and end (from 1,
        inclusive), sites (gap-free), constant, then one column of scores
        per split named by its taxa; a dict of NumPy arrays without pandas.
        """
        chosen = self.splits(splits)
        table = _flatrank.windows(self._aln, chosen, size, step or 0, min_sites or 0, rank,
                                  _workers(threads))
        columns: Dict[str, np.ndarray] = {k: table[k] for k in ("start", "end", "sites", "constant")}
        for i, split in enumerate(chosen):
            columns[",".join(self.names[t] for t in split)] = table["scores"][:, i]
        try:
            import pandas
        except ImportError:
            return columns
        return pandas.DataFrame(columns)

    def __repr__(self) -> str:
        return "<flatrank.Alignment of %d taxa and %d sites (%s)>" % (self.taxa, self.sites,
                                                                     self.format)


def _one_split(splits: Any) -> bool:
    if isinstance(splits, str):
        return True
    values = np.asarray(splits, dtype=object)
    return values.ndim == 1 and all(isinstance(v, (int, bool, np.integer, np.bool_))
                                    for v in values)


def _character_rows(array: np.ndarray) -> List[str]:
    if array.ndim != 2:
        raise Error("an array of characters needs one row per taxon, not %d dimensions" % array.ndim)
    if array.dtype.kind == "S":
        return [b"".join(row).decode("ascii") for row in array]
    if array.dtype.kind == "U":
        return ["".join(row) for row in array]
    raise Error("an array of characters holds strings of one letter, not %s" % array.dtype)


def read_alignment(path: Union[str, "os.PathLike[str]"], region: Optional[str] = None,
                   reference: Optional[str] = None, haplotypes: bool = False,
                   all_records: bool = False) -> Alignment:
    """An alignment from a file: FASTA (plain or gzip), PHYLIP, NEXUS, VCF or
    BCF, or MAF, recognised from its content, or a folder or list file of
    alignments read as one, each file a locus.  region ("chr2" or
    "chr2:1000-2000") reads only that part of a VCF/BCF (through its index)
    or MAF; reference names a MAF's reference species; haplotypes makes each
    diploid sample of a VCF two taxa; all_records reads its filtered records
    too."""
    return Alignment(_flatrank.read_alignment(os.fspath(path), region or "", reference or "",
                                              haplotypes, all_records))


class Tree(NamedTuple):
    """A tree in Newick (each internal edge's support the label of the node
    below it, with bootstrap), the supports by edge (the internal edges in
    preorder from the root; empty without bootstrap) and the facts of its
    build as "name: value" lines."""
    newick: str
    support: List[float]
    log: str


def tree(aln: Alignment, bootstrap: int = 0, seed: int = 1, threads: Optional[int] = None,
         rank: int = 4, quartets: Optional[int] = None) -> Tree:
    """The tree of the alignment's taxa from the lowest-scoring split of
    every quartet (or of quartets drawn with the seed), with the support of
    bootstrap replicate trees when asked."""
    newick, support, log = _flatrank.tree(aln._aln, bootstrap, seed, _workers(threads), rank,
                                          quartets or 0)
    return Tree(newick, list(support), log)
