// Small matrices for the solver tests: sparse matrices from dense row-major
// values, seeded random sparse matrices, and a dense reference SVD.
#ifndef LAS2_MATRICES_H
#define LAS2_MATRICES_H

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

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

// Singular values, in descending order, by one-sided Jacobi rotations on the
// columns of the matrix (of its transpose when it is wide).
inline std::vector<double> reference_singular_values(int rows, int cols,
                                                     const std::vector<double> &a) {
  const bool wide = cols > rows;
  const int m = wide ? cols : rows, n = wide ? rows : cols;
  std::vector<std::vector<double>> c(n, std::vector<double>(m));
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      const double v = a[(size_t)i * cols + j];
      if (wide)
        c[i][j] = v;
      else
        c[j][i] = v;
    }
  for (int sweep = 0; sweep < 100; sweep++) {
    double off = 0.0;
    for (int p = 0; p < n; p++)
      for (int q = p + 1; q < n; q++) {
        double alpha = 0.0, beta = 0.0, gamma = 0.0;
        for (int k = 0; k < m; k++) {
          alpha += c[p][k] * c[p][k];
          beta += c[q][k] * c[q][k];
          gamma += c[p][k] * c[q][k];
        }
        if (gamma == 0.0) continue;
        off = std::max(off, fabs(gamma) / sqrt(alpha * beta));
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (fabs(zeta) + sqrt(1.0 + zeta * zeta));
        const double cs = 1.0 / sqrt(1.0 + t * t), sn = cs * t;
        for (int k = 0; k < m; k++) {
          const double x = c[p][k], y = c[q][k];
          c[p][k] = cs * x - sn * y;
          c[q][k] = sn * x + cs * y;
        }
      }
    if (off < 1e-15) break;
  }
  std::vector<double> s(n);
  for (int j = 0; j < n; j++) {
    double t = 0.0;
    for (int k = 0; k < m; k++) t += c[j][k] * c[j][k];
    s[j] = sqrt(t);
  }
  std::sort(s.begin(), s.end(), [](double x, double y) { return x > y; });
  return s;
}

#endif
