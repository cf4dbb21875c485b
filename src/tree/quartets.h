/* Quartet topologies from the 16 x 16 flattenings of four taxa. */
#ifndef TREE_QUARTETS_H
#define TREE_QUARTETS_H

#include <stdint.h>

#include <vector>

/* The gap-free pattern table of the driver as the tree builder reads it:
 * codes[t][p] is the base code of taxon t in pattern p (ppBase_unique). */
struct pattern_view {
  int taxa;
  int patterns;
  const unsigned char *const *codes;
};

/* The table with one byte per code, taxon by taxon, built once per run so
 * that a quartet's pass reads four short rows. */
struct compact_patterns {
  int taxa;
  int patterns;
  std::vector<unsigned char> codes; /* taxa rows of patterns codes */
};

/* A resolved quartet: the split t[0] t[1] | t[2] t[3], with its weight,
 * the margin of its score below the next best split's. */
struct quartet {
  int t[4];
  double weight;
};

/* Scratch of one worker, made once and reused for every quartet. */
struct quartet_work {
  double freq[256];  /* joint frequencies of the four taxa's bases */
  double flat[256];  /* one flattening, nonzero rows only */
  double gram[256];  /* its Gram matrix */
  double values[16]; /* its leading eigenvalues */
  double eigen_work[112];
  std::vector<int> ambiguous; /* count of each 4-code key with an ambiguity code */
  std::vector<int> touched;   /* keys of ambiguous set for this quartet */
};

void compact_pattern_table(const pattern_view *view, compact_patterns *out);
void make_quartet_work(int patterns, quartet_work *w);

/* The scores at rank of the three splits of taxa a, b, c, d under the
 * pattern counts: score[0] for ab|cd, score[1] for ac|bd, score[2] for
 * ad|bc.  Each is sqrt(1 - (sum of the rank leading squared singular
 * values of the flattening) / (squared norm)), with the frequencies of
 * the gap-free sites.  A pattern with an ambiguity code in one of the four
 * taxa stays out of the flattenings but counts in the squared norm, as a
 * four-taxon pattern of its own, as it does in the score of a split; on
 * an alignment of these four taxa alone the scores are the split scores.
 * Without sites every score is 1. */
void quartet_split_scores(const compact_patterns *table, const int *counts, int a, int b, int c,
                          int d, int rank, quartet_work *w, double score[3]);

/* The quartet of a, b, c, d resolved by its lowest score, weighted by the
 * margin to the second lowest; a tie resolves to the first split. */
quartet resolve_quartet(int a, int b, int c, int d, const double score[3]);

/* Every quartet of the taxa, or count of them drawn with the seed when
 * count is positive and smaller than their number (four distinct taxa
 * each, drawn uniformly; repeats are possible and rare). */
std::vector<int> quartet_taxa(int taxa, long count, uint64_t seed, int *sampled);

/* Number of quartets of taxa taxa: C(taxa, 4). */
long quartets_of(int taxa);

/* Resolves the quartets listed in taxa (four taxa each). */
void resolve_quartets(const compact_patterns *table, const int *counts, int rank,
                      const std::vector<int> &taxa, std::vector<quartet> *out);

#endif
