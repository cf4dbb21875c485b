/* A tree from quartet flattenings: every quartet of taxa resolved by its
 * lowest-scoring split, the quartets amalgamated into the tree that agrees
 * with the most of their weight, and bootstrap support on its edges. */
#ifndef TREE_TREE_H
#define TREE_TREE_H

#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "flatBinary.h"
#include "io.h"
#include "quartets.h"

/* Above this many quartets "all" takes those around the growing tree
 * instead: C(n, 4) grows as n^4, and at 5,000,000 quartets (about 100
 * taxa) the scores take minutes. */
#define TREE_ALL_QUARTETS_MAX 5000000L

/* Unless the settings ask for all quartets, a count or the local ones,
 * every quartet is evaluated up to this many (48 taxa) and the quartets
 * around the growing tree above: on the benchmark of the choice
 * (bench/quartet_choice.py: 30 to 300 taxa, random, balanced and
 * caterpillar trees, rate variation and missing data, and real
 * alignments) these were as accurate as all quartets from 30 taxa up, and
 * took a fifth of their time or less from 50. */
#define TREE_DEFAULT_QUARTETS_MAX 200000L

/* Above it "all" takes the quartets around the growing tree instead: each
 * taxon placed by those it forms with the TREE_NEAREST_AT_NODE taxa
 * nearest each side of every node, interchanges scored on those of the
 * TREE_NEAREST_AT_EDGE taxa nearest each side of every internal edge. */
#define TREE_NEAREST_AT_NODE 3
#define TREE_NEAREST_AT_EDGE 4

/* In the replicates of all quartets (or a count of them), a quartet whose
 * margin is at least this many of its standard errors (from the
 * first-order change of its scores with the frequencies, as the z weight
 * takes it) is steady: it keeps the data's resolution and weight in every
 * replicate, unscored.  A replicate moves a margin by about one standard
 * error, so that about one replicate in 30,000 would turn a steady
 * quartet (normal approximation). */
#define TREE_STEADY_Z 4.0

struct tree_settings {
  struct quartet_scoring scoring;
  long quartets; /* quartets to draw; 0 for all (up to TREE_DEFAULT_QUARTETS_MAX, or
                    TREE_ALL_QUARTETS_MAX with all; local above) */
  uint64_t seed; /* quartet sample, addition order and replicates */
  int bootstrap; /* replicates; 0 for none */
  long block;    /* replicates of blocks of this many consecutive sites; 1: single sites */
  int threads;   /* workers, at least 1; results do not depend on it */
  /* Called, one call at a time, when the tree and then each replicate
   * tree is built, for progress; may be null. */
  void (*tree_done)(void *arg);
  void *tree_done_arg;
  int local; /* 1: the quartets around the growing tree at any size, whatever quartets says */
  int starts; /* addition orders the search starts from; 0: TREE_STARTS_DEFAULT, or 1 on the
                 quartets around the growing tree and for the replicates */
  int all;   /* 1: every quartet up to TREE_ALL_QUARTETS_MAX, as --quartets all asks */
  int every_replicate; /* 1: every quartet scored in every replicate, none kept steady */
  /* Once set (from any thread), the build stops between two quartets or
   * two replicate trees by throwing work_cancelled (parallel.h); null:
   * never. */
  const std::atomic<bool> *cancel = nullptr;
};

/* Starts of the search unless the settings say otherwise. */
#define TREE_STARTS_DEFAULT 4

/* An alignment's base codes (0-3 A G C T, 4 gap, 5-14 ambiguity codes, 15
 * N or ?) and what the options add: loci, whose sites the replicates draw
 * together and whose sampling error the quartet weights take, and
 * species, which become the leaves of the tree. */
struct tree_input {
  int taxa;
  long sites;
  const unsigned char *const *codes; /* taxa rows of sites codes */
  int loci;                          /* 0: none */
  const int *site_locus;             /* per site its locus, 0 .. loci - 1 */
  int species;                       /* 0: every taxon is a leaf */
  const int *species_of;             /* per taxon its species, 0 .. species - 1 */
};

/* The same as the quartets read it: the distinct columns with their
 * counts and, where blocks or loci need them, each site's column. */
