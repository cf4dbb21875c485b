/* The record of a solve: the machine constant its tolerances come from, and
 * the set-up and release of the work arrays that exist for one solve only. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "las2.h"
#include "svdutil.h"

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

void svd_run_opa(const struct las2_solve *solve, SMat B, const double *x, double *y) {
  if (solve->rows_of)
    svd_opa_transposed(solve->rows_of, x, y);
  else
    svd_opa(B, x, y);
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

char svd_setup_solve(struct las2_solve *solve, long n, long m, long L) {
  long i;
  for (i = 0; i < 10; i++) solve->wptr[i] = NULL;
  solve->ritz = NULL;
  solve->bnd = NULL;
  /* r starts at zero so that the first starting vector is random.  alf is
   * zero-filled too: after a failed first step the result step copies
   * alf[0], which no step wrote, into the record it returns. */
  for (i = 0; i < 10; i++) {
    solve->wptr[i] = svd_doubleArray(wptr_length(i, n, L), i == 0 || i == 6, wptr_label[i]);
    if (!solve->wptr[i]) return 0;
  }
  solve->ritz = svd_doubleArray(L + 1, 1, "las2: ritz");
  if (!solve->ritz) return 0;
  solve->bnd = svd_doubleArray(L + 1, 0, "las2: bnd");
  if (!solve->bnd) return 0;
  /* Every bound starts huge but finite, so nothing counts as converged
   * before the first pass. */
  memset(solve->bnd, 0x7F, (size_t)(L + 1) * sizeof(double));
  solve->vectors = (double **)calloc((size_t)(L + MAXLL), sizeof(double *));
  if (!solve->vectors) return 0;
  solve->slots = L + MAXLL;
  solve->opb_temp = svd_doubleArray(m, 0, "las2: OPBTemp");
  return solve->opb_temp != NULL;
}

/* The vectors of the recurrence and the orthogonality estimates, which the
 * result step no longer needs. */
void svd_release_early(struct las2_solve *solve) {
  static const int done[] = {0, 1, 2, 3, 4, 7, 8};
  size_t i;
  for (i = 0; i < sizeof done / sizeof done[0]; i++) {
    free(solve->wptr[done[i]]);
    solve->wptr[done[i]] = NULL;
  }
}

void svd_release_late(struct las2_solve *solve) {
  long i;
  for (i = 0; i < 10; i++) {
    free(solve->wptr[i]);
    solve->wptr[i] = NULL;
  }
  free(solve->ritz);
  solve->ritz = NULL;
  free(solve->bnd);
  solve->bnd = NULL;
  if (solve->vectors) {
    for (i = 0; i < solve->slots; i++) free(solve->vectors[i]);
    free(solve->vectors);
    solve->vectors = NULL;
  }
  solve->slots = 0;
  free(solve->opb_temp);
  solve->opb_temp = NULL;
}
