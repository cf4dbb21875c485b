// Replicate draws of a stretch: fixed by the seed, the stretch and the
// replicate, the same whether kept or drawn again; and the summaries of
// replicate scores that the tables report.
#include "bootstrap.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "flatBinary.h"
#include "flat_fixture.h"

namespace {

// The interval is the replicates' quantiles moved back by their shift
// from the data's score: it lies around the score even where every
// replicate scores above it.
TEST(ReplicateSummary, MeanSdShiftAndTheIntervalAroundTheScore) {
  struct Case {
    std::vector<double> scores;
    double estimate;
    double mean, sd, low, high, shift;
  };
  const Case cases[] = {
      // (B - 1) p = 0.1 and 3.9: a tenth of the way past the first and
      // nine tenths past the fourth order statistic.
      {{5, 1, 4, 2, 3}, 3, 3, sqrt(2.5), 1.1, 4.9, 0},
      {{5, 1, 4, 2, 3}, 0.5, 3, sqrt(2.5), -1.4, 2.4, 2.5},
      {{0, 10}, 6, 5, sqrt(50.0), 1.25, 10.75, -1},
      {{0.5, 0.5, 0.5}, 0.25, 0.5, 0, 0.25, 0.25, 0.25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.scores.size()) + " scores around " + std::to_string(c.estimate));
    struct replicate_summary s;
    summarise_replicates(c.scores.data(), (int)c.scores.size(), c.estimate, &s);
    EXPECT_DOUBLE_EQ(c.mean, s.mean);
    EXPECT_DOUBLE_EQ(c.sd, s.sd);
    EXPECT_DOUBLE_EQ(c.low, s.low);
    EXPECT_DOUBLE_EQ(c.high, s.high);
    EXPECT_DOUBLE_EQ(c.shift, s.shift);
  }
}

TEST(EdgeSupport, ShareOfReplicatesBelowEveryAlternative) {
  const std::vector<double> tree = {0.1, 0.2, 0.3, 0.4};
  const std::vector<double> a = {0.2, 0.1, 0.3, 0.5};  // beaten in 0 and 3; a tie in 2
  const std::vector<double> b = {0.5, 0.5, 0.5, 0.3};  // beaten in 0, 1, 2
  EXPECT_DOUBLE_EQ(0.5, edge_support(tree.data(), {a.data()}, 4));
  EXPECT_DOUBLE_EQ(0.75, edge_support(tree.data(), {b.data()}, 4));
  EXPECT_DOUBLE_EQ(0.25, edge_support(tree.data(), {a.data(), b.data()}, 4));
}

class Draws : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_rank = score_rank;
    score_rank = 2;
    patterns = random_patterns(6, 80, 3);
    patterns.push_back({"ACGTYA", 3});
    load_patterns(6, patterns);
    pack_loaded();
    for (int p = 0; p < loaded()->patterns; p++)
      for (int k = 0; k < loaded()->counter[p]; k++) sites.push_back(p);
    // The sites of a pattern lie apart, as along an alignment.
    for (size_t s = 0; s + 7 < sites.size(); s += 3) std::swap(sites[s], sites[s + 7]);
  }
  void TearDown() override {
    free_loaded();
    score_rank = saved_rank;
  }
  // The replicate scores of each split under plan for the stretch at key.
  std::vector<double> scores(const struct bootstrap_plan &plan, uint64_t key, size_t kept_bytes) {
    std::vector<int> site_pattern = sites;
    struct replicate_draws d;
    EXPECT_EQ(1, begin_replicate_draws(&plan, key, loaded(), &site_pattern, kept_bytes, &d));
    std::vector<double> out;
    for (const std::vector<int> &split : splits) {
      std::vector<double> s((size_t)plan.replicates);
      EXPECT_EQ(FLAT_OK,
                replicate_split_scores(&d, split_mask(split).data(), fixture_scorer(), s.data()));
      out.insert(out.end(), s.begin(), s.end());
    }
    return out;
  }
  int saved_rank = 4;
  std::vector<Pattern> patterns;
  std::vector<int> sites;
  const std::vector<std::vector<int>> splits = {{1, 2}, {1, 2, 3}, {3, 6}};
};

TEST_F(Draws, KeptOrDrawnAgainTheSame) {
  for (const long block : {1L, 5L}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const struct bootstrap_plan plan = {12, 99, block, 0, nullptr};
    EXPECT_EQ(scores(plan, 4, KEPT_COUNTS_BYTES), scores(plan, 4, 0));
  }
  // Loci of 7 sites: drawn whole, so other draws than blocks of 7.
  std::vector<int> site_locus;
  for (size_t s = 0; s < sites.size(); s++) site_locus.push_back((int)(s / 7));
  const struct bootstrap_plan loci = {12, 99, 1, site_locus.back() + 1, site_locus.data()};
  const std::vector<double> by_loci = scores(loci, 4, KEPT_COUNTS_BYTES);
  EXPECT_EQ(by_loci, scores(loci, 4, 0));
  EXPECT_NE(by_loci, scores({12, 99, 7, 0, nullptr}, 4, KEPT_COUNTS_BYTES));
}

TEST_F(Draws, FixedByTheSeedTheStretchAndTheBlock) {
  const struct bootstrap_plan plan = {8, 5, 1, 0, nullptr};
  const std::vector<double> base = scores(plan, 0, KEPT_COUNTS_BYTES);
  EXPECT_EQ(base, scores(plan, 0, KEPT_COUNTS_BYTES));
  const struct bootstrap_plan other_seed = {8, 6, 1, 0, nullptr};
  const struct bootstrap_plan blocks = {8, 5, 4, 0, nullptr};
  EXPECT_NE(base, scores(plan, 1, KEPT_COUNTS_BYTES));
  EXPECT_NE(base, scores(other_seed, 0, KEPT_COUNTS_BYTES));
  EXPECT_NE(base, scores(blocks, 0, KEPT_COUNTS_BYTES));
  // The first replicates do not change with the number of replicates.
  const struct bootstrap_plan more = {16, 5, 1, 0, nullptr};
  const std::vector<double> longer = scores(more, 0, KEPT_COUNTS_BYTES);
  for (size_t i = 0; i < splits.size(); i++)
    for (size_t r = 0; r < 8; r++) EXPECT_EQ(base[i * 8 + r], longer[i * 16 + r]);
}

TEST_F(Draws, SitesThatDisagreeWithThePatternTableAreRefused) {
  const struct bootstrap_plan plan = {4, 1, 3, 0, nullptr};
  struct replicate_draws d;
  std::vector<int> one_short(sites.begin() + 1, sites.end());
  EXPECT_EQ(0, begin_replicate_draws(&plan, 0, loaded(), &one_short, KEPT_COUNTS_BYTES, &d));
  std::vector<int> beyond = sites;
  beyond[0] = loaded()->patterns;
  EXPECT_EQ(0, begin_replicate_draws(&plan, 0, loaded(), &beyond, KEPT_COUNTS_BYTES, &d));
}

}  // namespace
