/* Packed pattern table and the score of a split.
 *
 * Every pure pattern (bases only) of a stretch is packed into a row of
 * words + 2 words: two bits per taxon, a marker in bit 30 of the last
 * pattern word, the pattern's count and its number in the pattern table.
 * A split's score is the checked solve of its flattening matrix, which
 * flattening.cpp builds from these rows. */
#include "flatBinary.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "flatBinary_internal.h"
#include "svdlib.h"
#include "verify.h"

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
  st->packed =
      (unsigned int *)malloc(((size_t)st->patterns + 1) * row_words(st) * sizeof(unsigned int));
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
  w->matrix = NULL;
  w->matrix_room = 0;
  w->row_mask = (unsigned int *)malloc((size_t)words * sizeof(unsigned int));
  w->column_mask = (unsigned int *)malloc((size_t)words * sizeof(unsigned int));
  if (w->row_mask && w->column_mask) return FLAT_OK;
  free_split_scorer(w);
  return FLAT_NO_MEMORY_MASKS;
}

void free_split_scorer(struct split_scorer *w) {
  free(w->row_mask);
  free(w->column_mask);
  svdFreeSMat(w->matrix);
  w->row_mask = NULL;
  w->column_mask = NULL;
  w->matrix = NULL;
  w->matrix_room = 0;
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
  int status = build_scorer_matrix(st, w, &A);
  if (status == FLAT_OK) status = flattening_score(A, st->ambiguous_norm2, st->norm2, w, score);
  return status;
}
