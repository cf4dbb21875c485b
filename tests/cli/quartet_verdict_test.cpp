// score and windows --statistic robust: the quartets around each edge, their
// shares and winner last in the tables, and the log and the verdict where
// they and the SVD score disagree.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

double jc_probability(int start, int end, double t) {
  const double e = exp(-4.0 / 3.0 * t);
  return start == end ? 0.25 + 0.75 * e : 0.25 - 0.25 * e;
}

// Four taxa along ((a,b),(c,d)) with short tips a and c, long tips b and d
// and a short internal edge, half the sites invariable and half at twice
// the mean rate, each pattern as often as expected in 100,000 sites: the
// SVD score at rank 4 joins the short tips, the robust statistic keeps the
// true split.
std::string rate_mixture_fasta() {
  const char *bases = "AGCT";
  std::string rows[4];
  for (int cell = 0; cell < 256; cell++) {
    const int x[4] = {cell >> 6, (cell >> 4) & 3, (cell >> 2) & 3, cell & 3};
    const double len[4] = {0.1, 0.3, 0.1, 0.3};
    double f = 0.0;
    for (const double rate : {0.0, 2.0})
      for (int u = 0; u < 4; u++)
        for (int v = 0; v < 4; v++)
          f += 0.5 * 0.25 * jc_probability(u, x[0], rate * len[0]) *
               jc_probability(u, x[1], rate * len[1]) * jc_probability(u, v, rate * 0.05) *
               jc_probability(v, x[2], rate * len[2]) * jc_probability(v, x[3], rate * len[3]);
    for (long n = lround(f * 100000); n > 0; n--)
      for (int t = 0; t < 4; t++) rows[t] += bases[x[t]];
  }
  return ">a\n" + rows[0] + "\n>b\n" + rows[1] + "\n>c\n" + rows[2] + "\n>d\n" + rows[3] + "\n";
}

TEST(EdgeQuartets, TheTwoStatisticsDisagreeWhereRatesVary) {
  const RunResult r = flatrank_test::run_program(
      {"score", "aln.fa", "--tree", "tree.nwk", "--nni", "--statistic", "robust"},
      {{"aln.fa", rate_mixture_fasta()}, {"tree.nwk", "((a,b),(c,d));\n"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
  const std::vector<std::string> last = {"q1", "q2", "q3", "quartets", "robust_winner"};
  EXPECT_EQ(std::vector<std::string>(t[0].end() - 5, t[0].end()), last);
  ASSERT_EQ(t.size(), 4u);
  // The edge's one quartet picks the tree split; the SVD score an interchange.
  EXPECT_NE(column(t, "winner")[0], "tree");
  EXPECT_EQ(column(t, "robust_winner")[0], "tree");
  EXPECT_EQ(atof(column(t, "q1")[0].c_str()), 1.0);
  EXPECT_EQ(column(t, "quartets")[0], "1");
  for (size_t i = 1; i < 3; i++)
    for (const std::string &c : last) EXPECT_EQ(column(t, c)[i], "NA") << c;
  const std::string log = output(r, "flatrank.log");
  EXPECT_NE(log.find("\nedge 1: c,d: the SVD score's winner is alt"), std::string::npos) << log;
  EXPECT_NE(log.find("the quartets' is tree: q1 1.000, q2 0.000, q3 0.000 of 1 quartets\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nedges whose two statistics disagree: 1\n"), std::string::npos) << log;
  EXPECT_NE(r.err.find("verdict: 1 of 1 edges contradicted by the data\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; by the quartets around it tree wins (q1 1.000"), std::string::npos)
      << r.err;
}

TEST(EdgeQuartets, SharesOfEveryQuartetAroundEachEdge) {
  // The example with t2 and t3 swapped: on edges of 8 taxa every quartet
  // around an edge is taken, the shares add up to 1, the winner is the
  // largest, and the two statistics agree that the swapped edges lose.
  const std::vector<ScratchFile> files = {
      {"aln.fa", infile_as_fasta(infile_prefix(source_file("example/infile"), 4000))},
      {"tree.nwk", source_file("example/tree-swapped.nwk")}};
  const RunResult r = flatrank_test::run_program(
      {"score", "aln.fa", "--tree", "tree.nwk", "--nni", "--statistic", "robust"}, files);
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
  const std::vector<std::string> role = column(t, "role"), taxa = column(t, "taxa"),
                                 winner = column(t, "winner"), q1 = column(t, "q1"),
                                 q2 = column(t, "q2"), q3 = column(t, "q3"),
                                 quartets = column(t, "quartets"),
                                 robust = column(t, "robust_winner");
  for (size_t i = 0; i < role.size(); i++) {
    if (role[i] != "tree") continue;
    SCOPED_TRACE(taxa[i]);
    const double s[3] = {atof(q1[i].c_str()), atof(q2[i].c_str()), atof(q3[i].c_str())};
    EXPECT_NEAR(s[0] + s[1] + s[2], 1.0, 1e-12);
    const int best = s[0] >= s[1] && s[0] >= s[2] ? 0 : s[1] >= s[2] ? 1 : 2;
    EXPECT_EQ(robust[i], best == 0 ? "tree" : best == 1 ? "alt1" : "alt2");
    EXPECT_EQ(robust[i] == "tree", winner[i] == "tree");
    // Subtrees of 1, 1, 2 and 4 taxa, or 1, 1, 1 and 5, or 2, 2, 2 and 2.
    EXPECT_TRUE(quartets[i] == "8" || quartets[i] == "5" || quartets[i] == "16") << quartets[i];
  }
  EXPECT_EQ(output(r, "flatrank.log").find("\nedges whose two statistics disagree: 0\n") !=
                std::string::npos,
            true);

  // The same per window, with each edge's tally in the log.
  const RunResult w = flatrank_test::run_program(
      {"windows", "aln.fa", "--tree", "tree.nwk", "--nni", "--statistic", "robust", "--size",
       "2000"},
      files);
  ASSERT_EQ(w.status, 0) << w.err;
  const Table wt = parse_tsv(output(w, "flatrank.scores.tsv"));
  EXPECT_EQ(wt[0].back(), "t7,t8:robust_winner");
  for (const std::string &c : column(wt, "t1,t3:robust_winner")) EXPECT_NE(c, "tree");
  const std::string log = output(w, "flatrank.log");
  EXPECT_NE(log.find("\nedge 1 quartets: t1,t3: by the quartets around it the tree split wins 0, "
                     "loses 2"),
            std::string::npos)
      << log;
  EXPECT_NE(w.err.find("(t1,t3): the tree split wins 0 of 2 windows, 0 of 2 by the quartets"),
            std::string::npos)
      << w.err;
}

TEST(EdgeQuartets, TheStatisticNeedsTheInterchanges) {
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"score", "aln.fa", "--tree", "tree.nwk", "--statistic", "robust"}, "--nni"},
      {{"windows", "aln.fa", "--tree", "tree.nwk", "--size", "100", "--statistic", "robust"},
       "--nni"},
      {{"score", "aln.fa", "--tree", "tree.nwk", "--nni", "--statistic", "tail"}, "tail"},
  };
  for (const auto &c : cases) {
    const RunResult r = flatrank_test::run_program(
        c.args, {{"aln.fa", rate_mixture_fasta()}, {"tree.nwk", "((a,b),(c,d));\n"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(output(r, "flatrank.scores.tsv"), "");
  }
}

}  // namespace
