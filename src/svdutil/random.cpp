/* The solver's pseudo-random numbers: a linear congruential generator whose
 * product is reduced modulo 2^64 only, so the numbers have either sign and
 * magnitudes up to 2^32.  Only their direction matters to the solver. */
#include <math.h>

#include "svdutil.h"

double svd_random2(long *iy) {
  /* The constants are made on first use in each thread: no lock, and
   * nothing of the C++ runtime, which C programs do not link. */
  static thread_local long m2 = 0;
  static thread_local long ia, ic, mic;
  static thread_local double halfm, s;

  if (m2 == 0) {
    m2 = 1L << 30;
    halfm = (double)m2;
    ia = 8 * (long)(halfm * atan(1.0) / 8.0) + 5;
    ic = 2 * (long)(halfm * (0.5 - sqrt(3.0) / 6.0)) + 1;
    mic = (m2 - ic) + m2;
    s = 0.5 / halfm;
  }
  /* Unsigned arithmetic wraps modulo 2^64 without undefined behaviour. */
  *iy = (long)((unsigned long)*iy * (unsigned long)ia);
  if (*iy > mic) *iy = (*iy - m2) - m2;
  *iy = *iy + ic;
  if (*iy / 2 > m2) *iy = (*iy - m2) - m2;
  if (*iy < 0) *iy = (*iy + m2) + m2;
  return (double)*iy * s;
}
