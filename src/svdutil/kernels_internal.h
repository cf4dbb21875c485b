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

/* Fused passes of the solver: each gives the numbers of the sequence of
 * level-1 kernels it stands for, every sum and product in their order,
 * with fewer passes over memory.  None takes the place of a kernel whose
 * shortcut for a zero factor it would miss: a factor of 0 is skipped as
 * svd_daxpy skips it. */

/* x += c v (svd_daxpy), then returns x . u (svd_ddot(n, x, 1, u, 1)). */
double svd_add_dot(long n, double c, const double *v, double *x, const double *u);
/* x += c v, then y = x (svd_dcopy), then returns x . y. */
double svd_add_copy_dot(long n, double c, const double *v, double *x, double *y);
/* For the count vectors v[i]: da[i] = a . v[i] and, unless b is null,
 * db[i] = b . v[i] (svd_ddot(n, a, 1, v[i], 1) ...). */
void svd_dots(long n, long count, const double *const *v, const double *a, const double *b,
              double *da, double *db);
/* x += ca[i] v[i] for i = 0 ... count - 1 and, unless y is null, y += cb[i]
 * v[i], in that order (successive svd_daxpy calls); neither x nor y lies
 * in any v[i]. */
void svd_combine(long n, long count, const double *const *v, const double *ca, double *x,
                 const double *cb, double *y);

#ifdef __cplusplus
}
#endif

#endif
