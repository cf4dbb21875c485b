"""SVD scores of the splits of a DNA alignment, their trees and windows.

Every analysis of the ``flatrank`` program, with its defaults and its
numbers to the last digit::

    import flatrank
    aln = flatrank.read_alignment("yeast.fa")
    aln.score(["Scer,Spar", "Scer,Smik"])              # NumPy array of scores
    flatrank.score(aln, tree="yeast.nwk", nni=True)    # the table of flatrank score
    flatrank.windows(aln, tree="yeast.nwk", nni=True, size=5000)   # of flatrank windows
    tree = flatrank.tree(aln, bootstrap=100)           # a Tree: splits, support, Newick

A split is the taxa of one side: a text of names or numbers from 1
(``"Scer,Spar"``, ``"1 2"``, optionally ``"|"`` and the other side), a
sequence of indices from 0, a set of names, or a boolean mask over the
taxa.  Every argument the program refuses raises ``flatrank.Error`` (a
``ValueError``) with the program's message.  The work runs without the
global interpreter lock, on ``threads`` workers (all cores by default),
with the same results for any number; Ctrl-C stops it within a second
and raises ``KeyboardInterrupt``, and ``progress`` (a callable taking the
items done and their total, ``True``, or ``False``) shows how far it is,
by default as a tqdm bar in a terminal or a notebook.

What the program prints on standard error after a run comes as Python
warnings with its texts: its warnings on thin data (dropped sites, a VCF
of variant sites only, windows of few variable sites, a bootstrap of one
locus, an outgroup that no edge parts) as ``flatrank.DataWarning``, its
verdict on the edges that the data contradict as
``flatrank.VerdictWarning``; both are ``flatrank.FlatrankWarning``, which
``warnings.simplefilter("ignore", flatrank.FlatrankWarning)`` silences.
"""
import operator
import os
import sys
import time
import warnings
from typing import Any, Callable, Dict, FrozenSet, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _flatrank
from ._tree import Tree, read_tree

Error = _flatrank.Error
__version__ = _flatrank.version()

#: The letter of each base code, as ``np.asarray(alignment)`` gives them.
CODES = "AGCT-MRWSYKBDHVN"

SplitLike = Union[str, Sequence[int], Sequence[bool], FrozenSet[str], np.ndarray]
Progress = Union[None, bool, Callable[[int, int], Any]]

__all__ = ["Alignment", "CODES", "DataWarning", "Error", "FlatrankWarning", "Tree",
           "VerdictWarning", "all_splits", "read_alignment", "read_tree", "report", "score",
           "tree", "windows"]


class FlatrankWarning(UserWarning):
    """What flatrank warns of after a call, as the program does on
    standard error."""


class DataWarning(FlatrankWarning):
    """The program's warnings: data too thin for the numbers to mean much
    (dropped sites, a VCF of variant sites only, windows of few variable
    sites), or options that cannot do what they say (a bootstrap of one
    locus, an outgroup that no edge parts from the others)."""


class VerdictWarning(FlatrankWarning):
    """The program's verdict: the edges that the data contradict, and what
    a quartet tree of a short alignment is worth."""


def _warn(texts: Iterable[str], category: type) -> None:
    """Each text that is not empty as a warning at the caller of the
    package's function."""
    depth, frame = 2, sys._getframe(1)
    while frame is not None and frame.f_globals.get("__name__", "").split(".")[0] == __name__:
        frame, depth = frame.f_back, depth + 1
    for text in texts:
        if text:
            warnings.warn(text, category, stacklevel=depth)

INT_MAX = 2 ** 31 - 1
THREADS_MAX = 256
SEED_MAX = 2 ** 64 - 1


# ---- arguments as the program checks them ----------------------------------


