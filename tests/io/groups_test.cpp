// Loci and species files: the forms that programs of the field write read
// alike; each malformed file reported with its line and what is at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io.h"
#include "io_files.h"

namespace {

using io_test::scratch_file;

// Writes small loci and species files, has read_loci_file or read_species_file read them against
// an alignment of known size or names, and compares what comes back. A good file must return 1 and
// fill a structure that maps each site or taxon, counted from 0, to its group in file order; the
// test then frees it. A malformed file must return 0, leave the mapping pointer null and give an
// error text that starts with the path. Tables of cases share one loop, so a new fault needs only
// a new row.
TEST(LociFile, RangesStepsAndTypesGiveEachSiteItsLocus) {
  // A range with a step takes every third site here: 5-10\3 gives 5 and 8, 6-10\3 gives 6 and 9,
  // and 7 and 10 are left to the third locus. The sites of a locus need not be adjacent, and the
  // DNA prefix may be there or not.
  const std::string text =
      "# two genes, the second by codon positions\n"
      "DNA, first = 1-4\n"
      "second_12 = 5-10\\3, 6-10\\3\n"
      "  DNA,second_3=7 , 10\n";
  locus_list loci;
  io_error err;
  ASSERT_EQ(1, read_loci_file(scratch_file("loci.txt", text).c_str(), 10, &loci, &err))
      << err.text;
  EXPECT_EQ(3, loci.count);
  EXPECT_STREQ("second_3", loci.names[2]);
  EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 1, 1, 2, 1, 1, 2}),
            std::vector<int>(loci.site_locus, loci.site_locus + 10));
  free_locus_list(&loci);
}

