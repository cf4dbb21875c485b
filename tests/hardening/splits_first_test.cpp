// A bad splitsfile fails before any work: its message and status, and an
// existing scoresfile left as it was (or none created).  A count far beyond
// what the file holds takes no memory in proportion to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_texts.h"
#include "program_run.h"

namespace {

using flatrank_test::run_program;
using flatrank_test::RunOptions;

const char kFourTaxaInfile[] =
    "4 12\nt1 AGCTAGCTTTGA\nt2 AGCTAGGTTTGA\nt3 AGCAAGCTTAGA\nt4 AGGTAGCTAAGA\n";
const char kOldScores[] = "2\n2 0.017563576234845\n2 0.005\n";
const std::vector<std::string> kWindow = {"-w6", "-o3", "-m4", "-s"};

struct BadSplits {
  const char *label;
  std::vector<std::string> args;
  std::string splits;
  std::string message;  // printed after the banner (and the window settings)
  long memory_limit;    // bytes of address space for the run; 0 for none
};

void PrintTo(const BadSplits &c, std::ostream *os) { *os << c.label; }

const std::string kWindowSettings =
    " Sliding window analysis with parameters:\n     window size is 6\n     slide is 3\n"
    "     4 gapless sites will be required for the window to be used\n\n\n";

const BadSplits kBadSplits[] = {
    {"ThirdSplitNamesAMissingTaxon",
     {},
     "3\n2 1 2\n2 1 3\n2 1 99\n",
     " Split 3 of splitsfile: taxon number 99 is outside 1 to 4.  Exiting.\n",
     0},
    {"LastSplitCutShort",
     {},
     "2\n2 1 2\n3 1 2\n",
     " Split 2 of splitsfile: taxon 3 of 3 is missing or not a number.  Exiting.\n",
     0},
    {"CountBeyondTheSplits",
     {},
     "3\n2 1 2\n2 1 3\n",
     " Split 3 of splitsfile: the number of taxa is missing or not a number.  Exiting.\n",
     0},
    {"HugeCountOfSplits",
     {},
     "2000000000\n2 1 2\n",
     " Split 2 of splitsfile: the number of taxa is missing or not a number.  Exiting.\n",
     64L << 20},
    {"HugeSplitSize",
     {},
     "1\n2000000000 1 2\n",
     " Split 1 of splitsfile: taxon 3 of 2000000000 is missing or not a number.  Exiting.\n",
     64L << 20},
    {"NegativeCount",
     {},
     "-2\n",
     " The number of splits in splitsfile (-2) is negative.  Exiting.\n",
     0},
    {"WindowSplitNamesAMissingTaxon", kWindow, "1\n2 1 9\n",
     kWindowSettings + " Split 1 of splitsfile: taxon number 9 is outside 1 to 4.  Exiting.\n", 0},
    {"WindowWithTwoSplits", kWindow, "2\n2 1 2\n2 1 3\n",
     kWindowSettings +
         " The sliding window option only handles one split at a time.\n"
         " Please modify splitsfile to include only a single split.\n Exiting....\n\n",
     0},
};

class SplitsRejected : public testing::TestWithParam<BadSplits> {};

TEST_P(SplitsRejected, BeforeScoresfileIsTouched) {
  const BadSplits &c = GetParam();
  RunOptions options;
  // The sanitizers reserve far more address space than any limit that
  // shows the fault: their build runs without one.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  options.address_space_limit = c.memory_limit;
#endif
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "with an existing scoresfile" : "without scoresfile");
    std::vector<flatrank_test::ScratchFile> files = {{"infile", kFourTaxaInfile},
                                                     {"splitsfile", c.splits}};
    if (existing) files.push_back({"scoresfile", kOldScores});
    const auto r = run_program(c.args, files, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + c.message);
    EXPECT_EQ(r.files.count("scoresfile"), existing ? 1u : 0u);
    if (existing) {
      EXPECT_EQ(r.files.at("scoresfile"), kOldScores);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Splitsfile, SplitsRejected, testing::ValuesIn(kBadSplits),
                         [](const testing::TestParamInfo<BadSplits> &info) {
                           return std::string(info.param.label);
                         });

// Every line of scoresfile is whole: the split's size stands on the line of
// its score, and a window's three numbers on the line of its.
TEST(ScoresfileLines, EachLineHoldsItsFieldsAndScore) {
  const auto whole =
      run_program({}, {{"infile", kFourTaxaInfile}, {"splitsfile", "2\n2 1 2\n3 1 2 3\n"}});
  ASSERT_EQ(whole.status, 0);
  const std::string scores = whole.files.at("scoresfile");
  EXPECT_EQ(scores.substr(0, 4), "2\n2 ");
  EXPECT_NE(scores.find("\n3 0."), std::string::npos) << scores;
  const auto window =
      run_program(kWindow, {{"infile", kFourTaxaInfile}, {"splitsfile", "1\n2 1 3\n"}});
  ASSERT_EQ(window.status, 0);
  EXPECT_EQ(window.files.at("scoresfile").substr(0, 8), "1 6 4 0.")
      << window.files.at("scoresfile");
}

}  // namespace
