/* Level-1 vector kernels, scalar helpers and the two sparse operators.
 *
 * The solver's results depend on these routines to the last bit, so each
 * one performs its arithmetic in one fixed order: unit strides walk the
 * arrays from element 0, other strides start from the far end of the
 * storage when negative and step by their own stride. */
#include <cmath>

#include "svdutil.h"

SVD_THREAD_LOCAL long SVDCount[1];

void svdResetCounters(void) {
  SVDCount[0] = 0;
}

/* Address of element 0 of a strided vector: a negative stride walks the
 * storage from its far end. */
static long start_offset(long n, long inc) {
  return inc < 0 ? (1 - n) * inc : 0;
}

void svd_dcopy(long n, const double *dx, long incx, double *dy, long incy) {
  if (n <= 0 || incx == 0 || incy == 0) return;
  if (incx == 1 && incy == 1) {
    for (long i = 0; i < n; i++) dy[i] = dx[i];
    return;
  }
  dx += start_offset(n, incx);
  dy += start_offset(n, incy);
  for (long i = 0; i < n; i++) {
    *dy = *dx;
    dx += incx;
    dy += incy;
  }
}

void svd_daxpy(long n, double da, const double *dx, long incx, double *dy, long incy) {
  if (n <= 0 || incx == 0 || incy == 0 || da == 0.0) return;
  if (incx == 1 && incy == 1) {
    for (long i = 0; i < n; i++) dy[i] = dy[i] + da * dx[i];
    return;
  }
  dx += start_offset(n, incx);
  dy += start_offset(n, incy);
  for (long i = 0; i < n; i++) {
    *dy = *dy + da * *dx;
    dx += incx;
    dy += incy;
  }
}

/* y = a x.  Unlike daxpy there is no shortcut for a = 0: the products are
 * written, so y always ends up holding a x. */
void svd_datx(long n, double da, const double *dx, long incx, double *dy, long incy) {
  if (n <= 0 || incx == 0 || incy == 0) return;
  if (incx == 1 && incy == 1) {
    for (long i = 0; i < n; i++) dy[i] = da * dx[i];
    return;
  }
  dx += start_offset(n, incx);
  dy += start_offset(n, incy);
  for (long i = 0; i < n; i++) {
    *dy = da * *dx;
    dx += incx;
    dy += incy;
  }
}

double svd_ddot(long n, const double *dx, long incx, const double *dy, long incy) {
  double dot = 0.0;
  if (n <= 0 || incx == 0 || incy == 0) return dot;
  if (incx == 1 && incy == 1) {
    for (long i = 0; i < n; i++) dot += dx[i] * dy[i];
    return dot;
  }
  dx += start_offset(n, incx);
  dy += start_offset(n, incy);
  for (long i = 0; i < n; i++) {
    dot += *dx * *dy;
    dx += incx;
    dy += incy;
  }
  return dot;
}

void svd_dscal(long n, double da, double *dx, long incx) {
  if (n <= 0 || incx == 0) return;
  dx += start_offset(n, incx);
  for (long i = 0; i < n; i++) {
    *dx = *dx * da;
    dx += incx;
  }
}

void svd_dswap(long n, double *dx, long incx, double *dy, long incy) {
  if (n <= 0 || incx == 0 || incy == 0) return;
  if (incx == 1 && incy == 1) {
    for (long i = 0; i < n; i++) {
      const double t = dx[i];
      dx[i] = dy[i];
      dy[i] = t;
    }
    return;
  }
  dx += start_offset(n, incx);
  dy += start_offset(n, incy);
  for (long i = 0; i < n; i++) {
    const double t = *dx;
    *dx = *dy;
    *dy = t;
    dx += incx;
    dy += incy;
  }
}

/* Offset, in array elements from dx, of the first element of greatest
 * magnitude; a NaN never wins a comparison, so it never replaces the best. */
long svd_idamax(long n, const double *dx, long incx) {
  if (n < 1) return -1;
  if (n == 1) return 0;
  if (incx == 0) return -1;
  long o = start_offset(n, incx);
  long best = o;
  double dmax = fabs(dx[o]);
  for (long i = 1; i < n; i++) {
    o += incx;
    if (fabs(dx[o]) > dmax) {
      best = o;
      dmax = fabs(dx[o]);
    }
  }
  return best;
}

