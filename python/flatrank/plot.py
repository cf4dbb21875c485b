"""The program's pictures and page from results in memory: each result is
written as the program's files in a temporary folder and drawn by the
program's own drawing scripts (``flatrank plot``, ``flatrank report``).

    fig = flatrank.plot.windows(flatrank.windows(aln, tree=t, nni=True, size=2000))
    fig = flatrank.plot.scores(flatrank.score(aln, tree=t, nni=True, bootstrap=100))
    flatrank.report([built_tree, edges, scan], "page.html")
"""
import importlib.machinery
import math
import os
import sys
import tempfile
import types
from typing import Any, Optional, Sequence

from . import _flatrank
from ._tree import Tree

Error = _flatrank.Error

HERE = os.path.dirname(os.path.abspath(__file__))


def _script(name: str) -> Any:
    """The drawing script shipped beside the package, as a module."""
    key = "flatrank._" + name
    if key in sys.modules:
        return sys.modules[key]
    path = os.path.join(HERE, name + ".py")
    if not os.path.exists(path):
        raise Error("the drawing script is missing: %s" % path)
    loader = importlib.machinery.SourceFileLoader(key, path)
    module = types.ModuleType(key)
    module.__file__ = path
    module.__loader__ = loader
    # Registered before it runs: the report script imports the plot script by name.
    sys.modules[key] = module
    if name == "flatrank_report":
        sys.modules.setdefault("flatrank_plot", _script("flatrank_plot"))
    loader.exec_module(module)
    return module


def _cell(value: Any) -> str:
    """A cell as the program's tables print it."""
    if value is None or isinstance(value, float) and math.isnan(value):
        return "NA"
    if isinstance(value, bool):
        return str(value)
    if isinstance(value, int) or hasattr(value, "dtype") and value.dtype.kind in "iu":
        return str(int(value))
    if isinstance(value, float) or hasattr(value, "dtype") and value.dtype.kind == "f":
        return "%1.15f" % value
    return str(value)


def _write_table(table: Any, path: str) -> None:
    columns = list(table.keys()) if isinstance(table, dict) else list(table.columns)
    values = [list(table[c]) for c in columns]
    with open(path, "w") as f:
        f.write("\t".join(columns) + "\n")
        for row in zip(*values):
            f.write("\t".join(_cell(v) for v in row) + "\n")


def _kind(result: Any) -> str:
    if isinstance(result, Tree):
        return "tree"
    info = getattr(result, "attrs", {}).get("flatrank")
    if not info:
        raise Error("a picture or page is drawn from the results of flatrank.score, "
                    "flatrank.windows or flatrank.tree, not %r" % type(result).__name__)
    return info["kind"]


def _write_run(result: Any, prefix: str) -> None:
    """The files of the program's run that gave result, under prefix."""
    kind = _kind(result)
    if kind == "tree":
        log = result.log or "subcommand: tree\n"
        with open(prefix + ".tree.nwk", "w") as f:
            f.write(result.newick() + "\n")
    else:
        info = result.attrs["flatrank"]
        log = "".join("%s: %s\n" % line for line in info["log"])
        _write_table(result, prefix + ".scores.tsv")
        if kind == "windows":
            _write_table(result.attrs["splits"], prefix + ".splits.tsv")
        elif info.get("tree") is not None:
            with open(prefix + ".scored.nwk", "w") as f:
                f.write(info["tree"].newick() + "\n")
    with open(prefix + ".log", "w") as f:
        f.write(log)


def _drawn(result: Any, options: Sequence[str], title: Optional[str]) -> Any:
    plot = _script("flatrank_plot")
    with tempfile.TemporaryDirectory(prefix="flatrank-plot-") as work:
        prefix = os.path.join(work, "flatrank")
        _write_run(result, prefix)
        path = prefix + ".scores.tsv"
        args = plot.parse_args(["--output=unused.png"] + list(options) + ["--", path])
        try:
            draw, table, kind, log = plot.read_table(args)
        except plot.TableError as e:
            raise Error(str(e).replace(path, "the table"))
        import matplotlib.pyplot as plt
        return draw(plt, table, title if title is not None else plot.analysis_title(kind, log, path))


def windows(table: Any, margins: bool = False, title: Optional[str] = None) -> Any:
    """The picture of a table of flatrank.windows, as flatrank plot draws
    it (a panel per edge, or with margins every edge's margin in one), as
    a matplotlib figure."""
    if _kind(table) != "windows":
        raise Error("plot.windows draws a table of flatrank.windows")
    return _drawn(table, ["--margins"] if margins else [], title)


def scores(table: Any, top: int = 40, title: Optional[str] = None) -> Any:
    """The picture of a table of flatrank.score, as flatrank plot draws it
    (each edge beside its interchanges; bars of the top lowest-scoring
    splits), as a matplotlib figure."""
    if _kind(table) != "score":
        raise Error("plot.scores draws a table of flatrank.score")
    return _drawn(table, ["--top=%d" % top], title)


def report(results: Sequence[Any], output: str, title: Optional[str] = None) -> str:
    """The page of flatrank report gathering results (of flatrank.tree,
    flatrank.score, flatrank.windows) into output (an HTML file that needs
    nothing else to be viewed); returns its path."""
    page = _script("flatrank_report")
    with tempfile.TemporaryDirectory(prefix="flatrank-report-") as work:
        prefixes = []
        for k, result in enumerate(results, start=1):
            prefix = os.path.join(work, "%d-%s" % (k, _kind(result)))
            _write_run(result, prefix)
            prefixes.append(prefix)
        try:
            runs = [page.read_run(p) for p in prefixes]
            import matplotlib.pyplot as plt
            text = page.page(plt, runs, title if title is not None else "flatrank")
            page.save_text(text, os.fspath(output))
        except (page.ReportError, page.plot.TableError) as e:
            raise Error(str(e))
    return os.fspath(output)
