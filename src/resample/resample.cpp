/* Site, block and locus bootstraps of the pattern counts and the seeding of their
 * streams. */
#include "resample.h"

#include <stdlib.h>

#include <algorithm>
#include <vector>

// Each bootstrap here seeds its own generator from a seed and a stream number, draws indices with
// draw_index and tallies them into the caller's array. No state passes between calls, so a
// replicate comes out the same in whatever order replicates run. The locus version first groups
// the sites by locus, then adds each locus's patterns as often as it was drawn.
static uint64_t splitmix64(uint64_t x) {
  uint64_t z = x + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Mixing seed before the XOR keeps the pair ordered: a plain seed ^ stream would give (1, 2) and
// (2, 1) the same generator.
uint64_t resample_stream_seed(uint64_t seed, uint64_t stream) {
  return splitmix64(splitmix64(seed) ^ stream);
}

uint64_t draw_index(std::mt19937_64 *gen, uint64_t n) {
  unsigned __int128 m = (unsigned __int128)(*gen)() * n;
  uint64_t low = (uint64_t)m;
  // The division is needed only when low < n, since the threshold is below n. For n = 3 it is 1,
  // so only low = 0 is redrawn.
  if (low < n) {
    const uint64_t threshold = (0 - n) % n; /* 2^64 mod n */
    while (low < threshold) {
      m = (unsigned __int128)(*gen)() * n;
      low = (uint64_t)m;
    }
  }
  return (uint64_t)(m >> 64);
}

int resample_site_counts(const int *counts, int patterns, uint64_t seed, uint64_t stream,
                         int *out) {
  /* ends[p]: sites of patterns 0 .. p; site s belongs to the first
   * pattern whose end lies beyond s. */
  long *ends = (long *)malloc((size_t)(patterns > 0 ? patterns : 1) * sizeof(long));
  if (!ends) return 0;
  long total = 0;
  for (int p = 0; p < patterns; p++) {
    total += counts[p];
    ends[p] = total;
    out[p] = 0;
  }
  std::mt19937_64 gen(resample_stream_seed(seed, stream));
  for (long s = 0; s < total; s++) {
    const long site = (long)draw_index(&gen, (uint64_t)total);
    // Counts 2, 0, 3 give ends 2, 2, 5: site 1 falls to pattern 0 and site 2 to pattern 2, so an
    // empty pattern is never drawn.
    out[std::upper_bound(ends, ends + patterns, site) - ends]++;
  }
  free(ends);
  return 1;
}

void resample_block_counts(const int *site_pattern, long sites, long block, int patterns,
                           uint64_t seed, uint64_t stream, int *out) {
  for (int p = 0; p < patterns; p++) out[p] = 0;
  std::mt19937_64 gen(resample_stream_seed(seed, stream));
  for (long drawn = 0; drawn < sites;) {
    const long start = (long)draw_index(&gen, (uint64_t)sites);
    // With 10 sites and blocks of 4, the lengths are 4, 4 and 2.
    const long length = block < sites - drawn ? block : sites - drawn;
    for (long k = 0; k < length; k++) out[site_pattern[(start + k) % sites]]++;
    drawn += length;
  }
}

void resample_locus_draws(int loci, uint64_t seed, uint64_t stream, int *times) {
  for (int l = 0; l < loci; l++) times[l] = 0;
  std::mt19937_64 gen(resample_stream_seed(seed, stream));
  for (int drawn = 0; drawn < loci; drawn++) times[draw_index(&gen, (uint64_t)loci)]++;
}

int resample_locus_counts(const int *site_pattern, const int *site_locus, long sites, int loci,
                          int patterns, uint64_t seed, uint64_t stream, int *out) {
  /* The sites of locus l are sorted[first[l] .. first[l + 1] - 1]. */
  long *const first = (long *)calloc((size_t)loci + 1, sizeof(long));
  // At least one element, because malloc(0) may return null and would pass for a failure.
  int *const sorted = (int *)malloc((size_t)(sites > 0 ? sites : 1) * sizeof(int));
  if (!first || !sorted) {
    free(first);
    free(sorted);
    return 0;
  }
  // Counting one slot up lets the running sum turn sizes 2, 3 into starts 0, 2, 5.
  for (long s = 0; s < sites; s++) first[site_locus[s] + 1]++;
  for (int l = 0; l < loci; l++) first[l + 1] += first[l];
  // The filling advances a copy, as first must still bound the loci below.
  std::vector<long> next(first, first + loci);
  for (long s = 0; s < sites; s++) sorted[next[(size_t)site_locus[s]]++] = site_pattern[s];
  for (int p = 0; p < patterns; p++) out[p] = 0;
  std::vector<int> times((size_t)loci);
  resample_locus_draws(loci, seed, stream, times.data());
  // Loci of unequal length make the total of out differ from sites.
  for (int l = 0; l < loci; l++)
    for (long i = first[l]; i < first[l + 1]; i++) out[sorted[i]] += times[(size_t)l];
  free(first);
  free(sorted);
  return 1;
}
