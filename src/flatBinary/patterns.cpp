/* Site-pattern compression of a stretch of an alignment in expected linear
 * time.  The table is read row by row a chunk of sites at a time, and each
 * site's codes are gathered four bits a taxon into words: its exact key,
 * which is hashed and looked up in an open-addressed table of the patterns
 * found.  A pattern's key is its codes, so that a match is a comparison of
 * a few words in the pattern table and never a read of the alignment's
 * columns, and the table is not needed after the compression. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "flatBinary.h"
#include "flatBinary_internal.h"

enum { CHUNK = 2048, TAXA_PER_WORD = 16, LOOK_AHEAD = 16 };

/* A growing array of elements of type T. */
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

/* The array cut to its n elements (at least one), which it keeps when the
 * smaller block cannot be had. */
template <class T>
static T *fitted(grown<T> *a, size_t n) {
  T *const data = (T *)realloc(a->data, (n ? n : 1) * sizeof(T));
  if (data) a->data = data;
  T *const out = a->data;
  a->data = NULL;
  a->cap = 0;
  return out;
}

/* The scratch of one call.  Per site of a chunk: its key words (word w of
 * site s at key[w * CHUNK + s]), its hash and whether a gap or an
 * undetermined base leaves it out.  The hash table's slots hold a
 * pattern's number plus 1 in their low half (0: empty) and the high half
 * of its hash in their high half, so that a probe reads the pattern's key
 * only when the hashes agree.  Per pattern: its key words and its
 * count. */
struct pattern_scratch {
  const struct site_table *table;
  int words;
  int status; /* what ran out, once something has */
  uint64_t *key;
  uint64_t hash[CHUNK];
  unsigned char dropped[CHUNK];
  uint64_t *slot;
  int slot_mapped;
  size_t mask;
  int bits; /* slots: 2^bits */
  size_t patterns;
  grown<uint64_t> codes;
  grown<int> count, site_pattern;
  size_t gap_free;
};

static void free_slots(struct pattern_scratch *ps) {
  if (ps->slot) free_array(ps->slot, (ps->mask + 1) * sizeof *ps->slot, ps->slot_mapped);
  ps->slot = NULL;
}

static void free_scratch(struct pattern_scratch *ps) {
  free(ps->key);
  free_slots(ps);
  free(ps->codes.data);
  free(ps->count.data);
  free(ps->site_pattern.data);
}

/* Gathers the keys of sites from .. from + n - 1, reading each row in
 * order.  Up to sixteen rows fill a key word. */
static void gather_keys(struct pattern_scratch *ps, int from, int n) {
  memset(ps->key, 0, (size_t)ps->words * CHUNK * sizeof *ps->key);
  for (int r = 0; r < ps->table->taxa; r++) {
    const site_code *const row = ps->table->row[r] + from;
    uint64_t *const key = ps->key + (size_t)(r / TAXA_PER_WORD) * CHUNK;
    const int shift = 4 * (r % TAXA_PER_WORD);
    for (int s = 0; s < n; s++) key[s] |= (uint64_t)row[s] << shift;
  }
}

/* Whether a key word holds the four-bit code c in one of its nibbles (the
 * nibbles without a taxon hold 0, which no dropping code is). */
static int holds_code(uint64_t word, unsigned int c) {
  const uint64_t ones = 0x1111111111111111ull;
  const uint64_t x = word ^ (c * ones);
  return ((x - ones) & ~x & 0x8888888888888888ull) != 0;
}

/* Whether the site whose key is site_key holds a gap or an undetermined
 * base, which leave it out. */
static int key_dropped(const uint64_t *site_key, int words) {
  int dropped = 0;
  for (int w = 0; w < words; w++) {
    const uint64_t word = site_key[(size_t)w * CHUNK];
    dropped |= holds_code(word, CODE_GAP) | holds_code(word, CODE_UNDETERMINED);
  }
  return dropped;
}

/* Every bit of x moves every bit of the result. */
static uint64_t mix(uint64_t x) {
  x = (x ^ x >> 30) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ x >> 27) * 0x94D049BB133111EBull;
  return x ^ x >> 31;
}

