// Alignments in each format read to the same rows; malformed files give a
// message naming the file, the taxon and the site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io.h"
#include "io_files.h"
#include "main_internal.h"

namespace {

using io_test::data;
using io_test::scratch_file;

const std::vector<std::string> kNames = {"Anolis", "Bombina", "Caiman", "Danio", "Elaphe"};
const std::vector<std::string> kRows = {"ACGTACGTAC-T", "acgttcgtacga", "AGGTACCTANGT",
                                        "ACCTAGGTACGT", "TCGTACGAACGR"};

// Base codes of a row, '.' resolved against the first row: formats may
// differ in case and in how they write "same as the first".
std::vector<int> codes(const std::string &row, const std::string &first) {
  std::vector<int> out;
  for (size_t s = 0; s < row.size(); s++)
    out.push_back(base_code(row[s] == '.' ? first[s] : row[s]));
  return out;
}

struct FormatCase {
  const char *file;
  const char *format;
};

const FormatCase kFormats[] = {
    {"five.fasta", "FASTA"},
    {"five.fasta.gz", "FASTA"},
    {"five.phy", "PHYLIP"},
    {"five_wrapped.phy", "PHYLIP"},
    {"five_interleaved.phy", "PHYLIP"},
    {"five_strict.phy", "PHYLIP"},
    {"five.nex", "NEXUS"},
    {"five_characters.nex", "NEXUS"},
};

TEST(ReadAlignment, EveryFormatGivesTheSameRows) {
  for (const FormatCase &c : kFormats) {
    SCOPED_TRACE(c.file);
    alignment aln;
    io_error err;
    ASSERT_EQ(read_alignment(data(c.file).c_str(), NAMES_FIRST_WORD, &aln, &err), 1) << err.text;
    EXPECT_STREQ(aln.format, c.format);
    ASSERT_EQ(aln.taxa, (int)kNames.size());
    EXPECT_EQ(aln.sites, 12);
    for (int i = 0; i < aln.taxa; i++) {
      EXPECT_EQ(aln.names[i], kNames[i]);
      EXPECT_EQ(codes(aln.rows[i], aln.rows[0]), codes(kRows[i], kRows[0])) << kNames[i];
    }
    free_alignment(&aln);
  }
}

struct NamesCase {
  const char *content;
  std::vector<std::string> names;
  std::vector<std::string> rows;
};

// Names as the user wrote them: a FASTA name is its whole '>' line, blanks
// inside kept; strict PHYLIP names of 10 characters may touch the sequence.
TEST(ReadAlignment, NamesAndRowsAsWritten) {
  const NamesCase cases[] = {
      {">Homo sapiens  \r\nACGT\r\n>  Pan  troglodytes\nac.t\n",
       {"Homo sapiens", "Pan  troglodytes"},
       {"ACGT", "ac.t"}},
      {">B\nAC\nGT\n>C D\nA C G T\n", {"B", "C D"}, {"ACGT", "ACGT"}},
      {"3 8\nAnolis_carACGTACGT\nBombina_01ACGTTCGT\nCaiman_croAGGTACCT\n",
       {"Anolis_car", "Bombina_01", "Caiman_cro"},
       {"ACGTACGT", "ACGTTCGT", "AGGTACCT"}},
      {"2 4\nXenopus ACGT\nxenopus ACNT\n", {"Xenopus", "xenopus"}, {"ACGT", "ACNT"}},
  };
  for (const NamesCase &c : cases) {
    SCOPED_TRACE(c.content);
    alignment aln;
    io_error err;
    const std::string path = scratch_file("names.txt", c.content);
    ASSERT_EQ(read_alignment(path.c_str(), NAMES_FIRST_WORD, &aln, &err), 1) << err.text;
    EXPECT_EQ(std::vector<std::string>(aln.names, aln.names + aln.taxa), c.names);
    EXPECT_EQ(std::vector<std::string>(aln.rows, aln.rows + aln.taxa), c.rows);
    free_alignment(&aln);
  }
}

struct ErrorCase {
  std::string content;
  const char *message;  // after the file's name and ": "
};

TEST(ReadAlignment, MalformedFilesNameTheTaxonAndTheSite) {
  const ErrorCase cases[] = {
      {"", "the file is empty"},
      {" \n\t\n", "the file is empty"},
      {"Anolis ACGT\n",
       "not an alignment in FASTA ('>' first), PHYLIP (counts first) or NEXUS"
       " ('#NEXUS' first)"},
      {">A\nACGT\n>B\nACGT\n>A\nACGT\n", "taxon 'A' appears twice (taxa 1 and 3)"},
      {">A\nACGT\n>B\nACG\n", "taxon 'B' has 3 sites, but taxon 'A' has 4"},
      {">A\nACGT\n>B\nAC\nXT\n", "taxon 'B' holds 'X' at site 3, which is not a base code"},
      {">A\nA.GT\n>B\nACGT\n",
       "taxon 'A' holds '.' at site 2, but '.' copies the first taxon and can not appear in it"},
      {">A\nACGT\n>B\nAC\x01T\n",
       "taxon 'B' holds the byte 0x01 at site 3, which is not a base code"},
      {std::string(">A\nACGT\n>B\nA\0GT\n", 16),
       "taxon 'B' holds the byte 0x00 at site 2, which is not a base code"},
      {">A\n\n>B\nACGT\n", "taxon 'A' has no sites"},
      {">A\nACGT\n>  \nACGT\n", "line 3: a '>' line without a name"},
      {"2 4\nAnolis ACGT\nBombina AXGT\n",
       "line 3: Illegal state code \"X\" found when reading site 2 for taxon Bombina"},
      {"3 8\nAnolis_carACGTACGT\nBombina_01ACGTTCGT\nCaiman_croAGGTAC*T\n",
       "line 4: Illegal state code \"*\" found when reading site 7 for taxon Caiman_cro"},
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=4; format datatype=protein; matrix\n"
       "A ACGT\nB ACGT\n;\nend;\n",
       "the matrix is not DNA or RNA (DATATYPE=DNA, RNA or NUCLEOTIDE)"},
      {"#NEXUS\nbegin trees; tree a = (A,B,C);\nend;\n",
       "no DATA or CHARACTERS block with a matrix"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.content);
    alignment aln;
    io_error err;
    const std::string path = scratch_file("bad.txt", c.content);
    ASSERT_EQ(read_alignment(path.c_str(), NAMES_FIRST_WORD, &aln, &err), 0);
    EXPECT_EQ(std::string(err.text), path + ": " + c.message);
    EXPECT_EQ(aln.taxa, 0);
    EXPECT_EQ(aln.names, nullptr);
    EXPECT_EQ(aln.rows, nullptr);
  }
}

