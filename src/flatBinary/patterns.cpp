/* Site-pattern compression of a stretch of an alignment in expected linear
 * time: the columns are hashed a chunk of sites at a time, row by row, and
 * a column whose hash matches a pattern's is compared with the pattern's
 * first site code by code.  The pattern table is made once the patterns
 * are known, so that it is sized by them, not by the sites. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "flatBinary.h"

enum { HASH_CHUNK = 4096 };

/* A growing array of n elements of type T. */
template <class T>
struct grown {
  T *data;
  size_t cap;
};

/* Room for need elements; 0 when memory runs out (the array unchanged). */
template <class T>
static int make_room(grown<T> *a, size_t need) {
  if (need <= a->cap) return 1;
  size_t cap = a->cap ? a->cap : 1024;
  while (cap < need) cap *= 2;
  T *const data = (T *)realloc(a->data, cap * sizeof(T));
  if (!data) return 0;
  a->data = data;
  a->cap = cap;
  return 1;
}

/* The scratch of one call: per site of a chunk its column's hash and
 * whether it holds a gap or an undetermined base; an open-addressed table
 * of pattern numbers (plus 1, 0 for an empty slot); per pattern its hash,
 * its first site and its count. */
struct pattern_scratch {
  const struct site_table *table;
  uint64_t site_hash[HASH_CHUNK];
  unsigned char excluded[HASH_CHUNK];
  int *slot;
  size_t mask;
  int patterns;
  grown<uint64_t> pattern_hash;
  grown<int> first_site, count, site_pattern;
  size_t gap_free;
};

static void free_scratch(struct pattern_scratch *ps) {
  free(ps->slot);
  free(ps->pattern_hash.data);
  free(ps->first_site.data);
  free(ps->count.data);
  free(ps->site_pattern.data);
}

/* Hashes the columns of sites from .. from + n - 1 row by row, so that each
 * row is read in order, and notes the sites that a gap or an N excludes. */
