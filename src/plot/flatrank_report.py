#!/usr/bin/env python3
"""Gathers the outputs of flatrank runs into one HTML page that needs
nothing else to be viewed: every tree drawn, each edge's scores, margin,
winner and support, the pictures of the window and score tables, and what
the runs' logs say.

Usage: flatrank_report.py --output FILE [--title T] [--] PREFIX...
Each PREFIX is a run of 'flatrank tree', 'score', 'windows' (or 'merge'),
told apart by its PREFIX.log.
"""

import base64
import html
import io
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flatrank_plot as plot  # noqa: E402  (the script beside this one)

PROG = "flatrank report"
# Pictures in the page: dots per inch of their PNG.
REPORT_DPI = 100
KINDS = ("tree", "score", "windows")
# The drawn tree: its width, inches per leaf (fewer beyond TREE_MANY
# leaves, so that a tree of a thousand stays a picture a browser shows),
# the room around it, and its leaves' names at most.
TREE_WIDTH = 11.0
TREE_ROW = 0.28
TREE_ROW_MANY = 0.16
TREE_MANY = 120
TREE_SIDE = 0.15
TREE_NAMES_MAX = 4.0
TREE_NAME_MAX = 40
# A taxa cell of more characters than this shows its first names, and the
# whole list when opened.
TAXA_SHOWN = 100


class ReportError(Exception):
    """Outputs that cannot be gathered: the message names the file."""


def fail(text):
    sys.stderr.write("%s: %s\n" % (PROG, text))
    sys.exit(1)


# ---- the runs -------------------------------------------------------------


def read_run(prefix):
    """A run by its prefix: its kind, its log and what it wrote."""
    log_path = prefix + ".log"
    log = plot.read_log(log_path)
    kind = plot.log_value(log, "subcommand")
    if kind == "merge":
        kind = plot.log_value(log, "pieces of")
    if kind not in KINDS:
        raise ReportError(
            "%s: the log of a run of %s, not of %s" % (log_path, kind or "nothing known", ", ".join(KINDS))
        )
    run = {"prefix": prefix, "kind": kind, "log": log}
    if kind == "tree":
        run["tree_file"] = prefix + ".tree.nwk"
        run["newick"] = plot.read_text(run["tree_file"]).strip()
        return run
    table = prefix + ".scores.tsv"
    header, rows = plot.read_rows(table, plot.numeric_columns)
    if kind == "windows":
        if not plot.starts_with(header, plot.WINDOW_HEAD):
            raise ReportError("%s line 1: not the window table that its log says" % table)
        scan = plot.read_window_table(table, header, rows)
        splits = prefix + ".splits.tsv"
        plot.attach_roles(table, splits if os.path.exists(splits) else None, scan)
        plot.attach_thin(scan, log)
        run["scan"] = scan
    else:
        if not plot.starts_with(header, plot.SCORE_HEAD):
            raise ReportError("%s line 1: not the score table that its log says" % table)
        run["table"] = plot.read_score_table(table, header, rows)
        run["table"]["top"] = plot.TOP_DEFAULT
        if os.path.exists(prefix + ".scored.nwk"):
            run["tree_file"] = prefix + ".scored.nwk"
            run["newick"] = plot.read_text(run["tree_file"]).strip()
    return run


# ---- Newick ---------------------------------------------------------------


def new_node():
    return {"children": [], "name": "", "label": "", "length": None}


def skip_blank(text, i):
    """The place of the next character that is neither blank nor in a
    [comment]."""
    while i < len(text) and (text[i].isspace() or text[i] == "["):
        if text[i] == "[":
            end = text.find("]", i)
            i = len(text) if end < 0 else end + 1
        else:
            i += 1
    return i


def read_word(text, i):
    """A name or label at i, quoted ('' inside for a quote) or bare:
    (the word, the place after it)."""
    i = skip_blank(text, i)
    if text[i : i + 1] == "'":
        out, i = [], i + 1
        while i < len(text):
            if text[i] == "'" and text[i + 1 : i + 2] == "'":
                out.append("'")
                i += 2
            elif text[i] == "'":
                break
            else:
                out.append(text[i])
                i += 1
        return "".join(out), i + 1
    start = i
    while i < len(text) and text[i] not in "(),:;[" and not text[i].isspace():
        i += 1
    return text[start:i], i


