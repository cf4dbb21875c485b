/* The records of an alignment's codes and of a stretch: their storage, the
 * squared norm of pattern frequencies, and what each failure means. */
#include <stdint.h>
#include <stdlib.h>

#include "flatBinary.h"

int alloc_site_table(struct site_table *t, int taxa, int sites) {
  t->taxa = taxa;
  t->sites = sites;
  // Set before the checks, so that free_site_table finds a null row table after an early failure.
  t->row = NULL;
  if (taxa < 1 || sites < 0 || (size_t)sites >= SIZE_MAX) return 0;
  // Zeroed, so that when a later row cannot be had, free_site_table can walk all taxa and meet
  // only allocated or null pointers.
  t->row = (site_code **)calloc((size_t)taxa, sizeof *t->row);
  if (!t->row) return 0;
  for (int i = 0; i < taxa; i++) {
    // The extra byte keeps the request above zero when there are no sites; malloc(0) may return
    // null, which would read as a failure.
    t->row[i] = (site_code *)malloc((size_t)sites + 1);
    if (!t->row[i]) {
      free_site_table(t);
      return 0;
    }
  }
  return 1;
}

void free_site_table(struct site_table *t) {
  if (t->row)
    for (int i = 0; i < t->taxa; i++) free(t->row[i]);
  free(t->row);
  t->row = NULL;
}

// Overwrites the pointers without freeing them, so a stretch that owns tables must go through
// free_stretch instead.
void clear_stretch(struct stretch *st) {
  *st = (struct stretch){0, 1, 0, 0, 0, 0.0, 0, NULL, NULL, NULL, NULL, 0, NULL, 0, 0.0};
}

// Drops the key words alone; the counts and the other tables stay usable. The null lets
// release_pattern_table run later without a double free.
void release_pattern_codes(struct stretch *st) {
  free(st->codes);
  st->codes = NULL;
}

// The packed table and the numeric fields keep their values, so the number of patterns still
// stands after the counts are gone.
void release_pattern_table(struct stretch *st) {
  release_pattern_codes(st);
  free(st->counter);
  free(st->site_pattern);
  free(st->ambiguous);
  st->counter = NULL;
  st->site_pattern = NULL;
  st->ambiguous = NULL;
}

void free_stretch(struct stretch *st) {
  release_pattern_table(st);
  free(st->packed);
  clear_stretch(st);
}

// Counts 1, 1 and 2 of 4 sites give 1/16 + 1/16 + 1/4 = 0.375. The total must not be zero when
// there are patterns; unique_sites calls this only with gap-free sites.
double frequencies_norm2(const int *counts, int patterns, long total) {
  double sum = 0.0;
  for (int p = 0; p < patterns; p++) {
    const double f = (double)counts[p] / (double)total;
    sum += f * f;
  }
  return sum;
}

// The texts are string literals, which the caller must not free. FLAT_OK and unlisted values share
// the default.
const char *flat_status_text(int status) {
  switch (status) {
    case FLAT_NO_MEMORY_HASH:
      return "can't allocate memory for the site-pattern hash table";
    case FLAT_NO_MEMORY_PATTERNS:
      return "can't allocate memory for the pattern table";
    case FLAT_PACKED_TOO_LARGE:
      return "the packed pattern table would need more than 2^31 words";
    case FLAT_NO_MEMORY_PACKED:
      return "can't allocate memory for the packed pattern table";
    case FLAT_NO_MEMORY_MASKS:
      return "can't allocate memory for the split masks";
    case FLAT_NO_MEMORY_MATRIX:
      return "can't allocate memory for a split's flattening matrix";
    case FLAT_NO_SOLVER_RESULT:
      return "the SVD solver returned no result for a split's flattening matrix";
    case FLAT_NO_MEMORY_ENTRIES:
      return "can't allocate memory for the patterns of a flattening's entries";
    case FLAT_NO_MEMORY_REPLICATE:
      return "can't allocate memory for a replicate's flattening matrix";
    default:
      return "no failure";
  }
}
