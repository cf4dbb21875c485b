/* Eigenvalues of a dense symmetric matrix: Householder reduction to
 * tridiagonal form, then bisection on Sturm counts, or, for many small
 * matrices, the implicit QL method; the eigenvectors too by accumulating
 * the reflections for the implicit QL iteration. */
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "svdlib.h"
#include "svdutil.h"
#include "tridiagonal.h"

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

/* All eigenvalues of T (diagonal d, couplings c[i] between rows i and
 * i + 1, both destroyed) into d, unordered, by the implicit QL method with
 * Wilkinson shifts, to an absolute accuracy of a few eps times the norm
 * of T, as the bisection's.  Not imtql.cpp's iteration, which the solver
 * and the eigenvectors use: that one splits T only where a coupling is
 * negligible beside its two neighbours, which resolves small values to
 * their own relative accuracy at the cost of sweeps that the check's
 * bounds, which want the largest value alone, would throw away.  The entries are bounded (frequencies), so the plain
 * square root of a sum of squares cannot overflow.  Returns 0 when a
 * value does not converge in 60 sweeps. */
static int ql_eigenvalues(long n, double *d, double *c) {
  c[n - 1] = 0.0;
  /* A coupling below eps times the norm of T moves no value by more than
   * the reduction's own error, so it splits the matrix: small values then
   * need no sweeps for relative accuracy that nobody uses. */
  double norm = 0.0;
  for (long i = 0; i < n; i++)
    norm = fmax(norm, fabs(d[i]) + fabs(c[i]) + (i ? fabs(c[i - 1]) : 0.0));
  const double tiny = DBL_EPSILON * norm;
  for (long l = 0; l < n; l++) {
    for (int sweep = 0;; sweep++) {
      long m = l;
      for (; m + 1 < n; m++)
        if (fabs(c[m]) <= tiny) break;
      if (m == l) break;
      if (sweep == 60) return 0;
      double g = (d[l + 1] - d[l]) / (2.0 * c[l]);
      double r = sqrt(g * g + 1.0);
      g = d[m] - d[l] + c[l] / (g + (g >= 0.0 ? r : -r));
      double s = 1.0, cs = 1.0, p = 0.0;
      long i = m - 1;
      for (; i >= l; i--) {
        const double f = s * c[i], b = cs * c[i];
        r = sqrt(f * f + g * g);
        c[i + 1] = r;
        if (r == 0.0) break;
        s = f / r;
        cs = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2.0 * cs * b;
        p = s * r;
        d[i + 1] = g + p;
        g = cs * r - b;
      }
      if (i >= l) { /* underflow: the matrix splits at i + 1 */
        d[i + 1] -= p;
        c[m] = 0.0;
        continue;
      }
      d[l] -= p;
      c[l] = g;
      c[m] = 0.0;
    }
  }
  return 1;
}

/* The k largest of the n values v, largest first, into w. */
static void largest_of(long n, double *v, long k, double *w) {
  for (long i = 1; i < n; i++)
    for (long j = i; j > 0 && v[j] > v[j - 1]; j--) {
      const double t = v[j];
      v[j] = v[j - 1];
      v[j - 1] = t;
    }
  for (long j = 0; j < k; j++) w[j] = v[j];
}

void svdSymEigenvaluesSmall(long n, double *a, long k, double *w, double *work) {
  double *const d = work, *const e = work + n, *const e2 = work + 2 * n;
  double *const u = work + 3 * n, *const p = work + 4 * n;
  double *const qd = work + 5 * n, *const qc = work + 6 * n;
  tridiagonalise(n, a, d, e, u, p);
  for (long i = 0; i < n; i++) {
    qd[i] = d[i];
    qc[i] = i + 1 < n ? e[i + 1] : 0.0;
  }
  if (ql_eigenvalues(n, qd, qc))
    largest_of(n, qd, k, w);
  else
    largest_eigenvalues(n, d, e, k, w, e2);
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

/* The eigenvalues of the tridiagonal matrix (diagonal d, coupling of rows
 * i-1 and i in e[i], as svd_imtql2 wants them) into d, ascending, and its
 * eigenvectors, taken back through the reflections left in a, into the
 * columns of z; the QL iteration works on the matrix plus shift times the
 * identity.  Returns 0 where the iteration does not converge. */
static int ql_with_vectors(long n, const double *a, double shift, double *d, double *e, double *z) {
  accumulate_reflections(n, a, z);
  for (long i = 0; i < n; i++) d[i] += shift;
  const long status = svd_imtql2(n, n, d, e, z);
  for (long i = 0; i < n; i++) d[i] -= shift;
  return status == 0;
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
    double *const e = work, *const d0 = work + n, *const e0 = work + 2 * n;
    memcpy(a, A->value[0], (size_t)(n * n) * sizeof(double));
    tridiagonalise(n, a, w, e, d0, e0);
    memcpy(d0, w, (size_t)n * sizeof(double));
    memcpy(e0, e, (size_t)n * sizeof(double));
    ok = ql_with_vectors(n, a, 0.0, w, e, Z->value[0]);
    /* The iteration can stall on a cluster of values tiny beside the
     * largest (a rank-deficient Gram matrix), since a coupling counts as
     * negligible only beside its neighbouring diagonal elements.  Shifted
     * clear of zero, the matrix has the same eigenvectors, and such a
     * coupling is negligible at its scale. */
    if (!ok) {
      double radius = 0.0;
      for (long i = 0; i < n; i++)
        radius = svd_dmax(radius, fabs(d0[i]) + fabs(e0[i]) + (i + 1 < n ? fabs(e0[i + 1]) : 0.0));
      memcpy(w, d0, (size_t)n * sizeof(double));
      memcpy(e, e0, (size_t)n * sizeof(double));
      ok = ql_with_vectors(n, a, 2.0 * radius, w, e, Z->value[0]);
    }
  }
  free(a);
  free(work);
  return ok;
}
