"""Tests of flatrank_plot.py: the images it writes for each kind of table and
format, how it reads tables and their logs, what it draws of tables with
many edges, splits or long names (labels that never overprint), and its
messages on bad input."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

import image_checks

SCRIPT = os.environ["FLATRANK_PLOT_SCRIPT"]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def load_script():
    found = importlib.util.spec_from_file_location("flatrank_plot", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


plot = load_script()


def run(args, env=None):
    return subprocess.run(
        [sys.executable, SCRIPT] + args, capture_output=True, text=True, env=env, timeout=60
    )


# (fixture, extra arguments, figure size in inches)
IMAGE_CASES = [
    # One edge: bands, support, NA rows, splits table beside it.
    ("windows.scores.tsv", [], plot.panel_figure_size(1)),
    # Two edges with their margin and winner columns, a tie and NA rows.
    ("edges.scores.tsv", [], plot.panel_figure_size(2)),
    ("edges.scores.tsv", ["--margins"], plot.MARGINS_SIZE),
    ("plain.scores.tsv", [], plot.SCAN_SIZE),  # no splits table, '$' in taxa names
    ("tree.scores.tsv", ["--title", "edges $\\undefined{ of 50$"], plot.SCORES_SIZE),
    ("listed.scores.tsv", [], plot.SCORES_SIZE),
]


class ImageTest(unittest.TestCase):
    """Each table, in each format: a whole image of the fixed size."""

    def draw(self, fixture, args, suffix):
        directory = tempfile.mkdtemp()
        out = os.path.join(directory, "picture" + suffix)
        done = run([os.path.join(DATA, fixture), "-o", out] + args)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        self.assertEqual(os.listdir(directory), ["picture" + suffix])
        with open(out, "rb") as f:
            return out, f.read()

    def test_png(self):
        for fixture, args, size in IMAGE_CASES:
            with self.subTest(fixture=fixture):
                out, _ = self.draw(fixture, args, ".png")
                image_checks.check_png(self, out, size, plot.DPI)

    def test_svg(self):
        for fixture, args, size in IMAGE_CASES:
            with self.subTest(fixture=fixture):
                _, data = self.draw(fixture, args, ".svg")
                image_checks.check_svg(self, data, size)

    def test_pdf(self):
        for fixture, args, size in IMAGE_CASES:
            with self.subTest(fixture=fixture):
                _, data = self.draw(fixture, args, ".pdf")
                image_checks.check_pdf(self, data, size)


class ReadingTest(unittest.TestCase):
    """What the drawing is given: centres, gaps, bands and roles."""

    def read(self, fixture, splits=None):
        args = plot.parse_args(
            [os.path.join(DATA, fixture), "-o", "x.png"] + (["--splits", splits] if splits else [])
        )
        return plot.read_table(args)[:3]

    def test_window_table(self):
        draw, scan, _ = self.read("windows.scores.tsv")
        self.assertIs(draw, plot.draw_edge_panels)
        self.assertEqual(scan["centres"][:2], [50.5, 100.5])
        by_taxa = {r["taxa"]: r for r in scan["splits"]}
        self.assertEqual(list(by_taxa), ["Sklu,Calb", "Sklu,Scer", "Calb,Scer"])
        tree = by_taxa["Sklu,Calb"]
        self.assertEqual((tree["edge"], tree["role"]), (1, "tree"))
        self.assertEqual(tree["scores"][4:6], [None, None])
        self.assertAlmostEqual(tree["boot_low"][0], 0.016)
        self.assertAlmostEqual(tree["boot_high"][0], 0.024)
        self.assertAlmostEqual(tree["support"][0], 0.9)
        self.assertNotIn("support", by_taxa["Sklu,Scer"])
        self.assertEqual(by_taxa["Calb,Scer"]["role"], "alternative")

    def test_without_splits_table_every_split_is_listed(self):
        draw, scan, _ = self.read("plain.scores.tsv")
        self.assertIs(draw, plot.draw_scan)
        self.assertEqual({(r["edge"], r["role"]) for r in scan["splits"]}, {(0, "listed")})

    def test_edges_margins_and_winners(self):
        _, scan, _ = self.read("edges.scores.tsv")
        edges = plot.scan_edges(scan)
        self.assertEqual(
            [(e, t["taxa"], [a["taxa"] for a in alts]) for e, t, alts in edges],
            [(1, "A,B", ["A,C", "B,C"]), (2, "D,E", ["C,D", "C,E"])],
        )
        tree = edges[0][1]
        self.assertEqual(tree["winner"], ["tree", "alt1", "NA", "tie", "alt2", "tree"])
        self.assertEqual(plot.edge_margins(tree, edges[0][2]), tree["margin"])
        self.assertEqual(plot.edge_wins(tree, tree["margin"]), (2, 5))
        # Without the table's columns, the margins come from the scores.
        del tree["margin"], tree["winner"]
        computed = plot.edge_margins(tree, edges[0][2])
        self.assertEqual(computed[2], None)
        for got, want in zip(computed, [0.011, -0.003, None, 0.0, -0.002, 0.011]):
            if want is not None:
                self.assertAlmostEqual(got, want)
        self.assertEqual(plot.edge_wins(tree, computed), (2, 5))
        draw, _, _ = self.read("edges.scores.tsv")
        self.assertIs(draw, plot.draw_edge_panels)
        args = plot.parse_args([os.path.join(DATA, "edges.scores.tsv"), "-o", "x.png", "--margins"])
        self.assertIs(plot.read_table(args)[0], plot.draw_margins)

    def test_repeated_split_keeps_its_own_columns_and_role(self):
        directory = tempfile.mkdtemp()
        table = os.path.join(directory, "r.scores.tsv")
        with open(table, "w") as f:
            f.write("start\tend\tsites\tconstant\tA,B\tA,B:boot_low\tA,B\tA,B:boot_low\n")
            f.write("1\t10\t10\t2\t0.1\t0.05\t0.2\t0.15\n")
        with open(os.path.join(directory, "r.splits.tsv"), "w") as f:
            f.write(
                "column\ttaxa\tsize_a\tsize_b\tedge\trole\n1\tA,B\t2\t2\t1\ttree\n2\tA,B\t2\t2\t0\tlisted\n"
            )
        _, scan, _, _ = plot.read_table(plot.parse_args([table, "-o", "x.png"]))
        got = [(r["scores"][0], r["boot_low"][0], r["role"]) for r in scan["splits"]]
        self.assertEqual(got, [(0.1, 0.05, "tree"), (0.2, 0.15, "listed")])

    def test_the_quartets_around_each_edge(self):
        # windows --statistic robust: each edge's shares and winner, beside
        # its margin and winner, belong to the edge.
        directory = tempfile.mkdtemp()
        table = os.path.join(directory, "q.scores.tsv")
        edge = ["A,B:margin", "A,B:winner", "A,B:q1", "A,B:q2", "A,B:q3", "A,B:robust_winner"]
        with open(table, "w") as f:
            f.write("\t".join(plot.WINDOW_HEAD + ["A,B", "A,C", "B,C"] + edge) + "\n")
            f.write("1\t10\t10\t2\t0.1\t0.2\t0.3\t0.1\ttree\t0.8\t0.1\t0.1\talt2\n")
        with open(os.path.join(directory, "q.splits.tsv"), "w") as f:
            f.write(SPLITS_HEADER + "1\tA,B\t2\t2\t1\ttree\n2\tA,C\t2\t2\t1\talternative\n")
            f.write("3\tB,C\t2\t2\t1\talternative\n")
        draw, scan, _, _ = plot.read_table(plot.parse_args([table, "-o", "x.png"]))
        self.assertIs(draw, plot.draw_edge_panels)
        [(_, tree, alternatives)] = plot.scan_edges(scan)
        self.assertEqual((tree["q1"], tree["robust_winner"], len(alternatives)), ([0.8], ["alt2"], 2))

    def test_score_tables(self):
        draw, table, _ = self.read("tree.scores.tsv")
        self.assertIs(draw, plot.draw_edges)
        edges = [(r["edge"], r["role"]) for r in table["rows"]]
        self.assertEqual(edges[:2], [(1, "tree"), (1, "alternative")])
        self.assertEqual(table["rows"][5]["score"], None)
        self.assertAlmostEqual(table["rows"][3]["margin"], -0.002)
        self.assertAlmostEqual(table["rows"][0]["support"], 0.97)
        draw, _, _ = self.read("listed.scores.tsv")
        self.assertIs(draw, plot.draw_bars)

    def test_isolated_windows(self):
        cases = [
            ([0.1], [0]),
            ([0.1, None, 0.2, 0.3], [0]),
            ([None, 0.1, None], [1]),
            ([0.1, 0.2, None, 0.3], [3]),
            ([None, None], []),
            ([0.1, 0.2, 0.3], []),
        ]
        for values, expected in cases:
            with self.subTest(values=values):
                self.assertEqual(plot.isolated(values), expected)

    def test_band_envelope(self):
        # Runs of three windows become one point: the lowest low, the
        # highest high; a run of NA windows stays a gap.
        x = [10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 90.0]
        low = [0.3, 0.1, None, None, None, None, 0.5, 0.4, 0.6]
        high = [0.5, 0.6, None, None, None, None, 0.7, 0.9, 0.8]
        saved = plot.BAND_POINTS
        try:
            plot.BAND_POINTS = 3
            self.assertEqual(
                plot.envelope(x, low, high), ([20.0, 50.0, 80.0], [0.1, None, 0.4], [0.6, None, 0.9])
            )
            plot.BAND_POINTS = 9
            self.assertEqual(plot.envelope(x, low, high), (x, low, high))
        finally:
            plot.BAND_POINTS = saved

    def test_labels(self):
        long = ",".join("Taxon%02d" % i for i in range(12))
        huge = "L" * 3000
        cases = [
            ("Sklu,Calb", "Sklu,Calb"),
            ("A$x$,B", "A\\$x\\$,B"),
            (long, "Taxon00,Taxon01,… (12 taxa)"),
            ("N" * 40, "N" * 23 + "…"),
            # One name thousands of characters long: cut like any other.
            (huge, "L" * 23 + "…"),
            (huge + ",t1", "L" * 19 + "…,… (2 taxa)"),
            ("t1," + huge, "t1,… (2 taxa)"),
            ("'a,b',c,'d e'," + huge, "'a,b',c,'d e',… (4 taxa)"),
        ]
        for taxa, expected in cases:
            with self.subTest(taxa=taxa[:40]):
                self.assertEqual(plot.short_taxa(taxa), expected)
                self.assertLessEqual(len(plot.short_taxa(taxa)), plot.LABEL_MAX + 4)
        self.assertEqual(plot.title_text("T" * 3000).count("\n"), 1)
        self.assertLessEqual(len(plot.title_text("T" * 3000)), plot.LINE_MAX + 1)

    def test_readable_numbers(self):
        cases = [
            (None, False, "NA"),
            (0.0, False, "0"),
            (-0.0, True, "0"),
            (0.080199, False, "0.08020"),
            (-0.02784, False, "-0.02784"),
            (1.0, False, "1.000"),
            (0.0869, True, "+0.08690"),
            (-1.988e-07, False, "-1.99e-07"),
            (0.0004966, True, "+4.97e-04"),
            (0.001, False, "0.001000"),
            (12345.0, False, "1.23e+04"),
        ]
        for value, sign, text in cases:
            with self.subTest(value=value):
                self.assertEqual(plot.readable(value, sign), text)

    def test_titles_from_the_log(self):
        windows = [
            ("alignment", "data/mammals.fa"),
            ("splits", "--tree trees/best.nwk --nni"),
            ("window size", "2000"),
            ("step", "500"),
            ("windows", "37"),
            ("bootstrap replicates", "100"),
        ]
        cases = [
            (
                "panels",
                windows,
                "Tree edges along mammals.fa: tree best.nwk, 37 windows of 2,000 sites, step 500, "
                "100 bootstrap replicates",
            ),
            (
                "edges",
                [("alignment", "a.phy"), ("splits", "--tree t.nwk --nni"), ("gap-free sites", "19804")],
                "Tree edges against their interchanges on a.phy: tree t.nwk, 19,804 gap-free sites",
            ),
            (
                "every",
                [("alignment", "a.phy"), ("splits", "--all-splits"), ("gap-free sites", "20000")],
                "Every split of a.phy: 20,000 gap-free sites",
            ),
            (
                "scan",
                [("alignment", "a.phy"), ("splits", "--splits my splits.txt"), ("windows", "3")],
                "Scores of the splits along a.phy: splits of my splits.txt",
            ),
            ("bars", None, "Scores of the splits on the alignment (t.scores.tsv)"),
        ]
        for kind, log, title in cases:
            with self.subTest(kind=kind):
                self.assertEqual(plot.analysis_title(kind, log, "dir/t.scores.tsv"), title)

    def test_thin_windows_as_the_run_counted_them(self):
        # Variable sites: 15, 30, 5 (in a window too short to be scored
        # when the log says so) and 0.
        scan = {"sites": [100, 100, 30, 100], "constant": [85, 70, 25, 100]}
        warned = "20 (windows with fewer are only warned of)"
        cases = [
            ("no log: the default minimum", None, [True, False, True, True], 20),
            (
                "the run's minimum and its gap-free sites",
                [("minimum variable sites", warned), ("minimum gap-free sites", "50")],
                [True, False, False, True],
                20,
            ),
            ("not checked", [("minimum variable sites", "0 (not checked)")], [False] * 4, 0),
            ("a run that has none", [("alignment", "a.phy")], [False] * 4, 0),
        ]
        for what, log, thin, minimum in cases:
            with self.subTest(what):
                self.assertEqual(plot.thin_windows(scan, log), (thin, minimum))
        directory = tempfile.mkdtemp()
        table = os.path.join(directory, "w.scores.tsv")
        with open(os.path.join(DATA, "windows.scores.tsv")) as f, open(table, "w") as out:
            out.write(f.read())
        with open(os.path.join(directory, "w.log"), "w") as f:
            f.write("subcommand: windows\nminimum variable sites: 51 (windows with fewer have no scores)\n")
        _, scan, _, log = plot.read_table(plot.parse_args([table, "-o", "x.png"]))
        self.assertEqual(log[0], ("subcommand", "windows"))
        self.assertEqual((scan["min_variable"], scan["thin"][:2]), (51, [True, True]))


def write_table(directory, name, header, rows):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write("\t".join(header) + "\n")
        for row in rows:
            f.write("\t".join(str(v) for v in row) + "\n")
    return path


def many_edges_scan(directory, edges, windows=6, names=None, name="many"):
    """A window table of edges tree splits with two alternatives each,
    and its splits table; names(e): the taxa of edge e's tree split."""
    columns, rows = [], []
    for e in range(1, edges + 1):
        tree = names(e) if names else "T%d,T%d" % (e, e + 1)
        columns += [tree, "T%d,X%d" % (e, e), "T%d,Y%d" % (e + 1, e)]
    for w in range(windows):
        scores = []
        for e in range(edges):
            tree = 0.02 + 0.001 * ((e + w) % 5)
            scores += ["%.15f" % tree, "%.15f" % (tree + 0.004 - 0.002 * (w % 3)), "%.15f" % (tree + 0.006)]
        rows.append([w * 100 + 1, w * 100 + 200, 200, 80 + 110 * (w == 2)] + scores)
    table = write_table(directory, name + ".scores.tsv", plot.WINDOW_HEAD + columns, rows)
    write_table(
        directory,
        name + ".splits.tsv",
        plot.SPLITS_HEAD,
        [
            [k + 1, n, 2, 60, k // 3 + 1, "tree" if k % 3 == 0 else "alternative"]
            for k, n in enumerate(columns)
        ],
    )
    return table


def listed_scores(directory, count, taxa=8, name="listed.scores.tsv", prefix="S"):
    """A score table of count listed splits, their scores falling then
    rising so that the lowest are in the middle of the table."""
    rows = []
    for k in range(count):
        side = 2 + k % (taxa // 2 - 1)
        score = 0.01 + 0.001 * abs(k - count // 2)
        rows.append([k + 1, "%s%d,T%d" % (prefix, k, k), side, taxa - side, 500, 4, "%.15f" % score])
    return write_table(directory, name, plot.SCORE_HEAD, rows)


def tree_scores(directory, edges, margin=None, name="tree.scores.tsv"):
    """A score table of edges tree splits with their alternatives (every
    margin that one where given)."""
    rows, k = [], 1
    for e in range(1, edges + 1):
        for role, score in (("tree", 0.02), ("alternative", 0.03 - 0.02 * (e % 2)), ("alternative", 0.04)):
            value = margin if margin is not None else 0.03 - 0.02 * (e % 2) - 0.02
            cell = "%.15g" % value if role == "tree" else "NA"
            rows.append([k, "A%d,B%d" % (e, k), 2, 40, 500, 4, "%.15f" % score, e, role, cell])
            k += 1
    return write_table(directory, name, plot.SCORE_HEAD + ["edge", "role", "margin"], rows)


def long_names(edge):
    """Four names of some length for the tree split of an edge."""
    return ",".join("Species_number_%d_of_clade_%d" % (k, edge) for k in range(4))


def overprinted(fig):
    """The pairs of texts that drawing the figure puts over each other."""
    import matplotlib.text

    drawn = []
    draw = matplotlib.text.Text.draw

    def record(text, renderer):
        draw(text, renderer)
        if text.get_visible() and text.get_text().strip():
            box = text.get_window_extent(renderer).shrunk(0.98, 0.9)
            drawn.append((box.x0, box.x1, box.y0, box.y1, text.get_text()))

    matplotlib.text.Text.draw = record
    try:
        fig.canvas.draw()
    finally:
        matplotlib.text.Text.draw = draw
    # From left to right, each against those that begin before it ends.
    drawn.sort()
    pairs = []
    for k, (x0, x1, y0, y1, text) in enumerate(drawn):
        for a0, a1, b0, b1, other in drawn[k + 1 :]:
            if a0 >= x1:
                break
            if b0 < y1 and y0 < b1:
                pairs.append((text, other))
    return pairs


class ManySplitsTest(unittest.TestCase):
    """Tables with many edges or splits stay readable: a colour per edge,
    a panel per edge up to 16 and a map beyond, the lowest splits, a
    histogram of every split, rows of many edges, names of thousands of
    characters; and no label over another."""

    def setUp(self):
        self.directory = tempfile.mkdtemp()

    def draw(self, table, args, size):
        out = os.path.join(self.directory, "p.png")
        done = run([table, "-o", out] + args)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        image_checks.check_png(self, out, size, plot.DPI)

    def test_a_colour_for_every_edge_up_to_50(self):
        colours = [plot.edge_colour(e) for e in range(1, 51)]
        self.assertEqual(len(set(c.lower() for c in colours)), 50)
        self.assertEqual(plot.edge_colour(51), plot.edge_colour(1))

    def test_panel_grid(self):
        cases = [(1, (1, 1)), (2, (2, 1)), (4, (2, 2)), (5, (3, 2)), (9, (3, 3)), (10, (4, 3)), (16, (4, 4))]
        for edges, grid in cases:
            with self.subTest(edges=edges):
                self.assertEqual(plot.panel_grid(edges), grid)

    def test_a_panel_each_up_to_16_edges_then_a_map(self):
        cases = [
            (plot.PANELS_MAX, [], plot.draw_edge_panels),
            (plot.PANELS_MAX + 1, [], plot.draw_margin_map),
            (plot.MARGIN_LINES_MAX, ["--margins"], plot.draw_margins),
            (plot.MARGIN_LINES_MAX + 1, ["--margins"], plot.draw_margin_map),
        ]
        for edges, args, kind in cases:
            with self.subTest(edges=edges, args=args):
                table = many_edges_scan(self.directory, edges)
                self.assertIs(plot.read_table(plot.parse_args([table, "-o", "x.png"] + args))[0], kind)
        self.draw(many_edges_scan(self.directory, 47), [], plot.map_figure_size(47))

    def test_windows_along_chromosomes(self):
        # A chrom column last: each chromosome's windows from its own
        # position 1, one after another, named where each begins.
        plt = plot.load_pyplot()
        for edges, kind in ((2, plot.draw_edge_panels), (plot.PANELS_MAX + 4, plot.draw_margin_map)):
            with self.subTest(edges=edges):
                table = many_edges_scan(self.directory, edges, windows=8)
                with open(table) as f:
                    lines = f.read().splitlines()
                with open(table, "w") as f:
                    f.write(lines[0] + "\tchrom\n")
                    for k, line in enumerate(lines[1:]):
                        f.write("%s\tchr%d\n" % (line, 1 + k // 4))
                draw, scan, kind_name, log = plot.read_table(plot.parse_args([table, "-o", "x.png"]))
                self.assertIs(draw, kind)
                fig = draw(plt, scan, plot.analysis_title(kind_name, log, table))
                plot.laid_out(fig)
                ticks = {t.get_text() for ax in fig.axes for t in ax.get_xticklabels() if t.get_visible()}
                self.assertLessEqual({"chr1", "chr2"}, ticks)
                self.assertEqual(overprinted(fig), [])
                plt.close("all")

    def test_the_map_of_many_windows(self):
        # Nine windows in columns of three: each column the mean of its
        # windows, NA where all three are.
        rows = [[0.1, 0.2, 0.3, None, None, None, 0.5, None, 0.7]]
        saved = plot.BAND_POINTS
        try:
            plot.BAND_POINTS = 3
            matrix, middles, run = plot.map_columns(rows, [10.0 * k for k in range(9)])
        finally:
            plot.BAND_POINTS = saved
        self.assertEqual((middles, run), ([10.0, 40.0, 70.0], 3))
        self.assertAlmostEqual(matrix[0][0], 0.2)
        self.assertNotEqual(matrix[0][1], matrix[0][1])  # NaN
        self.assertAlmostEqual(matrix[0][2], 0.6)

    def test_a_name_of_3000_characters(self):
        huge = "L" * 3000
        table = write_table(
            self.directory,
            "long.scores.tsv",
            plot.WINDOW_HEAD + [huge + ",t1", "t1,t2"],
            [[1, 100, 100, 30, 0.1, 0.2], [51, 150, 100, 30, 0.15, 0.25]],
        )
        self.draw(table, [], plot.SCAN_SIZE)
        self.draw(listed_scores(self.directory, 3, 8, prefix=huge), [], plot.SCORES_SIZE)

    def test_the_lowest_splits_of_many(self):
        table = listed_scores(self.directory, 61)
        draw, scores, _, _ = plot.read_table(plot.parse_args([table, "-o", "x.png", "--top", "5"]))
        self.assertIs(draw, plot.draw_bars)
        rows, what = plot.lowest_splits(scores["rows"], scores["top"])
        self.assertEqual([r["split"] for r in rows], ["31", "30", "32", "29", "33"])
        self.assertEqual(what, "the 5 lowest of 61 splits")
        # No more than N: all of them, in the table's order.
        rows, what = plot.lowest_splits(scores["rows"], 61)
        self.assertEqual(([r["split"] for r in rows][:2], what), (["1", "2"], ""))
        self.draw(table, [], plot.SCORES_SIZE)

    def test_every_split_with_a_histogram_by_size(self):
        # Every split of 6 taxa is 2^5 - 6 - 1 = 25 of them.
        cases = [(25, 6, plot.draw_all_splits), (24, 6, plot.draw_bars), (119, 8, plot.draw_all_splits)]
        for count, taxa, kind in cases:
            with self.subTest(count=count, taxa=taxa):
                table = listed_scores(self.directory, count, taxa, "s%d.scores.tsv" % count)
                self.assertIs(plot.read_table(plot.parse_args([table, "-o", "x.png"]))[0], kind)
        self.draw(os.path.join(self.directory, "s119.scores.tsv"), [], plot.SCORES_SIZE)

    def test_many_edges_as_rows(self):
        for edges, kind in (
            (plot.EDGE_GROUPS_MAX, plot.draw_edges),
            (plot.EDGE_GROUPS_MAX + 1, plot.draw_edge_rows),
        ):
            with self.subTest(edges=edges):
                table = tree_scores(self.directory, edges)
                self.assertIs(plot.read_table(plot.parse_args([table, "-o", "x.png"]))[0], kind)
        self.draw(table, [], plot.edge_rows_size(plot.EDGE_GROUPS_MAX + 1))
        # A thousand edges share the page's most height.
        self.assertEqual(plot.edge_rows_size(997), (11.0, plot.EDGE_ROWS_MAX))


class LabelTest(unittest.TestCase):
    """No label over another, in each drawing with its most labels."""

    def setUp(self):
        self.directory = tempfile.mkdtemp()

    def test_labels_never_overprint(self):
        # Each drawing with its most labels, drawn here (the report's test
        # writes those of a thousand taxa).
        plt = plot.load_pyplot()
        cases = [
            (
                "12 edges' notes",
                tree_scores(self.directory, plot.EDGE_GROUPS_MAX, -1.234e-07, "notes.scores.tsv"),
                [],
                plot.SCORES_SIZE,
            ),
            (
                "16 panels' titles",
                many_edges_scan(self.directory, plot.PANELS_MAX, names=long_names, name="panels"),
                [],
                plot.panel_figure_size(plot.PANELS_MAX),
            ),
            (
                "10 margins",
                many_edges_scan(self.directory, plot.MARGIN_LINES_MAX, name="lines"),
                ["--margins"],
                plot.MARGINS_SIZE,
            ),
            (
                "80 bars",
                listed_scores(self.directory, 80, 30, "bars.scores.tsv"),
                ["--top", "80"],
                plot.SCORES_SIZE,
            ),
            ("every split", listed_scores(self.directory, 119, 8, "s119.scores.tsv"), [], plot.SCORES_SIZE),
            (
                "997 rows",
                tree_scores(self.directory, 997, name="rows.scores.tsv"),
                [],
                plot.edge_rows_size(997),
            ),
            (
                "a map of 997 edges",
                many_edges_scan(self.directory, 997, names=long_names),
                [],
                plot.map_figure_size(997),
            ),
        ]
        for what, table, args, size in cases:
            with self.subTest(what):
                draw, records, kind, log = plot.read_table(plot.parse_args([table, "-o", "x.png"] + args))
                fig = draw(plt, records, plot.analysis_title(kind, log, table))
                self.assertEqual(tuple(fig.get_size_inches()), size)
                self.assertEqual(overprinted(fig), [])
                plt.close("all")


WINDOW_HEADER = "start\tend\tsites\tconstant\tA,B\n"
SPLITS_HEADER = "column\ttaxa\tsize_a\tsize_b\tedge\trole\n"
SCORE_HEADER = "split\ttaxa\tsize_a\tsize_b\tsites\trank\tscore\tedge\trole\n"

# (what is wrong, table text or None for no file, splits table text, extra
# arguments, output name, what the message must say; "{table}" stands for
# the table's path)
ERROR_CASES = [
    ("no such table", None, None, [], "p.png", "cannot read {table}"),
    ("empty table", "", None, [], "p.png", "{table} line 1: empty"),
    ("unknown header", "a\tb\n1\t2\n", None, [], "p.png", "{table} line 1: neither a window table"),
    (
        "short row",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n1\t10\t9\t1\n",
        None,
        [],
        "p.png",
        "{table} line 3: 4 fields, but the header has 5",
    ),
    (
        "not a number",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5x\n",
        None,
        [],
        "p.png",
        "{table} line 2: A,B is '0.5x'",
    ),
    ("nan", WINDOW_HEADER + "1\t10\t9\t1\t-nan\n", None, [], "p.png", "{table} line 2: A,B is '-nan'"),
    ("NA start", WINDOW_HEADER + "NA\t10\t9\t1\t0.5\n", None, [], "p.png", "{table} line 2: a window needs"),
    (
        "NA sites",
        WINDOW_HEADER + "1\t10\tNA\t1\t0.5\n",
        None,
        [],
        "p.png",
        "{table} line 2: a window needs its counts of sites and constant sites",
    ),
    ("no windows", WINDOW_HEADER, None, [], "p.png", "{table}: no windows"),
    (
        "no score column",
        "start\tend\tsites\tconstant\n1\t2\t2\t0\n",
        None,
        [],
        "p.png",
        "{table} line 1: no score column",
    ),
    (
        "band without score",
        "start\tend\tsites\tconstant\tA,B\tC,D:boot_low\n1\t2\t2\t0\t0.1\t0.1\n",
        None,
        [],
        "p.png",
        "column C,D:boot_low has no score column C,D",
    ),
    (
        "split missing from splits table",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n",
        SPLITS_HEADER + "1\tA,C\t2\t2\t1\ttree\n",
        [],
        "p.png",
        "no row for the column A,B of {table}",
    ),
    (
        "bad role in splits table",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n",
        SPLITS_HEADER + "1\tA,B\t2\t2\t1\tbest\n",
        [],
        "p.png",
        "line 2: role 'best'",
    ),
    (
        "bad edge in splits table",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n",
        SPLITS_HEADER + "1\tA,B\t2\t2\tx\ttree\n",
        [],
        "p.png",
        "line 2: edge 'x'",
    ),
    (
        "not a splits table",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n",
        "a\tb\n",
        [],
        "p.png",
        "line 1: expected a splits table",
    ),
    (
        "bad role in score table",
        SCORE_HEADER + "1\tA,B\t2\t2\t9\t4\t0.1\t1\tlisted\n",
        None,
        [],
        "p.png",
        "{table} line 2: role 'listed'",
    ),
    ("no splits in score table", SCORE_HEADER, None, [], "p.png", "{table}: no splits"),
    (
        "--splits for a score table",
        SCORE_HEADER + "1\tA,B\t2\t2\t9\t4\t0.1\t1\ttree\n",
        None,
        ["--splits", "x.tsv"],
        "p.png",
        "--splits belongs to a window table",
    ),
    (
        "unknown image type",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n",
        None,
        [],
        "p.jpg",
        "cannot tell the image type",
    ),
    (
        "--margins for a score table",
        SCORE_HEADER + "1\tA,B\t2\t2\t9\t4\t0.1\t1\ttree\n",
        None,
        ["--margins"],
        "p.png",
        "--margins belongs to a window table",
    ),
    (
        "--margins without edges",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n",
        None,
        ["--margins"],
        "p.png",
        "--margins needs the window table of a tree's edges",
    ),
    (
        "bad winner",
        "start\tend\tsites\tconstant\tA,B\tA,B:margin\tA,B:winner\n1\t10\t9\t1\t0.5\t0.1\tbest\n",
        None,
        [],
        "p.png",
        "{table} line 2: winner 'best' is not one of",
    ),
    (
        "output directory missing",
        WINDOW_HEADER + "1\t10\t9\t1\t0.5\n",
        None,
        [],
        "no/such/dir/p.png",
        "cannot write",
    ),
]


class ErrorTest(unittest.TestCase):
    """A bad table or command: status 1, a message naming the file and
    line, and nothing written."""

    def test_messages(self):
        for what, table_text, splits_text, args, output, message in ERROR_CASES:
            with self.subTest(what):
                directory = tempfile.mkdtemp()
                table = os.path.join(directory, "t.scores.tsv")
                if table_text is not None:
                    with open(table, "w") as f:
                        f.write(table_text)
                if splits_text is not None:
                    with open(os.path.join(directory, "t.splits.tsv"), "w") as f:
                        f.write(splits_text)
                before = sorted(os.listdir(directory))
                done = run([table, "-o", os.path.join(directory, output)] + args)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message.format(table=table), done.stderr)
                self.assertTrue(done.stderr.startswith("flatrank plot: "), done.stderr)
                self.assertEqual(sorted(os.listdir(directory)), before)

    def test_usage(self):
        cases = [([], "-o"), (["-o", "p.png", "--top", "0"], "--top: not a count from 1: '0'")]
        for args, message in cases:
            with self.subTest(args=args):
                done = run([os.path.join(DATA, "plain.scores.tsv")] + args)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)

    def test_missing_matplotlib(self):
        # A matplotlib that cannot be imported stands for one that is absent.
        shadow = tempfile.mkdtemp()
        os.mkdir(os.path.join(shadow, "matplotlib"))
        with open(os.path.join(shadow, "matplotlib", "__init__.py"), "w") as f:
            f.write("raise ImportError('no matplotlib here')\n")
        env = dict(os.environ, PYTHONPATH=shadow)
        out = os.path.join(shadow, "p.png")
        done = run([os.path.join(DATA, "plain.scores.tsv"), "-o", out], env=env)
        self.assertEqual(done.returncode, 1)
        self.assertIn("apt-get install python3-matplotlib", done.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
