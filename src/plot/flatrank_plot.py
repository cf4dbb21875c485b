#!/usr/bin/env python3
"""Draws flatrank's tables: a window table as each split's score along the
alignment, a score table as each tree edge's split against its alternatives
(or, without a tree, as a bar chart of the splits' scores).

Usage: flatrank_plot.py TABLE -o FILE [--splits SPLITS_TSV] [--title T]
The image type follows FILE's suffix: .png, .svg or .pdf.
"""

import argparse
import math
import os
import sys
import tempfile

PROG = "flatrank plot"
FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
# Fixed page sizes in inches (PNG at DPI dots per inch), so that a picture's
# size depends only on the kind of table.
DPI = 150
SCAN_SIZE = (11.0, 5.5)
SCAN_SUPPORT_SIZE = (11.0, 7.5)
SCORES_SIZE = (11.0, 6.0)
WINDOW_HEAD = ["start", "end", "sites", "constant"]
SCORE_HEAD = ["split", "taxa", "size_a", "size_b", "sites", "rank", "score"]
SPLITS_HEAD = ["column", "taxa", "size_a", "size_b", "edge", "role"]
ROLES = ("listed", "tree", "alternative")
BAND_SUFFIXES = (":boot_low", ":boot_high", ":support")
SCORE_NUMBERS = ("score", "margin", "boot_low", "boot_high", "support")
LABEL_MAX = 32
# Points across a bootstrap band at most: more than the PNG's pixels.
BAND_POINTS = 2000
SCORE_LABEL = "score (lower: closer to rank 4)"
# Debian's matplotlib is installed for this interpreter; another python3
# found first on PATH may lack it.
SYSTEM_PYTHON = "/usr/bin/python3"
REEXEC_MARK = "FLATRANK_PLOT_REEXEC"


class TableError(Exception):
    """A table that cannot be drawn: the message names the file and line."""


def fail(text):
    sys.stderr.write("%s: %s\n" % (PROG, text))
    sys.exit(1)


def load_pyplot():
    """Returns pyplot on a file-only backend; without matplotlib, retries
    under the system interpreter once, then explains how to install it."""
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        return plt
    except ImportError:
        pass
    here = os.path.realpath(sys.executable or "")
    if (
        os.environ.get(REEXEC_MARK) != "1"
        and os.access(SYSTEM_PYTHON, os.X_OK)
        and here != os.path.realpath(SYSTEM_PYTHON)
    ):
        os.environ[REEXEC_MARK] = "1"
        script = os.path.abspath(sys.argv[0])
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, script] + sys.argv[1:])
    fail(
        "drawing needs matplotlib for Python 3, which %s cannot import; "
        "install it with: apt-get install python3-matplotlib" % (sys.executable or "python3")
    )


# ---- reading tables -------------------------------------------------------


def read_rows(path, numeric_in):
    """Returns (header, rows), rows as (line number, fields), every row as
    long as the header; the columns that numeric_in(header) names hold
    numbers (None for NA), read line by line so that a genome's table is
    never held as text."""
    try:
        with open(path, "r", encoding="utf-8", newline="") as f:
            header = f.readline().rstrip("\r\n").split("\t")
            if header == [""]:
                raise TableError("%s line 1: empty, expected a header line" % path)
            numeric = numeric_in(header)
            parsed = [(i, h) for i, h in enumerate(header) if h in numeric]
            rows = [row_of(path, n, text, header, parsed) for n, text in enumerate(f, start=2)]
    except OSError as e:
        raise TableError("cannot read %s: %s" % (path, e.strerror or e))
    except UnicodeDecodeError as e:
        raise TableError("%s: not a text table (%s)" % (path, e.reason))
    return header, rows


def row_of(path, line, text, header, parsed):
    fields = text.rstrip("\r\n").split("\t")
    if len(fields) != len(header):
        raise TableError(
            "%s line %d: %d fields, but the header has %d" % (path, line, len(fields), len(header))
        )
    for i, name in parsed:
        fields[i] = number(path, line, name, fields[i])
    return (line, fields)


