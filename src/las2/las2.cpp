/* Entry of the Lanczos solver: parameters, transposition of wide matrices,
 * the solve's set-up and release, the result record and the console
 * report. */
#include "las2.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "svdutil.h"

static const char *const error_msg[] = {
    NULL,
    NULL,
    "ENDL MUST BE LESS THAN ENDR",
    "REQUESTED DIMENSIONS CANNOT EXCEED NUM ITERATIONS",
    "ONE OF YOUR DIMENSIONS IS LESS THAN OR EQUAL TO ZERO",
    "NUM ITERATIONS (NUMBER OF LANCZOS STEPS) IS INVALID",
    "REQUESTED DIMENSIONS (NUMBER OF EIGENPAIRS DESIRED) IS INVALID"};

/* Entries whose largest magnitude lies outside 2^-128 .. 2^128 are scaled
 * by a power of 2 before the solve: their squares and the products of the
 * run would overflow or lose their digits below the normal range. */
static const int SCALE_LIMIT = 128;

long svd_check_parameters(SMat A, long dimensions, long iterations, double endl, double endr) {
  long error_index = 0;
  if (endl > endr)
    error_index = 2;
  else if (dimensions > iterations)
    error_index = 3;
  else if (A->cols <= 0 || A->rows <= 0)
    error_index = 4;
  else if (iterations <= 0 || iterations > A->cols || iterations > A->rows)
    error_index = 5;
  else if (dimensions <= 0 || dimensions > iterations)
    error_index = 6;
  if (error_index) svd_error("svdLAS2 parameter error: %s\n", error_msg[error_index]);
  return error_index;
}

void svd_write_header(long iterations, long dimensions, long rows, long cols, long vals,
                      double endl, double endr, double kappa) {
  const float density = (float)vals / (float)rows * 100.0f / (float)cols;
  printf("SOLVING THE [A^TA] EIGENPROBLEM\n");
  printf("NO. OF ROWS               = %6ld\n", rows);
  printf("NO. OF COLUMNS            = %6ld\n", cols);
  printf("NO. OF NON-ZERO VALUES    = %6ld\n", vals);
  printf("MATRIX DENSITY            = %6.2f%%\n", (double)density);
  printf("MAX. NO. OF LANCZOS STEPS = %6ld\n", iterations);
  printf("MAX. NO. OF EIGENPAIRS    = %6ld\n", dimensions);
  printf("LEFT  END OF THE INTERVAL = %9.2E\n", endl);
  printf("RIGHT END OF THE INTERVAL = %9.2E\n", endr);
  printf("KAPPA                     = %9.2E\n", kappa);
  printf("\n");
}

static void report_ritz_values(const struct las2_solve *solve, long steps) {
  long i;
  printf("\nCOMPUTED RITZ VALUES  (ERROR BNDS)\n");
  for (i = 0; i <= steps; i++)
    printf("%3ld  %22.14E  (%11.2E)\n", i + 1, solve->ritz[i], solve->bnd[i]);
}

/* From level 2 on the values, from level 3 on the vectors too, go to the
 * standard output in the dense text formats. */
static void report_result(long verbosity, SVDRec R) {
  if (verbosity > 1) {
    printf("\nSINGULAR VALUES: ");
    svdWriteDenseArray(R->S, R->d, "-", 0);
    if (verbosity > 2) {
      printf("\nLEFT SINGULAR VECTORS (transpose of U): ");
      svdWriteDenseMatrix(R->Ut, "-", SVD_FORMAT_DENSE_TEXT);
      printf("\nRIGHT SINGULAR VECTORS (transpose of V): ");
      svdWriteDenseMatrix(R->Vt, "-", SVD_FORMAT_DENSE_TEXT);
    }
  } else
    printf("SINGULAR VALUES FOUND     = %6d\n", R->d);
}

/* The result record for d triplets of a rows x cols matrix.  When a part
 * cannot be made the record keeps the parts that could; null when not even
 * the record could be made. */
