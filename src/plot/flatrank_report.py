#!/usr/bin/env python3
"""Gathers the outputs of flatrank runs into one HTML page that needs
nothing else to be viewed: the tree drawn, each edge's scores, margin,
winner and support, the pictures of the window and score tables, and what
the runs' logs say.

Usage: flatrank_report.py --output FILE [--title T] [--] PREFIX...
Each PREFIX is a run of 'flatrank tree', 'score', 'windows' (or 'merge'),
told apart by its PREFIX.log.
"""

import argparse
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
TREE_ROW = 0.28  # inches per leaf of the drawn tree
KINDS = ("tree", "score", "windows")


class ReportError(Exception):
    """Outputs that cannot be gathered: the message names the file."""


def fail(text):
    sys.stderr.write("%s: %s\n" % (PROG, text))
    sys.exit(1)


# ---- the runs -------------------------------------------------------------


def read_text(path):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise ReportError("cannot read %s: %s" % (path, e.strerror or e))
    except UnicodeDecodeError as e:
        raise ReportError("%s: not text (%s)" % (path, e.reason))


def read_log(path):
    """The log's lines as (name, value), in order."""
    lines = []
    for n, line in enumerate(read_text(path).splitlines(), start=1):
        name, colon, value = line.partition(": ")
        if not colon:
            raise ReportError("%s line %d: not 'name: value'" % (path, n))
        lines.append((name, value))
    return lines


def log_value(log, name):
    for key, value in log:
        if key == name:
            return value
    return None


def read_run(prefix):
    """A run by its prefix: its kind, its log and what it wrote."""
    log_path = prefix + ".log"
    log = read_log(log_path)
    kind = log_value(log, "subcommand")
    if kind == "merge":
        kind = log_value(log, "pieces of")
    if kind not in KINDS:
        raise ReportError(
            "%s: the log of a run of %s, not of %s" % (log_path, kind or "nothing known", ", ".join(KINDS))
        )
    run = {"prefix": prefix, "kind": kind, "log": log}
    if kind == "tree":
        run["newick"] = read_text(prefix + ".tree.nwk").strip()
        return run
    table = prefix + ".scores.tsv"
    header, rows = plot.read_rows(table, plot.numeric_columns)
    if kind == "windows":
        if not plot.starts_with(header, plot.WINDOW_HEAD):
            raise ReportError("%s line 1: not the window table that its log says" % table)
        scan = plot.read_window_table(table, header, rows)
        splits = prefix + ".splits.tsv"
        plot.attach_roles(table, splits if os.path.exists(splits) else None, scan)
        run["scan"] = scan
    else:
        if not plot.starts_with(header, plot.SCORE_HEAD):
            raise ReportError("%s line 1: not the score table that its log says" % table)
        run["table"] = plot.read_score_table(table, header, rows)
        run["table"]["top"] = plot.TOP_DEFAULT
        if os.path.exists(prefix + ".scored.nwk"):
            run["newick"] = read_text(prefix + ".scored.nwk").strip()
    return run


# ---- Newick ---------------------------------------------------------------


def parse_newick(text, where):
    """A tree as nested records: children, name, label (after ')'),
    length."""
    at = [0]

    def peek():
        while at[0] < len(text) and (text[at[0]].isspace() or text[at[0]] == "["):
            if text[at[0]] == "[":
                end = text.find("]", at[0])
                at[0] = len(text) if end < 0 else end + 1
            else:
                at[0] += 1
        return text[at[0]] if at[0] < len(text) else ""

    def word():
        if peek() == "'":
            out, i = [], at[0] + 1
            while i < len(text):
                if text[i] == "'" and text[i + 1 : i + 2] == "'":
                    out.append("'")
                    i += 2
                elif text[i] == "'":
                    break
                else:
                    out.append(text[i])
                    i += 1
            at[0] = i + 1
            return "".join(out)
        start = at[0]
        while at[0] < len(text) and text[at[0]] not in "(),:;[" and not text[at[0]].isspace():
            at[0] += 1
        return text[start : at[0]]

    def node():
        record = {"children": [], "name": "", "label": "", "length": None}
        if peek() == "(":
            at[0] += 1
            while True:
                record["children"].append(node())
                c = peek()
                at[0] += 1
                if c == ")":
                    break
                if c != ",":
                    raise ReportError("%s: the tree is not Newick near character %d" % (where, at[0]))
            record["label"] = word()
        else:
            record["name"] = word()
        if peek() == ":":
            at[0] += 1
            try:
                record["length"] = float(word())
            except ValueError:
                raise ReportError("%s: a branch length that is not a number" % where)
        return record

    tree = node()
    if peek() != ";":
        raise ReportError("%s: the tree does not end with ';'" % where)
    return tree


def listed_taxa(cell):
    """The names of a taxa cell: comma-separated, a name holding a comma,
    blank or quote in single quotes (doubled inside)."""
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


