/* Sparse and dense matrix records and the SVD result record: creation,
 * release, transposition and conversion. */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "svdlib.h"
#include "svdutil.h"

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

static SMat new_smat(long rows, long cols, long vals) {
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
  S->pointr = svd_longArray(cols + 1, 1, "svdNewSMat: pointr");
  if (S->pointr) S->rowind = svd_longArray(vals, 0, "svdNewSMat: rowind");
  if (S->rowind) S->value = svd_doubleArray(vals, 0, "svdNewSMat: value");
  if (!S->value) {
    svdFreeSMat(S);
    return nullptr;
  }
  return S;
}

SMat svdNewSMat(int rows, int cols, int vals) {
  return new_smat(rows, cols, vals);
}

void svdFreeSMat(SMat S) {
  if (!S) return;
  free(S->pointr);
  free(S->rowind);
  free(S->value);
  free(S);
}

/* A dense matrix needs one row at least, since value[0] holds its block. */
static DMat new_dmat(long rows, long cols) {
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
  D->value[0] = (double *)calloc(cols > 0 ? rows * cols : 1, sizeof(double));
  if (!D->value[0]) {
    free(D->value);
    free(D);
    return nullptr;
  }
  for (long i = 1; i < rows; i++) D->value[i] = D->value[i - 1] + cols;
  return D;
}

DMat svdNewDMat(int rows, int cols) {
  return new_dmat(rows, cols);
}

void svdFreeDMat(DMat D) {
  if (!D) return;
  if (D->value) {
    free(D->value[0]);
    free(D->value);
  }
  free(D);
}

SVDRec svdNewSVDRec(void) {
  SVDRec R = (SVDRec)calloc(1, sizeof(struct svdrec));
  if (!R) perror("svdNewSVDRec");
  return R;
}

void svdFreeSVDRec(SVDRec R) {
  if (!R) return;
  svdFreeDMat(R->Ut);
  free(R->S);
  svdFreeDMat(R->Vt);
  free(R);
}

/* Counting sort by row index: each column of the result lists its values
 * in increasing order of their column in A, so transposing twice sorts the
 * row indices within every column. */
SMat svdTransposeS(SMat A) {
  SMat F = new_smat(A->cols, A->rows, A->vals);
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

DMat svdTransposeD(DMat D) {
  DMat F = new_dmat(D->cols, D->rows);
  if (!F) return nullptr;
  for (long i = 0; i < D->rows; i++)
    for (long j = 0; j < D->cols; j++) F->value[j][i] = D->value[i][j];
  return F;
}

/* A position stored twice keeps the later value; values are not summed. */
DMat svdConvertStoD(SMat S) {
  DMat D = new_dmat(S->rows, S->cols);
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
  SMat S = new_smat(D->rows, D->cols, count);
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
