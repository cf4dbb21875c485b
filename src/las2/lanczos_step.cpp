/* The Lanczos recurrence on A^T A with local, full and partial
 * reorthogonalisation. */
#include <math.h>

#include "las2.h"
#include "svdutil.h"

static void swap_vectors(double **a, double **b) {
  double *const t = *a;
  *a = *b;
  *b = t;
}

/* Every new vector is kept orthogonal to the first ll Lanczos vectors
 * (the coefficients taken against their P vectors). */
static void orthogonalise_leading(struct las2_solve *solve, double *wptr[10], long ll, long j,
                                  double *eta, double *oldeta, long n) {
  const long count = svd_imin(ll, j - 1);
  double t;
  long i;
  for (i = 0; i < count; i++) {
    svd_store(solve, n, RETRP, i, wptr[5]);
    t = svd_ddot(n, wptr[5], 1, wptr[0], 1);
    svd_store(solve, n, RETRQ, i, wptr[5]);
    svd_daxpy(n, -t, wptr[5], 1, wptr[0], 1);
    eta[i] = solve->eps1;
    oldeta[i] = solve->eps1;
  }
}

/* Rotates the roles of the vectors for step j and stores q(j-1), and
 * p(j-1) while it is one of the first MAXLL. */
static void begin_step(struct las2_solve *solve, long j, double *wptr[10], long n) {
  swap_vectors(&wptr[1], &wptr[2]);
  swap_vectors(&wptr[3], &wptr[4]);
  svd_store(solve, n, STORQ, j - 1, wptr[2]);
  if (j - 1 < MAXLL) svd_store(solve, n, STORP, j - 1, wptr[4]);
}

/* The Krylov space is invariant: a new direction for step j.  A restart
 * that cannot even make a vector ends the run like one that finds no new
 * direction, so that only computed steps are analysed; rnm then stays 0. */
static void restart(struct las2_solve *solve, SMat A, long j, double *wptr[10], double *rnm,
                    long *enough, long n) {
  const double norm = svd_startv(solve, A, wptr, j, n);
  if (norm < 0.0) {
    *enough = 1;
    return;
  }
  *rnm = norm;
  if (norm == 0.0) *enough = 1;
}

/* Keeps r orthogonal to q(j-1) and q(j), correcting bet[j] and alf[j]. */
static void local_reorthogonalise(long j, double *wptr[10], double *alf,
                                  double *bet, long n) {
  double t = svd_ddot(n, wptr[0], 1, wptr[4], 1);
  svd_daxpy(n, -t, wptr[2], 1, wptr[0], 1);
  if (bet[j] > 0.0) bet[j] = bet[j] + t;
  t = svd_ddot(n, wptr[0], 1, wptr[3], 1);
  svd_daxpy(n, -t, wptr[1], 1, wptr[0], 1);
  alf[j] = alf[j] + t;
}

/* Step j proper: q(j) from r, alf[j], and the next residual r with its
 * norm rnm and the tolerance tol. */
static void take_step(struct las2_solve *solve, SMat A, long j, double *wptr[10], double *alf,
                      double *eta, double *oldeta, double *bet, long *ll,
                      double *rnm, double *tol, long n) {
  const double t = 1.0 / *rnm;
  svd_datx(n, t, wptr[0], 1, wptr[1], 1);
  svd_dscal(n, t, wptr[3], 1);

  svd_run_opb(solve, A, wptr[3], wptr[0]);
  svd_daxpy(n, -*rnm, wptr[2], 1, wptr[0], 1);
  alf[j] = svd_ddot(n, wptr[0], 1, wptr[3], 1);
  svd_daxpy(n, -alf[j], wptr[1], 1, wptr[0], 1);

  if (j <= MAXLL && fabs(alf[j - 1]) > 4.0 * fabs(alf[j])) *ll = j;
  orthogonalise_leading(solve, wptr, *ll, j, eta, oldeta, n);
  local_reorthogonalise(j, wptr, alf, bet, n);

  svd_dcopy(n, wptr[0], 1, wptr[4], 1);
  *rnm = sqrt(svd_ddot(n, wptr[0], 1, wptr[4], 1));
  *tol = solve->reps * (bet[j] + fabs(alf[j]) + *rnm);

  svd_ortbnd(solve, alf, eta, oldeta, bet, j, *rnm);
  svd_purge(solve, n, *ll, wptr[0], wptr[1], wptr[4], wptr[3], wptr[5], eta, oldeta, j, rnm, *tol);
  if (*rnm <= *tol) *rnm = 0.0;
}

