/* Replicate scores on a split's flattening: the entries whose patterns a
 * replicate draws, renumbered, with their new frequencies. */
#include "replicate.h"

#include <stdlib.h>

#include <vector>

#include "flatBinary_internal.h"

int make_split_flattening(const struct stretch *st, const unsigned int *split,
                          struct split_scorer *w, struct split_flattening *f) {
  f->A = NULL;
  f->pattern = NULL;
  // A stretch without packed patterns succeeds with a null matrix, which replicate_score tests for
  // before it reads anything else of f.
  if (st->packed_patterns == 0) return FLAT_OK;
  set_split_masks(w, split);
  // Allocated for the largest case, one entry per packed pattern; the builder fills it in step
  // with the matrix, so pattern[i] belongs to entry i.
  f->pattern = (int *)malloc((size_t)st->packed_patterns * sizeof(int));
  if (!f->pattern) return FLAT_NO_MEMORY_ENTRIES;
  const int status = build_flattening_matrix(st, w, f->pattern, &f->A);
  if (status != FLAT_OK) free_split_flattening(f);
  return status;
}

void free_split_flattening(struct split_flattening *f) {
  svdFreeSMat(f->A);
  free(f->pattern);
  f->A = NULL;
  f->pattern = NULL;
}

/* New numbers of the rows that keep an entry under counts (-1 for the
 * others); returns how many rows are kept. */
static long number_kept_rows(const struct split_flattening *f, const int *counts,
                             std::vector<long> *row) {
  const SMat A = f->A;
  row->assign((size_t)A->rows, -1);
  // The first pass only marks kept rows with 0; the second numbers them in ascending order. With
  // rows 0 and 2 kept out of three, the result is 0, -1, 1.
  for (long i = 0; i < A->vals; i++)
    if (counts[f->pattern[i]] > 0) (*row)[(size_t)A->rowind[i]] = 0;
  long rows = 0;
  for (long &r : *row)
    if (r == 0) r = rows++;
  return rows;
}

/* The columns that keep an entry, and the entries they keep. */
static void count_kept(const struct split_flattening *f, const int *counts, long *cols,
                       long *vals) {
  const SMat A = f->A;
  *cols = 0;
  *vals = 0;
  for (long j = 0; j < A->cols; j++) {
    long kept = 0;
    for (long i = A->pointr[j]; i < A->pointr[j + 1]; i++) kept += counts[f->pattern[i]] > 0;
    *cols += kept > 0;
    *vals += kept;
  }
}

int replicate_score(const struct split_flattening *f, const int *counts, long total, double norm2,
                    double ambiguous, struct split_scorer *w, double *score) {
  *score = score_of_sum(0.0, norm2);
  // With no matrix, or no entry left below, the score stays the one set above for a sum of zero.
  if (!f->A) return FLAT_OK;
  std::vector<long> row;
  const long rows = number_kept_rows(f, counts, &row);
  long cols, vals;
  count_kept(f, counts, &cols, &vals);
  if (vals == 0) return FLAT_OK;
  SMat B = svdNewSMat(rows, cols, vals);
  if (!B) return FLAT_NO_MEMORY_REPLICATE;
  const SMat A = f->A;
  long col = 0, n = 0;
  for (long j = 0; j < A->cols; j++) {
    const long first = n;
    for (long i = A->pointr[j]; i < A->pointr[j + 1]; i++) {
      const int c = counts[f->pattern[i]];
      if (c == 0) continue;
      B->rowind[n] = row[(size_t)A->rowind[i]];
      // The frequency is taken over the replicate's total: a pattern drawn 3 times among 12 sites
      // gets 0.25.
      B->value[n] = (double)c / (double)total;
      n++;
    }
    // Only a column that received an entry gets a pointer, so emptied columns vanish and col ends
    // at cols. Columns keeping 2, 0 and 3 entries give the pointers 0, 2 and, from the line after
    // the loop, 5.
    if (n > first) B->pointr[col++] = first;
  }
  B->pointr[cols] = vals;
  const int status = flattening_score(B, ambiguous, norm2, w, score);
  svdFreeSMat(B);
  return status;
}
