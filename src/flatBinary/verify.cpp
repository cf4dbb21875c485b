/* The solver checks its own runs and recomputes the ones that fail; what
 * the scoring adds is the count of where each score's values came from. */
#include "verify.h"

#include <stdio.h>

#include "flatrank.h"

thread_local int num_unverified = 0;
thread_local int num_exact_scores = 0;

double leading_sum_of_squares(const SVDRec R, int rank) {
  if (R->status == SVD_EXACT) num_exact_scores++;
  if (R->status == SVD_UNVERIFIED) num_unverified++;
  double sum = 0.0;
  for (int j = 0; j < rank && j < R->d; j++) sum += R->S[j] * R->S[j];
  return sum;
}

void report_unverified_scores(void) {
  if (num_unverified > 0)
    printf(
        " Warning: %d %s on an SVD that could not be verified"
        " (flattening matrix larger than %d x %d).\n",
        num_unverified, num_unverified == 1 ? "score rests" : "scores rest", SVD_EXACT_MAX_DIM,
        SVD_EXACT_MAX_DIM);
}