// NCL's own messages for the faults that it finds first still name the
// file, the line and the taxon.
TEST(ReadAlignment, FaultsThatNclReports) {
  const ErrorCase cases[] = {
      {"3 8\nAnolis ACGTACGT\nBombina ACGTTCG\nCaiman AGGTACCT\n", "for taxon Bombina"},
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=4; format datatype=dna; matrix\n"
       "A ACGT\nB ACG\n;\nend;\n",
       "line 5: Error reading character 4 for taxon 2 (name \"B\")"},
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=4; format datatype=dna; matrix\n"
       "A ACGT\nA ACGT\n;\nend;\n",
       "(A)"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.content);
    alignment aln;
    io_error err;
    const std::string path = scratch_file("ncl.txt", c.content);
    ASSERT_EQ(read_alignment(path.c_str(), NAMES_FIRST_WORD, &aln, &err), 0);
    EXPECT_EQ(std::string(err.text).rfind(path + ": ", 0), 0u) << err.text;
    EXPECT_NE(std::string(err.text).find(c.message), std::string::npos) << err.text;
  }
}

TEST(ReadAlignment, AFileThatCannotBeOpened) {
  alignment aln;
  io_error err;
  ASSERT_EQ(read_alignment("/nonexistent/aln.fa", NAMES_FIRST_WORD, &aln, &err), 0);
  EXPECT_STREQ(err.text, "/nonexistent/aln.fa: cannot be opened (No such file or directory)");
  ASSERT_EQ(read_alignment(IO_DATA, NAMES_FIRST_WORD, &aln, &err), 0);
  EXPECT_NE(std::string(err.text).find(IO_DATA ": cannot be"), std::string::npos) << err.text;
}

TEST(ReadAlignment, RowsReleasedApartFromTheNames) {
  alignment aln;
  io_error err;
  ASSERT_EQ(read_alignment(data("five.fasta").c_str(), NAMES_FIRST_WORD, &aln, &err), 1) << err.text;
  free_alignment_rows(&aln);
  EXPECT_EQ(aln.rows, nullptr);
  EXPECT_STREQ(aln.names[4], "Elaphe");
  free_alignment(&aln);
}

}  // namespace
