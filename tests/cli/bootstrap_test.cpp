// --bootstrap of score and windows: numbers fixed by the seed and the
// stretch, never by the order of the work; intervals that close on the
// score as sites grow; support that tells a known tree's edges from wrong
// ones; blocks that follow linked sites.
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

const char kEightTaxaTree[] = "(((t1,t2),(t3,t4)),((t5,t6),(t7,t8)));\n";
// t2 and t3 swapped: the edges {t1,t3} and {t2,t4} are wrong.
const char kWrongTree[] = "(((t1,t3),(t2,t4)),((t5,t6),(t7,t8)));\n";

std::string example_infile() { return source_file("example/infile"); }

RunResult run_with_infile(const std::vector<std::string> &args, const std::string &infile,
                          const std::string &splits = source_file("example/splitsfile"),
                          const std::string &tree = kEightTaxaTree) {
  return flatrank_test::run_program(args,
                                    {{"infile", infile}, {"splits", splits}, {"tree.nwk", tree}});
}

Table scores_of(const RunResult &r) { return parse_tsv(output(r, "flatrank.scores.tsv")); }

double number(const std::string &cell) { return atof(cell.c_str()); }

// Each site of infile written k times in a row: neighbours that are linked.
std::string repeat_sites(const std::string &infile, int k) {
  std::istringstream in(infile);
  int taxa = 0, sites = 0;
  in >> taxa >> sites;
  std::string out = std::to_string(taxa) + " " + std::to_string(sites * k) + "\n", name, row;
  for (int i = 0; i < taxa && in >> name >> row; i++) {
    out += name + " ";
    for (const char c : row) out += std::string((size_t)k, c);
    out += "\n";
  }
  return out;
}

// The row of each split in a score table, by its taxa.
std::map<std::string, std::vector<std::string>> rows_by_taxa(const Table &t) {
  std::map<std::string, std::vector<std::string>> rows;
  for (size_t r = 1; r < t.size(); r++) {
    std::vector<std::string> cells;
    for (size_t c = 0; c < t[0].size(); c++) cells.push_back(t[r][c]);
    rows[t[r][1]] = cells;
  }
  return rows;
}