def read_length(text, i, node, where):
    """A branch length after ':' at i, if any: the place after it."""
    i = skip_blank(text, i)
    if text[i : i + 1] != ":":
        return i
    word, i = read_word(text, i + 1)
    try:
        node["length"] = float(word)
    except ValueError:
        raise ReportError("%s: a branch length that is not a number" % where)
    return i


def parse_newick(text, where):
    """A tree as nested records: children, name, label (after ')'),
    length. Read with a stack of the open clades rather than by recursion,
    so that a tree of any depth (a caterpillar of thousands) reads."""
    root, open_clades, i = None, [], 0
    expect_node = True
    while True:
        i = skip_blank(text, i)
        if expect_node:
            node = new_node()
            if open_clades:
                open_clades[-1]["children"].append(node)
            else:
                root = node
            if text[i : i + 1] == "(":
                open_clades.append(node)
                i += 1
                continue
            node["name"], i = read_word(text, i)
            i = read_length(text, i, node, where)
            expect_node = False
        elif text[i : i + 1] == "," and open_clades:
            i += 1
            expect_node = True
            continue
        elif text[i : i + 1] == ")" and open_clades:
            node = open_clades.pop()
            node["label"], i = read_word(text, i + 1)
            i = read_length(text, i, node, where)
        else:
            raise ReportError("%s: the tree is not Newick near character %d" % (where, i + 1))
        if not open_clades:
            break
    if text[skip_blank(text, i) : skip_blank(text, i) + 1] != ";":
        raise ReportError("%s: the tree does not end with ';'" % where)
    return root


def preorder(tree):
    """The nodes, each before its children, children in their order."""
    order, todo = [], [tree]
    while todo:
        n = todo.pop()
        order.append(n)
        todo.extend(reversed(n["children"]))
    return order


def leaves_of(tree):
    return [n["name"] for n in preorder(tree) if not n["children"]]


# ---- the edges ------------------------------------------------------------


def edges_of_score(table):
    """Per tree split's taxa: its edge's numbers from a score table."""
    out = {}
    for edge, tree, alternatives in plot.edge_groups(table["rows"]):
        record = {
            "edge": edge,
            "taxa": tree["taxa"],
            "score": tree["score"],
            "margin": tree.get("margin"),
            "support": tree.get("support"),
        }
        scored = [a for a in alternatives if a["score"] is not None]
        if scored:
            best = min(scored, key=lambda a: a["score"])
            record["best"], record["best_score"] = best["taxa"], best["score"]
        out[tree["taxa"]] = record
    return out


def edges_of_windows(scan):
    """Per tree split's taxa: what the windows say of its edge."""
    out = {}
    for edge, tree, alternatives in plot.scan_edges(scan):
        record = {"edge": edge, "taxa": tree["taxa"]}
        if alternatives:
            margins = plot.edge_margins(tree, alternatives)
            known = [m for m in margins if m is not None]
            if "winner" in tree:
                winners = [w for w in tree["winner"] if w != "NA"]
            else:
                winners = ["tree" if m > 0 else "tie" if m == 0 else "alt" for m in known]
            record["windows"] = len(winners)
            record["wins"] = winners.count("tree")
            record["ties"] = winners.count("tie")
            record["losses"] = len(winners) - record["wins"] - record["ties"]
            record["median"] = statistics.median(known) if known else None
        out[tree["taxa"]] = record
    return out


def joined_edges(runs):
    """Every edge that a score or windows run knows, by its tree split."""
    edges = {}
    for run in runs:
        found = edges_of_score(run["table"]) if "table" in run and run["table"]["with_tree"] else {}
        if "scan" in run:
            found = edges_of_windows(run["scan"])
        for taxa, record in found.items():
            edges.setdefault(taxa, {}).update(record)
    return sorted(edges.values(), key=lambda r: r["edge"])


# ---- the tree drawn -------------------------------------------------------


def png_data(fig):
    """The figure as a data: URI of a PNG, so that the page holds it."""
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=REPORT_DPI)
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode("ascii")


