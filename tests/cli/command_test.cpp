// The front end's command line and files: help and version, refusal to
// overwrite, no result-shaped file after a failure, the log, the messages
// for malformed input, and the guidance after the classic run's failures.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

// Four gap-free taxa of ten sites. Cases below count on that length: a window of 11 is too large
// for it, while windows of 4 and 2 fit.
const char kFourTaxaFasta[] = ">a\nACGTACGTAA\n>b\nACGTACGTCA\n>c\nACGAACGTAA\n>d\nACGTTCGTAG\n";
const char kCherrySplits[] = "a b\n";

// Places aln.fa and splits in every run, whether or not its arguments use them, so a run that
// writes nothing leaves 2 files plus those in extra.
RunResult run(const std::vector<std::string> &args, std::vector<ScratchFile> extra = {}) {
  std::vector<ScratchFile> files = {{"aln.fa", kFourTaxaFasta}, {"splits", kCherrySplits}};
  files.insert(files.end(), extra.begin(), extra.end());
  return flatrank_test::run_program(args, files);
}

// The scratch directory holds only the run's inputs.
void expect_inputs_only(const RunResult &r, size_t inputs) {
  // The count catches a leftover file under any name. The loop adds what a count can't see, an
  // output that took the place of a lost input, and it names the file.
  EXPECT_EQ(r.files.size(), inputs);
  for (const auto &f : r.files) EXPECT_EQ(f.first.find("flatrank."), std::string::npos) << f.first;
}

TEST(FrontEnd, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    const char *expected;
  };
  // Each text is one landmark of its help page, not the whole page. The two top-level cases look
  // for different things, a subcommand and the classic run's usage line, so the general help has
  // to show both.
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
  // Compared whole, newline included. The log test below holds the same version string, so a new
  // version number has to be changed in both places.
  EXPECT_EQ(v.out, "flatrank 1.2.0\n");
}

TEST(FrontEnd, OutputsAreNotOverwrittenWithoutForce) {
  const std::vector<std::string> args = {"score", "aln.fa", "--splits", "splits"};
  // Only the log exists beforehand. The missing score table checked below shows that one existing
  // output stops the run before it leaves any of the others.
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
  // rfind with position 0 can match only at the start of the text, so this asks whether the log
  // begins with the command. Text appended after the old log would fail here.
  EXPECT_EQ(output(r, "flatrank.log").rfind("command: flatrank score aln.fa", 0), 0u);
  EXPECT_EQ(r.files.count("flatrank.scores.tsv"), 1u);
  // The four are aln.fa, splits, the score table and the log, which replaces the old one under the
  // same name and so adds nothing to the count.
  EXPECT_EQ(r.files.size(), 4u);  // no temporary file is left behind
}

TEST(FrontEnd, PrefixNamesEveryOutput) {
  // The prefix is a path: out is laid down before the run because the outputs go below it. The
  // second run asks for no/x without any such entry and has to fail, naming the first file it
  // could not create.
  const RunResult r =
      run({"score", "aln.fa", "--splits", "splits", "--prefix", "out/run1"}, {{"out", "", true}});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult missing_dir = run({"score", "aln.fa", "--splits", "splits", "--prefix", "no/x"});
  EXPECT_EQ(missing_dir.status, 1);
  EXPECT_EQ(missing_dir.err.rfind("flatrank score: no/x.scores.tsv: can't create", 0), 0u)
      << missing_dir.err;
}

