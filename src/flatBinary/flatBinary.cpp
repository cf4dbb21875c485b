/* Packed pattern table and the flattening matrix of a split.
 *
 * Every pure pattern (bases only) of the current stretch is packed into a
 * row of nints + 2 words: two bits per taxon, a marker in bit 30 of the
 * last pattern word, the pattern's count and its number in the pattern
 * table.  The flattening
 * matrix of a split comes from the order of these rows by the split's taxa
 * and then by the other taxa, found by a stable radix sort on 64-bit words
 * of each side's key; the packed rows themselves stay in place. */
#include "flatBinary.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "flatBinary_internal.h"
#include "flatrank.h"
#include "svdlib.h"
#include "verify.h"

thread_local unsigned int *pArr_u_bin;
thread_local unsigned int **ppBase_u_bin;
thread_local int num_unique_bin;
thread_local double ambiguous_norm2;
thread_local unsigned int *split_taxaR;
thread_local unsigned int *split_taxaC;

static const unsigned int MARKER = 0x40000000u; /* bit 30 of the last pattern word */

static int row_words(void) { return nints + 2; }

int packed_table_fits(long patterns, long words_per_row) {
  return patterns * words_per_row < 2147483648L;
}

int alloc_split_masks(void) {
  split_taxaR = (unsigned int *)malloc((size_t)nints * sizeof(unsigned int));
  if (!split_taxaR) {
    printf("Can't memalloc split_taxaR.\n");
    return 0;
  }
  split_taxaC = (unsigned int *)malloc((size_t)nints * sizeof(unsigned int));
  if (!split_taxaC) {
    printf("Can't memalloc split_taxaC.\n");
    return 0;
  }
  return 1;
}

void free_split_masks(void) {
  free(split_taxaR);
  free(split_taxaC);
  split_taxaR = NULL;
  split_taxaC = NULL;
}

int MemAlloc_bin(void) {
  if (!alloc_split_masks()) return 0;
  const size_t words = (size_t)num_unique * (size_t)row_words();
  pArr_u_bin = (unsigned int *)malloc(words * sizeof(unsigned int));
  if (!pArr_u_bin) {
    printf("Can't memalloc pArr_u_bin.\n");
    return 0;
  }
  ppBase_u_bin = (unsigned int **)malloc((size_t)num_unique * sizeof(unsigned int *));
  if (!ppBase_u_bin) {
    printf("Can't memalloc ppBase_u_bin.\n");
    return 0;
  }
  for (int i = 0; i < num_unique; i++)
    ppBase_u_bin[i] = pArr_u_bin + (size_t)i * (size_t)row_words();
  return 1;
}

/* Packs pattern j into row; returns 0 (row left partly written) when the
 * pattern holds an ambiguity code. */
static int pack_pattern(int j, unsigned int *row) {
  memset(row, 0, (size_t)row_words() * sizeof(unsigned int));
  int pure = 1;
  for (int k = 0; k < nseq; k++) {
    const int c = ppBase_unique[k][j];
    if (c > 3) {
      pure = 0;
      continue;
    }
    row[k / nfit] ^= (unsigned int)c << (2 * (k % nfit));
  }
  return pure;
}

void Data_Bin(void) {
  if (!packed_table_fits(num_unique, row_words())) {
    printf(
        " The packed pattern table would need %d rows of %d words, more than 2^31 words."
        "  Exiting.\n",
        num_unique, row_words());
    exit(1);
  }
  if (!MemAlloc_bin()) {
    printf("Failure to allocate memory.  Exiting ....\n");
    exit(1);
  }
  /* Summed here, while the pattern table is alive: a whole-alignment run
   * releases it before the splits are scored. */
  ambiguous_norm2 = 0.0;
  int i = 0;
  for (int j = 0; j < num_unique; j++) {
    unsigned int *const row = ppBase_u_bin[i];
    if (!pack_pattern(j, row)) {
      const double f = (double)site_counter[j] / (double)num_no_gaps;
      ambiguous_norm2 += f * f;
      continue;
    }
    row[nints - 1] ^= MARKER;
    row[nints] = (unsigned int)site_counter[j];
    row[nints + 1] = (unsigned int)j;
    i++;
  }
  num_unique_bin = i;
}

