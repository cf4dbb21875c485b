/* A tree from quartet flattenings: every quartet of taxa resolved by its
 * lowest-scoring split, the quartets amalgamated into the tree that agrees
 * with the most of their weight, and bootstrap support on its edges. */
#ifndef TREE_TREE_H
#define TREE_TREE_H

#include <stdint.h>
#include <stdio.h>

#include "flatBinary.h"
#include "io.h"
#include "quartets.h"

/* Above this many quartets "all" draws this many instead: C(n, 4) grows as
 * n^4, and at 5,000,000 quartets (about 100 taxa) the scores take minutes. */
#define TREE_ALL_QUARTETS_MAX 5000000L

struct tree_settings {
  int rank;      /* rank of the quartet scores, 1 to 15 */
  long quartets; /* quartets to draw; 0 for all (up to TREE_ALL_QUARTETS_MAX) */
  uint64_t seed; /* quartet sample, addition order and replicates */
  int bootstrap; /* replicates; 0 for none */
  int threads;   /* workers, at least 1; results do not depend on it */
  /* Called, one call at a time, when the tree and then each replicate
   * tree is built, for progress; may be null. */
  void (*tree_done)(void *arg);
  void *tree_done_arg;
};

struct tree_result {
  struct tree tree; /* the node array is malloc'ed: free_tree releases it */
  int edges;        /* internal edges, numbered 1 .. edges */
  double *support;  /* support[e], share of replicate trees with edge e's split; null without
                       bootstrap */
  int taxa;
  int sites;              /* gap-free sites */
  long quartets_possible; /* C(taxa, 4) */
  long quartets_used;     /* quartets evaluated */
  int sampled;            /* 1 when quartets_used were drawn from the possible */
  double agreeing_weight; /* share of the quartets' weight that the tree displays */
  double agreeing_share;  /* share of the quartets that it displays */
  int interchanges;       /* interchanges applied after the addition */
  double seconds;
};

/* Builds the tree of the taxa of view under the pattern counts.  Returns
 * 1, or 0 with a message in message (fewer than 4 taxa, no gap-free site,
 * a rank outside 1 to 15, memory). */
int build_quartet_tree(const struct pattern_view *view, const int *counts,
                       const struct tree_settings *settings, struct tree_result *out, char *message,
                       size_t size);

/* The same from an alignment's codes, its gap-free sites compressed whole. */
int build_tree_from_table(const struct site_table *table, const struct tree_settings *settings,
                          struct tree_result *out, char *message, size_t size);

/* The same from an alignment of the front end, its rows converted into
 * codes first. */
int build_tree_from_alignment(const struct alignment *aln, const struct tree_settings *settings,
                              struct tree_result *out, char *message, size_t size);

/* The support of each internal edge as a label ("0.97"), for tree_newick:
 * edges + 1 strings, label[0] null; null without bootstrap.  Freed with
 * free_support_labels. */
char **support_labels(const struct tree_result *r);
void free_support_labels(char **labels, int edges);

/* The log lines of a build, "name: value": quartets evaluated (and why
 * drawn), the share that agrees with the tree, interchanges and time. */
void write_tree_log(FILE *out, const struct tree_settings *settings, const struct tree_result *r);

void free_tree_result(struct tree_result *r);

#endif
