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
    const unrooted_tree start = caterpillar_tree(order);
    search_outcome found;
    search_tree(8, 1, 1, q, &start, 1, &found);
    EXPECT_GT(found.starts[0].moves, 0);
    EXPECT_LT(found.starts[0].added, found.objective);
    EXPECT_EQ((double)q.size(), found.objective);
    EXPECT_EQ(tree_split_sets(&truth), tree_split_sets(&found.tree));
  }
}

TEST(Assembly, MovesLeaveTheBestTreeAloneAndNameItsBestNeighbour) {
  const unrooted_tree truth = caterpillar_tree({4, 2, 0, 1, 3, 5});
  const std::vector<quartet> q = quartets_of_tree(truth);
  search_outcome found;
  search_tree(6, 1, 1, q, &truth, 1, &found);
  EXPECT_EQ(0, found.starts[0].moves);
  EXPECT_EQ(truth.adj, found.tree.adj);
  // One interchange at the end of the caterpillar loses the fewest
  // quartets: those of its four subtrees, one taxon each.
  EXPECT_EQ(-1, found.alternative_start);
  EXPECT_EQ(2, found.alternative_distance);
  EXPECT_EQ((double)q.size() - 3.0, found.alternative);
}

// The heaviest of all trees of t's taxa, from every order of insertion
// of the taxa after the first three.
double heaviest_tree(const unrooted_tree &t, int next, const std::vector<quartet> &q) {
  if (next == t.taxa) return agreeing_weight(&t, q);
  double best = 0.0;
  for (int u = 0; u < t.nodes; u++)
    for (int i = 0; i < t.degree[(size_t)u]; i++) {
      const int v = t.adj[(size_t)u * 3 + (size_t)i];
      if (v < u) continue;
      unrooted_tree grown = t;
      insert_leaf(&grown, u, v, next);
      best = std::max(best, heaviest_tree(grown, next + 1, q));
    }
  return best;
}

TEST(Search, StartsAndMovesFindTheHeaviestTreeWhereTheAdditionIsTrapped) {
  // Every quartet of six taxa with a weight from 1 to 9: the addition in
  // the seed's order reaches 31, its subtree moves 36, while the heaviest
  // of the 105 trees displays 41.
  const std::vector<quartet> q = {
      {{0, 3, 1, 2}, 3}, {{0, 4, 1, 2}, 8}, {{0, 1, 2, 5}, 8}, {{0, 3, 1, 4}, 1},
      {{0, 3, 1, 5}, 4}, {{0, 4, 1, 5}, 3}, {{0, 2, 3, 4}, 4}, {{0, 3, 2, 5}, 2},
      {{0, 2, 4, 5}, 4}, {{0, 3, 4, 5}, 1}, {{1, 4, 2, 3}, 7}, {{1, 2, 3, 5}, 9},
      {{1, 5, 2, 4}, 3}, {{1, 4, 3, 5}, 6}, {{2, 5, 3, 4}, 3}};
  const int first[3] = {0, 1, 2};
  unrooted_tree star;
  start_tree(6, first, &star);
  const double heaviest = heaviest_tree(star, 3, q);
  EXPECT_EQ(41.0, heaviest);

  unrooted_tree added;
  stepwise_addition(6, start_order(6, 1, 0), q, &added);
  search_outcome one;
  search_tree(6, 1, 1, q, nullptr, 1, &one);
  EXPECT_EQ(agreeing_weight(&added, q), one.starts[0].added);
  EXPECT_LT(one.starts[0].added, one.objective);
  EXPECT_LT(one.objective, heaviest);

  search_outcome found;
  search_tree(6, 1, 8, q, nullptr, 1, &found);
  EXPECT_EQ(heaviest, found.objective);
  EXPECT_EQ(heaviest, agreeing_weight(&found.tree, q));
  EXPECT_NE(0, found.start);
  EXPECT_EQ(one.starts[0].improved, found.starts[0].improved);
  for (const start_outcome &o : found.starts) EXPECT_LE(o.improved, found.objective);
  EXPECT_GT(found.alternative, 0.0);
  EXPECT_LE(found.alternative, found.objective);
  EXPECT_GT(found.alternative_distance, 0);

  // The same tree on any number of workers.
  for (const int threads : {2, 3, 8}) {
    search_outcome again;
    search_tree(6, 1, 8, q, nullptr, threads, &again);
    EXPECT_EQ(found.tree.adj, again.tree.adj);
    EXPECT_EQ(found.alternative, again.alternative);
  }
}

TEST(Assembly, AdditionOrderIsAShuffleFixedByTheSeed) {
  const std::vector<int> a = addition_order(20, 5);
  EXPECT_EQ(a, addition_order(20, 5));
  EXPECT_NE(a, addition_order(20, 6));
  std::vector<int> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  // With i at sorted place i, no taxon is lost or repeated.
  for (int i = 0; i < 20; i++) EXPECT_EQ(i, sorted[(size_t)i]);
}

}  // namespace
