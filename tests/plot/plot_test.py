"""Tests of flatrank_plot.py: the images it writes for each kind of table and
format, how it reads tables, and its messages on bad input."""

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
    ("windows.scores.tsv", [], plot.SCAN_SUPPORT_SIZE),  # bands, support, NA rows, splits table beside it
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
        return plot.read_table(args)

    def test_window_table(self):
        draw, scan, _ = self.read("windows.scores.tsv")
        self.assertIs(draw, plot.draw_scan)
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
        _, scan, _ = self.read("plain.scores.tsv")
        self.assertEqual({(r["edge"], r["role"]) for r in scan["splits"]}, {(0, "listed")})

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
        _, scan, _ = plot.read_table(plot.parse_args([table, "-o", "x.png"]))
        got = [(r["scores"][0], r["boot_low"][0], r["role"]) for r in scan["splits"]]
        self.assertEqual(got, [(0.1, 0.05, "tree"), (0.2, 0.15, "listed")])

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
        cases = [
            ("Sklu,Calb", "Sklu,Calb"),
            ("A$x$,B", "A\\$x\\$,B"),
            (long, "Taxon00,Taxon01,… (12 taxa)"),
            ("N" * 40, "N" * 31 + "…"),
        ]
        for taxa, expected in cases:
            with self.subTest(taxa=taxa):
                self.assertEqual(plot.short_taxa(taxa), expected)
                self.assertLessEqual(len(plot.short_taxa(taxa)), plot.LABEL_MAX + 4)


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
        done = run([os.path.join(DATA, "plain.scores.tsv")])
        self.assertEqual(done.returncode, 1)
        self.assertIn("-o", done.stderr)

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
