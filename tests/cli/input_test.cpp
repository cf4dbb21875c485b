// What the subcommands take in: FASTA names with descriptions and
// --full-names, standard input and pipes in every format, inputs and
// option values that are refused (one line, status 1, nothing left behind),
// and an output that someone else creates while a run goes on.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;
using flatrank_test::RunOptions;

// These tests feed the built program alignments, trees and option values in many forms and check
// the score table, the log, the exact messages and the files left behind. Most go through
// run_program, which returns once the run is over. The last test has to act in the middle of a
// run, so it uses its own helpers in a fixed order: start_held starts the program on an open pipe,
// temporaries_made waits for its temporary log, and finish_held sends the input and collects the
// status.
const char kInputFasta[] =
    ">a Homo sapiens chr1\nACGTACGTAA\n>b Pan troglodytes\nACGTACGTCA\n"
    ">c Gorilla\nACGAACGTAA\n>d\nACGTTCGTAG\n>e\nACGTTCGTAA\n";
// The leaves are the first words of the FASTA names. The tree has two inner edges, a,b and d,e,
// and so gives two rows of scores.
const char kInputTree[] = "((a,b),c,(d,e));\n";

// The names of the taxa as the score table's "taxa" column gives them.
std::vector<std::string> taxa_column(const RunResult &r) {
  // If the run left no score table, output gives "" and column an empty list, so the comparison in
  // the test fails cleanly instead of reading past an empty table.
  return column(parse_tsv(output(r, "flatrank.scores.tsv")), "taxa");
}

TEST(FastaNames, TheFirstWordNamesTheTaxonUnlessFullNames) {
  const RunResult first =
      flatrank_test::run_program({"score", "aln.fa", "--tree", "tree.nwk"},
                                 {{"aln.fa", kInputFasta}, {"tree.nwk", kInputTree}});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(taxa_column(first), (std::vector<std::string>{"a,b", "d,e"}));

  const RunResult full =
      flatrank_test::run_program({"score", "aln.fa", "--tree", "tree.nwk", "--full-names"},
                                 {{"aln.fa", kInputFasta}, {"tree.nwk", kInputTree}});
  EXPECT_EQ(full.status, 1);
  // With --full-names the taxon is called 'a Homo sapiens chr1', so the leaf 'a' that matched
  // before now matches no taxon, and the message offers the nearest name.
  EXPECT_EQ(full.err,
            "flatrank score: tree.nwk: line 1: the tree's leaf 'a' is not a taxon of the "
            "alignment (closest: 'a Homo sapiens chr1')\n");

  // Names with blanks must be quoted in the tree. d and e have no description, so their full names
  // equal their first words and need no quotes, and the table keeps the same distinction.
  const RunResult quoted = flatrank_test::run_program(
      {"score", "aln.fa", "--tree", "tree.nwk", "--full-names"},
      {{"aln.fa", kInputFasta},
       {"tree.nwk", "(('a Homo sapiens chr1','b Pan troglodytes'),'c Gorilla',(d,e));\n"}});
  ASSERT_EQ(quoted.status, 0) << quoted.err;
  EXPECT_EQ(taxa_column(quoted),
            (std::vector<std::string>{"'a Homo sapiens chr1','b Pan troglodytes'", "d,e"}));
}

struct InputCase {
  const char *name;
  std::string content;
};

// The files are read on the first call and kept for later ones. FASTA must stay first, because the
// windows run in the test below takes formats()[0].
const std::vector<InputCase> &formats() {
  static const std::vector<InputCase> cases = {
      {"FASTA", source_file("tests/io/data/five.fasta")},
      {"FASTA gzip", source_file("tests/io/data/five.fasta.gz")},
      {"PHYLIP", source_file("tests/io/data/five.phy")},
      {"NEXUS", source_file("tests/io/data/five.nex")},
  };
  return cases;
}

// `-` and /dev/stdin, from a pipe and from a file, give the outputs of the
// file itself; the log names the input as it was given.
TEST(StandardInput, EveryFormatFromAPipeOrAFile) {
  const std::vector<ScratchFile> splits = {{"splits", "Anolis Bombina\nCaiman Danio\n"}};
  for (const InputCase &c : formats()) {
    std::vector<ScratchFile> files = splits;
    files.push_back({"aln", c.content});
    // This run on a named file is the reference for its format. The four runs that follow, two
    // paths times pipe or file, must give the same score table byte for byte.
    const RunResult file = flatrank_test::run_program({"score", "aln", "--splits", "splits"}, files);
    ASSERT_EQ(file.status, 0) << c.name << ": " << file.err;
    for (const char *path : {"-", "/dev/stdin"})
      for (const bool pipe : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " as " + path + (pipe ? " from a pipe" : " from a file"));
        RunOptions options;
        options.stdin_content = c.content;
        // A pipe cannot be rewound, so a reader that looks at the first bytes to tell the format
        // must keep them. The runs from a file would not show such a loss.
        options.stdin_pipe = pipe;
        const RunResult r =
            flatrank_test::run_program({"score", path, "--splits", "splits"}, splits, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(output(r, "flatrank.scores.tsv"), output(file, "flatrank.scores.tsv"));
        // The newlines on both sides make the path the whole value, so "-" must not be logged as
        // /dev/stdin, nor the other way round.
        EXPECT_NE(output(r, "flatrank.log").find(std::string("\nalignment: ") + path + "\n"),
                  std::string::npos);
      }
  }
  RunOptions piped;
  piped.stdin_content = formats()[0].content;
  piped.stdin_pipe = true;
  const RunResult w = flatrank_test::run_program(
      {"windows", "-", "--splits", "splits", "--size", "6", "--threads", "2"}, splits, piped);
  ASSERT_EQ(w.status, 0) << w.err;
  // No --step is given, and the second window starts at 1 + 6 = 7, directly after the first.
  EXPECT_EQ(column(parse_tsv(output(w, "flatrank.scores.tsv")), "start"),
            (std::vector<std::string>{"1", "7"}));
}

