// Subcommands under ever looser limits of address space: a run either
// succeeds or ends in one "flatrank SUB: ..." line on standard error (the
// matrix library's own lines may precede it), nothing on standard output,
// status 1 and no output file left behind, wherever memory runs out.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "address_space.h"
#include "program_run.h"

namespace {

using flatrank_test::run_program;
using flatrank_test::RunOptions;

// 32 taxa of random sites, in FASTA: nearly every site its own pattern, so
// that the flattening of a 16|16 split and its solve need more memory than
// reading does.
std::string random_fasta(int taxa, int sites) {
  std::mt19937 gen(7);
  std::string text;
  for (int t = 1; t <= taxa; t++) {
    text += ">t" + std::to_string(t) + "\n";
    for (int s = 0; s < sites; s++) text += "ACGT"[gen() % 4];
    text += "\n";
  }
  return text;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(MemoryPressure, EveryFailureIsOneLineOfTheSubcommand) {
  if (!kLimitAddressSpace) GTEST_SKIP() << "the sanitizers need unlimited address space";
  const std::string aln = random_fasta(32, 30000);
  std::string odd_even;
  for (int t = 1; t <= 31; t += 2) odd_even += "t" + std::to_string(t) + " ";
  const std::string splits = odd_even + "\nt1 t2\nt1 t2 t3 t4\n";
  const std::vector<std::vector<std::string>> commands = {
      {"score", "aln.fa", "--splits", "splits.txt", "--threads", "1"},
      {"windows", "aln.fa", "--splits", "splits.txt", "--size", "30000", "--threads", "2"},
      {"score", "aln.fa", "--splits", "splits.txt", "--bootstrap", "3", "--threads", "1"},
  };
  for (const auto &args : commands) {
    SCOPED_TRACE(args[0] + " " + args.back());
    int failed = 0, succeeded = 0, failed_in_a_solve = 0;
    /* From where the program can barely start to where most runs fit, so
     * that memory runs out in every step of a run, the solves included. */
    for (long limit = 12L << 20; limit <= 40L << 20; limit += 2L << 20) {
      SCOPED_TRACE("limit " + std::to_string(limit >> 20) + " MB");
      RunOptions options;
      options.address_space_limit = limit;
      const auto r = run_program(args, {{"aln.fa", aln}, {"splits.txt", splits}}, options);
      EXPECT_EQ("", r.out);
      if (r.status == 0) {
        succeeded++;
        continue;
      }
      failed++;
      EXPECT_EQ(1, r.status) << r.err;
      const std::vector<std::string> err = lines_of(r.err);
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(0u, err.back().rfind("flatrank " + args[0] + ": ", 0)) << r.err;
      // The solver reports its own failure on the lines before.
      failed_in_a_solve += r.err.find("svdLAS2") != std::string::npos;
      for (size_t i = 0; i + 1 < err.size(); i++)
        EXPECT_NE(0u, err[i].rfind("flatrank", 0)) << r.err;
      EXPECT_EQ(2u, r.files.size()) << "an output was left behind";
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded + failed_in_a_solve, 0);
  }
}

}  // namespace
