// The front end's command line and files: help and version, refusal to
// overwrite, no result-shaped file after a failure, the log, and the
// messages for malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

const char kFasta[] = ">a\nACGTACGTAA\n>b\nACGTACGTCA\n>c\nACGAACGTAA\n>d\nACGTTCGTAG\n";
const char kSplits[] = "a b\n";

RunResult run(const std::vector<std::string> &args, std::vector<ScratchFile> extra = {}) {
  std::vector<ScratchFile> files = {{"aln.fa", kFasta}, {"splits", kSplits}};
  files.insert(files.end(), extra.begin(), extra.end());
  return flatrank_test::run_program(args, files);
}

// The scratch directory holds only the run's inputs.
void expect_inputs_only(const RunResult &r, size_t inputs) {
  EXPECT_EQ(r.files.size(), inputs);
  for (const auto &f : r.files) EXPECT_EQ(f.first.find("flatrank."), std::string::npos) << f.first;
}

TEST(FrontEnd, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    const char *expected;
  };
  const Case cases[] = {
      {{"-h"}, "windows"},
      {{"--help"}, "flatrank -s -wWINDOW_SIZE"},
      {{"score", "--help"}, "--all-splits"},
      {{"windows", "-h"}, "--min-sites"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    expect_inputs_only(r, 2);
  }
  const RunResult v = run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "flatrank 1.01\n");
}

TEST(FrontEnd, OutputsAreNotOverwrittenWithoutForce) {
  const std::vector<std::string> args = {"score", "aln.fa", "--splits", "splits"};
  const RunResult refused = run(args, {{"flatrank.log", "old log\n"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "flatrank score: flatrank.log: already exists; use --force to overwrite it\n");
  EXPECT_EQ(output(refused, "flatrank.log"), "old log\n");
  EXPECT_EQ(refused.files.count("flatrank.scores.tsv"), 0u);

  std::vector<std::string> forced = args;
  forced.push_back("--force");
  const RunResult r = run(forced, {{"flatrank.log", "old log\n"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(r, "flatrank.log").rfind("command: flatrank score aln.fa", 0), 0u);
  EXPECT_EQ(r.files.count("flatrank.scores.tsv"), 1u);
  EXPECT_EQ(r.files.size(), 4u);  // no temporary file is left behind
}

TEST(FrontEnd, PrefixNamesEveryOutput) {
  const RunResult r =
      run({"score", "aln.fa", "--splits", "splits", "--prefix", "out/run1"}, {{"out", "", true}});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult missing_dir = run({"score", "aln.fa", "--splits", "splits", "--prefix", "no/x"});
  EXPECT_EQ(missing_dir.status, 1);
  EXPECT_EQ(missing_dir.err.rfind("flatrank score: no/x.scores.tsv: can't create", 0), 0u)
      << missing_dir.err;
}

TEST(FrontEnd, TheLogDescribesTheRun) {
  const char fasta[] = ">a\nACGT-CGTAA\n>b\nACGTACGTCA\n>c\nACGAACGN?A\n>d\nACRTTCGTAG\n";
  const RunResult r =
      flatrank_test::run_program({"score", "aln.fa", "--all-splits"}, {{"aln.fa", fasta}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = output(r, "flatrank.log");
  const char *const lines[] = {
      "command: flatrank score aln.fa --all-splits\n",
      "version: flatrank 1.01\n",
      "splits: --all-splits\n",
      "rank: 4\n",
      "format: FASTA\n",
      "taxa: 4\n",
      "sites: 10\n",
      "gap-free sites: 7\n",
      "taxa with gaps or undetermined bases: a (1 site), c (2 sites)\n",
      "gap-free sites with ambiguity codes: 1 ",
      "scores: 3\n",
      "scores from the exact path: ",
      "time: ",
  };
  for (const char *line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST(FrontEnd, AFailedRunLeavesNoResult) {
  struct Case {
    std::vector<std::string> args;
    std::vector<ScratchFile> files;
    const char *message;
  };
  const Case cases[] = {
      {{"score", "none.fa", "--splits", "splits"}, {}, "flatrank score: none.fa"},
      {{"score", "aln.fa", "--splits", "bad"}, {{"bad", "a x\n"}}, "flatrank score: bad"},
      {{"score", "aln.fa", "--splits", "empty"},
       {{"empty", "# nothing\n"}},
       "flatrank score: empty"},
      {{"score", "aln.fa", "--tree", "tree.nwk"},
       {{"tree.nwk", "((a,b),(c,zz));\n"}},
       "flatrank score: tree.nwk"},
      {{"score", "gaps.fa", "--splits", "splits"},
       {{"gaps.fa", ">a\nA-\n>b\nA?\n>c\n-A\n>d\nAA\n"}},
       "flatrank score: gaps.fa: no site is free of gaps and undetermined bases\n"},
      {{"windows", "aln.fa", "--splits", "splits", "--size", "11"},
       {},
       "flatrank windows: aln.fa: the window size 11 is larger than the alignment's 10 sites\n"},
      {{"windows", "aln.fa", "--splits", "splits", "--size", "4", "--min-sites", "5"},
       {},
       "flatrank windows: --min-sites 5 is larger than the window size 4\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run(c.args, c.files);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    expect_inputs_only(r, 2 + c.files.size());
  }
}

TEST(FrontEnd, CommandLineErrorsAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"score", "aln.fa"},
      {"score", "aln.fa", "--splits", "splits", "--all-splits"},
      {"score", "aln.fa", "--splits", "splits", "--nni"},
      {"score", "aln.fa", "--all-splits", "--rank", "0"},
      {"windows", "aln.fa", "--splits", "splits"},
      {"windows", "aln.fa", "--all-splits", "--size", "4"},
      {"windows", "aln.fa", "--splits", "splits", "--size", "4", "--step", "-1"},
      {"score", "aln.fa", "--splits", "splits", "--no-such-option"},
  };
  for (const std::vector<std::string> &args : cases) {
    SCOPED_TRACE(args.back());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("flatrank " + args[0] + ": ", 0), 0u) << r.err;
    expect_inputs_only(r, 2);
  }
}

TEST(FrontEnd, NoProgressWhenStandardErrorIsNotATerminal) {
  const RunResult r =
      run({"windows", "aln.fa", "--splits", "splits", "--size", "2", "--step", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

}  // namespace
