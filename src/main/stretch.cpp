/* One stretch of the alignment made ready for scoring: the window copy, the
 * compression and the squared norm of its pattern frequencies. */
#include <string.h>

#include "flatrank.h"

void copy_window(int first) {
  for (int i = 0; i < nseq; i++) memcpy(ppBase[i], ppBase_full[i] + first, (size_t)blocksize);
}

double frequencies_norm2(const int *counts, int patterns, long total) {
  double sum = 0.0;
  for (int p = 0; p < patterns; p++) {
    const double f = (double)counts[p] / (double)total;
    sum += f * f;
  }
  return sum;
}

void compress_stretch(void) {
  unique_sites();
  fnorm2 = num_no_gaps > 0 ? frequencies_norm2(site_counter, num_unique, num_no_gaps) : 0.0;
}
