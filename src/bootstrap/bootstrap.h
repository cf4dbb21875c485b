/* Bootstrap replicates of a stretch's pattern counts and the scores of
 * splits on them, with the summaries that the tables report. */
#ifndef BOOTSTRAP_H
#define BOOTSTRAP_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <vector>

#include "flatBinary.h"

struct bootstrap_plan {
  int replicates; /* B >= 2 */
  uint64_t seed;
  long block; /* sites per block; 1: the site bootstrap */
  /* loci > 0: whole loci are drawn; site_locus[i] is the locus of the
   * stretch's i-th gap-free site */
  int loci;
  const int *site_locus;
  /* Once set (from any thread), the draws and the replicate scores stop
   * between two replicates by throwing work_cancelled (parallel.h); null:
   * never. */
  const std::atomic<bool> *cancel = nullptr;
};

/* The draws of one stretch, packed by Data_Bin: replicate r of the stretch
 * whose first site is key takes random stream key * 2^32 + r of the seed,
 * so that its counts depend on the seed, the stretch and r only, never on
 * the order of the work or on the split being scored.  Every split of the
 * stretch is scored on the same replicates, so that they can be compared
 * replicate by replicate. */
struct replicate_draws {
  const struct bootstrap_plan *plan;
  const struct stretch *st;
  uint64_t key;
  std::vector<int> site_pattern; /* blocks or loci: each gap-free site's pattern */
  std::vector<int> counts;       /* every replicate's counts, or scratch for the draws */
  std::vector<double> norm2;     /* every replicate's squared norm */
  std::vector<double> ambiguous; /* and the part of it that no matrix holds */
  bool kept;                     /* counts holds every replicate */
};

/* Every replicate's counts are kept when they take at most this many
 * bytes, so that each is drawn once, not once per split. */
static const size_t KEPT_COUNTS_BYTES = (size_t)64 << 20;

/* Starts the draws of the packed stretch st, whose pattern table must stay
 * until the last replicate score; site_pattern (moved from: each gap-free
 * site's pattern, in site order) is needed for blocks and loci and may be
 * empty for the site bootstrap.  The counts
 * of all replicates are kept if they take at most kept_bytes, otherwise
 * drawn again for each split (the same counts either way).  Returns 0
 * when the site patterns do not agree with the stretch's pattern table. */
int begin_replicate_draws(const struct bootstrap_plan *plan, uint64_t key,
                          const struct stretch *st, std::vector<int> *site_pattern,
                          size_t kept_bytes, struct replicate_draws *d);

/* The replicate scores of the split of mask (st->words words) into
 * scores[0 .. B-1], each through the checked solve of split_score with w.
 * The draws are only read, so that splits may be scored side by side.
 * Returns FLAT_OK or a status. */
int replicate_split_scores(const struct replicate_draws *d, const unsigned int *mask,
                           struct split_scorer *w, double *scores);

/* Mean, standard deviation (divisor B - 1), the shift of n >= 2 replicate
 * scores from the data's score (mean - estimate) and the interval around
 * the data's score: the replicates' 2.5% and 97.5% quantiles (linear
 * between the order statistics at (B - 1) p) moved back by the shift.  A
 * replicate adds a second round of sampling noise to the data's own, so
 * a score that measures noise comes out higher on replicates; taking the
 * shift off puts the spread of the replicates around the data's score. */
struct replicate_summary {
  double mean, sd, low, high, shift;
};
void summarise_replicates(const double *scores, int n, double estimate,
                          struct replicate_summary *s);

/* The share of the n replicates in which tree scores below every one of
 * the alternatives. */
double edge_support(const double *tree, const std::vector<const double *> &alternatives, int n);

#endif
