/* The flattening matrix that the two sorts build, before any solve. */
#include <gtest/gtest.h>

#include <vector>

#include "flatBinary.h"
#include "flatBinary_internal.h"
#include "flat_fixture.h"
#include "flatrank.h"
#include "svdlib.h"

namespace {

class Flattening : public ::testing::Test {
 protected:
  void TearDown() override {
    svdFreeSMat(matrix);
    free_Memory_bin();
  }
  SMat build(const std::vector<int> &split) {
    Data_Bin();
    const std::vector<unsigned int> mask = split_mask(split);
    set_split_masks(mask.data());
    matrix = build_flattening_matrix(NULL);
    return matrix;
  }
  SMat matrix = nullptr;
};

TEST_F(Flattening, SmallSplitGivesTheHandBuiltMatrix) {
  /* Split {1, 2}: rows AA < AG < GG, columns AA < CC < CT; the pattern
   * with an ambiguity code is left out but counts in the frequencies. */
  load_patterns(4, {{"GGAA", 2}, {"AACC", 1}, {"AGCT", 1}, {"AARA", 1}, {"AAAA", 3}});
  const SMat A = build({1, 2});
  ASSERT_EQ(A->rows, 3);
  ASSERT_EQ(A->cols, 3);
  ASSERT_EQ(A->vals, 4);
  const long pointr[] = {0, 2, 3, 4};
  const long rowind[] = {0, 2, 0, 1};
  const double value[] = {3.0 / 8, 2.0 / 8, 1.0 / 8, 1.0 / 8};
  for (int j = 0; j < 4; j++) EXPECT_EQ(A->pointr[j], pointr[j]) << j;
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(A->rowind[k], rowind[k]) << k;
    EXPECT_EQ(A->value[k], value[k]) << k;
  }
}

TEST_F(Flattening, ShapesOfTheDegenerateSplits) {
  const std::vector<Pattern> patterns = {{"AGC", 1}, {"TGC", 2}, {"AAA", 1}, {"CCC", 1}};
  struct Case {
    const char *name;
    std::vector<int> split;
    long rows, cols;
  } cases[] = {
      {"every taxon listed", {1, 2, 3}, 4, 1},
      {"no taxon listed", {}, 1, 4},
      {"one taxon: A, C, T", {1}, 3, 3},
      {"listed twice drops out", {1, 2, 2}, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    load_patterns(3, patterns);
    const SMat A = build(c.split);
    EXPECT_EQ(A->rows, c.rows);
    EXPECT_EQ(A->cols, c.cols);
    EXPECT_EQ(A->vals, 4);
    svdFreeSMat(matrix);
    matrix = nullptr;
    free_Memory_bin();
  }
}

/* Checks that A is well formed, holds every pure pattern once, and lists
 * the values of each column in increasing row order (what the stable
 * sorts guarantee). */
static void expect_well_formed(const SMat A, const std::vector<Pattern> &patterns) {
  ASSERT_EQ(A->pointr[0], 0);
  ASSERT_EQ(A->pointr[A->cols], A->vals);
  ASSERT_EQ(A->vals, (long)patterns.size());
  double sum = 0.0, expected = 0.0;
  for (const Pattern &p : patterns) expected += p.count;
  for (long j = 0; j < A->cols; j++) {
    ASSERT_LT(A->pointr[j], A->pointr[j + 1]) << "empty column " << j;
    for (long k = A->pointr[j]; k < A->pointr[j + 1]; k++) {
      ASSERT_GE(A->rowind[k], 0);
      ASSERT_LT(A->rowind[k], A->rows);
      if (k > A->pointr[j]) {
        EXPECT_LT(A->rowind[k - 1], A->rowind[k]) << "column " << j;
      }
      sum += A->value[k] * num_no_gaps;
    }
  }
  EXPECT_NEAR(sum, expected, 1e-9);
}

TEST_F(Flattening, RandomTablesGiveWellFormedMatrices) {
  for (unsigned int seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    const int taxa = 5 + (int)seed * 3; /* up to 23 taxa: two words */
    const std::vector<Pattern> patterns = random_patterns(taxa, 300, seed);
    load_patterns(taxa, patterns);
    expect_well_formed(build({1, 3, 4, taxa}), patterns);
    svdFreeSMat(matrix);
    matrix = nullptr;
    free_Memory_bin();
  }
}

TEST_F(Flattening, SortsAreStableAndRepeatable) {
  /* Equal keys keep their order, so rebuilding after another split's
   * sorts gives the same arrays. */
  const std::vector<Pattern> patterns = random_patterns(9, 200, 42);
  load_patterns(9, patterns);
  Data_Bin();
  const std::vector<unsigned int> a = split_mask({1, 2}), b = split_mask({3, 5, 7});
  set_split_masks(a.data());
  SMat first = build_flattening_matrix(NULL);
  set_split_masks(b.data());
  svdFreeSMat(build_flattening_matrix(NULL));
  set_split_masks(a.data());
  matrix = build_flattening_matrix(NULL);
  ASSERT_EQ(matrix->cols, first->cols);
  for (long j = 0; j <= first->cols; j++) EXPECT_EQ(matrix->pointr[j], first->pointr[j]);
  for (long k = 0; k < first->vals; k++) {
    EXPECT_EQ(matrix->rowind[k], first->rowind[k]);
    EXPECT_EQ(matrix->value[k], first->value[k]);
  }
  svdFreeSMat(first);
}

}  // namespace
