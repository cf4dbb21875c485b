/* The shipped example: every split of the tree it was simulated on scores
 * below every split that is not in the tree. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_flatrank.h"

namespace {

/* The splitsfile lists the tree's own splits first. */
const size_t TREE_SPLITS = 5;

std::string example_file(const char *name) {
  std::ifstream in(std::string(FLATRANK_SOURCE_DIR "/example/") + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Example, TreeSplitsScoreBelowEveryOtherSplit) {
  const RunResult r = run_flatrank(example_file("infile"), example_file("splitsfile"), {});
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream in(r.scores);
  size_t n = 0;
  in >> n;
  std::vector<double> scores(n);
  for (double &s : scores) {
    int k;
    in >> k >> s;
  }
  ASSERT_TRUE(in) << r.scores;
  ASSERT_GT(n, TREE_SPLITS);
  const double worst_tree = *std::max_element(scores.begin(), scores.begin() + TREE_SPLITS);
  const double best_other = *std::min_element(scores.begin() + TREE_SPLITS, scores.end());
  /* Clearly below: by more than half of the tree splits' own level. */
  EXPECT_LT(worst_tree * 1.5, best_other) << r.scores;
}

}  // namespace