def number(path, line, column, text):
    """A table value: a finite number, or None for NA."""
    if text == "NA":
        return None
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not math.isfinite(value):
        raise TableError("%s line %d: %s is '%s', not a number or NA" % (path, line, column, text))
    return value


def column_values(header, rows, name, nth=0):
    """The values of the nth column of that name."""
    i = [j for j, h in enumerate(header) if h == name][nth]
    return [fields[i] for _, fields in rows]


def starts_with(header, names):
    return header[: len(names)] == names


def read_window_table(path, header, rows):
    """Returns a record of the window centres and, per split column, its
    scores and any bootstrap band and support."""
    if not rows:
        raise TableError("%s: no windows after the header line" % path)
    starts = column_values(header, rows, "start")
    ends = column_values(header, rows, "end")
    for (line, _), s, e in zip(rows, starts, ends):
        if s is None or e is None:
            raise TableError("%s line %d: a window needs its start and end" % (path, line))
    names = header[len(WINDOW_HEAD) :]
    scored = [n for n in names if not n.endswith(BAND_SUFFIXES)]
    if not scored:
        raise TableError("%s line 1: no score column after %s" % (path, ", ".join(WINDOW_HEAD)))
    for n in names:
        for suffix in BAND_SUFFIXES:
            if n.endswith(suffix) and n[: -len(suffix)] not in scored:
                raise TableError("%s line 1: column %s has no score column %s" % (path, n, n[: -len(suffix)]))
    splits = []
    for k, n in enumerate(scored):
        # Columns of a repeated split: the k-th band column of that name
        # belongs to the k-th score column of that name.
        nth = scored[:k].count(n)
        record = {"taxa": n, "scores": column_values(header, rows, n, nth)}
        for suffix in BAND_SUFFIXES:
            if header.count(n + suffix) > nth:
                record[suffix[1:]] = column_values(header, rows, n + suffix, nth)
        splits.append(record)
    centres = [(s + e) / 2.0 for s, e in zip(starts, ends)]
    return {"centres": centres, "splits": splits}


def splits_path_for(table):
    """P.scores.tsv -> P.splits.tsv; None where the name does not say."""
    suffix = ".scores.tsv"
    if table.endswith(suffix):
        return table[: -len(suffix)] + ".splits.tsv"
    return None


def read_splits_table(path):
    """Returns the rows of a splits table as (taxa, edge, role)."""
    header, rows = read_rows(path, lambda header: ())
    if not starts_with(header, SPLITS_HEAD):
        raise TableError(
            "%s line 1: expected a splits table with columns %s" % (path, ", ".join(SPLITS_HEAD))
        )
    out = []
    for line, fields in rows:
        role = fields[5]
        if role not in ROLES:
            raise TableError("%s line %d: role '%s' is not one of %s" % (path, line, role, ", ".join(ROLES)))
        edge = edge_number(path, line, fields[4], role)
        out.append((fields[1], edge, role))
    return out


def edge_number(path, line, text, role):
    """A tree edge, from 1; 0 for a listed split."""
    if role == "listed" and text in ("0", "NA", ""):
        return 0
    if not (text.isascii() and text.isdigit()) or int(text) < 1:
        raise TableError("%s line %d: edge '%s' is not an edge number from 1" % (path, line, text))
    return int(text)


def attach_roles(table, path, scan):
    """Gives each split of the scan the edge and role of its row in the
    splits table, matched by taxa (in order, for a split listed twice)."""
    for record in scan["splits"]:
        record["edge"], record["role"] = 0, "listed"
    if path is None:
        return
    entries = read_splits_table(path)
    used = [False] * len(entries)
    for record in scan["splits"]:
        for i, (taxa, edge, role) in enumerate(entries):
            if not used[i] and taxa == record["taxa"]:
                used[i] = True
                record["edge"], record["role"] = edge, role
                break
        else:
            raise TableError("%s: no row for the column %s of %s" % (path, record["taxa"], table))


