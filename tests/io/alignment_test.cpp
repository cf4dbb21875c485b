// Alignments in each format read to the same rows, from files, standard
// input and pipes; malformed or damaged files give a message naming the
// file, the taxon and the site.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base_codes.h"
#include "io.h"
#include "io_files.h"
#include "program_run.h"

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

void expect_five(const alignment &aln, const char *format) {
  EXPECT_STREQ(aln.format, format);
  ASSERT_EQ(aln.taxa, (int)kNames.size());
  EXPECT_EQ(aln.sites, 12);
  for (int i = 0; i < aln.taxa; i++) {
    EXPECT_EQ(aln.names[i], kNames[i]);
    EXPECT_EQ(codes(aln.rows[i], aln.rows[0]), codes(kRows[i], kRows[0])) << kNames[i];
  }
}

TEST(ReadAlignment, EveryFormatGivesTheSameRows) {
  for (const FormatCase &c : kFormats) {
    SCOPED_TRACE(c.file);
    alignment aln;
    io_error err;
    ASSERT_EQ(read_alignment_file(data(c.file).c_str(), NAMES_FIRST_WORD, &aln, &err), 1) << err.text;
    expect_five(aln, c.format);
    free_alignment(&aln);
  }
}

// Reads path with standard input fed through a pipe by a writer process.
int read_through_pipe(const std::string &content, const char *path, alignment *aln,
                      io_error *err) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t writer = fork();
  if (writer == 0) {
    close(ends[0]);
    size_t done = 0;
    while (done < content.size()) {
      const ssize_t put = write(ends[1], content.data() + done, content.size() - done);
      if (put <= 0) break;
      done += (size_t)put;
    }
    _exit(0);
  }
  close(ends[1]);
  const int saved = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  const int ok = read_alignment_file(path, NAMES_FIRST_WORD, aln, err);
  dup2(saved, STDIN_FILENO);
  close(saved);
  waitpid(writer, nullptr, 0);
  return ok;
}

// A pipe can be read once: it is held whole, so that its format can be
// recognised, gzip included; "-" and /dev/stdin are the same input.
TEST(ReadAlignment, StandardInputAndPipesInEveryFormat) {
  for (const FormatCase &c : kFormats) {
    const std::string content = flatrank_test::read_whole_file(data(c.file));
    for (const char *path : {"-", "/dev/stdin"}) {
      SCOPED_TRACE(std::string(c.file) + " as " + path);
      alignment aln;
      io_error err;
      ASSERT_EQ(read_through_pipe(content, path, &aln, &err), 1) << err.text;
      expect_five(aln, c.format);
      free_alignment(&aln);
    }
  }
  alignment aln;
  io_error err;
  ASSERT_EQ(read_through_pipe(">A\nACGT\n>B\nACG\n", "-", &aln, &err), 0);
  EXPECT_STREQ(err.text, "standard input: taxon 'B' has 3 sites, but taxon 'A' has 4");
  ASSERT_EQ(read_through_pipe(io_test::cut_in_half(gzip_bytes(">A\nACGT\n")), "-", &aln,
                              &err),
            0);
  EXPECT_STREQ(err.text, "standard input: the compressed file is truncated or damaged");
}

struct NamesCase {
  std::string content;
  name_rule rule;
  std::vector<std::string> names;
  std::vector<std::string> rows;
};