long svd_lanczos_step(struct las2_solve *solve, SMat A, long first, long last, double *wptr[10],
                      double *alf, double *eta, double *oldeta, double *bet, long *ll, long *enough,
                      double *rnmp, double *tolp, long n) {
  double rnm = *rnmp, tol = *tolp;
  long j;

  for (j = first; j < last; j++) {
    begin_step(solve, j, wptr, n);
    bet[j] = rnm;
    if (bet[j] == 0.0) restart(solve, A, j, wptr, &rnm, enough, n);
    if (*enough) {
      /* wptr[1] holds the last Lanczos vector q(j-1) again. */
      swap_vectors(&wptr[1], &wptr[2]);
      break;
    }
    take_step(solve, A, j, wptr, alf, eta, oldeta, bet, ll, &rnm, &tol, n);
  }
  *rnmp = rnm;
  *tolp = tol;
  return j;
}

void svd_ortbnd(const struct las2_solve *solve, double *alf, double *eta, double *oldeta,
                double *bet, long step, double rnm) {
  const double eps1 = solve->eps1;
  long i;
  if (step < 1) return;
  if (rnm != 0.0) {
    if (step > 1)
      oldeta[0] = (bet[1] * eta[1] + (alf[0] - alf[step]) * eta[0] -
                   bet[step] * oldeta[0]) /
                      rnm +
                  eps1;
    for (i = 1; i <= step - 2; i++)
      oldeta[i] = (bet[i + 1] * eta[i + 1] + (alf[i] - alf[step]) * eta[i] +
                   bet[i] * eta[i - 1] - bet[step] * oldeta[i]) /
                      rnm +
                  eps1;
  }
  oldeta[step - 1] = eps1;
  svd_dswap(step, oldeta, 1, eta, 1);
  eta[step] = eps1;
}

/* One pass of reorthogonalisation of q and r against q(ll) ... q(step-1);
 * the coefficients come from the copies qa and ra.  Returns 1 when the
 * corrections were small enough that a second pass is not needed. */
static char purge_pass(struct las2_solve *solve, long n, long ll, double *r, double *q, double *ra,
                       double *qa, double *wrk, long step, double *rnmp) {
  const double threshold = solve->eps1 / solve->reps;
  double t, tq = 0.0, tr = 0.0;
  long i;
  for (i = ll; i < step; i++) {
    svd_store(solve, n, RETRQ, i, wrk);
    t = -svd_ddot(n, qa, 1, wrk, 1);
    tq += fabs(t);
    svd_daxpy(n, t, wrk, 1, q, 1);
    t = -svd_ddot(n, ra, 1, wrk, 1);
    tr += fabs(t);
    svd_daxpy(n, t, wrk, 1, r, 1);
  }
  svd_dcopy(n, q, 1, qa, 1);
  t = -svd_ddot(n, r, 1, qa, 1);
  tr += fabs(t);
  svd_daxpy(n, t, q, 1, r, 1);
  svd_dcopy(n, r, 1, ra, 1);
  *rnmp = sqrt(svd_ddot(n, ra, 1, r, 1));
  return tq <= threshold && tr <= threshold * *rnmp;
}

void svd_purge(struct las2_solve *solve, long n, long ll, double *r, double *q, double *ra,
               double *qa, double *wrk, double *eta, double *oldeta, long step, double *rnmp,
               double tol) {
  double rnm = *rnmp;
  long k, pass, i;

  if (step < ll + 2) return;
  k = svd_idamax(step - (ll + 1), eta + ll, 1) + ll;
  if (fabs(eta[k]) > solve->reps) {
    for (pass = 0; pass < 2; pass++) {
      if (rnm > tol && purge_pass(solve, n, ll, r, q, ra, qa, wrk, step, &rnm))
        break;
    }
    for (i = ll; i <= step; i++) {
      eta[i] = solve->eps1;
      oldeta[i] = solve->eps1;
    }
  }
  *rnmp = rnm;
}
