// The whole procedure on simulated alignments: known trees recovered, the
// same result for a seed on any number of threads, support, and the
// inputs it refuses.
#include "tree.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <random>
#include <set>

#include "tree_fixture.h"

namespace {

// The nontrivial splits of a tree record, each the side without taxon 0.
std::set<std::set<int>> record_splits(const struct tree &t, int taxa) {
  std::vector<std::set<int>> below((size_t)t.nodes);
  for (int v = t.nodes - 1; v >= 0; v--) {  // children follow their parents
    if (t.node[v].taxon >= 0) below[(size_t)v].insert(t.node[v].taxon);
    if (t.node[v].parent >= 0)
      below[(size_t)t.node[v].parent].insert(below[(size_t)v].begin(), below[(size_t)v].end());
  }
  std::set<std::set<int>> out;
  for (int v = 0; v < t.nodes; v++) {
    std::set<int> side = below[(size_t)v];
    if (side.count(0)) {
      std::set<int> rest;
      for (int x = 0; x < taxa; x++)
        if (!side.count(x)) rest.insert(x);
      side = rest;
    }
    if (side.size() > 1 && (int)side.size() < taxa - 1) out.insert(side);
  }
  return out;
}

tree_settings settings(int bootstrap, int threads) {
  return {{4, 0, WEIGHT_POWER, STATISTIC_SVD}, 0, 7, bootstrap, 1, threads, nullptr, nullptr,
          0, 0, 0, 0};
}

TEST(QuartetTree, RecoversKnownTreesFromSimulatedData) {
  struct Case {
    const char *fixture;
    std::set<std::set<int>> splits;  // of the tree the fixture was simulated on
  };
  const Case cases[] = {
      {"caterpillar8.infile",
       {{6, 7}, {5, 6, 7}, {4, 5, 6, 7}, {3, 4, 5, 6, 7}, {2, 3, 4, 5, 6, 7}}},
      {"balanced8.infile", {{2, 3}, {4, 5}, {6, 7}, {4, 5, 6, 7}, {2, 3, 4, 5, 6, 7}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    PatternTable t = read_fixture(c.fixture);
    const pattern_view v = t.view();
    tree_result r;
    char message[256];
    const tree_settings s = settings(0, 1);
    ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s, &r, message, sizeof message));
    EXPECT_EQ(c.splits, record_splits(r.tree, 8));
    EXPECT_EQ(5, r.edges);
    EXPECT_EQ(70, r.quartets_used);
    EXPECT_EQ(nullptr, r.support);
    free_tree_result(&r);
  }
}

// The quartets around the growing tree (what "all" takes above five
// million) on trees large enough that they are a small share of all:
// the known tree, far fewer quartets, and the same tree and support on
// any number of threads.
struct LocalCase {
  const char *fixture;
  int taxa;
  int block;  // 0: a caterpillar of the taxa in order; else balanced, smallest clade
};

// One test per tree, so that the two run side by side.
class LocalQuartets : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalQuartets, RecoverKnownTrees) {
  const LocalCase c = GetParam();
  SCOPED_TRACE(c.fixture);
  std::set<std::set<int>> splits;  // of the tree the fixture was simulated on
  for (int k = 2; c.block == 0 && k <= c.taxa - 2; k++) {
    std::set<int> side;
    for (int x = k; x < c.taxa; x++) side.insert(x);
    splits.insert(side);
  }
  for (int size = c.block; c.block > 0 && size < c.taxa; size *= 2)
    for (int from = size; from < c.taxa; from += size) {  // the clades without taxon 0
      std::set<int> side;
      for (int x = from; x < from + size; x++) side.insert(x);
      splits.insert(side);
    }
  for (int size = c.block; c.block > 0 && size < c.taxa / 2; size *= 2) {  // and those with it
    std::set<int> side;
    for (int x = size; x < c.taxa; x++) side.insert(x);
    splits.insert(side);
  }
  PatternTable t = read_fixture(c.fixture);
  const pattern_view v = t.view();
  tree_result one, three;
  tree_settings s1 = settings(4, 1), s3 = settings(4, 3);
  s1.local = s3.local = 1;
  char message[256];
  ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s1, &one, message, sizeof message));
  ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s3, &three, message, sizeof message));
  EXPECT_EQ(1, one.local);
  EXPECT_EQ(splits, record_splits(one.tree, c.taxa));
  EXPECT_EQ(record_splits(one.tree, c.taxa), record_splits(three.tree, c.taxa));
  EXPECT_LT(one.quartets_used * 4, one.quartets_possible);
  EXPECT_EQ(one.quartets_used, three.quartets_used);
  for (int e = 1; e <= one.edges; e++) EXPECT_EQ(one.support[e], three.support[e]);
  free_tree_result(&one);
  free_tree_result(&three);
}