def clade_edges(tree, edges):
    """The edge number of each node whose clade is one side of an edge's
    split, by the node's id. Clades are sets of leaves as bits, gathered
    from the leaves up in one pass."""
    order = preorder(tree)
    bit = {}
    for n in order:
        if not n["children"]:
            bit.setdefault(n["name"], 1 << len(bit))
    everyone = (1 << len(bit)) - 1
    sides = {}
    for record in edges:
        names = plot.listed_taxa(record["taxa"])
        if all(name in bit for name in names):
            side = sum(bit[name] for name in set(names))
            sides[side] = record["edge"]
            sides[everyone ^ side] = record["edge"]
    clade, out = {}, {}
    for n in reversed(order):
        if n["children"]:
            clade[id(n)] = 0
            for c in n["children"]:
                clade[id(n)] |= clade[id(c)]
            if n is not tree and clade[id(n)] in sides:
                out[id(n)] = sides[clade[id(n)]]
        else:
            clade[id(n)] = bit[n["name"]]
    return out


def node_places(tree):
    """Each node's (x, y) by its id: leaves one a row in the tree's order at
    the right, each internal node left of its children by its height."""
    order = preorder(tree)
    height, y, row = {}, {}, 0
    for n in order:
        if not n["children"]:
            y[id(n)] = float(row)
            row += 1
    for n in reversed(order):
        if n["children"]:
            height[id(n)] = 1 + max(height[id(c)] for c in n["children"])
            ys = [y[id(c)] for c in n["children"]]
            y[id(n)] = (min(ys) + max(ys)) / 2.0
        else:
            height[id(n)] = 0
    top = height[id(tree)]
    return order, {id(n): (float(top - height[id(n)]), y[id(n)]) for n in order}, top, row


def short_label(label, supports):
    """An edge's label (its numbers joined by '/') with the digits a
    reader uses: a support (the last number, where supports) with two, as
    in the table."""
    parts = label.split("/")
    out = []
    for k, part in enumerate(parts):
        try:
            value = float(part)
        except ValueError:
            out.append(part)
            continue
        out.append("%.2f" % value if supports and k == len(parts) - 1 else plot.readable(value))
    return "/".join(out)


def tree_fonts(row):
    """(leaf names' font, edge labels' font) in points for rows of row
    inches: names fill most of a row, a label less than half of one, so
    that it sits above its branch and below the row above."""
    return min(8.0, row * 72.0 * 0.55), max(plot.FONT_MIN, min(7.0, row * 72.0 * 0.4))


def edge_label_texts(node, edge, with_label, numbered, supports):
    """What an edge's label may say, longest first: its number and label,
    its number alone; none for an edge that is neither numbered nor
    labelled, or the second half of a root's edge."""
    if edge is None:
        return [short_label(node["label"], supports)] if node["label"] else []
    if not (node["label"] if edge in with_label else edge not in numbered):
        return []
    numbered.add(edge)
    if node["label"]:
        return ["%d  %s" % (edge, short_label(node["label"], supports)), "%d" % edge]
    return ["%d" % edge]


def place_label(ax, renderer, texts, left, right, y, font, colour):
    """The first of texts that fits between left and right (data units)
    above the branch at y: its place in texts, or None where none fits."""
    (x0, _), (x1, _) = ax.transData.transform([(left, y), (right, y)])
    room = (x1 - x0) - renderer.points_to_pixels(2.0)
    # No character is narrower than a third of the font's size: a branch
    # shorter than that needs no measuring.
    if room < renderer.points_to_pixels(font * len(texts[-1]) / 3.0):
        return None
    for k, text in enumerate(texts):
        label = ax.text(
            (left + right) / 2.0,
            y - 0.1,
            plot.plain(text),
            ha="center",
            va="bottom",
            fontsize=font,
            color=colour,
        )
        if label.get_window_extent(renderer).width <= room:
            return k
        label.remove()
    return None


def names_width(fig, names, font):
    """The width in inches of the widest of the leaves' names."""
    renderer = fig.canvas.get_renderer()
    widest = 0.0
    for name in names:
        text = fig.text(0, 0, plot.plain(name), fontsize=font)
        widest = max(widest, text.get_window_extent(renderer).width)
        text.remove()
    return widest / renderer.dpi


