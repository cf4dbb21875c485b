#!/usr/bin/env python3
"""Draws flatrank's tables: a window table of a tree's edges as one small
panel per edge up to PANELS_MAX edges and as a map of every edge's margin
in each window beyond (or, with --margins, every edge's margin in one
panel), of listed splits as each split's score along the alignment; a
score table as each tree edge's split against its alternatives, or,
without a tree, as the lowest-scoring splits (with a histogram of the
scores by split size when the table holds every split).

Usage: flatrank_plot.py TABLE -o FILE [--splits SPLITS_TSV] [--title T]
                        [--margins] [--top N]
The image type follows FILE's suffix: .png, .svg or .pdf.
"""

import argparse
import math
import os
import sys
import tempfile
import warnings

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
# A window table's columns of an edge, after its tree split's taxa: the
# margin and winner, and with --statistic robust the shares of the quartets
# around the edge and their winner; the winners are words.
EDGE_SUFFIXES = (":margin", ":winner", ":q1", ":q2", ":q3", ":robust_winner")
WORD_SUFFIXES = (":winner", ":robust_winner")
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
# Edges of a window table drawn a panel each at most (a grid of four by
# four, each panel wide enough for its split and count); more are a map.
PANELS_MAX = 16
# Edges whose margins --margins draws as lines at most; more are a map.
MARGIN_LINES_MAX = 10
# The panels of a window table of edges: the page is PANEL_WIDTH wide,
# each row of panels PANEL_HEIGHT high, with PANEL_TOP for the title (two
# lines) and legend (two rows), PANEL_BOTTOM for the axis name and PANEL_LEFT for the score's.
# (Sizes in half inches: whole points and whole pixels.)
PANEL_WIDTH = 11.0
PANEL_HEIGHT = 2.5
PANEL_TOP = 1.5
PANEL_BOTTOM = 0.5
PANEL_LEFT = 0.5
MARGINS_SIZE = (11.0, 5.5)
LABEL_MAX = 32
# One taxon's name in a picture at most, in characters (the tables keep
# every name whole).
NAME_MAX = 24
# A title in a picture at most, in characters, and its lines' width.
LINE_MAX = 160
TITLE_WIDTH = 90
# Points across a filled band or a map at most: more than the PNG's pixels.
BAND_POINTS = 2000
# The map of many edges: its rows' height in inches, and the height of its
# rows together at least and at most (more edges share the room).
MAP_ROW = 0.16
MAP_ROWS_MIN = 2.0
MAP_ROWS_MAX = 20.0
# Text smaller than this (points) is not drawn: a label that needs it is
# left out and counted.
FONT_MIN = 5.0
# What a window needs to be scored meaningfully, where no log says: the
# default of windows --min-variable.
MIN_VARIABLE_DEFAULT = 20
# The background of windows with fewer variable sites than that.
THIN_COLOUR = "#f5e9c4"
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


def column_values(header, rows, name, nth=0, places=None):
    """The values of the nth column of that name (places: the columns of
    each name, for a table of thousands of columns)."""
    i = (places or column_places(header))[name][nth]
    return [fields[i] for _, fields in rows]


def column_places(header):
    """The places of the columns of each name, in order."""
    places = {}
    for j, h in enumerate(header):
        places.setdefault(h, []).append(j)
    return places


def starts_with(header, names):
    return header[: len(names)] == names


def read_window_table(path, header, rows):
    """Returns a record of the window centres, their gap-free and constant
    sites and, per split column, its scores and any bootstrap band and
    support."""
    if not rows:
        raise TableError("%s: no windows after the header line" % path)
    starts = column_values(header, rows, "start")
    ends = column_values(header, rows, "end")
    sites = column_values(header, rows, "sites")
    constant = column_values(header, rows, "constant")
    for (line, _), s, e, n, c in zip(rows, starts, ends, sites, constant):
        if s is None or e is None:
            raise TableError("%s line %d: a window needs its start and end" % (path, line))
        if n is None or c is None:
            raise TableError(
                "%s line %d: a window needs its counts of sites and constant sites" % (path, line)
            )
    names = [n for n in header[len(WINDOW_HEAD) :] if n not in PLACE_COLUMNS]
    scored = [n for n in names if not n.endswith(COLUMN_SUFFIXES)]
    if not scored:
        raise TableError("%s line 1: no score column after %s" % (path, ", ".join(WINDOW_HEAD)))
    for n in names:
        for suffix in COLUMN_SUFFIXES:
            if n.endswith(suffix) and n[: -len(suffix)] not in scored:
                raise TableError("%s line 1: column %s has no score column %s" % (path, n, n[: -len(suffix)]))
    places = column_places(header)
    seen = {}
    splits = []
    for n in scored:
        # Columns of a repeated split: the k-th band column of that name
        # belongs to the k-th score column of that name.
        nth = seen.get(n, 0)
        seen[n] = nth + 1
        record = {"taxa": n, "scores": column_values(header, rows, n, nth, places)}
        for suffix in COLUMN_SUFFIXES:
            if len(places.get(n + suffix, ())) > nth:
                record[suffix[1:]] = column_values(header, rows, n + suffix, nth, places)
        splits.append(record)
    for (line, _), winners in zip(rows, zip(*[r["winner"] for r in splits if "winner" in r])):
        for w in winners:
            if w not in WINNERS:
                raise TableError(
                    "%s line %d: winner '%s' is not one of %s" % (path, line, w, ", ".join(WINNERS))
                )
    centres, label, ticks = window_axis(header, rows, starts, ends)
    return {
        "centres": centres,
        "sites": sites,
        "constant": constant,
        "splits": splits,
        "xlabel": label,
        "ticks": ticks,
    }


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
    return beside(table, ".splits.tsv")