TEST(LociFile, MalformedFilesNameTheLineAndTheFault) {
  struct Case {
    // A std::string rather than a char pointer, because one case holds a NUL byte that would end a
    // C string.
    std::string text;
    const char *message;  // after the path
  };
  // All cases are read for 10 sites. 9999999999 does not fit a 32-bit int, yet must be reported as
  // written and not wrapped into range. The NUL case passes its length, 10, since the literal
  // would otherwise be cut at its first byte. A fault of the whole file, such as site 5 left over,
  // has no line number.
  const Case cases[] = {
      {"a = 1-6\nb 7-10\n", ": line 2: a locus is written NAME = RANGES"},
      {"a = 1-6\na = 7-10\n", ": line 2: locus a is named already on line 1"},
      {"a = 1-6\nb = 6-10\n", ": line 2: site 6 is already in the locus of line 1"},
      {"a = 1-6\nb = 7-11\n", ": line 2: the range 7-11 reaches past the alignment's 10 sites (1-10)"},
      {"a = 1-6\nb = 7-9999999999\n",
       ": line 2: the range 7-9999999999 reaches past the alignment's 10 sites (1-10)"},
      {"a = 1-10, 11\n", ": line 1: site 11 reaches past the alignment's 10 sites (1-10)"},
      {"a = 1-6\nb = 9-7, 10\n", ": line 2: the range 9-7 ends before it starts"},
      {"a = 1-x\n", ": line 1: \"1-x\" is not a site"},
      {"a = 0-10\n", ": line 1: the range 0-10 holds 0, but sites and steps count from 1"},
      {"a = 1-10\\0\n", ": line 1: the range 1-10\\0 holds 0, but sites and steps count from 1"},
      {"lo\rcus = 1-10\n", ": line 1: the name of locus 'lo\\x0Dcus' holds the control byte 0x0D"},
      {std::string("\0a = 1-10\n", 10), ": line 1: byte 1 is NUL (0x00), which no text input holds"},
      {" = 1-10\n", ": line 1: the locus needs a name"},
      {"a = 1-4\nb = 6-10\n", ": site 5 is in no locus; every site of the alignment must be in one"},
      {"# nothing\n", ": the file names no locus"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = scratch_file("bad_loci.txt", c.text);
    locus_list loci;
    io_error err;
    EXPECT_EQ(0, read_loci_file(path.c_str(), 10, &loci, &err));
    // Position 0 makes the expected message a prefix, so the reader may add words after it.
    EXPECT_EQ(0u, std::string(err.text).find(path + c.message)) << err.text;
    EXPECT_EQ(nullptr, loci.site_locus);
  }
}

// The order matters: species_of is indexed by position in this array. The casts only fit the
// literals to the reader's parameter type; the strings must not be written to.
char *const kTaxa[] = {(char *)"h1", (char *)"h2", (char *)"c1", (char *)"g1", (char *)"g2"};

TEST(SpeciesFile, ColonsCommasAndSpacesReadAlike) {
  for (const char *text : {"human: h1, h2\nchimp: c1\ngorilla: g1,g2\n",
                           "human h1 h2\n# a comment\nchimp c1\n\ngorilla g1 g2\n"}) {
    SCOPED_TRACE(text);
    species_map map;
    io_error err;
    ASSERT_EQ(1, read_species_file(scratch_file("species.txt", text).c_str(), kTaxa, 5, &map,
                                   &err))
        << err.text;
    EXPECT_EQ(3, map.species);
    EXPECT_STREQ("gorilla", map.names[2]);
    // h1 and h2 map to species 0, c1 to 1, g1 and g2 to 2.
    EXPECT_EQ(std::vector<int>({0, 0, 1, 2, 2}),
              std::vector<int>(map.species_of, map.species_of + 5));
    free_species_map(&map);
  }
}

// A name that holds blanks, commas or colons is quoted as in Newick, a
// doubled quote standing for one.
TEST(SpeciesFile, QuotedNamesHoldBlanks) {
  char *const taxa[] = {(char *)"h 1", (char *)"h'2", (char *)"c1", (char *)"g1"};
  species_map map;
  io_error err;
  // 'h''2' must match the taxon h'2, and the comma in 'pan, chimp' must not split the name. The
  // three lines also mix the colon and blank forms within one file.
  const std::string path =
      scratch_file("quoted.txt", "'homo sapiens': 'h 1', 'h''2'\n'pan, chimp' c1\ngorilla: 'g1'\n");
  ASSERT_EQ(1, read_species_file(path.c_str(), taxa, 4, &map, &err)) << err.text;
  EXPECT_EQ(3, map.species);
  EXPECT_STREQ("homo sapiens", map.names[0]);
  EXPECT_STREQ("pan, chimp", map.names[1]);
  EXPECT_EQ(std::vector<int>({0, 0, 1, 2}), std::vector<int>(map.species_of, map.species_of + 4));
  free_species_map(&map);
}

// A file of very many loci reads in time: its arrays grow by doubling.
TEST(LociFile, ThreeHundredThousandLoci) {
  const int loci = 300000;
  std::string text;
  // Locus k holds just site k, so the number of loci is also the number of sites passed to the
  // reader.
  for (int k = 1; k <= loci; k++) text += "l" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  locus_list list;
  io_error err;
  ASSERT_EQ(1, read_loci_file(scratch_file("many.txt", text).c_str(), loci, &list, &err))
      << err.text;
  EXPECT_EQ(loci, list.count);
  EXPECT_STREQ("l300000", list.names[loci - 1]);
  EXPECT_EQ(loci - 1, list.site_locus[loci - 1]);
  free_locus_list(&list);
}

TEST(SpeciesFile, MalformedFilesNameTheLineAndTheIndividual) {
  struct Case {
    const char *text;
    const char *message;  // after the path
  };
  const Case cases[] = {
      {"human: h1, h2, h3\nchimp: c1\ngorilla: g1, g2\n",
       ": line 1: individual h3 of species human is not in the alignment"},
      {"human: h1, h2\nchimp: c1, h2\ngorilla: g1, g2\n",
       ": line 2: individual h2 is already in species human (line 1)"},
      {"human: h1, h2\nbonobo:\nchimp: c1\ngorilla: g1, g2\n",
       ": line 2: species bonobo has no individual in the alignment"},
      {"human: h1, h2\nchimp: c1\nhuman: g1, g2\n", ": line 3: species human is named already on line 1"},
      {"human: h1, h2\nchimp: c1\ngorilla: g1\n", ": taxon g2 of the alignment is in no species"},
      {"\n# none\n", ": the file names no species"},
      {"hu\x1b[31mman: h1, h2\nchimp: c1\ngorilla: g1, g2\n",
       ": line 1: the species name 'hu\\x1B[31mman' holds the control byte 0x1B"},
      {"human: h1, 'h\v2'\nchimp: c1\ngorilla: g1, g2\n",
       ": line 1: the individual 'h\\x0B2' holds the control byte 0x0B"},
      {"human: h1, 'h2\nchimp: c1\n", ": line 1: a quote that is not closed on its line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = scratch_file("bad_species.txt", c.text);
    species_map map;
    io_error err;
    EXPECT_EQ(0, read_species_file(path.c_str(), kTaxa, 5, &map, &err));
    EXPECT_EQ(0u, std::string(err.text).find(path + c.message)) << err.text;
    // The map starts uninitialized, so the reader itself must null the pointer on failure; nothing
    // is freed here.
    EXPECT_EQ(nullptr, map.species_of);
  }
}

}  // namespace
