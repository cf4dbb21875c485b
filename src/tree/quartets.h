/* Quartet topologies from the 16 x 16 flattenings of four taxa, or of four
 * species whose individuals' quartets are pooled. */
#ifndef TREE_QUARTETS_H
#define TREE_QUARTETS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

/* Base codes of the tree's patterns: codes[t][p] is the code of row t in
 * pattern p (0-3 A G C T, 4 gap, 5-14 ambiguity codes, 15 N or ?).  A
 * quartet leaves out the patterns where one of its four rows has a gap or
 * an N, so that every quartet uses the sites its own rows share. */
struct pattern_view {
  int taxa;
  int patterns;
  const unsigned char *const *codes;
};

/* The leaves of the quartets: group g is rows member[first[g]] ..
 * member[first[g + 1] - 1] of the table, pooled; groups = 0 means that
 * every row is a leaf of its own. */
struct taxon_groups {
  int groups;
  const int *first;
  const int *member;
};

/* The independent units of the sampling variance of a quartet's scores:
 * unit u holds count[i] sites of pattern pattern[i] for i in first[u] ..
 * first[u + 1] - 1.  units = 0 means that every site is a unit. */
struct sampling_units {
  int units;
  const int *first;
  const int *pattern;
  const int *count;
};

enum quartet_weighting {
  WEIGHT_POWER, /* margin / lowest^4, the lowest no lower than QUARTET_SCORE_FLOOR */
  WEIGHT_Z      /* margin / its standard error under resampling of the units */
};

enum quartet_statistic {
  STATISTIC_SVD,   /* the SVD score at rank */
  STATISTIC_ROBUST /* the integrated tail, or rank 10 where it decides (evaluate_quartet) */
};

/* How the three flattenings of a quartet are scored and the winner weighted. */
struct quartet_scoring {
  int rank;   /* singular values that the score leaves out, 1 to 15 (the SVD score) */
  int scaled; /* 1: entries divided by the root of their row and column sums */
  enum quartet_weighting weight;
  enum quartet_statistic statistic;
};

/* A resolved quartet: the split t[0] t[1] | t[2] t[3], with its weight. */
struct quartet {
  int t[4];
  double weight;
};

/* What the data say of one quartet. */
struct quartet_scores {
  double score[3];   /* ab|cd, ac|bd, ad|bc */
  double sites;      /* sites used, per pooled quartet of individuals */
  double se;         /* standard error of the margin of the lowest over the next */
  double resolution; /* about the most that one site more or less moves a score (0 without sites) */
};

/* Scratch of one worker, made once and reused for every quartet.  After
 * prepare_replicates it holds the quartet's map from patterns to cells and
 * each flattening's leading vectors, which its replicates start from. */
struct quartet_work {
  std::vector<int> entry_pattern; /* the quartet's map: per usable pattern (and */
  std::vector<int> entry_cell;    /* pooled choice of codes), its cell */
  std::vector<long long> entry_times; /* pooled: the quartets of individuals behind each
                                         entry; empty when every entry is one */
  int cells;                      /* 256 plain cells, then one per ambiguous key */
  long long pooled;               /* quartets of individuals in the map */
  std::vector<int> key_cell;      /* cell of each 4-code key with an ambiguity code */
  std::vector<int> keys;          /* keys set for this quartet */
  long long lane[4][256];         /* plain cells' counts, in four lanes */
  std::vector<long long> ambiguous; /* counts of the cells past the plain ones */
  std::vector<double> count;      /* per cell */
  std::vector<double> freq;       /* per cell, count / total */
  std::vector<double> gradient;   /* of the margin, per cell */
  std::vector<double> pattern_sum; /* per pattern, for the variance */
  std::vector<double> pattern_entries;
  std::vector<int> first_seen; /* pooled: per ambiguous key, five numbers: where the
                                  quartets of individuals first meet it (map_pooled) */
  double flat[256];  /* one flattening, 16 x 16 */
  double gram[256];
  double values[16];
  double eigen_work[112];
  double basis[3][256]; /* leading vectors of each flattening, 16 x kept */
  int kept[3];
  double ratio[3]; /* of successive gains of the subspace steps to them */
  int by_rank;     /* robust: 0 when the tail decided the data's quartet, else the rank */
  std::vector<int> batch; /* replicate cell counts, cells x replicates */
};

void make_quartet_work(int patterns, quartet_work *w);

