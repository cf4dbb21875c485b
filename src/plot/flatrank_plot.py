#!/usr/bin/env python3
"""Draws flatrank's tables: a window table of a tree's edges as one small
panel per edge (or, with --margins, every edge's margin in one panel), of
listed splits as each split's score along the alignment; a score table as
each tree edge's split against its alternatives, or, without a tree, as the
lowest-scoring splits (with a histogram of the scores by split size when
the table holds every split).

Usage: flatrank_plot.py TABLE -o FILE [--splits SPLITS_TSV] [--title T]
                        [--margins] [--top N]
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
# The last column of windows along chromosomes or loci: their names.
PLACE_COLUMNS = ("chrom", "locus")
SCORE_HEAD = ["split", "taxa", "size_a", "size_b", "sites", "rank", "score"]
SPLITS_HEAD = ["column", "taxa", "size_a", "size_b", "edge", "role"]
ROLES = ("listed", "tree", "alternative")
WINNERS = ("tree", "alt1", "alt2", "tie", "NA")
BAND_SUFFIXES = (":boot_low", ":boot_high", ":support", ":boot_shift")
# A window table's columns of an edge, after its tree split's taxa.
EDGE_SUFFIXES = (":margin", ":winner")
COLUMN_SUFFIXES = BAND_SUFFIXES + EDGE_SUFFIXES
SCORE_NUMBERS = ("score", "margin", "boot_low", "boot_high", "support", "size_a", "size_b")
# One colour per edge, none repeated up to 50 edges: strong qualitative
# colours first, none too light to see on white or grey.
# fmt: off
EDGE_COLOURS = (
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#bcbd22", "#17becf", "#1b9e77",
    "#d95f02", "#e7298a", "#66a61e", "#e6ab02", "#a6761d", "#393b79", "#637939", "#5254a3", "#8ca252", "#e7ba52",
    "#d6616b", "#6baed6", "#74c476", "#9e9ac8", "#fb9a99", "#cab2d6", "#fc8d62", "#4daf4a", "#7b4173", "#a55194",
    "#6b6ecf", "#66c2a5", "#bd9e39", "#f0027f", "#a65628", "#8c6d31", "#ad494a", "#fd8d3c", "#fdae6b", "#6a3d9a",
    "#7570b3", "#843c39", "#31a354", "#bf5b17", "#386cb0", "#ce6dbd", "#e41a1c", "#f781bf", "#3182bd", "#08519c",
)
# fmt: on
# Splits a score table without a tree shows at most, by default.
TOP_DEFAULT = 40
# Edges a score table draws as groups of bars at most; more are rows.
EDGE_GROUPS_MAX = 12
# The panels of a window table of edges: the page is PANEL_WIDTH wide,
# each row of panels PANEL_HEIGHT (PANEL_HEIGHT_MANY beyond 16 edges)
# high, with PANEL_TOP for the title and legend and PANEL_BOTTOM for the
# axis name.  (Sizes in half inches: whole points and whole pixels.)
PANEL_WIDTH = 11.0
PANEL_HEIGHT = 2.5
PANEL_HEIGHT_MANY = 2.0
PANEL_TOP = 1.0
PANEL_BOTTOM = 0.5
MARGINS_SIZE = (11.0, 5.5)
MARGIN_LABEL = "margin: best alternative's score minus the tree split's (> 0: the tree split wins)"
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
    names = [n for n in header[len(WINDOW_HEAD) :] if n not in PLACE_COLUMNS]
    scored = [n for n in names if not n.endswith(COLUMN_SUFFIXES)]
    if not scored:
        raise TableError("%s line 1: no score column after %s" % (path, ", ".join(WINDOW_HEAD)))
    for n in names:
        for suffix in COLUMN_SUFFIXES:
            if n.endswith(suffix) and n[: -len(suffix)] not in scored:
                raise TableError("%s line 1: column %s has no score column %s" % (path, n, n[: -len(suffix)]))
    splits = []
    for k, n in enumerate(scored):
        # Columns of a repeated split: the k-th band column of that name
        # belongs to the k-th score column of that name.
        nth = scored[:k].count(n)
        record = {"taxa": n, "scores": column_values(header, rows, n, nth)}
        for suffix in COLUMN_SUFFIXES:
            if header.count(n + suffix) > nth:
                record[suffix[1:]] = column_values(header, rows, n + suffix, nth)
        splits.append(record)
    for (line, _), winners in zip(rows, zip(*[r["winner"] for r in splits if "winner" in r])):
        for w in winners:
            if w not in WINNERS:
                raise TableError(
                    "%s line %d: winner '%s' is not one of %s" % (path, line, w, ", ".join(WINNERS))
                )
    centres, label, ticks = window_axis(header, rows, starts, ends)
    return {"centres": centres, "splits": splits, "xlabel": label, "ticks": ticks}


def window_axis(header, rows, starts, ends):
    """The windows' places on the x axis: their centres along the alignment;
    along chromosomes (a chrom column) one after another, each from its
    own position 1, with a tick and its name where each begins; along loci
    (a locus column) their sites, a tick at each locus.  Returns the
    centres, the axis label and the ticks as (x, name)."""
    centres = [(s + e) / 2.0 for s, e in zip(starts, ends)]
    place = next((p for p in PLACE_COLUMNS if p in header), None)
    if place is None:
        return centres, "window centre (site)", []
    x, ticks, offset, reach = [], [], 0.0, 0.0
    for name, start, centre, end in zip(column_values(header, rows, place), starts, centres, ends):
        if not ticks or ticks[-1][1] != name:
            offset = reach if place == "chrom" else 0.0
            ticks.append((offset + start, name))
        x.append(offset + centre)
        reach = max(reach, offset + end)
    label = "position on each chromosome" if place == "chrom" else "site (loci)"
    return x, label, ticks


def label_window_axis(ax, scan):
    ax.set_xlabel(scan["xlabel"])


def window_ticks(plt, axis, scan):
    """Sites as whole numbers in groups of three digits, never as an offset
    from a power of ten; along chromosomes or loci, a tick with the name
    where each begins."""
    if not scan["ticks"]:
        axis.xaxis.set_major_formatter(plt.FuncFormatter(lambda value, _: "{:,.0f}".format(value)))
        return
    axis.set_xticks([t for t, _ in scan["ticks"]])
    axis.set_xticklabels([plain(n) for _, n in scan["ticks"]], rotation=90, fontsize=7)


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


def short_taxa(taxa, limit=LABEL_MAX):
    """A legend label: the taxa, cut after a few names when longer than
    limit."""
    if len(taxa) <= limit:
        return plain(taxa)
    names = taxa.split(",")
    shown = ""
    for k, n in enumerate(names):
        candidate = n if k == 0 else shown + "," + n
        if k > 0 and len(candidate) > limit - 12:
            break
        shown = candidate
    kept = shown.count(",") + 1
    if kept >= len(names):
        return plain(taxa[: limit - 1] + "…")
    return plain("%s,… (%d taxa)" % (shown, len(names)))


def edge_colour(edge, listed_index=0):
    """An edge's colour (a listed split's by its place), by panel, never by
    curve: an edge and its alternatives share it."""
    k = edge - 1 if edge > 0 else listed_index
    return EDGE_COLOURS[k % len(EDGE_COLOURS)]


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
        colour = edge_colour(record["edge"], k)
        width, dash, label = split_style(record, seen)
        if "boot_low" in record and "boot_high" in record:
            draw_band(ax, x, record, colour)
        lines[k] = draw_curve(ax, x, record["scores"], colour, width, dash, label)
    ax.set_ylabel(SCORE_LABEL)
    ax.set_title(plain(title))
    ax.grid(True, alpha=0.3)
    window_ticks(plt, ax, scan)
    handles = [lines[k] for k in range(len(scan["splits"]))]
    if any("boot_low" in r for r in scan["splits"]):
        handles.append(plt.Rectangle((0, 0), 1, 1, color="grey", alpha=0.3, label="bootstrap 95% interval"))
    legend_beside(ax, handles)
    if with_support:
        for k, record in enumerate(scan["splits"]):
            if "support" in record:
                draw_curve(support_ax, x, record["support"], edge_colour(record["edge"], k), 1.6, "-", None)
        support_ax.set_ylim(-0.05, 1.05)
        support_ax.set_ylabel("edge support")
        support_ax.grid(True, alpha=0.3)
        plt.setp(ax.get_xticklabels(), visible=False)
        label_window_axis(support_ax, scan)
    else:
        label_window_axis(ax, scan)
    return fig


# ---- a window table of a tree's edges ------------------------------------


def scan_edges(scan):
    """Each tree edge of a scan as (edge, tree split's record, records of
    its alternatives), by edge number."""
    edges = {}
    for record in scan["splits"]:
        if record["role"] == "tree":
            edges.setdefault(record["edge"], [None, []])[0] = record
        elif record["role"] == "alternative":
            edges.setdefault(record["edge"], [None, []])[1].append(record)
    return [(e, tree, alts) for e, (tree, alts) in sorted(edges.items()) if tree is not None]


def edge_margins(tree, alternatives):
    """The margin of each window: the table's own column when it has one,
    else the best alternative's score minus the tree split's (None where a
    score is missing)."""
    if "margin" in tree:
        return tree["margin"]
    out = []
    for k, t in enumerate(tree["scores"]):
        alt = [a["scores"][k] for a in alternatives]
        out.append(None if t is None or not alt or None in alt else min(alt) - t)
    return out


def edge_wins(tree, margins):
    """(windows the tree split wins, windows with scores), from the table's
    winner column when it has one."""
    if "winner" in tree:
        known = [w for w in tree["winner"] if w != "NA"]
        return sum(w == "tree" for w in known), len(known)
    known = [m for m in margins if m is not None]
    return sum(m > 0 for m in known), len(known)


def panel_grid(count):
    """Columns and rows of the panels of count edges: up to 5 across."""
    columns = 1 if count == 1 else 2 if count <= 4 else 3 if count <= 9 else 4 if count <= 16 else 5
    return columns, -(-count // columns)


def panel_figure_size(count):
    """The page of count edges' panels, in inches."""
    rows = panel_grid(count)[1]
    height = PANEL_HEIGHT if count <= 16 else PANEL_HEIGHT_MANY
    return (PANEL_WIDTH, PANEL_TOP + PANEL_BOTTOM + rows * height)


