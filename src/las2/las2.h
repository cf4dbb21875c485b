/* Internals of the Lanczos solver: its per-thread state and the routines
 * behind svdLAS2, declared here so that the tests can reach them. */
#ifndef LAS2_H
#define LAS2_H

#include "svdlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slots of the vector store reserved for the first two P vectors. */
#define MAXLL 2

/* Operation codes of store(). */
#define STORQ 1
#define RETRQ 2
#define STORP 3
#define RETRP 4

/* Status of a starting vector that could not be made. */
#define IERR_NO_START 8192
/* Status of a tridiagonal solver that gave up on eigenvalue 0: the index
 * itself would read as success, and -1 is neither an index nor 8192. */
#define IERR_FIRST_EIGENVALUE (-1)

extern SVD_THREAD_LOCAL double eps;   /* machine epsilon, measured by machar */
extern SVD_THREAD_LOCAL double eps1;  /* eps * sqrt(n) */
extern SVD_THREAD_LOCAL double reps;  /* sqrt(eps) */
extern SVD_THREAD_LOCAL double eps34; /* eps^(3/4) */
extern SVD_THREAD_LOCAL long ierr;    /* 0, IERR_NO_START, or the eigenvalue that failed */
extern SVD_THREAD_LOCAL double **LanStore;
extern SVD_THREAD_LOCAL double *OPBTemp;

void machar(void);

/* Set-up and two-stage release of one solve with n-vectors, an m-row
 * matrix and L Lanczos steps.  setup_solve returns 0 when an allocation
 * failed; release_late then frees whatever was allocated. */
char setup_solve(long n, long m, long L, double *wptr[10], double **ritz, double **bnd);
void release_early(double *wptr[10]);
void release_late(long L, double *wptr[10], double **ritz, double **bnd);

void store(long n, long isw, long j, double *s);

void imtqlb(long n, double *d, double *e, double *z);
void imtql2(long nm, long n, double *d, double *e, double *z);

double startv(SMat A, double *wptr[10], long step, long n);
void stpone(SMat A, double *wptr[10], double *rnmp, double *tolp, long n);

long lanczos_step(SMat A, long first, long last, double *wptr[10], double *alf, double *eta,
                  double *oldeta, double *bet, long *ll, long *enough, double *rnmp, double *tolp,
                  long n);
void ortbnd(double *alf, double *eta, double *oldeta, double *bet, long step, double rnm);
void purge(long n, long ll, double *r, double *q, double *ra, double *qa, double *wrk, double *eta,
           double *oldeta, long step, double *rnmp, double tol);

long lanso(SMat A, long iterations, long dimensions, double endl, double endr, double *ritz,
           double *bnd, double *wptr[10], long *neigp, long n);
long error_bound(long *enough, double endl, double endr, double *ritz, double *bnd, long step,
                 double tol);

long ritvec(long n, SMat A, SVDRec R, double kappa, const double *ritz, const double *bnd,
            const double *alf, const double *bet, double *w2, long steps, long neig);
void rotateArray(double *a, int size, int shift);

/* Verdicts of check_solve. */
#define SOLVE_CHECKED 0 /* the run's result holds */
#define SOLVE_DOUBTFUL                                                   \
  1                    /* possible values and orthonormal vectors, but a \
                          leading value may be missing or inexact */
#define SOLVE_BROKEN 2 /* values or vectors that cannot be the result */

/* Imtqlb failures of the solve under way: counted, never printed. */
extern SVD_THREAD_LOCAL long convergence_failures;

/* Sum of the squares of the stored values of A. */
double squared_norm(const SMat A);
/* The verdict on R, the run's result on A, which wanted triplets; At is
 * A's transpose where the caller has it, else null.  *kind gets the
 * svdCheck that bounded what the run could have missed. */
long check_solve(const SMat A, const SMat At, const SVDRec R, long wanted, int *kind);
/* The same, or without cheap_bounds only with the bounds the check had
 * before the Gram and Frobenius ones: the leftover norm and the power
 * steps (for comparisons of the two). */
long check_solve_with(const SMat A, const SMat At, const SVDRec R, long wanted, int cheap_bounds,
                      int *kind);
/* The min(wanted, rank) leading triplets of A, exactly, in a new record;
 * null when memory runs out or an eigenvalue iteration fails. */
SVDRec exact_svd(const SMat A, long wanted);

/* |A^T A|_F^2 from sparse products, At being A's transpose, each column
 * of A taken the cheaper way; -1 where that takes more than most_products
 * products or memory runs out. */
double gram_frobenius2(const SMat A, const SMat At, double most_products);

/* The Lanczos run of svdLAS2A(A, dimensions) alone, on a matrix whose
 * entries need no scaling: its result before any check (null where
 * svdLAS2A's would be), for comparisons of the checks. */
SVDRec lanczos_run(SMat A, long dimensions);

long check_parameters(SMat A, long dimensions, long iterations, double endl, double endr);
void write_header(long iterations, long dimensions, long rows, long cols, long vals, double endl,
                  double endr, double kappa);

#ifdef __cplusplus
}
#endif

#endif
