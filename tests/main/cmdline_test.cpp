// The command line of both forms: messages byte for byte, exit status, and
// whether the run got as far as creating scoresfile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_texts.h"
#include "program_run.h"

namespace {

using flatrank_test::run_program;
using flatrank_test::ScratchFile;

// Only site 1 is free of gaps: with splitsfile holding no split, or with a
// minimum of two gap-free sites per window, no run reaches the solver and
// the cases below depend on the start-up alone.
const char kInfile[] =
    "4 12\n"
    "one   ACGTACGT-CGT\n"
    "two   A-GTACGTA-GT\n"
    "three AC-TACGTAC-T\n"
    "four  ACG-----ACG-\n";
// The expected usage text when the program runs under its default name. It carries no banner,
// unlike the messages of the rank form.
const char kUsage[] =
    "   usage: flatrank [-rRANK]\n"
    "       OR\n"
    "   usage: flatrank -s -wWINDOW_SIZE -oOFFSET_SIZE -mMIN_NUMBER_SITES [-rRANK]\n";

// The settings block starts with the banner, since the window form prints nothing before its
// options have passed their checks. Option errors of that form therefore appear without a banner.
std::string window_settings(int w, int o, int m) {
  return std::string(kBanner) + " Sliding window analysis with parameters:\n" +
         "     window size is " + std::to_string(w) + "\n" + "     slide is " + std::to_string(o) +
         "\n" + "     " + std::to_string(m) +
         " gapless sites will be required for the window to be used\n\n\n";
}

// The rank form prints this line for every rank given, 4 included. The window form leaves it out
// for rank 4.
std::string rank_line(const std::string &r) {
  return " Testing for rank " + r + " matrix flattenings.\n";
}

// One command line and what it must lead to. The label also becomes part of the test's name, so it
// may hold only letters and digits and must be unique within its table.
struct CmdCase {
  const char *label;
  std::vector<std::string> args;
  int status;
  // Failures: all of standard output.  Successes: what is printed before
  // the run; the closing message must end the output.
  std::string out;
};

void PrintTo(const CmdCase &c, std::ostream *os) { *os << c.label; }

class CommandLine : public ::testing::TestWithParam<CmdCase> {};

TEST_P(CommandLine, PrintsAndExits) {
  const CmdCase &c = GetParam();
  // Four or more arguments select the window form, which gets one split of two taxa, 1 and 2. A
  // new window case that is to succeed therefore needs -m of at least 2, or a window holding site
  // 1 could reach the solver.
  const std::string splits = c.args.size() >= 4 ? "1\n2 1 2\n" : "0\n";
  const auto r = run_program(c.args, {{"infile", kInfile}, {"splitsfile", splits}});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  if (c.status == 0) {
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    // This must stop the test before the next line: on shorter output the subtraction would wrap
    // and substr would throw. Counting both lengths also keeps the opening text and the closing
    // message from overlapping. The -1 drops the literal's NUL.
    ASSERT_GE(r.out.size(), c.out.size() + sizeof kClosing - 1);
    EXPECT_EQ(r.out.substr(r.out.size() - (sizeof kClosing - 1)), kClosing);
  } else {
    EXPECT_EQ(r.out, c.out);
  }
  // Only a complete start-up creates scoresfile.
  EXPECT_EQ(r.files.count("scoresfile"), c.status == 0 ? 1u : 0u);
  EXPECT_EQ(r.files.at("infile"), kInfile);
}

// A std::string, so that + joins it to literals in the tables. It has to stand above them, because
// objects in one file are initialized in the order of their definitions.
const std::string B = kBanner;

// Runs with no argument or one. Number reading skips a leading blank and sign and stops at the
// first other character, so " +6x" gives 6 and "abc" gives 0. The limit is on the value and not on
// the length: 300 zeros and a 3 are still 3, while 2147483648 is one too many. The range message
// repeats the option letter in the case it was typed.
const CmdCase kRankForm[] = {
    {"NoArguments", {}, 0, B},
    {"UpperR", {"-R7"}, 0, B + rank_line("7")},
    {"RankFourStillAnnounced", {"-r4"}, 0, B + rank_line("4")},
    {"NonNumberIsZero", {"-rabc"}, 0, B + rank_line("0")},
    {"LeadingBlankAndSign", {"-r +6x"}, 0, B + rank_line("6")},
    {"LongestNegative", {"-r-2147483648"}, 0, B + rank_line("-2147483648")},
    {"LongValue", {"-r" + std::string(300, '0') + "3"}, 0, B + rank_line("3")},
    {"RankMissing", {"-r"}, 1, B + " You did not indicate a user-specified rank!\n\n"},
    {"NoDash", {"r5"}, 1, B + " r5 is not an option\n\n"},
    {"EmptyArgument", {""}, 1, B + "  is not an option\n\n"},
    {"LoneDash", {"-"}, 1, B + " Illegal option \n\n"},
    {"WindowLetterAlone", {"-s"}, 1, B + " Illegal option code = s\n\n"},
    {"UnknownLetter", {"-x5"}, 1, B + " Illegal option code = x\n\n"},
    {"RankTooLarge",
     {"-r2147483648"},
     1,
     B + " The value of option -r does not fit a signed 32-bit integer.  Exiting.\n"},
    {"RankTooSmall",
     {"-R-" + std::string(40, '9')},
     1,
     B + " The value of option -R does not fit a signed 32-bit integer.  Exiting.\n"},
};

// The number of arguments alone decides here: each option is one that the window form accepts, yet
// two, three or six of them bring up the usage text.
const CmdCase kUsageCases[] = {
    {"TwoArguments", {"-r3", "-s"}, 1, kUsage},
    {"ThreeArguments", {"-w4", "-o2", "-m3"}, 1, kUsage},
    {"SixArguments", {"-w4", "-o2", "-m3", "-s", "-r3", "-s"}, 1, kUsage},
};

// Runs with four or five arguments; -r is accepted only among five. The order of the checks shows
// in the messages: the minimum is compared with the window before the window itself is checked.
// With -m5 and no -w, 5 exceeds 0 and the comparison is reported; with -w-3 and -m-5, the
// comparison passes and the window size is refused.
const CmdCase kWindowForm[] = {
    {"FourOptions", {"-w4", "-o2", "-m3", "-s"}, 0, window_settings(4, 2, 3)},
    {"AnyOrderAnyCase", {"-S", "-M3", "-O2", "-W4"}, 0, window_settings(4, 2, 3)},
    {"LastOccurrenceWins", {"-w4", "-o2", "-m3", "-w6"}, 0, window_settings(6, 2, 3)},
    {"LoneDashAccepted", {"-w4", "-o2", "-m3", "-"}, 0, window_settings(4, 2, 3)},
    {"RestOfSIgnored", {"-w4", "-o2", "-m3", "-sfoo"}, 0, window_settings(4, 2, 3)},
    {"MinimumEqualsWindow", {"-w4", "-o2", "-m4", "-s"}, 0, window_settings(4, 2, 4)},
    {"WindowOfAllSites", {"-w12", "-o1", "-m2", "-s"}, 0, window_settings(12, 1, 2)},
    {"RankFourSilent", {"-w4", "-o2", "-m3", "-s", "-r4"}, 0, window_settings(4, 2, 3)},
    {"RankAnnounced",
     {"-r3", "-w4", "-o2", "-m3", "-s"},
     0,
     window_settings(4, 2, 3) + rank_line("3")},
    {"NoDash", {"w4", "-o2", "-m3", "-s"}, 1, "w4 is not an option\n"},
    {"RankInFourForm", {"-w4", "-o2", "-m3", "-r3"}, 1, "  Illegal option code = r\n\n"},
    {"UnknownLetter", {"-w4", "-o2", "-q", "-s", "-m3"}, 1, "  Illegal option code = q\n\n"},
    {"WindowMissing", {"-w", "-o2", "-m3", "-s"}, 1, " You did not indicate a window size!\n\n"},
    {"SlideMissing",
     {"-w4", "-O", "-m3", "-s"},
     1,
     " You did not indicate a slide offset size!\n\n"},
    {"MinimumMissing",
     {"-w4", "-o2", "-m", "-s"},
     1,
     " You did not indicate the mininum number of gapless sites needed!\n\n"},
    {"RankMissing",
     {"-w4", "-o2", "-m3", "-s", "-r"},
     1,
     " You did not indicate a user-specified rank!\n\n"},
    {"MinimumAboveWindow",
     {"-w4", "-o2", "-m5", "-s"},
     1,
     "\n The minimum number of sites (5) can not be larger than the window size (4).\n"
     " Exiting.\n\n"},
    // The window forms do not demand the options: a missing one stays 0.
    {"MinimumAboveMissingWindow",
     {"-o2", "-m5", "-s", "-s"},
     1,
     "\n The minimum number of sites (5) can not be larger than the window size (0).\n"
     " Exiting.\n\n"},
    {"WindowNotANumber",
     {"-wx", "-o2", "-m0", "-s"},
     1,
     " The window size (0) must be at least 1.  Exiting.\n"},
    {"WindowNegative",
     {"-w-3", "-o2", "-m-5", "-s"},
     1,
     " The window size (-3) must be at least 1.  Exiting.\n"},
    {"SlideZero", {"-w4", "-o0", "-m3", "-s"}, 1, " The slide (0) must be at least 1.  Exiting.\n"},
    {"SlideMissingEntirely",
     {"-w4", "-m3", "-s", "-"},
     1,
     " The slide (0) must be at least 1.  Exiting.\n"},
    {"MinimumZero",
     {"-w4", "-o2", "-m0", "-s"},
     1,
     " The minimum number of gapless sites (0) must be at least 1.  Exiting.\n"},
    {"WindowTooLarge",
     {"-w2147483648", "-o2", "-m3", "-s"},
     1,
     " The value of option -w does not fit a signed 32-bit integer.  Exiting.\n"},
    {"SlideTooLarge",
     {"-w4", "-o99999999999", "-m3", "-s"},
     1,
     " The value of option -o does not fit a signed 32-bit integer.  Exiting.\n"},
    // Only infile can tell that the window is wider than the alignment.
    {"WindowWiderThanAlignment",
     {"-w13", "-o1", "-m1", "-s"},
     1,
     window_settings(13, 1, 1) +
         " The window size (13) can not be larger than the number of sites (12) in infile."
         "  Exiting.\n"},
};

// Labels such as NoDash and RankMissing occur in two tables. That works because each instantiation
// below puts its own prefix before the label.
std::string label(const ::testing::TestParamInfo<CmdCase> &info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(RankForm, CommandLine, ::testing::ValuesIn(kRankForm), label);
INSTANTIATE_TEST_SUITE_P(Usage, CommandLine, ::testing::ValuesIn(kUsageCases), label);
INSTANTIATE_TEST_SUITE_P(WindowForm, CommandLine, ::testing::ValuesIn(kWindowForm), label);

TEST(CommandLineUsage, NamesTheProgramAsCalled) {
  flatrank_test::RunOptions options;
  options.argv0 = "/opt/bin/fr";
  // Two arguments are enough to get the usage text, so no input files are supplied. The called
  // name must replace the default one in both usage lines, path included.
  const auto r = run_program({"-r3", "-s"}, {}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "   usage: /opt/bin/fr [-rRANK]\n"
            "       OR\n"
            "   usage: /opt/bin/fr -s -wWINDOW_SIZE -oOFFSET_SIZE -mMIN_NUMBER_SITES [-rRANK]\n");
}

// A bad command line is reported before any file is looked at.
TEST(CommandLineUsage, CheckedBeforeTheFiles) {
  // With no infile in place, a program that opened its files first would complain about infile
  // instead of the option. The empty file list afterwards shows that no scoresfile was created
  // either.
  const auto r = run_program({"-x"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, B + " Illegal option code = x\n\n");
  EXPECT_TRUE(r.files.empty());
}

}  // namespace
