// --threads: splits and windows shared among workers give the same output
// files, byte for byte, as one worker; the option's errors.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace cli_test;

// An alignment of taxa rows drawn from a fixed seed: taxa in groups of
// four share most bases, so splits score differently; taxon 2 has a run
// of gaps (some windows fall below the minimum) and a few sites carry
// ambiguity codes.
std::string simulated_fasta(int taxa, int sites) {
  uint64_t state = 20261222;
  auto next = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (int)((state >> 33) % (uint64_t)n);
  };
  const char bases[] = "ACGT";
  std::vector<std::string> rows((size_t)taxa, std::string((size_t)sites, 'A'));
  for (int s = 0; s < sites; s++) {
    const char root = bases[next(4)];
    for (int g = 0; g < taxa; g += 4) {
      const char group = next(5) == 0 ? bases[next(4)] : root;
      for (int t = g; t < taxa && t < g + 4; t++)
        rows[(size_t)t][(size_t)s] = next(6) == 0 ? bases[next(4)] : group;
    }
    if (next(40) == 0) rows[(size_t)next(taxa)][(size_t)s] = "RYKMN"[next(5)];
  }
  for (int s = sites / 3; s < sites / 3 + 400 && s < sites; s++) rows[2][(size_t)s] = '-';
  std::string fasta;
  for (int t = 0; t < taxa; t++) fasta += ">s" + std::to_string(t + 1) + "\n" + rows[(size_t)t] + "\n";
  return fasta;
}

// The log without the lines that name the run rather than its results.
std::string log_results(const std::string &log) {
  std::istringstream in(log);
  std::string line, kept;
  while (std::getline(in, line)) {
    bool run_line = false;
    for (const char *skip : {"command:", "threads:", "time:"})
      run_line = run_line || line.rfind(skip, 0) == 0;
    if (!run_line) kept += line + "\n";
  }
  return kept;
}

struct ThreadCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<ScratchFile> files;
};

std::vector<ThreadCase> thread_cases() {
  const std::string example = infile_as_fasta(source_file("example/infile"));
  const std::string tree = source_file("example/tree.nwk");
  // 18 taxa: split masks of two words.
  const std::string wide = simulated_fasta(18, 3000);
  const std::string wide_splits = "s1 s2 s3 s4\ns1 s5\ns1 s2 s3 s4 s5 s6 s7 s8\ns17 s18\ns2 s9 s16\n";
  return {
      {"example, every split", {"score", "aln.fa", "--all-splits"}, {{"aln.fa", example}}},
      {"example, tree and its interchanges",
       {"score", "aln.fa", "--tree", "tree.nwk", "--nni"},
       {{"aln.fa", example}, {"tree.nwk", tree}}},
      {"example, windows of the tree's splits",
       {"windows", "aln.fa", "--tree", "tree.nwk", "--nni", "--size", "1000", "--step", "700"},
       {{"aln.fa", example}, {"tree.nwk", tree}}},
      {"simulated, every split of 10 taxa",
       {"score", "aln.fa", "--all-splits"},
       {{"aln.fa", simulated_fasta(10, 2000)}}},
      // Sides of two taxa have at most 16 rows: only the ambiguous
      // patterns' share of the norm, summed before the workers start.
      {"simulated, every split of 6 taxa at rank 16",
       {"score", "aln.fa", "--all-splits", "--rank", "16"},
       {{"aln.fa", simulated_fasta(6, 2000)}}},
      {"simulated, 18 taxa on windows, some unscored",
       {"windows", "aln.fa", "--splits", "splits", "--size", "300", "--step", "110",
        "--min-sites", "250"},
       {{"aln.fa", wide}, {"splits", wide_splits}}},
      // Replicates are drawn by stretch and replicate number, never by
      // the worker that scores them.
      {"example, the tree's edges bootstrapped",
       {"score", "aln.fa", "--tree", "tree.nwk", "--nni", "--bootstrap", "20", "--seed", "9"},
       {{"aln.fa", example}, {"tree.nwk", tree}}},
      {"simulated, 18 taxa on windows bootstrapped in blocks",
       {"windows", "aln.fa", "--splits", "splits", "--size", "300", "--step", "110",
        "--min-sites", "250", "--bootstrap", "8", "--block", "7"},
       {{"aln.fa", wide}, {"splits", wide_splits}}},
  };
}

