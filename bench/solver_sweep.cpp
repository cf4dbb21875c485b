/* The solving half of the solver sweep (bench/solver_sweep.py): reads a
 * sparse text matrix file, runs svdLAS2A on it for each number of values
 * asked, and prints, one line per solve, what the driver compares with its
 * dense reference: the number of values found, the status, the largest
 * deviation of the Ut and Vt rows from an orthonormal set, the largest
 * |A v - s u| and |A^T u - s v|, the seconds taken and the values. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "svdlib.h"

namespace {

double orthonormality_error(const DMat M, long d) {
  double worst = 0.0;
  for (long i = 0; i < d; i++)
    for (long j = 0; j <= i; j++) {
      double dot = 0.0;
      for (long k = 0; k < M->cols; k++) dot += M->value[i][k] * M->value[j][k];
      const double e = fabs(dot - (i == j ? 1.0 : 0.0));
      if (!(e <= worst)) worst = e; /* NaN sticks */
    }
  return worst;
}

/* Largest entry of |A v_j - s_j u_j| and of |A^T u_j - s_j v_j| over the
 * triplets, from the sparse columns of A. */
double triplet_error(const SMat A, const SVDRec R) {
  double *av = (double *)calloc((size_t)A->rows, sizeof(double));
  double worst = 0.0;
  for (long j = 0; av && j < R->d; j++) {
    const double *u = R->Ut->value[j], *v = R->Vt->value[j];
    std::fill(av, av + A->rows, 0.0);
    for (long c = 0; c < A->cols; c++) {
      double atu = 0.0;
      for (long p = A->pointr[c]; p < A->pointr[c + 1]; p++) {
        av[A->rowind[p]] += A->value[p] * v[c];
        atu += A->value[p] * u[A->rowind[p]];
      }
      const double e = fabs(atu - R->S[j] * v[c]);
      if (!(e <= worst)) worst = e;
    }
    for (long r = 0; r < A->rows; r++) {
      const double e = fabs(av[r] - R->S[j] * u[r]);
      if (!(e <= worst)) worst = e;
    }
  }
  free(av);
  return av ? worst : NAN;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: solver_sweep MATRIX_FILE K [K ...]\n"
            "Solves the sparse text matrix for the K largest values, each K in turn\n"
            "(0: all of them); one line per solve on standard output.\n");
    return 1;
  }
  SMat A = svdLoadSparseMatrix(argv[1], SVD_FORMAT_SPARSE_TEXT);
  if (!A) {
    fprintf(stderr, "solver_sweep: cannot read the matrix file %s\n", argv[1]);
    return 1;
  }
  SVDVerbosity = 0;
  for (int i = 2; i < argc; i++) {
    const long k = strtol(argv[i], NULL, 10);
    const auto start = std::chrono::steady_clock::now();
    SVDRec R = svdLAS2A(A, k);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!R) {
      printf("%ld none\n", k);
      continue;
    }
    printf("%ld %d %d %.3e %.3e %.3e %.3f", k, R->d, R->status, orthonormality_error(R->Ut, R->d),
           orthonormality_error(R->Vt, R->d), triplet_error(A, R), seconds);
    for (int j = 0; j < R->d; j++) printf(" %.17g", R->S[j]);
    printf("\n");
    fflush(stdout);
    svdFreeSVDRec(R);
  }
  svdFreeSMat(A);
  return 0;
}
