/* Starting vectors of the Lanczos recurrence: the first step of a run, and
 * a fresh direction whenever the residual has vanished. */
#include <math.h>

#include "las2.h"
#include "svdutil.h"

/* Seed of the generator for step 0; step j draws from seed + j, so every
 * run of the same matrix starts from the same vectors. */
#define START_SEED 918273

static void fill_random(long n, double *r, long *state) {
  long i;
  for (i = 0; i < n; i++) r[i] = svd_random2(state);
}

/* Classical Gram-Schmidt of r against q(0) ... q(step-1), the coefficients
 * taken against the copy in wptr[3], then once more against q(step-1) with
 * the coefficient taken against p(step-1).  Returns the new r . r. */
static double orthogonalise_restart(struct las2_solve *solve, double *wptr[10], long step, long n) {
  double t;
  long i;
  for (i = 0; i < step; i++) {
    svd_store(solve, n, RETRQ, i, wptr[5]);
    t = -svd_ddot(n, wptr[3], 1, wptr[5], 1);
    svd_daxpy(n, t, wptr[5], 1, wptr[0], 1);
  }
  t = svd_ddot(n, wptr[4], 1, wptr[0], 1);
  svd_daxpy(n, -t, wptr[2], 1, wptr[0], 1);
  svd_dcopy(n, wptr[0], 1, wptr[3], 1);
  return svd_ddot(n, wptr[3], 1, wptr[0], 1);
}

double svd_startv(struct las2_solve *solve, SMat A, double *wptr[10], long step, long n) {
  double rnm2, t;
  long state, id;

  rnm2 = svd_ddot(n, wptr[0], 1, wptr[0], 1);
  state = START_SEED + step;
  for (id = 0; id < 3; id++) {
    if (id > 0 || step > 0 || rnm2 == 0.0) fill_random(n, wptr[0], &state);
    svd_dcopy(n, wptr[0], 1, wptr[3], 1);
    /* The vector is taken into the range of A^T A. */
    svd_run_opb(solve, A, wptr[3], wptr[0]);
    svd_dcopy(n, wptr[0], 1, wptr[3], 1);
    rnm2 = svd_ddot(n, wptr[0], 1, wptr[3], 1);
    if (rnm2 > 0.0) break;
  }
  if (!(rnm2 > 0.0)) {
    solve->ierr = IERR_NO_START;
    return -1.0;
  }
  if (step > 0) {
    t = orthogonalise_restart(solve, wptr, step, n);
    /* What is left is rounding: the stored vectors span the range. */
    if (t <= solve->eps * rnm2) t = 0.0;
    rnm2 = t;
  }
  return sqrt(rnm2);
}

void svd_stpone(struct las2_solve *solve, SMat A, double *wptr[10], double *rnmp, double *tolp,
                long n) {
  double *const alf = wptr[6];
  double rnm, t;

  rnm = svd_startv(solve, A, wptr, 0, n);
  if (rnm == 0.0 || solve->ierr != 0) return;

  t = 1.0 / rnm;
  svd_datx(n, t, wptr[0], 1, wptr[1], 1);
  svd_dscal(n, t, wptr[3], 1);

  svd_run_opb(solve, A, wptr[3], wptr[0]);
  alf[0] = svd_ddot(n, wptr[0], 1, wptr[3], 1);
  svd_daxpy(n, -alf[0], wptr[1], 1, wptr[0], 1);

  t = svd_ddot(n, wptr[0], 1, wptr[3], 1);
  svd_daxpy(n, -t, wptr[1], 1, wptr[0], 1);
  alf[0] += t;

  svd_dcopy(n, wptr[0], 1, wptr[4], 1);
  rnm = sqrt(svd_ddot(n, wptr[0], 1, wptr[4], 1));
  *rnmp = rnm;
  *tolp = solve->reps * (rnm + fabs(alf[0]));
}