// One test per case, so that the slow cases run side by side.
class OutputsForAnyNumberOfWorkers : public ::testing::TestWithParam<size_t> {};

TEST_P(OutputsForAnyNumberOfWorkers, AreTheSame) {
  const ThreadCase c = thread_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  std::vector<std::string> one = c.args;
  one.insert(one.end(), {"--threads", "1"});
  const RunResult single = flatrank_test::run_program(one, c.files);
  ASSERT_EQ(single.status, 0) << single.err;
  for (const char *threads : {"2", "3", "4", "auto"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--threads", threads});
    const RunResult r = flatrank_test::run_program(args, c.files);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, single.out);
    EXPECT_EQ(r.err, single.err);
    ASSERT_EQ(r.files.size(), single.files.size());
    for (const auto &f : single.files) {
      SCOPED_TRACE(f.first);
      const std::string other = output(r, f.first);
      if (f.first == "flatrank.log") {
        EXPECT_EQ(log_results(other), log_results(f.second));
      } else {
        EXPECT_EQ(other, f.second);
      }
    }
    if (std::string(threads) != "auto") {
      EXPECT_NE(output(r, "flatrank.log").find(std::string("threads: ") + threads + "\n"),
                std::string::npos);
    }
  }
}

// The case's name as a test name: its words joined by underscores.
std::string case_test_name(const ::testing::TestParamInfo<size_t> &info) {
  std::string name;
  for (const char *p = thread_cases()[info.param].name; *p; p++) {
    if (isalnum((unsigned char)*p))
      name += *p;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Threads, OutputsForAnyNumberOfWorkers,
                         ::testing::Range<size_t>(0, thread_cases().size()), case_test_name);

TEST(Threads, MoreWorkersThanItemsAndTheDefault) {
  const std::vector<ScratchFile> files = {
      {"aln.fa", infile_as_fasta(infile_prefix(source_file("example/infile"), 600))},
      {"splits", "t1 t2\n"}};
  const RunResult one = flatrank_test::run_program(
      {"score", "aln.fa", "--splits", "splits", "--threads", "1"}, files);
  const RunResult many = flatrank_test::run_program(
      {"score", "aln.fa", "--splits", "splits", "--threads", "64"}, files);
  const RunResult dflt = flatrank_test::run_program({"score", "aln.fa", "--splits", "splits"}, files);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  ASSERT_EQ(dflt.status, 0) << dflt.err;
  EXPECT_EQ(output(many, "flatrank.scores.tsv"), output(one, "flatrank.scores.tsv"));
  EXPECT_EQ(output(dflt, "flatrank.scores.tsv"), output(one, "flatrank.scores.tsv"));
}

TEST(Threads, BadCountsAreRefused) {
  const std::vector<ScratchFile> files = {
      {"aln.fa", infile_as_fasta(infile_prefix(source_file("example/infile"), 100))},
      {"splits", "t1 t2\n"}};
  for (const char *bad : {"0", "-2", "two", "2x", "", "99999999999"}) {
    for (const char *command : {"score", "windows"}) {
      SCOPED_TRACE(std::string(command) + " --threads '" + bad + "'");
      std::vector<std::string> args = {command, "aln.fa", "--splits", "splits", "--threads", bad};
      if (std::string(command) == "windows") args.insert(args.end(), {"--size", "50"});
      const RunResult r = flatrank_test::run_program(args, files);
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("--threads"), std::string::npos) << r.err;
      EXPECT_EQ(r.files.size(), 2u);  // the inputs only
    }
  }
}

}  // namespace
