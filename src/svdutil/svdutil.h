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
extern SVD_THREAD_LOCAL long SVDCount[1];
void svdResetCounters(void);

/* Diagnostics, all on standard error. */
void svd_beep(void);
void svd_error(const char *fmt, ...);
/* Reports the message and ends the program with status 1; with a handler
 * installed in the calling thread, hands the message to it first, which
 * may leave by a C++ exception or a longjmp instead. */
void svd_fatalError(const char *fmt, ...);
/* Installs the calling thread's handler of fatal errors (null: none) and
 * returns the one before. */
typedef void (*svd_fatal_handler)(const char *message);
svd_fatal_handler svd_set_fatal_handler(svd_fatal_handler handler);
void svd_debug(const char *fmt, ...);

/* Labelled allocation: the label is reported through perror on failure.
 * The caller releases the array with free(). */
double *svd_doubleArray(long size, char empty, const char *name);
long *svd_longArray(long size, char empty, const char *name);

/* Level-1 vector kernels with BLAS strides. */
void svd_dcopy(long n, const double *dx, long incx, double *dy, long incy);
void svd_daxpy(long n, double da, const double *dx, long incx, double *dy, long incy);
void svd_datx(long n, double da, const double *dx, long incx, double *dy, long incy);
double svd_ddot(long n, const double *dx, long incx, const double *dy, long incy);
void svd_dscal(long n, double da, double *dx, long incx);
void svd_dswap(long n, double *dx, long incx, double *dy, long incy);
long svd_idamax(long n, const double *dx, long incx);

/* Scalar helpers. */
long svd_imin(long a, long b);
long svd_imax(long a, long b);
double svd_dmin(double a, double b);
double svd_dmax(double a, double b);
double svd_fsign(double a, double b);
double svd_pythag(double a, double b);
void svd_dsort2(long igap, long n, double *array1, double *array2);

/* y = A x, and y = A^T A x with temp = A x. */
void svd_opa(SMat A, const double *x, double *y);
void svd_opb(SMat A, const double *x, double *y, double *temp);

/* Linear congruential generator; the state belongs to the caller. */
double svd_random2(long *iy);

/* Files: "-" is a standard stream, "|cmd" a shell command, and compressed
 * names go through the compression programs. */
FILE *svd_readFile(const char *fileName);
FILE *svd_fatalReadFile(const char *filename);
FILE *svd_writeFile(const char *fileName, char append);
void svd_closeFile(FILE *file);

/* 4-byte big-endian numbers; the result is 1 on failure, 0 on success. */
char svd_readBinInt(FILE *file, int *val);
char svd_readBinFloat(FILE *file, float *f);
char svd_writeBinInt(FILE *file, int x);
char svd_writeBinFloat(FILE *file, float r);

#ifdef __cplusplus
}
#endif

#endif
