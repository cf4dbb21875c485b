// Small random sparse matrices of the kinds that trouble a Lanczos run
// capped at its smaller dimension: entries spanning many orders of
// magnitude, a few repeated values, small fractions, and at times one
// dominant row.  Portable: the same seed makes the same matrix everywhere.
#ifndef RANDOM_SPARSE_H
#define RANDOM_SPARSE_H

#include <math.h>
#include <stdint.h>

#include <vector>

struct RandomSparse {
  int rows, cols;
  std::vector<double> a;  // row-major
};

class SplitMix {
 public:
  explicit SplitMix(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return (double)(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

inline RandomSparse random_sparse(uint64_t seed, int max_dim) {
  SplitMix g(seed);
  RandomSparse m;
  m.rows = 2 + (int)(g.next() % (uint64_t)(max_dim - 1));
  m.cols = 2 + (int)(g.next() % (uint64_t)(max_dim - 1));
  const double density = 0.15 + 0.5 * g.unit();
  const int kind = (int)(g.next() % 4);
  const double repeated[3] = {pow(10.0, -6.0 * g.unit()), pow(10.0, -6.0 * g.unit()),
                              pow(10.0, -6.0 * g.unit())};
  m.a.assign((size_t)m.rows * m.cols, 0.0);
  for (double &x : m.a) {
    if (g.unit() >= density) continue;
    switch (kind) {
      case 0:
        x = pow(10.0, -8.0 * g.unit());
        break;
      case 1:
        x = repeated[g.next() % 3];
        break;
      case 2:
        x = (double)(1 + g.next() % 3) / 100.0;
        break;
      default:
        x = pow(10.0, -3.0 * g.unit()) * (double)(1 + g.next() % 1000);
        break;
    }
  }
  if (g.next() % 3 == 0) {
    const int row = (int)(g.next() % (uint64_t)m.rows);
    for (int j = 0; j < m.cols; j++) m.a[(size_t)row * m.cols + j] *= 1e4;
  }
  return m;
}

// L R for an L of rows x rank entries 10^(-8u) and an R of rank x cols
// entries 10^(-3u) times 1 to 1000, each factor 30% full: far below full
// rank, so the Gram matrix holds a large cluster of values at rounding
// level.
inline RandomSparse low_rank_product(uint64_t seed, int rows, int cols, int rank) {
  SplitMix g(seed);
  std::vector<double> left((size_t)rows * rank, 0.0), right((size_t)rank * cols, 0.0);
  for (double &x : left)
    if (g.unit() < 0.3) x = pow(10.0, -8.0 * g.unit());
  for (double &x : right)
    if (g.unit() < 0.3) x = pow(10.0, -3.0 * g.unit()) * (double)(1 + g.next() % 1000);
  RandomSparse m{rows, cols, std::vector<double>((size_t)rows * cols, 0.0)};
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      double s = 0.0;
      for (int t = 0; t < rank; t++) s += left[(size_t)i * rank + t] * right[(size_t)t * cols + j];
      m.a[(size_t)i * cols + j] = s;
    }
  return m;
}

#endif
