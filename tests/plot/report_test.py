"""Tests of `flatrank report`: the page of the example's tree, score and
windows runs parsed as HTML, with its tables and pictures and nothing
fetched from elsewhere; rendered by a headless browser where one is
installed; and the runs it refuses."""

import base64
import html.parser
import io
import os
import shutil
import subprocess
import tempfile
import unittest

import matplotlib.image

PROGRAM = os.environ["FLATRANK_BIN"]
SOURCE = os.environ["FLATRANK_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "example")


def flatrank(args, cwd):
    return subprocess.run([PROGRAM] + args, cwd=cwd, capture_output=True, text=True, timeout=120)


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


def browser():
    """A headless browser's program, or None."""
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    return None


class ReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        infile = os.path.join(EXAMPLE, "infile")
        runs = [
            ["tree", infile, "--prefix", "ex"],
            ["score", infile, "--tree", "ex.tree.nwk", "--nni", "--bootstrap", "10", "--prefix", "ex-score"],
            [
                "windows",
                infile,
                "--tree",
                "ex.tree.nwk",
                "--nni",
                "--size",
                "4000",
                "--step",
                "2000",
                "--prefix",
                "ex-windows",
            ],
            ["report", "ex", "ex-score", "ex-windows", "-o", "report.html"],
        ]
        for args in runs:
            done = flatrank(args, cls.work)
            assert done.returncode == 0, done.stderr
        cls.page_path = os.path.join(cls.work, "report.html")
        cls.text, cls.page = parse(cls.page_path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_the_edges_table(self):
        edges = [t for t in self.page.tables if t["class"] == "edges"]
        self.assertEqual(len(edges), 1)
        head, rows = edges[0]["rows"][0], edges[0]["rows"][1:]
        self.assertEqual(
            head[:7], ["edge", "tree split", "score", "best alternative", "its score", "margin", "support"]
        )
        self.assertEqual(head[7:], ["windows won", "lost", "tied", "median margin"])
        self.assertEqual([r[0] for r in rows], ["1", "2", "3", "4", "5"])
        # The example's tree: every edge wins everywhere.
        for r in rows:
            self.assertGreater(float(r[5]), 0.0, r)
            self.assertEqual(r[7], "9 of 9", r)

    def test_the_logs_and_the_pictures(self):
        logs = [t for t in self.page.tables if t["class"] == "log"]
        self.assertEqual(len(logs), 3)
        self.assertEqual(logs[0]["rows"][2], ["subcommand", "tree"])
        images = [a["src"] for tag, a in self.page.tags if tag == "img"]
        # The tree, the score picture, the windows' panels and margins.
        self.assertEqual(len(images), 4)
        for src in images:
            self.assertTrue(src.startswith("data:image/png;base64,"), src[:40])
            pixels = matplotlib.image.imread(io.BytesIO(base64.b64decode(src.split(",", 1)[1])), format="png")
            rgb = pixels[:, :, :3]
            self.assertGreater((rgb.min(axis=2) < 0.5).mean(), 0.002)

    def test_nothing_is_fetched_from_elsewhere(self):
        for tag, attrs in self.page.tags:
            self.assertNotIn(tag, ("script", "link", "iframe", "object", "embed"))
            for name, value in attrs.items():
                if name in ("src", "href"):
                    self.assertTrue(value.startswith("data:"), (tag, name, value[:60]))
        self.assertNotIn("url(", self.text)
        self.assertNotIn("@import", self.text)

    def test_rendered_by_a_headless_browser(self):
        program = browser()
        if program is None:
            self.skipTest("no headless browser installed (Debian: apt-get install chromium)")
        shot = os.path.join(self.work, "shot.png")
        args = [
            program,
            "--headless",
            "--disable-gpu",
            "--hide-scrollbars",
            "--window-size=1200,2400",
            "--screenshot=" + shot,
            "file://" + self.page_path,
        ]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        done = subprocess.run(
            args, capture_output=True, text=True, timeout=120, env=dict(os.environ, HOME=self.work)
        )
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        pixels = matplotlib.image.imread(shot)
        self.assertEqual(pixels.shape[:2], (2400, 1200))
        rgb = pixels[:, :, :3]
        self.assertGreater((rgb.min(axis=2) < 0.5).mean(), 0.005)  # text and lines
        self.assertGreater((rgb.max(axis=2) - rgb.min(axis=2) > 0.2).mean(), 0.01)  # the pictures' colours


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