INSTANTIATE_TEST_SUITE_P(QuartetTree, LocalQuartets,
                         ::testing::Values(LocalCase{"caterpillar24.infile", 24, 0},
                                           LocalCase{"balanced32.infile", 32, 2}));

void count_tree(void *arg) { ++*(int *)arg; }

TEST(QuartetTree, SameResultForASeedOnAnyNumberOfThreads) {
  PatternTable t = read_fixture("caterpillar8.infile");
  const pattern_view v = t.view();
  char message[256];
  tree_result one, three;
  tree_settings s1 = settings(12, 1), s3 = settings(12, 3);
  int trees1 = 0, trees3 = 0;  // the tree and its 12 replicates, for progress
  s1.tree_done = s3.tree_done = count_tree;
  s1.tree_done_arg = &trees1;
  s3.tree_done_arg = &trees3;
  ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s1, &one, message, sizeof message));
  ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s3, &three, message, sizeof message));
  EXPECT_EQ(13, trees1);
  EXPECT_EQ(13, trees3);
  ASSERT_EQ(one.tree.nodes, three.tree.nodes);
  for (int i = 0; i < one.tree.nodes; i++) {
    EXPECT_EQ(one.tree.node[i].parent, three.tree.node[i].parent);
    EXPECT_EQ(one.tree.node[i].taxon, three.tree.node[i].taxon);
    EXPECT_EQ(one.tree.node[i].edge, three.tree.node[i].edge);
  }
  for (int e = 1; e <= one.edges; e++) {
    EXPECT_EQ(one.support[e], three.support[e]);
    EXPECT_GE(one.support[e], 0.5);  // 400 sites along clear branches
  }
  free_tree_result(&one);
  free_tree_result(&three);
}

TEST(QuartetTree, SupportLabelsOnInternalEdges) {
  tree_result r{};
  r.edges = 2;
  double support[3] = {0.0, 1.0, 0.25};
  r.support = support;
  char **labels = support_labels(&r);
  ASSERT_NE(nullptr, labels);
  EXPECT_EQ(nullptr, labels[0]);
  EXPECT_STREQ("1.00", labels[1]);
  EXPECT_STREQ("0.25", labels[2]);
  free_support_labels(labels, r.edges);
  r.support = nullptr;
  EXPECT_EQ(nullptr, support_labels(&r));
}

TEST(QuartetTree, RefusesInputItCannotUse) {
  struct Case {
    int taxa;
    int rank;
    int sites;  // count of each pattern
    const char *message;
  };
  const Case cases[] = {
      {3, 4, 1, "a tree needs at least 4 taxa; the alignment has 3"},
      {1, 4, 1, "a tree needs at least 4 taxa; the alignment has 1"},
      {5, 4, 0, "no site is free of gaps and undetermined bases"},
      {5, 0, 1, "the rank must be from 1 to 15 for the 16 x 16 quartet flattenings; got 0"},
      {5, 16, 1, "the rank must be from 1 to 15 for the 16 x 16 quartet flattenings; got 16"},
  };
  for (const Case &c : cases) {
    PatternTable t = table_of(c.taxa, {{std::string((size_t)c.taxa, 'A'), c.sites},
                                       {std::string((size_t)c.taxa, 'C'), c.sites}});
    const pattern_view v = t.view();
    tree_settings s = settings(0, 1);
    s.scoring.rank = c.rank;
    tree_result r;
    char message[256] = "";
    EXPECT_EQ(0, build_quartet_tree(&v, t.counts.data(), &s, &r, message, sizeof message));
    EXPECT_STREQ(c.message, message);
    EXPECT_EQ(nullptr, r.tree.node);
  }
}

}  // namespace