void free_Memory_bin(void) {
  free(ppBase_u_bin);
  free(pArr_u_bin);
  ppBase_u_bin = NULL;
  pArr_u_bin = NULL;
  free_split_masks();
}

void get_stretch_tables(struct stretch_tables *t) {
  t->unique = ppBase_unique;
  t->counter = site_counter;
  t->patterns = num_unique;
  t->gap_free = num_no_gaps;
  t->constant = num_const;
  t->norm2 = fnorm2;
  t->packed = pArr_u_bin;
  t->packed_rows = ppBase_u_bin;
  t->packed_patterns = num_unique_bin;
  t->ambiguous_norm2 = ambiguous_norm2;
}

void set_stretch_tables(const struct stretch_tables *t) {
  ppBase_unique = t->unique;
  site_counter = t->counter;
  num_unique = t->patterns;
  num_no_gaps = t->gap_free;
  num_const = t->constant;
  fnorm2 = t->norm2;
  pArr_u_bin = t->packed;
  ppBase_u_bin = t->packed_rows;
  num_unique_bin = t->packed_patterns;
  ambiguous_norm2 = t->ambiguous_norm2;
}

/* Orders two packed rows by their pattern words under a mask, word 0 first. */
static int masked_compare(const unsigned int *a, const unsigned int *b, const unsigned int *mask) {
  for (int w = 0; w < nints; w++) {
    const unsigned int x = a[w] & mask[w];
    const unsigned int y = b[w] & mask[w];
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

int bin_compR(const void *a, const void *b) {
  return masked_compare((const unsigned int *)a, (const unsigned int *)b, split_taxaR);
}

int bin_compC(const void *a, const void *b) {
  return masked_compare((const unsigned int *)a, (const unsigned int *)b, split_taxaC);
}

/* Ends the run after a failure while scoring a split; A (or null) is the
 * matrix under construction, released first. */
[[noreturn]] static void scoring_failure(const char *what, SMat A) {
  svdFreeSMat(A);
  printf(" %s while scoring a split.  Exiting.\n", what);
  exit(1);
}

void set_split_masks(const unsigned int *split) {
  for (int w = 0; w < nints; w++) {
    split_taxaR[w] = split[w];
    split_taxaC[w] = ~split[w];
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
static int make_key_byte(const unsigned int *mask, int w, int b, struct key_byte *kb) {
  int slots[4], count = 0;
  for (int j = 4 * b + 3; j >= 4 * b; j--)
    if (w * nfit + j < nseq && ((mask[w] >> (2 * j)) & 3u)) slots[count++] = j - 4 * b;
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

/* Key word q of every packed row, in the order of the table. */
static void fill_key_word(struct side_key *side, int q) {
  const int from = q > 0 ? side->word_end[q - 1] : 0;
  const int to = side->word_end[q];
  uint64_t *const key = side->key + (size_t)q * (size_t)side->n;
  for (int i = 0; i < side->n; i++) {
    const unsigned int *const row = ppBase_u_bin[i];
    uint64_t k = 0;
    for (int b = from; b < to; b++) {
      const struct key_byte *const kb = &side->byte[b];
      k = k << kb->bits | kb->value[(row[kb->word] >> kb->shift) & 0xFFu];
    }
    key[i] = k;
  }
}

/* The keys of the n packed rows on the side of mask; returns 0 when memory
 * runs out. */
static int make_side_key(const unsigned int *mask, int n, struct side_key *side) {
  const size_t most = (size_t)nints * 4;
  side->n = n;
  side->bytes = side->words = 0;
  side->byte = (struct key_byte *)malloc(most * sizeof *side->byte);
  side->word_end = (int *)malloc(most * sizeof(int));
  side->word_bits = (int *)malloc(most * sizeof(int));
  if (!side->byte || !side->word_end || !side->word_bits) return 0;
  int bits = 0;
  for (int w = 0; w < nints; w++) {
    for (int b = 3; b >= 0; b--) {
      struct key_byte *const kb = &side->byte[side->bytes];
      if (!make_key_byte(mask, w, b, kb)) continue;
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
  for (int q = 0; q < side->words; q++) fill_key_word(side, q);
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
static int sort_and_number(struct radix_sort *rs, const unsigned int *mask, unsigned int *group) {
  struct side_key side = {0, 0, 0, NULL, NULL, NULL, NULL};
  int keys = 0;
  if (make_side_key(mask, rs->n, &side)) {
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
static int sort_for_matrix(struct radix_sort *rs, unsigned int *row_number,
                           unsigned int *column_number, int *cols) {
  for (int i = 0; i < rs->n; i++) {
    rs->item[i].row = (unsigned int)i;
    rs->item[i].count = ppBase_u_bin[i][nints];
  }
  const int rows = sort_and_number(rs, split_taxaR, row_number);
  *cols = rows > 0 ? sort_and_number(rs, split_taxaC, column_number) : 0;
  return *cols > 0 ? rows : 0;
}

/* Fills rowind, value and pointr from the items in column-key order, and
 * entry_pattern (unless null) with the pattern of each entry. */
static void fill_matrix(const struct sort_item *it, int n, const unsigned int *row_number,
                        const unsigned int *column_number, SMat A, int *entry_pattern) {
  for (int i = 0; i < n; i++) {
    const unsigned int k = it[i].row;
    A->value[i] = (double)it[i].count / (double)num_no_gaps;
    if (entry_pattern) entry_pattern[i] = (int)ppBase_u_bin[k][nints + 1];
    A->rowind[i] = (long)row_number[k];
    if (i == 0 || column_number[k] != column_number[it[i - 1].row]) A->pointr[column_number[k]] = i;
  }
  A->pointr[A->cols] = n;
}

SMat build_flattening_matrix(int *entry_pattern) {
  const int n = num_unique_bin;
  struct radix_sort rs = {n, NULL, NULL};
  rs.item = (struct sort_item *)malloc((size_t)n * sizeof(struct sort_item));
  rs.spare = (struct sort_item *)malloc((size_t)n * sizeof(struct sort_item));
  unsigned int *const row_number = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  unsigned int *const column_number = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  int rows = 0, cols = 0;
  if (rs.item && rs.spare && row_number && column_number)
    rows = sort_for_matrix(&rs, row_number, column_number, &cols);
  free(rs.spare);
  SMat A = rows > 0 ? svdNewSMat(rows, cols, n) : NULL;
  if (A) fill_matrix(rs.item, n, row_number, column_number, A, entry_pattern);
  free(rs.item);
  free(column_number);
  free(row_number);
  if (!A) scoring_failure("Can't memalloc the flattening matrix", NULL);
  return A;
}

SVDRec solve_flattening(SMat A) {
  SVDVerbosity = 0;
  SVDRec R = svdLAS2A(A, rank);
  if (!R) scoring_failure("The SVD solver returned no result", A);
  return R;
}

double score_of_sum(double sum, double norm2) {
  const double rest = 1.0 - sum / norm2;
  /* Rounding can push the rest below 0 when the leading values carry the
   * whole norm: the distance is then 0, not a square root of a negative. */
  return rest < 0.0 ? 0.0 : sqrt(rest);
}

double svd_score(double sum) { return score_of_sum(sum, fnorm2); }

double flattening_score(SMat A, double ambiguous, double norm2) {
  /* At most rank rows or columns: the rank-rank approximation is the matrix
   * itself, and only the ambiguous patterns, which it leaves out, count.
   * Summed directly, so that no difference of two nearly equal sums
   * prints as a score. */
  if (A->rows <= rank || A->cols <= rank) return sqrt(ambiguous / norm2);
  SVDRec R = solve_flattening(A);
  const double sum = leading_sum_of_squares(R, rank);
  svdFreeSVDRec(R);
  return score_of_sum(sum, norm2);
}

double split_score(const unsigned int *split) {
  set_split_masks(split);
  /* Without pure patterns the matrix is empty and nothing is subtracted. */
  if (num_unique_bin == 0) return svd_score(0.0);
  SMat A = build_flattening_matrix(NULL);
  const double score = flattening_score(A, ambiguous_norm2, fnorm2);
  svdFreeSMat(A);
  return score;
}

void getSVDscore(const char *fields, const unsigned int *split) {
  const double score = split_score(split);
  fprintf(scoresfile, "%s%1.15f\n", fields, score);
  fflush(NULL);
}
