/* The search for the tree of the largest quartet weight: several starts,
 * each a stepwise addition in its own order improved by subtree moves. */
#ifndef TREE_SEARCH_H
#define TREE_SEARCH_H

#include <stdint.h>

#include <vector>

#include "assembly.h"

/* What one start reached: the weight of the quartets its tree displays
 * after the addition and after the moves. */
struct start_outcome {
  double added;
  double improved;
  int moves;
};

struct search_outcome {
  unrooted_tree tree;
  double objective; /* weight of the quartets the tree displays */
  int start;        /* the start that reached it, from 0 */
  std::vector<start_outcome> starts;
  /* The heaviest other tree met: another start's, or the best of those one
   * subtree move from the tree (alternative_start -1); its Robinson-Foulds
   * distance to the tree. */
  double alternative;
  int alternative_start;
  int alternative_distance;
};

/* The addition order of start k: the seed's own for start 0, a shuffle of
 * the start's own stream for the others. */
std::vector<int> start_order(int taxa, uint64_t seed, int start);

/* Runs starts starts on threads workers (each start on one, so that the
 * result does not depend on them) and keeps the heaviest tree, the
 * earliest start of equal weight.  A start's subtree moves take both
 * sides of every edge in turn, each to the edge of the rest of the tree
 * that agrees with the most quartet weight, while one gains more than
 * rounding; a move's gain comes from the quartets with one taxon in the
 * subtree alone, the only ones it changes.  Start 0 begins from given
 * instead of an addition when it is not null. */
void search_tree(int taxa, uint64_t seed, int starts, const std::vector<quartet> &quartets,
                 const unrooted_tree *given, int threads, search_outcome *out);

#endif