struct tree_data {
  struct pattern_view table;
  const int *counts;
  long sites;
  const int *site_pattern; /* null: only single sites are drawn */
  int loci;
  const int *site_locus;
  struct taxon_groups groups;
};

struct tree_result {
  struct tree tree; /* the node array is malloc'ed: free_tree releases it */
  int edges;        /* internal edges, numbered 1 .. edges */
  double *support;  /* support[e], share of replicate trees with edge e's split; null without
                       bootstrap */
  int taxa;               /* leaves: taxa, or species */
  int sites;              /* sites free of gaps and undetermined bases in every row */
  long all_sites;         /* sites of the alignment */
  double median_sites;    /* sites that the median quartet used */
  long quartets_possible; /* C(leaves, 4) */
  long quartets_used;     /* quartets evaluated */
  long quartets_empty;    /* of them without a site */
  double quartets_pooled; /* quartets of individuals that they pooled; 0 without species */
  long quartets_steady;   /* of them kept at the data's resolution in every replicate */
  int sampled;            /* 1 when quartets_used were drawn from the possible */
  int local;              /* 1 when they were those around the growing tree */
  double agreeing_weight; /* share of the quartets' weight that the tree displays */
  double agreeing_share;  /* share of the quartets that it displays */
  int interchanges;       /* interchanges applied after the addition (local quartets) */
  int starts;             /* of the search */
  double *start_weight;   /* per start, the weight its tree displays after the addition and
                             after the subtree moves (2 per start) */
  int *start_moves;       /* per start, the subtree moves applied */
  int best_start;         /* the start that gave the tree, from 0 */
  double objective;       /* weight of the quartets that the tree displays */
  double alternative;     /* of the heaviest other tree met; -1 for none */
  int alternative_start;  /* its start, -1 when it is one subtree move from the tree; on
                             local quartets checked after the search, -3 the grown tree and
                             -4 the searched one */
  long rechecked;         /* quartets evaluated to check the search on local quartets; -1
                             when not checked */
  int searched_kept;      /* 1 when the check kept the searched tree, 0 the grown one */
  int alternative_distance; /* its Robinson-Foulds distance to the tree */
  int *same_as;           /* per taxon the first taxon of its identical sequences, itself
                             when it has none; null when the tree has none */
  int voting_loci;        /* loci whose votes were the quartets' weights; 0 for none */
  double seconds;
};

/* Builds the tree of the leaves of d.  Returns 1, or 0 with a message in
 * message (fewer than 4 leaves, no quartet with a usable site, a rank
 * outside 1 to 15, blocks without the sites, memory). */
int build_tree_from_data(const struct tree_data *d, const struct tree_settings *settings,
                         struct tree_result *out, char *message, size_t size);

/* The same from a pattern table alone: every leaf a row, single sites. */
int build_quartet_tree(const struct pattern_view *view, const int *counts,
                       const struct tree_settings *settings, struct tree_result *out,
                       char *message, size_t size);

/* The same from an alignment's codes: its columns compressed here, gaps
 * and all, so that each quartet keeps the sites its own rows share. */
int build_tree(const struct tree_input *in, const struct tree_settings *settings,
               struct tree_result *out, char *message, size_t size);

/* The same from an alignment of the front end, its characters read as
 * base codes. */
int build_tree_from_alignment(const struct alignment *aln, const struct tree_settings *settings,
                              struct tree_result *out, char *message, size_t size);

/* The support of each internal edge as a label ("0.97"), for tree_newick:
 * edges + 1 strings, label[0] null, and null for an edge among identical
 * sequences (its support is NaN); null without bootstrap.  Freed with
 * free_support_labels. */
char **support_labels(const struct tree_result *r);
void free_support_labels(char **labels, int edges);

/* "power" or "z", as the log and the option name them. */
const char *weighting_name(enum quartet_weighting w);

/* The log lines of a build, "name: value": quartets evaluated (and why
 * drawn), the identical sequences (named from names, the leaves'), the
 * search's starts, the tree's weight and the best alternative's, the
 * share that agrees with the tree, the moves and the time. */
void write_tree_log(FILE *out, const struct tree_settings *settings, const struct tree_result *r,
                    const char *const *names);

void free_tree_result(struct tree_result *r);

#endif