def draw_tree(plt, tree, edges, supports=False):
    """The tree with its leaves aligned at the right, each internal edge
    in the colour of its edge's panel, with its number and label where its
    branch has room for them (supports: the labels end in a support).
    Returns the figure and the count of edges
    labelled in full, by their number alone, and not at all."""
    from matplotlib.collections import LineCollection

    numbers = clade_edges(tree, edges)
    order, place, top, leaves = node_places(tree)
    row = TREE_ROW if leaves <= TREE_MANY else TREE_ROW_MANY
    name_font, label_font = tree_fonts(row)
    height = leaves * row + 2 * TREE_SIDE
    fig = plt.figure(figsize=(TREE_WIDTH, height), dpi=REPORT_DPI)
    names = [plot.short_name(n["name"], TREE_NAME_MAX) for n in order if not n["children"]]
    leaf_names = iter(names)
    names_in = min(TREE_NAMES_MAX, names_width(fig, names, name_font)) + 0.1
    across = TREE_WIDTH - 2 * TREE_SIDE
    unit = (across - names_in) / max(top, 1)  # inches per level of the tree
    ax = fig.add_axes(
        [TREE_SIDE / TREE_WIDTH, TREE_SIDE / height, across / TREE_WIDTH, leaves * row / height]
    )
    ax.set_xlim(0.0, across / unit)
    ax.set_ylim(leaves - 0.5, -0.5)
    ax.set_axis_off()
    renderer = fig.canvas.get_renderer()
    # At a root of two children both halves are one edge: its number goes
    # where its label is, or on the first half.
    with_label = {numbers[id(n)] for n in order if id(n) in numbers and n["label"]}
    numbered = set()
    segments, colours, widths = [], [], []
    labels = {"full": 0, "number": 0, "none": 0}
    for n in order:
        nx, ny = place[id(n)]
        if not n["children"]:
            ax.text(nx + 0.05 / unit, ny, plot.plain(next(leaf_names)), va="center", fontsize=name_font)
            continue
        ys = [place[id(c)][1] for c in n["children"]]
        segments.append([(nx, min(ys)), (nx, max(ys))])
        colours.append("black")
        widths.append(1.2)
        for c in n["children"]:
            cx, cy = place[id(c)]
            edge = numbers.get(id(c))
            colour = plot.edge_colour(edge) if edge else "black"
            segments.append([(nx, cy), (cx, cy)])
            colours.append(colour)
            widths.append(3.0 if edge else 1.2)
            texts = edge_label_texts(c, edge, with_label, numbered, supports) if c["children"] else []
            if texts:
                k = place_label(ax, renderer, texts, nx, cx, cy, label_font, colour)
                labels["none" if k is None else "full" if k == 0 else "number"] += 1
    ax.add_collection(LineCollection(segments, colors=colours, linewidths=widths, capstyle="butt"))
    return fig, labels


# ---- the pictures of the tables -------------------------------------------


def run_pictures(plt, run):
    """(caption, data URI) of each picture of a score or windows run."""
    out = []
    name = os.path.basename(run["prefix"])
    table_path = run["prefix"] + ".scores.tsv"
    if "scan" in run:
        scan = run["scan"]
        draw, kind = plot.window_drawing(scan, False)
        kinds = [(draw, kind)]
        if draw is plot.draw_edge_panels and any(alts for _, _, alts in plot.scan_edges(scan)):
            kinds.append(plot.window_drawing(scan, True))
        for draw, kind in kinds:
            caption = WINDOW_CAPTIONS[kind] % name
            title = plot.analysis_title(kind, run["log"], table_path)
            out.append((caption, png_data(draw(plt, scan, title))))
            plt.close("all")
    if "table" in run:
        draw, kind = plot.score_drawing(run["table"])
        title = plot.analysis_title(kind, run["log"], table_path)
        out.append(("Scores of the splits (%s)" % name, png_data(draw(plt, run["table"], title))))
        plt.close("all")
    return out


WINDOW_CAPTIONS = {
    "panels": "Each edge along the alignment (%s)",
    "margins": "Every edge's margin (%s)",
    "map": "Every edge's margin in each window (%s)",
    "map-scores": "Every edge's score in each window (%s)",
    "scan": "Scores along the alignment (%s)",
}


# ---- the page -------------------------------------------------------------