static SVDRec new_result(long d, long rows, long cols) {
  SVDRec R = svdNewSVDRec();
  if (!R) {
    svd_error("svdLAS2: allocation of R failed");
    return NULL;
  }
  R->d = (int)d;
  R->Ut = svdNewDMat((int)d, (int)rows);
  R->S = svd_doubleArray(d, 1, "las2: R->s");
  R->Vt = svdNewDMat((int)d, (int)cols);
  if (!R->Ut || !R->S || !R->Vt) svd_error("svdLAS2: allocation of R failed");
  return R;
}

static void free_copies(struct las2_solve *solve) {
  svdFreeSMat(solve->copy);
  solve->copy = NULL;
  svdFreeSMat(solve->scaled);
  solve->scaled = NULL;
  solve->rows_of = NULL;
}

/* The binary exponent e of A's largest magnitude (2^(e-1) <= |a| < 2^e), 0
 * for a zero matrix, in *exponent; 0 when an entry is NaN or infinite. */
static int entries_finite(const SMat A, int *exponent) {
  double largest = 0.0;
  for (long k = 0; k < A->vals; k++) {
    const double a = fabs(A->value[k]);
    if (!(a <= DBL_MAX)) return 0; /* NaN fails too */
    if (a > largest) largest = a;
  }
  frexp(largest, exponent);
  return 1;
}

/* A copy of A with every entry times 2^-exponent, exactly; null when memory
 * runs out. */
static SMat scaled_copy(const SMat A, int exponent) {
  SMat S = svdNewSMat((int)A->rows, (int)A->cols, (int)A->vals);
  if (!S) {
    svd_error("svdLAS2: allocation of the scaled matrix failed");
    return NULL;
  }
  for (long c = 0; c <= A->cols; c++) S->pointr[c] = A->pointr[c];
  for (long k = 0; k < A->vals; k++) {
    S->rowind[k] = A->rowind[k];
    S->value[k] = ldexp(A->value[k], -exponent);
  }
  return S;
}

/* The matrix the solve works on: A itself where its entries are in range,
 * else a copy scaled into it (null, with the message, where A has
 * non-finite entries or memory runs out); *exponent gets the scale. */
static SMat matrix_in_range(struct las2_solve *solve, SMat A, int *exponent) {
  if (!entries_finite(A, exponent)) {
    svd_error("svdLAS2: matrix has non-finite entries");
    return NULL;
  }
  if (*exponent >= -SCALE_LIMIT && *exponent <= SCALE_LIMIT) {
    *exponent = 0;
    return A;
  }
  solve->scaled = scaled_copy(A, *exponent);
  return solve->scaled;
}

/* The values of a solve on A scaled by 2^-exponent, scaled back; 0 where
 * one lies beyond the range of doubles. */
static int scale_values_back(SVDRec R, int exponent) {
  for (long j = 0; j < R->d; j++) {
    R->S[j] = ldexp(R->S[j], exponent);
    if (!(R->S[j] <= DBL_MAX)) return 0;
  }
  return 1;
}

/* Measures the arithmetic and derives the tolerances for n-vectors. */
static void set_tolerances(struct las2_solve *solve, long n) {
  solve->eps = svd_machar();
  solve->eps1 = solve->eps * sqrt((double)n);
  solve->reps = sqrt(solve->eps);
  solve->eps34 = solve->reps * sqrt(solve->reps);
}

/* Whether the row indices increase within each column of A. */
static int rows_increase(const SMat A) {
  for (long c = 0; c < A->cols; c++)
    for (long k = A->pointr[c] + 1; k < A->pointr[c + 1]; k++)
      if (A->rowind[k] <= A->rowind[k - 1]) return 0;
  return 1;
}

/* The matrix the solve works on: A's transpose when A has at least 1.2
 * times as many columns as rows, so that the Lanczos vectors have the
 * smaller length.  Where A's rows increase within its columns, as a
 * transposed copy's would, the run reads the transpose from A's columns
 * (solve->rows_of) and no copy is made; otherwise it works on a copy.
 * Null when the copy cannot be made. */
