/* The flattening matrix of a split, before any solve: its shape on small
 * tables, and the same arrays as two stable comparison sorts give. */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "flatBinary.h"
#include "flatBinary_internal.h"
#include "flat_fixture.h"
#include "svdlib.h"

namespace {

class Flattening : public ::testing::Test {
 protected:
  void TearDown() override {
    svdFreeSMat(matrix);
    free_loaded();
  }
  SMat build(const std::vector<int> &split) {
    pack_loaded();
    const std::vector<unsigned int> mask = split_mask(split);
    set_split_masks(fixture_scorer(), mask.data());
    matrix = fixture_matrix(NULL);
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
    free_loaded();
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
      sum += A->value[k] * loaded()->gap_free;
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
    free_loaded();
  }
}

TEST_F(Flattening, SortsAreStableAndRepeatable) {
  /* Equal keys keep their order, so rebuilding after another split's
   * sorts gives the same arrays. */
  const std::vector<Pattern> patterns = random_patterns(9, 200, 42);
  load_patterns(9, patterns);
  pack_loaded();
  const std::vector<unsigned int> a = split_mask({1, 2}), b = split_mask({3, 5, 7});
  set_split_masks(fixture_scorer(), a.data());
  SMat first = fixture_matrix(NULL);
  set_split_masks(fixture_scorer(), b.data());
  svdFreeSMat(fixture_matrix(NULL));
  set_split_masks(fixture_scorer(), a.data());
  matrix = fixture_matrix(NULL);
  ASSERT_EQ(matrix->cols, first->cols);
  for (long j = 0; j <= first->cols; j++) EXPECT_EQ(matrix->pointr[j], first->pointr[j]);
  for (long k = 0; k < first->vals; k++) {
    EXPECT_EQ(matrix->rowind[k], first->rowind[k]);
    EXPECT_EQ(matrix->value[k], first->value[k]);
  }
  svdFreeSMat(first);
}

/* The flattening matrix as two stable comparison sorts of the packed rows
 * give it: by row key, the rows numbered, then by column key, the columns
 * starting where that key goes up. */
struct Compressed {
  long rows = 0, cols = 0;
  std::vector<long> pointr, rowind;
  std::vector<double> value;
  std::vector<int> pattern; /* of each entry, its number in the pattern table */
};

Compressed by_comparison_sorts() {
  const struct stretch *const st = loaded();
  const struct split_scorer *const w = fixture_scorer();
  const int n = st->packed_patterns;
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  const auto row_key = [&](int a, int b) {
    return packed_compare(packed_row(st, a), packed_row(st, b), w->row_mask, st->words);
  };
  const auto column_key = [&](int a, int b) {
    return packed_compare(packed_row(st, a), packed_row(st, b), w->column_mask, st->words);
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return row_key(a, b) < 0; });
  std::vector<long> row_number(n);
  long r = 0;
  for (int i = 0; i < n; i++) {
    if (i > 0 && row_key(order[i], order[i - 1]) == 1) r++;
    row_number[order[i]] = r;
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return column_key(a, b) < 0; });
  Compressed m;
  m.rows = r + 1;
  for (int i = 0; i < n; i++) {
    if (i == 0 || column_key(order[i], order[i - 1]) == 1) m.pointr.push_back(i);
    m.rowind.push_back(row_number[order[i]]);
    m.value.push_back((double)packed_row(st, order[i])[st->words] / (double)st->gap_free);
    m.pattern.push_back((int)packed_row(st, order[i])[st->words + 1]);
  }
  m.cols = (long)m.pointr.size();
  m.pointr.push_back(n);
  return m;
}

/* The matrix of every split on the packed table of patterns, bit for bit
 * the one of the comparison sorts, built with and without the patterns of
 * its entries (which the items carry differently). */
void expect_as_comparison_sorts(int taxa, const std::vector<Pattern> &patterns,
                                const std::vector<std::vector<int>> &splits) {
  load_patterns(taxa, patterns);
  pack_loaded();
  for (const std::vector<int> &split : splits) {
    SCOPED_TRACE(::testing::PrintToString(split));
    const std::vector<unsigned int> mask = split_mask(split);
    set_split_masks(fixture_scorer(), mask.data());
    const Compressed expected = by_comparison_sorts();
    std::vector<int> entry_pattern(patterns.size());
    for (int *const wanted : {(int *)nullptr, entry_pattern.data()}) {
      const SMat A = fixture_matrix(wanted);
      ASSERT_EQ(A->rows, expected.rows);
      ASSERT_EQ(A->cols, expected.cols);
      ASSERT_EQ(A->vals, (long)expected.rowind.size());
      EXPECT_TRUE(std::equal(A->pointr, A->pointr + A->cols + 1, expected.pointr.begin()));
      EXPECT_TRUE(std::equal(A->rowind, A->rowind + A->vals, expected.rowind.begin()));
      EXPECT_TRUE(std::equal(A->value, A->value + A->vals, expected.value.begin()));
      svdFreeSMat(A);
    }
    EXPECT_TRUE(
        std::equal(expected.pattern.begin(), expected.pattern.end(), entry_pattern.begin()));
  }
  free_loaded();
}

