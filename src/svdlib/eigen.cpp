/* Eigenvalues of a dense symmetric matrix: Householder reduction to
 * tridiagonal form, then bisection on Sturm counts; the eigenvectors too by
 * accumulating the reflections for the implicit QL iteration. */
#include <float.h>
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
  /* Row k right of the diagonal is no longer read: it keeps the reflection
   * for whoever accumulates them. */
  for (long i = 0; i < m; i++) a[k * n + k + 1 + i] = u[i];
  a[k * n + k] = h;
  return scale * g;
}

/* Reduces the symmetric matrix in a (destroyed) to the tridiagonal matrix
 * with diagonal d and off-diagonal e, e[i] coupling rows i-1 and i. */
static void tridiagonalise(long n, double *a, double *d, double *e, double *u, double *p) {
  for (long k = 0; k + 2 < n; k++) {
    d[k] = a[k * n + k];
    e[k + 1] = reflect_column(n, k, a, u, p);
    if (e[k + 1] == 0.0) a[k * n + k] = 0.0; /* no reflection */
  }
  if (n >= 2) {
    d[n - 2] = a[(n - 2) * n + (n - 2)];
    e[n - 1] = a[(n - 1) * n + (n - 2)];
  }
  d[n - 1] = a[(n - 1) * n + (n - 1)];
}

/* Number of eigenvalues of T below x (Sturm count): the negative pivots of
 * the LDL^T factorisation of T - x I.  A pivot too small to divide by is
 * replaced by -pivmin, which keeps the count monotone in x. */
static long count_below(long n, const double *d, const double *e2, double pivmin, double x) {
  long count = 0;
  double q = d[0] - x;
  for (long i = 0;;) {
    if (fabs(q) < pivmin) q = -pivmin;
    if (q < 0.0) count++;
    if (++i == n) return count;
    q = d[i] - x - e2[i] / q;
  }
}

/* Eigenvalue number j (0 = smallest) of T by bisection of [lo, hi], which
 * holds the whole spectrum, down to a width of abstol or to the resolution
 * of the arithmetic. */
static double bisect(long n, const double *d, const double *e2, double pivmin, double abstol,
                     long j, double lo, double hi) {
  for (;;) {
    const double mid = 0.5 * (lo + hi);
    if (hi - lo <= abstol || mid <= lo || mid >= hi) return mid;
    if (count_below(n, d, e2, pivmin, mid) > j)
      hi = mid;
    else
      lo = mid;
  }
}

/* The k largest eigenvalues of T, largest first, by Sturm bisection: it
 * cannot fail to converge, and its absolute accuracy, a few eps times the
 * norm of T, is that of the reduction itself.  e2 receives e squared. */
static void largest_eigenvalues(long n, const double *d, const double *e, long k, double *w,
                                double *e2) {
  double lo = d[0], hi = d[0], emax2 = 0.0;
  for (long i = 0; i < n; i++) {
    const double radius = (i > 0 ? fabs(e[i]) : 0.0) + (i + 1 < n ? fabs(e[i + 1]) : 0.0);
    if (d[i] - radius < lo) lo = d[i] - radius;
    if (d[i] + radius > hi) hi = d[i] + radius;
    e2[i] = i > 0 ? e[i] * e[i] : 0.0;
    if (e2[i] > emax2) emax2 = e2[i];
  }
  const double pivmin = DBL_MIN * (emax2 > 1.0 ? emax2 : 1.0);
  const double norm = fabs(lo) > fabs(hi) ? fabs(lo) : fabs(hi);
  const double abstol = DBL_EPSILON * norm + pivmin;
  lo -= 2.0 * abstol;
  hi += 2.0 * abstol;
  for (long j = 0; j < k; j++) w[j] = bisect(n, d, e2, pivmin, abstol, n - 1 - j, lo, hi);
}

int svdSymEigenvalues(DMat A, long k, double *w) {
  const long n = A->rows;
  if (n < 1 || A->cols != n || k < 0 || k > n) {
    svd_error("svdSymEigenvalues: the matrix must be square and not empty, and 0 <= k <= rows");
    return 0;
  }
  double *const a = svd_doubleArray(n * n, 0, "svdSymEigenvalues: a");
  double *const work = svd_doubleArray(5 * n, 1, "svdSymEigenvalues: work");
  if (a && work) {
    double *const d = work, *const e = work + n, *const e2 = work + 2 * n;
    double *const u = work + 3 * n, *const p = work + 4 * n;
    memcpy(a, A->value[0], (size_t)(n * n) * sizeof(double));
    tridiagonalise(n, a, d, e, u, p);
    largest_eigenvalues(n, d, e, k, w, e2);
  }
  free(a);
  free(work);
  return a && work;
}

/* Z = H_0 H_1 ... H_{n-3}, the product of the reflections that
 * tridiagonalise left in the rows of a (h on the diagonal, 0 for none),
 * applied to the identity from the last one back. */
static void accumulate_reflections(long n, const double *a, double *z) {
  memset(z, 0, (size_t)(n * n) * sizeof(double));
  for (long i = 0; i < n; i++) z[i * n + i] = 1.0;
  for (long k = n - 3; k >= 0; k--) {
    const double h = a[k * n + k];
    if (h == 0.0) continue;
    const double *const u = a + k * n + k + 1;
    const long m = n - k - 1;
    for (long c = k + 1; c < n; c++) {
      double dot = 0.0;
      for (long i = 0; i < m; i++) dot += u[i] * z[(k + 1 + i) * n + c];
      const double f = dot / h;
      for (long i = 0; i < m; i++) z[(k + 1 + i) * n + c] -= f * u[i];
    }
  }
}

int svdSymEigenvectors(DMat A, double *w, DMat Z) {
  const long n = A->rows;
  if (n < 1 || A->cols != n || Z->rows != n || Z->cols != n) {
    svd_error("svdSymEigenvectors: the matrices must be square, of one size and not empty");
    return 0;
  }
  double *const a = svd_doubleArray(n * n, 0, "svdSymEigenvectors: a");
  double *const work = svd_doubleArray(3 * n, 1, "svdSymEigenvectors: work");
  int ok = a && work;
  if (ok) {
    double *const e = work, *const u = work + n, *const p = work + 2 * n;
    memcpy(a, A->value[0], (size_t)(n * n) * sizeof(double));
    tridiagonalise(n, a, w, e, u, p);
    accumulate_reflections(n, a, Z->value[0]);
    ierr = 0;
    /* imtql2 wants the coupling of rows i-1 and i in e[i], as made here. */
    imtql2(n, n, w, e, Z->value[0]);
    ok = ierr == 0;
  }
  free(a);
  free(work);
  return ok;
}
