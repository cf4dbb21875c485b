/* The Lanczos recurrence on A^T A with local, full and partial
 * reorthogonalisation. */
#include <math.h>

#include "kernels_internal.h"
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
  long i;
  for (i = 0; i < count; i++) {
    const double *const p = svd_stored_vector(solve, RETRP, i);
    const double *const q = p ? svd_stored_vector(solve, RETRQ, i) : NULL;
    if (!q) return;
    const double t = svd_ddot(n, p, 1, wptr[0], 1);
    svd_daxpy(n, -t, q, 1, wptr[0], 1);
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

/* Keeps r orthogonal to q(j-1) and q(j), correcting bet[j] and alf[j], and
 * copies it into wptr[4]: returns r . r. */
static double local_reorthogonalise(long j, double *wptr[10], double *alf, double *bet, long n) {
  double t = svd_ddot(n, wptr[0], 1, wptr[4], 1);
  const double s = svd_add_dot(n, -t, wptr[2], wptr[0], wptr[3]);
  if (bet[j] > 0.0) bet[j] = bet[j] + t;
  t = svd_add_copy_dot(n, -s, wptr[1], wptr[0], wptr[4]);
  alf[j] = alf[j] + s;
  return t;
}

/* q = t r and p = p t, in one pass (svd_datx and svd_dscal). */
static void scale_vectors(long n, double t, const double *r, double *q, double *p) {
  for (long i = 0; i < n; i++) {
    q[i] = t * r[i];
    p[i] = p[i] * t;
  }
}

/* Step j proper: q(j) from r, alf[j], and the next residual r with its
 * norm rnm and the tolerance tol. */
static void take_step(struct las2_solve *solve, SMat A, long j, double *wptr[10], double *alf,
                      double *eta, double *oldeta, double *bet, long *ll,
                      double *rnm, double *tol, long n) {
  scale_vectors(n, 1.0 / *rnm, wptr[0], wptr[1], wptr[3]);

  svd_run_opb(solve, A, wptr[3], wptr[0]);
  alf[j] = svd_add_dot(n, -*rnm, wptr[2], wptr[0], wptr[3]);
  svd_daxpy(n, -alf[j], wptr[1], 1, wptr[0], 1);

  if (j <= MAXLL && fabs(alf[j - 1]) > 4.0 * fabs(alf[j])) *ll = j;
  orthogonalise_leading(solve, wptr, *ll, j, eta, oldeta, n);
  *rnm = sqrt(local_reorthogonalise(j, wptr, alf, bet, n));
  *tol = solve->reps * (bet[j] + fabs(alf[j]) + *rnm);

  svd_ortbnd(solve, alf, eta, oldeta, bet, j, *rnm);
  svd_purge(solve, n, *ll, wptr[0], wptr[1], wptr[4], wptr[3], eta, oldeta, j, rnm, *tol);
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
 * the coefficients come from the copies qa and ra, so that they are all
 * taken first, and the vectors then subtracted a few at a time: the sums
 * of a pass vector after vector.  coef holds 2 (step - ll) doubles and
 * from as many pointers.  Returns 1 when the corrections were small
 * enough that a second pass is not needed, 0 also when a vector cannot
 * be read (the solve is lost). */
static char purge_pass(struct las2_solve *solve, long n, long ll, double *r, double *q, double *ra,
                       double *qa, long step, double *coef, const double **from, double *rnmp) {
  const double threshold = solve->eps1 / solve->reps;
  const long count = step - ll;
  double *const cq = coef, *const cr = coef + count;
  double t, tq = 0.0, tr = 0.0;
  long i;
  for (i = 0; i < count; i++)
    if (!(from[i] = svd_stored_vector(solve, RETRQ, ll + i))) return 0;
  svd_dots(n, count, from, qa, ra, cq, cr);
  for (i = 0; i < count; i++) {
    cq[i] = -cq[i];
    tq += fabs(cq[i]);
    cr[i] = -cr[i];
    tr += fabs(cr[i]);
  }
  svd_combine(n, count, from, cq, q, cr, r);
  svd_dcopy(n, q, 1, qa, 1);
  t = -svd_ddot(n, r, 1, qa, 1);
  tr += fabs(t);
  *rnmp = sqrt(svd_add_copy_dot(n, t, q, r, ra));
  return tq <= threshold && tr <= threshold * *rnmp;
}

void svd_purge(struct las2_solve *solve, long n, long ll, double *r, double *q, double *ra,
               double *qa, double *eta, double *oldeta, long step, double *rnmp, double tol) {
  double rnm = *rnmp;
  long k, pass, i;

  if (step < ll + 2) return;
  k = svd_idamax(step - (ll + 1), eta + ll, 1) + ll;
  if (fabs(eta[k]) > solve->reps) {
    for (pass = 0; pass < 2; pass++) {
      if (rnm > tol && purge_pass(solve, n, ll, r, q, ra, qa, step, solve->coef, solve->from, &rnm))
        break;
    }
    for (i = ll; i <= step; i++) {
      eta[i] = solve->eps1;
      oldeta[i] = solve->eps1;
    }
  }
  *rnmp = rnm;
}
