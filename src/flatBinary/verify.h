/* The leading sum of squares of a split's score from the solver's result,
 * counted by where its values came from, and the part of a replicate's
 * norm that no flattening holds. */
#ifndef VERIFY_H
#define VERIFY_H

#include "flatBinary.h"
#include "svdlib.h"

/* Sum of the squares of the leading values of R (at most rank of them),
 * counting R in counts by its status. */
double leading_sum_of_squares(const SVDRec R, int rank, struct solve_counts *counts);

/* Sum of the squared frequencies of the gap-free patterns of st that hold
 * an ambiguity code, pattern p counted counts[p] times of total sites, in
 * the order of the patterns: the part of the norm that no flattening
 * matrix holds.  Reads the list of them that Data_Bin made. */
double ambiguous_norm2_of(const struct stretch *st, const int *counts, long total);

#endif