TEST(FrontEnd, TheLogDescribesTheRun) {
  // Sites 5 (a's gap), 8 and 9 (c's N and ?) are lost, which leaves 10 - 3 = 7 gap-free sites. The
  // R of d at site 3 is an ambiguity code, not an undetermined base, so its site stays among the 7
  // and is the one counted as ambiguous.
  const char fasta[] = ">a\nACGT-CGTAA\n>b\nACGTACGTCA\n>c\nACGAACGN?A\n>d\nACRTTCGTAG\n";
  const RunResult r =
      flatrank_test::run_program({"score", "aln.fa", "--all-splits"}, {{"aln.fa", fasta}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = output(r, "flatrank.log");
  // Entries that end in a newline fix the whole value; the others stop where the rest may vary, as
  // the time does. The 3 scores are the splits of four taxa into two pairs: ab|cd, ac|bd and
  // ad|bc.
  const char *const lines[] = {
      "command: flatrank score aln.fa --all-splits\n",
      "version: flatrank 1.2.0\n",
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
  // A message without a newline fixes only the start of the error, the command and the file to
  // blame; one with a newline fixes all of it. In gaps.fa the first site is lost to c and the
  // second to a, b and c's neighbours in the column need not be looked at: no site is left.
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
    // The first newline has to be the last character, so the error is exactly one line. Empty
    // output would also satisfy this, as npos equals 0 - 1 in size_t, but the check of the message
    // above has then failed already.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    expect_inputs_only(r, 2 + c.files.size());
  }
}

TEST(FrontEnd, CommandLineErrorsAreRefused) {
  // Each case breaks one rule: no source of splits, two sources at once, --nni without a tree, a
  // rank of 0, windows without a size, windows over all splits, a negative step, and an unknown
  // option.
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
    // Only the prefix with the subcommand's name is fixed here, so the wording of these errors can
    // change without touching this test.
    EXPECT_EQ(r.err.rfind("flatrank " + args[0] + ": ", 0), 0u) << r.err;
    expect_inputs_only(r, 2);
  }
}

TEST(FrontEnd, NoProgressWhenStandardErrorIsNotATerminal) {
  // Windows of two sites have few variable sites: no warning either.
  const RunResult r = run({"windows", "aln.fa", "--splits", "splits", "--size", "2", "--step", "1",
                           "--min-variable", "0"});
  // Ten sites in windows of 2 at step 1 make 9 windows, so there is progress that could be shown.
  // The status is asserted first because a failed run would write its error to the stream that has
  // to be empty.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

TEST(FrontEnd, HelpNamesWhatEachValueIsAndOneConstraintALine) {
  const RunResult r = run({"score", "--help"});
  ASSERT_EQ(r.status, 0);
  // The last two texts begin with a newline and blanks, which proves that a constraint has a line
  // to itself and also pins the column where it starts. A change to the help's layout has to
  // change these blanks too.
  for (const char *text :
       {"ALIGNMENT ... REQUIRED", "--prefix PREFIX=flatrank", "--splits FILE", "--tree FILE",
        "--threads N|auto", "--part I/N", "--bootstrap REPLICATES",
        "\n                              needs --tree\n",
        "\n                              not with --part\n"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  // Neither a generic constraint label nor a generic value type may show through; the texts above
  // are what stands in their place.
  EXPECT_EQ(r.out.find("Needs:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" TEXT"), std::string::npos) << r.out;
}

// An option that the subcommand does not have is what is reported, even
// where the parser would first report what is missing.
TEST(FrontEnd, UnknownOptionsAreReportedFirst) {
  // The first case also lacks a source of splits, yet the misspelt option is what has to be
  // reported. A near miss earns a suggestion and --no-such-option none; --splits=splits checks
  // that a value joined by '=' does not make a known option look unknown.
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"score", "aln.fa", "--tre", "x.nwk"},
       "flatrank score: unknown option --tre; did you mean --tree?\n"},
      {{"windows", "aln.fa", "--splits", "splits", "--size", "4", "--min-sits", "3"},
       "flatrank windows: unknown option --min-sits; did you mean --min-sites?\n"},
      {{"score", "aln.fa", "--splits=splits", "--no-such-option"},
       "flatrank score: unknown option --no-such-option\n"},
      {{"plot", "t.tsv", "-x", "p.png"}, "flatrank plot: unknown option -x\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    // The whole error is compared, so a second complaint after the unknown option would fail the
    // test.
    EXPECT_EQ(r.err, c.message + std::string("Run 'flatrank ") + c.args[0] +
                         " --help' for the options.\n");
    expect_inputs_only(r, 2);
  }
  // Values that begin with '-' belong to their options, and nothing after
  // "--" is an option.
  const RunResult value =
      run({"windows", "aln.fa", "--splits", "splits", "--size", "4", "--step", "-1"});
  // The run still fails, but over the value given to --step: -1 must not be taken for an option of
  // its own.
  EXPECT_NE(value.err.find("--step"), std::string::npos) << value.err;
  EXPECT_EQ(value.err.find("unknown option"), std::string::npos) << value.err;
  // Here -p is the prefix, which the name of the output confirms, and aln.fa is still read as the
  // alignment after the "--".
  const RunResult dashed = run({"score", "--splits", "splits", "--prefix", "-p", "--", "aln.fa"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(dashed.files.count("-p.scores.tsv"), 1u);
}

// The classic run's own output stays as it is; the subcommands follow it on
// standard error when there is no infile to run on, or when the first word
// is close to a subcommand's.
TEST(FrontEnd, TheClassicRunsFailuresPointToTheSubcommands) {
  // The classic run prints a version of its own, separate from the one that --version reports.
  const char banner[] = "\n Flatrank version 1.01\n\n\n";
  // These cases go straight to run_program, since the files that run() adds are not wanted here.
  // The infile beside reprot shows that a near miss gets its guidance even when there is an
  // infile; hello is close to no subcommand and gets none.
  const struct {
    std::vector<std::string> args;
    std::vector<ScratchFile> files;
    std::string out;
    const char *guidance; /* the first line on standard error; "" for none */
  } cases[] = {
      {{},
       {},
       std::string(banner) + "\tCan't open infile.  Exiting.\n",
       "flatrank: there is no infile here for the classic run; the subcommands read alignments "
       "by name:\n"},
      {{"scor"},
       {},
       std::string(banner) + " scor is not an option\n\n",
       "flatrank: 'scor' is not a subcommand; did you mean 'score'?\n"},
      {{"widnows", "a.fa"},
       {},
       "   usage: flatrank [-rRANK]\n       OR\n   usage: flatrank -s -wWINDOW_SIZE -oOFFSET_SIZE "
       "-mMIN_NUMBER_SITES [-rRANK]\n",
       "flatrank: 'widnows' is not a subcommand; did you mean 'windows'?\n"},
      {{"reprot"},
       {{"infile", "x"}},
       std::string(banner) + " reprot is not an option\n\n",
       "flatrank: 'reprot' is not a subcommand; did you mean 'report'?\n"},
      {{"hello"}, {}, std::string(banner) + " hello is not an option\n\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    const RunResult r = flatrank_test::run_program(c.args, c.files);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // No guidance means that standard error stays empty, so the list of subcommands checked below
    // must not appear either.
    if (!*c.guidance) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.err.substr(0, strlen(c.guidance)), c.guidance) << r.err;
    // The newline before and the blank after each name tie it to a line of its own in the list, so
    // a mention inside the guidance sentence does not count.
    for (const char *word : {"score", "windows", "merge", "tree", "plot", "report"})
      EXPECT_NE(r.err.find(std::string("\n  flatrank ") + word + " "), std::string::npos) << word;
    EXPECT_NE(r.err.find("flatrank --help"), std::string::npos);
  }
}

// An edge of more than two subtrees at one end has no two interchanges:
// --nni refuses the tree, naming the edge; without --nni it is scored.
TEST(FrontEnd, NearestNeighbourInterchangesNeedAResolvedTree) {
  const char fasta[] =
      ">a\nACGTACGTAA\n>b\nACGTACGTCA\n>c\nACGAACGTAA\n>d\nACGTTCGTAG\n>e\nACGTTCGAAG\n";
  for (const char *command : {"score", "windows"}) {
    // --nni has to stay at index 4: it is erased by position further down, and the window size is
    // therefore added behind it.
    std::vector<std::string> args = {command, "aln.fa", "--tree", "tree.nwk", "--nni"};
    // A window of 10 covers all ten sites, so windows scores the same data as score does.
    if (std::string(command) == "windows") args.insert(args.end(), {"--size", "10"});
    // The tree's one inner edge parts a,b,c from d,e. The end towards a, b and c has three
    // subtrees, where an interchange needs two.
    const RunResult multifurcating =
        flatrank_test::run_program(args, {{"aln.fa", fasta}, {"tree.nwk", "((a,b,c),d,e);\n"}});
    EXPECT_EQ(multifurcating.status, 1);
    EXPECT_EQ(multifurcating.err,
              std::string("flatrank ") + command +
                  ": tree.nwk: --nni needs a resolved tree, but the edge of d,e has 3 subtrees at "
                  "one end (a multifurcation), which has no two nearest-neighbour interchanges; "
                  "resolve it, or leave out --nni\n");
    EXPECT_EQ(multifurcating.files.size(), 2u);
    // An unrooted tree of three subtrees at its root is resolved, and so
    // is a rooted one.
    for (const char *resolved : {"((a,b),c,(d,e));\n", "(((a,b),c),(d,e));\n"}) {
      // Both trees hold the same two inner edges, ab|cde and abc|de. The two branches at the root
      // of the second are halves of one edge, so its root of two subtrees is no obstacle.
      const RunResult r =
          flatrank_test::run_program(args, {{"aln.fa", fasta}, {"tree.nwk", resolved}});
      EXPECT_EQ(r.status, 0) << resolved << r.err;
    }
    // Drops --nni and keeps the rest, so the tree refused above is now accepted and the refusal is
    // shown to come from that option alone.
    args.erase(args.begin() + 4);
    const RunResult plain =
        flatrank_test::run_program(args, {{"aln.fa", fasta}, {"tree.nwk", "((a,b,c),d,e);\n"}});
    EXPECT_EQ(plain.status, 0) << plain.err;
  }
}

}  // namespace