def thinned(x, *series):
    """Every run-th window, so that a filled area has no more points than
    BAND_POINTS (a genome's windows outnumber the picture's pixels)."""
    run = -(-len(x) // BAND_POINTS)
    if run <= 1:
        return (x,) + series
    return (x[::run],) + tuple(s[::run] for s in series)


def shade_margin(ax, x, tree, best, colour):
    """The difference between the tree split's curve and its best
    alternative's: in the edge's colour where the tree split is lower (it
    wins), grey where an alternative is."""
    x, tree, best = thinned(x, tree, best)
    t, b = nan_for_none(tree), nan_for_none(best)
    wins = [i is not None and j is not None and j > i for i, j in zip(tree, best)]
    loses = [i is not None and j is not None and j < i for i, j in zip(tree, best)]
    ax.fill_between(x, t, b, where=wins, interpolate=True, color=colour, alpha=0.22, linewidth=0)
    ax.fill_between(x, t, b, where=loses, interpolate=True, color="black", alpha=0.25, linewidth=0)


def draw_edge_panel(plt, ax, x, edge, tree, alternatives, label_limit):
    colour = edge_colour(edge)
    if "boot_low" in tree and "boot_high" in tree:
        # Filled lightly and outlined, so that it reads apart from the
        # shaded margin where the two overlap.
        bx, low, high = envelope(x, tree["boot_low"], tree["boot_high"])
        ax.fill_between(bx, nan_for_none(low), nan_for_none(high), color=colour, alpha=0.12, linewidth=0)
        for edge_of_band in (low, high):
            ax.plot(bx, nan_for_none(edge_of_band), color=colour, linewidth=0.5, alpha=0.8)
    if alternatives:
        best = [
            None if None in values else min(values) for values in zip(*[a["scores"] for a in alternatives])
        ]
        shade_margin(ax, x, tree["scores"], best, colour)
    for k, alt in enumerate(alternatives):
        draw_curve(ax, x, alt["scores"], colour, 0.9, ("--", ":")[k % 2], None)
    draw_curve(ax, x, tree["scores"], colour, 2.0, "-", None)
    size = "small" if label_limit >= LABEL_MAX else "x-small"
    ax.set_title(
        "edge %d: %s" % (edge, short_taxa(tree["taxa"], label_limit)), fontsize=size, color=colour, loc="left"
    )
    if alternatives:
        wins, known = edge_wins(tree, edge_margins(tree, alternatives))
        ax.set_title("wins %d/%d" % (wins, known), fontsize=size, color=colour, loc="right")
    ax.tick_params(labelsize="x-small")
    # Few ticks: a small panel reads as well, and many panels draw faster.
    ax.yaxis.set_major_locator(plt.MaxNLocator(4))
    ax.grid(True, alpha=0.3)


def panel_legend(plt, fig, with_alternatives, with_bands):
    grey = "#555555"
    handles = [plt.Line2D([], [], color=grey, linewidth=2.0, label="tree split")]
    if with_alternatives:
        handles += [
            plt.Line2D([], [], color=grey, linewidth=0.9, linestyle="--", label="alternative 1"),
            plt.Line2D([], [], color=grey, linewidth=0.9, linestyle=":", label="alternative 2"),
            plt.Rectangle((0, 0), 1, 1, color=EDGE_COLOURS[0], alpha=0.22, label="tree split lower: it wins"),
            plt.Rectangle((0, 0), 1, 1, color="black", alpha=0.25, label="an alternative lower"),
        ]
    if with_bands:
        handles.append(
            plt.Rectangle(
                (0, 0),
                1,
                1,
                facecolor=EDGE_COLOURS[0] + "1f",
                edgecolor=EDGE_COLOURS[0],
                linewidth=0.5,
                label="tree split's 95% interval",
            )
        )
    top = 1.0 - 0.45 / fig.get_figheight()
    fig.legend(
        handles=handles,
        loc="upper center",
        bbox_to_anchor=(0.5, top),
        ncol=len(handles),
        fontsize="small",
        frameon=False,
    )


def draw_edge_panels(plt, scan, title):
    """One small panel per edge: its tree split bold, its alternatives thin,
    the margin shaded, and the tree split's bootstrap interval."""
    edges = scan_edges(scan)
    columns, rows = panel_grid(len(edges))
    size = panel_figure_size(len(edges))
    fig = plt.figure(figsize=size, dpi=DPI)
    axes = fig.subplots(rows, columns, sharex=True, squeeze=False)
    axes[0][0].xaxis.set_major_locator(plt.MaxNLocator(5 if columns < 4 else 3))
    fig.subplots_adjust(
        left=0.06,
        right=0.99,
        top=1.0 - PANEL_TOP / size[1],
        bottom=PANEL_BOTTOM / size[1],
        hspace=0.5,
        wspace=0.22,
    )
    x = scan["centres"]
    # Titles of narrower panels hold fewer names.
    label_limit = {1: 60, 2: 40, 3: LABEL_MAX, 4: 22}.get(columns, 16)
    for k, (edge, tree, alternatives) in enumerate(edges):
        draw_edge_panel(plt, axes[k // columns][k % columns], x, edge, tree, alternatives, label_limit)
    for k in range(len(edges), rows * columns):
        axes[k // columns][k % columns].set_axis_off()
    # The last panel of each column carries the sites.
    for c in range(columns):
        last = max(k for k in range(len(edges)) if k % columns == c) if c < len(edges) else None
        if last is not None:
            axis = axes[last // columns][c]
            axis.xaxis.set_tick_params(labelbottom=True)
            window_ticks(plt, axis, scan)
    fig.suptitle(plain(title), y=1.0 - 0.12 / size[1], va="top")
    panel_legend(plt, fig, any(alts for _, _, alts in edges), any("boot_low" in t for _, t, _ in edges))
    fig.supxlabel(
        "window centre (site)   |   score (lower: closer to rank 4) per panel",
        fontsize="small",
        y=0.12 / size[1],
        va="bottom",
    )
    return fig


def draw_margins(plt, scan, title):
    """Every edge's margin along the alignment in one panel, against zero."""
    edges = [(e, t, a) for e, t, a in scan_edges(scan) if a]
    fig = plt.figure(figsize=MARGINS_SIZE, dpi=DPI, constrained_layout=True)
    ax = fig.add_subplot(1, 1, 1)
    x = scan["centres"]
    ax.axhline(0.0, color="black", linewidth=1.0)
    handles = []
    for edge, tree, alternatives in edges:
        margins = edge_margins(tree, alternatives)
        wins, known = edge_wins(tree, margins)
        label = "edge %d: %s (wins %d/%d)" % (edge, short_taxa(tree["taxa"]), wins, known)
        handles.append(draw_curve(ax, x, margins, edge_colour(edge), 1.3, "-", label))
    ax.set_ylabel("margin (> 0: the tree split wins)")
    label_window_axis(ax, scan)
    ax.set_title(plain(title))
    ax.grid(True, alpha=0.3)
    window_ticks(plt, ax, scan)
    legend_beside(ax, handles)
    return fig


# ---- a score table --------------------------------------------------------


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
        colour = edge_colour(edge)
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


def lowest_splits(rows, top):
    """The rows to draw: all of them in the table's order when they are no
    more than top, else the top lowest-scoring ones, lowest first (a split
    without a score last)."""
    if len(rows) <= top:
        return rows, ""
    ranked = sorted(rows, key=lambda r: (r["score"] is None, r["score"] or 0.0))
    return ranked[:top], "the %d lowest of %s splits" % (top, "{:,}".format(len(rows)))


def bars_on(plt, ax, rows, what):
    for k, r in enumerate(rows):
        draw_bar(ax, k, r, edge_colour(0))
    ax.set_xticks(list(range(len(rows))))
    tick_labels_at(ax, [short_taxa(r["taxa"]) for r in rows])
    ax.set_xlabel(what or "split")
    if any(r.get("boot_low") is not None for r in rows):
        legend_beside(ax, [interval_handle(plt)])
    ax.set_ylabel(SCORE_LABEL)
    ax.grid(True, axis="y", alpha=0.3)


def draw_bars(plt, table, title):
    """Without a tree: one bar per split, in the table's order, or the
    lowest-scoring ones of many."""
    rows, what = lowest_splits(table["rows"], table["top"])
    fig = plt.figure(figsize=SCORES_SIZE, dpi=DPI, constrained_layout=True)
    ax = fig.add_subplot(1, 1, 1)
    bars_on(plt, ax, rows, what)
    ax.set_title(plain(title))
    return fig


def is_every_split(rows):
    """Whether a table holds every nontrivial split of its taxa, as
    --all-splits writes it."""
    taxa = rows[0].get("size_a", 0) + rows[0].get("size_b", 0)
    return taxa >= 4 and len(rows) == 2 ** int(taxa - 1) - int(taxa) - 1


def draw_all_splits(plt, table, title):
    """Every split of the taxa: the lowest-scoring ones beside a histogram
    of all the scores by split size (the smaller side's)."""
    rows = table["rows"]
    fig = plt.figure(figsize=SCORES_SIZE, dpi=DPI, constrained_layout=True)
    grid = fig.add_gridspec(1, 2, width_ratios=(3, 2))
    ax = fig.add_subplot(grid[0])
    low, what = lowest_splits(rows, table["top"])
    bars_on(plt, ax, low, what)
    hist = fig.add_subplot(grid[1])
    taxa = int(rows[0]["size_a"] + rows[0]["size_b"])
    by_size = {}
    for r in rows:
        if r["score"] is not None:
            by_size.setdefault(int(min(r["size_a"], r["size_b"])), []).append(r["score"])
    scores = [s for values in by_size.values() for s in values]
    if scores:
        bins = 40 if max(scores) > min(scores) else 1
        edges = [min(scores) + (max(scores) - min(scores)) * i / bins for i in range(bins + 1)]
        for k, size in enumerate(sorted(by_size)):
            hist.hist(
                by_size[size],
                bins=edges,
                histtype="step",
                linewidth=1.6,
                color=edge_colour(0, k),
                label="%d|%d (%s splits)" % (size, taxa - size, "{:,}".format(len(by_size[size]))),
            )
        hist.legend(
            fontsize="x-small", frameon=False, title="split size", title_fontsize="x-small", loc="best"
        )
        # The few low-scoring splits are what matters: among thousands, a
        # log scale keeps them in sight.
        if len(scores) > 1000:
            hist.set_yscale("log")
            hist.yaxis.set_major_formatter(plt.FuncFormatter(lambda value, _: "{:,.0f}".format(value)))
    hist.set_xlabel("score")
    hist.set_ylabel("splits (log scale)" if len(scores) > 1000 else "splits")
    hist.set_title("every split, by size", fontsize="medium")
    hist.grid(True, alpha=0.3)
    fig.suptitle(plain(title))
    return fig


def edge_groups(rows):
    """A score table's edges as (edge, tree row, alternative rows)."""
    groups = {}
    for r in rows:
        groups.setdefault(r["edge"], [None, []])
        if r["role"] == "tree":
            groups[r["edge"]][0] = r
        else:
            groups[r["edge"]][1].append(r)
    return [(e, t, a) for e, (t, a) in sorted(groups.items()) if t is not None]


def edge_rows_size(count):
    """The page of count edges as rows: a quarter inch a row, in half inches."""
    return (11.0, max(4.5, 1.5 + 0.5 * -(-count // 2)))


def draw_edge_rows(plt, table, title):
    """Many edges, one row each, labelled by the tree split's taxa: the
    scores of the split (bold dot) and its alternatives (hollow marks) with
    their intervals, and beside them the margin as a bar with the
    support."""
    groups = edge_groups(table["rows"])
    fig = plt.figure(figsize=edge_rows_size(len(groups)), dpi=DPI, constrained_layout=True)
    grid = fig.add_gridspec(1, 2, width_ratios=(3, 2))
    ax = fig.add_subplot(grid[0])
    mx = fig.add_subplot(grid[1], sharey=ax)
    marks = ("^", "s")
    for y, (edge, tree, alternatives) in enumerate(groups):
        colour = edge_colour(edge)
        for r, mark in [(tree, "o")] + list(zip(alternatives, marks)):
            if r["score"] is None:
                continue
            if r.get("boot_low") is not None and r.get("boot_high") is not None:
                ax.hlines(y, r["boot_low"], r["boot_high"], color=colour, linewidth=1.0, alpha=0.7)
            tree_mark = r is tree
            ax.plot(
                [r["score"]],
                [y],
                marker=mark,
                linestyle="none",
                markersize=6 if tree_mark else 5,
                color=colour,
                markerfacecolor=colour if tree_mark else "white",
            )
        margin = tree.get("margin")
        if margin is not None:
            mx.barh(y, margin, color=colour if margin > 0 else "#888888", height=0.7)
        if tree.get("support") is not None:
            mx.text(
                1.0,
                y,
                " %.2f" % tree["support"],
                transform=mx.get_yaxis_transform(),
                va="center",
                fontsize="x-small",
            )
    ax.set_yticks(list(range(len(groups))))
    ax.set_yticklabels(
        ["edge %d: %s" % (e, short_taxa(t["taxa"])) for e, t, _ in groups],
        fontsize="x-small" if len(groups) > 24 else "small",
    )
    ax.set_ylim(len(groups) - 0.4, -0.6)
    ax.set_xlabel(SCORE_LABEL + "; dot: tree split, hollow: alternatives")
    ax.grid(True, axis="x", alpha=0.3)
    mx.axvline(0.0, color="black", linewidth=1.0)
    plt.setp(mx.get_yticklabels(), visible=False)
    mx.set_xlabel(
        "margin (> 0: the tree split wins)"
        + ("; support at right" if any(t.get("support") is not None for _, t, _ in groups) else "")
    )
    mx.grid(True, axis="x", alpha=0.3)
    fig.suptitle(plain(title))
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
    parser.add_argument(
        "--margins",
        action="store_true",
        help="a window table of a tree's edges: every edge's margin in one panel against zero",
    )
    parser.add_argument(
        "--top",
        metavar="N",
        type=positive_count,
        default=TOP_DEFAULT,
        help="a score table without a tree: draw the N lowest-scoring splits when it has more "
        "(default %d)" % TOP_DEFAULT,
    )
    return parser.parse_args(argv)


def positive_count(text):
    if not (text.isascii() and text.isdigit()) or int(text) < 1:
        raise argparse.ArgumentTypeError("not a count from 1: '%s'" % text)
    return int(text)


def image_format(path):
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in FORMATS:
        raise TableError("cannot tell the image type of %s: name it .png, .svg or .pdf" % path)
    return FORMATS[suffix]


def numeric_columns(header):
    """The columns of a table that are drawn, and so must hold numbers."""
    if starts_with(header, WINDOW_HEAD):
        return {"start", "end"} | {
            h for h in header[len(WINDOW_HEAD) :] if not h.endswith(":winner") and h not in PLACE_COLUMNS
        }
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
        edges = scan_edges(scan)
        if args.margins:
            if not any(alts for _, _, alts in edges):
                raise TableError(
                    "--margins needs the window table of a tree's edges with their alternatives "
                    "(windows --tree --nni), with its splits table; %s has none" % args.table
                )
            return draw_margins, scan, "Margins of the tree's edges"
        if edges:
            return draw_edge_panels, scan, "Tree edges along the alignment"
        return draw_scan, scan, "Window scan"
    if starts_with(header, SCORE_HEAD):
        if args.splits is not None:
            raise TableError("--splits belongs to a window table; %s is a score table" % args.table)
        if args.margins:
            raise TableError("--margins belongs to a window table; %s is a score table" % args.table)
        table = read_score_table(args.table, header, rows)
        table["top"] = args.top
        if table["with_tree"]:
            if len(edge_groups(table["rows"])) > EDGE_GROUPS_MAX:
                return draw_edge_rows, table, "Tree edges and their alternatives"
            return draw_edges, table, "Tree edges and their alternatives"
        if is_every_split(table["rows"]):
            return draw_all_splits, table, "Every split"
        return draw_bars, table, "Split scores"
    raise TableError(
        "%s line 1: neither a window table (columns %s ...) nor a score table (columns %s ...)"
        % (args.table, ", ".join(WINDOW_HEAD), ", ".join(SCORE_HEAD))
    )


def write_whole(path, mode, write, error):
    """Calls write(file) on a temporary file beside PATH (opened with mode)
    and renames it to PATH when whole, so that a failed run never leaves a
    file that looks finished; a failure raises error(message)."""
    directory = os.path.dirname(os.path.abspath(path))
    suffix = os.path.splitext(path)[1]
    try:
        handle, temporary = tempfile.mkstemp(prefix=".flatrank-", suffix=suffix, dir=directory)
    except OSError as e:
        raise error("cannot write %s: %s" % (path, e.strerror or e))
    try:
        with os.fdopen(handle, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
            write(f)
        # The temporary file is private; the output gets the usual mode.
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, path)
    except OSError as e:
        os.unlink(temporary)
        raise error("cannot write %s: %s" % (path, e.strerror or e))
    except BaseException:
        os.unlink(temporary)
        raise


def save(fig, path, fmt):
    """The picture, written whole or not at all."""
    write_whole(path, "wb", lambda f: fig.savefig(f, format=fmt, dpi=DPI), TableError)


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