// Names as the user wrote them: a FASTA name is the first word of its '>'
// line, or the whole line with --full-names, blanks inside kept; strict
// PHYLIP names of 10 characters may hold blanks and touch the sequence.
TEST(ReadAlignment, NamesAndRowsAsWritten) {
  const NamesCase cases[] = {
      {">Homo sapiens  \r\nACGT\r\n>  Pan  troglodytes\nac.t\n",
       NAMES_FIRST_WORD,
       {"Homo", "Pan"},
       {"ACGT", "ac.t"}},
      {">Homo sapiens  \r\nACGT\r\n>  Pan  troglodytes\nac.t\n",
       NAMES_WHOLE_LINE,
       {"Homo sapiens", "Pan  troglodytes"},
       {"ACGT", "ac.t"}},
      {">Scer Rokas2003 chr1\nACGT\n>Spar\tchr1\nAC\nGT\n",
       NAMES_FIRST_WORD,
       {"Scer", "Spar"},
       {"ACGT", "ACGT"}},
      {">B\nAC\nGT\n>C D\nA C G T\n", NAMES_WHOLE_LINE, {"B", "C D"}, {"ACGT", "ACGT"}},
      {"3 8\nAnolis_carACGTACGT\nBombina_01ACGTTCGT\nCaiman_croAGGTACCT\n",
       NAMES_FIRST_WORD,
       {"Anolis_car", "Bombina_01", "Caiman_cro"},
       {"ACGTACGT", "ACGTTCGT", "AGGTACCT"}},
      {"2 4\nHomo sapieACGT\nPan trogloAC-T\n",
       NAMES_FIRST_WORD,
       {"Homo sapie", "Pan troglo"},
       {"ACGT", "AC-T"}},
      {"2 4\r\nXenopus ACGT\r\nxenopus ACNT\r\n",
       NAMES_FIRST_WORD,
       {"Xenopus", "xenopus"},
       {"ACGT", "ACNT"}},
      // Sequential, wrapped; then interleaved as its header says.
      {"2 8\nA ACGT\nACGT\nB TTTT\nGGGG\n", NAMES_FIRST_WORD, {"A", "B"}, {"ACGTACGT", "TTTTGGGG"}},
      {"2 8 I\nA ACGT\nB ACGT\n\nTTTT\nGGGG\n",
       NAMES_FIRST_WORD,
       {"A", "B"},
       {"ACGTTTTT", "ACGTGGGG"}},
  };
  for (const NamesCase &c : cases) {
    SCOPED_TRACE(c.content);
    alignment aln;
    io_error err;
    const std::string path = scratch_file("names.txt", c.content);
    ASSERT_EQ(read_alignment_file(path.c_str(), c.rule, &aln, &err), 1) << err.text;
    EXPECT_EQ(std::vector<std::string>(aln.names, aln.names + aln.taxa), c.names);
    EXPECT_EQ(std::vector<std::string>(aln.rows, aln.rows + aln.taxa), c.rows);
    free_alignment(&aln);
  }
}

struct AlignmentErrorCase {
  std::string content;
  std::string message;  // after the file's name and ": "
};

void expect_refused(const std::string &path, const std::string &message) {
  alignment aln;
  io_error err;
  ASSERT_EQ(read_alignment_file(path.c_str(), NAMES_FIRST_WORD, &aln, &err), 0);
  EXPECT_EQ(std::string(err.text), path + ": " + message);
  EXPECT_EQ(aln.taxa, 0);
  EXPECT_EQ(aln.names, nullptr);
  EXPECT_EQ(aln.rows, nullptr);
}

const char kNexusData[] = "#NEXUS\nbegin data; dimensions ntax=3 nchar=6; format datatype=dna";