size_t column_of(const Table &t, const std::string &name) {
  for (size_t c = 0; c < t[0].size(); c++)
    if (t[0][c] == name) return c;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

TEST(Bootstrap, FixedSeedReproducesAndLeavesTheScoresAsTheyAre) {
  const std::string infile = infile_prefix(example_infile(), 4000);
  const std::vector<std::vector<std::string>> commands = {
      {"score", "infile", "--tree", "tree.nwk", "--nni"},
      {"windows", "infile", "--tree", "tree.nwk", "--nni", "--size", "1000", "--step", "500"},
      {"score", "infile", "--splits", "splits"},
  };
  for (const std::vector<std::string> &command : commands) {
    SCOPED_TRACE(command[0] + " " + command[2]);
    std::vector<std::string> boot = command;
    boot.insert(boot.end(), {"--bootstrap", "20", "--seed", "3"});
    const RunResult plain = run_with_infile(command, infile);
    const RunResult a = run_with_infile(boot, infile);
    const RunResult b = run_with_infile(boot, infile);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(output(a, "flatrank.scores.tsv"), output(b, "flatrank.scores.tsv"));
    // Every column without the bootstrap stays as it was, in its place:
    // the bootstrap's columns come after them, and only the edges' margin
    // and winner columns, added last, after those.
    const Table p = scores_of(plain), t = scores_of(a);
    ASSERT_EQ(p.size(), t.size());
    const size_t shifts = (size_t)std::count_if(t[0].begin(), t[0].end(), [](const std::string &h) {
      return h.size() >= 10 && h.compare(h.size() - 10, 10, "boot_shift") == 0;
    });
    for (size_t c = 0; c < p[0].size(); c++) {
      const bool last = p[0][c].find("winner") != std::string::npos ||
                        p[0][c].find(":margin") != std::string::npos;
      const size_t at = last ? t[0].size() - shifts - p[0].size() + c : c;
      for (size_t r = 0; r < t.size(); r++) EXPECT_EQ(p[r][c], t[r][at]) << p[0][c];
    }
    boot.back() = "4";
    EXPECT_NE(output(a, "flatrank.scores.tsv"),
              output(run_with_infile(boot, infile), "flatrank.scores.tsv"));
  }
}

TEST(Bootstrap, TheTablesColumns) {
  const std::string infile = infile_prefix(example_infile(), 2000);
  const RunResult s = run_with_infile(
      {"score", "infile", "--tree", "tree.nwk", "--nni", "--bootstrap", "5"}, infile);
  ASSERT_EQ(s.status, 0) << s.err;
  const Table t = scores_of(s);
  EXPECT_EQ(std::vector<std::string>(t[0].begin() + 9, t[0].end()),
            (std::vector<std::string>{"margin", "boot_mean", "boot_sd", "boot_low", "boot_high",
                                      "support", "winner", "boot_shift"}));
  // Support on tree rows only; the interval lies around the score, the
  // replicates' mean moved back by their shift.
  for (size_t r = 1; r < t.size(); r++) {
    EXPECT_EQ(t[r][14] == "NA", t[r][8] == "alternative") << t[r][1];
    EXPECT_NEAR(number(t[r][10]) - number(t[r][16]), number(t[r][6]), 2e-15) << t[r][1];
  }
  const RunResult w = run_with_infile({"windows", "infile", "--splits", "splits", "--size", "1000",
                                       "--bootstrap", "5", "--block", "10"},
                                      infile, "t1 t2\nt1 t3\n");
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(scores_of(w)[0], (std::vector<std::string>{"start", "end", "sites", "constant", "t1,t2",
                                                       "t1,t3", "t1,t2:boot_low", "t1,t2:boot_high",
                                                       "t1,t3:boot_low", "t1,t3:boot_high",
                                                       "t1,t2:boot_shift", "t1,t3:boot_shift"}));
  const std::string log = output(w, "flatrank.log");
  for (const char *line : {"bootstrap replicates: 5\n", "seed: 1\n", "block: 10\n",
                           "bootstrap shift: median "})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Bootstrap, ReplicatesDependOnTheStretchNotOnTheOrderOfWork) {
  const std::string infile = infile_prefix(example_infile(), 6000);
  const std::vector<std::string> boot = {"--bootstrap", "10", "--seed", "11", "--block", "3"};
  auto windows = [&](const char *step) {
    std::vector<std::string> args = {"windows", "infile", "--tree", "tree.nwk", "--nni",
                                     "--size",  "2000",   "--step", step};
    args.insert(args.end(), boot.begin(), boot.end());
    const RunResult r = run_with_infile(args, infile);
    EXPECT_EQ(r.status, 0) << r.err;
    return scores_of(r);
  };
  // Windows at sites 1, 2001 and 4001 are rows 1, 3, 5 of one run and
  // rows 1, 2, 3 of the other.
  const Table dense = windows("1000"), apart = windows("2000");
  ASSERT_EQ(dense.size(), 6u);
  ASSERT_EQ(apart.size(), 4u);
  EXPECT_EQ(dense[0], apart[0]);
  for (size_t k = 0; k < 3; k++) EXPECT_EQ(dense[1 + 2 * k], apart[1 + k]) << "window " << k;

  // The first window is scored as the alignment of its sites alone, and
  // a split's replicates do not depend on the other splits scored.
  std::vector<std::string> args = {"score", "infile", "--splits", "splits"};
  args.insert(args.end(), boot.begin(), boot.end());
  const RunResult alone =
      run_with_infile(args, infile_prefix(example_infile(), 2000), "t3 t4\nt1 t2 t3\n");
  ASSERT_EQ(alone.status, 0) << alone.err;
  const Table single = scores_of(alone);
  const auto rows = rows_by_taxa(single);
  for (const char *taxa : {"t3,t4", "t1,t2,t3"}) {
    SCOPED_TRACE(taxa);
    for (const std::string bound : {"boot_low", "boot_high"})
      EXPECT_EQ(rows.at(taxa)[column_of(single, bound)],
                dense[1][column_of(dense, std::string(taxa) + ":" + bound)]);
  }
}

TEST(Bootstrap, TheReplicateMeanClosesOnTheScoreAsSitesGrow) {
  // Mean distance of boot_mean from the score over the example_infile's eleven
  // splits; it falls about as 1 / sqrt(sites).
  std::vector<double> distance;
  for (const int sites : {1000, 4000, 16000}) {
    const RunResult r =
        run_with_infile({"score", "infile", "--splits", "splits", "--bootstrap", "30"},
                        infile_prefix(example_infile(), sites));
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = scores_of(r);
    double sum = 0.0;
    for (size_t row = 1; row < t.size(); row++) sum += fabs(number(t[row][7]) - number(t[row][6]));
    distance.push_back(sum / (double)(t.size() - 1));
  }
  EXPECT_LT(distance[1], 0.7 * distance[0]);
  EXPECT_LT(distance[2], 0.7 * distance[1]);
  EXPECT_LT(distance[2], 0.01);
}

TEST(Bootstrap, AKnownTreesEdgesAreSupportedAndWrongEdgesAreNot) {
  struct Case {
    const char *tree;
    std::map<std::string, bool> right; /* each edge's split: in the tree the data came from */
  };
  const Case cases[] = {
      {kEightTaxaTree,
       {{"t1,t2", true}, {"t3,t4", true}, {"t5,t6", true}, {"t7,t8", true}, {"t5,t6,t7,t8", true}}},
      {kWrongTree,
       {{"t1,t3", false},
        {"t2,t4", false},
        {"t5,t6", true},
        {"t7,t8", true},
        {"t5,t6,t7,t8", true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tree);
    const RunResult r =
        run_with_infile({"score", "infile", "--tree", "tree.nwk", "--nni", "--bootstrap", "40"},
                        example_infile(), "", c.tree);
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = scores_of(r);
    int edges = 0;
    for (size_t row = 1; row < t.size(); row++) {
      if (t[row][8] != "tree") continue;
      edges++;
      const double support = number(t[row][14]);
      if (c.right.at(t[row][1]))
        EXPECT_GE(support, 0.95) << t[row][1];
      else
        EXPECT_LE(support, 0.05) << t[row][1];
    }
    EXPECT_EQ(edges, 5);
  }
}

// The scored tree's labels: one number that tree viewers read (the
// support by default) or all three; a label the run has no numbers for is
// refused.
TEST(Bootstrap, TheScoredTreeCarriesTheSupport) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<int> columns;  // of the score table, joined by '/'
  };
  const Case cases[] = {
      {{}, {14}}, {{"--labels", "support"}, {14}}, {{"--labels", "margin"}, {9}},
      {{"--labels", "all"}, {6, 9, 14}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"score", "infile", "--tree", "tree.nwk", "--nni",
                                     "--bootstrap", "10"};
    args.insert(args.end(), c.labels.begin(), c.labels.end());
    SCOPED_TRACE(c.labels.empty() ? "default" : c.labels[1]);
    const RunResult r = run_with_infile(args, infile_prefix(example_infile(), 3000), "", kWrongTree);
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = scores_of(r);
    const std::string tree = output(r, "flatrank.scored.nwk");
    for (size_t row = 1; row < t.size(); row++) {
      if (t[row][8] != "tree") continue;
      std::string label;
      for (const int column : c.columns) label += (label.empty() ? "" : "/") + t[row][column];
      // The whole label: what follows it is no part of a number.
      size_t at = tree.find(")" + label);
      while (at != std::string::npos && strchr("0123456789./", tree[at + 1 + label.size()]))
        at = tree.find(")" + label, at + 1);
      EXPECT_NE(at, std::string::npos) << label << " in " << tree;
    }
  }
  const RunResult refused = run_with_infile(
      {"score", "infile", "--tree", "tree.nwk", "--nni", "--labels", "support"},
      infile_prefix(example_infile(), 3000), "", kWrongTree);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "flatrank score: --labels support needs the supports of --nni --bootstrap\n");
}

