// Inputs that once went through loosely: control bytes in the names of
// species, individuals, loci and tree leaves; quoted individuals; a log
// whose digest is doubled; a single locus under --loci --bootstrap; locus
// ranges past the alignment; inputs that no format allows, refused at
// their first bytes.  One table: each case's files, command and what the
// run must say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;
using flatrank_test::RunOptions;

struct LooseCase {
  const char *name;
  std::vector<ScratchFile> files;
  std::vector<std::string> args;
  std::string stdin_content;  // piped in when not empty
  int status;
  std::string err;         // the program's messages on standard error (not its verdict)
  std::string file = {}, holds = {};  // a file the run leaves and a text it holds
};

std::string example_fasta(void) {
  return infile_as_fasta(infile_prefix(source_file("example/infile"), 1000));
}

// The example with t1 named "h 1", for a species file that quotes it.
std::string blank_named_fasta(void) {
  std::string fasta = example_fasta();
  fasta.replace(fasta.find(">t1\n"), 4, ">h 1\n");
  return fasta;
}

const char kSpecies[] = "a: t1 t2\nb: t3 t4\nc: t5 t6\nd: t7 t8\n";

// The log and table of a score piece whose log gives its table's digest
// twice, an edited table's first.
std::vector<ScratchFile> doubled_digest_piece(void) {
  const RunResult r = flatrank_test::run_program(
      {"score", "aln.fa", "--splits", "s", "--part", "1/1", "--prefix", "p"},
      {{"aln.fa", example_fasta()}, {"s", "t1 t2\nt1 t3\n"}});
  std::string log = output(r, "p.log");
  const size_t at = log.find("scores.tsv digest: ");
  log.insert(at, "scores.tsv digest: 0000000000000000\n");
  return {{"p.log", log}, {"p.scores.tsv", output(r, "p.scores.tsv")}};
}

std::string many_loci(void) {
  std::string text;
  for (int k = 0; k < 10; k++)
    text += "l" + std::to_string(k) + " = " + std::to_string(100 * k + 1) + "-" +
            std::to_string(100 * k + 100) + "\n";
  return text;
}

// The lines of standard error that are the program's messages, which
// begin with its name; the verdict of a tree or score run is left out.
std::string messages(const std::string &err) {
  std::string out;
  for (size_t at = 0; at < err.size();) {
    const size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    if (err.compare(at, 9, "flatrank ") == 0) out += err.substr(at, end - at);
    at = end;
  }
  return out;
}

