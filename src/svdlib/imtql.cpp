/* Eigenvalues of a symmetric tridiagonal matrix by the implicit QL method
 * with shifts: svd_imtqlb carries the first component of every eigenvector,
 * svd_imtql2 the whole eigenvectors.
 *
 * This is the iteration of the Lanczos solver (the Ritz values of its T
 * and their vectors) and of the eigenvectors of dense matrices.  The dense
 * eigenvalues alone have an iteration of their own in eigen.cpp: it splits
 * the matrix where a coupling is small beside the norm of the whole matrix
 * rather than beside its two neighbours, and takes plain square roots.
 * Neither can serve the other bit for bit, and the solver's results, the
 * scores among them, are fixed by the order of this one's operations. */
#include <math.h>

#include "svdutil.h"
#include "tridiagonal.h"

#define MAX_SWEEPS 30

/* First m >= l at which the matrix splits: e[m] adds nothing to its
 * neighbouring diagonal elements, or the end of the matrix. */
static long split_point(long n, long l, const double *d, const double *e) {
  long m;
  for (m = l; m < n - 1; m++) {
    const double t = fabs(d[m]) + fabs(d[m + 1]);
    if (t + fabs(e[m]) == t) break;
  }
  return m;
}

/* Applies the plane rotation (c, s) to columns i and i + 1 of the nm rows
 * of z, each of n elements. */
static void rotate_columns(long nm, long n, long i, double c, double s,
                           double *z) {
  long k;
  for (k = 0; k < nm; k++) {
    double *const row = z + k * n;
    const double f = row[i + 1];
    row[i + 1] = s * row[i] + c * f;
    row[i] = c * row[i] - s * f;
  }
}

/* One QL sweep over rows l ... m with an implicit shift. */
static void ql_sweep(long nm, long n, long l, long m, double *d, double *e,
                     double *z) {
  double p = d[l], g, r, s, c, f, b;
  long i;

  g = (d[l + 1] - p) / (2.0 * e[l]);
  r = svd_pythag(g, 1.0);
  g = d[m] - p + e[l] / (g + svd_fsign(r, g));
  s = 1.0;
  c = 1.0;
  p = 0.0;
  for (i = m - 1; i >= l; i--) {
    f = s * e[i];
    b = c * e[i];
    r = svd_pythag(f, g);
    e[i + 1] = r;
    if (r == 0.0) {
      /* Underflow: the matrix splits here; recover and start again. */
      d[i + 1] -= p;
      e[m] = 0.0;
      return;
    }
    s = f / r;
    c = g / r;
    g = d[i + 1] - p;
    r = (d[i] - g) * s + 2.0 * c * b;
    p = s * r;
    d[i + 1] = g + p;
    g = c * r - b;
    rotate_columns(nm, n, i, c, s, z);
  }
  d[l] -= p;
  e[l] = g;
  e[m] = 0.0;
}

/* Moves the newly converged d[l] (with z[l]) down into the ascending
 * d[0 ... l-1]; a value equal to one already placed goes after it. */
static void insert_converged(long l, double *d, double *z) {
  const double p = d[l], f = z[l];
  long i;
  for (i = l; i >= 1 && p < d[i - 1]; i--) {
    d[i] = d[i - 1];
    z[i] = z[i - 1];
  }
  d[i] = p;
  z[i] = f;
}

/* Selection sort of the eigenvalues, exchanging whole columns of z. */
static void sort_with_columns(long nm, long n, double *d, double *z) {
  long i, j, k, r;
  for (i = 0; i < n - 1; i++) {
    k = i;
    for (j = i + 1; j < n; j++)
      if (d[j] < d[k]) k = j;
    if (k != i) {
      const double p = d[k];
      d[k] = d[i];
      d[i] = p;
      for (r = 0; r < nm; r++) {
        const double t = z[r * n + i];
        z[r * n + i] = z[r * n + k];
        z[r * n + k] = t;
      }
    }
  }
}

/* The iteration shared by both solvers; z has nm rows of n.  With
 * sort_each the eigenvalues are ordered as they converge (z is one row),
 * otherwise once at the end.  Returns 0 or the eigenvalue that failed. */
static long implicit_ql(long nm, long n, double *d, double *e, double *z,
                        char sort_each) {
  long i, l, m, sweeps;

  for (i = 1; i < n; i++) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  for (l = 0; l < n; l++) {
    sweeps = 0;
    while ((m = split_point(n, l, d, e)) != l) {
      if (sweeps == MAX_SWEEPS) return l != 0 ? l : IERR_FIRST_EIGENVALUE;
      sweeps++;
      ql_sweep(nm, n, l, m, d, e, z);
    }
    if (sort_each) insert_converged(l, d, z);
  }
  if (!sort_each) sort_with_columns(nm, n, d, z);
  return 0;
}

long svd_imtqlb(long n, double *d, double *e, double *z) {
  long i;
  if (n == 1) return 0;
  z[0] = 1.0;
  for (i = 1; i < n; i++) z[i] = 0.0;
  return implicit_ql(1, n, d, e, z, 1);
}

long svd_imtql2(long nm, long n, double *d, double *e, double *z) {
  if (n == 1) return 0;
  return implicit_ql(nm, n, d, e, z, 0);
}
