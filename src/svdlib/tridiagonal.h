/* The implicit QL iteration on symmetric tridiagonal matrices, for the
 * eigenvectors of dense matrices and for the Lanczos solver's T; not
 * installed, its names prefixed as the library's are (las2.h says why). */
#ifndef TRIDIAGONAL_H
#define TRIDIAGONAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Status of an iteration that gave up on eigenvalue 0: the index itself
 * would read as success, and -1 is neither an index nor the solver's
 * IERR_NO_START. */
#define IERR_FIRST_EIGENVALUE (-1)

/* The eigenvalues of the matrix of diagonal d and couplings e[1 .. n-1]
 * (e[i] couples rows i-1 and i; both destroyed) into d, ascending.
 * svd_imtqlb gives the first component of each eigenvector in z (n doubles),
 * svd_imtql2 applies the rotations to the nm rows of n of z, whose columns
 * then hold the eigenvectors of a z that started as the identity.  Both
 * return 0, or the eigenvalue that did not converge in 30 sweeps
 * (IERR_FIRST_EIGENVALUE for the first); a matrix of order 1 is left as
 * it is. */
long svd_imtqlb(long n, double *d, double *e, double *z);
long svd_imtql2(long nm, long n, double *d, double *e, double *z);

#ifdef __cplusplus
}
#endif

#endif
