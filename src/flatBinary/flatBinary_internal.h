/* Steps of the score of one split, reachable from the tests. */
#ifndef FLATBINARY_INTERNAL_H
#define FLATBINARY_INTERNAL_H

#include "svdlib.h"

/* Whether a packed table of this many rows and words per row stays below
 * 2^31 words. */
int packed_table_fits(long patterns, long words_per_row);

/* Row mask = the split mask, column mask = its complement. */
void set_split_masks(const unsigned int *split);

/* The flattening matrix of the split whose masks are set; needs at least
 * one packed row.  Its columns follow the column keys and the values of a
 * column the row keys, as two stable sorts of the packed rows (by row key,
 * then by column key) would leave them; ends the run when memory runs out.
 * Unless null, entry_pattern (num_unique_bin slots) receives the number in
 * the pattern table of each entry's pattern. */
SMat build_flattening_matrix(int *entry_pattern);

/* The solver's leading singular values of A (never null: ends the run). */
SVDRec solve_flattening(SMat A);

/* sqrt(1 - sum / norm2), 0 where rounding makes the radicand negative. */
double score_of_sum(double sum, double norm2);
/* score_of_sum(sum, fnorm2). */
double svd_score(double sum);

/* The checked score of flattening A (kept) of a stretch whose pattern
 * frequencies have the squared norm norm2, ambiguous of it from the
 * patterns that no matrix holds: the solve of split_score, and the small
 * matrices scored from their ambiguous patterns. */
double flattening_score(SMat A, double ambiguous, double norm2);

#endif
