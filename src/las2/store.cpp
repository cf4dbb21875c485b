/* The store of Lanczos vectors: slots 0 and 1 keep the first two P vectors,
 * slot j + MAXLL the Lanczos vector of step j.  A slot is allocated on its
 * first store and kept until the end of the solve. */
#include "las2.h"
#include "svdutil.h"

static void store_slot(long n, long k, const double *s) {
  if (!LanStore[k]) {
    LanStore[k] = svd_doubleArray(n, 0, "LanStore[j]");
    if (!LanStore[k])
      svd_fatalError("svdLAS2: failed to allocate LanStore[%d]", (int)k);
  }
  svd_dcopy(n, s, 1, LanStore[k], 1);
}

static void retrieve_slot(long n, long k, double *s, const char *code) {
  if (!LanStore[k])
    svd_fatalError("svdLAS2: store (%s) called on index %d (not allocated)",
                   code, (int)k);
  svd_dcopy(n, LanStore[k], 1, s, 1);
}

void store(long n, long isw, long j, double *s) {
  switch (isw) {
  case STORQ:
    store_slot(n, j + MAXLL, s);
    break;
  case RETRQ:
    retrieve_slot(n, j + MAXLL, s, "RETRQ");
    break;
  case STORP:
    if (j >= MAXLL)
      svd_error("svdLAS2: store (STORP) called with j >= MAXLL");
    else
      store_slot(n, j, s);
    break;
  case RETRP:
    if (j >= MAXLL)
      svd_error("svdLAS2: store (RETRP) called with j >= MAXLL");
    else
      retrieve_slot(n, j, s, "RETRP");
    break;
  default:
    break;
  }
}
