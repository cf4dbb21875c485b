/* Utilities of the matrix library: diagnostics, labelled allocation,
 * vector kernels, matrix operators, the random-number generator, file
 * opening and binary numbers.  Usable from C and from C++. */
#ifndef SVDUTIL_H
#define SVDUTIL_H

#include <stdio.h>

#include "svdlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Products with A or A^T in the calling thread since the last reset. */
SVD_API extern SVD_THREAD_LOCAL long SVDCount[1];
SVD_API void svdResetCounters(void);

/* Diagnostics, all on standard error. */
SVD_API void svd_beep(void);
SVD_API void svd_error(const char *fmt, ...);
/* Reports the message and ends the program with status 1; with a handler
 * installed in the calling thread, hands the message to it first, which
 * may leave by a C++ exception or a longjmp instead. */
SVD_API void svd_fatalError(const char *fmt, ...);
/* Installs the calling thread's handler of fatal errors (null: none) and
 * returns the one before. */
typedef void (*svd_fatal_handler)(const char *message);
SVD_API svd_fatal_handler svd_set_fatal_handler(svd_fatal_handler handler);
SVD_API void svd_debug(const char *fmt, ...);

/* Labelled allocation: the label is reported through perror on failure.
 * The caller releases the array with free(). */
SVD_API double *svd_doubleArray(long size, char empty, const char *name);
SVD_API long *svd_longArray(long size, char empty, const char *name);

/* Level-1 vector kernels with BLAS strides. */
SVD_API void svd_dcopy(long n, const double *dx, long incx, double *dy, long incy);
SVD_API void svd_daxpy(long n, double da, const double *dx, long incx, double *dy, long incy);
SVD_API void svd_datx(long n, double da, const double *dx, long incx, double *dy, long incy);
SVD_API double svd_ddot(long n, const double *dx, long incx, const double *dy, long incy);
SVD_API void svd_dscal(long n, double da, double *dx, long incx);
SVD_API void svd_dswap(long n, double *dx, long incx, double *dy, long incy);
SVD_API long svd_idamax(long n, const double *dx, long incx);

/* Scalar helpers. */
SVD_API long svd_imin(long a, long b);
SVD_API long svd_imax(long a, long b);
SVD_API double svd_dmin(double a, double b);
SVD_API double svd_dmax(double a, double b);
SVD_API double svd_fsign(double a, double b);
SVD_API double svd_pythag(double a, double b);
SVD_API void svd_dsort2(long igap, long n, double *array1, double *array2);

/* y = A x, and y = A^T A x with temp = A x. */
SVD_API void svd_opa(SMat A, const double *x, double *y);
SVD_API void svd_opb(SMat A, const double *x, double *y, double *temp);
/* The same for B = A^T, read from A's columns (B's rows) in one pass each,
 * with no copy of B: y = A^T x, and y = A A^T x.  Where the row indices
 * increase within each of A's columns, every sum takes its terms in the
 * order svd_opa and svd_opb take them on svdTransposeS(A), so the results
 * are the same to the last bit. */
SVD_API void svd_opa_transposed(SMat A, const double *x, double *y);
SVD_API void svd_opb_transposed(SMat A, const double *x, double *y);

/* Linear congruential generator; the state belongs to the caller. */
SVD_API double svd_random2(long *iy);

/* Files: "-" is a standard stream, "|cmd" a shell command, and compressed
 * names go through the compression programs. */
SVD_API FILE *svd_readFile(const char *fileName);
SVD_API FILE *svd_fatalReadFile(const char *filename);
SVD_API FILE *svd_writeFile(const char *fileName, char append);
SVD_API void svd_closeFile(FILE *file);

/* 4-byte big-endian numbers; the result is 1 on failure, 0 on success. */
SVD_API char svd_readBinInt(FILE *file, int *val);
SVD_API char svd_readBinFloat(FILE *file, float *f);
SVD_API char svd_writeBinInt(FILE *file, int x);
SVD_API char svd_writeBinFloat(FILE *file, float r);

#ifdef __cplusplus
}
#endif

#endif
