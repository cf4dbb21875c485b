// flatrank windows: one row per window with the classic window run's
// scores, NA where a window has too few gap-free sites, and the table that
// maps the score columns to their splits.
#include <gtest/gtest.h>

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

const char kSplits[] = "t1 t2\nt1,t3\nt5 t6 t7 t8\n";
const char *const kClassicSplits[] = {"1\n2 1 2\n", "1\n2 1 3\n", "1\n4 5 6 7 8\n"};

TEST(WindowsCommand, RowsLineUpWithPositionsAndScoreAsTheClassicRun) {
  const std::string infile = gapped_infile();
  const RunResult r =
      flatrank_test::run_program({"windows", "aln.fasta", "--splits", "splits", "--size", "200",
                                  "--step", "100", "--min-sites", "150"},
                                 {{"aln.fasta", infile_as_fasta(infile)}, {"splits", kSplits}});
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
    SCOPED_TRACE(kSplits);
    std::vector<std::string> scored;
    for (const std::string &cell : column(t, t[0][4 + s]))
      if (cell != "NA") scored.push_back(cell);
    EXPECT_EQ(scored,
              classic_scores(infile, kClassicSplits[s], {"-s", "-w200", "-o100", "-m150"}, true));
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
      {{"aln.fasta", infile_as_fasta(gapped_infile())}, {"splits", kSplits}});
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

}  // namespace
