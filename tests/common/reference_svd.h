// A dense reference SVD for the tests, simple and independent of the
// library: the singular values of a matrix by one-sided Jacobi rotations.
#ifndef REFERENCE_SVD_H
#define REFERENCE_SVD_H

#include <math.h>

#include <algorithm>
#include <vector>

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

// Sum of the squares of the k largest singular values of the dense
// row-major matrix a.
inline double reference_sum_of_squares(int rows, int cols, const std::vector<double> &a, int k) {
  const std::vector<double> s = reference_singular_values(rows, cols, a);
  double sum = 0.0;
  for (int j = 0; j < k && j < (int)s.size(); j++) sum += s[j] * s[j];
  return sum;
}

#endif
