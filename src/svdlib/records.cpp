/* Sparse and dense matrix records and the SVD result record: creation,
 * release, transposition and conversion. */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "svdlib.h"
#include "svdutil.h"
#include "work.h"

SVD_THREAD_LOCAL long SVDVerbosity = 1;
const char *SVDVersion = "1.34";

/* The records hold 64-bit sizes, but every dimension, count and dense
 * block must stay below 2^31.  A request outside that range is answered
 * like a failed allocation: the label is reported and nothing is made. */
static bool size_fits(long n, const char *label) {
  if (n >= 0 && n <= INT_MAX) return true;
  errno = n < 0 ? EINVAL : ENOMEM;
  perror(label);
  return false;
}

/* The record's arrays come from W, or from the heap where it is null. */
static SMat new_smat(SVDWork W, long rows, long cols, long vals) {
  if (!size_fits(rows, "svdNewSMat") || !size_fits(cols, "svdNewSMat") ||
      !size_fits(vals, "svdNewSMat"))
    return nullptr;
  SMat S = (SMat)calloc(1, sizeof(struct smat));
  if (!S) {
    perror("svdNewSMat");
    return nullptr;
  }
  S->rows = rows;
  S->cols = cols;
  S->vals = vals;
  S->pointr = svd_work_longs(W, cols + 1, 1, "svdNewSMat: pointr");
  if (S->pointr) S->rowind = svd_work_longs(W, vals, 0, "svdNewSMat: rowind");
  if (S->rowind) S->value = svd_work_doubles(W, vals, 0, "svdNewSMat: value");
  if (!S->value) {
    svd_work_free_smat(W, S);
    return nullptr;
  }
  return S;
}

SMat svdNewSMat(int rows, int cols, int vals) {
  return new_smat(nullptr, rows, cols, vals);
}

void svd_work_free_smat(SVDWork W, SMat S) {
  if (!S) return;
  svd_work_release(W, S->pointr);
  svd_work_release(W, S->rowind);
  svd_work_release(W, S->value);
  free(S);
}

void svdFreeSMat(SMat S) {
  svd_work_free_smat(nullptr, S);
}

/* A dense matrix needs one row at least, since value[0] holds its block,
 * which comes from W, or from the heap where it is null. */
static DMat new_dmat(SVDWork W, long rows, long cols) {
  if (rows < 1) {
    errno = EINVAL;
    perror("svdNewDMat");
    return nullptr;
  }
  if (!size_fits(rows, "svdNewDMat") || !size_fits(cols, "svdNewDMat") ||
      !size_fits(rows * cols, "svdNewDMat"))
    return nullptr;
  DMat D = (DMat)malloc(sizeof(struct dmat));
  if (!D) {
    perror("svdNewDMat");
    return nullptr;
  }
  D->rows = rows;
  D->cols = cols;
  D->value = (double **)malloc(rows * sizeof(double *));
  if (!D->value) {
    free(D);
    return nullptr;
  }
  /* One element at least, so that an empty block is still a real one. */
  const long block = cols > 0 ? rows * cols : 1;
  D->value[0] = W ? svd_work_doubles(W, block, 1, "svdNewDMat")
                  : (double *)calloc((size_t)block, sizeof(double));
  if (!D->value[0]) {
    free(D->value);
    free(D);
    return nullptr;
  }
  for (long i = 1; i < rows; i++) D->value[i] = D->value[i - 1] + cols;
  return D;
}

DMat svdNewDMat(int rows, int cols) {
  return new_dmat(nullptr, rows, cols);
}

DMat svd_work_dmat(SVDWork W, long rows, long cols) {
  return new_dmat(W, rows, cols);
}

void svd_work_free_dmat(SVDWork W, DMat D) {
  if (!D) return;
  if (D->value) {
    svd_work_release(W, D->value[0]);
    free(D->value);
  }
  free(D);
}

void svdFreeDMat(DMat D) {
  svd_work_free_dmat(nullptr, D);
}

SVDRec svdNewSVDRec(void) {
  SVDRec R = (SVDRec)calloc(1, sizeof(struct svdrec));
  if (!R) perror("svdNewSVDRec");
  return R;
}

void svdFreeWorkSVDRec(SVDWork W, SVDRec R) {
  if (!R) return;
  svd_work_free_dmat(W, R->Ut);
  svd_work_release(W, R->S);
  svd_work_free_dmat(W, R->Vt);
  free(R);
}

void svdFreeSVDRec(SVDRec R) {
  svdFreeWorkSVDRec(nullptr, R);
}

/* Counting sort by row index: each column of the result lists its values
 * in increasing order of their column in A, so transposing twice sorts the
 * row indices within every column. */
SMat svd_work_transpose(SVDWork W, const SMat A) {
  SMat F = new_smat(W, A->cols, A->rows, A->vals);
  if (!F) return nullptr;
  for (long k = 0; k < A->vals; k++) F->pointr[A->rowind[k]]++;
  /* Counts become start positions held one place ahead. */
  if (A->rows > 0) {
    F->pointr[A->rows] = A->vals - F->pointr[A->rows - 1];
    for (long r = A->rows - 1; r > 0; r--)
      F->pointr[r] = F->pointr[r + 1] - F->pointr[r - 1];
    F->pointr[0] = 0;
  }
  for (long j = 0; j < A->cols; j++) {
    for (long k = A->pointr[j]; k < A->pointr[j + 1]; k++) {
      const long r = A->rowind[k];
      const long p = F->pointr[r + 1]++;
      F->rowind[p] = j;
      F->value[p] = A->value[k];
    }
  }
  return F;
}

SMat svdTransposeS(SMat A) {
  return svd_work_transpose(nullptr, A);
}

DMat svdTransposeD(DMat D) {
  DMat F = new_dmat(nullptr, D->cols, D->rows);
  if (!F) return nullptr;
  for (long i = 0; i < D->rows; i++)
    for (long j = 0; j < D->cols; j++) F->value[j][i] = D->value[i][j];
  return F;
}

/* A position stored twice keeps the later value; values are not summed. */
DMat svdConvertStoD(SMat S) {
  DMat D = new_dmat(nullptr, S->rows, S->cols);
  if (!D) {
    svd_error("svdConvertStoD: failed to allocate D");
    return nullptr;
  }
  long c = 0;
  for (long k = 0; k < S->vals; k++) {
    while (S->pointr[c + 1] <= k) c++;
    D->value[S->rowind[k]][c] = S->value[k];
  }
  return D;
}

/* Only entries unequal to 0.0 are stored: a NaN is, a negative zero is not. */
SMat svdConvertDtoS(DMat D) {
  long count = 0;
  for (long i = 0; i < D->rows; i++)
    for (long j = 0; j < D->cols; j++)
      if (D->value[i][j] != 0.0) count++;
  SMat S = new_smat(nullptr, D->rows, D->cols, count);
  if (!S) {
    svd_error("svdConvertDtoS: failed to allocate S");
    return nullptr;
  }
  long n = 0;
  for (long j = 0; j < D->cols; j++) {
    S->pointr[j] = n;
    for (long i = 0; i < D->rows; i++) {
      if (D->value[i][j] != 0.0) {
        S->rowind[n] = i;
        S->value[n] = D->value[i][j];
        n++;
      }
    }
  }
  S->pointr[S->cols] = S->vals;
  return S;
}
