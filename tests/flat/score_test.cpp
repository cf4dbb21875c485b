/* Scores of getSVDscore against an independent dense computation. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "flatBinary.h"
#include "flatBinary_internal.h"
#include "flat_fixture.h"
#include "flatrank.h"
#include "las2.h"
#include "svdlib.h"

namespace {

class Score : public ::testing::Test {
 protected:
  void SetUp() override { saved_rank = score_rank; }
  void TearDown() override {
    free_loaded();
    score_rank = saved_rank;
  }
  /* The score line of split on the given table, packed afresh. */
  double score(int taxa, const std::vector<Pattern> &patterns, const std::vector<int> &split) {
    free_loaded();
    load_patterns(taxa, patterns);
    pack_loaded();
    return atof(score_line(split_mask(split)).c_str());
  }
  /* Compares the score of split with the dense one: their squares agree
   * to 1e-12, whatever the Lanczos run made of the matrix. */
  bool matches_dense(int taxa, const std::vector<Pattern> &patterns, const std::vector<int> &split) {
    const double got = score(taxa, patterns, split);
    const double dense = dense_score(taxa, patterns, split, score_rank);
    EXPECT_NEAR(got * got, dense * dense, 1e-12);
    return fabs(got * got - dense * dense) <= 1e-12;
  }
  int saved_rank = 4;
};

TEST(ScoreValue, NegativeRadicandGivesZero) {
  EXPECT_EQ(score_of_sum(0.25 * (1 + 1e-15), 0.25), 0.0);
  EXPECT_EQ(score_of_sum(0.25, 0.25), 0.0);
  EXPECT_EQ(score_of_sum(0.0, 0.25), 1.0);
  EXPECT_DOUBLE_EQ(score_of_sum(0.1875, 0.25), 0.5);
}

TEST_F(Score, LineHasFifteenDecimals) {
  score_rank = 1;
  load_patterns(2, {{"AA", 3}, {"CC", 1}});
  pack_loaded();
  /* diag(3/4, 1/4): sqrt(1 - (9/16) / (10/16)) = sqrt(0.1). */
  EXPECT_EQ(score_line(split_mask({1})), "0.316227766016838\n");
}

TEST_F(Score, NoPurePatternScoresOne) {
  load_patterns(3, {{"RAA", 2}, {"AYA", 1}});
  pack_loaded();
  EXPECT_EQ(score_line(split_mask({1})), "1.000000000000000\n");
}

TEST_F(Score, RankZeroAndNegativeScoreOne) {
  const std::vector<Pattern> patterns = random_patterns(6, 60, 7);
  for (int r : {0, -1, -5}) {
    score_rank = r;
    EXPECT_EQ(score(6, patterns, {1, 2, 3}), 1.0) << "rank " << r;
  }
}

/* At most rank rows or columns: the rank-rank approximation is the matrix
 * itself, and only the ambiguous patterns' share of the norm is left, summed
 * directly: exactly 0 without them. */
TEST_F(Score, AtMostRankRowsOrColumnsLeaveTheAmbiguousPatterns) {
  const std::vector<Pattern> pure = {{"AGCT", 3}, {"AGCA", 1}, {"AGTT", 2}};
  std::vector<Pattern> ambiguous = pure;
  ambiguous.push_back({"AGNT", 2});
  /* Frequencies of 8 sites: 9 + 1 + 4 + 4 = 18 / 64 in all, 4 / 64 of it
   * ambiguous. */
  const double left = sqrt(4.0 / 18.0);
  struct Case {
    const char *what;
    int taxa, rank;
    std::vector<Pattern> patterns;
    std::vector<int> split;
    double score;
  } cases[] = {
      {"one row: AG", 4, 4, pure, {1, 2}, 0.0},
      {"one column", 4, 4, pure, {3, 4}, 0.0},
      {"1 x 1", 4, 4, {{"ACGT", 5}}, {1, 2}, 0.0},
      {"one taxon, four rows at rank 4", 6, 4, random_patterns(6, 200, 3), {2}, 0.0},
      {"three rows at rank 3", 4, 3, pure, {3}, 0.0},
      {"one row, ambiguous pattern", 4, 4, ambiguous, {1, 2}, left},
      {"one column, ambiguous pattern", 4, 1, ambiguous, {3, 4}, left},
  };
  for (const Case &c : cases) {
    score_rank = c.rank;
    EXPECT_NEAR(c.score, score(c.taxa, c.patterns, c.split), 1e-15) << c.what;
  }
}

