// Warnings where the data are thin, on standard error and in the log: the
// windows with fewer variable sites than --min-variable (NA only when it
// is given), and runs that drop more than a fifth of their sites for gaps
// or undetermined bases, naming the taxa that drop them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

// Four taxa, windows of 30 sites with 19, 20 and 25 variable sites.
std::string thin_windows_fasta() {
  const char *const names[] = {"a", "b", "c", "d"};
  const char variable[] = "ACGT";
  std::string fasta;
  // Letters are chosen by taxon plus site, so at a variable site the four rows hold four different
  // bases: site 1 reads A, C, G, T for a to d. The remaining sites of each window are A in every
  // row, hence constant.
  for (int t = 0; t < 4; t++) {
    std::string row;
    // The order of these counts fixes which windows the warnings name: they start at sites 1, 31
    // and 61.
    for (const int variable_sites : {19, 20, 25})
      for (int s = 0; s < 30; s++) row += s < variable_sites ? variable[(t + s) % 4] : 'A';
    fasta += ">" + std::string(names[t]) + "\n" + row + "\n";
  }
  return fasta;
}

// Runs windows on the thin alignment with one listed split, a b, and the options in more added at
// the end. With no --step given, the windows lie end to end.
RunResult windows_with(const std::vector<std::string> &more) {
  std::vector<std::string> args = {"windows", "aln.fa", "--splits", "splits", "--size", "30"};
  args.insert(args.end(), more.begin(), more.end());
  return flatrank_test::run_program(args, {{"aln.fa", thin_windows_fasta()}, {"splits", "a b\n"}});
}

TEST(ThinData, WindowsWithFewVariableSitesAreWarnedOfAndNAOnlyWhenAsked) {
  // The counts sit on both sides of the threshold. With 20, the window of 19 is thin and the
  // window of exactly 20 is not; with 21, both are, so two start sites are listed.
  const struct {
    std::vector<std::string> option;
    const char *warning;         /* "" for none */
    std::vector<std::string> na; /* per window */
    const char *setting;
  } cases[] = {
      {{},
       "flatrank windows: warning: 1 of 3 windows with fewer than 20 variable sites (at site 1): "
       "their scores rest on few site patterns and hardly tell splits apart (--min-variable N "
       "makes them NA)\n",
       {"no", "no", "no"},
       "minimum variable sites: 20 (windows with fewer are only warned of)\n"},
      {{"--min-variable", "20"},
       "flatrank windows: warning: 1 of 3 windows with fewer than 20 variable sites (at site 1): "
       "they have no scores\n",
       {"NA", "no", "no"},
       "minimum variable sites: 20 (windows with fewer have no scores)\n"},
      {{"--min-variable", "21"},
       "flatrank windows: warning: 2 of 3 windows with fewer than 21 variable sites (at sites 1, "
       "31): they have no scores\n",
       {"NA", "NA", "no"},
       "minimum variable sites: 21 (windows with fewer have no scores)\n"},
      {{"--min-variable", "0"},
       "",
       {"no", "no", "no"},
       "minimum variable sites: 0 (not checked)\n"},
  };
  // The run with the check off supplies the reference scores, so no score has to be written out
  // here.
  const RunResult unchecked = windows_with({"--min-variable", "0"});
  ASSERT_EQ(unchecked.status, 0) << unchecked.err;
  const std::vector<std::string> scores =
      column(parse_tsv(output(unchecked, "flatrank.scores.tsv")), "a,b");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    const RunResult r = windows_with(c.option);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of standard error is compared, so an extra line fails the case as well as a
    // missing one.
    EXPECT_EQ(r.err, c.warning);
    const Table t = parse_tsv(output(r, "flatrank.scores.tsv"));
    EXPECT_EQ(column(t, "sites"), (std::vector<std::string>{"30", "30", "30"}));
    const std::vector<std::string> got = column(t, "a,b");
    ASSERT_EQ(got.size(), 3u);
    // A window not marked NA must hold the same text as in the unchecked run: warning about a
    // window leaves its score as it was.
    for (size_t w = 0; w < 3; w++) EXPECT_EQ(got[w], c.na[w] == "NA" ? "NA" : scores[w]) << w;
    const std::string log = output(r, "flatrank.log");
    EXPECT_NE(log.find(c.setting), std::string::npos) << log;
    // The log has the warning without the command's name. Adding the prefix's length to the
    // pointer skips that name, which needs a text that starts with the prefix, so the empty one
    // takes the other branch.
    if (*c.warning)
      EXPECT_NE(
          log.find(std::string("warning: ") + (c.warning + strlen("flatrank windows: warning: "))),
          std::string::npos)
          << log;
    else
      EXPECT_EQ(log.find("warning"), std::string::npos) << log;
  }
}

