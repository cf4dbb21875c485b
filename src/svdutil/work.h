/* The library's own use of a workspace: labelled arrays taken from it, or
 * from the heap where there is none. */
#ifndef SVD_WORK_H
#define SVD_WORK_H

#include "svdlib.h"
#include "svdutil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* svd_doubleArray's array, from W unless W is null; it goes back with
 * svd_work_release(W, ...), which frees memory of the heap too. */
double *svd_work_doubles(SVDWork W, long size, char empty, const char *name);
long *svd_work_longs(SVDWork W, long size, char empty, const char *name);
/* bytes from W, or from malloc (calloc when empty) where W is null; null
 * when memory runs out. */
void *svd_work_bytes(SVDWork W, size_t bytes, char empty);
void svd_work_release(SVDWork W, void *p);

/* Records whose arrays come from W as above: a dense matrix, zero-filled,
 * and the transpose of a sparse one, with their release. */
DMat svd_work_dmat(SVDWork W, long rows, long cols);
void svd_work_free_dmat(SVDWork W, DMat D);
SMat svd_work_transpose(SVDWork W, const SMat A);
void svd_work_free_smat(SVDWork W, SMat S);

/* A zero-filled array of size doubles of which a solve touches only the
 * first places: a large one mapped on its own, so that no page of it is
 * made before it is touched; null (with the label reported) when memory
 * runs out.  svd_lazy_free releases it. */
double *svd_lazy_doubles(long size, const char *name);
void svd_lazy_free(void *a);

/* Whether p lies in W's region (never where W is null). */
int svd_work_holds(const SVDWork W, const void *p);
/* The bytes of W's region. */
size_t svd_work_region(const SVDWork W);

#ifdef __cplusplus
}
#endif

#endif