TEST(Bootstrap, BlocksFollowLinkedSites) {
  // Every site written ten times: single sites see ten times the sites
  // that there are and understate the spread about threefold; blocks of
  // ten draw the real sites.
  const std::string linked = repeat_sites(infile_prefix(example_infile(), 1000), 10);
  auto table = [&](const char *block) {
    const RunResult r = run_with_infile(
        {"score", "infile", "--splits", "splits", "--bootstrap", "30", "--block", block}, linked);
    EXPECT_EQ(r.status, 0) << r.err;
    return scores_of(r);
  };
  const Table sites = table("1"), blocks = table("10"), whole = table("10000");
  for (size_t row = 1; row < sites.size(); row++) {
    SCOPED_TRACE(sites[row][1]);
    EXPECT_GT(number(blocks[row][8]), 2.0 * number(sites[row][8]));
    // One block of every site: each replicate is the alignment itself.
    EXPECT_EQ(whole[row][8], "0.000000000000000");
    EXPECT_EQ(whole[row][9], whole[row][6]);
    EXPECT_EQ(whole[row][10], whole[row][6]);
  }
}

TEST(Bootstrap, LociAreDrawnWhole) {
  // Every site written ten times, each ten a locus: the loci draw the
  // real sites, as blocks of ten do; one locus of every site gives the
  // alignment itself.
  const std::string linked = repeat_sites(infile_prefix(example_infile(), 1000), 10);
  std::string tens, one = "all = 1-10000\n";
  for (int k = 0; k < 1000; k++)
    tens += "DNA, l" + std::to_string(k) + " = " + std::to_string(10 * k + 1) + "-" +
            std::to_string(10 * k + 10) + "\n";
  auto table = [&](const std::vector<std::string> &extra, std::string *log) {
    std::vector<std::string> args = {"score", "infile", "--splits", "splits", "--bootstrap", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = flatrank_test::run_program(
        args, {{"infile", linked},
               {"splits", source_file("example/splitsfile")},
               {"tens.txt", tens},
               {"one.txt", one}});
    EXPECT_EQ(r.status, 0) << r.err;
    if (log) *log = output(r, "flatrank.log");
    return scores_of(r);
  };
  std::string log;
  const Table sites = table({}, nullptr), loci = table({"--loci", "tens.txt"}, &log),
              whole = table({"--loci", "one.txt"}, nullptr);
  EXPECT_NE(log.find("loci read: 1000\n"), std::string::npos) << log;
  for (size_t row = 1; row < sites.size(); row++) {
    SCOPED_TRACE(sites[row][1]);
    EXPECT_GT(number(loci[row][8]), 2.0 * number(sites[row][8]));
    EXPECT_EQ(whole[row][8], "0.000000000000000");
    EXPECT_EQ(whole[row][9], whole[row][6]);
  }
}

TEST(Bootstrap, GapsAndWindowsWithoutScores) {
  // t1 gapped over sites 1001 to 2000: those sites leave every replicate,
  // and the window over them is too short to score.
  std::string infile = infile_prefix(example_infile(), 3000);
  const size_t row = infile.find("t1 ") + 3;
  for (size_t s = 1000; s < 2000; s++) infile[row + s] = '-';
  for (const char *block : {"1", "7"}) {
    SCOPED_TRACE(std::string("block ") + block);
    const RunResult s = run_with_infile(
        {"score", "infile", "--tree", "tree.nwk", "--nni", "--bootstrap", "5", "--block", block},
        infile);
    ASSERT_EQ(s.status, 0) << s.err;
    const RunResult w = run_with_infile({"windows", "infile", "--tree", "tree.nwk", "--nni",
                                         "--size", "1000", "--bootstrap", "5", "--block", block},
                                        infile);
    ASSERT_EQ(w.status, 0) << w.err;
    const Table t = scores_of(w);
    ASSERT_EQ(t.size(), 4u);
    for (size_t c = 4; c < t[0].size(); c++) {
      SCOPED_TRACE(t[0][c]);
      EXPECT_EQ(t[2][c], "NA");
      EXPECT_NE(t[1][c], "NA");
      EXPECT_NE(t[3][c], "NA");
    }
  }
}

TEST(Bootstrap, BadOptionsAreRefused) {
  const std::string infile = infile_prefix(example_infile(), 100);
  const std::vector<std::vector<std::string>> cases = {
      {"--seed", "3"},
      {"--block", "10"},
      {"--bootstrap", "1"},
      {"--bootstrap", "0"},
      {"--bootstrap", "x"},
      {"--bootstrap", "5", "--block", "0"},
      {"--bootstrap", "5", "--seed", "-1"},
      {"--bootstrap", "5", "--seed", "18446744073709551616"},
      {"--loci", "splits"},
      {"--bootstrap", "5", "--block", "3", "--loci", "splits"},
  };
  for (const std::vector<std::string> &extra : cases) {
    std::vector<std::string> args = {"score", "infile", "--splits", "splits"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    const RunResult r = run_with_infile(args, infile);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(extra.size() > 2 ? extra[2] : extra[0]), std::string::npos) << r.err;
    EXPECT_EQ(r.files.size(), 3u);
  }
  // A block of no sites is told the whole numbers it may be, in score and tree alike.
  for (const std::vector<std::string> &run :
       {std::vector<std::string>{"score", "infile", "--splits", "splits"},
        std::vector<std::string>{"tree", "infile"}}) {
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--bootstrap", "5", "--block", "0"});
    const RunResult r = run_with_infile(args, infile);
    EXPECT_EQ(r.err.rfind("flatrank " + run[0] + ": --block: Value 0 not in range 1 to " +
                              std::to_string(LONG_MAX) + "\n", 0),
              0u)
        << r.err;
  }
}

}  // namespace
