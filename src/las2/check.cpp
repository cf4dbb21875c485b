/* The solver's own check of a finished run: values that can be singular
 * values, orthonormal vectors, no leading value missed and values accurate
 * by their residuals. */
#include <math.h>
#include <stdlib.h>

#include "las2.h"
#include "svdutil.h"

/* Largest deviation of the first d rows of M from an orthonormal set that
 * still counts as rounding. */
static const double ORTHO_TOL = 1e-8;
/* Power steps of the estimate of what the found vectors leave, and the
 * most it may take to tell a leftover value from the last found one. */
static const long POWER_STEPS = 30;
static const long MAX_POWER_STEPS = 300;

static int rows_orthonormal(const DMat M, long d) {
  for (long i = 0; i < d; i++)
    for (long j = 0; j <= i; j++) {
      const double dot = svd_ddot(M->cols, M->value[i], 1, M->value[j], 1);
      const double target = i == j ? 1.0 : 0.0;
      if (!(fabs(dot - target) <= ORTHO_TOL)) return 0; /* NaN fails too */
    }
  return 1;
}

double squared_norm(const SMat A) {
  double sum = 0.0;
  for (long i = 0; i < A->vals; i++) sum += A->value[i] * A->value[i];
  return sum;
}

/* Finite, non-negative, non-increasing to rounding, none above the norm and
 * their squares together not above the squared norm. */
static int values_possible(const SVDRec R, double norm2) {
  const double slack = 1e-12 * norm2;
  double sum = 0.0;
  for (long j = 0; j < R->d; j++) {
    const double s = R->S[j];
    if (!(s >= 0.0 && s * s <= norm2 + slack)) return 0; /* NaN fails too */
    if (j > 0 && s > R->S[j - 1] + 1e-12 * R->S[0]) return 0;
    sum += s * s;
  }
  return sum <= norm2 + slack;
}

/* x loses its parts along the rows of Vt, twice, so that what rounding
 * left of them the first time goes too. */
static void project_out(const SVDRec R, double *x, long n) {
  for (int pass = 0; pass < 2; pass++)
    for (long j = 0; j < R->d; j++)
      svd_daxpy(n, -svd_ddot(n, R->Vt->value[j], 1, x, 1), R->Vt->value[j], 1, x, 1);
}

/* The largest eigenvalue of A^T A on the complement of the found right
 * vectors, estimated from below by power steps from a fixed pseudo-random
 * start: a leading value the run missed lives there.  *spread gets the
 * residual of the last step, how far the steps still were from an
 * eigenvector; the steps go on while that leaves the estimate within
 * reach of last2.  -1 when memory runs out. */
static double leftover_estimate(const SMat A, const SVDRec R, double last2, double *spread) {
  const long n = A->cols;
  double *x = svd_doubleArray(n, 0, "solve check: x");
  double *y = svd_doubleArray(n, 0, "solve check: y");
  double *temp = svd_doubleArray(A->rows, 0, "solve check: temp");
  double estimate = -1.0;
  if (x && y && temp) {
    long seed = 918273645;
    for (long i = 0; i < n; i++) x[i] = svd_random2(&seed);
    project_out(R, x, n);
    estimate = 0.0;
    for (long step = 0; step < POWER_STEPS ||
                        (step < MAX_POWER_STEPS && estimate < last2 && estimate + *spread >= last2);
         step++) {
      const double xx = svd_ddot(n, x, 1, x, 1);
      if (xx == 0.0) break;
      svd_dscal(n, 1.0 / sqrt(xx), x, 1);
      svd_opb(A, x, y, temp);
      project_out(R, y, n);
      estimate = svd_ddot(n, x, 1, y, 1);
      /* y - estimate x is orthogonal to the unit x. */
      *spread = sqrt(svd_dmax(0.0, svd_ddot(n, y, 1, y, 1) - estimate * estimate));
      double *const t = x;
      x = y;
      y = t;
    }
  }
  free(x);
  free(y);
  free(temp);
  return estimate;
}

/* Residual of triplet j: |A^T A v - s^2 v| / |v|; y and temp are scratch
 * of cols and rows doubles. */
static double residual(const SMat A, const SVDRec R, long j, double *y, double *temp) {
  const double *v = R->Vt->value[j];
  const double s2 = R->S[j] * R->S[j];
  svd_opb(A, v, y, temp);
  svd_daxpy(A->cols, -s2, v, 1, y, 1);
  return sqrt(svd_ddot(A->cols, y, 1, y, 1) / svd_ddot(A->cols, v, 1, v, 1));
}

/* Distance of the square of value j from the other found squares and from
 * the largest one left (at most left); 0 for a repeated value. */
static double spectral_gap(const SVDRec R, long j, double left) {
  const double s2 = R->S[j] * R->S[j];
  double gap = s2 - left;
  for (long i = 0; i < R->d; i++)
    if (i != j) gap = svd_dmin(gap, fabs(s2 - R->S[i] * R->S[i]));
  return gap;
}

/* Each squared value is within its residual r of an exact one, and within
 * r^2 / gap where the gap is known: together those errors must stay below
 * 1e-13 of the squared norm. */
static int values_accurate(const SMat A, const SVDRec R, double norm2, double left) {
  double *y = svd_doubleArray(A->cols, 0, "solve check: y");
  double *temp = svd_doubleArray(A->rows, 0, "solve check: temp");
  double error = 0.0;
  for (long j = 0; y && temp && j < R->d; j++) {
    const double r = residual(A, R, j, y, temp);
    const double gap = spectral_gap(R, j, left);
    error += gap > 0.0 ? svd_dmin(r, r * r / gap) : r;
  }
  const int ok = y && temp && error <= 1e-13 * norm2;
  free(y);
  free(temp);
  return ok;
}

long check_solve(const SMat A, const SVDRec R, long wanted) {
  if (!R->S || !R->Ut || !R->Vt || R->d < 1) return SOLVE_BROKEN;
  const double norm2 = squared_norm(A);
  if (!values_possible(R, norm2)) return SOLVE_BROKEN;
  if (!rows_orthonormal(R->Ut, R->d) || !rows_orthonormal(R->Vt, R->d)) return SOLVE_BROKEN;
  double sum = 0.0;
  for (long j = 0; j < R->d; j++) sum += R->S[j] * R->S[j];
  const double last2 = R->S[R->d - 1] * R->S[R->d - 1];
  /* Every value the run missed is at most what the found ones leave of the
   * squared norm; beyond the matrix's true rank that rest is always larger
   * than the last square, so the complement is estimated instead. */
  double left = norm2 - sum, spread = 0.0;
  if (R->d < wanted || left > last2) {
    left = leftover_estimate(A, R, last2, &spread);
    if (left < 0.0) return SOLVE_DOUBTFUL;
    if (R->d < wanted ? left > 1e-24 * norm2 : left >= last2) return SOLVE_DOUBTFUL;
  }
  /* A leftover value the power steps had not resolved may lie up to their
   * last residual above the estimate: the gap to the last found value is
   * taken no wider than that allows, so that a near-tie across the last
   * wanted place (the run returning the next value, or a mixture of the
   * two, in its stead) is not passed on a gap that is not there. */
  return values_accurate(A, R, norm2, left + spread) ? SOLVE_CHECKED : SOLVE_DOUBTFUL;
}