TEST(ReadAlignment, MalformedFilesNameTheTaxonAndTheSite) {
  const AlignmentErrorCase cases[] = {
      {"", "the file is empty"},
      {" \n\t\n", "the file is empty"},
      {"Anolis ACGT\n",
       "not an alignment in FASTA ('>' first), PHYLIP (counts first), NEXUS ('#NEXUS' first),"
       " VCF ('##fileformat=VCF' first), BCF, MAF ('##maf' first), nor a list of alignment"
       " files"},
      // FASTA
      {">A\nACGT\n>B\nACGT\n>A\nACGT\n", "taxon 'A' appears twice (taxa 1 and 3)"},
      {">A x\nACGT\n>A y\nACGT\n", "taxon 'A' appears twice (taxa 1 and 2)"},
      {">A\nACGT\n>B\nACG\n", "taxon 'B' has 3 sites, but taxon 'A' has 4"},
      {">A\nACGT\n>B\nACGTA\nCGT\n", "taxon 'B' has more than 4 sites, but taxon 'A' has 4"},
      {">A\nACGT\n>B\nAC\nXT\n", "taxon 'B' holds 'X' at site 3, which is not a base code"},
      {">A\nA.GT\n>B\nACGT\n",
       "taxon 'A' holds '.' at site 2, but '.' copies the first taxon and can not appear in it"},
      {">A\nACGT\n>B\nAC\x01T\n",
       "taxon 'B' holds the byte 0x01 at site 3, which is not a base code"},
      {std::string(">A\nACGT\n>B\nA\0GT\n", 16),
       "taxon 'B' holds the byte 0x00 at site 2, which is not a base code"},
      {std::string(">A\nACGT\n>B\0C\nACGT\n", 17), "line 3: the '>' line holds the byte 0x00"},
      {">A\nACGT\n>B\x02\nACGT\n",
       "the name of taxon 2 holds the control byte 0x02 after 'B', which the output tables "
       "cannot hold"},
      {">A\n\n>B\nACGT\n", "taxon 'A' has no sites"},
      {">A\nACGT\n>  \nACGT\n", "line 3: a '>' line without a name"},
      // PHYLIP: every row has the header's sites, no more and no fewer.
      {"2 4\nAnolis ACGT\nBombina AXGT\n",
       "taxon 'Bombina' holds 'X' at site 2, which is not a base code"},
      {"3 8\nAnolis_carACGTACGT\nBombina_01ACGTTCGT\nCaiman_croAGGTAC*T\n",
       "taxon 'Caiman_cro' holds '*' at site 7, which is not a base code"},
      {"3 4\nA ACGT\nB ACGTACGT\nC ACGT\n",
       "line 3: taxon 'B' has 8 sites, but the header gives 4"},
      {"2 5\nA ACGTA\nB ACGTAC\n", "line 3: taxon 'B' has 6 sites, but the header gives 5"},
      {"3 8\nAnolis ACGTACGT\nBombina ACGTTCG\nCaiman AGGTACCT\n",
       "line 3: taxon 'Bombina' has 7 sites, but the header gives 8"},
      {"2 8\nA ACGT\nACGT\nB TTTT\nGGG\n", "line 4: taxon 'B' has 7 sites, but the header gives 8"},
      {"2 4\nA ACGT\nB ACGT\nC ACGT\n", "line 4: the file goes on after the header's 2 taxa"},
      {"100000 100000\n", "the header gives 100000 taxa, but the file ends after 0 of them"},
      {"3 4\nA ACGT\nB ACGT\n", "the header gives 3 taxa, but the file ends after 2 of them"},
      {"2\nA AC\nB AC\n",
       "line 1: the first line must give the number of taxa and the number of sites (then at "
       "most I or S)"},
      {"2 2 Q\nA AC\nB AC\n",
       "line 1: the first line must give the number of taxa and the number of sites (then at "
       "most I or S)"},
      {"0 4\n", "line 1: the header gives 0 taxa of 4 sites; it needs at least 1 of each"},
      {"2 4\nAn\x01olis ACGT\nB ACGT\n",
       "the name of taxon 1 holds the control byte 0x01 after 'An', which the output tables "
       "cannot hold"},
      // NEXUS: X is no base code here either; dimensions must fit the file.
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=4; format datatype=protein; matrix\n"
       "A ACGT\nB ACGT\n;\nend;\n",
       "the matrix is not DNA or RNA (DATATYPE=DNA, RNA or NUCLEOTIDE)"},
      {"#NEXUS\nbegin trees; tree a = (A,B,C);\nend;\n",
       "no DATA or CHARACTERS block with a matrix"},
      {std::string(kNexusData) + "; matrix\nXeno ACGTAC\nB ACGTAC\nC ACGXAC\n;\nend;\n",
       "taxon 'C' holds 'X' at site 4, which is not a base code"},
      {std::string(kNexusData) +
           " interleave; matrix\nA ACG\nB ACG\n'C x' ACG\n\nA TAC\n[x] B TAx\n'C x' TAC\n;end;\n",
       "taxon 'B' holds 'X' at site 6, which is not a base code"},
      {std::string(kNexusData) + "; matrix\nA AC\nGTAC\nB A{CG}GxAC\nC ACGTAC\n;\nend;\n",
       "taxon 'B' holds 'X' at site 4, which is not a base code"},
      {"#NEXUS\nbegin taxa; dimensions ntax=3; taxlabels A B C; end;\n"
       "begin characters; dimensions nchar=2; format datatype=dna transpose; matrix\n"
       "c1 ACG c2 AXG\n;\nend;\n",
       "taxon 'B' holds 'X' at site 2, which is not a base code"},
      // A byte past ASCII as a symbol once made NCL end the process.
      {std::string(kNexusData) + " missing=\x93x; matrix\nA ACGTAC\nB ACGTAC\nC ACGTAC\n;end;\n",
       "line 2: the symbol 0x93 of a FORMAT command is no symbol"},
      {"#NEXUS\nbegin data; dimensions ntax=100000 nchar=100000; format datatype=dna; matrix\n"
       "A A\n;\nend;\n",
       "line 2: DIMENSIONS declares 100000 taxa of 100000 sites, more than the file's 82 "
       "characters can hold"},
  };
  for (const AlignmentErrorCase &c : cases) {
    SCOPED_TRACE(c.content);
    expect_refused(scratch_file("bad.txt", c.content), c.message);
  }
}