def read_score_table(path, header, rows):
    """Returns the rows of a score table as records."""
    if not rows:
        raise TableError("%s: no splits after the header line" % path)
    with_tree = "role" in header and "edge" in header
    numeric = [c for c in SCORE_NUMBERS if c in header]
    values = {c: column_values(header, rows, c) for c in numeric}
    out = []
    for k, (line, fields) in enumerate(rows):
        record = {c: values[c][k] for c in numeric}
        record["taxa"] = fields[header.index("taxa")]
        record["split"] = fields[0]
        if with_tree:
            role = fields[header.index("role")]
            if role not in ("tree", "alternative"):
                raise TableError("%s line %d: role '%s' is not tree or alternative" % (path, line, role))
            record["role"] = role
            record["edge"] = edge_number(path, line, fields[header.index("edge")], role)
        out.append(record)
    return {"with_tree": with_tree, "rows": out}


# ---- drawing --------------------------------------------------------------


def plain(text):
    """User text shown as it is: a '$' would start matplotlib's math mode."""
    return text.replace("$", r"\$")


def short_taxa(taxa):
    """A legend label: the taxa, cut after a few names when long."""
    if len(taxa) <= LABEL_MAX:
        return plain(taxa)
    names = taxa.split(",")
    shown = ""
    for k, n in enumerate(names):
        candidate = n if k == 0 else shown + "," + n
        if k > 0 and len(candidate) > LABEL_MAX - 12:
            break
        shown = candidate
    kept = shown.count(",") + 1
    if kept >= len(names):
        return plain(taxa[: LABEL_MAX - 1] + "…")
    return plain("%s,… (%d taxa)" % (shown, len(names)))


def edge_colour(plt, edge, listed_index):
    cycle = plt.get_cmap("tab10").colors
    return cycle[(edge - 1) % len(cycle)] if edge > 0 else cycle[listed_index % len(cycle)]


def nan_for_none(values):
    return [float("nan") if v is None else v for v in values]


def split_style(record, alternatives_seen):
    """Line width, dash and label of a split's curve by its role."""
    role, edge = record["role"], record["edge"]
    taxa = short_taxa(record["taxa"])
    if role == "tree":
        return 2.4, "-", "edge %d (tree): %s" % (edge, taxa)
    if role == "alternative":
        dash = ("--", ":")[alternatives_seen.get(edge, 0) % 2]
        alternatives_seen[edge] = alternatives_seen.get(edge, 0) + 1
        return 0.9, dash, "edge %d (alt.): %s" % (edge, taxa)
    return 1.4, "-", taxa


def legend_beside(ax, handles):
    """The legend in a column to the right of the axes, never over the data."""
    ax.legend(
        handles=handles,
        loc="upper left",
        bbox_to_anchor=(1.01, 1.0),
        borderaxespad=0.0,
        fontsize="small" if len(handles) <= 10 else "x-small",
        ncol=1 if len(handles) <= 18 else 2,
        frameon=False,
    )


def isolated(values):
    """Indices of the values with no value on either side: a line through
    them has no length, so they need a marker of their own."""
    present = [v is not None for v in values]
    return [
        i
        for i, here in enumerate(present)
        if here and (i == 0 or not present[i - 1]) and (i + 1 == len(values) or not present[i + 1])
    ]


def draw_curve(ax, x, values, colour, width, dash, label):
    """One split's values along the windows, broken where NA."""
    (line,) = ax.plot(x, nan_for_none(values), color=colour, linewidth=width, linestyle=dash, label=label)
    alone = isolated(values)
    if alone:
        ax.plot(
            [x[i] for i in alone],
            [values[i] for i in alone],
            color=colour,
            linestyle="none",
            marker="o",
            markersize=2.0 + width,
        )
    return line


