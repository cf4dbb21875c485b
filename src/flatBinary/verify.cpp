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

/* Whether pattern p of the table holds a code other than a base. */
static int pattern_ambiguous(int p) {
  for (int k = 0; k < nseq; k++)
    if (ppBase_unique[k][p] > 3) return 1;
  return 0;
}

double ambiguous_norm2_of(const int *counts, long total) {
  double sum = 0.0;
  for (int p = 0; p < num_unique; p++)
    if (pattern_ambiguous(p)) {
      const double f = (double)counts[p] / (double)total;
      sum += f * f;
    }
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
