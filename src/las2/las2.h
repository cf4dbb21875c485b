/* Internals of the Lanczos solver: the record of a solve and the routines
 * behind svdLAS2, declared here so that the tests can reach them.  Their
 * names begin with svd_, as all of the library's do, so that a program
 * that links the static library keeps names such as store for itself. */
#ifndef LAS2_H
#define LAS2_H

#include "svdlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slots of the vector store reserved for the first two P vectors. */
#define MAXLL 2

/* Operation codes of svd_store(). */
#define STORQ 1
#define RETRQ 2
#define STORP 3
#define RETRP 4

/* Status of a starting vector that could not be made. */
#define IERR_NO_START 8192

/* The working state of one solve, made at its start and passed to every
 * routine of the solver: they read and write nothing else but their
 * arguments, so that solves in any number of threads never meet. */
struct las2_solve {
  /* Tolerances, measured at the start of the solve for n-vectors. */
  double eps;   /* machine epsilon, measured by svd_machar */
  double eps1;  /* eps * sqrt(n) */
  double reps;  /* sqrt(eps) */
  double eps34; /* eps^(3/4) */
  long ierr;    /* 0, IERR_NO_START, or the eigenvalue of T that failed */
  long convergence_failures; /* svd_imtqlb failures of the run: counted, never printed */
  long verbosity;            /* the report level, SVDVerbosity's when the solve began */
  char lost;                 /* a Lanczos vector could not be kept: the solve has no result */
  /* The arrays of the run: six vectors, then alf, eta, oldeta and bet;
   * the Ritz values and their bounds. */
  double *wptr[10];
  double *ritz;
  double *bnd;
  double **vectors; /* the store of Lanczos vectors, slots entries */
  long slots;
  double *opb_temp; /* A x, on the way to A^T A x */
  SMat copy;        /* the transposed matrix, when the solve made one */
  SMat scaled;      /* the matrix scaled into range, when it needed that */
  /* Where the run works on the transpose of a wide matrix without a copy:
   * that matrix, whose columns are the rows of the one the run works on,
   * and the shape of that one (its arrays null; see svd_run_opb). */
  SMat rows_of;
  struct smat shape;
};

/* y = B^T B x and y = B x for the matrix B that the run works on: B itself,
 * or the transpose of solve->rows_of read from its columns, which gives
 * the same numbers as a copy would. */
void svd_run_opb(const struct las2_solve *solve, SMat B, const double *x, double *y);
void svd_run_opa(const struct las2_solve *solve, SMat B, const double *x, double *y);

/* An empty record for a solve that reports at the given level. */
void svd_begin_solve(struct las2_solve *solve, long verbosity);
/* svdLAS2 on the caller's record, which tells after the solve how it went
 * (its status, its failures); the arrays are released before it returns. */
SVDRec svd_solve_las2(struct las2_solve *solve, SMat A, long dimensions, long iterations,
                      double end[2], double kappa);

/* The machine epsilon, measured. */
double svd_machar(void);

/* Set-up and two-stage release of the arrays of a solve with n-vectors,
 * an m-row matrix and L Lanczos steps.  svd_setup_solve returns 0 when an
 * allocation failed; svd_release_late then frees whatever was allocated. */
char svd_setup_solve(struct las2_solve *solve, long n, long m, long L);
void svd_release_early(struct las2_solve *solve);
void svd_release_late(struct las2_solve *solve);

/* Stores or retrieves vector j.  A slot that cannot be allocated, or one
 * retrieved before it was stored, is reported and marks the solve lost. */
void svd_store(struct las2_solve *solve, long n, long isw, long j, double *s);

/* Starting vectors: a fresh one for step (-1 when none can be made, the
 * status then IERR_NO_START), and the first step of the run. */
double svd_startv(struct las2_solve *solve, SMat A, double *wptr[10], long step, long n);
void svd_stpone(struct las2_solve *solve, SMat A, double *wptr[10], double *rnmp, double *tolp,
                long n);

long svd_lanczos_step(struct las2_solve *solve, SMat A, long first, long last, double *wptr[10],
                      double *alf, double *eta, double *oldeta, double *bet, long *ll, long *enough,
                      double *rnmp, double *tolp, long n);
void svd_ortbnd(const struct las2_solve *solve, double *alf, double *eta, double *oldeta,
                double *bet, long step, double rnm);
void svd_purge(struct las2_solve *solve, long n, long ll, double *r, double *q, double *ra,
               double *qa, double *wrk, double *eta, double *oldeta, long step, double *rnmp,
               double tol);

long svd_lanso(struct las2_solve *solve, SMat A, long iterations, long dimensions, double endl,
               double endr, double *ritz, double *bnd, double *wptr[10], long *neigp, long n);
long svd_error_bound(const struct las2_solve *solve, long *enough, double endl, double endr,
                     double *ritz, double *bnd, long step, double tol);

long svd_ritvec(struct las2_solve *solve, long n, SMat A, SVDRec R, double kappa,
                const double *ritz, const double *bnd, const double *alf, const double *bet,
                double *w2, long steps, long neig);
void svd_rotateArray(double *a, int size, int shift);

/* Verdicts of svd_check_solve. */
#define SOLVE_CHECKED 0 /* the run's result holds */
#define SOLVE_DOUBTFUL                                                   \
  1                    /* possible values and orthonormal vectors, but a \
                          leading value may be missing or inexact */
#define SOLVE_BROKEN 2 /* values or vectors that cannot be the result */

/* Sum of the squares of the stored values of A. */
double svd_squared_norm(const SMat A);
/* The verdict on R, the run's result on A, which wanted triplets; At is
 * A's transpose where the caller has it, else null.  *kind gets the
 * svdCheck that bounded what the run could have missed. */
long svd_check_solve(const SMat A, const SMat At, const SVDRec R, long wanted, int *kind);
/* The same, or without cheap_bounds only with the bounds the check had
 * before the Gram and Frobenius ones: the leftover norm and the power
 * steps (for comparisons of the two). */
long svd_check_solve_with(const SMat A, const SMat At, const SVDRec R, long wanted,
                          int cheap_bounds, int *kind);
/* The min(wanted, rank) leading triplets of A, exactly, in a new record;
 * null when memory runs out or an eigenvalue iteration fails. */
SVDRec svd_exact_svd(const SMat A, long wanted);

/* |A^T A|_F^2 from sparse products, At being A's transpose, each column
 * of A taken the cheaper way; -1 where that takes more than most_products
 * products or memory runs out. */
double svd_gram_frobenius2(const SMat A, const SMat At, double most_products);

/* The Lanczos run of svdLAS2A(A, dimensions) alone, on a matrix whose
 * entries need no scaling: its result before any check (null where
 * svdLAS2A's would be), for comparisons of the checks. */
SVDRec svd_lanczos_run(SMat A, long dimensions);

long svd_check_parameters(SMat A, long dimensions, long iterations, double endl, double endr);
void svd_write_header(long iterations, long dimensions, long rows, long cols, long vals,
                      double endl, double endr, double kappa);

#ifdef __cplusplus
}
#endif

#endif
