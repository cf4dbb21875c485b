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

/* Whether pattern p of st holds a code other than a base. */
static int pattern_ambiguous(const struct stretch *st, int p) {
  for (int k = 0; k < st->taxa; k++)
    if (st->unique[k][p] > 3) return 1;
  return 0;
}

double ambiguous_norm2_of(const struct stretch *st, const int *counts, long total) {
  double sum = 0.0;
  for (int p = 0; p < st->patterns; p++)
    if (pattern_ambiguous(st, p)) {
      const double f = (double)counts[p] / (double)total;
      sum += f * f;
    }
  return sum;
}
