/* Replicate scores on a kept flattening: the same number, to the last bit,
 * as split_score on an alignment whose patterns have the replicate's
 * counts, whatever the counts leave of the matrix. */
#include "replicate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "flatBinary.h"
#include "flat_fixture.h"
#include "verify.h"

namespace {

class Replicate : public ::testing::Test {
 protected:
  void SetUp() override { saved_rank = score_rank; }
  void TearDown() override {
    free_loaded();
    score_rank = saved_rank;
  }
  /* split_score on the patterns with the new counts, those counted 0 left
   * out (the order of the others kept, as a resampled alignment lists
   * them). */
  double direct(int taxa, std::vector<Pattern> patterns, const std::vector<int> &counts,
                const std::vector<int> &split) {
    std::vector<Pattern> drawn;
    for (size_t p = 0; p < patterns.size(); p++)
      if (counts[p] > 0) drawn.push_back({patterns[p].bases, counts[p]});
    free_loaded();
    load_patterns(taxa, drawn);
    pack_loaded();
    return fixture_score(split_mask(split).data());
  }
  double replicate(int taxa, const std::vector<Pattern> &patterns, const std::vector<int> &counts,
                   const std::vector<int> &split) {
    free_loaded();
    load_patterns(taxa, patterns);
    pack_loaded();
    struct split_flattening f;
    EXPECT_EQ(make_split_flattening(loaded(), split_mask(split).data(), fixture_scorer(), &f),
              FLAT_OK);
    long total = 0;
    for (const int c : counts) total += c;
    const double norm2 = frequencies_norm2(counts.data(), (int)counts.size(), total);
    double score = -1.0;
    EXPECT_EQ(replicate_score(&f, counts.data(), total, norm2,
                              ambiguous_norm2_of(loaded(), counts.data(), total), fixture_scorer(),
                              &score),
              FLAT_OK);
    free_split_flattening(&f);
    return score;
  }
  int saved_rank = 4;
};

/* Counts of a replicate: each pattern 0 to 3 times, at least one site. */
std::vector<int> random_counts(size_t n, unsigned int seed) {
  std::mt19937 gen(seed);
  std::vector<int> counts(n);
  int total = 0;
  for (int &c : counts) total += (c = (int)(gen() % 4));
  if (total == 0) counts[0] = 1;
  return counts;
}

TEST_F(Replicate, ScoresAsTheResampledAlignment) {
  std::vector<Pattern> patterns = random_patterns(7, 300, 5);
  patterns.push_back({"ACGTRAC", 4}); /* ambiguous: in the norm, not the matrix */
  patterns.push_back({"AAYAAAC", 2});
  const std::vector<std::vector<int>> splits = {{1, 2}, {1, 2, 3}, {2, 5, 7}, {4}};
  for (const int r : {4, 2}) {
    score_rank = r;
    for (unsigned int seed = 1; seed <= 6; seed++) {
      const std::vector<int> counts = random_counts(patterns.size(), seed);
      for (const std::vector<int> &split : splits) {
        SCOPED_TRACE("rank " + std::to_string(r) + ", seed " + std::to_string(seed) +
                     ", split of " + std::to_string(split.size()));
        EXPECT_EQ(direct(7, patterns, counts, split), replicate(7, patterns, counts, split));
      }
    }
  }
}

TEST_F(Replicate, CountsThatEmptyTheMatrix) {
  /* Each case keeps some of these patterns: two pure ones on distinct
   * rows and columns of split {1, 2}, and one ambiguous. */
  const std::vector<Pattern> patterns = {{"ACGTA", 3}, {"CAGTT", 2}, {"GGCCA", 1},
                                         {"TTAAC", 2}, {"ACRTA", 1}, {"AMGTA", 2}};
  struct Case {
    const char *what;
    std::vector<int> counts;
  };
  const Case cases[] = {
      {"every pattern", {3, 2, 1, 2, 0, 2}},
      {"one row and column left: rank 4 holds it all", {0, 5, 0, 0, 0, 0}},
      {"pure patterns dropped, only the ambiguous one", {0, 0, 0, 0, 0, 7}},
      {"a few rows, fewer than the rank", {2, 0, 1, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(direct(5, patterns, c.counts, {1, 2}), replicate(5, patterns, c.counts, {1, 2}));
  }
}

}  // namespace
