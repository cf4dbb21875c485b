// flatrank windows: one row per window with the classic window run's
// scores, NA where a window has too few gap-free sites, the table that
// maps the score columns to their splits, each edge's margin and winner
// per window with their tally in the log, and the sites in no window.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

// The example's first 2000 sites with t1 gapped over sites 501 to 1000.
std::string gapped_infile() {
  std::string infile = infile_prefix(source_file("example/infile"), 2000);
  const size_t row = infile.find("t1 ") + 3;
  for (size_t s = 500; s < 1000; s++) infile[row + s] = '-';
  return infile;
}

const char kWindowSplits[] = "t1 t2\nt1,t3\nt5 t6 t7 t8\n";
const char *const kClassicSplitsFiles[] = {"1\n2 1 2\n", "1\n2 1 3\n", "1\n4 5 6 7 8\n"};

TEST(WindowsCommand, RowsLineUpWithPositionsAndScoreAsTheClassicRun) {
  const std::string infile = gapped_infile();
  const RunResult r = flatrank_test::run_program(
      {"windows", "aln.fasta", "--splits", "splits", "--size", "200", "--step", "100",
       "--min-sites", "150"},
      {{"aln.fasta", infile_as_fasta(infile)}, {"splits", kWindowSplits}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
  ASSERT_EQ(t.size(), 1u + 19u);
  EXPECT_EQ(t[0], (std::vector<std::string>{"start", "end", "sites", "constant", "t1,t2", "t1,t3",
                                            "t5,t6,t7,t8"}));
  for (size_t w = 1; w < t.size(); w++) {
    SCOPED_TRACE(w);
    const int start = (int)(w - 1) * 100 + 1;
    ASSERT_EQ(t[w].size(), 7u);
    EXPECT_EQ(t[w][0], std::to_string(start));
    EXPECT_EQ(t[w][1], std::to_string(start + 199));
    // Sites 501 to 1000 are gapped: the window keeps the sites outside them.
    const int first = start - 1, last = start + 199;
    const int gapped = std::max(0, std::min(last, 1000) - std::max(first, 500));
    EXPECT_EQ(t[w][2], std::to_string(200 - gapped));
    for (size_t c = 4; c < 7; c++) EXPECT_EQ(t[w][c] == "NA", 200 - gapped < 150) << t[w][c];
  }
  // The classic run writes only the windows it scored, one split a run.
  for (int s = 0; s < 3; s++) {
    SCOPED_TRACE(kWindowSplits);
    std::vector<std::string> scored;
    for (const std::string &cell : column(t, t[0][4 + s]))
      if (cell != "NA") scored.push_back(cell);
    EXPECT_EQ(scored, classic_scores(infile, kClassicSplitsFiles[s],
                                     {"-s", "-w200", "-o100", "-m150"}, true));
  }
}

TEST(WindowsCommand, SplitsTableMapsColumnsToTreeSplits) {
  const RunResult r = flatrank_test::run_program(
      {"windows", "aln.fasta", "--tree", "tree.nwk", "--nni", "--size", "500"},
      {{"aln.fasta", infile_as_fasta(infile_prefix(source_file("example/infile"), 1000))},
       {"tree.nwk", source_file("example/tree.nwk")}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table scores = parse_tsv(output(r, "flatrank.scores.tsv"));
  const Table splits = parse_tsv(output(r, "flatrank.splits.tsv"));
  ASSERT_EQ(scores.size(), 3u);  // two windows: the step defaults to the size
  ASSERT_EQ(splits.size(), 1u + 15u);
  EXPECT_EQ(splits[0],
            (std::vector<std::string>{"column", "taxa", "size_a", "size_b", "edge", "role"}));
  const std::vector<std::string> taxa = column(splits, "taxa"), role = column(splits, "role");
  for (size_t i = 0; i < taxa.size(); i++) {
    EXPECT_EQ(splits[i + 1][0], std::to_string(i + 1));
    EXPECT_EQ(scores[0][4 + i], taxa[i]);
    EXPECT_EQ(role[i], i % 3 == 0 ? "tree" : "alternative") << i;
  }
}

TEST(WindowsCommand, ListedSplitsHaveNoEdge) {
  const RunResult r = flatrank_test::run_program(
      {"windows", "aln.fasta", "--splits", "splits", "--size", "1000"},
      {{"aln.fasta", infile_as_fasta(gapped_infile())}, {"splits", kWindowSplits}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table splits = parse_tsv(output(r, "flatrank.splits.tsv"));
  EXPECT_EQ(column(splits, "edge"), (std::vector<std::string>{"NA", "NA", "NA"}));
  EXPECT_EQ(column(splits, "role"), (std::vector<std::string>{"listed", "listed", "listed"}));
  // The default minimum is half the window: the gapped first window has
  // 500 gap-free sites and is scored.
  const Table scores = parse_tsv(output(r, "flatrank.scores.tsv"));
  EXPECT_EQ(column(scores, "sites"), (std::vector<std::string>{"500", "1000"}));
  EXPECT_NE(column(scores, "t1,t2")[0], "NA");
}

// The example's first 1500 sites: t1 gapped over sites 501 to 1000 (that
// window has too few gap-free sites) and every taxon 'A' over sites 1001
// to 1500 (every split scores 0 there: a tie).
std::string three_kinds_of_window() {
  std::string infile = infile_prefix(source_file("example/infile"), 1500);
  std::istringstream in(infile);
  std::string out, line;
  std::getline(in, line);
  out = line + "\n";
  while (std::getline(in, line)) {
    const size_t row = line.find(' ') + 1;
    for (size_t s = 1000; s < 1500; s++) line[row + s] = 'A';
    if (line.rfind("t1 ", 0) == 0)
      for (size_t s = 500; s < 1000; s++) line[row + s] = '-';
    out += line + "\n";
  }
  return out;
}

double cell_number(const std::string &cell) { return strtod(cell.c_str(), nullptr); }

TEST(WindowsCommand, EachEdgesMarginAndWinnerComeFromItsScores) {
  const RunResult r =
      flatrank_test::run_program({"windows", "aln.fasta", "--tree", "tree.nwk", "--nni", "--size",
                                  "500", "--min-sites", "400", "--min-variable", "0"},
                                 {{"aln.fasta", infile_as_fasta(three_kinds_of_window())},
                                  {"tree.nwk", source_file("example/tree.nwk")}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
  const Table splits = parse_tsv(output(r, "flatrank.splits.tsv"));
  ASSERT_EQ(t.size(), 4u);
  // The score columns, then per edge TAXA:margin and TAXA:winner.
  ASSERT_EQ(t[0].size(), 4u + 15u + 10u);
  const std::vector<std::string> role = column(splits, "role"), taxa = column(splits, "taxa");
  std::map<std::string, std::string> winners_seen;
  for (size_t i = 0; i < role.size(); i += 3) {
    SCOPED_TRACE(taxa[i]);
    ASSERT_EQ(role[i], "tree");
    const size_t e = 19 + 2 * (i / 3);
    ASSERT_EQ(t[0][e], taxa[i] + ":margin");
    ASSERT_EQ(t[0][e + 1], taxa[i] + ":winner");
    for (size_t w = 1; w < t.size(); w++) {
      const std::string &tree = t[w][4 + i], &alt1 = t[w][5 + i], &alt2 = t[w][6 + i];
      const std::string &margin = t[w][e], &winner = t[w][e + 1];
      if (tree == "NA") {
        EXPECT_EQ(margin, "NA");
        EXPECT_EQ(winner, "NA");
        continue;
      }
      const double best = std::min(cell_number(alt1), cell_number(alt2));
      EXPECT_NEAR(cell_number(margin), best - cell_number(tree), 1.5e-15) << margin;
      const char *expected = cell_number(margin) > 0                  ? "tree"
                             : cell_number(margin) == 0               ? "tie"
                             : cell_number(alt1) <= cell_number(alt2) ? "alt1"
                                                                      : "alt2";
      EXPECT_EQ(winner, expected) << margin;
      winners_seen[t[w][0]] += winner + " ";
    }
  }
  // The gapped window has no scores; in the window of one base every split
  // scores 0, and a margin of 0 is a tie, written without a sign.
  EXPECT_EQ(t[2][19], "NA");
  EXPECT_EQ(winners_seen["1"], "tree tree tree tree tree ");
  EXPECT_EQ(winners_seen["1001"], "tie tie tie tie tie ");
  EXPECT_EQ(t[3][19], "0.000000000000000");

  // The log's line per edge counts the windows of its winner column.
  const std::string log = output(r, "flatrank.log");
  EXPECT_NE(log.find("edge 1: t1,t2: the tree split wins 1, loses 0 (alt1 0, alt2 0), ties 1 of 2 "
                     "windows with scores; median margin " +
                     [&] {
                       char text[32];
                       snprintf(text, sizeof text, "%.15f", cell_number(t[1][19]) / 2.0);
                       return std::string(text);
                     }() +
                     "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("sites in no window: 0\n"), std::string::npos);
}

TEST(WindowsCommand, TheLogSaysWhichSitesFallInNoWindow) {
  const struct {
    std::vector<std::string> window;
    const char *line;
  } cases[] = {
      {{"--size", "300"}, "sites in no window: 100 (sites 901-1000 after the last window)\n"},
      {{"--size", "200", "--step", "150"},
       "sites in no window: 50 (sites 951-1000 after the last window)\n"},
      {{"--size", "999"}, "sites in no window: 1 (site 1000 after the last window)\n"},
      {{"--size", "100", "--step", "300"},
       "sites in no window: 600 (the 200 sites between the end of each window and the start of "
       "the next)\n"},
      {{"--size", "100", "--step", "250"},
       "sites in no window: 600 (the 150 sites between the end of each window and the start of "
       "the next, and sites 851-1000 after the last window)\n"},
      {{"--size", "250"}, "sites in no window: 0\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"windows", "aln.fasta", "--splits", "splits"};
    args.insert(args.end(), c.window.begin(), c.window.end());
    const RunResult r = flatrank_test::run_program(
        args, {{"aln.fasta", infile_as_fasta(infile_prefix(source_file("example/infile"), 1000))},
               {"splits", kWindowSplits}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(output(r, "flatrank.log").find(c.line), std::string::npos)
        << output(r, "flatrank.log");
  }
}

// Each piece's log holds its own windows' tallies; merge tallies the
// joined table again, as the single run does.
TEST(WindowsCommand, MergedPiecesSummariseTheirWindowsAsOneRun) {
  const std::vector<ScratchFile> inputs = {
      {"aln.fasta", infile_as_fasta(infile_prefix(source_file("example/infile"), 6000))},
      {"tree.nwk", source_file("example/tree-swapped.nwk")}};
  const std::vector<std::string> base = {"windows", "aln.fasta", "--tree", "tree.nwk", "--nni",
                                         "--size",  "25",        "--step", "200"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const RunResult whole = flatrank_test::run_program(with({"--prefix", "whole"}), inputs);
  const RunResult a =
      flatrank_test::run_program(with({"--region", "1-3000", "--prefix", "a"}), inputs);
  const RunResult b =
      flatrank_test::run_program(with({"--region", "3001-6000", "--prefix", "b"}), inputs);
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<ScratchFile> pieces = inputs;
  for (const RunResult *r : {&a, &b})
    for (const auto &f : r->files)
      if (f.first.rfind("a.", 0) == 0 || f.first.rfind("b.", 0) == 0)
        pieces.push_back({f.first, f.second});
  const RunResult merged = flatrank_test::run_program({"merge", "a", "b", "--prefix", "m"}, pieces);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(output(merged, "m.scores.tsv"), output(whole, "whole.scores.tsv"));
  auto summary = [](const std::string &log) {
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("edge ", 0) == 0 || line.rfind("warning: ", 0) == 0 ||
          line.rfind("windows with fewer", 0) == 0)
        lines += line + "\n";
    return lines;
  };
  const std::string expected = summary(output(whole, "whole.log"));
  // Windows of 25 sites have few variable sites, and the swapped tree's
  // edges lose some: both kinds of line are there to compare.
  EXPECT_NE(expected.find(" of 30 windows with fewer than 20 variable sites"), std::string::npos)
      << expected;
  EXPECT_NE(expected.find("edge 1: t1,t3: the tree split wins "), std::string::npos) << expected;
  EXPECT_NE(summary(output(a, "a.log")), expected);
  EXPECT_EQ(summary(output(merged, "m.log")), expected);
}

}  // namespace
