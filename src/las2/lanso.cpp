/* Run control of the Lanczos process: passes of steps, the Ritz values of
 * each pass with their error bounds, and the decision to stop. */
#include <math.h>

#include "las2.h"
#include "svdutil.h"
#include "tridiagonal.h"

/* Last row of the unreduced block of T that starts at row l. */
static long block_end(long l, long j, const double *bet) {
  long i;
  for (i = l; i < j; i++)
    if (bet[i + 1] == 0.0) return i;
  return j;
}

/* Ritz values and error bounds of T (rows 0 ... j) block by block.  Each
 * block goes to svd_imtqlb upside down, so that the first eigenvector
 * components it gives are the last ones of the block as it stands. */
static void analyse_blocks(struct las2_solve *solve, long j, const double *alf, const double *bet,
                           double *wrk, double *ritz, double *bnd, double rnm) {
  long l = 0, i, k, count;
  for (count = 0; count < j && l <= j; count++) {
    i = block_end(l, j, bet);
    svd_dcopy(i - l + 1, alf + l, 1, ritz + l, -1);
    svd_dcopy(i - l, bet + l + 1, 1, wrk + l + 1, -1);
    /* The check of the finished run judges what a failed block left. */
    if (svd_imtqlb(i - l + 1, ritz + l, wrk + l, bnd + l) != 0) solve->convergence_failures++;
    for (k = l; k <= i; k++) bnd[k] = rnm * fabs(bnd[k]);
    l = i + 1;
  }
}

/* Last step of the next pass, from the stabilised count of this one. */
static long next_last(long first, long j, long intro, long dimensions, long neig) {
  if (neig == 0) return first + 9;
  return first + svd_imax(3, 1 + ((j - intro) * (dimensions - neig)) / neig);
}

long svd_lanso(struct las2_solve *solve, SMat A, long iterations, long dimensions, double endl,
               double endr, double *ritz, double *bnd, double *wptr[10], long *neigp, long n) {
  double *const alf = wptr[6], *const eta = wptr[7], *const oldeta = wptr[8], *const bet = wptr[9],
                *const wrk = wptr[5];
  double rnm = 0.0, tol = 0.0;
  long ll = 0, first, last, enough = 0, intro = 0, neig, j = 0, s;

  svd_stpone(solve, A, wptr, &rnm, &tol, n);
  if (solve->ierr != 0 || rnm == 0.0) return 0;
  eta[0] = solve->eps1;
  oldeta[0] = solve->eps1;
  first = 1;
  last = svd_imin(dimensions + svd_imax(8, dimensions), iterations);

  /* A lost vector ends the run: the solve has no result. */
  while (!enough && !solve->lost) {
    if (rnm <= tol) rnm = 0.0;
    s = svd_lanczos_step(solve, A, first, last, wptr, alf, eta, oldeta, bet, &ll, &enough, &rnm,
                         &tol, n);
    j = enough ? s - 1 : last - 1;
    first = j + 1;
    bet[j + 1] = rnm;

    analyse_blocks(solve, j, alf, bet, wrk, ritz, bnd, rnm);
    svd_dsort2((j + 1) / 2, j + 1, ritz, bnd);
    neig = svd_error_bound(solve, &enough, endl, endr, ritz, bnd, j, tol);
    *neigp = neig;

    if (neig < dimensions) {
      if (neig == 0) intro = first;
      last = svd_imin(next_last(first, j, intro, dimensions, neig), iterations);
    } else
      enough = 1;
    if (first >= iterations) enough = 1;
  }
  svd_store(solve, n, STORQ, j, wptr[1]);
  return j;
}

/* Merges the bounds of Ritz values that count as equal: the two bounds
 * combine into the one at `into`, and the other becomes 0. */
static void merge_close_pair(double eps34, long i, long into, const double *ritz, double *bnd,
                             double tol) {
  if (fabs(ritz[into] - ritz[i]) < eps34 * fabs(ritz[i]) && bnd[i] > tol && bnd[into] > tol) {
    bnd[into] = sqrt(bnd[i] * bnd[i] + bnd[into] * bnd[into]);
    bnd[i] = 0.0;
  }
}

long svd_error_bound(const struct las2_solve *solve, long *enough, double endl, double endr,
                     double *ritz, double *bnd, long step, double tol) {
  const long mid = svd_idamax(step + 1, bnd, 1);
  double gap, g;
  long i, neig;

  for (i = step; i > mid; i--) merge_close_pair(solve->eps34, i, i - 1, ritz, bnd, tol);
  for (i = 1; i < mid; i++) merge_close_pair(solve->eps34, i, i + 1, ritz, bnd, tol);

  /* A bound smaller than the gap to the nearer neighbour is refined
   * quadratically. */
  neig = 0;
  g = ritz[step] - ritz[0];
  for (i = 0; i <= step; i++) {
    gap = g;
    if (i < step) g = ritz[i + 1] - ritz[i];
    gap = svd_dmin(gap, g);
    if (gap > bnd[i]) bnd[i] = bnd[i] * (bnd[i] / gap);
    if (bnd[i] <= 16.0 * solve->eps * fabs(ritz[i])) {
      neig++;
      if (!*enough) *enough = endl < ritz[i] && ritz[i] < endr;
    }
  }
  return neig;
}