def leaves_of(tree):
    out, todo = [], [tree]
    while todo:
        n = todo.pop()
        if n["children"]:
            todo.extend(reversed(n["children"]))
        else:
            out.append(n["name"])
    return out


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


# ---- pictures -------------------------------------------------------------


def png_data(fig):
    """The figure as a data: URI of a PNG, so that the page holds it."""
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=REPORT_DPI)
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode("ascii")


def clade_edges(tree, edges):
    """The edge number of each node whose clade is one side of an edge's
    split, by the node's id."""
    taxa = set(leaves_of(tree))
    sides = {}
    for record in edges:
        side = frozenset(listed_taxa(record["taxa"]))
        sides[side] = record["edge"]
        sides[frozenset(taxa - side)] = record["edge"]
    out, todo = {}, [tree]
    while todo:
        n = todo.pop()
        todo.extend(n["children"])
        if n["children"] and n is not tree:
            key = frozenset(leaves_of(n))
            if key in sides:
                out[id(n)] = sides[key]
    return out


def node_places(tree):
    """Each node's (x, y) by its id: leaves one a row in the tree's order at
    the right, each internal node left of its children by its height."""
    order, todo = [], [tree]
    while todo:
        n = todo.pop()
        order.append(n)
        todo.extend(reversed(n["children"]))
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


def short_label(label):
    """An edge's label (score/margin/support) with a few digits each."""
    parts = []
    for part in label.split("/"):
        try:
            parts.append("%.4g" % float(part))
        except ValueError:
            parts.append(part)
    return "/".join(parts)


def draw_tree(plt, tree, edges, title):
    """The tree with its leaves aligned at the right, each internal edge
    in the colour of its edge's panel, with its number and label."""
    numbers = clade_edges(tree, edges)
    order, place, top, leaves = node_places(tree)
    fig = plt.figure(
        figsize=(11.0, max(3.0, TREE_ROW * leaves + 1.2)), dpi=REPORT_DPI, constrained_layout=True
    )
    ax = fig.add_subplot(1, 1, 1)
    # At a root of two children both halves are one edge: its number goes
    # where its label is, or on the first half.
    with_label = {numbers[id(n)] for n in order if id(n) in numbers and n["label"]}
    numbered = set()
    for n in order:
        nx, ny = place[id(n)]
        if not n["children"]:
            ax.text(nx + 0.08, ny, plot.plain(n["name"]), va="center", fontsize="small")
            continue
        ys = [place[id(c)][1] for c in n["children"]]
        ax.plot([nx, nx], [min(ys), max(ys)], color="black", linewidth=1.2)
        for c in n["children"]:
            cx, cy = place[id(c)]
            edge = numbers.get(id(c))
            colour = plot.edge_colour(edge) if edge else "black"
            ax.plot([nx, cx], [cy, cy], color=colour, linewidth=3.0 if edge else 1.2)
            if edge and (c["label"] if edge in with_label else edge not in numbered):
                numbered.add(edge)
                text = "%d" % edge + ("  " + short_label(c["label"]) if c["label"] else "")
                ax.text(
                    (nx + cx) / 2.0,
                    cy - 0.12,
                    plot.plain(text),
                    ha="center",
                    va="bottom",
                    fontsize="x-small",
                    color=colour,
                )
    ax.set_ylim(leaves - 0.5, -0.8)
    ax.set_xlim(-0.3, top + 1.2)
    ax.set_axis_off()
    ax.set_title(plot.plain(title))
    return fig


def run_pictures(plt, run):
    """(caption, data URI) of each picture of a score or windows run."""
    out = []
    name = os.path.basename(run["prefix"])
    if "scan" in run:
        scan = run["scan"]
        edges = plot.scan_edges(scan)
        if edges:
            out.append(
                (
                    "Each edge along the alignment (%s)" % name,
                    png_data(plot.draw_edge_panels(plt, scan, "Tree edges along the alignment: " + name)),
                )
            )
            if any(alts for _, _, alts in edges):
                out.append(
                    (
                        "Every edge's margin (%s)" % name,
                        png_data(plot.draw_margins(plt, scan, "Margins of the tree's edges: " + name)),
                    )
                )
        else:
            out.append(
                (
                    "Scores along the alignment (%s)" % name,
                    png_data(plot.draw_scan(plt, scan, "Window scan: " + name)),
                )
            )
    if "table" in run:
        table = run["table"]
        if table["with_tree"]:
            draw = (
                plot.draw_edge_rows
                if len(plot.edge_groups(table["rows"])) > plot.EDGE_GROUPS_MAX
                else plot.draw_edges
            )
        else:
            draw = plot.draw_all_splits if plot.is_every_split(table["rows"]) else plot.draw_bars
        out.append(("Scores of the splits (%s)" % name, png_data(draw(plt, table, "Split scores: " + name))))
    for _ in out:
        plt.close("all")
    return out


# ---- the page -------------------------------------------------------------

