/* One stretch of the alignment made ready for scoring: the window copy, the
 * compression and the squared norm of its pattern frequencies. */
#include <string.h>

#include "flatrank.h"

void copy_window(int first) {
  for (int i = 0; i < nseq; i++) memcpy(ppBase[i], ppBase_full[i] + first, (size_t)blocksize);
}

/* Squared norm of the pattern frequencies of the stretch just compressed. */
static double stretch_norm2(void) {
  double sum = 0.0;
  for (int p = 0; p < num_unique; p++) {
    const double f = (double)site_counter[p] / (double)num_no_gaps;
    sum += f * f;
  }
  return sum;
}

void compress_stretch(void) {
  unique_sites();
  fnorm2 = num_no_gaps > 0 ? stretch_norm2() : 0.0;
}
