/* Site-pattern compression of the working table in expected linear time:
 * every column is hashed, and a column whose hash matches a pattern's is
 * compared with it code by code. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flatrank.h"

enum { GAP = 4, UNDETERMINED = 15, DONE = 99 };

/* The scratch of one call: per site the hash of its column and whether it
 * holds a gap or an undetermined base; an open-addressed table of pattern
 * numbers (plus 1, 0 for an empty slot) and the hash of each pattern. */
struct pattern_scratch {
  uint64_t *site_hash;
  unsigned char *excluded;
  int *slot;
  uint64_t *pattern_hash;
  size_t mask;
};

static void free_scratch(struct pattern_scratch *ps) {
  free(ps->site_hash);
  free(ps->excluded);
  free(ps->slot);
  free(ps->pattern_hash);
}

[[noreturn]] static void scratch_failure(struct pattern_scratch *ps) {
  free_scratch(ps);
  printf(" Can't memalloc the site-pattern hash table.  Exiting.\n");
  exit(1);
}

/* Hashes every column of the stretch row by row, so that each row is read
 * in order, and notes the sites that a gap or an N excludes. */
static void hash_columns(struct pattern_scratch *ps) {
  const size_t n = (size_t)blocksize;
  uint64_t *const h = ps->site_hash;
  unsigned char *const ex = ps->excluded;
  memset(h, 0, n * sizeof *h);
  memset(ex, 0, n);
  for (int r = 0; r < nseq; r++) {
    const site_code *const row = ppBase[r];
    for (size_t s = 0; s < n; s++) {
      const site_code c = row[s];
      h[s] = (h[s] + c + 1) * 0x9E3779B97F4A7C15ull;
      ex[s] |= (unsigned char)((c == GAP) | (c == UNDETERMINED));
    }
  }
}

/* The slot of a hash: its bits mixed so that the low ones depend on all. */
static size_t home_slot(uint64_t h, size_t mask) {
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return (size_t)h & mask;
}

static int column_is_pattern(int site, int p) {
  for (int r = 0; r < nseq; r++)
    if (ppBase[r][site] != ppBase_unique[r][p]) return 0;
  return 1;
}

/* The hash table sized for the gap-free sites from site first on. */
static void alloc_slots(struct pattern_scratch *ps, int first) {
  size_t gap_free = 0;
  for (int s = first; s < blocksize; s++) gap_free += !ps->excluded[s];
  size_t slots = 16;
  while (slots < 2 * gap_free) slots *= 2;
  ps->slot = (int *)calloc(slots, sizeof *ps->slot);
  ps->pattern_hash = (uint64_t *)malloc((gap_free ? gap_free : 1) * sizeof *ps->pattern_hash);
  if (!ps->slot || !ps->pattern_hash) scratch_failure(ps);
  ps->mask = slots - 1;
}

/* Counts site into its pattern, opening a new pattern (number patterns)
 * for a column not seen before; returns the number of patterns. */
static int count_site(struct pattern_scratch *ps, int site, int patterns) {
  const uint64_t h = ps->site_hash[site];
  size_t i = home_slot(h, ps->mask);
  for (; ps->slot[i]; i = (i + 1) & ps->mask) {
    const int p = ps->slot[i] - 1;
    if (ps->pattern_hash[p] == h && column_is_pattern(site, p)) {
      site_counter[p]++;
      return patterns;
    }
  }
  for (int r = 0; r < nseq; r++) ppBase_unique[r][patterns] = ppBase[r][site];
  site_counter[patterns] = 1;
  ps->pattern_hash[patterns] = h;
  ps->slot[i] = patterns + 1;
  return patterns + 1;
}

static int pattern_constant(int p) {
  for (int r = 1; r < nseq; r++)
    if (ppBase_unique[r][p] != ppBase_unique[0][p]) return 0;
  return 1;
}

/* The distinct gap-free columns in the order of their first occurrence,
 * with their counts; row 0 is used up from the first gap-free site on,
 * which is marked DONE there as the direct scan of every later site for
 * each pattern has always left it. */
void unique_sites(void) {
  num_unique = 0;
  num_no_gaps = 0;
  num_const = 0;
  for (int i = 0; i < blocksize; i++) site_counter[i] = 0;

  struct pattern_scratch ps = {NULL, NULL, NULL, NULL, 0};
  ps.site_hash = (uint64_t *)malloc((size_t)blocksize * sizeof *ps.site_hash);
  ps.excluded = (unsigned char *)malloc((size_t)blocksize);
  if (!ps.site_hash || !ps.excluded) scratch_failure(&ps);
  hash_columns(&ps);
  int first = 0;
  while (first < blocksize && ps.excluded[first]) first++;
  if (first < blocksize) {
    alloc_slots(&ps, first);
    int patterns = 0;
    for (int s = first; s < blocksize; s++)
      if (!ps.excluded[s]) patterns = count_site(&ps, s, patterns);
    num_unique = patterns;
    memset(ppBase[0] + first, DONE, (size_t)(blocksize - first));
  }
  free_scratch(&ps);

  for (int p = 0; p < num_unique; p++) {
    num_no_gaps += site_counter[p];
    if (pattern_constant(p)) num_const += site_counter[p];
  }
}