namespace {

TEST(QuartetTree, FromAnAlignmentOfTheFrontEnd) {
  // The rows of the fixture with a gap, through the driver's tables:
  // one site fewer, and the same tree as from the whole pattern table.
  PatternTable t = read_fixture("balanced8.infile");
  std::ifstream in(std::string(FLATRANK_SOURCE_DIR) + "/tests/tree/data/balanced8.infile");
  int taxa = 0, sites = 0;
  in >> taxa >> sites;
  std::vector<std::string> names((size_t)taxa), seqs((size_t)taxa);
  std::vector<char *> name_ptr, row_ptr;
  for (int i = 0; i < taxa; i++) {
    in >> names[(size_t)i] >> seqs[(size_t)i];
    seqs[(size_t)i][5] = '-';  // a gapped site drops out
    name_ptr.push_back(&names[(size_t)i][0]);
    row_ptr.push_back(&seqs[(size_t)i][0]);
  }
  struct alignment aln = {};
  aln.taxa = taxa;
  aln.sites = sites;
  aln.names = name_ptr.data();
  aln.rows = row_ptr.data();
  aln.format = "PHYLIP";
  const tree_settings s = settings(0, 1);
  tree_result from_aln, from_table;
  char message[256];
  ASSERT_EQ(1, build_tree_from_alignment(&aln, &s, &from_aln, message, sizeof message));
  EXPECT_EQ(sites - 1, from_aln.sites);
  const pattern_view v = t.view();
  ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s, &from_table, message, sizeof message));
  EXPECT_EQ(record_splits(from_table.tree, taxa), record_splits(from_aln.tree, taxa));
  free_tree_result(&from_aln);
  free_tree_result(&from_table);
}

// Taxa along a path: each taxon's sequence its predecessor's with about
// one site in forty changed, so that the quartet a < b < c < d is ab|cd
// and the tree is the caterpillar of the taxa in order.
PatternTable path_of_taxa(int taxa, int sites) {
  std::mt19937 gen(11);
  PatternTable t;
  t.taxa = taxa;
  t.counts.assign((size_t)sites, 1);
  std::vector<unsigned char> row((size_t)sites);
  for (unsigned char &c : row) c = (unsigned char)(gen() % 4);
  for (int x = 0; x < taxa; x++) {
    for (unsigned char &c : row)
      if (gen() % 40 == 0) c = (unsigned char)((c + 1 + gen() % 3) % 4);
    t.rows.push_back(row);
  }
  return t;
}

TEST(QuartetTree, DefaultChoiceOfQuartetsByTheirNumber) {
  // All quartets up to 200,000 (48 taxa), those around the growing tree
  // above; the log says which and why, and --quartets all keeps all of
  // them to five million without a word.
  struct Case {
    int taxa, all;
    int local;
    const char *line;  // expected in the log, or null for no choice named
  };
  const Case cases[] = {
      {8, 0, 0, "quartets chosen: all, since they are no more than the 200000 evaluated by "
                "default (about 48 taxa; the quartets around the growing tree above)\n"},
      {8, 1, 0, nullptr},
      {49, 0, 1, "of its edges, since all of them exceed the 200000 evaluated by default: from 30 "
                 "taxa up they were as accurate as all quartets on the benchmark of the choice"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.taxa + c.all);
    PatternTable t = path_of_taxa(c.taxa, 1000);
    const pattern_view v = t.view();
    tree_settings s = settings(0, 2);
    s.all = c.all;
    tree_result r;
    char message[256];
    ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s, &r, message, sizeof message));
    EXPECT_EQ(c.local, r.local);
    std::set<std::set<int>> splits;
    for (int k = 2; k <= c.taxa - 2; k++) {
      std::set<int> side;
      for (int x = k; x < c.taxa; x++) side.insert(x);
      splits.insert(side);
    }
    EXPECT_EQ(splits, record_splits(r.tree, c.taxa));
    char *text = nullptr;
    size_t size = 0;
    FILE *log = open_memstream(&text, &size);
    write_tree_log(log, &s, &r, nullptr);
    fclose(log);
    if (c.line)
      EXPECT_NE(nullptr, strstr(text, c.line)) << text;
    else
      EXPECT_EQ(nullptr, strstr(text, "quartets chosen")) << text;
    free(text);
    free_tree_result(&r);
  }
}

