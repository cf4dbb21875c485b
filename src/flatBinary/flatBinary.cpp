/* Packed pattern table and the flattening matrix of a split.
 *
 * Every pure pattern (bases only) of the current stretch is packed into a
 * row of nints + 2 words: two bits per taxon, a marker in bit 30 of the
 * last pattern word, the pattern's count and an index slot.  The flattening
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

unsigned int *pArr_u_bin;
unsigned int **ppBase_u_bin;
int num_unique_bin;
unsigned int *split_taxaR;
unsigned int *split_taxaC;

static const unsigned int MARKER = 0x40000000u; /* bit 30 of the last pattern word */

static int row_words(void) { return nints + 2; }

int packed_table_fits(long patterns, long words_per_row) {
  return patterns * words_per_row < 2147483648L;
}

int MemAlloc_bin(void) {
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
  int i = 0;
  for (int j = 0; j < num_unique; j++) {
    unsigned int *const row = ppBase_u_bin[i];
    if (!pack_pattern(j, row)) continue;
    row[nints - 1] ^= MARKER;
    row[nints] = (unsigned int)site_counter[j];
    i++;
  }
  num_unique_bin = i;
}

void free_Memory_bin(void) {
  free(ppBase_u_bin);
  free(pArr_u_bin);
  free(split_taxaR);
  free(split_taxaC);
  ppBase_u_bin = NULL;
  pArr_u_bin = NULL;
  split_taxaR = NULL;
  split_taxaC = NULL;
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

/* One side of a split as key words: the two-bit slots of its taxa in the
 * order in which the masked comparison weighs them (word 0 first, higher
 * taxa first within a word), KEY_SLOTS of them to a 64-bit key word. */
enum { KEY_SLOTS = 32 };

struct side_key {
  int slots;
  int *word;  /* packed word of slot i */
  int *shift; /* its bit position there */
};

static int side_key_words(const struct side_key *side) {
  return (side->slots + KEY_SLOTS - 1) / KEY_SLOTS;
}

/* Every slot of a taxon is covered by both bits of the mask or by none;
 * slots without a taxon hold the same bits in every packed row, so they
 * never decide. */
static int make_side_key(const unsigned int *mask, struct side_key *side) {
  side->slots = 0;
  side->word = (int *)malloc((size_t)nseq * sizeof(int));
  side->shift = (int *)malloc((size_t)nseq * sizeof(int));
  if (!side->word || !side->shift) return 0;
  for (int w = 0; w < nints; w++) {
    for (int j = nfit - 1; j >= 0; j--) {
      if (w * nfit + j >= nseq || !((mask[w] >> (2 * j)) & 3u)) continue;
      side->word[side->slots] = w;
      side->shift[side->slots] = 2 * j;
      side->slots++;
    }
  }
  return 1;
}

static void free_side_key(struct side_key *side) {
  free(side->word);
  free(side->shift);
}

/* Key word q of a packed row, its most significant slot highest. */
static uint64_t key_word(const unsigned int *row, const struct side_key *side, int q) {
  const int from = q * KEY_SLOTS;
  const int to = std::min(side->slots, from + KEY_SLOTS);
  uint64_t key = 0;
  for (int i = from; i < to; i++) key = key << 2 | ((row[side->word[i]] >> side->shift[i]) & 3u);
  return key;
}

/* The order of the packed rows being sorted, keys of the current key word
 * beside it, and the spare arrays that a pass scatters into. */
struct radix_sort {
  int n;
  unsigned int *order, *order_spare;
  uint64_t *key, *key_spare;
};

/* One stable counting pass on byte b of the keys; a byte that every key
 * shares moves nothing. */
static void radix_pass(struct radix_sort *rs, int b) {
  size_t start[256] = {0};
  for (int i = 0; i < rs->n; i++) start[(rs->key[i] >> (8 * b)) & 0xFF]++;
  for (int d = 0; d < 256; d++)
    if (start[d] == (size_t)rs->n) return;
  size_t sum = 0;
  for (int d = 0; d < 256; d++) {
    const size_t count = start[d];
    start[d] = sum;
    sum += count;
  }
  for (int i = 0; i < rs->n; i++) {
    const size_t to = start[(rs->key[i] >> (8 * b)) & 0xFF]++;
    rs->key_spare[to] = rs->key[i];
    rs->order_spare[to] = rs->order[i];
  }
  std::swap(rs->key, rs->key_spare);
  std::swap(rs->order, rs->order_spare);
}

/* Stable sort of the order on one side's key, least significant key word
 * first. */
static void sort_on_side(struct radix_sort *rs, const struct side_key *side) {
  for (int q = side_key_words(side) - 1; q >= 0; q--) {
    const int slots = std::min(side->slots - q * KEY_SLOTS, (int)KEY_SLOTS);
    for (int i = 0; i < rs->n; i++) rs->key[i] = key_word(ppBase_u_bin[rs->order[i]], side, q);
    for (int b = 0; b < (2 * slots + 7) / 8; b++) radix_pass(rs, b);
  }
}

static void free_radix_sort(struct radix_sort *rs) {
  free(rs->order);
  free(rs->order_spare);
  free(rs->key);
  free(rs->key_spare);
}

/* Into group[order[i]] for every row, the number of distinct keys of the
 * side before it in the sorted order: the keys of word 0 are at hand from
 * the last pass, those of later words are gathered again (a side without
 * taxa has one key).  Returns the number of distinct keys. */
static int number_keys(struct radix_sort *rs, const struct side_key *side, unsigned int *group) {
  unsigned char *const differs = (unsigned char *)rs->key_spare;
  const int words = side_key_words(side);
  for (int i = 1; i < rs->n; i++) differs[i] = words > 0 && rs->key[i] != rs->key[i - 1];
  for (int q = 1; q < words; q++) {
    uint64_t before = key_word(ppBase_u_bin[rs->order[0]], side, q);
    for (int i = 1; i < rs->n; i++) {
      const uint64_t here = key_word(ppBase_u_bin[rs->order[i]], side, q);
      differs[i] |= here != before;
      before = here;
    }
  }
  unsigned int g = 0;
  group[rs->order[0]] = 0;
  for (int i = 1; i < rs->n; i++) {
    g += differs[i];
    group[rs->order[i]] = g;
  }
  return (int)g + 1;
}

/* The order of the packed rows by column key, ties by row key and then by
 * place in the table (what a stable sort on the row keys followed by one
 * on the column keys gives), with the row and column number of each
 * packed row; returns the number of matrix rows and sets *cols. */
static int sort_for_matrix(struct radix_sort *rs, unsigned int *row_number,
                           unsigned int *column_number, int *cols) {
  struct side_key row_side = {0, NULL, NULL}, column_side = {0, NULL, NULL};
  const int keys_made =
      make_side_key(split_taxaR, &row_side) && make_side_key(split_taxaC, &column_side);
  int rows = 0;
  if (keys_made) {
    for (int i = 0; i < rs->n; i++) rs->order[i] = (unsigned int)i;
    sort_on_side(rs, &row_side);
    rows = number_keys(rs, &row_side, row_number);
    sort_on_side(rs, &column_side);
    *cols = number_keys(rs, &column_side, column_number);
  }
  free_side_key(&row_side);
  free_side_key(&column_side);
  return rows;
}

/* Fills rowind, value and pointr from the sorted order. */
static void fill_matrix(const unsigned int *order, int n, const unsigned int *row_number,
                        const unsigned int *column_number, SMat A) {
  for (int i = 0; i < n; i++) {
    const unsigned int k = order[i];
    A->value[i] = (double)ppBase_u_bin[k][nints] / (double)num_no_gaps;
    A->rowind[i] = (long)row_number[k];
    if (i == 0 || column_number[k] != column_number[order[i - 1]]) A->pointr[column_number[k]] = i;
  }
  A->pointr[A->cols] = n;
}

SMat build_flattening_matrix(void) {
  const int n = num_unique_bin;
  struct radix_sort rs = {n, NULL, NULL, NULL, NULL};
  rs.order = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  rs.order_spare = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  rs.key = (uint64_t *)malloc((size_t)n * sizeof(uint64_t));
  rs.key_spare = (uint64_t *)malloc((size_t)n * sizeof(uint64_t));
  unsigned int *const row_number = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  unsigned int *const column_number = (unsigned int *)malloc((size_t)n * sizeof(unsigned int));
  int rows = 0, cols = 0;
  if (rs.order && rs.order_spare && rs.key && rs.key_spare && row_number && column_number)
    rows = sort_for_matrix(&rs, row_number, column_number, &cols);
  SMat A = rows > 0 ? svdNewSMat(rows, cols, n) : NULL;
  if (A) fill_matrix(rs.order, n, row_number, column_number, A);
  free_radix_sort(&rs);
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

double svd_score(double sum) {
  const double rest = 1.0 - sum / fnorm2;
  /* Rounding can push the rest below 0 when the leading values carry the
   * whole norm: the distance is then 0, not a square root of a negative. */
  return rest < 0.0 ? 0.0 : sqrt(rest);
}

double split_score(const unsigned int *split) {
  set_split_masks(split);
  double sum = 0.0;
  /* Without pure patterns the matrix is empty and nothing is subtracted. */
  if (num_unique_bin > 0) {
    SMat A = build_flattening_matrix();
    SVDRec R = solve_flattening(A);
    const int ok = trusted_sum_of_squares(A, R, rank, &sum);
    svdFreeSVDRec(R);
    if (!ok) scoring_failure("Can't compute the exact singular values", A);
    svdFreeSMat(A);
  }
  return svd_score(sum);
}

void getSVDscore(const unsigned int *split) {
  fprintf(scoresfile, "%1.15f\n", split_score(split));
  fflush(NULL);
}