TEST_F(Score, RanksOneToFiveAgreeWithDenseSvd) {
  const std::vector<Pattern> patterns = random_patterns(7, 150, 11);
  const std::vector<int> split = {2, 5, 6};
  for (int r = 1; r <= 5; r++) {
    SCOPED_TRACE(r);
    score_rank = r;
    EXPECT_TRUE(matches_dense(7, patterns, split));
  }
}

TEST_F(Score, AmbiguousPatternsCountInTheNormOnly) {
  std::vector<Pattern> patterns = random_patterns(6, 400, 5);
  patterns.push_back({"ARAAAA", 9});
  patterns.push_back({"CCCCYC", 4});
  EXPECT_TRUE(matches_dense(6, patterns, {1, 4, 5}));
}

TEST_F(Score, SplitAndComplementScoreTheSame) {
  struct Case {
    int taxa;
    unsigned int seed;
    std::vector<int> split, complement;
  } cases[] = {
      {6, 21, {1, 2}, {3, 4, 5, 6}},
      {8, 22, {1, 3, 5}, {2, 4, 6, 7, 8}},
      {18, 23, {1, 17, 18}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.taxa);
    const std::vector<Pattern> patterns = random_patterns(c.taxa, 120, c.seed);
    EXPECT_NEAR(score(c.taxa, patterns, c.split), score(c.taxa, patterns, c.complement), 1e-12);
  }
}

/* A scorer keeps its last matrix for the next split: carried across
 * splits of more and fewer columns and across stretches of more and fewer
 * patterns, it scores each split to the last bit as a new scorer does. */
TEST_F(Score, ScorerCarriedAcrossSplitsAndStretchesScoresAsANewOne) {
  const struct {
    int patterns;
    std::vector<std::vector<int>> splits;
  } stretches[] = {
      {60, {{1, 2}, {1, 2, 3, 4}}},
      {400, {{1, 2, 3, 4}, {1, 2}, {1, 3, 5, 7, 9}}},
      {90, {{1, 2, 3, 4, 5}, {2, 9}}},
  };
  const int taxa = 10;
  struct split_scorer carried;
  ASSERT_EQ(FLAT_OK, make_split_scorer(taxa / 16 + 1, 4, &carried));
  for (const auto &c : stretches) {
    load_patterns(taxa, random_patterns(taxa, c.patterns, 40 + (unsigned int)c.patterns));
    pack_loaded();
    for (const std::vector<int> &split : c.splits) {
      SCOPED_TRACE(::testing::PrintToString(split));
      const std::vector<unsigned int> mask = split_mask(split);
      struct split_scorer fresh;
      ASSERT_EQ(FLAT_OK, make_split_scorer(taxa / 16 + 1, 4, &fresh));
      double again = 0.0, once = 0.0;
      ASSERT_EQ(FLAT_OK, split_score(loaded(), mask.data(), &carried, &again));
      ASSERT_EQ(FLAT_OK, split_score(loaded(), mask.data(), &fresh, &once));
      EXPECT_EQ(once, again);
      free_split_scorer(&fresh);
    }
  }
  free_split_scorer(&carried);
}

/* Many random tables and splits: the score is the dense one. */
TEST_F(Score, RandomSplitsAgreeWithDenseSvd) {
  for (unsigned int seed = 1; seed <= 12; seed++) {
    const int taxa = 5 + (int)(seed % 6);
    const std::vector<Pattern> patterns = random_patterns(taxa, 40 + 20 * (int)seed, 100 + seed);
    std::vector<int> split;
    for (int t = 1; t <= taxa; t++)
      if ((seed >> (t % 4)) & 1 || t == 1) split.push_back(t);
    score_rank = 1 + (int)(seed % 5);
    SCOPED_TRACE(seed);
    EXPECT_TRUE(matches_dense(taxa, patterns, split));
  }
}

