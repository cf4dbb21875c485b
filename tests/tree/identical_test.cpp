// Identical sequences: which rows count as identical, and the caterpillars
// of zero length that restore them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "identical.h"
#include "base_codes.h"
#include "tree_fixture.h"

namespace {

std::vector<int> first_of(const std::vector<std::string> &rows) {
  std::vector<std::vector<unsigned char>> codes;
  std::vector<const unsigned char *> ptr;
  for (const std::string &r : rows) {
    codes.emplace_back();
    for (const char c : r) codes.back().push_back((unsigned char)base_code(c));
  }
  for (const auto &c : codes) ptr.push_back(c.data());
  return identical_sequences((int)rows.size(), (long)rows[0].size(), ptr.data());
}

TEST(IdenticalSequences, SameCodesWhereTheQuartetsReadThem) {
  const struct {
    const char *what;
    std::vector<std::string> rows;
    std::vector<int> first;
  } cases[] = {
      {"equal rows", {"ACGT", "ACGA", "ACGT"}, {0, 1, 0}},
      {"two groups", {"AAAA", "CCCC", "AAAA", "CCCC", "AAAA"}, {0, 1, 0, 1, 0}},
      {"a gap and an N alike", {"AC-T", "ACNT", "AC?T"}, {0, 0, 0}},
      {"an N where the other has a base", {"ACNT", "ACGT"}, {0, 1}},
      {"an ambiguity code where the other has a base", {"ACRT", "ACGT"}, {0, 1}},
      {"two ambiguity codes", {"ACRT", "ACYT", "ACRT"}, {0, 1, 0}},
      {"rows without a base", {"NN-?", "----", "NNNN"}, {0, 1, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.first, first_of(c.rows));
  }
}

TEST(IdenticalSequences, RestoredAsCaterpillarsOfZeroLength) {
  // Taxa 0 .. 6 with 2 = 0 and 4 = 5 = 1: the kept tree is that of 0, 1,
  // 3 and 6.
  const std::vector<int> first = {0, 1, 0, 3, 1, 1, 6};
  const std::vector<int> kept = kept_taxa(first);
  ASSERT_EQ((std::vector<int>{0, 1, 3, 6}), kept);
  const unrooted_tree built = caterpillar_tree({0, 1, 2, 3});  // 0 1 | 3 6
  unrooted_tree full;
  std::vector<int> group;
  restore_identical(&built, kept, first, &full, &group);
  ASSERT_EQ(7, full.taxa);
  ASSERT_EQ(12, full.nodes);
  for (int t = 0; t < 7; t++) EXPECT_EQ(1, full.degree[(size_t)t]) << t;
  // The kept tree's split becomes 0 2 1 4 5 | 3 6, each group is a clade
  // of its own, and 1 4 5 a caterpillar (1, (4, 5)); each split as the
  // side without taxon 0.
  std::vector<std::vector<uint64_t>> expected = {{0x7aull},  // 1 3 4 5 6: parts 0 2
                                                 {(1ull << 4) | (1ull << 5)},
                                                 {(1ull << 1) | (1ull << 4) | (1ull << 5)},
                                                 {(1ull << 3) | (1ull << 6)}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, tree_split_sets(&full));
  // Zero length between nodes of one group: the members' own edges and
  // the one inside the group of three.
  int zero = 0;
  for (int v = 0; v < full.nodes; v++)
    for (int i = 0; i < full.degree[(size_t)v]; i++) {
      const int w = full.adj[(size_t)v * 3 + (size_t)i];
      if (w > v && group[(size_t)v] >= 0 && group[(size_t)v] == group[(size_t)w]) zero++;
    }
  EXPECT_EQ(2 + 4, zero);
  for (const int t : {0, 2}) EXPECT_EQ(0, group[(size_t)t]);
  for (const int t : {1, 4, 5}) EXPECT_EQ(1, group[(size_t)t]);
  for (const int t : {3, 6}) EXPECT_EQ(-1, group[(size_t)t]);
}

}  // namespace
