/* Quartet topologies from the 16 x 16 flattenings of four taxa. */
#ifndef TREE_QUARTETS_H
#define TREE_QUARTETS_H

#include <stdint.h>

#include <vector>

/* A gap-free pattern table as the tree builder reads it: codes[t][p] is
 * the base code of taxon t in pattern p (a stretch's unique table). */
struct pattern_view {
  int taxa;
  int patterns;
  const unsigned char *const *codes;
};

/* A resolved quartet: the split t[0] t[1] | t[2] t[3], with its weight
 * (see resolve_quartet). */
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
void quartet_split_scores(const pattern_view *table, const int *counts, int a, int b, int c, int d,
                          int rank, quartet_work *w, double score[3]);

/* A lowest score below this counts as this, so that a quartet without
 * noise outweighs a typical one (score 0.01 to 0.1) by 10^8 to 10^12, not
 * without bound. */
#define QUARTET_SCORE_FLOOR 1e-4

/* The quartet of a, b, c, d resolved by its lowest score, weighted by the
 * margin to the second lowest divided by the fourth power of the lowest
 * (at least QUARTET_SCORE_FLOOR); a tie resolves to the first split.  The
 * lowest score is the quartet's noise: it grows with the quartet's
 * branches, and a quartet of long branches tends to pair them whatever
 * the tree, so its margin must count for much less. */
quartet resolve_quartet(int a, int b, int c, int d, const double score[3]);

/* Every quartet of the taxa, or count of them drawn with the seed when
 * count is positive and smaller than their number (four distinct taxa
 * each, drawn uniformly; repeats are possible and rare). */
std::vector<int> quartet_taxa(int taxa, long count, uint64_t seed, int *sampled);

/* Number of quartets of taxa taxa: C(taxa, 4). */
long quartets_of(int taxa);

#endif
