/* The leading sum of squares of a split's score from the solver's result,
 * the scores' counts by where their values came from, and the closing
 * warning of a run. */
#ifndef VERIFY_H
#define VERIFY_H

#include "svdlib.h"

/* Counts of the calling thread. */

/* Scores so far whose solve failed the solver's check on a matrix too
 * large for the exact recomputation. */
extern thread_local int num_unverified;

/* Scores so far whose leading values came from the exact recomputation. */
extern thread_local int num_exact_scores;

/* Sum of the squares of the leading values of R (at most rank of them),
 * counting R in num_exact_scores or num_unverified by its status. */
double leading_sum_of_squares(const SVDRec R, int rank);

/* Sum of the squared frequencies of the gap-free patterns of the stretch
 * that hold an ambiguity code, pattern p counted counts[p] times of total
 * sites: the part of the norm that no flattening matrix holds.  Reads
 * the stretch's pattern table, which must still be there. */
double ambiguous_norm2_of(const int *counts, long total);

/* The closing line of a run with unverified scores; nothing otherwise. */
void report_unverified_scores(void);

#endif
