/* The window of a real alignment on which the Lanczos run found no value:
 * its score must come out exact, in both kinds of run. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace {

using flatrank_test::run_program;

/* Four taxa; split {1, 2} against {3, 4}.  The pattern counts, out of 100
 * sites, make the flattening matrix of the window: row AA meets columns
 * AA, AG, AC (30, 1, 1), and five more rows meet one column each (10, 1,
 * 28, 1, 28). */
std::string window_alignment(const std::string &prefix) {
  const struct {
    const char *pattern;
    int count;
  } sites[] = {{"AAAA", 30}, {"AAAG", 1}, {"AAAC", 1}, {"AGAT", 10},
               {"ACGA", 1},  {"ATGG", 28}, {"GAGC", 1}, {"GGGT", 28}};
  std::vector<std::string> rows(4, prefix);
  for (const auto &s : sites)
    for (int n = 0; n < s.count; n++)
      for (int t = 0; t < 4; t++) rows[t] += s.pattern[t];
  std::string text = "4 " + std::to_string(rows[0].size()) + "\n";
  for (int t = 0; t < 4; t++) text += "t" + std::to_string(t + 1) + " " + rows[t] + "\n";
  return text;
}

const double expected = sqrt(1.0 - (0.0902 + 0.0784 + 0.0784 + 0.01) / 0.2572);

double last_score(const std::string &scores) {
  const size_t line = scores.rfind(' ', scores.size() - 2);
  return atof(scores.c_str() + line + 1);
}

TEST(WindowOfARealAlignment, WholeAlignmentRun) {
  const auto r = run_program({}, {{"infile", window_alignment("")}, {"splitsfile", "1\n2 1 2\n"}});
  ASSERT_EQ(0, r.status) << r.out;
  const std::string scores = r.files.at("scoresfile");
  EXPECT_EQ(0u, scores.find("1\n2 0.0278855"));
  EXPECT_NEAR(expected, last_score(scores), 1e-12);
}

TEST(WindowOfARealAlignment, SlidingWindowRun) {
  /* The second window, sites 21 to 120, is the one that matters; the first
   * holds 20 sites of gaps and is skipped for having too few gap-free
   * sites. */
  const auto r = run_program({"-w100", "-o20", "-m100", "-s"},
                             {{"infile", window_alignment(std::string(20, '-'))},
                              {"splitsfile", "1\n2 1 2\n"}});
  ASSERT_EQ(0, r.status) << r.out;
  const std::string scores = r.files.at("scoresfile");
  EXPECT_EQ(0u, scores.find("21 100 30 0.0278855")) << scores;
  EXPECT_NEAR(expected, last_score(scores), 1e-12);
}

}  // namespace