// The files of a case are added to aln.fa and splits, which the loop always supplies.
struct Refused {
  std::vector<std::string> args;
  std::vector<ScratchFile> files;
  std::string message;  // the whole of standard error
};

const char kAln[] = ">a\nACGTACGTAA\n>b\nACGTACGTCA\n>c\nACGAACGTAA\n>d\nACGTTCGTAG\n";
// The header of b holds a NUL byte, so the string must be built with sizeof - 1 as its length.
// Built from the pointer alone, it would end after ">b", and the byte under test would be missing.
const char kNulHeader[] = ">a\nACGT\n>b\0\nACGT\n>c\nACGT\n>d\nACGT\n";

// The most --threads takes here: 256, or the cores this process may use
// where there are more.
long cores() {
  // This counts the processors the process may run on, not those installed, and falls back to 1 if
  // the call fails. The expected --threads message quotes the number, so the program has to count
  // in the same way.
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// For example, 8 cores give a cap of 256, and 384 cores give 384.
long threads_cap() { return cores() > 256 ? cores() : 256; }

// Each refused input or option value: its one-line message (a command line
// the parser refuses adds where help is), status 1, no output of any kind.
TEST(Refused, InputsAndOptionValuesLeaveNothingBehind) {
  // A gzip stream ends in 8 bytes, the checksum and the length. The first case cuts off exactly
  // these, so the compressed data is complete and only a reader that insists on the trailer
  // notices the damage.
  const std::string gz = gzip_bytes(kAln);
  const std::string help = "Run 'flatrank score --help' for the options.\n";
  const Refused cases[] = {
      {{"score", "cut.fa.gz", "--splits", "splits"},
       {{"cut.fa.gz", gz.substr(0, gz.size() - 8)}},
       "flatrank score: cut.fa.gz: the compressed file is truncated or damaged\n"},
      {{"score", "aln.fa", "--splits", "cut.gz"},
       {{"cut.gz", gzip_bytes("a b\nc d\n").substr(0, 20)}},
       "flatrank score: cut.gz: the compressed file is truncated or damaged\n"},
      {{"score", "long.phy", "--splits", "splits"},
       {{"long.phy", "4 4\na ACGT\nb ACGTACGT\nc ACGT\nd ACGT\n"}},
       "flatrank score: long.phy: line 3: taxon 'b' has 8 sites, but the header gives 4\n"},
      {{"score", "huge.phy", "--splits", "splits"},
       {{"huge.phy", "100000 100000\n"}},
       "flatrank score: huge.phy: the header gives 100000 taxa, but the file ends after 0 of "
       "them\n"},
      {{"score", "x.nex", "--splits", "splits"},
       {{"x.nex",
         "#NEXUS\nbegin data; dimensions ntax=4 nchar=4; format datatype=dna; matrix\n"
         "a ACGT\nb ACGT\nc ACXT\nd ACGT\n;\nend;\n"}},
       "flatrank score: x.nex: taxon 'c' holds 'X' at site 3, which is not a base code\n"},
      {{"score", "nul.fa", "--splits", "splits"},
       {{"nul.fa", std::string(kNulHeader, sizeof kNulHeader - 1)}},
       "flatrank score: nul.fa: line 3: the '>' line holds the byte 0x00\n"},
      {{"score", "tab.fa", "--splits", "splits", "--full-names"},
       {{"tab.fa", ">a\tfirst\nAC\n>b\nAC\n>c\nAC\n>d\nAC\n"}},
       "flatrank score: tab.fa: the name of taxon 1 holds the control byte 0x09 after 'a', "
       "which the output tables cannot hold\n"},
      {{"score", "-", "--splits", "splits"},
       {},
       "flatrank score: standard input: the file is empty\n"},
      {{"score", "aln.fa", "--splits", "splits", "--prefix", ""},
       {},
       "flatrank score: --prefix: --prefix needs the start of the output names, not ''\n" + help},
      {{"score", "aln.fa", "--splits", "splits", "--prefix", "out/"},
       {{"out", "", true}},
       "flatrank score: --prefix: --prefix 'out/' ends in '/': give the start of the names too, "
       "as in 'out/run'\n" +
           help},
      {{"windows", "aln.fa", "--splits", "splits", "--size", "1", "--threads", "1000000"},
       {},
       "flatrank windows: --threads: --threads takes at most " + std::to_string(threads_cap()) +
           " (this machine has " + std::to_string(cores()) +
           " cores), not 1000000\nRun 'flatrank windows --help' for the options.\n"},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<ScratchFile> files = {{"aln.fa", kAln}, {"splits", "a b\n"}};
    files.insert(files.end(), c.files.begin(), c.files.end());
    const RunResult r = flatrank_test::run_program(c.args, files);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    // The expected number covers the two usual files and those of the case, including the
    // directory "out", so one output or temporary too many is enough to fail.
    EXPECT_EQ(r.files.size(), files.size()) << "something was left behind";
  }
}

// The program with standard input from a pipe that the test writes when it
// wants: the run waits there, after its temporary outputs are made.
struct HeldRun {
  // The caller must pass the run to finish_held, which closes input, the write end of the pipe,
  // and waits for pid.
  pid_t pid;
  int input;
  std::filesystem::path dir;
};

// The directory must already contain "work", where the program runs. Its standard error goes to a
// file beside "work", not inside it, so that a listing of "work" shows just the inputs and what
// the program made.
HeldRun start_held(const std::filesystem::path &dir, const std::vector<std::string> &args) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[0], STDIN_FILENO);
    // A child that kept its own copy of the write end would never see the end of its input, even
    // after the test had closed its copy.
    close(ends[1]);
    const int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(err, STDERR_FILENO) < 0 || chdir((dir / "work").c_str()) != 0) _exit(126);
    // The pointers refer to the strings in args, which live until execv replaces the process. The
    // list must end in a null pointer.
    std::vector<char *> argv = {(char *)"flatrank"};
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execv(FLATRANK_BIN, argv.data());
    // _exit leaves without flushing the output buffers copied from the test process, which would
    // otherwise be printed twice. The statuses 126 and 127 tell a failed set-up from a program
    // that could not be started.
    _exit(127);
  }
  close(ends[0]);
  return {pid, ends[1], dir};
}