STYLE = """
body { font-family: sans-serif; color: #222; max-width: 1200px; margin: 1.5em auto; padding: 0 1em; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top;
         overflow-wrap: anywhere; }
th { background: #f2f2f2; }
td.number { text-align: right; font-family: monospace; white-space: nowrap; }
td.lost { background: #f6e0e0; }
.scroll { max-height: 80vh; overflow: auto; margin: 0.5em 0; }
.scroll.log { max-height: 40vh; }
.scroll table { margin: 0; }
table.edges { width: 100%; table-layout: fixed; }
table.edges thead { position: sticky; top: 0; z-index: 1; }
table.edges th { font-weight: normal; overflow-wrap: normal; }
table.edges col.edge { width: 4.5em; }
table.edges col.taxa { width: 22%; }
table.edges col.count { width: 5.5em; }
table.log { width: 100%; }
table.log th { width: 16em; }
summary { cursor: pointer; }
img { max-width: 100%; height: auto; display: block; margin: 0.5em 0; }
.picture { max-height: 90vh; overflow: auto; }
.picture img { max-width: none; }
.swatch { display: inline-block; width: 0.9em; height: 0.9em; margin-right: 0.3em; vertical-align: -0.1em; }
.warning { background: #fff3cd; padding: 2px 6px; }
code { font-size: 0.95em; overflow-wrap: anywhere; }
"""


def esc(value):
    return html.escape("" if value is None else str(value), quote=True)


def number_cell(value, lost=False):
    return '<td class="number%s">%s</td>' % (" lost" if lost else "", plot.readable(value))


def taxa_text(cell):
    """A taxa cell as HTML that may break after each comma."""
    return esc(cell).replace(",", ",<wbr>")


def taxa_cell(cell):
    """The taxa of a split, whole; a long list opens from its first
    names."""
    if cell is None or cell == "":
        return "<td></td>"
    if len(cell) <= TAXA_SHOWN:
        return "<td><code>%s</code></td>" % taxa_text(cell)
    names = plot.listed_taxa(cell)
    first = ",".join(plot.cell_name(plot.short_name(n)) for n in names[:3])
    return "<td><details><summary><code>%s</code>,… (%d taxa)</summary><code>%s</code></details></td>" % (
        taxa_text(first),
        len(names),
        taxa_text(cell),
    )


# The edge table's columns: (the heading of its group, its own heading, what
# it means, the class of its column). Short headings under a group's, so
# that no word breaks in a column as narrow as a number.
EDGE_COLUMNS = {
    "edge": ("edge", "", "the edge's number, as in the tree and the pictures", "edge"),
    "split": (
        "tree split",
        "taxa on one side",
        "the taxa that this edge of the tree parts from the others",
        "taxa",
    ),
    "score": ("tree split", "score", "lower: closer to rank 4", "score"),
    "best": (
        "best alternative",
        "taxa on one side",
        "the lower-scoring of the splits of this edge's two nearest-neighbour interchanges",
        "taxa",
    ),
    "best_score": ("best alternative", "score", "", "score"),
    "margin": (
        "margin",
        "alternative minus tree",
        "above 0 the tree split scores below both of its alternatives: it wins",
        "score",
    ),
    "support": ("bootstrap", "support", "the share of replicates in which the tree split wins", "count"),
    "wins": ("windows", "won", "windows in which the tree split wins, of those with scores", "count"),
    "losses": ("windows", "lost", "windows in which an alternative scores lower", "count"),
    "ties": ("windows", "tied", "", "count"),
    "median": ("windows", "median margin", "", "score"),
}


def edge_head(names):
    """The two rows of the table's head: the groups, then each column's
    own heading (a column without one spans both rows)."""
    groups, k = [], 0
    while k < len(names):
        group = EDGE_COLUMNS[names[k]][0]
        span = 1
        while k + span < len(names) and EDGE_COLUMNS[names[k + span]][0] == group:
            span += 1
        groups.append((group, span, names[k]))
        k += span
    first, second = [], []
    for group, span, name in groups:
        if not EDGE_COLUMNS[name][1]:
            first.append('<th rowspan="2" title="%s">%s</th>' % (esc(EDGE_COLUMNS[name][2]), esc(group)))
        else:
            first.append('<th colspan="%d">%s</th>' % (span, esc(group)))
    for name in names:
        if EDGE_COLUMNS[name][1]:
            second.append('<th title="%s">%s</th>' % (esc(EDGE_COLUMNS[name][2]), esc(EDGE_COLUMNS[name][1])))
    return "<thead><tr>%s</tr><tr>%s</tr></thead>" % ("".join(first), "".join(second))


