/* The Lanczos run is capped at min(rows, cols) steps, and on small
 * flattening matrices that cap can leave it without converged values, with
 * a ghost copy of a converged one, or with a vector of tiny norm standing
 * for a value it never found.  Every solve is therefore checked; one that
 * fails is replaced by an exact dense computation. */
#include "verify.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "svdutil.h"

int num_unverified = 0;
int num_exact_scores = 0;

static const double ORTHO_TOL = 1e-4;

/* Whether the first d rows of M are orthonormal to within ORTHO_TOL. */
static int rows_orthonormal(const DMat M, long d) {
  for (long i = 0; i < d; i++)
    for (long j = 0; j <= i; j++) {
      const double dot = svd_ddot(M->cols, M->value[i], 1, M->value[j], 1);
      const double target = i == j ? 1.0 : 0.0;
      if (!(fabs(dot - target) <= ORTHO_TOL)) return 0; /* NaN fails too */
    }
  return 1;
}

/* Sum of the squares of the stored values of A: the squared norm of A and
 * the sum of all its squared singular values. */
static double squared_norm(const SMat A) {
  double sum = 0.0;
  for (long i = 0; i < A->vals; i++) sum += A->value[i] * A->value[i];
  return sum;
}

/* Sum of the squares of the first min(count, d) singular values of R. */
static double sum_of_squares(const SVDRec R, long count) {
  double sum = 0.0;
  for (long j = 0; j < count && j < R->d; j++) sum += R->S[j] * R->S[j];
  return sum;
}

/* Orthonormal singular vectors make the values genuine, but a run can
 * converge on smaller values and miss a leading one (a copy of a repeated
 * value, typically).  Every value it missed is at most rest, what the found
 * ones leave of the squared norm; when rest is no larger than the smallest
 * found square, none can outrank it. */
static int leading_values_found(const SVDRec R, long k, double rest) {
  return rest <= R->S[k - 1] * R->S[k - 1];
}

/* Residual of triplet j: |A^T A v - s^2 v| / |v|.  y and temp are
 * scratch of cols and rows doubles. */
static double residual(const SMat A, const SVDRec R, long j, double *y, double *temp) {
  const double *v = R->Vt->value[j];
  const double s2 = R->S[j] * R->S[j];
  svd_opb(A, v, y, temp);
  svd_daxpy(A->cols, -s2, v, 1, y, 1);
  return sqrt(svd_ddot(A->cols, y, 1, y, 1) / svd_ddot(A->cols, v, 1, v, 1));
}

/* Distance of the square of value j from the other found squares and from
 * the largest square the run may have missed (at most rest); 0 for a
 * repeated value. */
static double spectral_gap(const SVDRec R, long j, long k, double rest) {
  const double s2 = R->S[j] * R->S[j];
  double gap = s2 - rest;
  for (long i = 0; i < k; i++)
    if (i != j) gap = svd_dmin(gap, fabs(s2 - R->S[i] * R->S[i]));
  return gap;
}

/* A value accepted before it had converged, or a vector whose norm is off,
 * is genuine but inexact.  Each squared value is within its residual r of
 * an exact one, and within r^2 / gap where the gap is known: together
 * those errors must stay below 1e-13 of the squared norm, so that the
 * score's square is exact to that.  Converged values pass by far. */
static int values_accurate(const SMat A, const SVDRec R, long k, double norm2, double rest) {
  double *y = svd_doubleArray(A->cols, 0, "solve check: y");
  double *temp = svd_doubleArray(A->rows, 0, "solve check: temp");
  if (!y || !temp) {
    free(y);
    free(temp);
    return 0; /* the exact path decides */
  }
  double error = 0.0;
  for (long j = 0; j < k; j++) {
    const double r = residual(A, R, j, y, temp);
    const double gap = spectral_gap(R, j, k, rest);
    error += gap > 0.0 ? svd_dmin(r, r * r / gap) : r;
  }
  free(y);
  free(temp);
  return error <= 1e-13 * norm2;
}

int vectors_orthonormal(const SVDRec R, long k) {
  return R->d >= k && R->Ut && R->Vt && rows_orthonormal(R->Ut, R->d) &&
         rows_orthonormal(R->Vt, R->d);
}

int solve_is_trusted(const SMat A, const SVDRec R, long k) {
  if (!vectors_orthonormal(R, k)) return 0;
  const double norm2 = squared_norm(A);
  const double rest = norm2 - sum_of_squares(R, k);
  return leading_values_found(R, k, rest) && values_accurate(A, R, k, norm2, rest);
}

/* G = sum over the columns b of B of b b^T. */
static void add_column_products(const SMat B, DMat G) {
  for (long c = 0; c < B->cols; c++)
    for (long p = B->pointr[c]; p < B->pointr[c + 1]; p++)
      for (long q = B->pointr[c]; q < B->pointr[c + 1]; q++)
        G->value[B->rowind[p]][B->rowind[q]] += B->value[p] * B->value[q];
}

DMat gram_matrix(const SMat A) {
  const int transpose = A->rows > A->cols;
  SMat B = transpose ? svdTransposeS(A) : A;
  if (!B) return NULL;
  DMat G = svdNewDMat((int)B->rows, (int)B->rows);
  if (G) add_column_products(B, G);
  if (transpose) svdFreeSMat(B);
  return G;
}

int exact_sum_of_squares(const SMat A, long k, double *sum) {
  DMat G = gram_matrix(A);
  if (!G) return 0;
  double *w = svd_doubleArray(k, 0, "exact_sum_of_squares: w");
  const int ok = w && svdSymEigenvalues(G, k, w);
  if (ok) {
    double s = 0.0;
    for (long i = 0; i < k; i++) s += w[i] > 0.0 ? w[i] : 0.0;
    *sum = s;
  }
  free(w);
  svdFreeDMat(G);
  return ok;
}

int trusted_sum_of_squares(const SMat A, const SVDRec R, int rank, double *sum) {
  const long m = A->rows < A->cols ? A->rows : A->cols;
  const long k = rank < m ? rank : m;
  /* A single row or column has no Lanczos pass to analyse: the solver
   * finds nothing and the score stays 1. */
  *sum = sum_of_squares(R, rank);
  if (rank < 1 || m < 2) return 1;
  /* A large matrix leaves the run room for every step it wants, and there
   * the bounds of the full check, which know nothing of the thousands of
   * small values beyond the k-th, are too coarse to tell: only missing or
   * broken vectors count as unverified. */
  if (m > EXACT_MAX_DIM) {
    if (!vectors_orthonormal(R, k)) num_unverified++;
    return 1;
  }
  if (solve_is_trusted(A, R, k)) return 1;
  num_exact_scores++;
  return exact_sum_of_squares(A, k, sum);
}

void report_unverified_scores(void) {
  if (num_unverified > 0)
    printf(" Warning: %d %s on an SVD that could not be verified"
           " (flattening matrix larger than %d x %d).\n",
           num_unverified, num_unverified == 1 ? "score rests" : "scores rest", EXACT_MAX_DIM,
           EXACT_MAX_DIM);
}