/* Scores the three splits of the leaves q[0..3] under the pattern counts:
 * score[s] = sqrt(1 - (the rank leading squared singular values of the
 * flattening) / (its squared norm)), from the frequencies of the sites
 * the quartet uses.  The robust statistic is the integrated tail, the root
 * of the mean of the squared scores at ranks 4 to 15: a mixture of site
 * rates makes the true split's flattening a sum of rank-4 ones, of rank up
 * to 10, which rank 4 alone mistakes for the split's distance, while the
 * tail keeps the noise of the low ranks beside the rank-10 part that only
 * the true split lacks.  Where the rank-10 scores pick another split by a
 * margin of at least ROBUST_OVERRIDE_Z standard errors, and by more than
 * one site more or less could move it (twice the resolution), they are
 * the quartet's scores instead, so that the verdict becomes rank 10's,
 * which is consistent, as the sites grow.  The resolution is 1 / (sites
 * |F|), |F| the norm of the plain flattening of frequencies: the distance
 * of a table of counts to those of rank r moves by at most one count with
 * one site.  A quartet of few distinct patterns has flattenings of rank
 * 10 or less, whose rank-10 scores are rounding and whose first-order
 * standard error vanishes with them; the resolution keeps such a quartet
 * to its tail.  A pattern with an ambiguity code in one of the four
 * stays out of the flattenings but counts in the plain squared norm, as a
 * four-taxon pattern of its own, as it does in the score of a split; on an
 * alignment of these four taxa alone the plain scores are the split
 * scores.  Without sites every score is 1.  With WEIGHT_Z the standard
 * error of the margin is estimated from the first-order change of the
 * scores with the frequencies, the units as independent draws.  units
 * may be null. */
void evaluate_quartet(const pattern_view *table, const taxon_groups *groups, const int *counts,
                      const sampling_units *units, const int q[4], const quartet_scoring *how,
                      quartet_work *w, quartet_scores *out);

/* Maps the quartet q and finds each flattening's leading vectors under
 * the counts (the data's) by a few subspace steps, for its replicates;
 * for the robust statistic, which of its two scores decides the data's
 * quartet, which then decides the replicates' too. */
void prepare_replicates(const pattern_view *table, const taxon_groups *groups, const int *counts,
                        const int q[4], const quartet_scoring *how, quartet_work *w);

/* The scores of the quartet last prepared in w under each of replicates
 * count vectors, given pattern by pattern (counts[p * stride + r], stride
 * = replicate_stride(replicates), the slots past replicates 0),
 * into score[3 * r + s]: the tables come from the quartet's map, and each
 * flattening's leading sum from subspace steps started at the data's
 * leading vectors, until those left would add less than a share 1e-9: a
 * replicate is near the data, and so are its leading vectors. */
void replicate_quartet_scores(const int *counts, int replicates, const quartet_scoring *how,
                              quartet_work *w, double *score);

size_t replicate_stride(int replicates);

/* Loci as units of evidence: the splits of q that the sites of unit alone
 * score lowest by the SVD score at how's rank (on the coalescent
 * benchmark's loci of 200 sites rank 4 voted better than the robust
 * statistic, as on every short alignment), as bits (1: ab|cd, 2: ac|bd, 4: ad|bc); 0 for a locus
 * without a site of the four or whose three splits score alike, which
 * votes for none.  A locus's linked sites count once, as one vote. */
unsigned char locus_winners(const pattern_view *table, const taxon_groups *groups,
                            const sampling_units *units, int unit, const int q[4],
                            const quartet_scoring *how, quartet_work *w);

/* Adds times votes of a locus with these winners to votes[3], shared
 * among them. */
void add_locus_votes(unsigned char winners, double times, double votes[3]);

/* The quartet q as one resolved quartet per split with votes, weighed by
 * them, so that the tree maximises the votes it displays over all three
 * topologies, not the winners' alone. */
void voted_quartets(const int q[4], const double votes[3], std::vector<quartet> *out);

/* The ranks of the integrated tail, and the consistent rank that overrides
 * it on a margin of so many of its standard errors. */
#define ROBUST_TAIL_FIRST 4
#define ROBUST_TAIL_LAST 15
#define ROBUST_OVERRIDE_RANK 10
#define ROBUST_OVERRIDE_Z 3.0

/* A lowest score below this counts as this in WEIGHT_POWER, so that a
 * quartet without noise outweighs a typical one (score 0.01 to 0.1) by
 * 10^8 to 10^12, not without bound. */
#define QUARTET_SCORE_FLOOR 1e-4

/* The quartet of q resolved by its lowest score (a tie resolves to the
 * first split), weighted as how says: WEIGHT_POWER divides the margin to
 * the second lowest by the fourth power of the lowest, the quartet's
 * noise, which grows with its branches; WEIGHT_Z divides it by se. */
quartet resolve_quartet(const int q[4], const double score[3], double se,
                        const quartet_scoring *how);

/* Every quartet of the taxa, or count of them drawn with the seed when
 * count is positive and smaller than their number (four distinct taxa
 * each, drawn uniformly; repeats are possible and rare). */
std::vector<int> quartet_taxa(int taxa, long count, uint64_t seed, int *sampled);

/* Number of quartets of taxa taxa: C(taxa, 4). */
long quartets_of(int taxa);

#endif