/* The hash of the key of a site of the chunk. */
static uint64_t key_hash(const uint64_t *site_key, int words) {
  uint64_t h = 0;
  for (int w = 0; w < words; w++) h = mix(h + site_key[(size_t)w * CHUNK]);
  return h;
}

/* A slot holds the high half of its pattern's hash above the pattern's
 * number plus 1.  The home slot is the hash's highest bits, so that the
 * slots can be made twice as many from what they hold, reading them in
 * order and writing the new ones nearly in order. */
static size_t home_slot(uint64_t h, int bits) { return (size_t)(h >> (64 - bits)); }
static uint64_t slot_of(uint64_t h, size_t p) { return (h & ~0xFFFFFFFFull) | (uint64_t)(p + 1); }

/* Slot tables of at least this many bytes are mapped on their own. */
static const size_t MAPPED_SLOTS = (size_t)1 << 20;

/* Makes the slots twice as many (or the first ones), which holds the
 * patterns at most three quarters full; returns 0 when memory runs out.
 * The old slots' pages are given back as they are read, so that the two
 * tables are not held in full at once. */
static int grow_slots(struct pattern_scratch *ps) {
  const int bits = ps->slot ? ps->bits + 1 : 12;
  const size_t slots = (size_t)1 << bits, bytes = slots * sizeof(uint64_t);
  const int mapped = bytes >= MAPPED_SLOTS;
  uint64_t *const slot = bits <= 32 ? (uint64_t *)alloc_array(bytes, mapped, 1) : NULL;
  if (!slot) {
    ps->status = FLAT_NO_MEMORY_HASH;
    return 0;
  }
  enum { DROPPED_SLOTS = 1 << 15 };
  const size_t mask = slots - 1;
  for (size_t j = 0; ps->slot && j <= ps->mask; j++) {
    if (ps->slot_mapped && j % DROPPED_SLOTS == 0 && j > 0)
      drop_array_pages(ps->slot, (j - DROPPED_SLOTS) * sizeof *slot, j * sizeof *slot);
    if (!ps->slot[j]) continue;
    size_t i = home_slot(ps->slot[j], bits);
    while (slot[i]) i = (i + 1) & mask;
    slot[i] = ps->slot[j];
  }
  free_slots(ps);
  ps->slot = slot;
  ps->slot_mapped = mapped;
  ps->mask = mask;
  ps->bits = bits;
  return 1;
}

static int same_key(const uint64_t *site_key, const uint64_t *pattern_key, int words) {
  for (int w = 0; w < words; w++)
    if (site_key[(size_t)w * CHUNK] != pattern_key[w]) return 0;
  return 1;
}

/* A new pattern of key site_key (in the chunk) and hash h, in empty slot
 * i; -1 when memory runs out. */
static long add_pattern(struct pattern_scratch *ps, const uint64_t *site_key, uint64_t h,
                        size_t i) {
  const size_t p = ps->patterns;
  if (p >= 0x7FFFFFFF || !make_room(&ps->codes, (p + 1) * (size_t)ps->words) ||
      !make_room(&ps->count, p + 1)) {
    ps->status = FLAT_NO_MEMORY_PATTERNS;
    return -1;
  }
  uint64_t *const codes = ps->codes.data + p * (size_t)ps->words;
  for (int w = 0; w < ps->words; w++) codes[w] = site_key[(size_t)w * CHUNK];
  ps->count.data[p] = 0;
  ps->slot[i] = slot_of(h, p);
  ps->patterns++;
  if (4 * ps->patterns > 3 * (ps->mask + 1) && !grow_slots(ps)) return -1;
  return (long)p;
}

/* The pattern of the site whose key is site_key, of hash h, opening a new
 * one for a key not seen before; -1 when memory runs out. */
static long pattern_of_site(struct pattern_scratch *ps, const uint64_t *site_key, uint64_t h) {
  const uint64_t high = h & ~0xFFFFFFFFull;
  size_t i = home_slot(h, ps->bits);
  for (; ps->slot[i]; i = (i + 1) & ps->mask) {
    if ((ps->slot[i] & ~0xFFFFFFFFull) != high) continue;
    const size_t p = (size_t)(ps->slot[i] & 0xFFFFFFFFull) - 1;
    if (same_key(site_key, ps->codes.data + p * (size_t)ps->words, ps->words)) return (long)p;
  }
  return add_pattern(ps, site_key, h, i);
}

