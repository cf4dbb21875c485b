/* Packed pattern table and the flattening matrix of a split.
 *
 * Every pure pattern (bases only) of the current stretch is packed into a
 * row of nints + 2 words: two bits per taxon, a marker in bit 30 of the
 * last pattern word, the pattern's count and an index slot.  The flattening
 * matrix of a split is built by sorting these rows on the split's taxa and
 * then on the other taxa; the index slot carries the row number from the
 * first sort to the second and finally the column starts. */
#include "flatBinary.h"

#include <math.h>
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
  for (int i = 0; i < num_unique; i++) ppBase_u_bin[i] = pArr_u_bin + (size_t)i * (size_t)row_words();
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
    printf(" The packed pattern table would need %d rows of %d words, more than 2^31 words."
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

/* Moves the first n packed rows so that position i receives the row that
 * was at order[i]: one pass along the cycles of the permutation, with one
 * spare row.  order is used up. */
static void permute_rows(int *order, int n, unsigned int *spare) {
  const size_t bytes = (size_t)row_words() * sizeof(unsigned int);
  for (int i = 0; i < n; i++) {
    if (order[i] == i) continue;
    memcpy(spare, ppBase_u_bin[i], bytes);
    int j = i;
    while (order[j] != i) {
      const int k = order[j];
      memcpy(ppBase_u_bin[j], ppBase_u_bin[k], bytes);
      order[j] = j;
      j = k;
    }
    memcpy(ppBase_u_bin[j], spare, bytes);
    order[j] = j;
  }
}

void sort_packed_rows(int (*compare)(const void *, const void *)) {
  const int n = num_unique_bin;
  int *order = (int *)malloc((size_t)n * sizeof(int));
  unsigned int *spare = (unsigned int *)malloc((size_t)row_words() * sizeof(unsigned int));
  if (!order || !spare) {
    free(order);
    free(spare);
    scoring_failure("Can't memalloc the sort's work space", NULL);
  }
  for (int i = 0; i < n; i++) order[i] = i;
  /* Stable, so that rows with equal keys keep their order and the matrix
   * never depends on the sort's implementation. */
  std::stable_sort(order, order + n, [compare](int a, int b) {
    return compare(ppBase_u_bin[a], ppBase_u_bin[b]) < 0;
  });
  permute_rows(order, n, spare);
  free(order);
  free(spare);
}

/* Writes each row's row number into its index slot; returns the number of
 * matrix rows.  The rows must be in row-key order. */
static int number_rows(void) {
  int r = 0;
  ppBase_u_bin[0][nints + 1] = 0;
  for (int i = 1; i < num_unique_bin; i++) {
    if (bin_compR(ppBase_u_bin[i], ppBase_u_bin[i - 1]) == 1) r++;
    ppBase_u_bin[i][nints + 1] = (unsigned int)r;
  }
  return r + 1;
}

/* Fills rowind and value from the rows in column-key order and leaves the
 * start of column c in the index slot of row c; returns the number of
 * columns. */
static int fill_columns(long *rowind, double *value) {
  const int n = num_unique_bin;
  int c = 0;
  for (int i = 0; i < n; i++) {
    unsigned int *const row = ppBase_u_bin[i];
    value[i] = (double)row[nints] / (double)num_no_gaps;
    rowind[i] = (long)row[nints + 1];
    if (i == 0) {
      row[nints + 1] = 0;
    } else if (bin_compC(row, ppBase_u_bin[i - 1]) == 1) {
      c++;
      ppBase_u_bin[c][nints + 1] = (unsigned int)i;
    }
  }
  return c + 1;
}

SMat build_flattening_matrix(void) {
  const int n = num_unique_bin;
  sort_packed_rows(bin_compR);
  const int rows = number_rows();
  sort_packed_rows(bin_compC);

  long *rowind = (long *)calloc((size_t)n, sizeof(long));
  double *value = (double *)calloc((size_t)n, sizeof(double));
  long *pointr = NULL;
  SMat A = NULL;
  int cols = 0;
  if (rowind && value) {
    cols = fill_columns(rowind, value);
    pointr = (long *)calloc((size_t)cols + 1, sizeof(long));
  }
  if (pointr) A = svdNewSMat(rows, cols, n);
  if (!A) {
    free(pointr);
    free(rowind);
    free(value);
    scoring_failure("Can't memalloc the flattening matrix", NULL);
  }
  for (int k = 0; k < cols; k++) pointr[k] = (long)ppBase_u_bin[k][nints + 1];
  pointr[cols] = n;

  free(A->pointr);
  free(A->rowind);
  free(A->value);
  A->pointr = pointr;
  A->rowind = rowind;
  A->value = value;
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

void getSVDscore(const char *fields, const unsigned int *split) {
  const double score = split_score(split);
  fprintf(scoresfile, "%s%1.15f\n", fields, score);
  fflush(NULL);
}