static SMat working_matrix(struct las2_solve *solve, SMat A) {
  if ((double)A->cols < 1.2 * (double)A->rows) return A;
  if (solve->verbosity > 0) printf("TRANSPOSING THE MATRIX FOR SPEED\n");
  if (rows_increase(A)) {
    solve->rows_of = A;
    solve->shape = {A->cols, A->rows, A->vals, NULL, NULL, NULL};
    return &solve->shape;
  }
  solve->copy = svdTransposeS(A);
  if (!solve->copy) svd_error("svdLAS2: fatal error, aborting");
  return solve->copy;
}

/* The Lanczos run and the result on the working matrix A, from the set-up
 * of the solve to its release. */
static SVDRec run_solve(struct las2_solve *solve, SMat A, long dimensions, long iterations,
                        double endl, double endr, double kappa) {
  const long n = A->cols;
  long steps, neig = 0;
  SVDRec R;

  set_tolerances(solve, n);
  if (!svd_setup_solve(solve, n, A->rows, iterations)) {
    svd_error("svdLAS2: fatal error, aborting");
    svd_release_late(solve);
    return NULL;
  }
  steps = svd_lanso(solve, A, iterations, dimensions, endl, endr, solve->ritz, solve->bnd,
                    solve->wptr, &neig, n);
  if (solve->lost) {
    svd_release_late(solve);
    return NULL;
  }
  if (solve->verbosity > 0)
    printf(
        "NUMBER OF LANCZOS STEPS   = %6ld\n"
        "RITZ VALUES STABILIZED    = %6ld\n",
        steps + 1, neig);
  if (solve->verbosity > 2) report_ritz_values(solve, steps);
  svd_release_early(solve);

  kappa = svd_dmax(fabs(kappa), solve->eps34);
  R = new_result(dimensions, A->rows, A->cols);
  if (R && R->Ut && R->S && R->Vt) {
    svd_ritvec(solve, n, A, R, kappa, solve->ritz, solve->bnd, solve->wptr[6], solve->wptr[9],
               solve->wptr[5], steps, neig);
    if (solve->verbosity > 0) report_result(solve->verbosity, R);
  }
  svd_release_late(solve);
  return R;
}

/* Whether every value of E is within 1e-12 of the largest of the one of R
 * in its place. */
static int values_agree(const SVDRec R, const SVDRec E) {
  if (R->d != E->d) return 0;
  for (long j = 0; j < E->d; j++)
    if (!(fabs(R->S[j] - E->S[j]) <= 1e-12 * E->S[0])) return 0;
  return 1;
}

/* The result the caller gets, given the verdict of the check on R: R where
 * it passed, or where the exact values confirm its own (so that a right
 * run's values stay the run's to the last bit, with the exact vectors where
 * the run's are broken), else the exact triplets; R marked unverified where
 * A is too large to recompute or the recomputation fails. */
static SVDRec settle_result(const struct las2_solve *solve, SMat A, SVDRec R, long wanted,
                            long verdict) {
  const int kind = R->check;
  if (verdict == SOLVE_CHECKED) {
    R->status = SVD_CHECKED;
    return R;
  }
  if (svd_imin(A->rows, A->cols) > SVD_EXACT_MAX_DIM) {
    R->status = SVD_UNVERIFIED;
    return R;
  }
  SVDRec E = svd_exact_svd(A, wanted);
  if (!E) {
    R->status = SVD_UNVERIFIED;
    return R;
  }
  if (solve->verbosity > 0)
    fprintf(stderr,
            "svdLAS2: the Lanczos run did not converge; the values were recomputed"
            " exactly\n");
  E->check = kind;
  if (values_agree(R, E)) {
    if (verdict == SOLVE_BROKEN) {
      /* The run's vectors are not orthonormal: the exact ones carry its
       * values. */
      svd_dcopy(E->d, R->S, 1, E->S, 1);
      SVDRec const t = R;
      R = E;
      E = t;
    }
    svdFreeSVDRec(E);
    R->status = SVD_CONFIRMED;
    return R;
  }
  svdFreeSVDRec(R);
  E->status = SVD_EXACT;
  return E;
}