def envelope(x, low, high):
    """With far more windows than the picture has pixels across, the band
    of each run of windows as one: the lowest low and the highest high.
    (Filled areas of a genome's windows take minutes to draw otherwise.)"""
    run = -(-len(x) // BAND_POINTS)
    if run <= 1:
        return x, low, high
    xs, lows, highs = [], [], []
    for first in range(0, len(x), run):
        present = [
            i for i in range(first, min(first + run, len(x))) if low[i] is not None and high[i] is not None
        ]
        xs.append((x[first] + x[min(first + run, len(x)) - 1]) / 2.0)
        lows.append(min(low[i] for i in present) if present else None)
        highs.append(max(high[i] for i in present) if present else None)
    return xs, lows, highs


def draw_band(ax, x, record, colour):
    """The bootstrap interval around a split's curve; a bar where a window
    stands alone."""
    x, low, high = envelope(x, record["boot_low"], record["boot_high"])
    alpha = 0.22 if record["role"] == "tree" else 0.10
    ax.fill_between(x, nan_for_none(low), nan_for_none(high), color=colour, alpha=alpha, linewidth=0)
    alone = [i for i in isolated(low) if high[i] is not None]
    if alone:
        ax.vlines(
            [x[i] for i in alone],
            [low[i] for i in alone],
            [high[i] for i in alone],
            color=colour,
            alpha=2 * alpha,
            linewidth=4.0,
        )


def draw_scan(plt, scan, title):
    with_support = any("support" in r for r in scan["splits"])
    fig = plt.figure(
        figsize=SCAN_SUPPORT_SIZE if with_support else SCAN_SIZE, dpi=DPI, constrained_layout=True
    )
    if with_support:
        grid = fig.add_gridspec(2, 1, height_ratios=(3, 1))
        ax = fig.add_subplot(grid[0])
        support_ax = fig.add_subplot(grid[1], sharex=ax)
    else:
        ax = fig.add_subplot(1, 1, 1)
    x = scan["centres"]
    seen = {}
    # Alternatives first, so that the bold tree splits lie on top.
    order = sorted(range(len(scan["splits"])), key=lambda k: scan["splits"][k]["role"] == "tree")
    lines = {}
    for k in order:
        record = scan["splits"][k]
        colour = edge_colour(plt, record["edge"], k)
        width, dash, label = split_style(record, seen)
        if "boot_low" in record and "boot_high" in record:
            draw_band(ax, x, record, colour)
        lines[k] = draw_curve(ax, x, record["scores"], colour, width, dash, label)
    ax.set_ylabel(SCORE_LABEL)
    ax.set_title(plain(title))
    ax.grid(True, alpha=0.3)
    # Sites as whole numbers in groups of three digits, never as an offset
    # from a power of ten.
    ax.xaxis.set_major_formatter(plt.FuncFormatter(lambda value, _: "{:,.0f}".format(value)))
    handles = [lines[k] for k in range(len(scan["splits"]))]
    if any("boot_low" in r for r in scan["splits"]):
        handles.append(plt.Rectangle((0, 0), 1, 1, color="grey", alpha=0.3, label="bootstrap 95% interval"))
    legend_beside(ax, handles)
    if with_support:
        for k, record in enumerate(scan["splits"]):
            if "support" in record:
                draw_curve(
                    support_ax, x, record["support"], edge_colour(plt, record["edge"], k), 1.6, "-", None
                )
        support_ax.set_ylim(-0.05, 1.05)
        support_ax.set_ylabel("edge support")
        support_ax.grid(True, alpha=0.3)
        plt.setp(ax.get_xticklabels(), visible=False)
        support_ax.set_xlabel("window centre (site)")
    else:
        ax.set_xlabel("window centre (site)")
    return fig


def draw_bar(ax, x, record, colour):
    """One split's bar, bold for a tree split and faint for an alternative,
    with its bootstrap interval, or NA where it has no score; returns the
    height it reaches."""
    role = record.get("role", "listed")
    height = record["score"] if record["score"] is not None else 0.0
    ax.bar(
        x,
        height,
        width=0.8,
        color=colour,
        alpha={"tree": 1.0, "alternative": 0.4, "listed": 0.9}[role],
        edgecolor="black" if role == "tree" else colour,
        linewidth=1.6 if role == "tree" else 0.6,
    )
    if record["score"] is None:
        ax.text(x, 0.0, "NA", ha="center", va="bottom", fontsize="small")
    if record.get("boot_low") is None or record.get("boot_high") is None:
        return height
    ax.errorbar(
        x,
        height,
        yerr=[[max(0.0, height - record["boot_low"])], [max(0.0, record["boot_high"] - height)]],
        color="black",
        capsize=3,
        linewidth=1.0,
    )
    return max(height, record["boot_high"])


def interval_handle(plt):
    return plt.Line2D([], [], color="black", marker="_", markersize=8, label="bootstrap 95% interval")


def tick_labels_at(ax, labels):
    """Taxa under the bars: level when few, upright when many, none when
    too many to read."""
    if len(labels) > 80:
        ax.set_xticklabels([])
    elif len(labels) > 8:
        ax.set_xticklabels(labels, rotation=90, fontsize="x-small" if len(labels) > 24 else "small")
    else:
        ax.set_xticklabels(labels, rotation=30, ha="right", fontsize="small")


def draw_edges(plt, table, title):
    """Per tree edge: its split's score beside its alternatives', with the
    margin and support above the group."""
    rows = table["rows"]
    edges = sorted({r["edge"] for r in rows})
    fig = plt.figure(figsize=SCORES_SIZE, dpi=DPI, constrained_layout=True)
    ax = fig.add_subplot(1, 1, 1)
    positions, ticks, tick_labels = [], [], []
    x = 0.0
    top = 0.0
    for edge in edges:
        group = [r for r in rows if r["edge"] == edge]
        group.sort(key=lambda r: r["role"] != "tree")
        colour = edge_colour(plt, edge, 0)
        first = x
        for r in group:
            top = max(top, draw_bar(ax, x, r, colour))
            ticks.append(x)
            tick_labels.append(short_taxa(r["taxa"]))
            x += 1.0
        positions.append((edge, (first + x - 1.0) / 2.0, group))
        x += 0.8
    note_height = top * 1.03 if top > 0 else 1.0
    many = len(edges) > 12
    for edge, centre, group in positions:
        tree = [r for r in group if r["role"] == "tree"]
        note = ["edge %d" % edge]
        if tree and tree[0].get("margin") is not None:
            note.append("margin %+.4f" % tree[0]["margin"])
        if tree and tree[0].get("support") is not None:
            note.append("support %.2f" % tree[0]["support"])
        ax.text(
            centre,
            note_height,
            "\n".join(note),
            ha="center",
            va="bottom",
            fontsize="x-small" if many else "small",
            rotation=90 if many else 0,
        )
    ax.set_ylim(0, (top if top > 0 else 1.0) * (1.6 if many else 1.3))
    ax.set_xlim(-0.8, x - 0.4)
    ax.set_xticks(ticks)
    tick_labels_at(ax, tick_labels)
    ax.set_xlabel(
        "splits, grouped by tree edge (margin > 0: the tree split scores below its best alternative)"
    )
    ax.set_ylabel(SCORE_LABEL)
    ax.set_title(plain(title))
    ax.grid(True, axis="y", alpha=0.3)
    handles = [
        plt.Rectangle((0, 0), 1, 1, facecolor="grey", edgecolor="black", linewidth=1.6, label="tree split"),
        plt.Rectangle((0, 0), 1, 1, facecolor="grey", alpha=0.4, label="NNI alternative"),
    ]
    if any(r.get("boot_low") is not None for r in rows):
        handles.append(interval_handle(plt))
    legend_beside(ax, handles)
    return fig


def draw_bars(plt, table, title):
    """Without a tree: one bar per split, in the table's order."""
    rows = table["rows"]
    fig = plt.figure(figsize=SCORES_SIZE, dpi=DPI, constrained_layout=True)
    ax = fig.add_subplot(1, 1, 1)
    xs = list(range(len(rows)))
    for k, r in enumerate(rows):
        draw_bar(ax, k, r, edge_colour(plt, 0, 0))
    ax.set_xticks(xs)
    tick_labels_at(ax, [short_taxa(r["taxa"]) for r in rows])
    ax.set_xlabel("split")
    if any(r.get("boot_low") is not None for r in rows):
        legend_beside(ax, [interval_handle(plt)])
    ax.set_ylabel(SCORE_LABEL)
    ax.set_title(plain(title))
    ax.grid(True, axis="y", alpha=0.3)
    return fig


# ---- the command ----------------------------------------------------------


class Parser(argparse.ArgumentParser):
    """Usage errors end with status 1, like every other failure."""

    def error(self, message):
        self.print_usage(sys.stderr)
        fail(message)


def parse_args(argv):
    parser = Parser(
        prog=PROG,
        description="Draw a flatrank table: a window table (P.scores.tsv of 'windows') as each split's "
        "score along the alignment; a score table (P.scores.tsv of 'score') as each tree edge's split "
        "against its alternatives, or as a bar chart without a tree.",
    )
    parser.add_argument(
        "table", metavar="TABLE", help="a table written by 'flatrank score' or 'flatrank windows'"
    )
    parser.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        required=True,
        help="the image to write; its suffix chooses the type: .png, .svg or .pdf",
    )
    parser.add_argument(
        "--splits",
        metavar="SPLITS_TSV",
        help="the splits table of a window table (default: P.splits.tsv beside P.scores.tsv)",
    )
    parser.add_argument("--title", metavar="T", help="the picture's title (default: the table's name)")
    return parser.parse_args(argv)


