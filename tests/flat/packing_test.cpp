/* The packed pattern table and the key comparisons. */
#include <gtest/gtest.h>

#include <vector>

#include "flatBinary.h"
#include "flatBinary_internal.h"
#include "flat_fixture.h"

namespace {

// Tests how patterns of bases are packed at two bits per taxon and how the packed rows compare as
// keys. Patterns go in through load_patterns, pack_loaded turns them into rows, and packed_row
// reads these back for direct checks or for comparison under the masks of a split. The loaded
// stretch is shared state, so the fixture class frees it after each of its tests, even one cut
// short by an ASSERT.
struct PackCase {
  const char *name;
  int taxa;
  const char *bases;
  std::vector<unsigned int> words; /* the pattern words of the row */
};

class PackedTable : public ::testing::Test {
 protected:
  void TearDown() override { free_loaded(); }
};

// A is 0, G 1, C 2 and T 3, the first taxon in the lowest bits: AGCT gives binary 11100100, 0xE4.
// Bit 30 of the last pattern word is the marker, so 16 taxa already need a second word.
TEST_F(PackedTable, PureRowsHoldCodesMarkerAndCount) {
  const PackCase cases[] = {
      {"AGCT", 4, "AGCT", {0x400000E4u}},
      {"sixteen taxa fill word 0", 16, "TTTTTTTTTTTTTTTT", {0xFFFFFFFFu, 0x40000000u}},
      {"taxon 16 beside the marker", 17, "AAAAAAAAAAAAAAAAT", {0x00000000u, 0x40000003u}},
      {"higher taxa in higher bits", 17, "GAAAAAAAAAAAAAAAC", {0x00000001u, 0x40000002u}},
  };
  for (const PackCase &c : cases) {
    SCOPED_TRACE(c.name);
    load_patterns(c.taxa, {{c.bases, 7}});
    pack_loaded();
    const struct stretch *const st = loaded();
    ASSERT_EQ(st->packed_patterns, 1);
    ASSERT_EQ((int)c.words.size(), st->words);
    for (int w = 0; w < st->words; w++) EXPECT_EQ(packed_row(st, 0)[w], c.words[w]) << "word " << w;
    EXPECT_EQ(packed_row(st, 0)[st->words], 7u);
    free_loaded();
  }
}

// AGRT and CYCC get no row, so row 1 comes from pattern 2 (TTTT, 0xFF) and row 2 from pattern 4
// (GGGG, 0x55).
TEST_F(PackedTable, PatternWithAmbiguityIsSkippedAndLaterRowsMoveUp) {
  load_patterns(4, {{"AGCT", 2}, {"AGRT", 1}, {"TTTT", 3}, {"CYCC", 4}, {"GGGG", 5}});
  pack_loaded();
  ASSERT_EQ(loaded()->packed_patterns, 3);
  const unsigned int expected[][2] = {{0x400000E4u, 2}, {0x400000FFu, 3}, {0x40000055u, 5}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(packed_row(loaded(), i)[0], expected[i][0]) << "row " << i;
    EXPECT_EQ(packed_row(loaded(), i)[1], expected[i][1]) << "row " << i;
  }
}

TEST_F(PackedTable, OnlyAmbiguousPatternsPackNothing) {
  load_patterns(3, {{"RAA", 1}, {"AYA", 2}});
  pack_loaded();
  EXPECT_EQ(loaded()->packed_patterns, 0);
}

// The limit itself is refused: 2^29 rows of 4 words make exactly 2^31, while one row fewer passes.
TEST(PackedTableSize, LimitIsTwoToThe31Words) {
  EXPECT_TRUE(packed_table_fits(1L << 29, 3));
  EXPECT_TRUE(packed_table_fits((1L << 29) - 1, 4));
  EXPECT_FALSE(packed_table_fits(1L << 29, 4));
  EXPECT_FALSE(packed_table_fits(100000, 30000));
}

TEST_F(PackedTable, TooLargeATableIsRefusedBeforeAllocating) {
  load_patterns(20, {{"AAAAAAAAAAAAAAAAAAAA", 1}});
  loaded()->patterns = 1 << 29; /* rows of 4 words: 2^31 words */
  EXPECT_EQ(Data_Bin(loaded()), FLAT_PACKED_TOO_LARGE);
  EXPECT_EQ(loaded()->packed, nullptr);
  // Puts the true count back before TearDown frees the stretch.
  loaded()->patterns = 1;
}

TEST_F(PackedTable, KeysCompareWordZeroFirstAndHigherTaxaWeighMore) {
  /* 17 taxa: taxon 17 lives in word 1, taxa 1 and 2 in word 0. */
  load_patterns(17, {{"GAAAAAAAAAAAAAAAA", 1},
                     {"AGAAAAAAAAAAAAAAA", 1},
                     {"AAAAAAAAAAAAAAAAT", 1},
                     {"GAAAAAAAAAAAAAAAC", 1}});
  pack_loaded();
  struct split_scorer *const w = fixture_scorer();
  // The masks are read through w at each call, so a later set_split_masks changes what both
  // lambdas compare.
  const auto row_key = [w](int a, int b) {
    return packed_compare(packed_row(loaded(), a), packed_row(loaded(), b), w->row_mask, w->words);
  };
  const auto column_key = [w](int a, int b) {
    return packed_compare(packed_row(loaded(), a), packed_row(loaded(), b), w->column_mask,
                          w->words);
  };
  const std::vector<unsigned int> all = split_mask({1, 2, 17});
  set_split_masks(w, all.data());
  EXPECT_EQ(row_key(0, 1), -1); /* taxon 2 outweighs taxon 1 */
  EXPECT_EQ(row_key(1, 0), 1);
  EXPECT_EQ(row_key(2, 0), -1); /* word 0 decides before word 1 */
  EXPECT_EQ(row_key(3, 0), 1);
  EXPECT_EQ(row_key(0, 0), 0);

  /* Keys only look at their own side of the split. */
  const std::vector<unsigned int> first = split_mask({1});
  set_split_masks(w, first.data());
  EXPECT_EQ(row_key(0, 3), 0);
  // With taxon 1 masked out, these rows differ only at taxon 17, A (0) against C (2).
  EXPECT_EQ(column_key(0, 3), -1);
  EXPECT_EQ(column_key(1, 2), 1);
  EXPECT_EQ(column_key(0, 1), -1);
}

TEST_F(PackedTable, ColumnMaskIsTheComplementOfTheSplit) {
  load_patterns(5, {{"AGCTA", 1}});
  pack_loaded();
  // Taxon 2 covers bits 2-3 and taxon 4 bits 6-7: 0x0C | 0xC0 = 0xCC. Repeating taxon 4 changes
  // nothing.
  const std::vector<unsigned int> mask = split_mask({2, 4, 4, 4});
  set_split_masks(fixture_scorer(), mask.data());
  EXPECT_EQ(fixture_scorer()->row_mask[0], 0xCCu);
  EXPECT_EQ(fixture_scorer()->column_mask[0], ~0xCCu);
}

}  // namespace