STYLE = """
body { font-family: sans-serif; color: #222; max-width: 1150px; margin: 1.5em auto; padding: 0 1em; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #f2f2f2; }
td.number { text-align: right; font-family: monospace; }
td.lost { background: #f6e0e0; }
img { max-width: 100%; height: auto; display: block; margin: 0.5em 0; }
.swatch { display: inline-block; width: 0.9em; height: 0.9em; margin-right: 0.3em; vertical-align: -0.1em; }
.warning { background: #fff3cd; padding: 2px 6px; }
code { font-size: 0.95em; }
"""


def esc(value):
    return html.escape("" if value is None else str(value), quote=True)


def number_cell(value, digits=6):
    if value is None:
        return '<td class="number">NA</td>'
    return '<td class="number">%.*f</td>' % (digits, value)


def edge_table(edges):
    has_score = any("score" in e for e in edges)
    has_support = any(e.get("support") is not None for e in edges)
    has_windows = any("windows" in e for e in edges)
    head = ["edge", "tree split"]
    if has_score:
        head += ["score", "best alternative", "its score", "margin"]
    if has_support:
        head.append("support")
    if has_windows:
        head += ["windows won", "lost", "tied", "median margin"]
    out = ['<table class="edges">', "<tr>" + "".join("<th>%s</th>" % esc(h) for h in head) + "</tr>"]
    for e in edges:
        cells = [
            '<td><span class="swatch" style="background:%s"></span>%d</td>'
            % (plot.edge_colour(e["edge"]), e["edge"]),
            "<td><code>%s</code></td>" % esc(e["taxa"]),
        ]
        if has_score:
            lost = e.get("margin") is not None and e["margin"] <= 0
            cells += [
                number_cell(e.get("score")),
                "<td><code>%s</code></td>" % esc(e.get("best", "")),
                number_cell(e.get("best_score")),
                number_cell(e.get("margin")).replace(
                    'class="number"', 'class="number%s"' % (" lost" if lost else "")
                ),
            ]
        if has_support:
            cells.append(number_cell(e.get("support"), 2))
        if has_windows:
            if "windows" in e:
                cells += [
                    '<td class="number">%d of %d</td>' % (e["wins"], e["windows"]),
                    '<td class="number%s">%d</td>'
                    % (" lost" if e["losses"] > e["wins"] else "", e["losses"]),
                    '<td class="number">%d</td>' % e["ties"],
                    number_cell(e.get("median")),
                ]
            else:
                cells += ["<td></td>"] * 4
        out.append("<tr>" + "".join(cells) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def log_table(run):
    rows = "\n".join(
        "<tr%s><th>%s</th><td>%s</td></tr>" % (' class="warning"' if k == "warning" else "", esc(k), esc(v))
        for k, v in run["log"]
    )
    return '<table class="log">\n%s\n</table>' % rows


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
    ]
    parts.append("<p>Runs gathered here:</p><ul>")
    for run in runs:
        parts.append(
            "<li><code>%s</code> (%s): <code>%s</code></li>"
            % (esc(run["prefix"]), esc(run["kind"]), esc(log_value(run["log"], "command")))
        )
    parts.append("</ul>")
    warnings = [(run["prefix"], v) for run in runs for k, v in run["log"] if k == "warning"]
    if warnings:
        parts.append("<h2>Warnings</h2><ul>")
        parts += ['<li class="warning"><code>%s</code>: %s</li>' % (esc(p), esc(v)) for p, v in warnings]
        parts.append("</ul>")
    trees = [r for r in runs if "newick" in r and r["kind"] == "score"] + [
        r for r in runs if r["kind"] == "tree"
    ]
    if trees:
        run = trees[0]
        where = run["prefix"] + (".scored.nwk" if run["kind"] == "score" else ".tree.nwk")
        tree = parse_newick(run["newick"], where)
        label = (
            "each internal edge: its number, then score/margin/support"
            if run["kind"] == "score"
            else "each internal edge: its number, then its bootstrap support"
        )
        parts.append("<h2>The tree</h2><p>From <code>%s</code>; %s.</p>" % (esc(where), esc(label)))
        parts.append(
            '<img alt="the tree" src="%s">' % png_data(draw_tree(plt, tree, edges, os.path.basename(where)))
        )
        plt.close("all")
    if edges:
        parts.append("<h2>The edges</h2>")
        parts.append(
            "<p>The margin is the best alternative's score minus the tree split's: above 0 the tree's "
            "split scores lower than both of its nearest-neighbour interchanges (it wins).</p>"
        )
        parts.append(edge_table(edges))
    for run in runs:
        for caption, data in run_pictures(plt, run):
            parts.append("<h2>%s</h2>" % esc(caption))
            parts.append('<img alt="%s" src="%s">' % (esc(caption), data))
    parts.append("<h2>The runs' logs</h2>")
    for run in runs:
        parts.append("<h3><code>%s.log</code></h3>" % esc(run["prefix"]))
        parts.append(log_table(run))
    parts += ["</body>", "</html>", ""]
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