def image_format(path):
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in FORMATS:
        raise TableError("cannot tell the image type of %s: name it .png, .svg or .pdf" % path)
    return FORMATS[suffix]


def numeric_columns(header):
    """The columns of a table that are drawn, and so must hold numbers."""
    if starts_with(header, WINDOW_HEAD):
        return {"start", "end"} | set(header[len(WINDOW_HEAD) :])
    if starts_with(header, SCORE_HEAD):
        return set(SCORE_NUMBERS)
    return set()


def read_table(args):
    """Reads and checks everything before any drawing: returns the drawing
    function and its table."""
    header, rows = read_rows(args.table, numeric_columns)
    if starts_with(header, WINDOW_HEAD):
        scan = read_window_table(args.table, header, rows)
        splits = args.splits
        if splits is None:
            guess = splits_path_for(args.table)
            splits = guess if guess is not None and os.path.exists(guess) else None
        attach_roles(args.table, splits, scan)
        return draw_scan, scan, "Window scan"
    if starts_with(header, SCORE_HEAD):
        if args.splits is not None:
            raise TableError("--splits belongs to a window table; %s is a score table" % args.table)
        table = read_score_table(args.table, header, rows)
        if table["with_tree"]:
            return draw_edges, table, "Tree edges and their alternatives"
        return draw_bars, table, "Split scores"
    raise TableError(
        "%s line 1: neither a window table (columns %s ...) nor a score table (columns %s ...)"
        % (args.table, ", ".join(WINDOW_HEAD), ", ".join(SCORE_HEAD))
    )


def save(fig, path, fmt):
    """Writes under a temporary name beside FILE and renames it when whole,
    so that a failed run never leaves a picture that looks finished."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        handle, temporary = tempfile.mkstemp(prefix=".flatrank-plot-", suffix="." + fmt, dir=directory)
    except OSError as e:
        raise TableError("cannot write %s: %s" % (path, e.strerror or e))
    try:
        with os.fdopen(handle, "wb") as f:
            fig.savefig(f, format=fmt, dpi=DPI)
        # The temporary file is private; the picture gets the usual mode.
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, path)
    except OSError as e:
        os.unlink(temporary)
        raise TableError("cannot write %s: %s" % (path, e.strerror or e))
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    args = parse_args(argv)
    try:
        fmt = image_format(args.output)
        draw, table, kind = read_table(args)
        plt = load_pyplot()
        title = args.title if args.title is not None else "%s: %s" % (kind, os.path.basename(args.table))
        save(draw(plt, table, title), args.output, fmt)
    except TableError as e:
        fail(str(e))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
