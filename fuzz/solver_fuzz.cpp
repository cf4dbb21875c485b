// The Lanczos solver on small matrices loaded from a mutated sparse text
// file; the first byte asks for a number of triplets.  Every result is
// checked: values in non-increasing order, each at most the Frobenius norm,
// their squares summing to at most its square, and the rows of Ut and of Vt
// orthonormal.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "scratch.h"
#include "svdlib.h"

enum { MOST_SIDE = 24 };
static const double LARGEST_VALUE = 1e6;
static const double TOLERANCE = 1e-6;
static const double ORTHONORMAL_TOLERANCE = 1e-4;

static SMat load(const uint8_t *data, size_t size) {
  static const std::string name = scratch_path("flatrank-fuzz-solver");
  FILE *f = fopen(name.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  return svdLoadSparseMatrix(name.c_str(), SVD_FORMAT_SPARSE_TEXT);
}

// Small, finite and of moderate size: what the solver is asked to handle.
static bool fit_for_the_solver(SMat A) {
  if (A->rows < 1 || A->cols < 1 || A->rows > MOST_SIDE || A->cols > MOST_SIDE) return false;
  for (long k = 0; k < A->vals; k++)
    if (!isfinite(A->value[k]) || fabs(A->value[k]) > LARGEST_VALUE) return false;
  return true;
}

// A file may list a row twice in a column: the solver adds such values, so
// the norm is that of the summed entries.
static double squared_norm(SMat A) {
  double entry[MOST_SIDE][MOST_SIDE] = {};
  for (long j = 0; j < A->cols; j++)
    for (long k = A->pointr[j]; k < A->pointr[j + 1]; k++) entry[A->rowind[k]][j] += A->value[k];
  double sum = 0.0;
  for (long i = 0; i < A->rows; i++)
    for (long j = 0; j < A->cols; j++) sum += entry[i][j] * entry[i][j];
  return sum;
}

[[noreturn]] static void fault(const char *what, double got, double bound) {
  fprintf(stderr, "solver fault: %s (%.17g against %.17g)\n", what, got, bound);
  abort();
}

static void check_orthonormal(DMat M, int d, const char *what) {
  for (int i = 0; i < d; i++) {
    for (int j = 0; j <= i; j++) {
      double dot = 0.0;
      for (long c = 0; c < M->cols; c++) dot += M->value[i][c] * M->value[j][c];
      const double expected = i == j ? 1.0 : 0.0;
      if (fabs(dot - expected) > ORTHONORMAL_TOLERANCE) fault(what, dot, expected);
    }
  }
}

static void check_result(SMat A, SVDRec R) {
  const double norm2 = squared_norm(A);
  const double norm = sqrt(norm2);
  double sum = 0.0;
  for (int i = 0; i < R->d; i++) {
    if (i > 0 && R->S[i] > R->S[i - 1] * (1 + TOLERANCE) + TOLERANCE)
      fault("values increase", R->S[i], R->S[i - 1]);
    if (R->S[i] > norm * (1 + TOLERANCE) + TOLERANCE) fault("value above the norm", R->S[i], norm);
    sum += R->S[i] * R->S[i];
  }
  if (sum > norm2 * (1 + TOLERANCE) + TOLERANCE)
    fault("squares above the squared norm", sum, norm2);
  check_orthonormal(R->Ut, R->d, "Ut rows not orthonormal");
  check_orthonormal(R->Vt, R->d, "Vt rows not orthonormal");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  SVDVerbosity = 0;
  SMat A = load(data + 1, size - 1);
  if (!A) return 0;
  if (fit_for_the_solver(A)) {
    SVDRec R = svdLAS2A(A, data[0] % (MOST_SIDE + 1));
    if (R) check_result(A, R);
    svdFreeSVDRec(R);
  }
  svdFreeSMat(A);
  return 0;
}
