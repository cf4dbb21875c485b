/* Eigenvalues of a dense symmetric matrix: Householder reduction to
 * tridiagonal form, then the implicit QL iteration of the solver. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "las2.h"
#include "svdlib.h"
#include "svdutil.h"

/* Reflects column k below the diagonal onto its first element and applies
 * the reflection to the trailing block from both sides; a holds the full
 * n x n matrix row-major, and only the trailing block is kept up to date.
 * u and p are scratch of n doubles.  Returns the new off-diagonal. */
static double reflect_column(long n, long k, double *a, double *u, double *p) {
  const long m = n - k - 1;
  double *const b = a + (k + 1) * n + (k + 1); /* trailing block, stride n */
  double scale = 0.0;
  for (long i = 0; i < m; i++) scale += fabs(a[(k + 1 + i) * n + k]);
  if (scale == 0.0) return 0.0;

  double h = 0.0;
  for (long i = 0; i < m; i++) {
    u[i] = a[(k + 1 + i) * n + k] / scale;
    h += u[i] * u[i];
  }
  const double g = -svd_fsign(sqrt(h), u[0]);
  h -= u[0] * g;
  u[0] -= g;

  /* p = B u / h, then q = p - (u.p / 2h) u, B = B - u q^T - q u^T. */
  double up = 0.0;
  for (long i = 0; i < m; i++) {
    p[i] = svd_ddot(m, b + i * n, 1, u, 1) / h;
    up += u[i] * p[i];
  }
  const double kk = up / (h + h);
  for (long i = 0; i < m; i++) p[i] -= kk * u[i];
  for (long i = 0; i < m; i++)
    for (long j = 0; j < m; j++) b[i * n + j] -= u[i] * p[j] + p[i] * u[j];
  return scale * g;
}

/* Reduces the symmetric matrix in a (destroyed) to the tridiagonal matrix
 * with diagonal d and off-diagonal e, e[i] coupling rows i-1 and i. */
static void tridiagonalise(long n, double *a, double *d, double *e, double *u, double *p) {
  for (long k = 0; k + 2 < n; k++) {
    d[k] = a[k * n + k];
    e[k + 1] = reflect_column(n, k, a, u, p);
  }
  if (n >= 2) {
    d[n - 2] = a[(n - 2) * n + (n - 2)];
    e[n - 1] = a[(n - 1) * n + (n - 2)];
  }
  d[n - 1] = a[(n - 1) * n + (n - 1)];
}

int svdSymEigenvalues(DMat A, double *w) {
  const long n = A->rows;
  if (n < 1 || A->cols != n) {
    svd_error("svdSymEigenvalues: the matrix must be square and not empty");
    return 0;
  }
  double *const a = svd_doubleArray(n * n, 0, "svdSymEigenvalues: a");
  double *const work = svd_doubleArray(4 * n, 1, "svdSymEigenvalues: work");
  int ok = 0;
  if (a && work) {
    double *const e = work, *const z = work + n, *const u = work + 2 * n, *const p = work + 3 * n;
    memcpy(a, A->value[0], (size_t)(n * n) * sizeof(double));
    tridiagonalise(n, a, w, e, u, p);
    ierr = 0;
    imtqlb(n, w, e, z);
    ok = ierr == 0;
    if (!ok) svd_error("svdSymEigenvalues: no convergence (ierr = %ld)", ierr);
  }
  free(a);
  free(work);
  return ok;
}
