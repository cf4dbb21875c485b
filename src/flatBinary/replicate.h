/* A split's flattening kept for bootstrap replicates, which change only
 * the counts of the stretch's patterns and so only the matrix's values. */
#ifndef REPLICATE_H
#define REPLICATE_H

#include "flatBinary.h"
#include "svdlib.h"

struct split_flattening {
  SMat A;       /* null when the stretch has no pure pattern */
  int *pattern; /* per entry of A: its pattern's number in the pattern table */
};

/* The flattening of split (a split mask) on the packed stretch st, with
 * w's masks.  Returns FLAT_OK or a status with f empty. */
int make_split_flattening(const struct stretch *st, const unsigned int *split,
                          struct split_scorer *w, struct split_flattening *f);
void free_split_flattening(struct split_flattening *f);

/* Into *score the split's score on the stretch with its patterns counted
 * counts[p] times (total > 0 sites in all, norm2 = frequencies_norm2 of
 * them, ambiguous = ambiguous_norm2_of them) instead of their own counts:
 * the matrix of f without the entries and the rows and columns that the
 * counts empty, rescored by the checked solve of split_score, so that the
 * score is the one that split_score gives on an alignment of these
 * counts. */
int replicate_score(const struct split_flattening *f, const int *counts, long total, double norm2,
                    double ambiguous, struct split_scorer *w, double *score);

#endif