long svd_imin(long a, long b) {
  return a < b ? a : b;
}

long svd_imax(long a, long b) {
  return a > b ? a : b;
}

double svd_dmin(double a, double b) {
  return a < b ? a : b;
}

double svd_dmax(double a, double b) {
  return a > b ? a : b;
}

double svd_fsign(double a, double b) {
  if ((a >= 0.0 && b >= 0.0) || (a < 0.0 && b < 0.0)) return a;
  return -a;
}

/* sqrt(a^2 + b^2) by a square-root-free iteration that neither overflows
 * nor underflows.  An infinity or a NaN would keep the iteration from
 * settling, so those are answered first: infinity wins, then NaN. */
double svd_pythag(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return HUGE_VAL;
  if (std::isnan(a) || std::isnan(b)) return a + b;
  double p = svd_dmax(fabs(a), fabs(b));
  if (p == 0.0) return p;
  double q = svd_dmin(fabs(a), fabs(b)) / p;
  double r = q * q;
  double t = 4.0 + r;
  while (t != 4.0) {
    const double s = r / t;
    const double u = 1.0 + 2.0 * s;
    p = p * u;
    q = s / u;
    r = r * (q * q);
    t = 4.0 + r;
  }
  return p;
}

/* Shell sort of key with halving gaps; every exchange is applied to other
 * too.  Equal keys are never exchanged. */
void svd_dsort2(long igap, long n, double *key, double *other) {
  for (long gap = igap; gap > 0; gap /= 2) {
    for (long i = gap; i < n; i++) {
      long j = i - gap;
      long h = i;
      while (j >= 0 && key[j] > key[h]) {
        double t = key[j];
        key[j] = key[h];
        key[h] = t;
        t = other[j];
        other[j] = other[h];
        other[h] = t;
        j -= gap;
        h = j + gap;
      }
    }
  }
}

/* y = A x, column by column in storage order. */
void svd_opa(SMat A, const double *x, double *y) {
  SVDCount[0] += 1;
  for (long i = 0; i < A->rows; i++) y[i] = 0.0;
  for (long i = 0; i < A->cols; i++)
    for (long k = A->pointr[i]; k < A->pointr[i + 1]; k++)
      y[A->rowind[k]] += A->value[k] * x[i];
}

/* y = A^T (A x) through temp = A x, without ever forming A^T A. */
void svd_opa_transposed(SMat A, const double *x, double *y) {
  SVDCount[0] += 1;
  for (long c = 0; c < A->cols; c++) {
    double t = 0.0;
    for (long k = A->pointr[c]; k < A->pointr[c + 1]; k++) t += A->value[k] * x[A->rowind[k]];
    y[c] = t;
  }
}

/* Each of A's columns is B's row r: (B x)[r] is summed whole, then taken
 * into every y[i] that the row reaches, which gathers its terms in the
 * order of the rows. */
void svd_opb_transposed(SMat A, const double *x, double *y) {
  SVDCount[0] += 2;
  for (long i = 0; i < A->rows; i++) y[i] = 0.0;
  for (long c = 0; c < A->cols; c++) {
    double t = 0.0;
    for (long k = A->pointr[c]; k < A->pointr[c + 1]; k++) t += A->value[k] * x[A->rowind[k]];
    for (long k = A->pointr[c]; k < A->pointr[c + 1]; k++) y[A->rowind[k]] += A->value[k] * t;
  }
}

void svd_opb(SMat A, const double *x, double *y, double *temp) {
  SVDCount[0] += 2;
  for (long i = 0; i < A->cols; i++) y[i] = 0.0;
  for (long i = 0; i < A->rows; i++) temp[i] = 0.0;
  for (long i = 0; i < A->cols; i++)
    for (long k = A->pointr[i]; k < A->pointr[i + 1]; k++)
      temp[A->rowind[k]] += A->value[k] * x[i];
  for (long i = 0; i < A->cols; i++)
    for (long k = A->pointr[i]; k < A->pointr[i + 1]; k++)
      y[i] += A->value[k] * temp[A->rowind[k]];
}