/* Counts every gap-free site of the stretch into its pattern; returns 0
 * when memory runs out, with the status of what ran out. */
static int count_sites(struct pattern_scratch *ps, int first, int length, int keep_site_patterns) {
  ps->status = FLAT_NO_MEMORY_HASH;
  ps->key = (uint64_t *)malloc((size_t)ps->words * CHUNK * sizeof *ps->key);
  if (!ps->key || !grow_slots(ps)) return 0;
  ps->status = FLAT_NO_MEMORY_PATTERNS;
  if (keep_site_patterns && !make_room(&ps->site_pattern, (size_t)length)) return 0;
  ps->status = FLAT_OK;
  for (int from = first; from < first + length; from += CHUNK) {
    const int n = first + length - from < CHUNK ? first + length - from : CHUNK;
    gather_keys(ps, from, n);
    for (int s = 0; s < n; s++) {
      ps->hash[s] = key_hash(ps->key + s, ps->words);
      ps->dropped[s] = (unsigned char)key_dropped(ps->key + s, ps->words);
    }
    for (int s = 0; s < n; s++) {
      /* The slots of sites a little ahead are fetched while this one is
       * looked up. */
      if (s + LOOK_AHEAD < n)
        __builtin_prefetch(&ps->slot[home_slot(ps->hash[s + LOOK_AHEAD], ps->bits)]);
      if (ps->dropped[s]) continue;
      const long p = pattern_of_site(ps, ps->key + s, ps->hash[s]);
      if (p < 0) return 0;
      ps->count.data[p]++;
      if (keep_site_patterns) ps->site_pattern.data[ps->gap_free] = (int)p;
      ps->gap_free++;
    }
  }
  return 1;
}

/* Whether pattern p holds one code in every taxon: each key word is its
 * first code in every nibble that holds a taxon. */
static int pattern_constant(const struct stretch *st, int p) {
  const uint64_t *const key = st->codes + (size_t)p * (size_t)st->code_words;
  const uint64_t every = (uint64_t)(key[0] & 15u) * 0x1111111111111111ull;
  for (int w = 0; w < st->code_words; w++) {
    const int held = st->taxa - w * TAXA_PER_WORD;
    const uint64_t used = held >= TAXA_PER_WORD ? ~0ull : (1ull << (4 * held)) - 1;
    if (key[w] != (every & used)) return 0;
  }
  return 1;
}

int unique_sites(const struct site_table *table, int first, int length, int keep_site_patterns,
                 struct stretch *st) {
  clear_stretch(st);
  st->taxa = table->taxa;
  st->words = mask_words(table->taxa);
  st->code_words = (table->taxa + TAXA_PER_WORD - 1) / TAXA_PER_WORD;
  struct pattern_scratch *const ps = (struct pattern_scratch *)calloc(1, sizeof *ps);
  if (!ps) return FLAT_NO_MEMORY_HASH;
  ps->table = table;
  ps->words = st->code_words;
  if (!count_sites(ps, first, length, keep_site_patterns)) {
    const int status = ps->status;
    free_scratch(ps);
    free(ps);
    clear_stretch(st);
    return status;
  }
  /* The slots go before the tables are fitted. */
  free_slots(ps);
  st->patterns = (int)ps->patterns;
  st->gap_free = (int)ps->gap_free;
  st->codes = fitted(&ps->codes, ps->patterns * (size_t)ps->words);
  st->counter = fitted(&ps->count, ps->patterns);
  if (keep_site_patterns) st->site_pattern = fitted(&ps->site_pattern, ps->gap_free);
  free_scratch(ps);
  free(ps);
  for (int p = 0; p < st->patterns; p++)
    if (pattern_constant(st, p)) st->constant += st->counter[p];
  st->norm2 = st->gap_free > 0 ? frequencies_norm2(st->counter, st->patterns, st->gap_free) : 0.0;
  return FLAT_OK;
}