def beside(table, suffix):
    """P.scores.tsv -> P + suffix; None where the name does not say."""
    if table.endswith(".scores.tsv"):
        return table[: -len(".scores.tsv")] + suffix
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
    rows = {}
    for taxa, edge, role in read_splits_table(path):
        rows.setdefault(taxa, []).append((edge, role))
    for record in scan["splits"]:
        if not rows.get(record["taxa"]):
            raise TableError("%s: no row for the column %s of %s" % (path, record["taxa"], table))
        record["edge"], record["role"] = rows[record["taxa"]].pop(0)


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


# ---- the run's log --------------------------------------------------------


def read_text(path):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise TableError("cannot read %s: %s" % (path, e.strerror or e))
    except UnicodeDecodeError as e:
        raise TableError("%s: not text (%s)" % (path, e.reason))


def read_log(path):
    """A run's log as its lines' (name, value), in order."""
    lines = []
    for n, line in enumerate(read_text(path).splitlines(), start=1):
        name, colon, value = line.partition(": ")
        if not colon:
            raise TableError("%s line %d: not 'name: value'" % (path, n))
        lines.append((name, value))
    return lines


def log_value(log, name):
    for key, value in log or ():
        if key == name:
            return value
    return None


def log_beside(table):
    """The log of the run that wrote P.scores.tsv, P.log, or None where
    there is none to read: it gives the picture its title and its
    thresholds, and the table is drawn without it."""
    path = beside(table, ".log")
    if path is None or not os.path.isfile(path):
        return None
    try:
        return read_log(path)
    except TableError:
        return None


def log_count(log, name):
    """The whole number that a log line begins with, or None."""
    value = log_value(log, name)
    digits = (value or "").split(" ", 1)[0]
    return int(digits) if digits.isascii() and digits.isdigit() else None


def thousands(value):
    return "{:,}".format(value)


def option_value(splits, option):
    """The value after option in the log's 'splits' line (--tree FILE ...)."""
    if not splits or option + " " not in splits:
        return None
    value = splits.split(option + " ", 1)[1]
    return value.split(" --", 1)[0]


# What each kind of picture shows, before the analysis it shows it of.
KIND_TITLES = {
    "panels": "Tree edges along",
    "map": "Margins of the tree edges along",
    "map-scores": "Scores of the tree splits along",
    "margins": "Margins of the tree edges along",
    "scan": "Scores of the splits along",
    "edges": "Tree edges against their interchanges on",
    "every": "Every split of",
    "bars": "Scores of the splits on",
}


def analysis_title(kind, log, table):
    """A picture's default title: what it shows of which analysis, from
    the run's log (alignment, tree or splits, windows, replicates); the
    table's name only where there is no log."""
    alignment = log_value(log, "alignment")
    if alignment is None:
        return "%s the alignment (%s)" % (KIND_TITLES[kind], os.path.basename(table))
    splits = log_value(log, "splits")
    details = []
    tree = option_value(splits, "--tree")
    listed = option_value(splits, "--splits")
    if tree:
        details.append("tree " + os.path.basename(tree))
    elif listed:
        details.append("splits of " + os.path.basename(listed))
    size, step, windows = (log_count(log, k) for k in ("window size", "step", "windows"))
    if size is not None and windows is not None:
        details.append(
            "%s windows of %s sites%s"
            % (thousands(windows), thousands(size), ", step %s" % thousands(step) if step else "")
        )
    else:
        sites = log_count(log, "gap-free sites")
        if sites is not None:
            details.append("%s gap-free sites" % thousands(sites))
    replicates = log_count(log, "bootstrap replicates")
    if replicates:
        details.append("%s bootstrap replicates" % thousands(replicates))
    text = "%s %s" % (KIND_TITLES[kind], os.path.basename(alignment))
    return text + (": " + ", ".join(details) if details else "")


def thin_windows(scan, log):
    """Which windows have fewer variable sites than the run's minimum (of
    those with enough gap-free sites to be scored), as the run counted and
    warned of them; the minimum where no log says is the default's."""
    minimum = log_count(log, "minimum variable sites")
    if minimum is None:
        minimum = MIN_VARIABLE_DEFAULT if log is None else 0
    least_sites = log_count(log, "minimum gap-free sites") or 0
    thin = [
        minimum > 0 and sites >= least_sites and sites - constant < minimum
        for sites, constant in zip(scan["sites"], scan["constant"])
    ]
    return thin, minimum


# ---- text in pictures -----------------------------------------------------


def plain(text):
    """User text shown as it is: a '$' would start matplotlib's math mode."""
    return text.replace("$", r"\$")


def short_name(name, limit=NAME_MAX):
    """A name cut to limit characters, its end replaced by '…'."""
    return name if len(name) <= limit else name[: max(1, limit - 1)] + "…"


def title_text(text, width=TITLE_WIDTH):
    """A picture's title: at most two lines of about width characters,
    and LINE_MAX in all (a title of thousands of characters would be wider
    than any raster)."""
    import textwrap

    lines = textwrap.wrap(short_name(text, LINE_MAX), width) or [""]
    if len(lines) > 2:
        lines = [lines[0], short_name(" ".join(lines[1:]), width)]
    return plain("\n".join(lines))


def listed_taxa(cell):
    """The names of a taxa cell: comma-separated, a name holding a comma,
    blank or quote in single quotes (doubled inside)."""
    if "'" not in cell:
        return cell.split(",")
    names, current, quoted, i = [], [], False, 0
    while i < len(cell):
        c = cell[i]
        if quoted and c == "'" and cell[i + 1 : i + 2] == "'":
            current.append("'")
            i += 1
        elif c == "'":
            quoted = not quoted
        elif c == "," and not quoted:
            names.append("".join(current))
            current = []
        else:
            current.append(c)
        i += 1
    names.append("".join(current))
    return names


