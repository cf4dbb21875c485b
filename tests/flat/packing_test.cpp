/* The packed pattern table and the key comparisons. */
#include <gtest/gtest.h>

#include <vector>

#include "flatBinary.h"
#include "flatBinary_internal.h"
#include "flat_fixture.h"
#include "flatrank.h"

namespace {

struct PackCase {
  const char *name;
  int taxa;
  const char *bases;
  std::vector<unsigned int> words; /* the pattern words of the row */
};

class PackedTable : public ::testing::Test {
 protected:
  void TearDown() override { free_Memory_bin(); }
};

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
    Data_Bin();
    ASSERT_EQ(num_unique_bin, 1);
    ASSERT_EQ((int)c.words.size(), nints);
    for (int w = 0; w < nints; w++) EXPECT_EQ(ppBase_u_bin[0][w], c.words[w]) << "word " << w;
    EXPECT_EQ(ppBase_u_bin[0][nints], 7u);
    free_Memory_bin();
  }
}

TEST_F(PackedTable, PatternWithAmbiguityIsSkippedAndLaterRowsMoveUp) {
  load_patterns(4, {{"AGCT", 2}, {"AGRT", 1}, {"TTTT", 3}, {"CYCC", 4}, {"GGGG", 5}});
  Data_Bin();
  ASSERT_EQ(num_unique_bin, 3);
  const unsigned int expected[][2] = {{0x400000E4u, 2}, {0x400000FFu, 3}, {0x40000055u, 5}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(ppBase_u_bin[i][0], expected[i][0]) << "row " << i;
    EXPECT_EQ(ppBase_u_bin[i][1], expected[i][1]) << "row " << i;
  }
}

TEST_F(PackedTable, OnlyAmbiguousPatternsPackNothing) {
  load_patterns(3, {{"RAA", 1}, {"AYA", 2}});
  Data_Bin();
  EXPECT_EQ(num_unique_bin, 0);
}

TEST(PackedTableSize, LimitIsTwoToThe31Words) {
  EXPECT_TRUE(packed_table_fits(1L << 29, 3));
  EXPECT_TRUE(packed_table_fits((1L << 29) - 1, 4));
  EXPECT_FALSE(packed_table_fits(1L << 29, 4));
  EXPECT_FALSE(packed_table_fits(100000, 30000));
}

TEST(PackedTableSizeDeathTest, TooLargeATableEndsTheRunBeforeAllocating) {
  load_patterns(20, {{"AAAAAAAAAAAAAAAAAAAA", 1}});
  num_unique = 1 << 29; /* rows of 4 words: 2^31 words */
  EXPECT_EXIT(Data_Bin(), ::testing::ExitedWithCode(1), "");
  num_unique = 1;
}

TEST_F(PackedTable, KeysCompareWordZeroFirstAndHigherTaxaWeighMore) {
  /* 17 taxa: taxon 17 lives in word 1, taxa 1 and 2 in word 0. */
  load_patterns(17, {{"GAAAAAAAAAAAAAAAA", 1},
                     {"AGAAAAAAAAAAAAAAA", 1},
                     {"AAAAAAAAAAAAAAAAT", 1},
                     {"GAAAAAAAAAAAAAAAC", 1}});
  Data_Bin();
  const std::vector<unsigned int> all = split_mask({1, 2, 17});
  set_split_masks(all.data());
  unsigned int **r = ppBase_u_bin;
  EXPECT_EQ(bin_compR(r[0], r[1]), -1); /* taxon 2 outweighs taxon 1 */
  EXPECT_EQ(bin_compR(r[1], r[0]), 1);
  EXPECT_EQ(bin_compR(r[2], r[0]), -1); /* word 0 decides before word 1 */
  EXPECT_EQ(bin_compR(r[3], r[0]), 1);
  EXPECT_EQ(bin_compR(r[0], r[0]), 0);

  /* Keys only look at their own side of the split. */
  const std::vector<unsigned int> first = split_mask({1});
  set_split_masks(first.data());
  EXPECT_EQ(bin_compR(r[0], r[3]), 0);
  EXPECT_EQ(bin_compC(r[0], r[3]), -1);
  EXPECT_EQ(bin_compC(r[1], r[2]), 1);
  EXPECT_EQ(bin_compC(r[0], r[1]), -1);
}

TEST_F(PackedTable, ColumnMaskIsTheComplementOfTheSplit) {
  load_patterns(5, {{"AGCTA", 1}});
  Data_Bin();
  const std::vector<unsigned int> mask = split_mask({2, 4, 4, 4});
  set_split_masks(mask.data());
  EXPECT_EQ(split_taxaR[0], 0xCCu);
  EXPECT_EQ(split_taxaC[0], ~0xCCu);
}

}  // namespace
