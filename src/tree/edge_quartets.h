/* The quartets around an internal edge of a given tree, one taxon from
 * each of its four subtrees, and the shares of their weight that pick each
 * of the edge's three topologies. */
#ifndef TREE_EDGE_QUARTETS_H
#define TREE_EDGE_QUARTETS_H

#include <stdint.h>

#include "quartets.h"

/* Above this many quartets around an edge, this many are drawn with the
 * seed: enough for a share to within about 0.01. */
#define EDGE_QUARTETS_MAX 2000L

/* The four subtrees around an edge, as rows of the table: the edge's
 * split is 0 + 1 | 2 + 3, its interchanges 0 + 2 | 1 + 3 and 0 + 3 | 1 + 2. */
struct edge_subtrees {
  const int *taxa[4];
  int count[4];
};

struct edge_weights {
  double weight[3]; /* of the quartets that pick the edge's split, then each interchange */
  long quartets;    /* evaluated */
  long possible;    /* one taxon from each subtree */
  long empty;       /* of those evaluated, the quartets without a shared site */
};

/* The weights around edge e under the pattern counts, each quartet scored
 * on the sites its four rows share and resolved as the tree resolves it
 * (resolve_quartet); every quartet when there are at most max_quartets of
 * them, else max_quartets drawn with the seed (stream: the edge's number,
 * so that every edge draws its own). */
void edge_quartet_weights(const pattern_view *table, const int *counts, const edge_subtrees *e,
                          const quartet_scoring *how, long max_quartets, uint64_t seed,
                          uint64_t stream, quartet_work *w, edge_weights *out);

#endif