def _whole(name: str, value: Any, low: int, high: int) -> int:
    """A whole number of the option name within low .. high, refused with
    the program's message otherwise (a bool is no number)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise Error("%s: Value %r not in range %d to %d" % (name, value, low, high))
    if not low <= value <= high:
        raise Error("%s: Value %d not in range %d to %d" % (name, value, low, high))
    return int(value)


def _workers(threads: Optional[int]) -> int:
    cores = len(os.sched_getaffinity(0))
    if threads is None or threads == "auto":
        return cores
    cap = max(cores, THREADS_MAX)
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise Error("threads takes a positive whole number or auto, not '%s'" % (threads,))
    if threads > cap:
        raise Error("threads takes at most %d (this machine has %d cores), not %d"
                    % (cap, cores, threads))
    return int(threads)


def _seed(seed: Any) -> int:
    if isinstance(seed, (bool, np.bool_)) or not isinstance(seed, (int, np.integer)) \
            or not 0 <= seed <= SEED_MAX:
        raise Error("the seed is a whole number from 0 to 2^64-1, not %s" % (seed,))
    return int(seed)


def _text(name: str, value: Any) -> str:
    """A text that the program could take: no lone surrogate."""
    text = os.fspath(value) if isinstance(value, os.PathLike) else value
    if not isinstance(text, str):
        raise Error("%s is a text, not %r" % (name, value))
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as e:
        raise Error("%s holds %r, which is no character" % (name, text[e.start:e.end]))
    return text


def _reporter(progress: Progress, total: int, unit: str) -> Any:
    """What the compiled module calls with the items done: the user's
    callable, a tqdm bar (where asked, or by default in a terminal or a
    notebook where tqdm is installed), or None."""
    if progress is False or total <= 1 and progress is None:
        return None
    if callable(progress):
        return lambda done: progress(done, total)
    if progress is None and not (_in_notebook() or sys.stderr.isatty()):
        return None
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None
    bar = tqdm(total=total, unit=" " + unit, leave=False)

    def report(done: int) -> None:
        bar.update(done - bar.n)
        if done >= total:
            bar.close()
    return report


def _in_notebook() -> bool:
    shell = sys.modules.get("IPython")
    return shell is not None and getattr(shell.get_ipython(), "kernel", None) is not None


# ---- alignments -------------------------------------------------------------


class Alignment:
    """An alignment of DNA sequences, held as base codes with its names.

    ``Alignment([("t1", "ACGT..."), ("t2", "ACGA..."), ...])`` builds one
    from (name, sequence) pairs; ``Alignment(array, names)`` from a 2-D
    NumPy array, one row per taxon, of one-letter strings or of the codes
    0 to 15 of ``CODES`` (names ``t1``, ``t2``, ... when none are given).
    Sequences use the base letters (A, C, G, T, U, the IUPAC ambiguity
    letters, ``-`` for a gap, ``N`` or ``?`` for an undetermined base,
    ``.`` for the first sequence's base).

    ``len(aln)`` is the number of taxa, ``aln.sites`` that of sites;
    ``aln[taxa, sites]`` is the alignment of some taxa (indices, names, a
    slice or a mask) and sites (a slice or indices), sharing the codes of
    this one where the sites are a range; ``np.asarray(aln)`` is the codes
    as a taxa x sites array.
    """

    def __init__(self, sequences: Any, names: Optional[Sequence[str]] = None) -> None:
        #: The file read, which the program's warnings and log name; None
        #: for an alignment built in memory or cut from another.
        self.path: Optional[str] = None
        if isinstance(sequences, _flatrank.Alignment):
            self._aln = sequences
            return
        if isinstance(sequences, np.ndarray):
            rows = _array_rows(sequences)
            names = list(names) if names is not None else ["t%d" % (i + 1) for i in range(len(rows))]
        else:
            pairs = list(sequences)
            if names is not None:
                raise Error("names come with the (name, sequence) pairs, not beside them")
            names = [str(name) for name, _ in pairs]
            rows = [str(sequence) for _, sequence in pairs]
        self._aln = _flatrank.from_sequences([_text("a name", n) for n in names],
                                             [_ascii_row(i, n, r) for i, (n, r) in
                                              enumerate(zip(names, rows))])

    @property
    def taxa(self) -> int:
        """The number of taxa."""
        return self._aln.taxa

    @property
    def sites(self) -> int:
        """The number of sites."""
        return self._aln.sites

    @property
    def shape(self) -> tuple:
        return (self.taxa, self.sites)

    @property
    def names(self) -> List[str]:
        """The taxa's names, in the alignment's order."""
        return list(self._aln.names)

    @property
    def format(self) -> str:
        """"FASTA", "PHYLIP", "NEXUS", or "sequences" when built in memory."""
        return self._aln.format

    def __len__(self) -> int:
        return self.taxa

    def __array__(self, dtype: Any = None, copy: Any = None) -> np.ndarray:
        codes = self._aln.codes()
        return codes if dtype is None else codes.astype(dtype)

    def __getitem__(self, key: Any) -> "Alignment":
        taxa_key, sites_key = key if isinstance(key, tuple) and len(key) == 2 else (key, slice(None))
        if isinstance(key, tuple) and len(key) > 2:
            raise Error("an alignment has two dimensions, taxa and sites, not %d" % len(key))
        taxa = self._taxa_of(taxa_key)
        if isinstance(sites_key, slice):
            first, stop, step = sites_key.indices(self.sites)
            if step == 1:
                return Alignment(self._aln.view(taxa, first, max(0, stop - first)))
            sites = list(range(first, stop, step))
        else:
            sites = self._indices("site", sites_key, self.sites)
        return Alignment(self._aln.copy(taxa, sites))

    def _taxa_of(self, key: Any) -> List[int]:
        if isinstance(key, slice):
            return list(range(*key.indices(self.taxa)))
        if isinstance(key, str):
            return [self.taxon(key)]
        values = key if isinstance(key, np.ndarray) else np.asarray(key, dtype=object)
        if values.ndim == 0:
            return self._indices("taxon", [key], self.taxa)
        if all(isinstance(v, str) for v in values.ravel()):
            return [self.taxon(v) for v in values.ravel()]
        return self._indices("taxon", key, self.taxa)

    @staticmethod
    def _indices(what: str, key: Any, count: int) -> List[int]:
        values = np.asarray(key)
        if values.ndim == 0:
            values = values.reshape(1)
        if values.dtype == bool:
            if values.shape != (count,):
                raise Error("a mask of %ss needs %d flags, not %d" % (what, count, values.size))
            return [int(i) for i in np.flatnonzero(values)]
        if values.size and not np.issubdtype(values.dtype, np.integer):
            raise Error("%ss are chosen by indices, a slice or a mask, not %r" % (what, key))
        out = []
        for i in values.ravel().tolist():
            j = operator.index(i)
            if not -count <= j < count:
                raise Error("%s index %d is outside 0 to %d" % (what, j, count - 1))
            out.append(j % count)
        return out

    def taxon(self, name: str) -> int:
        """The index (from 0) of the taxon of that name."""
        return self._aln.taxon(_text("a taxon's name", name))

    def split(self, split: SplitLike) -> List[int]:
        """The indices of the taxa of one side of split."""
        if isinstance(split, str):
            return list(self._aln.parse_split(_text("a split", split)))
        if isinstance(split, (set, frozenset)):
            return sorted(self.taxon(n) if isinstance(n, str) else self._index(n) for n in split)
        values = np.asarray(split)
        if values.dtype == bool:
            if values.shape != (self.taxa,):
                raise Error("a mask needs one flag per taxon (%d), not %s" % (self.taxa, values.shape))
            return [int(i) for i in np.flatnonzero(values)]
        if values.ndim > 1 or values.size and not np.issubdtype(values.dtype, np.integer):
            raise Error("a split is a text of names, indices from 0, a set of names or a mask, "
                        "not %r" % (split,))
        return [self._index(i) for i in values.ravel().tolist()]

    def _index(self, i: Any) -> int:
        j = operator.index(i)
        if not 0 <= j <= INT_MAX:
            raise Error("taxon index %d is outside 0 to %d" % (j, self.taxa - 1))
        return j

    def splits(self, splits: Union[SplitLike, Sequence[SplitLike]]) -> List[List[int]]:
        """Each split's indices; one split alone is a list of one."""
        if _one_split(splits):
            return [self.split(splits)]
        return [self.split(s) for s in splits]

    def score(self, splits: Any = None, *, rank: int = 4, threads: Optional[int] = None,
              progress: Progress = None, **table: Any) -> Any:
        """The SVD score of each split on the whole alignment, as an array;
        with any option of flatrank.score beyond these (tree, nni,
        all_splits, bootstrap, ...), its table."""
        if table or splits is None:
            return score(self, splits, rank=rank, threads=threads, progress=progress, **table)
        chosen = self.splits(splits)
        return _flatrank.score(self._aln, chosen, _rank(rank), _workers(threads),
                               _reporter(progress, len(chosen), "splits"))

    def windows(self, splits: Any = None, size: Optional[int] = None, **options: Any) -> Any:
        """flatrank.windows of this alignment."""
        return windows(self, splits, size=size, **options)

    def __repr__(self) -> str:
        return "<flatrank.Alignment of %d taxa and %d sites (%s)>" % (self.taxa, self.sites,
                                                                     self.format)


def _one_split(splits: Any) -> bool:
    if isinstance(splits, (str, set, frozenset)):
        return True
    if isinstance(splits, np.ndarray):
        return splits.ndim == 1 and splits.size > 0
    values = list(splits) if isinstance(splits, Iterable) else [splits]
    return len(values) > 0 and all(isinstance(v, (int, bool, np.integer, np.bool_)) for v in values)


def _ascii_row(i: int, name: Any, row: str) -> str:
    """A sequence as the readers take it: a letter is one character, so a
    character outside ASCII (never a base) is named as such."""
    for site, c in enumerate(row, start=1):
        if ord(c) > 127:
            raise Error("sequences: taxon '%s' holds %r at site %d, which is not a base code"
                        % (name, c, site))
    return row


def _array_rows(array: np.ndarray) -> List[str]:
    if array.ndim != 2:
        raise Error("an array of an alignment needs one row per taxon, not %d dimensions" % array.ndim)
    if array.dtype.kind in "iu":
        if array.size and (array.min() < 0 or array.max() >= len(CODES)):
            bad = array[(array < 0) | (array >= len(CODES))].ravel()[0]
            raise Error("an array of base codes holds %d, which is not a code (0 to %d)"
                        % (bad, len(CODES) - 1))
        letters = np.frombuffer(CODES.encode(), dtype=np.uint8)[array]
        return [row.tobytes().decode("ascii") for row in letters]
    if array.dtype.kind in "SU":
        if array.dtype.itemsize != (1 if array.dtype.kind == "S" else 4):
            raise Error("an array of characters holds strings of one letter, not %s" % array.dtype)
        if array.dtype.kind == "S":
            return [b"".join(row).decode("latin-1") for row in array]
        return ["".join(row) for row in array]
    raise Error("an array of an alignment holds one-letter strings or base codes (0 to 15), "
                "not %s" % array.dtype)


def read_alignment(path: Union[str, "os.PathLike[str]", Sequence[Union[str, "os.PathLike[str]"]]],
                   region: Optional[str] = None,
                   reference: Optional[str] = None, haplotypes: bool = False,
                   all_records: bool = False, full_names: bool = False,
                   empty_region: bool = False) -> Alignment:
    """An alignment from a file: FASTA (plain or gzip), PHYLIP, NEXUS, VCF or
    BCF, or MAF, recognised from its content, or a folder, a list file or
    a list of paths of alignments read as one, each file a locus.  region ("chr2" or
    "chr2:1000-2000") reads only that part of a VCF/BCF (through its index)
    or MAF; reference names a MAF's reference species; haplotypes makes each
    diploid sample of a VCF two taxa; all_records reads its filtered records
    too; a FASTA taxon is named by the first word of its '>' line, or by the
    whole line with full_names.  A region that holds no site is refused,
    unless empty_region: then it is an alignment of no sites, its one
    chromosome ending where the whole file's windows would (a piece of a
    genome's windows that has none)."""
    several = isinstance(path, (list, tuple))
    paths = [_text("the path", p) for p in path] if several else [_text("the path", path)]
    if not paths:
        raise Error("read_alignment needs the path of an alignment, or of several")
    aln = Alignment(_flatrank.read_alignment(
        paths, bool(full_names), _text("region", region or ""),
        _text("reference", reference or ""), bool(haplotypes), bool(all_records),
        bool(empty_region)))
    aln.path = " ".join(paths)
    return aln


def _alignment(aln: Any) -> Alignment:
    if isinstance(aln, Alignment):
        return aln
    if isinstance(aln, (str, os.PathLike)):
        return read_alignment(aln)
    raise Error("an analysis takes a flatrank.Alignment or the path of one, not %r" % (aln,))


def _rank(rank: Any, high: int = INT_MAX) -> int:
    return _whole("rank", rank, 1, high)


# ---- the split sets of score and windows ------------------------------------


class _SplitSet:
    """Splits with their places in a tree, and their names as the tables
    head them."""

    def __init__(self, aln: Alignment, columns: Dict[str, Any]) -> None:
        self.splits = [list(s) for s in columns["splits"]]
        self.edge = list(columns["edge"])
        self.role = list(columns["role"])
        self.text = _flatrank.split_texts(self.splits, aln.names)

    def role_name(self, i: int) -> str:
        return ("listed", "tree", "alternative")[self.role[i]]

    def keep(self, begin: int, end: int) -> None:
        """Only the splits begin .. end - 1."""
        for name in ("splits", "edge", "role", "text"):
            setattr(self, name, getattr(self, name)[begin:end])


def _split_set(aln: Alignment, splits: Any, tree: Any, nni: bool, all_splits: bool,
               outgroup: Any = None,
               strict: bool = False) -> Tuple[Alignment, _SplitSet, Optional[Tree], str]:
    """The splits, the alignment they are scored on (that of a tree's taxa
    alone when it leaves some out, as the program scores it), the tree to
    write, and the warning of an outgroup that no edge of it parts."""
    chosen = [x for x in (splits is not None, tree is not None, bool(all_splits)) if x]
    if len(chosen) != 1:
        raise Error("give exactly one of splits, tree and all_splits")
    if nni and tree is None:
        raise Error("nni needs a tree")
    if all_splits:
        return aln, _SplitSet(aln, _flatrank.all_splits(aln.taxa)), None, ""
    if tree is not None:
        t = tree if isinstance(tree, Tree) else read_tree(tree, aln, strict)
        if t.names != aln.names:
            unknown = [n for n in t.names if n not in aln.names]
            if unknown:
                raise Error("the tree's leaf '%s' is not a taxon of the alignment" % unknown[0])
            if strict and len(t.names) < aln.taxa:
                missing = [n for n in aln.names if n not in t.names][0]
                raise Error("taxon '%s' of the alignment is not a leaf of the tree" % missing)
            path = aln.path
            aln = aln[[n for n in aln.names if n in t.names]]
            aln.path = path
            t = Tree.from_newick(t.newick(labels=False), aln, t.source or "tree")
        where = t.source or "the tree"
        columns = _flatrank.tree_splits(t._record, aln.names, bool(nni), where)
        if not columns["splits"]:
            raise Error("%s: the tree has no internal edge" % where)
        rooting = ""
        if outgroup is not None:
            t, rooting = t._rooted_where_parted(outgroup)
        return aln, _SplitSet(aln, columns), t, rooting
    chosen = aln.splits(splits)
    return aln, _SplitSet(aln, {"splits": chosen, "edge": [0] * len(chosen),
                                "role": [0] * len(chosen)}), None, ""


def _part(part: Any) -> Tuple[int, int]:
    """Part (I, N) of the splits, both whole numbers from 1 with I <= N;
    (1, 1) for all of them."""
    if part is None:
        return 1, 1
    try:
        index, parts = (int(operator.index(v)) for v in part)
    except (TypeError, ValueError):
        index, parts = 0, 0
    if not 1 <= index <= parts <= LONG_MAX:
        raise Error("part takes (I, N), two whole numbers from 1 with I <= N, not %r" % (part,))
    return index, parts


def _bootstrap(bootstrap: Any, seed: Any, block: Any, loci: Any, aln: Alignment, high: int,
               low: int = 2) -> Dict[str, Any]:
    """The replicates asked for, and the loci that they draw whole."""
    replicates = 0 if bootstrap in (None, 0) else _whole("bootstrap", bootstrap, low, high)
    if not replicates and (seed != 1 or block not in (None, 1) or loci is not None):
        raise Error("seed, block and loci need bootstrap")
    units = _loci(loci, block, aln) if replicates else _Loci()
    return {"replicates": replicates, "seed": _seed(seed), "block": _block(block),
            "site_locus": units.site_locus, "loci": units}


def _block(block: Any) -> int:
    return 1 if block is None else _whole("block", block, 1, 2 ** 63 - 1)


class _Loci:
    """The loci whose sites a run takes as its units: the locus of each
    site, their number, and where they came from as the log names it (""
    for the alignment's own files)."""

    def __init__(self, site_locus: Sequence[int] = (), count: int = 0, source: str = "") -> None:
        self.site_locus = list(site_locus)
        self.count = count
        self.source = source


def _loci(loci: Any, block: Any, aln: Alignment) -> _Loci:
    """The loci of a partition file, or a locus per site, when given; else,
    unless block asks for blocks, those of an alignment read as one file
    per locus, as the program takes them."""
    if loci is not None and block not in (None, 1):
        raise Error("a bootstrap draws blocks or loci, not both")
    if loci is None:
        if block is not None:
            return _Loci()
        site_locus, count = _flatrank.file_loci(aln._aln)
        return _Loci(site_locus, count if site_locus else 0)
    if isinstance(loci, (str, os.PathLike)):
        path = _text("loci", loci)
        names, site_locus = _flatrank.read_loci(path, aln.sites)
        return _Loci(site_locus, len(names), path)
    values = np.asarray(loci)
    if values.shape != (aln.sites,) or not np.issubdtype(values.dtype, np.integer):
        raise Error("loci are a partition file or a locus number per site (%d), not %r"
                    % (aln.sites, loci))
    return _Loci([int(v) for v in values], len(np.unique(values)), "a locus per site, as given")


def _alignment_checks(aln: Alignment) -> Dict[str, Any]:
    """The alignment's log lines, and its warnings each after its path."""
    got = _flatrank.alignment_checks(aln._aln, aln.path or "")
    got["warnings"] = [(aln.path + ": " if aln.path else "") + w for w in got["warnings"]]
    return got


def _frame(columns: Dict[str, Any]) -> Any:
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame(columns)


def score(aln: Any, splits: Any = None, *, tree: Any = None, nni: bool = False,
          all_splits: bool = False, rank: int = 4, bootstrap: int = 0, seed: int = 1,
          block: Optional[int] = None, loci: Any = None, outgroup: Any = None,
          labels: Optional[str] = None, strict: bool = False, statistic: str = "svd",
          part: Optional[Tuple[int, int]] = None, threads: Optional[int] = None,
          progress: Progress = None) -> Any:
    """flatrank score: the table of every split (splits, a tree's edges,
    with nni their interchanges too, or all_splits), as a pandas
    DataFrame with the program's columns: split, taxa, size_a, size_b,
    sites, rank, score; with a tree edge and role; with nni margin; with
    bootstrap boot_mean, boot_sd, boot_low, boot_high and with nni
    support; with nni winner; with bootstrap boot_shift; with statistic
    "robust" (and nni), last, each edge's shares q1, q2, q3 of the
    quartets around it, their number (quartets) and robust_winner.  The
    replicates draw single sites, blocks of block sites, or whole loci (a
    partition file, or a locus per site; by default, unless block is
    given, the files of an alignment read as one file per locus).  Its
    ``attrs["tree"]`` is the tree (rooted on outgroup, unless no edge
    parts it from the others) with each edge's score, margin, winner and
    support, and with nni ``attrs["verdict"]`` the program's verdict on
    the edges; a dict of NumPy arrays without pandas.  part (I, N) keeps
    the I-th of N consecutive shares of the splits, numbered as in the
    whole run, as flatrank score --part (no tree then: an edge's margin or
    the scored tree needs splits of other parts)."""
    aln = _alignment(aln)
    rank = _rank(rank)
    if labels not in (None, "support", "margin", "all"):
        raise Error("labels: %r not in {support,margin,all}" % (labels,))
    robust = _statistic(statistic, nni)
    index, parts = _part(part)
    if part is not None and nni:
        raise Error("part excludes nni")
    boot = _bootstrap(bootstrap, seed, block, loci, aln, 2 ** 30)
    if boot["replicates"]:
        refused = _flatrank.split_replicates_refused("bootstrap", boot["replicates"])
        if refused:
            raise Error(refused)
    workers = _workers(threads)
    # A part writes no tree, which the outgroup would root.
    aln, chosen, shown, rooting = _split_set(aln, splits, tree, nni, all_splits,
                                             outgroup if part is None else None, strict)
    checks = _alignment_checks(aln)
    gap_free = checks["gap_free"]
    if gap_free == 0:
        raise Error((aln.path + ": " if aln.path else "") +
                    "no site is free of gaps and undetermined bases")
    begin, end = _flatrank.part_splits(index, parts, len(chosen.splits))
    if part is not None:
        chosen.keep(begin, end)
        shown = None
    count = len(chosen.splits)
    total = count * (2 if boot["replicates"] else 1)
    got = _flatrank.score_set(aln._aln, chosen.splits, chosen.edge, chosen.role, rank, workers,
                              boot["replicates"], boot["seed"], boot["block"], boot["site_locus"],
                              robust, _reporter(progress, total, "splits"))
    columns: Dict[str, Any] = {
        "split": np.arange(begin + 1, begin + count + 1),
        "taxa": chosen.text,
        "size_a": np.array([len(s) for s in chosen.splits]),
        "size_b": np.array([aln.taxa - len(s) for s in chosen.splits]),
        "sites": np.full(count, gap_free),
        "rank": np.full(count, rank),
        "score": got["score"],
    }
    if tree is not None:
        columns["edge"] = np.array(chosen.edge)
        columns["role"] = [chosen.role_name(i) for i in range(count)]
    if nni:
        columns["margin"] = got["margin"]
    if boot["replicates"]:
        for k in ("boot_mean", "boot_sd", "boot_low", "boot_high"):
            columns[k] = got[k]
        if nni:
            columns["support"] = got["support"]
    if nni:
        columns["winner"] = [w if w != "NA" else None for w in got["winner"]]
    if boot["replicates"]:
        columns["boot_shift"] = got["boot_shift"]
    if robust:
        shares = np.full((count, 3), np.nan)
        number, winner = [None] * count, [None] * count
        for j, i in enumerate(got["quartet_tree"]):
            shares[i] = got["share"][0, j]
            number[i] = int(got["quartets"][0, j])
            winner[i] = None if got["quartet_winner"][j] == "NA" else got["quartet_winner"][j]
        for k, name in enumerate(("q1", "q2", "q3")):
            columns[name] = shares[:, k]
        columns["quartets"] = np.array(number, dtype=object)
        columns["robust_winner"] = winner
    table = _frame(columns)
    if shown is not None:
        edges = {}
        for i in range(count):
            if chosen.role[i] != 1:
                continue
            edges[chosen.edge[i]] = {
                "score": float(got["score"][i]),
                "margin": None if got["winner"][i] == "NA" else float(got["margin"][i]),
                "winner": None if got["winner"][i] == "NA" else got["winner"][i],
                "support": float(got["support"][i]) if boot["replicates"] and nni else None}
        shown = shown.with_edges(edges, newick_labels=labels or "default")
    verdict = got["verdict"] if nni else ""
    if hasattr(table, "attrs"):
        table.attrs["flatrank"] = {"kind": "score", "tree": shown, "log": [
            ("subcommand", "score"), ("rank", str(rank)), ("sites", str(gap_free))]}
        table.attrs["tree"] = shown
        table.attrs["verdict"] = verdict
    _warn([verdict if got["contradicted"] else ""], VerdictWarning)
    single = _flatrank.single_locus_warning("loci", boot["replicates"], boot["loci"].count, False)
    _warn(checks["warnings"] + [rooting, single], DataWarning)
    return table


LONG_MAX = 2 ** 63 - 1


def windows(aln: Any, splits: Any = None, *, size: Optional[int] = None, tree: Any = None,
            nni: bool = False, step: Optional[int] = None, last_window: bool = False,
            loci: Any = None, min_sites: Optional[int] = None, min_variable: Optional[int] = None,
            rank: int = 4, bootstrap: int = 0, seed: int = 1, block: int = 1,
            region: Any = None, strict: bool = False, statistic: str = "svd",
            threads: Optional[int] = None, progress: Progress = None) -> Any:
    """flatrank windows: every split (splits, or a tree's edges, with nni
    their interchanges) on sliding windows of size sites, step sites apart
    (the size by default), along the chromosomes of a genome file or within
    each locus of an alignment of loci, with last_window the shorter last
    one of each too; without a size, one window per locus (of the
    alignment's loci, or of loci, a partition file).  A window with fewer
    than min_sites gap-free sites (half the size by default), or given
    min_variable with fewer variable sites, has no scores (NaN); by default
    windows of fewer than 20 variable sites are only warned of, and
    min_variable=0 checks none; region, (first, last) sites from 1 or
    "CHROM:START-END", keeps the windows whose start lies in it.

    A pandas DataFrame with the program's columns: start and end (sites,
    or positions on the chromosome, from 1), sites (gap-free), constant, a
    column of scores per split headed by its taxa; with bootstrap
    TAXA:boot_low and TAXA:boot_high per split and TAXA:support per tree
    split; with nni TAXA:margin and TAXA:winner per edge; with bootstrap
    TAXA:boot_shift per split; with statistic "robust" (and nni) each
    edge's TAXA:q1, TAXA:q2, TAXA:q3 and TAXA:robust_winner; last, chrom or
    locus where the windows follow them.  Its ``attrs["splits"]`` is the
    splits table (column, taxa, size_a, size_b, edge, role), and with nni
    ``attrs["verdict"]`` the program's verdict on the edges; a dict of
    NumPy arrays without pandas."""
    aln = _alignment(aln)
    if loci is not None:
        layout, loci = 3, _text("loci", loci)
    elif size is None:
        if not aln._aln.has_loci:
            raise Error("windows needs a size (or loci, a partition file of one window per locus, "
                        "or an alignment of loci)")
        layout, loci = 3, ""
    else:
        layout, loci = _flatrank.size_layout(aln._aln), ""
    size = 0 if size is None else _whole("size", size, 1, INT_MAX)
    step = size if step is None else _whole("step", step, 1, INT_MAX)
    min_sites = (max(size // 2, 1) if min_sites is None else _whole("min_sites", min_sites, 1, INT_MAX))
    variable = (_flatrank.THIN_WINDOW_VARIABLE_SITES if min_variable is None
                else _whole("min_variable", min_variable, 0, INT_MAX))
    rank = _rank(rank)
    robust = _statistic(statistic, nni)
    boot = _bootstrap(bootstrap, seed, block, None, aln, 2 ** 30)
    workers = _workers(threads)
    if size and min_sites > size:
        raise Error("min_sites %d is larger than the window size %d" % (min_sites, size))
    if layout == 0 and size > aln.sites:
        raise Error("the window size %d is larger than the alignment's %d sites" % (size, aln.sites))
    chrom, first, last = _window_region(region, layout)
    aln, chosen, _, _ = _split_set(aln, splits, tree, nni, False, None, strict)
    checks = _alignment_checks(aln)
    got = _flatrank.windows(aln._aln, chosen.splits, chosen.edge, chosen.role, layout, loci, size,
                            step, bool(last_window), min_sites, variable,
                            min_variable is not None and variable > 0, chrom, first, last, rank,
                            workers, boot["replicates"], boot["seed"], boot["block"], robust,
                            lambda count: _reporter(progress, count, "windows"))
    columns: Dict[str, Any] = {k: got[k] for k in ("start", "end", "sites", "constant")}
    for i, name in enumerate(chosen.text):
        columns[name] = got["scores"][:, i]
    alternatives = [i for i in range(len(chosen.splits)) if chosen.role[i] == 1 and
                    any(chosen.role[j] == 2 and chosen.edge[j] == chosen.edge[i]
                        for j in range(len(chosen.splits)))]
    if boot["replicates"]:
        for i, name in enumerate(chosen.text):
            columns[name + ":boot_low"] = got["boot_low"][:, i]
            columns[name + ":boot_high"] = got["boot_high"][:, i]
        for i in alternatives:
            columns[chosen.text[i] + ":support"] = got["support"][:, i]
    winners = np.array(got["winner"], dtype=object).reshape(len(got["start"]), len(chosen.splits))
    for i in alternatives:
        columns[chosen.text[i] + ":margin"] = got["margin"][:, i]
        columns[chosen.text[i] + ":winner"] = [None if w == "NA" else w for w in winners[:, i]]
    if boot["replicates"]:
        for i, name in enumerate(chosen.text):
            columns[name + ":boot_shift"] = got["boot_shift"][:, i]
    if robust:
        unscored = ~np.asarray(got["scored"])
        for j, i in enumerate(got["quartet_tree"]):
            for k, name in enumerate(("q1", "q2", "q3")):
                share = got["share"][:, j, k].copy()
                share[unscored] = np.nan
                columns["%s:%s" % (chosen.text[i], name)] = share
            names = got["quartet_winner"][j::len(got["quartet_tree"])]
            columns[chosen.text[i] + ":robust_winner"] = [
                None if w == "NA" or not scored else w for w, scored in zip(names, got["scored"])]
    if layout != 0:
        columns["chrom" if layout == 1 else "locus"] = got["sequence"]
    table = _frame(columns)
    splits_table = _frame({
        "column": np.arange(1, len(chosen.splits) + 1), "taxa": chosen.text,
        "size_a": np.array([len(s) for s in chosen.splits]),
        "size_b": np.array([aln.taxa - len(s) for s in chosen.splits]),
        "edge": [e if e > 0 else None for e in chosen.edge],
        "role": [chosen.role_name(i) for i in range(len(chosen.splits))]})
    verdict = got["verdict"] if nni else ""
    if hasattr(table, "attrs"):
        table.attrs["splits"] = splits_table
        table.attrs["flatrank"] = {"kind": "windows", "log": [
            ("subcommand", "windows"), ("window size", str(size)), ("step", str(step)),
            ("minimum gap-free sites", str(got["min_sites"])),
            ("minimum variable sites", str(variable)), ("rank", str(rank))]}
        table.attrs["verdict"] = verdict
    _warn([verdict if got["contradicted"] else ""], VerdictWarning)
    _warn(checks["warnings"] + [got["thin_warning"]], DataWarning)
    return table


def _statistic(statistic: str, nni: bool) -> bool:
    """Whether the quartets around each edge are asked for too."""
    if statistic not in ("svd", "robust"):
        raise Error("statistic: %r not in {svd,robust}" % (statistic,))
    if statistic == "robust" and not nni:
        raise Error("statistic robust needs nni")
    return statistic == "robust"


def _window_region(region: Any, layout: int) -> (str, int, int):
    """The chromosome (or "") and the first and last start of the windows
    kept."""
    if region is None:
        return "", 1, LONG_MAX
    if isinstance(region, str):
        return _flatrank.parse_genome_region(_text("region", region))
    if layout == 1:
        raise Error("region %r: on chromosomes a region is CHROM or CHROM:START-END" % (region,))
    try:
        low, high = (int(operator.index(v)) for v in region)
    except (TypeError, ValueError):
        low, high = 0, -1
    if not 1 <= low <= high:
        raise Error("region takes (first, last), two sites from 1 with first <= last, not %r"
                    % (region,))
    return "", low, high


# ---- the tree ---------------------------------------------------------------


def tree(aln: Any, *, statistic: str = "robust", rank: int = 4, flattening: str = "plain",
         weight: str = "power", quartets: Union[str, int] = "auto", seed: int = 1,
         starts: Optional[int] = None, bootstrap: int = 0, every_replicate: bool = False,
         block: Optional[int] = None,
         loci: Any = None, species: Any = None, outgroup: Any = None,
         threads: Optional[int] = None, progress: Progress = None) -> Tree:
    """flatrank tree: the tree of the alignment's taxa (or of species: a
    species file, or a dict of each species' individuals) from the
    lowest-scoring split of every quartet ("auto": all of them up to
    200,000 and those around the growing tree above, "all": all up to
    five million, "local": those around the growing tree, or a count
    drawn with the seed), scored by the robust statistic or the SVD
    score at rank, the quartets' flattening
    plain or scaled and weight power or z, searched from starts addition
    orders (4 by default; 1 on local quartets and for the replicates),
    with the support of bootstrap replicate trees (of sites, blocks of
    block sites, or whole loci: a partition file or a locus per site; by
    default, unless block is given, the files of an alignment read as one
    file per locus, whose loci also vote on each quartet; a quartet whose
    margin is at least 4 standard errors keeps the data's resolution in
    every replicate unless every_replicate), rooted on outgroup unless no
    edge parts it from the others.

    The tree's ``log`` has the lines of the program's log (its settings,
    the alignment, the build and the check of each edge's margin in
    score --nni), and its ``verdict`` the program's verdict."""
    began = time.monotonic()
    aln = _alignment(aln)
    if statistic not in ("svd", "robust"):
        raise Error("statistic: %r not in {svd,robust}" % (statistic,))
    rank = _whole("rank", rank, 1, 15)
    if flattening not in ("plain", "scaled"):
        raise Error("flattening: %r not in {plain,scaled}" % (flattening,))
    if weight not in ("power", "z"):
        raise Error("weight: %r not in {power,z}" % (weight,))
    local = quartets == "local"
    if quartets in ("auto", "all", "local"):
        count = 0
    elif isinstance(quartets, (int, np.integer)) and not isinstance(quartets, (bool, np.bool_)) \
            and 1 <= quartets <= 2 ** 63 - 1:
        count = int(quartets)
    else:
        raise Error("quartets takes auto, all, local or a count from 1 up, not %s" % (quartets,))
    orders = 0 if starts is None else _whole("starts", starts, 1, 1000)
    replicates = 0 if bootstrap in (None, 0) else _whole("bootstrap", bootstrap, 0, INT_MAX)
    if block not in (None, 1) and not replicates:
        raise Error("block needs bootstrap")
    if every_replicate and not replicates:
        raise Error("every_replicate needs bootstrap")
    units = _loci(loci, block, aln)
    if replicates:
        refused = _flatrank.tree_replicates_refused("bootstrap", replicates, aln.taxa)
        if refused:
            raise Error(refused)
    species_names, species_of, species_source = _species(species, aln)
    leaves = species_names or aln.names
    workers = _workers(threads)
    checks = _alignment_checks(aln)
    got = _flatrank.tree(aln._aln, statistic == "robust", rank, flattening == "scaled",
                         weight == "z", count, local, quartets == "all", _seed(seed), orders,
                         replicates, bool(every_replicate), _block(block), units.site_locus, species_of, species_names, workers,
                         units.source, units.count, species_source,
                         _reporter(progress, 1 + replicates, "trees"))
    support = got["support"]
    edges = {e: {"support": support[e]} for e in range(1, len(support))}
    built = Tree(got["tree"], leaves, edges, source="the tree built")
    rooting = ""
    if outgroup is not None:
        built, rooting = built._rooted_where_parted(outgroup)
    single = _flatrank.single_locus_warning("loci", replicates, units.count, True)
    notes = [w for w in (rooting, single) if w]
    built.log = ("version: flatrank %s\n" % __version__ + got["settings"] +
                 "".join("warning: %s\n" % w for w in notes) + checks["log"] + got["log"] +
                 got["check"] + "time: %.3f s\n" % (time.monotonic() - began))
    built.facts = dict(tuple(line.split(": ", 1)) for line in built.log.splitlines()
                       if ": " in line)
    built.verdict = got["verdict"]
    _warn([got["verdict"] if got["contradicted"] or got["note"] else ""], VerdictWarning)
    _warn(checks["warnings"] + notes, DataWarning)
    return built


def _species(species: Any, aln: Alignment) -> Tuple[List[str], List[int], str]:
    """The species' names, the species of each taxon, and what the log
    names as their source."""
    if species is None:
        return [], [], ""
    if isinstance(species, (str, os.PathLike)):
        path = _text("species", species)
        names, of = _flatrank.read_species(path, aln.names)
        return list(names), list(of), path
    if isinstance(species, dict):
        names = [str(k) for k in species]
        of = [-1] * aln.taxa
        for k, members in enumerate(species.values()):
            for m in members:
                t = aln.taxon(m)
                if of[t] >= 0:
                    raise Error("taxon '%s' is an individual of two species" % m)
                of[t] = k
        for t, k in enumerate(of):
            if k < 0:
                raise Error("taxon '%s' of the alignment is in no species" % aln.names[t])
        return names, of, "a dict of each species' individuals"
    raise Error("species are a species file or a dict of each species' individuals, not %r"
                % (species,))


def all_splits(aln: Any) -> List[FrozenSet[str]]:
    """Every nontrivial split of the alignment's taxa (at most 20), each
    as the set of names of the side that flatrank score --all-splits
    lists."""
    aln = _alignment(aln)
    names = aln.names
    return [frozenset(names[t] for t in s) for s in _flatrank.all_splits(aln.taxa)["splits"]]


def report(results: Sequence[Any], output: Union[str, "os.PathLike[str]"],
           title: Optional[str] = None) -> str:
    """The page of flatrank report gathering results (of flatrank.tree,
    flatrank.score, flatrank.windows) into output; see flatrank.plot."""
    from .plot import report as write_page
    return write_page(results, output, title)


def __getattr__(name: str) -> Any:
    # The drawing is loaded when it is first used: it has no part in the
    # time that `import flatrank` takes.
    if name == "plot":
        import importlib
        return importlib.import_module(".plot", __name__)
    raise AttributeError("module 'flatrank' has no attribute %r" % name)