def edge_columns(edges):
    names = ["edge", "split"]
    if any("score" in e for e in edges):
        names += ["score", "best", "best_score", "margin"]
    if any(e.get("support") is not None for e in edges):
        names.append("support")
    if any("windows" in e for e in edges):
        names += ["wins", "losses", "ties", "median"]
    return names


def edge_cells(e, names):
    lost = e.get("margin") is not None and e["margin"] <= 0
    cells = {
        "edge": '<td><span class="swatch" style="background:%s"></span>%d</td>'
        % (plot.edge_colour(e["edge"]), e["edge"]),
        "split": taxa_cell(e["taxa"]),
        "score": number_cell(e.get("score")),
        "best": taxa_cell(e.get("best")),
        "best_score": number_cell(e.get("best_score")),
        "margin": number_cell(e.get("margin"), lost),
        "support": '<td class="number">%s</td>'
        % ("NA" if e.get("support") is None else "%.2f" % e["support"]),
    }
    if "windows" in e:
        cells["wins"] = '<td class="number">%d of %d</td>' % (e["wins"], e["windows"])
        cells["losses"] = '<td class="number%s">%d</td>' % (
            " lost" if e["losses"] > e["wins"] else "",
            e["losses"],
        )
        cells["ties"] = '<td class="number">%d</td>' % e["ties"]
        cells["median"] = number_cell(e.get("median"))
    return "".join(cells.get(name, "<td></td>") for name in names)


def edge_table(edges):
    """The edges, a row each, in a box that scrolls when the rows are many;
    the columns share the page's width, the taxa breaking between names."""
    names = edge_columns(edges)
    out = ['<div class="scroll">', '<table class="edges">', "<colgroup>"]
    out += ['<col class="%s">' % EDGE_COLUMNS[n][3] for n in names]
    out.append("</colgroup>")
    out.append(edge_head(names))
    out.append("<tbody>")
    out += ["<tr>%s</tr>" % edge_cells(e, names) for e in edges]
    out += ["</tbody>", "</table>", "</div>"]
    return "\n".join(out)


def log_table(run):
    rows = "\n".join(
        "<tr%s><th>%s</th><td>%s</td></tr>" % (' class="warning"' if k == "warning" else "", esc(k), esc(v))
        for k, v in run["log"]
    )
    return '<div class="scroll log"><table class="log">\n%s\n</table></div>' % rows


def label_meaning(run):
    """What the labels of a run's tree say: a tree run's are the supports;
    a scored tree's what score --labels asked for (its command in the log),
    by default the support, else the margin, else the score."""
    if run["kind"] == "tree":
        return "its bootstrap support"
    command = (plot.log_value(run["log"], "command") or "").split()
    asked = command[command.index("--labels") + 1] if "--labels" in command[:-1] else ""
    asked = asked or next((w.split("=", 1)[1] for w in command if w.startswith("--labels=")), "")
    if asked == "all":
        return "its score/margin/support"
    nni = "--nni" in (plot.log_value(run["log"], "splits") or "")
    replicates = plot.log_count(run["log"], "bootstrap replicates") or 0
    if asked == "support" or (not asked and nni and replicates):
        return "its bootstrap support"
    if asked == "margin" or (not asked and nni):
        return "its margin"
    return "its score"


def tree_section(plt, run, edges, k):
    """A tree of the runs drawn, with what its labels say."""
    where = run["tree_file"]
    tree = parse_newick(run["newick"], where)
    label = "each internal edge: its number"
    meaning = label_meaning(run)
    if any(n["label"] for n in preorder(tree)):
        label += ", then " + meaning
    fig, labels = draw_tree(plt, tree, edges, meaning.endswith("support"))
    picture = png_data(fig)
    plt.close("all")
    return [
        '<section id="tree-%d">' % k,
        "<h2>The tree of <code>%s</code></h2>" % esc(run["prefix"]),
        "<p>From <code>%s</code>; %s.%s</p>" % (esc(where), esc(label), esc(label_note(labels))),
        '<div class="picture"><img alt="the tree of %s" src="%s"></div>' % (esc(run["prefix"]), picture),
        "</section>",
    ]


