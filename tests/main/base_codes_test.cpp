// The table of base codes and the conversion of sequences into codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flatrank.h"
#include "main_internal.h"

namespace {

// Each character of chars, upper and lower case alike, must convert to code. The list ends at its
// NUL, so a NUL cannot be a case here.
struct CodeCase {
  const char *chars;
  int code;
};

const CodeCase kCodes[] = {
    {"Aa", 0}, {"Gg", 1}, {"Cc", 2},  {"TtUu", 3}, {"-", 4},   {"Mm", 5},  {"Rr", 6},  {"Ww", 7},
    {"Ss", 8}, {"Yy", 9}, {"Kk", 10}, {"Bb", 11},  {"Dd", 12}, {"Hh", 13}, {"Vv", 14}, {"Nn?", 15},
};

TEST(BaseCode, EveryCharacterOfTheTable) {
  for (const CodeCase &c : kCodes)
    for (const char *p = c.chars; *p; p++) EXPECT_EQ(base_code(*p), c.code) << "'" << *p << "'";
}

TEST(BaseCode, CharactersOutsideTheTable) {
  // The NUL is appended as a char because a string literal would end at it. '.' belongs here too:
  // base_code gives -1 for it, and transfer resolves it from the first row.
  const std::string outside = std::string("XxEeIiOoLQZz*1 \t.~") + '\0' + "\xC3";
  for (const char c : outside) EXPECT_EQ(base_code(c), -1) << "code of byte " << int(c);
}

// transfer works on nseq rows: set it for the fixture and restore it.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override { saved_nseq_ = nseq; }
  void TearDown() override { nseq = saved_nseq_; }

  // Cells start as 77, which is no base code, so cells that transfer leaves alone stay visible.
  // The site count comes from seqs[0]: all strings need its length, and first plus that length
  // must not exceed width.
  std::vector<std::vector<int>> convert(std::vector<std::string> seqs, int first, int width) {
    nseq = (int)seqs.size();
    std::vector<char *> text;
    for (std::string &s : seqs) text.push_back(s.data());
    std::vector<std::vector<site_code>> table(seqs.size(), std::vector<site_code>(width, 77));
    std::vector<site_code *> rows;
    for (auto &row : table) rows.push_back(row.data());
    transfer(text.data(), rows.data(), first, (int)seqs[0].size());
    std::vector<std::vector<int>> codes;
    for (const auto &row : table) codes.emplace_back(row.begin(), row.end());
    return codes;
  }

 private:
  int saved_nseq_ = 0;
};

TEST_F(Transfer, DotCopiesTheFirstSequenceWhateverItHolds) {
  const auto t = convert({"aR-N?gU", ".......", "C.T.y.."}, 0, 7);
  const std::vector<int> first = {0, 6, 4, 15, 15, 1, 3};
  EXPECT_EQ(t[0], first);
  EXPECT_EQ(t[1], first);
  // Row 2 mixes both: C, T and y give 2, 3 and 9, and the dots between take 6, 15, 1 and 3 from
  // the same columns of row 0.
  EXPECT_EQ(t[2], (std::vector<int>{2, 6, 3, 15, 9, 1, 3}));
}

TEST_F(Transfer, WritesFromTheFirstSiteOn) {
  // Two characters from site 2 on fill cells 2 and 3 of five. The dot in row 1 sits in cell 3 and
  // so copies the 3 of row 0.
  const auto t = convert({"GT", "c."}, 2, 5);
  EXPECT_EQ(t[0], (std::vector<int>{77, 77, 1, 3, 77}));
  EXPECT_EQ(t[1], (std::vector<int>{77, 77, 2, 3, 77}));
}

}  // namespace
