/* Checks a solve of a flattening matrix and, where the Lanczos run could
 * not deliver the leading singular values, computes them exactly. */
#ifndef VERIFY_H
#define VERIFY_H

#include "svdlib.h"

/* Largest smaller dimension for which the exact path is taken. */
#define EXACT_MAX_DIM 2048

/* Scores so far whose solve failed the check on a matrix too large for
 * the exact path. */
extern int num_unverified;

/* Scores so far whose leading values came from the exact path. */
extern int num_exact_scores;

/* Whether R holds at least k triplets whose left and right vectors are
 * unit vectors, mutually orthogonal to within 1e-4. */
int vectors_orthonormal(const SVDRec R, long k);

/* Whether R, the solver's result on A, has orthonormal vectors, values
 * whose squares are within 1e-13 of the squared norm of A of exact ones
 * (by their residuals), and no missed value that could outrank the k-th:
 * then its sum of squares is exact. */
int solve_is_trusted(const SMat A, const SVDRec R, long k);

/* The smaller Gram matrix of A: A A^T when A has no more rows than
 * columns, A^T A otherwise.  Null when memory runs out. */
DMat gram_matrix(const SMat A);

/* Sum of the k largest eigenvalues of the smaller Gram matrix of A, each
 * negative one counted as 0: the exact sum of the k leading squared
 * singular values.  Returns 0 when memory runs out or the eigenvalue
 * iteration fails. */
int exact_sum_of_squares(const SMat A, long k, double *sum);

/* Into sum, the sum of the squares of the min(rank, rows, cols) leading
 * singular values of A: from the solver's result R where it passes the check, else
 * exactly (matrices up to EXACT_MAX_DIM), else from R, counted in
 * num_unverified when its vectors are not orthonormal.  Returns 0 when
 * the exact path runs out of memory. */
int trusted_sum_of_squares(const SMat A, const SVDRec R, int rank, double *sum);

/* The closing line of a run with unverified scores; nothing otherwise. */
void report_unverified_scores(void);

#endif
