/* Packed pattern table and the flattening matrix of a split.
 *
 * Every pure pattern (bases only) of a stretch is packed into a row of
 * words + 2 words: two bits per taxon, a marker in bit 30 of the last
 * pattern word, the pattern's count and its number in the pattern table.
 * The flattening matrix of a split comes from the order of these rows by
 * the split's taxa and then by the other taxa, found by a stable radix sort
 * on 64-bit words of each side's key; the packed rows themselves stay in
 * place, so that any number of scorers may read them at once. */
#include "flatBinary.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "flatBinary_internal.h"
#include "svdlib.h"
#include "verify.h"

enum { TAXA_PER_WORD = 16 };

static const unsigned int MARKER = 0x40000000u; /* bit 30 of the last pattern word */

static size_t row_words(const struct stretch *st) { return (size_t)st->words + 2; }

int packed_table_fits(long patterns, long words_per_row) {
  return patterns * words_per_row < 2147483648L;
}

/* The two low bits of each of the sixteen four-bit codes of a code word,
 * side by side in 32 bits. */
static unsigned int two_bit_codes(uint64_t x) {
  x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return (unsigned int)(x | x >> 16);
}

/* Packs pattern j of st into row; returns 0 (row left partly written) when
 * the pattern holds an ambiguity code, a code above 3. */
static int pack_pattern(const struct stretch *st, int j, unsigned int *row) {
  const uint64_t *const codes = st->codes + (size_t)j * (size_t)st->code_words;
  memset(row, 0, row_words(st) * sizeof(unsigned int));
  for (int w = 0; w < st->code_words; w++) {
    if (codes[w] & 0xCCCCCCCCCCCCCCCCull) return 0;
    row[w] = two_bit_codes(codes[w]);
  }
  return 1;
}

/* Room for the rows of every pattern, and for the list of the ambiguous
 * ones; 0 when memory runs out. */
static int alloc_packing(struct stretch *st) {
  st->packed = (unsigned int *)malloc(((size_t)st->patterns + 1) * row_words(st) *
                                      sizeof(unsigned int));
  st->ambiguous = (int *)malloc(((size_t)st->patterns + 1) * sizeof(int));
  if (st->packed && st->ambiguous) return 1;
  free(st->packed);
  free(st->ambiguous);
  st->packed = NULL;
  st->ambiguous = NULL;
  return 0;
}

int Data_Bin(struct stretch *st) {
  free(st->packed);
  free(st->ambiguous);
  st->packed = NULL;
  st->ambiguous = NULL;
  st->packed_patterns = 0;
  st->ambiguous_patterns = 0;
  if (!packed_table_fits(st->patterns, (long)row_words(st))) return FLAT_PACKED_TOO_LARGE;
  if (!alloc_packing(st)) return FLAT_NO_MEMORY_PACKED;
  st->ambiguous_norm2 = 0.0;
  int i = 0;
  for (int j = 0; j < st->patterns; j++) {
    unsigned int *const row = st->packed + (size_t)i * row_words(st);
    if (!pack_pattern(st, j, row)) {
      const double f = (double)st->counter[j] / (double)st->gap_free;
      st->ambiguous_norm2 += f * f;
      st->ambiguous[st->ambiguous_patterns++] = j;
      continue;
    }
    row[st->words - 1] ^= MARKER;
    row[st->words] = (unsigned int)st->counter[j];
    row[st->words + 1] = (unsigned int)j;
    i++;
  }
  st->packed_patterns = i;
  /* Cut to what was kept: the rows of the pure patterns, the numbers of
   * the others. */
  unsigned int *const fitted =
      (unsigned int *)realloc(st->packed, ((size_t)i + 1) * row_words(st) * sizeof(unsigned int));
  if (fitted) st->packed = fitted;
  int *const listed =
      (int *)realloc(st->ambiguous, ((size_t)st->ambiguous_patterns + 1) * sizeof(int));
  if (listed) st->ambiguous = listed;
  return FLAT_OK;
}

int make_split_scorer(int words, int rank, struct split_scorer *w) {
  w->rank = rank;
  w->words = words;
  w->counts.exact = 0;
  w->counts.unverified = 0;
  w->row_mask = (unsigned int *)malloc((size_t)words * sizeof(unsigned int));
  w->column_mask = (unsigned int *)malloc((size_t)words * sizeof(unsigned int));
  if (w->row_mask && w->column_mask) return FLAT_OK;
  free_split_scorer(w);
  return FLAT_NO_MEMORY_MASKS;
}