static void hash_columns(struct pattern_scratch *ps, int from, int n) {
  uint64_t *const h = ps->site_hash;
  unsigned char *const ex = ps->excluded;
  memset(h, 0, (size_t)n * sizeof *h);
  memset(ex, 0, (size_t)n);
  for (int r = 0; r < ps->table->taxa; r++) {
    const site_code *const row = ps->table->row[r] + from;
    for (int s = 0; s < n; s++) {
      const site_code c = row[s];
      h[s] = (h[s] + c + 1) * 0x9E3779B97F4A7C15ull;
      ex[s] |= (unsigned char)code_drops_site(c);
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

static int same_column(const struct site_table *t, int a, int b) {
  for (int r = 0; r < t->taxa; r++)
    if (t->row[r][a] != t->row[r][b]) return 0;
  return 1;
}

/* The empty slot of hash h. */
static size_t free_slot(const struct pattern_scratch *ps, uint64_t h) {
  size_t i = home_slot(h, ps->mask);
  while (ps->slot[i]) i = (i + 1) & ps->mask;
  return i;
}

/* Doubles the hash table (or makes its first), keeping it at most half
 * full; returns 0 when memory runs out. */
static int grow_slots(struct pattern_scratch *ps) {
  const size_t slots = ps->slot ? 2 * (ps->mask + 1) : 2048;
  int *const slot = (int *)calloc(slots, sizeof *slot);
  if (!slot) return 0;
  free(ps->slot);
  ps->slot = slot;
  ps->mask = slots - 1;
  for (int p = 0; p < ps->patterns; p++)
    ps->slot[free_slot(ps, ps->pattern_hash.data[p])] = p + 1;
  return 1;
}

/* A new pattern first seen at site with hash h, in slot i. */
static int add_pattern(struct pattern_scratch *ps, int site, uint64_t h, size_t i) {
  const size_t p = (size_t)ps->patterns;
  if (!make_room(&ps->pattern_hash, p + 1) || !make_room(&ps->first_site, p + 1) ||
      !make_room(&ps->count, p + 1))
    return -1;
  ps->pattern_hash.data[p] = h;
  ps->first_site.data[p] = site;
  ps->count.data[p] = 0;
  ps->slot[i] = (int)p + 1;
  ps->patterns++;
  if (2 * (size_t)ps->patterns > ps->mask + 1 && !grow_slots(ps)) return -1;
  return (int)p;
}

/* The pattern of a gap-free site, opening a new one for a column not seen
 * before; -1 when memory runs out. */
static int pattern_of_site(struct pattern_scratch *ps, int site, uint64_t h) {
  size_t i = home_slot(h, ps->mask);
  for (; ps->slot[i]; i = (i + 1) & ps->mask) {
    const int p = ps->slot[i] - 1;
    if (ps->pattern_hash.data[p] == h && same_column(ps->table, site, ps->first_site.data[p]))
      return p;
  }
  return add_pattern(ps, site, h, i);
}

/* Counts every gap-free site of the stretch into its pattern. */
static int count_sites(struct pattern_scratch *ps, int first, int length, int keep_site_patterns) {
  if (!grow_slots(ps)) return 0;
  for (int from = first; from < first + length; from += HASH_CHUNK) {
    const int n = first + length - from < HASH_CHUNK ? first + length - from : HASH_CHUNK;
    hash_columns(ps, from, n);
    for (int s = 0; s < n; s++) {
      if (ps->excluded[s]) continue;
      const int p = pattern_of_site(ps, from + s, ps->site_hash[s]);
      if (p < 0) return 0;
      ps->count.data[p]++;
      if (keep_site_patterns) {
        if (!make_room(&ps->site_pattern, ps->gap_free + 1)) return 0;
        ps->site_pattern.data[ps->gap_free] = p;
      }
      ps->gap_free++;
    }
  }
  return 1;
}

/* The pattern table of st from the patterns' first sites. */
static int fill_pattern_table(const struct pattern_scratch *ps, struct stretch *st) {
  const size_t n = (size_t)ps->patterns;
  const int taxa = ps->table->taxa;
  st->unique = (site_code **)calloc((size_t)taxa, sizeof *st->unique);
  site_code *const block = (site_code *)malloc((n ? n : 1) * (size_t)taxa);
  st->counter = (int *)malloc((n ? n : 1) * sizeof *st->counter);
  if (!st->unique || !block || !st->counter) {
    free(block);
    return 0;
  }
  for (int t = 0; t < taxa; t++) {
    st->unique[t] = block + (size_t)t * n;
    const site_code *const row = ps->table->row[t];
    for (size_t p = 0; p < n; p++) st->unique[t][p] = row[ps->first_site.data[p]];
  }
  if (n > 0) memcpy(st->counter, ps->count.data, n * sizeof *st->counter);
  return 1;
}

static int pattern_constant(const struct stretch *st, int p) {
  for (int t = 1; t < st->taxa; t++)
    if (st->unique[t][p] != st->unique[0][p]) return 0;
  return 1;
}

int unique_sites(const struct site_table *table, int first, int length, int keep_site_patterns,
                 struct stretch *st) {
  clear_stretch(st);
  st->taxa = table->taxa;
  st->words = table->taxa / 16 + 1;
  struct pattern_scratch *const ps = (struct pattern_scratch *)calloc(1, sizeof *ps);
  if (!ps) return FLAT_NO_MEMORY_HASH;
  ps->table = table;
  int status = count_sites(ps, first, length, keep_site_patterns) ? FLAT_OK : FLAT_NO_MEMORY_HASH;
  if (status == FLAT_OK && !fill_pattern_table(ps, st)) status = FLAT_NO_MEMORY_PATTERNS;
  if (status == FLAT_OK) {
    st->patterns = ps->patterns;
    st->gap_free = (int)ps->gap_free;
    st->site_pattern = ps->site_pattern.data;
    ps->site_pattern.data = NULL;
  }
  free_scratch(ps);
  free(ps);
  if (status != FLAT_OK) {
    free_stretch(st);
    return status;
  }
  for (int p = 0; p < st->patterns; p++)
    if (pattern_constant(st, p)) st->constant += st->counter[p];
  st->norm2 = st->gap_free > 0 ? frequencies_norm2(st->counter, st->patterns, st->gap_free) : 0.0;
  return FLAT_OK;
}