def cell_name(name):
    """A name as a taxa cell writes it: in single quotes (doubled inside)
    when it holds a blank, comma, quote, '|' or '#'."""
    if any(c in name for c in ",'|#") or any(c.isspace() for c in name):
        return "'%s'" % name.replace("'", "''")
    return name


def short_taxa(taxa, limit=LABEL_MAX):
    """A label of a split's taxa: every name cut to NAME_MAX characters,
    and after a few names, when longer than limit, the count of them."""
    names = listed_taxa(taxa)
    if len(names) == 1:
        return plain(short_name(names[0], min(limit, NAME_MAX)))
    if len(taxa) <= limit and max(len(n) for n in names) <= NAME_MAX:
        return plain(taxa)
    shown = [cell_name(short_name(names[0], max(8, min(NAME_MAX, limit - 12))))]
    for n in names[1:]:
        candidate = ",".join(shown + [cell_name(short_name(n))])
        if len(candidate) > limit - 12:
            break
        shown.append(cell_name(short_name(n)))
    if len(shown) == len(names):
        return plain(",".join(shown))
    return plain("%s,… (%d taxa)" % (",".join(shown), len(names)))


def readable(value, sign=False):
    """A number as a reader uses it: four significant digits, below 0.001
    in scientific notation (a margin of -1.99e-07, never -0.000000), zero
    as 0 and NA for none; sign: '+' before a positive one."""
    if value is None:
        return "NA"
    if value == 0:
        return "0"
    plus = "+" if sign and value > 0 else ""
    if abs(value) < 1e-3 or abs(value) >= 1e4:
        return plus + "%.2e" % value
    return plus + ("%#.4g" % value).rstrip(".")


# ---- labels that never overprint ------------------------------------------


def laid_out(fig):
    """Lays the figure out as it will be saved and returns the renderer
    that measures its text."""
    fig.draw_without_rendering()
    return fig.canvas.get_renderer()


def drop_overlapping(renderer, texts, taken=()):
    """Keeps each text, in order, that overlaps none kept before it nor a
    box of taken; removes the others and returns how many it removed."""
    kept = list(taken)
    dropped = 0
    for t in texts:
        box = t.get_window_extent(renderer).expanded(1.04, 1.1)
        if any(box.overlaps(k) for k in kept):
            t.remove()
            dropped += 1
        else:
            kept.append(box)
    return dropped


def left_out(dropped, total, what):
    """The note of labels left out for room, or ''."""
    if not dropped:
        return ""
    return "%s of %s %s left out for room" % (thousands(dropped), thousands(total), what)


def every_nth(count, room, font):
    """The step between labels of count places room points apart, each
    needing its font's height: 1 where all fit."""
    need = font * 1.25
    return 1 if room >= need else int(math.ceil(need / room))


# ---- drawing --------------------------------------------------------------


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


def runs_of(flags):
    """(first, last) index of each run of true flags."""
    out, first = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and first is None:
            first = i
        elif not flag and first is not None:
            out.append((first, i - 1))
            first = None
    return out


def window_bounds(x):
    """Each window's stretch on an axis of window centres: halfway to its
    neighbours' centres."""
    if len(x) == 1:
        return [(x[0] - 0.5, x[0] + 0.5)]
    mids = [(a + b) / 2.0 for a, b in zip(x, x[1:])]
    return list(zip([2 * x[0] - mids[0]] + mids, mids + [2 * x[-1] - mids[-1]]))


def mark_thin(ax, x, thin):
    """The windows of few variable sites as a band behind the curves, from
    the bottom of the axes to the top; whether there are any."""
    from matplotlib.collections import PolyCollection

    bounds = window_bounds(x)
    spans = [(bounds[a][0], bounds[b][1]) for a, b in runs_of(thin)]
    if spans:
        shapes = [[(left, 0.0), (right, 0.0), (right, 1.0), (left, 1.0)] for left, right in spans]
        band = PolyCollection(
            shapes, facecolors=THIN_COLOUR, edgecolors="none", transform=ax.get_xaxis_transform(), zorder=0
        )
        ax.add_collection(band, autolim=False)
    return bool(spans)


