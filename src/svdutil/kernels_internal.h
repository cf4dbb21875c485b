/* The library's own forms of its operators, which give back what the
 * public ones compute on the way. */
#ifndef SVD_KERNELS_INTERNAL_H
#define SVD_KERNELS_INTERNAL_H

#include "svdutil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* svd_opb_transposed, and B x, the sum that it takes each y[i] from,
 * into bx (cols doubles) unless that is null: the numbers
 * svd_opa_transposed gives, without a pass of its own. */
void svd_opb_transposed_keeping(SMat A, const double *x, double *y, double *bx);

#ifdef __cplusplus
}
#endif

#endif