def label_note(labels):
    """What the drawn tree leaves out of its labels for room, or ''."""
    total = plot.thousands(sum(labels.values()))
    short = []
    if labels["number"]:
        short.append(
            "%s of %s edges are labelled by their number alone" % (plot.thousands(labels["number"]), total)
        )
    if labels["none"]:
        short.append("%s of %s edges are not labelled" % (plot.thousands(labels["none"]), total))
    if not short:
        return ""
    return " Where a branch is too short for its label, %s; the table of the edges lists every edge." % (
        " and ".join(short)
    )


def page(plt, runs, title):
    edges = joined_edges(runs)
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<title>%s</title>" % esc(title),
        "<style>%s</style>" % STYLE,
        "</head>",
        "<body>",
        "<h1>%s</h1>" % esc(title),
        '<section id="runs">',
        "<p>Runs gathered here:</p><ul>",
    ]
    for run in runs:
        parts.append(
            "<li><code>%s</code> (%s): <code>%s</code></li>"
            % (esc(run["prefix"]), esc(run["kind"]), esc(plot.log_value(run["log"], "command")))
        )
    parts += ["</ul>", "</section>"]
    warnings = [(run["prefix"], v) for run in runs for k, v in run["log"] if k == "warning"]
    if warnings:
        parts.append('<section id="warnings"><h2>Warnings</h2><ul>')
        parts += ['<li class="warning"><code>%s</code>: %s</li>' % (esc(p), esc(v)) for p, v in warnings]
        parts.append("</ul></section>")
    # The scored trees first: their labels are the table's numbers.
    trees = [r for r in runs if "newick" in r and r["kind"] == "score"]
    trees += [r for r in runs if r["kind"] == "tree"]
    for k, run in enumerate(trees, start=1):
        parts += tree_section(plt, run, edges, k)
    if edges:
        parts.append('<section id="edges">')
        parts.append("<h2>The edges</h2>")
        parts.append(
            "<p>The margin is the best alternative's score minus the tree split's: above 0 the tree's "
            "split scores lower than both of its nearest-neighbour interchanges (it wins). Numbers "
            "below 0.001 are in scientific notation.</p>"
        )
        parts.append(edge_table(edges))
        parts.append("</section>")
    parts.append('<section id="pictures">')
    for run in runs:
        for caption, data in run_pictures(plt, run):
            parts.append("<h2>%s</h2>" % esc(caption))
            parts.append('<img alt="%s" src="%s">' % (esc(caption), data))
    parts.append("</section>")
    parts.append('<section id="logs">')
    parts.append("<h2>The runs' logs</h2>")
    for run in runs:
        parts.append("<h3><code>%s.log</code></h3>" % esc(run["prefix"]))
        parts.append(log_table(run))
    parts += ["</section>", "</body>", "</html>", ""]
    return "\n".join(parts)


def save_text(text, path):
    """The page, written whole or not at all."""
    plot.write_whole(path, "w", lambda f: f.write(text), ReportError)


def parse_args(argv):
    parser = plot.Parser(prog=PROG, description="Gather the outputs of flatrank runs into one HTML page.")
    parser.add_argument(
        "prefixes",
        metavar="PREFIX",
        nargs="+",
        help="a run of flatrank tree, score or windows (its PREFIX.log tells which)",
    )
    parser.add_argument("-o", "--output", metavar="FILE", required=True, help="the page to write")
    parser.add_argument("--title", metavar="T", help="the page's title (default: from the prefixes)")
    return parser.parse_args(argv)


def main(argv):
    plot.PROG = PROG
    args = parse_args(argv)
    try:
        runs = [read_run(p) for p in args.prefixes]
        plt = plot.load_pyplot()
        title = (
            args.title
            if args.title is not None
            else "flatrank: " + ", ".join(os.path.basename(p) for p in args.prefixes)
        )
        save_text(page(plt, runs, title), args.output)
    except (ReportError, plot.TableError) as e:
        fail(str(e))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
