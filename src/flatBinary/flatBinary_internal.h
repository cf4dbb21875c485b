/* Steps of the score of one split, reachable from the tests. */
#ifndef FLATBINARY_INTERNAL_H
#define FLATBINARY_INTERNAL_H

#include "svdlib.h"

/* Whether a packed table of this many rows and words per row stays below
 * 2^31 words. */
int packed_table_fits(long patterns, long words_per_row);

/* Row mask = the split mask, column mask = its complement. */
void set_split_masks(const unsigned int *split);

/* Stable in-place sort of the first num_unique_bin packed rows. */
void sort_packed_rows(int (*compare)(const void *, const void *));

/* The flattening matrix of the split whose masks are set; needs at least
 * one packed row.  Reorders the packed rows; ends the run when memory runs
 * out. */
SMat build_flattening_matrix(void);

/* The solver's leading singular values of A (never null: ends the run). */
SVDRec solve_flattening(SMat A);

/* sqrt(1 - sum / fnorm2), 0 where rounding makes the radicand negative. */
double svd_score(double sum);

#endif
