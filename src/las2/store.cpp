/* The store of Lanczos vectors: slots 0 and 1 keep the first two P vectors,
 * slot j + MAXLL the Lanczos vector of step j.  A slot is allocated on its
 * first store and kept until the end of the solve.  A slot that cannot be
 * allocated, or read before it was written, loses the solve: it is
 * reported once, and the store does nothing more. */
#include "las2.h"
#include "svdutil.h"

static void store_slot(struct las2_solve *solve, long n, long k, const double *s) {
  if (!solve->vectors[k]) {
    solve->vectors[k] = svd_doubleArray(n, 0, "LanStore[j]");
    if (!solve->vectors[k]) {
      svd_error("svdLAS2: failed to allocate LanStore[%d]", (int)k);
      solve->lost = 1;
      return;
    }
  }
  svd_dcopy(n, s, 1, solve->vectors[k], 1);
}

static void retrieve_slot(struct las2_solve *solve, long n, long k, double *s, const char *code) {
  if (!solve->vectors[k]) {
    svd_error("svdLAS2: store (%s) called on index %d (not allocated)", code, (int)k);
    solve->lost = 1;
    return;
  }
  svd_dcopy(n, solve->vectors[k], 1, s, 1);
}

void svd_store(struct las2_solve *solve, long n, long isw, long j, double *s) {
  if (solve->lost) return;
  switch (isw) {
  case STORQ:
    store_slot(solve, n, j + MAXLL, s);
    break;
  case RETRQ:
    retrieve_slot(solve, n, j + MAXLL, s, "RETRQ");
    break;
  case STORP:
    if (j >= MAXLL)
      svd_error("svdLAS2: store (STORP) called with j >= MAXLL");
    else
      store_slot(solve, n, j, s);
    break;
  case RETRP:
    if (j >= MAXLL)
      svd_error("svdLAS2: store (RETRP) called with j >= MAXLL");
    else
      retrieve_slot(solve, n, j, s, "RETRP");
    break;
  default:
    break;
  }
}
