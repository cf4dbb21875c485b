// Small matrices for the solver tests: sparse matrices from dense row-major
// values and seeded random sparse matrices; the dense reference SVD is in
// reference_svd.h.
#ifndef LAS2_MATRICES_H
#define LAS2_MATRICES_H

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "reference_svd.h"
#include "svdlib.h"

// Column-compressed copy of a dense row-major matrix, storing the nonzeros.
inline SMat sparse_from_dense(int rows, int cols, const std::vector<double> &a) {
  int vals = 0;
  for (double x : a) vals += x != 0.0;
  SMat S = svdNewSMat(rows, cols, vals);
  int k = 0;
  for (int j = 0; j < cols; j++) {
    S->pointr[j] = k;
    for (int i = 0; i < rows; i++) {
      const double x = a[(size_t)i * cols + j];
      if (x != 0.0) {
        S->rowind[k] = i;
        S->value[k] = x;
        k++;
      }
    }
  }
  S->pointr[cols] = k;
  return S;
}

// Dense row-major matrix with about `density` of its entries nonzero, values
// in (-1, 1), and the listed rows and columns left empty.
inline std::vector<double> random_dense(int rows, int cols, double density,
                                        uint64_t seed,
                                        const std::vector<int> &empty_rows = {},
                                        const std::vector<int> &empty_cols = {}) {
  uint64_t x = seed;
  auto next = [&x]() {  // splitmix64
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (double)((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  };
  std::vector<double> a((size_t)rows * cols, 0.0);
  for (double &v : a)
    if (next() < density) v = 2.0 * next() - 1.0;
  for (int i : empty_rows)
    for (int j = 0; j < cols; j++) a[(size_t)i * cols + j] = 0.0;
  for (int j : empty_cols)
    for (int i = 0; i < rows; i++) a[(size_t)i * cols + j] = 0.0;
  return a;
}

// Largest |v_i . v_j - delta_ij| over the first d rows of M, vectors as rows.
inline double orthonormality_error(const DMat M, int d) {
  double worst = 0.0;
  for (int i = 0; i < d; i++)
    for (int j = 0; j <= i; j++) {
      double dot = 0.0;
      for (long k = 0; k < M->cols; k++) dot += M->value[i][k] * M->value[j][k];
      const double e = fabs(dot - (i == j ? 1.0 : 0.0));
      if (!(e <= worst)) worst = e;
    }
  return worst;
}

#endif