/* The Lanczos run on A, in range, and its result on A's rows and columns;
 * the transposed copy of a wide matrix that it worked on, where it made
 * one, stays in solve->copy. */
static SVDRec run_in_range(struct las2_solve *solve, SMat A, long dimensions, long iterations,
                           double endl, double endr, double kappa) {
  const SMat W = working_matrix(solve, A);
  if (!W) return NULL;
  SVDRec R = run_solve(solve, W, dimensions, iterations, endl, endr, kappa);
  if (R && W != A) {
    /* The solve worked on the transpose: its left vectors are the
     * caller's right ones. */
    DMat const t = R->Ut;
    R->Ut = R->Vt;
    R->Vt = t;
  }
  return R;
}

/* The numbers of triplets and of steps as svdLAS2 takes them, and the
 * counters of the C interface reset for a solve. */
static void start_solve(const SMat A, long *dimensions, long *iterations) {
  const long m = svd_imin(A->rows, A->cols);
  svdResetCounters();
  if (*dimensions <= 0 || *dimensions > m) *dimensions = m;
  if (*iterations <= 0 || *iterations > m) *iterations = m;
  if (*iterations < *dimensions) *iterations = *dimensions;
}

SVDRec svd_solve_las2(struct las2_solve *solve, SMat A, long dimensions, long iterations,
                      double end[2], double kappa) {
  const double endl = end[0], endr = end[1];
  int exponent = 0;

  start_solve(A, &dimensions, &iterations);
  if (solve->verbosity > 0)
    svd_write_header(iterations, dimensions, A->rows, A->cols, A->vals, endl, endr, kappa);
  if (svd_check_parameters(A, dimensions, iterations, endl, endr)) return NULL;

  const SMat S = matrix_in_range(solve, A, &exponent);
  SVDRec R = S ? run_in_range(solve, S, dimensions, iterations, endl, endr, kappa) : NULL;
  if (R && R->Ut && R->S && R->Vt) {
    /* The check sees the transposed copy that the run worked on; the exact
     * path makes its own. */
    const long verdict = svd_check_solve(S, solve->copy, R, dimensions, &R->check);
    svdFreeSMat(solve->copy);
    solve->copy = NULL;
    R = settle_result(solve, S, R, dimensions, verdict);
  }
  free_copies(solve);
  if (R && R->S && !scale_values_back(R, exponent)) {
    svd_error("svdLAS2: singular values beyond the range of doubles");
    svdFreeSVDRec(R);
    R = NULL;
  }
  return R;
}

SVDRec svdLAS2(SMat A, long dimensions, long iterations, double end[2], double kappa) {
  struct las2_solve solve;
  svd_begin_solve(&solve, SVDVerbosity);
  return svd_solve_las2(&solve, A, dimensions, iterations, end, kappa);
}

SVDRec svd_lanczos_run(SMat A, long dimensions) {
  struct las2_solve solve;
  long iterations = 0;
  svd_begin_solve(&solve, SVDVerbosity);
  start_solve(A, &dimensions, &iterations);
  if (svd_check_parameters(A, dimensions, iterations, -1.0e-30, 1.0e-30)) return NULL;
  SVDRec R = run_in_range(&solve, A, dimensions, iterations, -1.0e-30, 1.0e-30, 1.0e-6);
  free_copies(&solve);
  return R;
}

SVDRec svdLAS2A(SMat A, long dimensions) {
  double end[2] = {-1.0e-30, 1.0e-30};
  if (!A) {
    svd_error("svdLAS2A called with NULL array\n");
    return NULL;
  }
  return svdLAS2(A, dimensions, 0, end, 1.0e-6);
}
