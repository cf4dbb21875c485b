/* Replicate scores on a split's flattening: the entries whose patterns a
 * replicate draws, renumbered, with their new frequencies. */
#include "replicate.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "flatBinary.h"
#include "flatBinary_internal.h"
#include "flatrank.h"

void make_split_flattening(const unsigned int *split, struct split_flattening *f) {
  set_split_masks(split);
  f->A = NULL;
  f->pattern = NULL;
  if (num_unique_bin == 0) return;
  f->pattern = (int *)malloc((size_t)num_unique_bin * sizeof(int));
  if (!f->pattern) {
    printf(" Can't memalloc the entries' patterns while scoring a split.  Exiting.\n");
    exit(1);
  }
  f->A = build_flattening_matrix(f->pattern);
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

double replicate_score(const struct split_flattening *f, const int *counts, long total,
                       double norm2, double ambiguous) {
  if (!f->A) return score_of_sum(0.0, norm2);
  std::vector<long> row;
  const long rows = number_kept_rows(f, counts, &row);
  long cols, vals;
  count_kept(f, counts, &cols, &vals);
  if (vals == 0) return score_of_sum(0.0, norm2);
  SMat B = svdNewSMat(rows, cols, vals);
  if (!B) {
    printf(" Can't memalloc a replicate's flattening matrix while scoring a split.  Exiting.\n");
    exit(1);
  }
  const SMat A = f->A;
  long col = 0, n = 0;
  for (long j = 0; j < A->cols; j++) {
    const long first = n;
    for (long i = A->pointr[j]; i < A->pointr[j + 1]; i++) {
      const int c = counts[f->pattern[i]];
      if (c == 0) continue;
      B->rowind[n] = row[(size_t)A->rowind[i]];
      B->value[n] = (double)c / (double)total;
      n++;
    }
    if (n > first) B->pointr[col++] = first;
  }
  B->pointr[cols] = vals;
  const double score = flattening_score(B, ambiguous, norm2);
  svdFreeSMat(B);
  return score;
}