/* Random sides, the empty and the full one among them. */
std::vector<std::vector<int>> random_splits(int taxa, int how_many, std::mt19937 &gen) {
  std::vector<std::vector<int>> splits = {{}};
  splits.emplace_back();
  for (int t = 1; t <= taxa; t++) splits.back().push_back(t);
  while ((int)splits.size() < how_many) {
    std::vector<int> side;
    const unsigned int odds = 1 + gen() % 7; /* sides of every size */
    for (int t = 1; t <= taxa; t++)
      if (gen() % 8 < odds) side.push_back(t);
    splits.push_back(side);
  }
  return splits;
}

TEST(FlatteningOrder, SameAsTheComparisonSortsOnRandomTables) {
  /* Up to 70 taxa: sides of more than 32 taxa need several key words,
   * more than 16 several packed words. */
  const struct {
    int taxa, patterns;
    bool repeats; /* every pattern twice over: equal keys keep table order */
  } cases[] = {{1, 4, false},   {3, 40, false},   {8, 3000, false}, {16, 500, false},
               {17, 500, true}, {33, 400, false}, {40, 600, true},  {70, 300, false}};
  std::mt19937 gen(7);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.taxa);
    std::vector<Pattern> patterns = random_patterns(c.taxa, c.patterns, 100 + c.taxa);
    if (c.repeats) {
      const std::vector<Pattern> once = patterns;
      for (const Pattern &p : once) patterns.push_back({p.bases, p.count + 1});
      std::shuffle(patterns.begin(), patterns.end(), gen);
    }
    expect_as_comparison_sorts(c.taxa, patterns, random_splits(c.taxa, 12, gen));
  }
}

/* Distinct patterns of taxa taxa that differ only in the varying taxa
 * (counted from 1), the others all A. */
std::vector<Pattern> patterns_varying_in(int taxa, const std::vector<int> &varying, int how_many,
                                         std::mt19937 &gen) {
  std::set<std::string> seen;
  std::vector<Pattern> patterns;
  while ((int)patterns.size() < how_many) {
    std::string bases(taxa, 'A');
    for (const int t : varying) bases[t - 1] = "AGCT"[gen() % 4];
    if (seen.insert(bases).second) patterns.push_back({bases, (int)(gen() % 5) + 1});
  }
  return patterns;
}

std::vector<int> taxa_range(int from, int to) {
  std::vector<int> taxa;
  for (int t = from; t <= to; t++) taxa.push_back(t);
  return taxa;
}

TEST(FlatteningOrder, SameAsTheComparisonSortsOnKeysThatShareTheirLeadingDigits) {
  /* Tables whose keys agree on all but a few taxa: the sort moves past
   * digits that every item shares, goes deep into small parts, and on
   * sides of more than 32 taxa reaches a later key word within a part.
   * The taxa weighed most are the highest of packed word 0 (16, 15, ...),
   * the least the low ones of the last word. */
  const struct {
    const char *label;
    int taxa;
    std::vector<int> varying;
    int patterns;
    std::vector<std::vector<int>> sides;
  } cases[] = {
      {"low taxa of two words vary",
       24,
       {1, 2, 3, 17, 18},
       900,
       {{1, 2}, {17, 18, 19, 20}, taxa_range(1, 8)}},
      {"one taxon of word 0 and the last ones",
       30,
       {9, 28, 29, 30},
       250,
       {{9}, {28, 29}, taxa_range(1, 15)}},
      {"later column key word",
       40,
       {34, 36, 37, 38, 39, 40},
       3000,
       {{1, 2}, {34}, {37, 38}, taxa_range(21, 40), taxa_range(1, 5)}},
      {"later row key word",
       72,
       {1, 2, 70, 71, 72},
       1000,
       {taxa_range(1, 40), taxa_range(30, 72), {1, 70}}},
      {"side of every taxon that varies", 20, {2, 4, 6, 8, 10, 12}, 4096, {{2, 4, 6, 8, 10, 12}}},
      {"few keys that differ in a later word", 40, {38, 39, 40}, 20, {{1, 2}, {39}}},
  };
  std::mt19937 gen(17);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    expect_as_comparison_sorts(c.taxa, patterns_varying_in(c.taxa, c.varying, c.patterns, gen),
                               c.sides);
  }
}

TEST(FlatteningOrder, SameAsTheComparisonSortsOnALargeTable) {
  /* Enough patterns that the items' arrays are mapped on their own and the
   * first digit splits them into parts of many items. */
  expect_as_comparison_sorts(12, random_patterns(12, 70000, 5),
                             {{1, 2}, {1, 2, 3, 4, 5, 6}, {2, 4, 6, 8, 10, 12}, taxa_range(1, 11)});
}

TEST(FlatteningOrder, SameAsTheComparisonSortsOnEverySplitOfTheExample) {
  int taxa = 0;
  const std::vector<Pattern> patterns =
      alignment_patterns(FLATRANK_SOURCE_DIR "/example/infile", &taxa);
  std::vector<std::vector<int>> splits = read_splits(FLATRANK_SOURCE_DIR "/example/splitsfile");
  for (unsigned int bits = 1; bits + 1 < (1u << taxa); bits++) {
    std::vector<int> side;
    for (int t = 0; t < taxa; t++)
      if (bits >> t & 1u) side.push_back(t + 1);
    splits.push_back(side);
  }
  expect_as_comparison_sorts(taxa, patterns, splits);
}

}  // namespace