TEST(QuartetTree, LogSaysWhyQuartetsWereDrawn) {
  struct Case {
    long quartets;
    const char *line;  // expected in the log
  };
  const Case cases[] = {
      {30, "quartets evaluated: 30\nquartets drawn: 30 of 70 with seed 7, as --quartets asked\n"},
      {0, "quartets possible: 70\nquartets evaluated: 70\nquartets chosen: all, since they are "
          "no more than the 200000 evaluated by default (about 48 taxa; the quartets around the "
          "growing tree above)\nsites used by the median quartet: 400 of 400\nsearch: 4 starts"},
      {70, "quartets evaluated: 70\nsites used by the median quartet"},
  };
  PatternTable t = read_fixture("caterpillar8.infile");
  const pattern_view v = t.view();
  for (const Case &c : cases) {
    tree_settings s = settings(0, 1);
    s.quartets = c.quartets;
    tree_result r;
    char message[256];
    ASSERT_EQ(1, build_quartet_tree(&v, t.counts.data(), &s, &r, message, sizeof message));
    char *text = nullptr;
    size_t size = 0;
    FILE *log = open_memstream(&text, &size);
    write_tree_log(log, &s, &r, nullptr);
    fclose(log);
    EXPECT_NE(nullptr, strstr(text, c.line)) << text;
    free(text);
    free_tree_result(&r);
  }
}

}  // namespace

TEST(QuartetTree, LociVoteOnceEachWhateverTheirSites) {
  // Three loci of 10 sites each hold two sites of ab|cd; a fourth of 47
  // holds fifteen of ac|bd.  Pooled, the sites pick ac|bd; as units of
  // evidence the loci vote three to one for ab|cd.
  const int taxa = 4;
  std::vector<std::string> rows(4);
  std::vector<int> locus;
  const auto add = [&](const char *column, int times, int l) {
    for (int k = 0; k < times; k++) {
      for (int t = 0; t < taxa; t++) rows[(size_t)t] += column[t];
      locus.push_back(l);
    }
  };
  const auto constant = [&](int times, int l) {
    for (const char *c : {"AAAA", "GGGG", "CCCC", "TTTT"}) add(c, times, l);
  };
  for (int l = 0; l < 3; l++) {
    add(l == 1 ? "GGTT" : "AACC", 2, l);
    constant(2, l);
  }
  for (const char *c : {"ACAC", "GTGT", "CACA", "TGTG", "AGAG"}) add(c, 3, 3);
  constant(8, 3);
  std::vector<std::vector<unsigned char>> codes(4);
  std::vector<const unsigned char *> row_ptr;
  for (int t = 0; t < taxa; t++) {
    for (const char c : rows[(size_t)t]) codes[(size_t)t].push_back(c == 'A' ? 0 : c == 'G' ? 1 : c == 'C' ? 2 : 3);
    row_ptr.push_back(codes[(size_t)t].data());
  }
  struct Case {
    int loci;
    std::set<int> side;  // of the internal edge, without taxon 0
  };
  const Case cases[] = {{0, {1, 3}}, {4, {2, 3}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.loci);
    const tree_input in = {taxa, (long)locus.size(), row_ptr.data(), c.loci,
                           c.loci ? locus.data() : nullptr, 0, nullptr};
    const tree_settings s = settings(0, 1);
    tree_result r;
    char message[256];
    ASSERT_EQ(1, build_tree(&in, &s, &r, message, sizeof message)) << message;
    const std::set<std::set<int>> splits = record_splits(r.tree, taxa);
    EXPECT_EQ(1u, splits.size());
    EXPECT_TRUE(splits.count(c.side));
    free_tree_result(&r);
  }
}