TEST(LooseInputs, RefusedOrWarnedOfWhereTheyStand) {
  const std::string fasta = example_fasta();
  const std::vector<std::string> tree_species = {"tree", "aln.fa", "--species", "sp"};
  const std::vector<std::string> score_loci = {"score",       "aln.fa", "--splits", "s",
                                               "--bootstrap", "4",      "--loci",   "loci"};
  const LooseCase cases[] = {
      {"species name with terminal escapes",
       {{"aln.fa", fasta}, {"sp", "D\x1b[31mRED\x1b[0m\a: t1 t2\nb: t3 t4\nc: t5 t6\nd: t7 t8\n"}},
       tree_species, "", 1,
       "flatrank tree: sp: line 1: the species name 'D\\x1B[31mRED\\x1B[0m\\x07' holds the control "
       "byte 0x1B\n"},
      {"individual with a form feed",
       {{"aln.fa", fasta}, {"sp", "a: t1 't2\f'\nb: t3 t4\nc: t5 t6\nd: t7 t8\n"}}, tree_species, "",
       1, "flatrank tree: sp: line 1: the individual 't2\\x0C' holds the control byte 0x0C\n"},
      {"individual whose name holds a blank, quoted",
       {{"aln.fa", blank_named_fasta()}, {"sp", "a: 'h 1' t2\nb: t3 t4\nc: t5 t6\nd: t7 t8\n"}},
       {"tree", "aln.fa", "--full-names", "--species", "sp"}, "", 0,
       "flatrank tree: 4 species of 8 individuals: 1 species quartets pooling 16 quartets of "
       "individuals\n",
       "flatrank.tree.nwk", "a"},
      {"tree leaf with a vertical tab",
       {{"aln.fa", fasta}, {"t.nwk", "((t1,t2),(t3,'t4\v'),((t5,t6),(t7,t8)));\n"}},
       {"score", "aln.fa", "--tree", "t.nwk"}, "", 1,
       "flatrank score: t.nwk: line 1, column 14: the name 't4\\x0B' holds the control byte 0x0B\n"},
      {"locus name starting with NUL",
       {{"aln.fa", fasta}, {"s", "t1 t2\n"}, {"loci", std::string("\0a = 1-1000\n", 12)}},
       score_loci, "", 1,
       "flatrank score: loci: line 1: byte 1 is NUL (0x00), which no text input holds\n"},
      {"locus name holding CR",
       {{"aln.fa", fasta}, {"s", "t1 t2\n"}, {"loci", "a\rb = 1-1000\n"}}, score_loci, "", 1,
       "flatrank score: loci: line 1: the name of locus 'a\\x0Db' holds the control byte 0x0D\n"},
      {"locus range far past the sites",
       {{"aln.fa", fasta}, {"s", "t1 t2\n"}, {"loci", "a = 1-9999999999\n"}}, score_loci, "", 1,
       "flatrank score: loci: line 1: the range 1-9999999999 reaches past the alignment's 1000 "
       "sites (1-1000)\n"},
      {"a single locus under --bootstrap",
       {{"aln.fa", fasta}, {"s", "t1 t2\n"}, {"loci", "all = 1-1000\n"}}, score_loci, "", 0,
       "flatrank score: warning: --loci names a single locus, so every replicate draws the data "
       "itself again: every interval has zero width and every support is 0 or 1\n",
       "flatrank.log", "warning: --loci names a single locus"},
      {"ten loci under --bootstrap", {{"aln.fa", fasta}, {"s", "t1 t2\n"}, {"loci", many_loci()}},
       score_loci, "", 0, "", "flatrank.log", "loci read: 10\n"},
      {"a log with its table's digest twice", doubled_digest_piece(), {"merge", "p"}, "", 1,
       "flatrank merge: p.log: line 24: a second 'scores.tsv digest' line (the first is line 23); "
       "a log holds one\n"},
      {"a splits file's word with an escape",
       {{"aln.fa", fasta}, {"s", "t1 \x1b[2Jt2\n"}}, {"score", "aln.fa", "--splits", "s"}, "", 1,
       "flatrank score: s: line 1: '\\x1B[2Jt2' is not a taxon of the alignment (no name of the "
       "alignment is close; its first are 't1', 't2', 't3')\n"},
      {"/dev/zero as the alignment", {{"s", "t1 t2\n"}}, {"score", "/dev/zero", "--splits", "s"},
       "", 1,
       "flatrank score: /dev/zero: not an alignment in FASTA ('>' first), PHYLIP (counts first), "
       "NEXUS ('#NEXUS' first), VCF ('##fileformat=VCF' first), BCF, MAF ('##maf' first), nor a "
       "list of alignment files\n"},
      {"/dev/zero as the splits", {{"aln.fa", fasta}}, {"score", "aln.fa", "--splits", "/dev/zero"},
       "", 1, "flatrank score: /dev/zero: line 1: byte 1 is NUL (0x00), which no text input holds\n"},
      {"a pipe of garbage", {{"s", "t1 t2\n"}}, {"score", "-", "--splits", "s"},
       std::string(300000, '\x9c'), 1,
       "flatrank score: standard input: not an alignment in FASTA ('>' first), PHYLIP (counts "
       "first), NEXUS ('#NEXUS' first), VCF ('##fileformat=VCF' first), BCF, MAF ('##maf' "
       "first), nor a list of alignment files\n"},
  };
  for (const LooseCase &c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.stdin_content = c.stdin_content;
    options.stdin_pipe = !c.stdin_content.empty();
    const RunResult r = flatrank_test::run_program(c.args, c.files, options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(messages(r.err), c.err);
    if (!c.file.empty()) {
      EXPECT_NE(output(r, c.file).find(c.holds), std::string::npos) << c.file;
    }
    if (c.status != 0) {
      EXPECT_EQ(r.files.size(), c.files.size()) << "a failed run left a file";
    }
  }
}

}  // namespace
