// Reading infile into the tables, the name slots, and releasing them all.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "flatrank.h"
#include "main_internal.h"

namespace {

// Reads text as infile through the start-up's own steps, as a
// whole-alignment run would.
void read_alignment(const std::string &text) {
  infile = tmpfile();
  ASSERT_NE(infile, nullptr);
  fputs(text.c_str(), infile);
  rewind(infile);
  read_header();
  blocksize = nsite;
  ASSERT_EQ(MemAlloc(), 1);
  ASSERT_EQ(getSequenceData(), psname);
}

std::string slot(int j) { return std::string(psname + 11 * j, 11); }

std::vector<int> full_row(int i) {
  return std::vector<int>(ppBase_full[i], ppBase_full[i] + nsite);
}

TEST(GetSequenceData, NamesFillTheirSlots) {
  read_alignment(
      "3 4\n"
      "abcdefghij ACGT\n"
      "abc\n  acgt\n"
      "abcdefghijklmnop ACGT trailing words\n");
  EXPECT_EQ(infile, nullptr);
  EXPECT_EQ(slot(0), "abcdefghij ");
  EXPECT_EQ(slot(1), "abc        ");
  EXPECT_EQ(slot(2), "abcdefghij ");
  free_Memory();
}

TEST(GetSequenceData, ConvertsEveryRow) {
  read_alignment("3 6\none ACGT-N\ntwo ..u.M.\nthree\trR?.Ta\n");
  EXPECT_EQ(nseq, 3);
  EXPECT_EQ(nsite, 6);
  EXPECT_EQ(full_row(0), (std::vector<int>{0, 2, 1, 3, 4, 15}));
  EXPECT_EQ(full_row(1), (std::vector<int>{0, 2, 3, 3, 5, 15}));
  EXPECT_EQ(full_row(2), (std::vector<int>{6, 6, 15, 3, 3, 0}));
  free_Memory();
}

// The driver's tables, released once each after its run compressed them.
TEST(FreeMemory, ReleasesTheTablesOfTheRun) {
  read_alignment("2 3\na ACG\nb ACG\n");
  nints = mask_words(nseq);
  split_taxa = (unsigned int *)calloc(nints, sizeof *split_taxa);
  const struct site_table table = alignment_table();
  struct stretch st;
  ASSERT_EQ(FLAT_OK, unique_sites(&table, 0, nsite, 0, &st));
  EXPECT_EQ(st.gap_free, 3);
  free_stretch(&st);
  free_Memory();
  EXPECT_EQ(ppBase_full, nullptr);
  EXPECT_EQ(psname, nullptr);
  EXPECT_EQ(split_taxa, nullptr);
}

}  // namespace
