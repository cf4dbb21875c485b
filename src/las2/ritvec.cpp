/* Singular triplets from the accepted Ritz pairs: eigenvectors of T,
 * combined with the stored Lanczos vectors into right singular vectors,
 * then the singular values and the left vectors from them. */
#include <math.h>
#include <stdlib.h>

#include "las2.h"
#include "svdutil.h"
#include "tridiagonal.h"

/* Row `row` of Vt becomes the Ritz vector of eigenvector k of the reversed
 * T: component i of that eigenvector weighs Lanczos vector q(i). */
static void assemble_ritz_vector(struct las2_solve *solve, long n, long js, long k, const double *s,
                                 double *row, double *w2) {
  long i;
  for (i = 0; i < n; i++) row[i] = 0.0;
  for (i = 0; i < js; i++) {
    svd_store(solve, n, RETRQ, i, w2);
    svd_daxpy(n, s[(js - 1 - i) * js + k], w2, 1, row, 1);
  }
}

/* sigma = sqrt(v . A^T A v) of the assembled vector itself, u = A v / sigma.
 * A vector with sigma = 0 keeps u = A v: the factor would be infinite. */
static void singular_triplet(const struct las2_solve *solve, SMat A, SVDRec R, long x, long n,
                             double *xv2) {
  const double *const v = R->Vt->value[x];
  double *const u = R->Ut->value[x];
  double sigma;
  svd_run_opb(solve, A, v, xv2);
  sigma = sqrt(svd_ddot(n, v, 1, xv2, 1));
  svd_run_opa(solve, A, v, u);
  if (sigma != 0.0) svd_dscal(A->rows, 1.0 / sigma, u, 1);
  R->S[x] = sigma;
}

long svd_ritvec(struct las2_solve *solve, long n, SMat A, SVDRec R, double kappa,
                const double *ritz, const double *bnd, const double *alf, const double *bet,
                double *w2, long steps, long neig) {
  const long js = steps + 1, jsq = js * js;
  double *const w1 = R->Vt->value[0];
  double *s, *xv2;
  long k, x = 0, nsig = 0;

  s = svd_doubleArray(jsq, 1, "ritvec: s");
  xv2 = svd_doubleArray(n, 0, "ritvec: xv2");
  if (!s || !xv2) {
    free(s);
    free(xv2);
    return 0;
  }
  for (k = 0; k < jsq; k += js + 1) s[k] = 1.0;

  /* T reversed, its diagonal in the scratch row 0 of Vt. */
  svd_dcopy(js, alf, 1, w1, -1);
  svd_dcopy(steps, bet + 1, 1, w2 + 1, -1);
  /* T of one step has nothing to iterate on: the status stays the run's. */
  if (js > 1) solve->ierr = svd_imtql2(js, js, w1, w2, s);
  if (solve->ierr != 0) {
    free(s);
    free(xv2);
    return 0;
  }

  /* Accepted pairs fill the rows from d-1 downwards and wrap around, so the
   * rows end up holding the largest ones, the largest in row x. */
  for (k = 0; k < js; k++) {
    if (bnd[k] <= kappa * fabs(ritz[k]) && k > js - neig - 1) {
      if (--x < 0) x = R->d - 1;
      assemble_ritz_vector(solve, n, js, k, s, R->Vt->value[x], w2);
      nsig++;
    }
  }
  free(s);

  svd_rotateArray(R->Vt->value[0], (int)(R->Vt->rows * R->Vt->cols), (int)(x * R->Vt->cols));
  R->d = (int)svd_imin(R->d, nsig);
  for (x = 0; x < R->d; x++) singular_triplet(solve, A, R, x, n, xv2);
  free(xv2);
  return nsig;
}

/* Rotation to the left by shift elements, in place, following the cycles
 * of the permutation one after another. */
void svd_rotateArray(double *a, int size, int shift) {
  int i, j, next, start;
  double carry, t;
  if (shift == 0) return;
  start = j = 0;
  carry = a[0];
  for (i = 0; i < size; i++) {
    next = j >= shift ? j - shift : j + (size - shift);
    t = a[next];
    a[next] = carry;
    carry = t;
    j = next;
    if (j == start) {
      start = ++j;
      carry = a[j];
    }
  }
}
