/* The matrix library: sparse and dense matrix records, the Lanczos SVD
 * solver and the matrix files.  Usable from C and from C++. */
#ifndef SVDLIB_H
#define SVDLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Signed 64-bit fields are `long`: the library is built for LP64 systems. */

/* What the library exports: the declarations marked so in this header and
 * in svdutil.h.  Everything else of it is built with hidden visibility, so
 * that a program's own names never meet the library's. */
#if defined(__GNUC__)
#define SVD_API __attribute__((visibility("default")))
#else
#define SVD_API
#endif

/* The report level and the counters, the C interface's settings, belong to
 * the thread that uses them; each solve keeps its working state in a
 * record of its own, so that threads may each run their own solves. */
#if defined(__cplusplus)
#define SVD_THREAD_LOCAL thread_local
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SVD_THREAD_LOCAL _Thread_local
#else
#define SVD_THREAD_LOCAL __thread /* C99 compilers of GCC's family */
#endif

/* Sparse matrix in compressed sparse column form. */
typedef struct smat *SMat;
struct smat {
  long rows;
  long cols;
  long vals;     /* number of stored values */
  long *pointr;  /* cols + 1 entries: start of each column; pointr[cols] = vals */
  long *rowind;  /* vals entries: row index of each stored value */
  double *value; /* vals entries */
};

/* Dense matrix: rows one after another in one block, value[i] is row i. */
typedef struct dmat *DMat;
struct dmat {
  long rows;
  long cols;
  double **value;
};

/* Where the values of a result come from.  svdLAS2 checks its Lanczos run
 * (values that can be singular values, orthonormal vectors, no leading
 * value missed, values accurate by their residuals) and, where the check
 * fails on a matrix of at most SVD_EXACT_MAX_DIM on its smaller side,
 * recomputes the triplets exactly by a dense method, block by block. */
enum svdStatus {
  SVD_CHECKED = 0,   /* the Lanczos run's, which passed the check */
  SVD_CONFIRMED = 1, /* the run's, which failed the check, but every value
                        is within 1e-12 of the largest of the exact ones;
                        the vectors the exact ones where the run's were
                        not orthonormal */
  SVD_EXACT = 2,     /* recomputed exactly */
  SVD_UNVERIFIED = 3 /* the run's, which failed the check on a matrix too
                        large to recompute, or whose recomputation failed
                        (memory, or an eigenvalue iteration) */
};

/* How the check bounded what the run could have missed: the largest
 * eigenvalue of A^T A on the complement of the found vectors.  Each is
 * tried only where the cheaper ones before it settle nothing. */
enum svdCheck {
  SVD_CHECK_NONE = 0,        /* no bound: the run gave no triplet, or values or
                                vectors that cannot be the result */
  SVD_CHECK_NORM = 1,        /* the squared norm that the found values leave */
  SVD_CHECK_GRAM_NORM = 2,   /* the Frobenius norm of the deflated Gram matrix of
                                the smaller side, formed where that side is small */
  SVD_CHECK_GRAM_EIGEN = 3,  /* the largest eigenvalue of that matrix */
  SVD_CHECK_SPARSE_NORM = 4, /* the Frobenius norm of the deflated A^T A, from
                                sparse products, where both sides are large */
  SVD_CHECK_POWER = 5        /* power steps on the deflated A^T A, the last resort */
};

/* Largest smaller dimension for which a failed check is recomputed. */
#define SVD_EXACT_MAX_DIM 2048

/* Result of a singular value decomposition. */
typedef struct svdrec *SVDRec;
struct svdrec {
  int d;      /* number of singular triplets found */
  DMat Ut;    /* left singular vectors, one per row */
  double *S;  /* singular values */
  DMat Vt;    /* right singular vectors, one per row */
  int status; /* an svdStatus: where the values come from */
  int check;  /* an svdCheck: how the check of the run bounded its leftover */
};

/* Report level of the solver in the calling thread: 0 silent, 1 summary, 2 values, 3 vectors.
 * At 0 nothing is printed, not even a run that did not converge; from 1
 * on such a run gets one line saying that its values were recomputed. */
SVD_API extern SVD_THREAD_LOCAL long SVDVerbosity;
SVD_API extern const char *SVDVersion;

enum svdFileFormats {
  SVD_FORMAT_SPARSE_TEXT_HB = 0,
  SVD_FORMAT_SPARSE_TEXT = 1,
  SVD_FORMAT_SPARSE_BINARY = 2,
  SVD_FORMAT_DENSE_TEXT = 3,
  SVD_FORMAT_DENSE_BINARY = 4
};

/* Records. */
SVD_API SMat svdNewSMat(int rows, int cols, int vals);
SVD_API void svdFreeSMat(SMat S);
SVD_API DMat svdNewDMat(int rows, int cols);
SVD_API void svdFreeDMat(DMat D);
SVD_API SVDRec svdNewSVDRec(void);
SVD_API void svdFreeSVDRec(SVDRec R);
SVD_API SMat svdTransposeS(SMat A);
SVD_API DMat svdTransposeD(DMat D);
SVD_API DMat svdConvertStoD(SMat S);
SVD_API SMat svdConvertDtoS(DMat D);

/* Matrix files. */
SVD_API SMat svdLoadSparseMatrix(const char *filename, int format);
SVD_API void svdWriteSparseMatrix(SMat S, const char *filename, int format);
SVD_API DMat svdLoadDenseMatrix(const char *filename, int format);
SVD_API void svdWriteDenseMatrix(DMat D, const char *filename, int format);
SVD_API double *svdLoadDenseArray(const char *filename, int *np, char binary);
SVD_API void svdWriteDenseArray(const double *a, int n, const char *filename, char binary);

/* The k largest eigenvalues of the symmetric matrix A, which is not
 * changed, into w[0 .. k-1], largest first.  Returns 1, or 0 after a
 * failure. */
SVD_API int svdSymEigenvalues(DMat A, long k, double *w);
/* The same on the n x n row-major matrix a, which is destroyed, with work
 * of 7 n doubles and nothing allocated, for callers that solve many small
 * matrices of bounded entries: the tridiagonal matrix is solved by the
 * implicit QL method, several times faster than bisection there (and by
 * bisection where QL does not converge).  The values agree with those of
 * svdSymEigenvalues to rounding.  Requires n >= 1 and 0 <= k <= n. */
SVD_API void svdSymEigenvaluesSmall(long n, double *a, long k, double *w, double *work);

/* All eigenvalues of the symmetric matrix A (not changed) into w[0 .. n-1],
 * ascending, and the unit eigenvector of w[j] into column j of Z (n x n).
 * Returns 1, or 0 after a failure. */
SVD_API int svdSymEigenvectors(DMat A, double *w, DMat Z);

/* The Lanczos solver.  A matrix with NaN or infinite entries is refused
 * ("svdLAS2: matrix has non-finite entries", and null); one whose largest
 * entry lies outside 2^-128 .. 2^128 is solved scaled by a power of 2,
 * which leaves its values exact, and refused only where a value lies
 * beyond the range of doubles. */
SVD_API SVDRec svdLAS2(SMat A, long dimensions, long iterations, double end[2], double kappa);
SVD_API SVDRec svdLAS2A(SMat A, long dimensions);

#ifdef __cplusplus
}
#endif

#endif