TEST_F(Score, ExampleSplitsAgreeWithDenseSvd) {
  int taxa = 0;
  const std::string dir = FLATRANK_SOURCE_DIR "/example/";
  const std::vector<Pattern> patterns = alignment_patterns(dir + "infile", &taxa);
  const std::vector<std::vector<int>> splits = read_splits(dir + "splitsfile");
  ASSERT_FALSE(splits.empty());
  for (const std::vector<int> &split : splits) {
    SCOPED_TRACE(::testing::PrintToString(split));
    EXPECT_TRUE(matches_dense(taxa, patterns, split));
  }
}

}  // namespace

/* An alignment of 18 taxa in 9 cherries: beyond the data's rank of 4 what
 * the leading values leave of the norm outweighs the last square, yet the
 * Lanczos run is right there, and its own values must stand (no exact
 * recomputation, so no change in the last printed digits) and match the
 * dense score. */
TEST_F(Score, CherriesStayOnTheSolverAtRanksTwoToSix) {
  const int taxa = 18;
  const std::vector<Pattern> patterns = cherry_tree_patterns(taxa / 2, 3000, 2024);
  std::vector<std::vector<int>> splits;
  for (int c = 1; c < taxa; c += 2) splits.push_back({c, c + 1});
  for (int r = 2; r <= 6; r++) {
    score_rank = r;
    for (const std::vector<int> &split : splits) {
      SCOPED_TRACE("rank " + std::to_string(r) + ", split " + ::testing::PrintToString(split));
      EXPECT_TRUE(matches_dense(taxa, patterns, split));
      set_split_masks(fixture_scorer(), split_mask(split).data());
      SMat A = fixture_matrix(NULL);
      SVDRec R = nullptr;
      ASSERT_EQ(solve_flattening(A, score_rank, &R), FLAT_OK);
      EXPECT_EQ(SVD_CHECKED, R->status);
      svdFreeSVDRec(R);
      svdFreeSMat(A);
    }
  }
}
/* Windows of random patterns have flat spectra, on which the Lanczos run's
 * eigenvalue iteration fails again and again: the scoring prints nothing
 * on either stream, and the solver at level 1 at most its one line on the
 * recomputed solves. */
TEST_F(Score, FlatWindowsKeepStandardErrorQuiet) {
  const std::string recomputed =
      "svdLAS2: the Lanczos run did not converge; the values were recomputed exactly\n";
  const std::vector<std::vector<int>> splits = {
      {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 5, 7, 9, 11, 13}, {1, 2, 3, 4}};
  long failing_solves = 0;
  for (unsigned int window = 0; window < 30; window++) {
    SCOPED_TRACE("window " + std::to_string(window));
    free_loaded();
    load_patterns(16, random_patterns(16, 90, 500 + window));
    pack_loaded();
    for (int r = 2; r <= 6; r++) {
      score_rank = r;
      for (const std::vector<int> &split : splits) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        score_line(split_mask(split));
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << "level 0";
        EXPECT_EQ("", ::testing::internal::GetCapturedStdout()) << "level 0";
        SMat A = fixture_matrix(NULL);
        struct las2_solve solve;
        double end[2] = {-1e-30, 1e-30};
        svd_begin_solve(&solve, 0);
        svdFreeSVDRec(svd_solve_las2(&solve, A, score_rank, 0, end, 1e-6));
        failing_solves += solve.convergence_failures > 0;

        SVDVerbosity = 1;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        SVDRec R = svdLAS2A(A, score_rank);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        SVDVerbosity = 0;
        EXPECT_EQ(R->status == SVD_CHECKED || R->status == SVD_UNVERIFIED ? "" : recomputed, err)
            << "level 1, rank " << r;
        svdFreeSVDRec(R);
        svdFreeSMat(A);
      }
    }
  }
  /* The windows must trouble the run, or the test shows nothing. */
  EXPECT_GT(failing_solves, 0);
}
