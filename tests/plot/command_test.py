"""Tests of `flatrank plot`: the program finds its drawing script and a
Python 3 with matplotlib, and draws the shipped example's tables."""

import importlib.util
import os
import shutil
import subprocess
import tempfile
import unittest

import image_checks

PROGRAM = os.environ["FLATRANK_BIN"]
SOURCE = os.environ["FLATRANK_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "example")


def load_script():
    found = importlib.util.spec_from_file_location("flatrank_plot", os.environ["FLATRANK_PLOT_SCRIPT"])
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


plot = load_script()


def flatrank(args, cwd, env=None):
    return subprocess.run([PROGRAM] + args, cwd=cwd, capture_output=True, text=True, env=env, timeout=120)


class ExampleTest(unittest.TestCase):
    """The shipped example's tables of score and windows, in each format."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        infile = os.path.join(EXAMPLE, "infile")
        tree = ["--tree", os.path.join(EXAMPLE, "tree.nwk"), "--nni"]
        boot = ["--bootstrap", "10"]
        runs = [
            ["score", infile] + tree + ["--prefix", "edges"],
            ["windows", infile] + tree + ["--size", "2000", "--step", "1000", "--prefix", "scan"],
            ["score", infile] + tree + boot + ["--prefix", "edges-boot"],
            ["windows", infile] + tree + boot + ["--size", "4000", "--step", "2000", "--prefix", "scan-boot"],
            ["score", infile, "--all-splits", "--prefix", "all"],
        ]
        for args in runs:
            done = flatrank(args, cls.work)
            assert done.returncode == 0, done.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    # (table, figure size in inches): the window tables of the example's
    # five edges are a panel each.
    TABLES = [
        ("edges.scores.tsv", plot.SCORES_SIZE),
        ("scan.scores.tsv", plot.panel_figure_size(5)),
        ("edges-boot.scores.tsv", plot.SCORES_SIZE),
        ("scan-boot.scores.tsv", plot.panel_figure_size(5)),
    ]

    def draw(self, table, suffix, args=()):
        out = os.path.join(self.work, table[: -len(".scores.tsv")] + "".join(args) + suffix)
        done = flatrank(["plot", table, "-o", out] + list(args), self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        with open(out, "rb") as f:
            return out, f.read()

    def test_formats(self):
        for table, size in self.TABLES:
            with self.subTest(table=table, format="png"):
                out, _ = self.draw(table, ".png")
                image_checks.check_png(self, out, size, plot.DPI)
            with self.subTest(table=table, format="svg"):
                image_checks.check_svg(self, self.draw(table, ".svg")[1], size)
            with self.subTest(table=table, format="pdf"):
                image_checks.check_pdf(self, self.draw(table, ".pdf")[1], size)

    def test_margins_and_every_split(self):
        cases = [
            ("scan.scores.tsv", ["--margins"], plot.MARGINS_SIZE),
            ("all.scores.tsv", [], plot.SCORES_SIZE),
            ("all.scores.tsv", ["--top", "10"], plot.SCORES_SIZE),
        ]
        for table, args, size in cases:
            with self.subTest(table=table, args=args):
                out, _ = self.draw(table, ".png", args)
                image_checks.check_png(self, out, size, plot.DPI)


class CommandTest(unittest.TestCase):
    """What the subcommand adds to the script: the choice of interpreter,
    the outputs rule, and the script's messages passed on."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.table = os.path.join(SOURCE, "tests", "plot", "data", "plain.scores.tsv")

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_existing_picture_needs_force(self):
        out = os.path.join(self.work, "p.png")
        with open(out, "w") as f:
            f.write("mine")
        done = flatrank(["plot", self.table, "-o", out], self.work)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(
            done.stderr, "flatrank plot: %s: already exists; use --force to overwrite it\n" % out
        )
        with open(out) as f:
            self.assertEqual(f.read(), "mine")
        done = flatrank(["plot", self.table, "-o", out, "--force"], self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        image_checks.check_png(self, out, plot.SCAN_SIZE, plot.DPI)

    def test_script_messages_and_status(self):
        cases = [
            (["no-such.scores.tsv", "-o", "p.png"], "flatrank plot: cannot read no-such.scores.tsv"),
            ([self.table, "-o", "p.jpg"], "flatrank plot: cannot tell the image type of p.jpg"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = flatrank(["plot"] + args, self.work)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith(message), done.stderr)
                self.assertEqual(os.listdir(self.work), [])

    def test_arguments_reach_the_script_as_they_are(self):
        # Names and a title that begin with '-' are not options.
        scan = os.path.join(SOURCE, "tests", "plot", "data", "windows.scores.tsv")
        shutil.copy(scan, os.path.join(self.work, "-w.tsv"))
        shutil.copy(
            os.path.join(SOURCE, "tests", "plot", "data", "windows.splits.tsv"),
            os.path.join(self.work, "-s.tsv"),
        )
        args = ["plot", "-o", "-w.svg", "--splits", "-s.tsv", "--title", "-Yeast $x$ scan", "--", "-w.tsv"]
        done = flatrank(args, self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.work, "-w.svg")) as f:
            text = f.read()
        self.assertIn("-Yeast $x$ scan", text)
        # The splits table gives the tree split its role: it has a panel.
        self.assertIn("edge 1: Sklu,Calb", text)

    def test_python_on_path_without_matplotlib(self):
        # A python3 first on PATH that lacks matplotlib gives way to the
        # system's, where Debian installs it.
        if subprocess.run(["/usr/bin/python3", "-c", "import matplotlib"], capture_output=True).returncode:
            self.skipTest("/usr/bin/python3 has no matplotlib")
        bare = os.path.join(self.work, "bin")
        os.mkdir(bare)
        with open(os.path.join(bare, "python3"), "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(bare, "python3"), 0o755)
        env = dict(os.environ, PATH=bare + os.pathsep + os.environ.get("PATH", ""))
        out = os.path.join(self.work, "p.pdf")
        done = flatrank(["plot", self.table, "-o", out], self.work, env)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, "rb") as f:
            image_checks.check_pdf(self, f.read(), plot.SCAN_SIZE)


if __name__ == "__main__":
    unittest.main()
