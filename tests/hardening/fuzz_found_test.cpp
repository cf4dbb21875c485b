// Inputs with which the fuzz targets drove the program out of memory (the
// tables were once allocated from the header alone), each run as a user
// would run it: its message, status 1, no scoresfile, and all of it inside
// a few megabytes of address space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_texts.h"
#include "program_run.h"

namespace {

using flatrank_test::run_program;
using flatrank_test::RunOptions;

const char kFuzzSplits[] = "1\n2 1 2\n";

struct FoundInput {
  const char *label;
  std::vector<std::string> args;
  std::string infile;
  std::string message;  // printed after the banner
};

void PrintTo(const FoundInput &c, std::ostream *os) { *os << c.label; }

const FoundInput kFound[] = {
    {"HeaderAloneWithoutNewline",
     {},
     "4111313 2",
     " infile ends before sequence 1 of 4111313.  Exiting.\n"},
    {"LeadingZeros",
     {},
     "000000010000044 1",
     " infile ends before sequence 1 of 10000044.  Exiting.\n"},
    {"VerticalTabBetweenCounts",
     {},
     " 30064800\v5",
     " infile ends before sequence 1 of 30064800.  Exiting.\n"},
    {"ManySitesFewBytesOfRecords",
     {},
     "43 133333132\nt! A\xffSC333",
     " Sequence 1 (t!) in infile has 7 sites, but the header announces 133333132.  Exiting.\n"},
    {"NulEndsTheSiteCount",
     {},
     std::string("44 044488888\0T", 14),
     " The header of infile must give the number of sequences and the number of sites as two"
     " integers.  Exiting.\n"},
    {"WindowRun",
     {"-s", "-w5", "-o1", "-m4"},
     "77777773 12\nt1 AAGTCAGVKWGA\nt2 CTT?DAGAGTCA\n",
     " Sliding window analysis with parameters:\n     window size is 5\n     slide is 1\n"
     "     4 gapless sites will be required for the window to be used\n\n\n"
     " infile ends before sequence 3 of 77777773.  Exiting.\n"},
};

class FuzzFound : public testing::TestWithParam<FoundInput> {};

TEST_P(FuzzFound, FailsWithItsMessageInAFewMegabytes) {
  const FoundInput &c = GetParam();
  RunOptions options;
  // The sanitizers reserve far more address space than any limit that
  // shows the fault: their build runs without one.
#if !defined(__SANITIZE_ADDRESS__)
  options.address_space_limit = 32L << 20;
#endif
  const auto r = run_program(c.args, {{"infile", c.infile}, {"splitsfile", kFuzzSplits}}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + c.message);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files.count("scoresfile"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Infile, FuzzFound, testing::ValuesIn(kFound),
                         [](const testing::TestParamInfo<FoundInput> &info) {
                           return std::string(info.param.label);
                         });

}  // namespace
