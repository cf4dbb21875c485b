/* The solver's pseudo-random numbers: a linear congruential generator whose
 * product is reduced modulo 2^64 only, so the numbers have either sign and
 * magnitudes up to 2^32.  Only their direction matters to the solver. */
#include "svdutil.h"

/* m2 = 2^30; the multiplier is 8 floor(m2 (pi / 4) / 8) + 5 and the
 * increment 2 floor(m2 (1/2 - sqrt(3) / 6)) + 1, as integers, so that the
 * generator needs no state of its own besides the caller's. */
static const long M2 = 1L << 30;
static const long MULTIPLIER = 843314861;
static const long INCREMENT = 453816693;
static const long MIC = (M2 - INCREMENT) + M2;
static const double SCALE = 0.5 / (double)M2;

double svd_random2(long *iy) {
  /* Unsigned arithmetic wraps modulo 2^64 without undefined behaviour. */
  *iy = (long)((unsigned long)*iy * (unsigned long)MULTIPLIER);
  if (*iy > MIC) *iy = (*iy - M2) - M2;
  *iy = *iy + INCREMENT;
  if (*iy / 2 > M2) *iy = (*iy - M2) - M2;
  if (*iy < 0) *iy = (*iy + M2) + M2;
  return (double)*iy * SCALE;
}
