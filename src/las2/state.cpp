/* The record of a solve: the machine constant its tolerances come from, and
 * the set-up and release of the work arrays that exist for one solve only. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "kernels_internal.h"
#include "las2.h"
#include "svdutil.h"
#include "work.h"

void svd_begin_solve(struct las2_solve *solve, long verbosity) {
  memset(solve, 0, sizeof *solve);
  solve->verbosity = verbosity;
}

void svd_run_opb(const struct las2_solve *solve, SMat B, const double *x, double *y) {
  if (solve->rows_of)
    svd_opb_transposed(solve->rows_of, x, y);
  else
    svd_opb(B, x, y, solve->opb_temp);
}

/* svd_opb's temp is B x, summed as svd_opa sums it. */
void svd_run_opb_opa(const struct las2_solve *solve, SMat B, const double *x, double *y,
                     double *bx) {
  if (solve->rows_of)
    svd_opb_transposed_keeping(solve->rows_of, x, y, bx);
  else
    svd_opb(B, x, y, bx);
}

/* The intermediates live in volatile storage so that every sum and
 * difference is rounded to double before it is tested: the result must not
 * depend on the compiler's register use. */
double svd_machar(void) {
  volatile double a, b, t, t1, diff, betain;
  volatile double beta;
  long ibeta, it, i;

  a = 1.0;
  do {
    a = a + a;
    t = a + 1.0;
    t1 = t - a;
    diff = t1 - 1.0;
  } while (diff == 0.0);

  b = 1.0;
  ibeta = 0;
  while (ibeta == 0) {
    b = b + b;
    t = a + b;
    diff = t - a;
    ibeta = (long)diff;
  }
  beta = (double)ibeta;

  it = 0;
  b = 1.0;
  do {
    it = it + 1;
    b = b * beta;
    t = b + 1.0;
    t1 = t - b;
    diff = t1 - 1.0;
  } while (diff == 0.0);

  betain = 1.0 / beta;
  a = 1.0;
  for (i = 0; i < it + 3; i++) a = a * betain;

  t = 1.0 + a;
  diff = t - 1.0;
  while (diff == 0.0) {
    a = a * beta;
    t = 1.0 + a;
    diff = t - 1.0;
  }
  return a;
}

static const char *const wptr_label[10] = {
    "las2: wptr[0]", "las2: wptr[1]", "las2: wptr[2]", "las2: wptr[3]",
    "las2: wptr[4]", "las2: wptr[5]", "las2: wptr[6]", "las2: wptr[7]",
    "las2: wptr[8]", "las2: wptr[9]"};

/* Length of each work array: six vectors, then alf, eta, oldeta and bet. */
static long wptr_length(long i, long n, long L) {
  if (i <= 5) return n;
  return i == 9 ? L + 1 : L;
}

/* The arrays of a step each, of which a run fills only the first few
 * dozen places, are lazy; the vectors come from the workspace. */
static double *setup_array(struct las2_solve *solve, long i, long n, long L) {
  const long size = wptr_length(i, n, L);
  if (i > 5) return svd_lazy_doubles(size, wptr_label[i]);
  return svd_work_doubles(solve->work, size, i == 0, wptr_label[i]);
}

char svd_setup_solve(struct las2_solve *solve, long n, long m, long L) {
  long i;
  for (i = 0; i < 10; i++) solve->wptr[i] = NULL;
  solve->ritz = NULL;
  solve->bnd = NULL;
  /* r starts at zero so that the first starting vector is random.  alf is
   * zero-filled too: after a failed first step the result step copies
   * alf[0], which no step wrote, into the record it returns.  The bounds
   * are filled pass by pass (see svd_lanso). */
  for (i = 0; i < 10; i++) {
    solve->wptr[i] = setup_array(solve, i, n, L);
    if (!solve->wptr[i]) return 0;
  }
  solve->ritz = svd_lazy_doubles(L + 1, "las2: ritz");
  if (!solve->ritz) return 0;
  solve->bnd = svd_lazy_doubles(L + 1, "las2: bnd");
  if (!solve->bnd) return 0;
  solve->vectors = (double **)svd_lazy_doubles(L + MAXLL, "las2: vectors");
  if (!solve->vectors) return 0;
  solve->coef = svd_lazy_doubles(2 * (L + 1), "las2: coefficients");
  solve->from = (const double **)svd_lazy_doubles(L + 1, "las2: vectors of a pass");
  if (!solve->coef || !solve->from) return 0;
  solve->slots = L + MAXLL;
  solve->opb_temp = svd_work_doubles(solve->work, m, 0, "las2: OPBTemp");
  return solve->opb_temp != NULL;
}

/* Array i of wptr, which setup_array made, given back. */
static void release_array(struct las2_solve *solve, long i) {
  if (i > 5)
    svd_lazy_free(solve->wptr[i]);
  else
    svd_work_release(solve->work, solve->wptr[i]);
  solve->wptr[i] = NULL;
}

/* The vectors of the recurrence and the orthogonality estimates, which the
 * result step no longer needs. */
void svd_release_early(struct las2_solve *solve) {
  static const int done[] = {0, 1, 2, 3, 4, 7, 8};
  size_t i;
  for (i = 0; i < sizeof done / sizeof done[0]; i++) release_array(solve, done[i]);
}

void svd_release_late(struct las2_solve *solve) {
  long i;
  for (i = 0; i < 10; i++) release_array(solve, i);
  svd_lazy_free(solve->ritz);
  solve->ritz = NULL;
  svd_lazy_free(solve->bnd);
  solve->bnd = NULL;
  if (solve->vectors) {
    for (i = 0; i < solve->stored; i++) svd_work_release(solve->work, solve->vectors[i]);
    svd_lazy_free(solve->vectors);
    solve->vectors = NULL;
  }
  solve->slots = 0;
  solve->stored = 0;
  svd_lazy_free(solve->coef);
  solve->coef = NULL;
  svd_lazy_free((void *)solve->from);
  solve->from = NULL;
  svd_work_release(solve->work, solve->opb_temp);
  solve->opb_temp = NULL;
}