// Four taxa by ten sites, with gaps and Ns where the case puts them.
std::string gapped_fasta(const std::vector<std::string> &rows) {
  std::string fasta;
  const char *const names[] = {"a", "b", "c", "d"};
  // Rows take their names in order, so there can be at most four of them.
  for (size_t t = 0; t < rows.size(); t++)
    fasta += ">" + std::string(names[t]) + "\n" + rows[t] + "\n";
  return fasta;
}

// Standard error without the verdict that tree prints before any warning.
std::string without_verdict(const std::string &err) {
  std::string out;
  size_t start = 0;
  while (start < err.size()) {
    // The end is one past the newline, so each line keeps its own. For a last line without one,
    // find gives npos and the minimum falls back to the last character: in "ab\ncd" the ends are 3
    // and 5.
    const size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
    const std::string line = err.substr(start, end - start);
    // Comparing from position 0 is also fine for lines shorter than the prefix; they just differ
    // from it and are kept.
    if (line.compare(0, 6, "tree: ") != 0 && line.compare(0, 9, "verdict: ") != 0 &&
        line.compare(0, 7, "  edge ") != 0)
      out += line;
    start = end;
  }
  return out;
}

TEST(ThinData, RunsThatDropMoreThanAFifthOfTheirSitesNameTheTaxa) {
  const std::string clean = "ACGTACGTAC";
  // Two dropped sites of ten are exactly a fifth and give no warning; three are 30%. In the last
  // case each of three taxa spoils a different site, so the counts add up to three. Taxon d
  // differs from the others at site 7, which stays gap-free throughout.
  const struct {
    const char *what;
    std::vector<std::string> rows;
    const char *warning; /* after "flatrank SUB: warning: aln.fa: "; "" for none */
  } cases[] = {
      {"a fifth dropped", {clean, clean, "ACGTACGTNN", "ACGTACCTAC"}, ""},
      {"one taxon drops them",
       {clean, clean, "ACGTACGNNN", "ACGTACCTAC"},
       "30.0% of the 10 sites (3) are dropped for gaps or undetermined bases, leaving 7 gap-free; "
       "most for c (3 sites, 30.0% of all)"},
      {"three taxa share them",
       {"-CGTACGTAC", "A?GTACGTAC", "AC-TACGTAC", "ACGTACCTAC"},
       "30.0% of the 10 sites (3) are dropped for gaps or undetermined bases, leaving 7 gap-free; "
       "most for a (1 site, 10.0% of all), b (1 site, 10.0% of all), c (1 site, 10.0% of all)"},
  };
  for (const auto &c : cases) {
    // One window of 10 covers the whole alignment. It has a single variable site, so
    // --min-variable 0 keeps the warning about thin windows out of the exact comparison below.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"score", "aln.fa", "--all-splits"},
          std::vector<std::string>{"windows", "aln.fa", "--splits", "splits", "--size", "10",
                                   "--min-variable", "0"},
          std::vector<std::string>{"tree", "aln.fa"}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + args[0]);
      const RunResult r =
          flatrank_test::run_program(args, {{"aln.fa", gapped_fasta(c.rows)}, {"splits", "a b\n"}});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string log = output(r, "flatrank.log");
      const std::string err = without_verdict(r.err);
      if (!*c.warning) {
        EXPECT_EQ(err, "");
        EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        continue;
      }
      EXPECT_EQ(err, "flatrank " + args[0] + ": warning: aln.fa: " + c.warning + "\n");
      // The newlines on both sides make this a whole line of the log, where neither the command
      // nor the file is named.
      EXPECT_NE(log.find(std::string("\nwarning: ") + c.warning + "\n"), std::string::npos) << log;
    }
  }
}

// Warnings come once a run has succeeded: a run that fails says only why,
// in one line.
TEST(ThinData, AFailedRunSaysOnlyWhy) {
  const std::string clean = "ACGTACGTAC";
  // Three of ten sites are dropped here, enough for a warning had the run succeeded; the split's
  // unknown taxon zz makes it fail.
  const std::string fasta = gapped_fasta({clean, clean, "ACGTACGNNN", "ACGTACCTAC"});
  const RunResult r = flatrank_test::run_program({"score", "aln.fa", "--splits", "splits"},
                                                 {{"aln.fa", fasta}, {"splits", "a zz\n"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("flatrank score: splits", 0), 0u) << r.err;
  // The first newline must be the last character, so there is exactly one line. Empty output would
  // pass this check, as both sides become npos, but it fails the one before.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

}  // namespace
