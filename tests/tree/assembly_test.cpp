// Stepwise addition, subtree moves and the search on quartets of known
// trees and on a set that traps the addition.
#include <gtest/gtest.h>

#include "search.h"
#include "tree_fixture.h"

namespace {

TEST(Assembly, AdditionRecoversTheTreeOfConsistentQuartets) {
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3}, {3, 0, 5, 1, 4, 2}, {2, 7, 0, 5, 3, 6, 1, 4, 8, 9}};
  for (const auto &order : orders) {
    const unrooted_tree truth = caterpillar_tree(order);
    const std::vector<quartet> q = quartets_of_tree(truth);
    for (uint64_t seed : {1u, 2u, 3u}) {
      unrooted_tree built;
      stepwise_addition(truth.taxa, addition_order(truth.taxa, seed), q, &built);
      EXPECT_EQ(tree_split_sets(&truth), tree_split_sets(&built));
    }
  }
}

TEST(Assembly, MovesImproveAWrongStart) {
  // Starts that differ from the true caterpillar by one, two and several
  // interchanges, and by moves of a taxon and of a cherry across the tree.
  const std::vector<int> truth_order = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<std::vector<int>> starts = {
      {0, 1, 3, 2, 4, 5, 6, 7}, {0, 2, 1, 3, 5, 4, 6, 7}, {0, 1, 2, 4, 3, 6, 5, 7},
      {7, 1, 2, 3, 4, 5, 6, 0}, {6, 7, 2, 3, 4, 5, 0, 1}};
  const unrooted_tree truth = caterpillar_tree(truth_order);
  const std::vector<quartet> q = quartets_of_tree(truth);
  for (const auto &order : starts) {
    unrooted_tree t = caterpillar_tree(order);
    const double before = agreeing_weight(&t, q);
    EXPECT_GT(improve_by_moves(&t, q, nullptr, nullptr), 0);
    EXPECT_GT(agreeing_weight(&t, q), before);
    EXPECT_EQ((double)q.size(), agreeing_weight(&t, q));
    EXPECT_EQ(tree_split_sets(&truth), tree_split_sets(&t));
  }
}

TEST(Assembly, MovesLeaveTheBestTreeAloneAndNameItsBestNeighbour) {
  const unrooted_tree truth = caterpillar_tree({4, 2, 0, 1, 3, 5});
  const std::vector<quartet> q = quartets_of_tree(truth);
  unrooted_tree t = truth, neighbour;
  double alternative = -1.0;
  EXPECT_EQ(0, improve_by_moves(&t, q, &alternative, &neighbour));
  EXPECT_EQ(truth.adj, t.adj);
  // One interchange at the end of the caterpillar loses the fewest quartets.
  EXPECT_LT(alternative, (double)q.size());
  EXPECT_EQ(alternative, agreeing_weight(&neighbour, q));
  EXPECT_NE(tree_split_sets(&truth), tree_split_sets(&neighbour));
}

TEST(Assembly, AdditionOrderIsAShuffleFixedByTheSeed) {
  const std::vector<int> a = addition_order(20, 5);
  EXPECT_EQ(a, addition_order(20, 5));
  EXPECT_NE(a, addition_order(20, 6));
  std::vector<int> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 20; i++) EXPECT_EQ(i, sorted[(size_t)i]);
}

}  // namespace
