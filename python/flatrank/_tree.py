"""The tree object: its taxa and splits, each edge's numbers looked up by
split, Newick, rooting, and the field's tree libraries."""
import os
from typing import Any, Dict, FrozenSet, Iterable, List, Optional, Tuple, Union

from . import _flatrank

Error = _flatrank.Error

#: What each edge may carry: its support from replicate trees, and from
#: flatrank.score its split's score, margin and winner.
EDGE_FIELDS = ("support", "score", "margin", "winner")


class Tree:
    """A tree over named leaves (taxa, or species) whose internal edges
    carry numbers.

    ``tree.splits`` is every internal edge's split as the frozenset of the
    names of its smaller side; ``tree.support(split)``, ``margin``,
    ``winner`` and ``score`` look an edge up by its split (either side, as
    a set of names, a text ``"a,b"`` or a split of ``tree.splits``) and
    give None where the edge has no such number.  ``tree.newick()`` writes
    it with its labels as the program does (a built tree's support; a
    scored tree's support, margin or score, or all), ``tree.newick(
    labels=False)`` without; ``tree.rooted(["a",
    "b"])`` roots it on the edge that parts those taxa from the others.
    A tree of flatrank.tree has the program's ``log`` and ``verdict``.
    """

    def __init__(self, record: Any, names: List[str], edges: Optional[Dict[int, Dict[str, Any]]] = None,
                 log: str = "", source: Optional[str] = None, labels: str = "built") -> None:
        self._record = record
        self.names = list(names)
        self._edges = {e: dict(v) for e, v in (edges or {}).items()}
        self.log = log
        self.verdict = ""
        self.source = source
        self.facts: Dict[str, str] = {}
        self._labels = labels
        columns = _flatrank.tree_splits(record, self.names, False, source or "the tree")
        self._split_edge = {frozenset(self.names[t] for t in s): e
                            for s, e in zip(columns["splits"], columns["edge"])}

    @classmethod
    def from_newick(cls, text: str, taxa: Any, label: str = "tree") -> "Tree":
        """A tree from a Newick text over the taxa (an alignment or names)."""
        names = _names_of(taxa)
        return cls(_flatrank.parse_tree(text, names, label), names, source=label)

    @property
    def taxa(self) -> List[str]:
        """The leaves' names."""
        return list(self.names)

    @property
    def splits(self) -> List[FrozenSet[str]]:
        """Every internal edge's split, in edge order: the names of its
        smaller side (on a tie, the side without the first taxon)."""
        return sorted(self._split_edge, key=self._split_edge.get)

    def edge(self, split: Any) -> int:
        """The number (from 1) of the internal edge of split."""
        side = self._side(split)
        for candidate in (side, frozenset(self.names) - side):
            if candidate in self._split_edge:
                return self._split_edge[candidate]
        raise Error("%s is not a split of the tree" % ",".join(sorted(side)))

    def _side(self, split: Any) -> FrozenSet[str]:
        if isinstance(split, str):
            side = frozenset(n.strip() for n in split.split("|")[0].split(","))
        elif isinstance(split, Iterable):
            side = frozenset(split)
        else:
            raise Error("a split of a tree is a set of names or a text of them, not %r" % (split,))
        unknown = sorted(str(n) for n in side if n not in self.names)
        if unknown:
            raise Error("'%s' is not a taxon of the tree" % unknown[0])
        return side

    def _field(self, split: Any, field: str) -> Any:
        return self._edges.get(self.edge(split), {}).get(field)

    def support(self, split: Any) -> Optional[float]:
        """The share of replicate trees that hold the edge's split (or, from
        flatrank.score, of replicates where it beats its interchanges)."""
        return self._field(split, "support")

    def margin(self, split: Any) -> Optional[float]:
        return self._field(split, "margin")

    def winner(self, split: Any) -> Optional[str]:
        return self._field(split, "winner")

    def score(self, split: Any) -> Optional[float]:
        return self._field(split, "score")

    def newick(self, labels: bool = True) -> str:
        """Newick text, each internal edge labelled as the program labels
        it (the label of the node below it) unless labels is False."""
        text = [""] * (1 + max(self._split_edge.values(), default=0))
        for e in range(1, len(text)):
            text[e] = self._label(self._edges.get(e, {})) if labels else ""
        return _flatrank.newick(self._record, self.names, text)

    def _label(self, edge: Dict[str, Any]) -> str:
        """As the program labels: a built tree's support with two places; a
        scored tree's support, margin or score (by default the first it
        has), or all of them joined by '/'."""
        if self._labels == "built":
            return "%.2f" % edge["support"] if edge.get("support") is not None else ""
        numbers = [edge.get(k) for k in ("score", "margin", "support")]
        if self._labels == "all":
            return "/".join("%1.15f" % v for v in numbers if v is not None)
        order = {"support": [2], "margin": [1], "score": [0]}.get(self._labels, [2, 1, 0])
        shown = [numbers[k] for k in order if numbers[k] is not None]
        return "%1.15f" % shown[0] if shown else ""

    def rooted(self, outgroup: Any) -> "Tree":
        """The tree rooted on the edge that parts the outgroup (names, or a
        text of them separated by commas) from the other taxa."""
        taxa = self._outgroup(outgroup)
        return self._with(_flatrank.rooted_tree(self._record, taxa, len(self.names),
                                                self.source or "the tree"))

    def _rooted_where_parted(self, outgroup: Any) -> Tuple["Tree", str]:
        """The tree rooted on the outgroup; where no edge parts it from the
        others the tree itself, with the program's warning that says so."""
        taxa = self._outgroup(outgroup)
        what = "outgroup " + ",".join(self.names[t] for t in taxa)
        warning = _flatrank.unrooted_outgroup_warning(self._record, taxa, self.names, what,
                                                      self.source or "the tree")
        return (self, warning) if warning else (self.rooted(outgroup), "")

    def _outgroup(self, outgroup: Any) -> List[int]:
        """The leaves of the outgroup (names, or a text of them separated by
        commas), refused where one is no leaf or they are every one."""
        names = [n.strip() for n in outgroup.split(",")] if isinstance(outgroup, str) else list(outgroup)
        for n in names:
            if n not in self.names:
                raise Error("outgroup: '%s' is not a taxon of %s" % (n, self.source or "the tree"))
        if set(names) == set(self.names):
            raise Error("outgroup %s names every taxon of %s: an outgroup leaves the others to "
                        "root on" % (",".join(names), self.source or "the tree"))
        return [self.names.index(n) for n in names]

    def with_edges(self, edges: Dict[int, Dict[str, Any]], newick_labels: str) -> "Tree":
        out = self._with(self._record)
        out._edges = {e: dict(v) for e, v in edges.items()}
        out._labels = newick_labels
        return out

    def _with(self, record: Any) -> "Tree":
        """This tree's names, numbers, log and verdict on record."""
        out = Tree(record, self.names, self._edges, self.log, self.source, self._labels)
        out.facts = dict(self.facts)
        out.verdict = self.verdict
        return out

    def to_dendropy(self) -> Any:
        """The tree as a dendropy.Tree, each internal edge's label as its
        node's label (dendropy where installed)."""
        try:
            import dendropy
        except ImportError:
            raise ImportError("to_dendropy needs DendroPy (Debian: python3-dendropy)")
        return dendropy.Tree.get(data=self.newick(), schema="newick", preserve_underscores=True,
                                 rooting="force-rooted" if self._is_rooted() else "force-unrooted")

    def to_ete3(self) -> Any:
        """The tree as an ete3.Tree, each internal edge's label as its
        node's name (ETE 3 where installed)."""
        try:
            import ete3
        except ImportError:
            raise ImportError("to_ete3 needs ETE 3 (Debian: python3-ete3)")
        return ete3.Tree(self.newick(), format=1, quoted_node_names=True)

    def _is_rooted(self) -> bool:
        nodes = self._record.nodes
        root = [n for n in nodes if n[0] < 0][0]
        children, c = 0, root[1]
        while c >= 0:
            children += 1
            c = nodes[c][2]
        return children == 2

    def __repr__(self) -> str:
        return "<flatrank.Tree of %d taxa: %s>" % (len(self.names), self.newick())

    def __str__(self) -> str:
        return self.newick()


def _names_of(taxa: Any) -> List[str]:
    names = getattr(taxa, "names", taxa)
    if isinstance(names, str) or not isinstance(names, Iterable):
        raise Error("a tree's taxa are an alignment or a list of names, not %r" % (taxa,))
    return [str(n) for n in names]


def read_tree(path: Union[str, "os.PathLike[str]"], taxa: Any, strict: bool = False) -> Tree:
    """A Newick tree (or the first of a NEXUS TREES block) from a file, its
    leaves some of the taxa (an alignment or names), each once, or with
    strict every one of them; the tree's taxa are those it holds, in the
    order of taxa."""
    names = _names_of(taxa)
    where = os.fspath(path)
    record, kept = _flatrank.read_tree(where, names, bool(strict))
    return Tree(record, [names[k] for k in kept], source=where)