def thin_handle(plt, minimum):
    return plt.Rectangle(
        (0, 0), 1, 1, facecolor=THIN_COLOUR, label="window of fewer than %d variable sites" % minimum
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
    ax.set_title(title_text(title))
    ax.grid(True, alpha=0.3)
    window_ticks(plt, ax, scan)
    handles = [lines[k] for k in range(len(scan["splits"]))]
    if any("boot_low" in r for r in scan["splits"]):
        handles.append(plt.Rectangle((0, 0), 1, 1, color="grey", alpha=0.3, label="bootstrap 95% interval"))
    if mark_thin(ax, x, scan["thin"]):
        handles.append(thin_handle(plt, scan["min_variable"]))
    legend_beside(ax, handles)
    if with_support:
        for k, record in enumerate(scan["splits"]):
            if "support" in record:
                draw_curve(support_ax, x, record["support"], edge_colour(record["edge"], k), 1.6, "-", None)
        mark_thin(support_ax, x, scan["thin"])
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


def window_drawing(scan, margins):
    """How a window table is drawn, and what the picture is called:
    (drawing function, kind of title)."""
    edges = scan_edges(scan)
    with_alternatives = [e for e in edges if e[2]]
    if margins:
        if len(with_alternatives) > MARGIN_LINES_MAX:
            return draw_margin_map, "map"
        return draw_margins, "margins"
    if len(edges) > PANELS_MAX:
        return draw_margin_map, "map" if with_alternatives else "map-scores"
    if edges:
        return draw_edge_panels, "panels"
    return draw_scan, "scan"


def panel_grid(count):
    """Columns and rows of the panels of count edges: up to 4 across."""
    columns = 1 if count == 1 else 2 if count <= 4 else 3 if count <= 9 else 4
    return columns, -(-count // columns)


def panel_figure_size(count):
    """The page of count edges' panels, in inches."""
    rows = panel_grid(count)[1]
    return (PANEL_WIDTH, PANEL_TOP + PANEL_BOTTOM + rows * PANEL_HEIGHT)


def thinned(x, *series):
    """Every run-th window, so that a filled area has no more points than
    BAND_POINTS (a genome's windows outnumber the picture's pixels)."""
    run = -(-len(x) // BAND_POINTS)
    if run <= 1:
        return (x,) + series
    return (x[::run],) + tuple(s[::run] for s in series)


# How the two fills of a panel differ: the margin where the tree split
# wins is solid, the tree split's interval is hatched and outlined.
WIN_ALPHA = 0.3
BAND_HATCH = "////"


def shade_margin(ax, x, tree, best, colour):
    """The difference between the tree split's curve and its best
    alternative's: in the edge's colour where the tree split is lower (it
    wins), grey where an alternative is."""
    x, tree, best = thinned(x, tree, best)
    t, b = nan_for_none(tree), nan_for_none(best)
    wins = [i is not None and j is not None and j > i for i, j in zip(tree, best)]
    loses = [i is not None and j is not None and j < i for i, j in zip(tree, best)]
    ax.fill_between(x, t, b, where=wins, interpolate=True, color=colour, alpha=WIN_ALPHA, linewidth=0)
    ax.fill_between(x, t, b, where=loses, interpolate=True, color="black", alpha=0.25, linewidth=0)


def draw_interval(ax, x, tree, colour):
    """The tree split's bootstrap interval: hatched and outlined, so that
    it reads apart from the solid margin where the two overlap."""
    bx, low, high = envelope(x, tree["boot_low"], tree["boot_high"])
    ax.fill_between(
        bx,
        nan_for_none(low),
        nan_for_none(high),
        facecolor="none",
        edgecolor=colour,
        hatch=BAND_HATCH,
        linewidth=0,
        alpha=0.45,
    )
    for edge_of_band in (low, high):
        ax.plot(bx, nan_for_none(edge_of_band), color=colour, linewidth=0.6, alpha=0.9)


def draw_edge_panel(plt, ax, x, edge, tree, alternatives, thin):
    colour = edge_colour(edge)
    mark_thin(ax, x, thin)
    if "boot_low" in tree and "boot_high" in tree:
        draw_interval(ax, x, tree, colour)
    if alternatives:
        best = [
            None if None in values else min(values) for values in zip(*[a["scores"] for a in alternatives])
        ]
        shade_margin(ax, x, tree["scores"], best, colour)
    for k, alt in enumerate(alternatives):
        draw_curve(ax, x, alt["scores"], colour, 0.9, ("--", ":")[k % 2], None)
    draw_curve(ax, x, tree["scores"], colour, 2.0, "-", None)
    ax.tick_params(labelsize="x-small")
    # Few ticks: a small panel reads as well, and many panels draw faster.
    ax.yaxis.set_major_locator(plt.MaxNLocator(4))
    ax.grid(True, alpha=0.3)


def panel_titles(renderer, ax, edge, tree, alternatives):
    """The panel's edge and split at the left and the windows it wins at
    the right, the split cut to as few names as let the two stand apart
    (none but the edge's number at worst)."""
    colour = edge_colour(edge)
    room = ax.get_window_extent(renderer).width
    right_width = 0.0
    if alternatives:
        wins, known = edge_wins(tree, edge_margins(tree, alternatives))
        right = ax.set_title("wins %d/%d" % (wins, known), fontsize="small", color=colour, loc="right")
        right_width = right.get_window_extent(renderer).width + 0.5 * renderer.points_to_pixels(8)
    for limit in (60, 40, LABEL_MAX, 22, 16, 0):
        text = "edge %d: %s" % (edge, short_taxa(tree["taxa"], limit)) if limit else "edge %d" % edge
        left = ax.set_title(text, fontsize="small", color=colour, loc="left")
        if left.get_window_extent(renderer).width + right_width <= room:
            return


def panel_legend(plt, fig, with_alternatives, with_bands, minimum):
    grey = "#555555"
    handles = [plt.Line2D([], [], color=grey, linewidth=2.0, label="tree split")]
    if with_alternatives:
        handles += [
            plt.Line2D([], [], color=grey, linewidth=0.9, linestyle="--", label="alternative 1"),
            plt.Line2D([], [], color=grey, linewidth=0.9, linestyle=":", label="alternative 2"),
            plt.Rectangle(
                (0, 0), 1, 1, color=EDGE_COLOURS[0], alpha=WIN_ALPHA, label="tree split lower: it wins"
            ),
            plt.Rectangle((0, 0), 1, 1, color="black", alpha=0.25, label="an alternative lower"),
        ]
    if with_bands:
        handles.append(
            plt.Rectangle(
                (0, 0),
                1,
                1,
                facecolor="none",
                edgecolor=EDGE_COLOURS[0],
                hatch=BAND_HATCH,
                linewidth=0.6,
                label="tree split's 95% interval",
            )
        )
    if minimum is not None:
        handles.append(thin_handle(plt, minimum))
    top = 1.0 - 0.6 / fig.get_figheight()
    fig.legend(
        handles=handles,
        loc="upper center",
        bbox_to_anchor=(0.5, top),
        ncol=len(handles) if len(handles) <= 5 else -(-len(handles) // 2),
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
        left=(PANEL_LEFT + 0.45) / size[0],
        right=0.99,
        top=1.0 - PANEL_TOP / size[1],
        bottom=PANEL_BOTTOM / size[1],
        hspace=0.5,
        wspace=0.22,
    )
    x = scan["centres"]
    renderer = fig.canvas.get_renderer()
    for k, (edge, tree, alternatives) in enumerate(edges):
        ax = axes[k // columns][k % columns]
        draw_edge_panel(plt, ax, x, edge, tree, alternatives, scan["thin"])
        panel_titles(renderer, ax, edge, tree, alternatives)
    for k in range(len(edges), rows * columns):
        axes[k // columns][k % columns].set_axis_off()
    # The last panel of each column carries the sites.
    for c in range(columns):
        last = max(k for k in range(len(edges)) if k % columns == c) if c < len(edges) else None
        if last is not None:
            axis = axes[last // columns][c]
            axis.xaxis.set_tick_params(labelbottom=True)
            window_ticks(plt, axis, scan)
    fig.suptitle(title_text(title), y=1.0 - 0.12 / size[1], va="top")
    panel_legend(
        plt,
        fig,
        any(alts for _, _, alts in edges),
        any("boot_low" in t for _, t, _ in edges),
        scan["min_variable"] if any(scan["thin"]) else None,
    )
    fig.supxlabel(scan["xlabel"], fontsize="small", y=0.12 / size[1], va="bottom")
    fig.supylabel(SCORE_LABEL, fontsize="small", x=0.12 / size[0], ha="left")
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
    if mark_thin(ax, x, scan["thin"]):
        handles.append(thin_handle(plt, scan["min_variable"]))
    ax.set_ylabel("margin (> 0: the tree split wins)")
    label_window_axis(ax, scan)
    ax.set_title(title_text(title))
    ax.grid(True, alpha=0.3)
    window_ticks(plt, ax, scan)
    legend_beside(ax, handles)
    return fig


# ---- a map of many edges' margins -----------------------------------------


def map_columns(rows, centres, limit=None):
    """Rows of values per window (None for NA) as a matrix of at most limit
    columns, each the mean of a run of windows (NA where all of the run
    are): (matrix, centre of each column's middle window, windows per
    column)."""
    import numpy as np

    count = len(centres)
    run = max(1, -(-count // (limit or BAND_POINTS)))
    groups = -(-count // run)
    out = np.full((len(rows), groups), np.nan)
    for i, row in enumerate(rows):
        values = np.array(row, dtype=float)
        if run > 1:
            padded = np.full(groups * run, np.nan)
            padded[:count] = values
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)  # a run of NA only
                values = np.nanmean(padded.reshape(groups, run), axis=1)
        out[i] = values
    middles = [centres[min(count - 1, g * run + run // 2)] for g in range(groups)]
    return out, middles, run


def map_rows_height(count):
    """The height in inches of count rows of the map, in half inches (with
    the page around them, whole points and whole pixels)."""
    return min(MAP_ROWS_MAX, max(MAP_ROWS_MIN, math.ceil(MAP_ROW * count * 2) / 2.0))


# The map's page around its rows, in inches (2.5 in all above and below):
# the title, the strip of variable sites above the rows, the sites' axis
# and note below, the labels at the left, and the counts and colour scale
# at the right.
MAP_TOP = 0.7
MAP_STRIP = 0.8
MAP_GAP = 0.15
MAP_BOTTOM = 0.85
MAP_LEFT = 2.6
MAP_RIGHT = 2.3


def map_figure_size(count):
    return (PANEL_WIDTH, MAP_TOP + MAP_STRIP + MAP_GAP + map_rows_height(count) + MAP_BOTTOM)


def map_scale(matrix, margins):
    """(colour map, lowest, highest) of the map's values: margins on a
    scale symmetric about 0 to the 98th percentile of their size (a few
    extreme windows would wash out the rest), scores from lowest to
    highest."""
    import numpy as np

    known = matrix[np.isfinite(matrix)]
    if margins:
        top = float(np.percentile(np.abs(known), 98)) if known.size else 1.0
        top = top if top > 0 else 1.0
        return "RdBu", -top, top
    if not known.size:
        return "viridis", 0.0, 1.0
    low, high = float(known.min()), float(known.max())
    return "viridis", low, high if high > low else low + 1e-12


def row_labels(ax, count, labels, side_labels, rows_inches):
    """The rows' labels at the left (and counts at the right), in a font
    that fits a row, or every k-th row's in the smallest font; returns how
    many rows have none."""
    room = rows_inches * 72.0 / count
    font = min(8.0, room * 0.8)
    step = 1 if font >= FONT_MIN else every_nth(count, room, FONT_MIN)
    font = max(font, FONT_MIN)
    shown = list(range(0, count, step))
    ax.set_yticks(shown)
    ax.set_yticklabels([labels[k] for k in shown], fontsize=font)
    ax.tick_params(axis="y", length=0)
    if side_labels is not None:
        right = ax.twinx()
        right.set_ylim(ax.get_ylim())
        right.set_yticks(shown)
        right.set_yticklabels([side_labels[k] for k in shown], fontsize=font)
        right.tick_params(axis="y", length=0)
    return count - len(shown)


def draw_variable_strip(plt, ax, scan, run):
    """The variable sites of each column of the map (their mean), the
    columns holding a window of fewer than the minimum marked."""
    import numpy as np

    variable = [s - c for s, c in zip(scan["sites"], scan["constant"])]
    values = map_columns([variable], scan["centres"])[0][0]
    thin = [any(scan["thin"][g * run : (g + 1) * run]) for g in range(len(values))]
    index = np.arange(len(values))
    ax.fill_between(index, 0, values, step="mid", color="#8c8c8c", linewidth=0)
    mark_thin(ax, list(index), thin)
    handles = [plt.Rectangle((0, 0), 1, 1, color="#8c8c8c", label="variable sites")]
    if scan["min_variable"] > 0:
        handles.append(
            ax.axhline(
                scan["min_variable"],
                color="black",
                linewidth=0.8,
                linestyle="--",
                label="the run's minimum (%d)" % scan["min_variable"],
            )
        )
    if any(thin):
        handles.append(thin_handle(plt, scan["min_variable"]))
    ax.set_ylim(0, max(1.0, float(np.nanmax(values)) if np.isfinite(values).any() else 1.0) * 1.1)
    ax.set_ylabel("variable\nsites", fontsize="x-small")
    ax.tick_params(labelsize="x-small", labelbottom=False)
    ax.legend(
        handles=handles,
        loc="upper left",
        bbox_to_anchor=(1.01, 1.0),
        borderaxespad=0.0,
        fontsize="x-small",
        frameon=False,
    )


def map_ticks(plt, ax, scan, middles):
    """The map's columns by the sites of their middle windows, or, along
    chromosomes or loci, a tick with the name at the first column of
    each."""
    import bisect

    ax.tick_params(axis="x", labelsize="x-small")
    if scan["ticks"]:
        ax.set_xticks([bisect.bisect_left(middles, x) for x, _ in scan["ticks"]])
        ax.set_xticklabels([plain(n) for _, n in scan["ticks"]], rotation=90, fontsize=7)
        return
    ax.xaxis.set_major_locator(plt.MaxNLocator(6, integer=True))
    ax.xaxis.set_major_formatter(
        plt.FuncFormatter(
            lambda value, _: "{:,.0f}".format(middles[int(round(value))])
            if 0 <= int(round(value)) < len(middles)
            else ""
        )
    )


def draw_margin_map(plt, scan, title):
    """Many edges: a row per edge and a column per window (or run of
    windows), coloured by the edge's margin (its tree split's score where
    the table has no alternatives), with the variable sites of the
    windows above."""
    edges = scan_edges(scan)
    margins = any(alts for _, _, alts in edges)
    width = len(scan["centres"])
    values = [(edge_margins(t, a) if a else [None] * width) if margins else t["scores"] for _, t, a in edges]
    matrix, middles, run = map_columns(values, scan["centres"])
    size = map_figure_size(len(edges))
    rows_inches = map_rows_height(len(edges))
    fig = plt.figure(figsize=size, dpi=DPI)
    across = (size[0] - MAP_LEFT - MAP_RIGHT) / size[0]
    rows_box = [MAP_LEFT / size[0], MAP_BOTTOM / size[1], across, rows_inches / size[1]]
    ax = fig.add_axes(rows_box)
    strip = fig.add_axes(
        [rows_box[0], (MAP_BOTTOM + rows_inches + MAP_GAP) / size[1], across, MAP_STRIP / size[1]], sharex=ax
    )
    cmap_name, low, high = map_scale(matrix, margins)
    cmap = plt.get_cmap(cmap_name).copy()
    cmap.set_bad("#d9d9d9")
    image = ax.imshow(
        matrix, aspect="auto", interpolation="nearest", cmap=cmap, vmin=low, vmax=high, origin="upper"
    )
    labels = ["edge %d: %s" % (e, short_taxa(t["taxa"], 28)) for e, t, _ in edges]
    counts = None
    if margins:
        counts = []
        for _, t, a in edges:
            wins, known = edge_wins(t, edge_margins(t, a)) if a else (0, 0)
            counts.append("wins %d/%d" % (wins, known))
    dropped = row_labels(ax, len(edges), labels, counts, rows_inches)
    map_ticks(plt, ax, scan, middles)
    ax.set_xlabel(
        scan["xlabel"] + ("; each column the mean of %d windows" % run if run > 1 else ""), fontsize="small"
    )
    draw_variable_strip(plt, strip, scan, run)
    ax.set_xlim(-0.5, len(middles) - 0.5)
    scale = fig.add_axes([rows_box[0] + across + 1.2 / size[0], rows_box[1], 0.18 / size[0], rows_box[3]])
    bar = fig.colorbar(image, cax=scale, extend="both" if margins else "neither")
    bar.set_label("margin (> 0: the tree split wins)" if margins else SCORE_LABEL, fontsize="small")
    bar.ax.tick_params(labelsize="x-small")
    if dropped:
        fig.text(
            0.01,
            0.1 / size[1],
            left_out(dropped, len(edges), "edges' labels"),
            fontsize="x-small",
            va="bottom",
        )
    fig.suptitle(title_text(title), y=1.0 - 0.12 / size[1], va="top")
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


def points_per_unit(ax, renderer):
    """How many points one unit of the x axis spans, as laid out."""
    (x0, _), (x1, _) = ax.transData.transform([(0.0, 0.0), (1.0, 0.0)])
    return abs(x1 - x0) * 72.0 / renderer.dpi


def tick_labels_at(fig, ax, labels, places=None):
    """Taxa under the bars (at places, by default one a unit, never less
    than a unit apart): level when few, upright when many, and of more than
    have room every k-th; returns how many are left out."""
    ax.set_xticks(list(range(len(labels))) if places is None else places)
    if len(labels) <= 8:
        ax.set_xticklabels(labels, rotation=30, ha="right", fontsize="small")
        return 0
    font = 8.0 if len(labels) <= 24 else 6.5
    step = every_nth(len(labels), points_per_unit(ax, laid_out(fig)), font)
    ax.set_xticklabels(
        [label if k % step == 0 else "" for k, label in enumerate(labels)], rotation=90, fontsize=font
    )
    return len(labels) - len(range(0, len(labels), step))


def notes_above(fig, ax, notes, group_width, base):
    """The notes above the groups of bars: level where the widest fits its
    group, upright where not, any that would still overprint another left
    out; the axis made tall enough to hold them above base. Returns how
    many were left out."""
    renderer = laid_out(fig)
    room = points_per_unit(ax, renderer) * group_width * renderer.dpi / 72.0
    if max(t.get_window_extent(renderer).width for t in notes) > 0.95 * room:
        for t in notes:
            t.set_rotation(90)
            t.set_fontsize("x-small")
    dropped = drop_overlapping(renderer, notes)
    tallest = max(t.get_window_extent(renderer).height for t in notes if t.axes is not None)
    height = ax.get_window_extent(renderer).height
    ax.set_ylim(0, base * height / max(0.3 * height, 0.96 * height - tallest))
    return dropped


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
    widest = 1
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
        widest = max(widest, len(group))
        positions.append((edge, (first + x - 1.0) / 2.0, group))
        x += 0.8
    ax.set_xlim(-0.8, x - 0.4)
    base = top * 1.03 if top > 0 else 1.0
    ax.set_ylim(0, base * 1.3)
    ax.set_xlabel(
        "splits, grouped by tree edge (margin > 0: the tree split scores below its best alternative)"
    )
    ax.set_ylabel(SCORE_LABEL)
    ax.set_title(title_text(title))
    ax.grid(True, axis="y", alpha=0.3)
    handles = [
        plt.Rectangle((0, 0), 1, 1, facecolor="grey", edgecolor="black", linewidth=1.6, label="tree split"),
        plt.Rectangle((0, 0), 1, 1, facecolor="grey", alpha=0.4, label="NNI alternative"),
    ]
    if any(r.get("boot_low") is not None for r in rows):
        handles.append(interval_handle(plt))
    legend_beside(ax, handles)
    notes = []
    for edge, centre, group in positions:
        tree = [r for r in group if r["role"] == "tree"]
        note = ["edge %d" % edge]
        if tree and tree[0].get("margin") is not None:
            note.append("margin " + readable(tree[0]["margin"], sign=True))
        if tree and tree[0].get("support") is not None:
            note.append("support %.2f" % tree[0]["support"])
        text = ax.text(centre, base, "\n".join(note), ha="center", va="bottom", fontsize="small")
        text.set_in_layout(False)
        notes.append(text)
    dropped = notes_above(fig, ax, notes, widest, base)
    unnamed = tick_labels_at(fig, ax, tick_labels, ticks)
    for count, total, what in ((dropped, len(notes), "edges' notes"), (unnamed, len(ticks), "splits' names")):
        if count:
            ax.set_xlabel(ax.get_xlabel() + "\n" + left_out(count, total, what))
    return fig


def lowest_splits(rows, top):
    """The rows to draw: all of them in the table's order when they are no
    more than top, else the top lowest-scoring ones, lowest first (a split
    without a score last)."""
    if len(rows) <= top:
        return rows, ""
    ranked = sorted(rows, key=lambda r: (r["score"] is None, r["score"] or 0.0))
    return ranked[:top], "the %d lowest of %s splits" % (top, "{:,}".format(len(rows)))


def bars_on(plt, fig, ax, rows, what):
    for k, r in enumerate(rows):
        draw_bar(ax, k, r, edge_colour(0))
    ax.set_xlim(-0.6, len(rows) - 0.4)
    if any(r.get("boot_low") is not None for r in rows):
        legend_beside(ax, [interval_handle(plt)])
    ax.set_ylabel(SCORE_LABEL)
    ax.grid(True, axis="y", alpha=0.3)
    ax.set_xlabel(what or "split")
    dropped = tick_labels_at(fig, ax, [short_taxa(r["taxa"]) for r in rows])
    if dropped:
        ax.set_xlabel(ax.get_xlabel() + "; " + left_out(dropped, len(rows), "splits' names"))


def draw_bars(plt, table, title):
    """Without a tree: one bar per split, in the table's order, or the
    lowest-scoring ones of many."""
    rows, what = lowest_splits(table["rows"], table["top"])
    fig = plt.figure(figsize=SCORES_SIZE, dpi=DPI, constrained_layout=True)
    ax = fig.add_subplot(1, 1, 1)
    ax.set_title(title_text(title))
    bars_on(plt, fig, ax, rows, what)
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
    hist = fig.add_subplot(grid[1])
    fig.suptitle(title_text(title))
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
        # Beside the histogram, never over its bars.
        hist.legend(
            fontsize="x-small",
            frameon=False,
            title="split size",
            title_fontsize="x-small",
            loc="upper left",
            bbox_to_anchor=(1.01, 1.0),
            borderaxespad=0.0,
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
    low, what = lowest_splits(rows, table["top"])
    bars_on(plt, fig, ax, low, what)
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


# The page of many edges as rows: a quarter inch a row, at most
# EDGE_ROWS_MAX inches high (more edges share the room); EDGE_ROWS_AROUND
# for the title and the axes' names.
EDGE_ROWS_MAX = 24.0
EDGE_ROWS_AROUND = 1.5


def edge_rows_size(count):
    """The page of count edges as rows, in inches."""
    return (11.0, min(EDGE_ROWS_MAX, max(4.5, EDGE_ROWS_AROUND + 0.5 * -(-count // 2))))


def draw_edge_rows(plt, table, title):
    """Many edges, one row each, labelled by the tree split's taxa: the
    scores of the split (bold dot) and its alternatives (hollow marks) with
    their intervals, and beside them the margin as a bar with the
    support."""
    groups = edge_groups(table["rows"])
    size = edge_rows_size(len(groups))
    fig = plt.figure(figsize=size, dpi=DPI, constrained_layout=True)
    grid = fig.add_gridspec(1, 2, width_ratios=(3, 2))
    ax = fig.add_subplot(grid[0])
    # Not sharing the rows' axis: its ticks (hundreds of rows') would be
    # made twice.
    mx = fig.add_subplot(grid[1])
    room = (size[1] - EDGE_ROWS_AROUND) * 72.0 / len(groups)
    mark = max(1.5, min(6.0, room * 0.6))
    colours = [edge_colour(e) for e, _, _ in groups]
    ranked = [[t] + a for _, t, a in groups]
    for k, (symbol, filled) in enumerate((("o", True), ("^", False), ("s", False))):
        ys, xs, cs, lows, highs, band_ys, band_cs = [], [], [], [], [], [], []
        for y, splits in enumerate(ranked):
            if k >= len(splits) or splits[k]["score"] is None:
                continue
            r = splits[k]
            ys.append(y)
            xs.append(r["score"])
            cs.append(colours[y])
            if r.get("boot_low") is not None and r.get("boot_high") is not None:
                lows.append(r["boot_low"])
                highs.append(r["boot_high"])
                band_ys.append(y)
                band_cs.append(colours[y])
        if band_ys:
            ax.hlines(band_ys, lows, highs, colors=band_cs, linewidth=1.0, alpha=0.7)
        ax.scatter(
            xs,
            ys,
            marker=symbol,
            s=(mark if filled else mark * 0.85) ** 2,
            c=cs if filled else "white",
            edgecolors=cs,
            linewidths=1.0,
            zorder=3 if filled else 2,
        )
    margins = [t.get("margin") for _, t, _ in groups]
    mx.barh(
        list(range(len(groups))),
        [m or 0.0 for m in margins],
        color=[c if m is not None and m > 0 else "#888888" for c, m in zip(colours, margins)],
        height=0.7,
    )
    ax.set_ylim(len(groups) - 0.4, -0.6)
    mx.set_ylim(len(groups) - 0.4, -0.6)
    mx.set_yticks([])
    labels = ["edge %d: %s" % (e, short_taxa(t["taxa"])) for e, t, _ in groups]
    supports = [t.get("support") for _, t, _ in groups]
    dropped = row_labels(ax, len(groups), labels, None, size[1] - EDGE_ROWS_AROUND)
    if any(s is not None for s in supports):
        for y in ax.get_yticks():
            s = supports[int(y)]
            if s is not None:
                mx.text(
                    1.0, y, " %.2f" % s, transform=mx.get_yaxis_transform(), va="center", fontsize="x-small"
                )
    ax.set_xlabel(SCORE_LABEL + "; dot: tree split, hollow: alternatives")
    # Few ticks on the two narrow axes, so that their numbers stand apart.
    ax.xaxis.set_major_locator(plt.MaxNLocator(6))
    mx.xaxis.set_major_locator(plt.MaxNLocator(5))
    ax.grid(True, axis="x", alpha=0.3)
    mx.axvline(0.0, color="black", linewidth=1.0)
    mx.set_xlabel(
        "margin (> 0: the tree split wins)"
        + ("; support at right" if any(s is not None for s in supports) else "")
        + ("\n" + left_out(dropped, len(groups), "edges' labels") if dropped else "")
    )
    mx.grid(True, axis="x", alpha=0.3)
    fig.suptitle(title_text(title))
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
    parser.add_argument(
        "--title",
        metavar="T",
        help="the picture's title (default: what it shows of which analysis, from the log beside TABLE)",
    )
    parser.add_argument(
        "--margins",
        action="store_true",
        help="a window table of a tree's edges: every edge's margin in one panel against zero "
        "(of more than %d edges, a map of the margins)" % MARGIN_LINES_MAX,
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
        return set(WINDOW_HEAD) | {
            h for h in header[len(WINDOW_HEAD) :] if not h.endswith(WORD_SUFFIXES) and h not in PLACE_COLUMNS
        }
    if starts_with(header, SCORE_HEAD):
        return set(SCORE_NUMBERS)
    return set()


def attach_thin(scan, log):
    """Marks the scan's windows of few variable sites, by the run's log."""
    scan["thin"], scan["min_variable"] = thin_windows(scan, log)


def read_table(args):
    """Reads and checks everything before any drawing: returns the drawing
    function, its table and the kind of its title."""
    header, rows = read_rows(args.table, numeric_columns)
    log = log_beside(args.table)
    if starts_with(header, WINDOW_HEAD):
        scan = read_window_table(args.table, header, rows)
        splits = args.splits
        if splits is None:
            guess = splits_path_for(args.table)
            splits = guess if guess is not None and os.path.exists(guess) else None
        attach_roles(args.table, splits, scan)
        attach_thin(scan, log)
        if args.margins and not any(alts for _, _, alts in scan_edges(scan)):
            raise TableError(
                "--margins needs the window table of a tree's edges with their alternatives "
                "(windows --tree --nni), with its splits table; %s has none" % args.table
            )
        draw, kind = window_drawing(scan, args.margins)
        return draw, scan, kind, log
    if starts_with(header, SCORE_HEAD):
        if args.splits is not None:
            raise TableError("--splits belongs to a window table; %s is a score table" % args.table)
        if args.margins:
            raise TableError("--margins belongs to a window table; %s is a score table" % args.table)
        table = read_score_table(args.table, header, rows)
        table["top"] = args.top
        draw, kind = score_drawing(table)
        return draw, table, kind, log
    raise TableError(
        "%s line 1: neither a window table (columns %s ...) nor a score table (columns %s ...)"
        % (args.table, ", ".join(WINDOW_HEAD), ", ".join(SCORE_HEAD))
    )


def score_drawing(table):
    """How a score table is drawn, and what the picture is called."""
    if table["with_tree"]:
        if len(edge_groups(table["rows"])) > EDGE_GROUPS_MAX:
            return draw_edge_rows, "edges"
        return draw_edges, "edges"
    if is_every_split(table["rows"]):
        return draw_all_splits, "every"
    return draw_bars, "bars"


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
        draw, table, kind, log = read_table(args)
        plt = load_pyplot()
        title = args.title if args.title is not None else analysis_title(kind, log, args.table)
        save(draw(plt, table, title), args.output, fmt)
    except TableError as e:
        fail(str(e))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
