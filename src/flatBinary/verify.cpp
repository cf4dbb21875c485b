/* The solver checks its own runs and recomputes the ones that fail; what
 * the scoring adds is the count of where each score's values came from. */
#include "verify.h"

double leading_sum_of_squares(const SVDRec R, int rank, struct solve_counts *counts) {
  if (R->status == SVD_EXACT) counts->exact++;
  if (R->status == SVD_UNVERIFIED) counts->unverified++;
  double sum = 0.0;
  for (int j = 0; j < rank && j < R->d; j++) sum += R->S[j] * R->S[j];
  return sum;
}

double ambiguous_norm2_of(const struct stretch *st, const int *counts, long total) {
  double sum = 0.0;
  for (int i = 0; i < st->ambiguous_patterns; i++) {
    const double f = (double)counts[st->ambiguous[i]] / (double)total;
    sum += f * f;
  }
  return sum;
}