// Waits until the run has made its temporary log, which it does before it
// reads its input.
bool temporaries_made(const std::filesystem::path &work) {
  // With 1000 tries and a pause of 10 ms after each, this gives up after about ten seconds, and
  // the caller then stops the test instead of hanging.
  for (int tries = 0; tries < 1000; tries++) {
    for (const auto &entry : std::filesystem::directory_iterator(work))
      if (entry.path().filename().string().rfind("flatrank.log.tmp.", 0) == 0) return true;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// The order matters: the program reads until its input ends, so the pipe must be closed before
// waitpid, or both sides would wait for each other. A run ended by a signal gives -1, which no
// expected status equals.
int finish_held(HeldRun *run, const std::string &input) {
  EXPECT_EQ(write(run->input, input.data(), input.size()), (ssize_t)input.size());
  close(run->input);
  int status = 0;
  waitpid(run->pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An output made by someone else while the run goes on stays as it is, and
// the run takes back the outputs it had already placed; with --force it is
// replaced.
TEST(Outputs, AFileThatAppearsDuringTheRunIsNotReplaced) {
  namespace fs = std::filesystem;
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    // mkdtemp writes the chosen name into this array, so each round needs a fresh, writable
    // pattern.
    char pattern[] = "/tmp/flatrank-held-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directory(dir / "work");
    flatrank_test::write_whole_file(dir / "work" / "splits", "a b\n");
    std::vector<std::string> args = {"score", "-", "--splits", "splits"};
    if (force) args.push_back("--force");
    HeldRun run = start_held(dir, args);
    ASSERT_TRUE(temporaries_made(dir / "work"));
    // The log has to be created after the temporaries are there. Put in place before the start, it
    // would meet the ordinary "already exists" refusal and not the later check that this test is
    // about.
    flatrank_test::write_whole_file(dir / "work" / "flatrank.log", "someone else's\n");
    const int status = finish_held(&run, kAln);
    // The message is complete only now that finish_held has waited for the program to end.
    const std::string err = flatrank_test::read_whole_file(dir / "stderr");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(dir / "work"))
      left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    const std::string log = flatrank_test::read_whole_file(dir / "work" / "flatrank.log");
    if (force) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(left, (std::vector<std::string>{"flatrank.log", "flatrank.scores.tsv", "splits"}));
      EXPECT_EQ(log.rfind("command: flatrank score -", 0), 0u);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err,
                "flatrank score: flatrank.log: appeared during the run; it is left as it is "
                "(use --force to overwrite it)\n");
      // The score table must be missing as well: a run that cannot place its log may not leave a
      // table without one.
      EXPECT_EQ(left, (std::vector<std::string>{"flatrank.log", "splits"}));
      EXPECT_EQ(log, "someone else's\n");
    }
    fs::remove_all(dir);
  }
}

}  // namespace