// X that the FORMAT command names as one of its own symbols is that symbol.
TEST(ReadAlignment, NexusSymbolsThatAreX) {
  alignment aln;
  io_error err;
  const std::string path = scratch_file(
      "missing_x.nex", std::string(kNexusData) +
                           " missing=X; matrix\nA ACGTAx\nB ACGTAC\nC ACGXAC\n;\nend;\n");
  ASSERT_EQ(read_alignment_file(path.c_str(), NAMES_FIRST_WORD, &aln, &err), 1) << err.text;
  EXPECT_EQ(std::vector<std::string>(aln.rows, aln.rows + aln.taxa),
            (std::vector<std::string>{"ACGTA?", "ACGTAC", "ACG?AC"}));
  free_alignment(&aln);
}

// FASTA of taxa rows of sites pseudo-random bases: large enough that its
// compressed form is read in several pieces.
std::string random_fasta(int taxa, int sites) {
  std::string text;
  unsigned state = 7;
  for (int t = 0; t < taxa; t++) {
    text += ">t" + std::to_string(t) + "\n";
    for (int s = 0; s < sites; s++) {
      state = state * 1103515245u + 12345u;
      text += "ACGT"[(state >> 16) & 3];
    }
    text += "\n";
  }
  return text;
}

// A compressed file is read to its end: cut short, without its trailer or
// with a wrong check value it is refused, whichever reader takes it, and
// where the damage lies past what the format's recognition reads.
TEST(ReadAlignment, CompressedFilesAreCheckedToTheirEnd) {
  const std::string texts[] = {flatrank_test::read_whole_file(data("five.fasta")),
                               random_fasta(6, 40000),
                               flatrank_test::read_whole_file(data("five.phy")),
                               flatrank_test::read_whole_file(data("five.nex"))};
  for (const std::string &text : texts) {
    const std::string gz = gzip_bytes(text);
    for (const std::string &damaged :
         {io_test::cut_in_half(gz), io_test::without_trailer(gz), io_test::wrong_check(gz)}) {
      SCOPED_TRACE(text.substr(0, 12) + " damaged to " + std::to_string(damaged.size()));
      expect_refused(scratch_file("damaged.gz", damaged),
                     "the compressed file is truncated or damaged");
    }
  }
}

// NCL's own messages for the faults that it finds first still name the
// file, the line and the taxon, on one line.
TEST(ReadAlignment, FaultsThatNclReports) {
  const AlignmentErrorCase cases[] = {
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=4; format datatype=dna; matrix\n"
       "A AC\xe9T\nB ACGT\n;\nend;\n",
       "line 3: Error reading character 3 for taxon 1 (name \"A\"): Invalid state specified"},
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=4; format datatype=dna; matrix\n"
       "A ACGT\nB ACG\n;\nend;\n",
       "line 5: Error reading character 4 for taxon 2 (name \"B\")"},
      {"#NEXUS\nbegin data; dimensions ntax=2 nchar=4; format datatype=dna; matrix\n"
       "A ACGT\nA ACGT\n;\nend;\n",
       "(A)"},
  };
  for (const AlignmentErrorCase &c : cases) {
    SCOPED_TRACE(c.content);
    alignment aln;
    io_error err;
    const std::string path = scratch_file("ncl.txt", c.content);
    ASSERT_EQ(read_alignment_file(path.c_str(), NAMES_FIRST_WORD, &aln, &err), 0);
    EXPECT_EQ(std::string(err.text).rfind(path + ": ", 0), 0u) << err.text;
    EXPECT_NE(std::string(err.text).find(c.message), std::string::npos) << err.text;
    EXPECT_EQ(std::string(err.text).find('\n'), std::string::npos) << err.text;
  }
}

TEST(ReadAlignment, AFileThatCannotBeOpened) {
  alignment aln;
  io_error err;
  ASSERT_EQ(read_alignment_file("/nonexistent/aln.fa", NAMES_FIRST_WORD, &aln, &err), 0);
  EXPECT_STREQ(err.text, "/nonexistent/aln.fa: cannot be opened (No such file or directory)");
  // A folder is a set of loci: one without a file holds none.
  const std::string empty = ::testing::TempDir() + "io_empty_folder";
  mkdir(empty.c_str(), 0700);
  ASSERT_EQ(read_alignment_file(empty.c_str(), NAMES_FIRST_WORD, &aln, &err), 0);
  EXPECT_EQ(std::string(err.text), empty + ": holds no alignment file");
}

TEST(ReadAlignment, RowsReleasedApartFromTheNames) {
  alignment aln;
  io_error err;
  ASSERT_EQ(read_alignment_file(data("five.fasta").c_str(), NAMES_FIRST_WORD, &aln, &err), 1)
      << err.text;
  free_alignment_rows(&aln);
  EXPECT_EQ(aln.rows, nullptr);
  EXPECT_STREQ(aln.names[4], "Elaphe");
  free_alignment(&aln);
}

}  // namespace