void free_split_scorer(struct split_scorer *w) {
  free(w->row_mask);
  free(w->column_mask);
  w->row_mask = NULL;
  w->column_mask = NULL;
}

int packed_compare(const unsigned int *a, const unsigned int *b, const unsigned int *mask,
                   int words) {
  for (int i = 0; i < words; i++) {
    const unsigned int x = a[i] & mask[i];
    const unsigned int y = b[i] & mask[i];
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

void set_split_masks(struct split_scorer *w, const unsigned int *split) {
  for (int i = 0; i < w->words; i++) {
    w->row_mask[i] = split[i];
    w->column_mask[i] = ~split[i];
  }
}
/* The key of one side of a split: the bytes of the packed words that hold
 * its taxa, in the order in which the masked comparison weighs them (word
 * 0 first, higher bits first), each with the key bits of its 256 values;
 * whole bytes are gathered into 64-bit key words, the first the most
 * significant.  Slots without a taxon hold the same bits in every packed
 * row (0, or the marker), so they never decide and are left out. */
struct key_byte {
  int word, shift, bits;
  unsigned char value[256];
};

struct side_key {
  int n, bytes, words;
  struct key_byte *byte;
  int *word_end; /* key word q holds bytes word_end[q - 1] (0 for q = 0) to word_end[q] - 1 */
  int *word_bits;
  uint64_t *key; /* key word q of packed row i at key[q * n + i] */
};

/* The key bits of byte b (0 the lowest) of packed word w under mask: its
 * taxa's slots whose bits the mask covers, higher slots first.  Returns 0
 * when the byte holds none. */
static int make_key_byte(int taxa, const unsigned int *mask, int w, int b, struct key_byte *kb) {
  int slots[4], count = 0;
  for (int j = 4 * b + 3; j >= 4 * b; j--)
    if (w * TAXA_PER_WORD + j < taxa && ((mask[w] >> (2 * j)) & 3u)) slots[count++] = j - 4 * b;
  if (count == 0) return 0;
  kb->word = w;
  kb->shift = 8 * b;
  kb->bits = 2 * count;
  for (int v = 0; v < 256; v++) {
    unsigned int key = 0;
    for (int i = 0; i < count; i++) key = key << 2 | ((unsigned int)v >> (2 * slots[i]) & 3u);
    kb->value[v] = (unsigned char)key;
  }
  return 1;
}

static void free_side_key(struct side_key *side) {
  free(side->byte);
  free(side->word_end);
  free(side->word_bits);
  free(side->key);
  side->byte = NULL;
  side->word_end = side->word_bits = NULL;
  side->key = NULL;
}

/* Key word q of every packed row of st, in the order of the table. */
static void fill_key_word(const struct stretch *st, struct side_key *side, int q) {
  const int from = q > 0 ? side->word_end[q - 1] : 0;
  const int to = side->word_end[q];
  uint64_t *const key = side->key + (size_t)q * (size_t)side->n;
  for (int i = 0; i < side->n; i++) {
    const unsigned int *const row = packed_row(st, i);
    uint64_t k = 0;
    for (int b = from; b < to; b++) {
      const struct key_byte *const kb = &side->byte[b];
      k = k << kb->bits | kb->value[(row[kb->word] >> kb->shift) & 0xFFu];
    }
    key[i] = k;
  }
}

/* The keys of the n packed rows of st on the side of mask; returns 0 when
 * memory runs out. */
static int make_side_key(const struct stretch *st, const unsigned int *mask, int n,
                         struct side_key *side) {
  const size_t most = (size_t)st->words * 4;
  side->n = n;
  side->bytes = side->words = 0;
  side->byte = (struct key_byte *)malloc(most * sizeof *side->byte);
  side->word_end = (int *)malloc(most * sizeof(int));
  side->word_bits = (int *)malloc(most * sizeof(int));
  if (!side->byte || !side->word_end || !side->word_bits) return 0;
  int bits = 0;
  for (int w = 0; w < st->words; w++) {
    for (int b = 3; b >= 0; b--) {
      struct key_byte *const kb = &side->byte[side->bytes];
      if (!make_key_byte(st->taxa, mask, w, b, kb)) continue;
      if (side->words == 0 || bits + kb->bits > 64) {
        side->words++;
        bits = 0;
      }
      bits += kb->bits;
      side->bytes++;
      side->word_end[side->words - 1] = side->bytes;
      side->word_bits[side->words - 1] = bits;
    }
  }
  side->key =
      (uint64_t *)malloc((size_t)(side->words ? side->words : 1) * (size_t)n * sizeof(uint64_t));
  if (!side->key) return 0;
  for (int q = 0; q < side->words; q++) fill_key_word(st, side, q);
  return 1;
}

/* A packed row in the sort: its place in the table, its count (carried
 * along so that filling the matrix need not look the row up) and the key
 * word being sorted on. */
struct sort_item {
  uint64_t key;
  unsigned int row, count;
};

/* The items in their current order and the spare array that a pass
 * scatters into. */
struct radix_sort {
  int n;
  struct sort_item *item, *spare;
};

enum { DIGIT_BITS = 8, DIGITS = 1 << DIGIT_BITS, MOST_DIGITS = 64 / DIGIT_BITS };

/* One stable counting pass on the digit at shift, whose counts are given;
 * a digit that every key shares moves nothing. */
static void radix_pass(struct radix_sort *rs, int shift, size_t *start) {
  if (start[(rs->item[0].key >> shift) & (DIGITS - 1)] == (size_t)rs->n) return;
  size_t sum = 0;
  for (int d = 0; d < DIGITS; d++) {
    const size_t count = start[d];
    start[d] = sum;
    sum += count;
  }
  for (int i = 0; i < rs->n; i++)
    rs->spare[start[(rs->item[i].key >> shift) & (DIGITS - 1)]++] = rs->item[i];
  std::swap(rs->item, rs->spare);
}

/* Stable sort of the items on one key word of bits bits, the counts of
 * all its digits taken in one reading of the items. */
static void sort_on_word(struct radix_sort *rs, const uint64_t *key, int bits) {
  for (int i = 0; i < rs->n; i++) rs->item[i].key = key[rs->item[i].row];
  const int digits = (bits + DIGIT_BITS - 1) / DIGIT_BITS;
  size_t count[MOST_DIGITS][DIGITS];
  memset(count, 0, sizeof count);
  for (int i = 0; i < rs->n; i++) {
    const uint64_t k = rs->item[i].key;
    for (int d = 0; d < digits; d++) count[d][(k >> (d * DIGIT_BITS)) & (DIGITS - 1)]++;
  }
  for (int d = 0; d < digits; d++) radix_pass(rs, d * DIGIT_BITS, count[d]);
}

/* Stable sort of the items on one side's key, least significant key word
 * first; leaves key word 0 of each row in its item. */
static void sort_on_side(struct radix_sort *rs, const struct side_key *side) {
  for (int q = side->words - 1; q >= 0; q--)
    sort_on_word(rs, side->key + (size_t)q * (size_t)rs->n, side->word_bits[q]);
}

/* Into group[row] for every packed row, the number of distinct keys of
 * the side before its own in the sorted order: key word 0 is at hand from
 * the sort, later words are compared in the side's keys (a side without
 * taxa has one key).  Returns the number of distinct keys. */
static int number_keys(const struct radix_sort *rs, const struct side_key *side,
                       unsigned int *group) {
  const struct sort_item *const it = rs->item;
  unsigned char *const differs = (unsigned char *)rs->spare;
  for (int i = 1; i < rs->n; i++) differs[i] = side->words > 0 && it[i].key != it[i - 1].key;
  for (int q = 1; q < side->words; q++) {
    const uint64_t *const key = side->key + (size_t)q * (size_t)rs->n;
    for (int i = 1; i < rs->n; i++) differs[i] |= key[it[i].row] != key[it[i - 1].row];
  }
  unsigned int g = 0;
  group[it[0].row] = 0;
  for (int i = 1; i < rs->n; i++) {
    g += differs[i];
    group[it[i].row] = g;
  }
  return (int)g + 1;
}

/* Sorts the order on the side of mask and numbers its keys into group;
 * returns the number of distinct keys, or 0 when memory runs out. */
static int sort_and_number(const struct stretch *st, struct radix_sort *rs,
                           const unsigned int *mask, unsigned int *group) {
  struct side_key side = {0, 0, 0, NULL, NULL, NULL, NULL};
  int keys = 0;
  if (make_side_key(st, mask, rs->n, &side)) {
    sort_on_side(rs, &side);
    keys = number_keys(rs, &side, group);
  }
  free_side_key(&side);
  return keys;
}

/* The order of the packed rows by column key, ties by row key and then by
 * place in the table (what a stable sort on the row keys followed by one
 * on the column keys gives), with the row and column number of each
 * packed row; returns the number of matrix rows (0 when memory runs out)
 * and sets *cols. */
static int sort_for_matrix(const struct stretch *st, const struct split_scorer *w,
                           struct radix_sort *rs, unsigned int *row_number,
                           unsigned int *column_number, int *cols) {
  for (int i = 0; i < rs->n; i++) {
    rs->item[i].row = (unsigned int)i;
    rs->item[i].count = packed_row(st, i)[st->words];
  }
  const int rows = sort_and_number(st, rs, w->row_mask, row_number);
  *cols = rows > 0 ? sort_and_number(st, rs, w->column_mask, column_number) : 0;
  return *cols > 0 ? rows : 0;
}

/* Fills rowind, value and pointr from the items in column-key order, and
 * entry_pattern (unless null) with the pattern of each entry. */
static void fill_matrix(const struct stretch *st, const struct sort_item *it, int n,
                        const unsigned int *row_number, const unsigned int *column_number, SMat A,
                        int *entry_pattern) {
  for (int i = 0; i < n; i++) {
    const unsigned int k = it[i].row;
    A->value[i] = (double)it[i].count / (double)st->gap_free;
    if (entry_pattern) entry_pattern[i] = (int)packed_row(st, (int)k)[st->words + 1];
    A->rowind[i] = (long)row_number[k];
    if (i == 0 || column_number[k] != column_number[it[i - 1].row]) A->pointr[column_number[k]] = i;
  }
  A->pointr[A->cols] = n;
}

int build_flattening_matrix(const struct stretch *st, const struct split_scorer *w,
                            int *entry_pattern, SMat *out) {
  const int n = st->packed_patterns;
  struct radix_sort rs = {n, NULL, NULL};
  rs.item = (struct sort_item *)malloc((size_t)n * sizeof(struct sort_item));
  rs.spare = (struct sort_item *)malloc((size_t)n * sizeof(struct sort_item));
  unsigned int *const row_number = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  unsigned int *const column_number = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  int rows = 0, cols = 0;
  if (rs.item && rs.spare && row_number && column_number)
    rows = sort_for_matrix(st, w, &rs, row_number, column_number, &cols);
  free(rs.spare);
  SMat A = rows > 0 ? svdNewSMat(rows, cols, n) : NULL;
  if (A) fill_matrix(st, rs.item, n, row_number, column_number, A, entry_pattern);
  free(rs.item);
  free(column_number);
  free(row_number);
  *out = A;
  return A ? FLAT_OK : FLAT_NO_MEMORY_MATRIX;
}

int solve_flattening(SMat A, int rank, SVDRec *out) {
  SVDVerbosity = 0;
  *out = svdLAS2A(A, rank);
  return *out ? FLAT_OK : FLAT_NO_SOLVER_RESULT;
}

double score_of_sum(double sum, double norm2) {
  const double rest = 1.0 - sum / norm2;
  /* Rounding can push the rest below 0 when the leading values carry the
   * whole norm: the distance is then 0, not a square root of a negative. */
  return rest < 0.0 ? 0.0 : sqrt(rest);
}

int flattening_score(SMat A, double ambiguous, double norm2, struct split_scorer *w,
                     double *score) {
  /* At most rank rows or columns: the rank-rank approximation is the matrix
   * itself, and only the ambiguous patterns, which it leaves out, count.
   * Summed directly, so that no difference of two nearly equal sums
   * prints as a score. */
  if (A->rows <= w->rank || A->cols <= w->rank) {
    *score = sqrt(ambiguous / norm2);
    return FLAT_OK;
  }
  SVDRec R;
  const int status = solve_flattening(A, w->rank, &R);
  if (status != FLAT_OK) return status;
  const double sum = leading_sum_of_squares(R, w->rank, &w->counts);
  svdFreeSVDRec(R);
  *score = score_of_sum(sum, norm2);
  return FLAT_OK;
}

int split_score(const struct stretch *st, const unsigned int *split, struct split_scorer *w,
                double *score) {
  /* Without pure patterns the matrix is empty and nothing is subtracted. */
  if (st->packed_patterns == 0) {
    *score = score_of_sum(0.0, st->norm2);
    return FLAT_OK;
  }
  set_split_masks(w, split);
  SMat A;
  int status = build_flattening_matrix(st, w, NULL, &A);
  if (status == FLAT_OK) status = flattening_score(A, st->ambiguous_norm2, st->norm2, w, score);
  svdFreeSMat(A);
  return status;
}
