"""Tests of `flatrank report`: the page of the example's tree, score and
windows runs parsed as HTML, with its tables and pictures and nothing
fetched from elsewhere; the pages of 47 and of 1,000 taxa; each shown by a
headless browser 1,400 pixels wide where one is installed, its table of
the edges within the page; the tree drawn and read at any depth, its
labels clear of its branches; and the runs it refuses."""

import base64
import html.parser
import importlib.util
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import matplotlib.image

PROGRAM = os.environ["FLATRANK_BIN"]
SOURCE = os.environ["FLATRANK_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "example")


def load_report():
    found = importlib.util.spec_from_file_location(
        "flatrank_report", os.path.join(SOURCE, "src", "plot", "flatrank_report.py")
    )
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


report = load_report()


def flatrank(args, cwd):
    return subprocess.run([PROGRAM] + args, cwd=cwd, capture_output=True, text=True, timeout=300)


def run_all(runs, cwd):
    for args in runs:
        done = flatrank(args, cwd)
        assert done.returncode == 0, (args, done.stderr)


class Page(html.parser.HTMLParser):
    """What a page holds: its tags with their attributes, each table's rows
    of cells, and the text of its headings."""

    def __init__(self):
        super().__init__()
        self.tags, self.tables, self.headings = [], [], []
        self.cell = None
        self.heading = None

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        if tag == "table":
            self.tables.append({"class": dict(attrs).get("class"), "rows": []})
        elif tag == "tr":
            self.tables[-1]["rows"].append([])
        elif tag in ("td", "th"):
            self.cell = ""
        elif tag in ("h2", "h3"):
            self.heading = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.tables[-1]["rows"][-1].append(self.cell.strip())
            self.cell = None
        elif tag in ("h2", "h3"):
            self.headings.append(self.heading)
            self.heading = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.heading is not None:
            self.heading += data


def parse(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        text = f.read()
    page.feed(text)
    page.close()
    return text, page


def edge_rows(page):
    """The head (its two rows) and the rows of the page's table of edges."""
    edges = [t for t in page.tables if t["class"] == "edges"]
    assert len(edges) == 1, [t["class"] for t in page.tables]
    return edges[0]["rows"][:2], edges[0]["rows"][2:]


def images(page):
    return [a["src"] for tag, a in page.tags if tag == "img"]


def browser():
    """A headless browser's program, or None."""
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    return None


def screenshot(page_path, shot, work, width, height):
    """The page as a browser shows it in a window of width x height."""
    profile = tempfile.mkdtemp(dir=work)
    args = [
        browser(),
        "--headless",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--user-data-dir=" + profile,
        "--hide-scrollbars",
        "--window-size=%d,%d" % (width, height),
        "--screenshot=" + shot,
        "file://" + page_path,
    ]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
    done = subprocess.run(args, capture_output=True, text=True, timeout=120, env=dict(os.environ, HOME=work))
    shutil.rmtree(profile, ignore_errors=True)
    return done


# The table of the edges alone, its cells magenta and its last column's
# green, free to grow as wide as it needs: in a window 1,400 pixels wide
# it fits when the green column is in sight and no cell reaches the
# window's right edge.
WIDTH = 1400
ONLY_THE_EDGES = """
body > :not(#edges) { display: none !important; }
.scroll { overflow: visible !important; max-height: none !important; }
table.edges th, table.edges td { background: #ff00ff !important; color: #ff00ff !important; }
table.edges tr > :last-child { background: #00ff00 !important; color: #00ff00 !important; }
table.edges td *, table.edges th * { background: transparent !important; color: inherit !important; }
"""


class BrowserChecks:
    """What a browser shows of a report: the page, and its table of the
    edges within 1,400 pixels."""

    def check_in_a_browser(self, whole_page=True):
        """whole_page: also that the page as it is shows text and lines."""
        if browser() is None:
            self.skipTest("no headless browser installed (Debian: apt-get install chromium)")
        shot = os.path.join(self.work, "shot.png")
        if whole_page:
            done = screenshot(self.page_path, shot, self.work, WIDTH, 1600)
            self.assertEqual(done.returncode, 0, done.stderr[-2000:])
            pixels = matplotlib.image.imread(shot)
            self.assertEqual(pixels.shape[:2], (1600, WIDTH))
            self.assertGreater((pixels[:, :, :3].min(axis=2) < 0.5).mean(), 0.002)  # text and the tree

        marked = os.path.join(self.work, "edges-only.html")
        with open(self.page_path, encoding="utf-8") as f, open(marked, "w", encoding="utf-8") as out:
            out.write(f.read().replace("</style>", ONLY_THE_EDGES + "</style>", 1))
        done = screenshot(marked, shot, self.work, WIDTH, 1000)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        rgb = matplotlib.image.imread(shot)[:, :, :3]
        magenta = (rgb[:, :, 0] > 0.9) & (rgb[:, :, 1] < 0.1) & (rgb[:, :, 2] > 0.9)
        green = (rgb[:, :, 0] < 0.1) & (rgb[:, :, 1] > 0.9) & (rgb[:, :, 2] < 0.1)
        self.assertTrue(magenta.any(), "no cell of the table in sight")
        self.assertTrue(green.any(), "the table's last column is out of sight")
        right = max(magenta.any(axis=0).nonzero()[0].max(), green.any(axis=0).nonzero()[0].max())
        self.assertLess(right, WIDTH - 8, "the table reaches the window's right edge")


class PageChecks:
    """What every report holds, whatever its size."""

    def check_numbers_read_as_numbers(self):
        # Four digits, small ones in scientific notation: never a run of
        # zeros that hides a sign or a value (a support of 0.00 is one).
        _, rows = edge_rows(self.page)
        numbers = [c for r in rows for c in r if re.fullmatch(r"[-+]?[0-9.e+-]+", c)]
        self.assertTrue(numbers)
        for cell in numbers:
            self.assertIsNone(re.fullmatch(r"-0\.0*|0\.000+", cell), cell)
            self.assertLessEqual(len(cell.lstrip("-")), 9, cell)

    def check_nothing_is_fetched_from_elsewhere(self):
        for tag, attrs in self.page.tags:
            self.assertNotIn(tag, ("script", "link", "iframe", "object", "embed"))
            for name, value in attrs.items():
                if name in ("src", "href"):
                    self.assertTrue(value.startswith("data:"), (tag, name, value[:60]))
        self.assertNotIn("url(", self.text)
        self.assertNotIn("@import", self.text)


class ReportPage(BrowserChecks, PageChecks):
    """A page that setUpClass makes in cls.work by make_page, removed with
    the runs afterwards."""

    @classmethod
    def make_page(cls, runs):
        """Runs the runs, the last writing report.html, and reads the page."""
        run_all(runs, cls.work)
        cls.page_path = os.path.join(cls.work, "report.html")
        cls.text, cls.page = parse(cls.page_path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)


class ReportTest(unittest.TestCase, ReportPage):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        infile = os.path.join(EXAMPLE, "infile")
        cls.make_page(
            [
                ["tree", infile, "--bootstrap", "5", "--prefix", "ex"],
                [
                    "score",
                    infile,
                    "--tree",
                    "ex.tree.nwk",
                    "--nni",
                    "--bootstrap",
                    "10",
                    "--prefix",
                    "ex-score",
                ],
                ["windows", infile, "--tree", "ex.tree.nwk", "--nni", "--size", "4000", "--step", "2000"]
                + ["--prefix", "ex-windows"],
                ["report", "ex", "ex-score", "ex-windows", "-o", "report.html"],
            ],
        )

    def test_the_edges_table(self):
        head, rows = edge_rows(self.page)
        self.assertEqual(
            head[0], ["edge", "tree split", "best alternative", "margin", "bootstrap", "windows"]
        )
        self.assertEqual(
            head[1],
            ["taxa on one side", "score", "taxa on one side", "score", "alternative minus tree", "support"]
            + ["won", "lost", "tied", "median margin"],
        )
        self.assertEqual([r[0] for r in rows], ["1", "2", "3", "4", "5"])
        # The example's tree: every edge wins everywhere.
        for r in rows:
            self.assertGreater(float(r[5]), 0.0, r)
            self.assertEqual(r[7], "9 of 9", r)
        self.check_numbers_read_as_numbers()

    def test_the_logs_and_the_pictures(self):
        logs = [t for t in self.page.tables if t["class"] == "log"]
        self.assertEqual(len(logs), 3)
        self.assertEqual(logs[0]["rows"][2], ["subcommand", "tree"])
        # Both trees (the tree run's and the scored one), the score
        # picture, the windows' panels and margins.
        self.assertIn("The tree of ex", self.page.headings)
        self.assertIn("The tree of ex-score", self.page.headings)
        self.assertEqual(len(images(self.page)), 5)
        for src in images(self.page):
            self.assertTrue(src.startswith("data:image/png;base64,"), src[:40])
            pixels = matplotlib.image.imread(io.BytesIO(base64.b64decode(src.split(",", 1)[1])), format="png")
            rgb = pixels[:, :, :3]
            self.assertGreater((rgb.min(axis=2) < 0.5).mean(), 0.002)

    def test_nothing_is_fetched_from_elsewhere(self):
        self.check_nothing_is_fetched_from_elsewhere()

    def test_in_a_browser_1400_pixels_wide(self):
        self.check_in_a_browser()


def renamed_fasta(phylip, path, names):
    """The PHYLIP alignment as FASTA, its taxa given names."""
    with open(phylip) as f:
        rows = [line.split() for line in f.read().split("\n")[1:] if line.strip()]
    with open(path, "w") as f:
        for name, (_, sequence) in zip(names, rows):
            f.write(">%s\n%s\n" % (name, sequence))


class ReportOf47TaxaTest(unittest.TestCase, ReportPage):
    """A tree of 47 taxa, one of whose names is 3,000 characters long, with
    its score, windows and tree runs: the page holds every name and fits."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        simulated = os.path.join(cls.work, "sim.phy")
        with open(simulated, "w") as f:
            subprocess.run(
                [
                    sys.executable,
                    os.path.join(SOURCE, "tools", "simulate.py"),
                    "--taxa",
                    "47",
                    "--sites",
                    "1000",
                ],
                stdout=f,
                check=True,
            )
        cls.names = ["Species_%02d_%s" % (k, "x" * (k % 5 * 6)) for k in range(47)]
        cls.names[5] = "L" * 3000
        renamed_fasta(simulated, os.path.join(cls.work, "aln.fa"), cls.names)
        cls.make_page(
            [
                ["tree", "aln.fa", "--quartets", "3000", "--bootstrap", "3", "--prefix", "t"],
                ["score", "aln.fa", "--tree", "t.tree.nwk", "--nni", "--bootstrap", "3", "--prefix", "s"],
                ["windows", "aln.fa", "--tree", "t.tree.nwk", "--nni", "--size", "500", "--step", "250"]
                + ["--prefix", "w"],
                ["report", "t", "s", "w", "-o", "report.html"],
            ],
        )

    def test_every_edge_and_every_name(self):
        _, rows = edge_rows(self.page)
        self.assertEqual([r[0] for r in rows], [str(e) for e in range(1, 45)])
        cells = " ".join(r[1] + " " + r[3] for r in rows)
        for name in self.names:
            self.assertIn(name, cells)
        self.check_numbers_read_as_numbers()
        # Two trees, the score picture, the map of the windows' margins.
        self.assertEqual(len(images(self.page)), 4)

    def test_in_a_browser_1400_pixels_wide(self):
        self.check_in_a_browser()


class ReportOf1000TaxaTest(unittest.TestCase, ReportPage):
    """A caterpillar of 1,000 taxa, as deep as a tree of them can be, on
    random sites: the page of its score and windows runs. (Drawing its
    tree, rows and map takes most of the group's 15 s.)"""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        draw = random.Random(1)
        names = ["taxon%04d" % k for k in range(1000)]
        with open(os.path.join(cls.work, "aln.fa"), "w") as f:
            for name in names:
                f.write(">%s\n%s\n" % (name, "".join(draw.choice("ACGT") for _ in range(120))))
        tree = names[0]
        for name in names[1:-1]:
            tree = "(%s,%s)" % (tree, name)
        with open(os.path.join(cls.work, "caterpillar.nwk"), "w") as f:
            f.write("(%s,%s);\n" % (tree, names[-1]))
        cls.make_page(
            [
                ["score", "aln.fa", "--tree", "caterpillar.nwk", "--nni", "--prefix", "s"],
                ["windows", "aln.fa", "--tree", "caterpillar.nwk", "--nni", "--size", "60", "--step", "30"]
                + ["--prefix", "w"],
                ["report", "s", "w", "-o", "report.html"],
            ],
        )

    def test_every_edge(self):
        _, rows = edge_rows(self.page)
        self.assertEqual(len(rows), 997)
        self.check_numbers_read_as_numbers()
        # The tree, the score picture (rows), the map of the margins.
        self.assertEqual(len(images(self.page)), 3)
        self.assertIn("997 of 997 edges are not labelled", self.text)

    def test_in_a_browser_1400_pixels_wide(self):
        # The smaller pages show the whole page too; here the table is all.
        self.check_in_a_browser(whole_page=False)


def caterpillar(count):
    tree = "a0"
    for k in range(1, count - 1):
        tree = "(%s,a%d)" % (tree, k)
    return "(%s,a%d);" % (tree, count - 1)


class TreeTest(unittest.TestCase):
    """The Newick reader at any depth, and its messages; the drawn tree's
    labels beside, never over, its branches."""

    def test_read_at_any_depth(self):
        cases = [
            (caterpillar(5000), 5000, ""),
            ("((a:0.1,'b c':2)0.95:1,(d,e)x [a comment]);", 4, "0.95"),
            ("('it''s',(b,c));", 3, ""),
        ]
        for text, leaves, label in cases:
            with self.subTest(text=text[:30]):
                tree = report.parse_newick(text, "t.nwk")
                self.assertEqual(len(report.leaves_of(tree)), leaves)
                self.assertEqual(tree["children"][0]["label"], label)
        self.assertEqual(report.leaves_of(report.parse_newick("('it''s',(b,c));", "t"))[0], "it's")

    def test_refused(self):
        cases = [
            ("((a,b),c", "t.nwk: the tree is not Newick near character 9"),
            ("((a,b),c));", "t.nwk: the tree does not end with ';'"),
            ("((a,b)c;", "t.nwk: the tree is not Newick near character 8"),
            ("(a:x,b);", "t.nwk: a branch length that is not a number"),
            ("(a b,c);", "t.nwk: the tree is not Newick near character 4"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(report.ReportError) as caught:
                    report.parse_newick(text, "t.nwk")
                self.assertEqual(str(caught.exception), message)

    def test_what_the_labels_say(self):
        nni = ("splits", "--tree t.nwk --nni")
        cases = [
            ("tree", [("command", "flatrank tree a.phy --bootstrap 10")], "its bootstrap support"),
            ("score", [("command", "flatrank score a.phy --labels all"), nni], "its score/margin/support"),
            ("score", [("command", "flatrank score a.phy --labels=margin"), nni], "its margin"),
            (
                "score",
                [("command", "flatrank score a.phy"), nni, ("bootstrap replicates", "10")],
                "its bootstrap support",
            ),
            ("score", [("command", "flatrank score a.phy"), nni], "its margin"),
            ("score", [("command", "flatrank score a.phy"), ("splits", "--tree t.nwk")], "its score"),
        ]
        for kind, log, meaning in cases:
            with self.subTest(log=log[0][1]):
                self.assertEqual(report.label_meaning({"kind": kind, "log": log}), meaning)

    def test_labels_clear_of_the_branches(self):
        plt = report.plot.load_pyplot()
        names = ["sp%02d" % k for k in range(47)]
        rng = random.Random(2)
        clades = [n for n in names]
        while len(clades) > 2:
            a = clades.pop(rng.randrange(len(clades)))
            b = clades.pop(rng.randrange(len(clades)))
            clades.append("(%s,%s)%.3f/%.3g/1" % (a, b, rng.random(), rng.uniform(-1e-6, 0.1)))
        tree = report.parse_newick("(%s,%s);" % tuple(clades), "t")
        edges = report.joined_edges([])
        fig, labels = report.draw_tree(plt, tree, edges)
        self.assertGreater(labels["full"], 0)
        ax = fig.axes[0]
        renderer = fig.canvas.get_renderer()
        branches = [ax.transData.transform(s) for c in ax.collections for s in c.get_segments()]
        for text in ax.texts:
            if text.get_text() in names:
                continue
            box = text.get_window_extent(renderer)
            for (x0, y0), (x1, y1) in branches:
                crosses = (
                    min(x0, x1) < box.x1
                    and max(x0, x1) > box.x0
                    and min(y0, y1) < box.y1
                    and max(y0, y1) > box.y0
                )
                self.assertFalse(crosses, (text.get_text(), (x0, y0, x1, y1), box))
        plt.close("all")


class ReportCommandTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_one_run_alone(self):
        done = flatrank(
            [
                "score",
                os.path.join(EXAMPLE, "infile"),
                "--splits",
                os.path.join(EXAMPLE, "splitsfile"),
                "--prefix",
                "s",
            ],
            self.work,
        )
        self.assertEqual(done.returncode, 0, done.stderr)
        done = flatrank(["report", "s", "-o", "s.html", "--title", "Listed splits"], self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        _, page = parse(os.path.join(self.work, "s.html"))
        self.assertEqual([t["class"] for t in page.tables], ["log"])
        self.assertIn("Scores of the splits (s)", page.headings)

    def test_refused(self):
        with open(os.path.join(self.work, "odd.log"), "w") as f:
            f.write("command: flatrank plot\nsubcommand: plot\n")
        with open(os.path.join(self.work, "bad.log"), "w") as f:
            f.write("no colon here\n")
        with open(os.path.join(self.work, "page.html"), "w") as f:
            f.write("mine")
        cases = [
            (["none", "-o", "r.html"], "flatrank report: cannot read none.log: No such file or directory\n"),
            (
                ["odd", "-o", "r.html"],
                "flatrank report: odd.log: the log of a run of plot, not of tree, score, windows\n",
            ),
            (["bad", "-o", "r.html"], "flatrank report: bad.log line 1: not 'name: value'\n"),
            (
                ["odd", "-o", "page.html"],
                "flatrank report: page.html: already exists; use --force to overwrite it\n",
            ),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = sorted(os.listdir(self.work))
                done = flatrank(["report"] + args, self.work)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, message)
                self.assertEqual(sorted(os.listdir(self.work)), before)


if __name__ == "__main__":
    unittest.main()
