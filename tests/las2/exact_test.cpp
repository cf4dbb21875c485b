/* svdLAS2A against a dense reference on matrices that trouble a Lanczos run
 * capped at the smaller dimension: values, their order, orthonormal
 * vectors; where the results come from; the exact path's blocks; and a
 * quiet standard error. */
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "las2.h"
#include "random_sparse.h"
#include "reference_svd.h"
#include "svdlib.h"

namespace {

SMat sparse(int rows, int cols, const std::vector<double> &a) {
  DMat D = svdNewDMat(rows, cols);
  std::copy(a.begin(), a.end(), D->value[0]);
  SMat S = svdConvertDtoS(D);
  svdFreeDMat(D);
  return S;
}

double orthonormality_error(const DMat M, int d) {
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

/* Largest |A v_j - s_j u_j| of the triplets of R. */
double triplet_error(int rows, int cols, const std::vector<double> &a, const SVDRec R) {
  double worst = 0.0;
  for (int j = 0; j < R->d; j++)
    for (int i = 0; i < rows; i++) {
      double av = 0.0;
      for (int c = 0; c < cols; c++) av += a[(size_t)i * cols + c] * R->Vt->value[j][c];
      worst = std::max(worst, fabs(av - R->S[j] * R->Ut->value[j][i]));
    }
  return worst;
}

/* svdLAS2A(A, dims) against the reference: as many values as the rank
 * allows (values below 1e-10 of the largest may count as zero), each
 * within 1e-10 of the largest, in order, with orthonormal vectors.
 * Returns the result's status. */
int expect_like_reference(int rows, int cols, const std::vector<double> &a, int dims,
                          const std::string &what) {
  SMat A = sparse(rows, cols, a);
  SVDVerbosity = 0;
  SVDRec R = svdLAS2A(A, dims);
  EXPECT_NE(nullptr, R) << what;
  if (!R) {
    svdFreeSMat(A);
    return -1;
  }
  const std::vector<double> ref = reference_singular_values(rows, cols, a);
  const double top = ref[0], tol = 1e-10 * top;
  const int wanted = std::min(dims, std::min(rows, cols));
  int rank = 0;
  while (rank < (int)ref.size() && ref[rank] > tol) rank++;
  EXPECT_GE(R->d, std::min(wanted, rank)) << what;
  EXPECT_LE(R->d, wanted) << what;
  for (int j = 0; j < R->d; j++) {
    EXPECT_NEAR(ref[j], R->S[j], tol) << what << ", value " << j;
    if (j > 0) {
      EXPECT_LE(R->S[j], R->S[j - 1] + 1e-12 * top) << what << ", value " << j;
    }
  }
  EXPECT_LE(orthonormality_error(R->Ut, R->d), 1e-8) << what << ", left vectors";
  EXPECT_LE(orthonormality_error(R->Vt, R->d), 1e-8) << what << ", right vectors";
  /* The run accepts vectors whose values have converged, which are exact
   * to the square of the vectors' own error: only recomputed vectors are
   * held to the values' tolerance. */
  if (R->status == SVD_EXACT) {
    EXPECT_LE(triplet_error(rows, cols, a, R), tol) << what << ", A v = s u";
  }
  const int status = R->status;
  svdFreeSVDRec(R);
  svdFreeSMat(A);
  return status;
}

struct Weak {
  const char *name;
  int rows, cols;
  std::vector<double> a;
};

/* Matrices on which the Lanczos run, capped at min(rows, cols) steps,
 * returns wrong leading values for 4 of them. */
const Weak weak_matrices[] = {
    {"no value stabilised, d = 0", 6, 8, {0.30,   0.01, 0.01, 0, 0,      0, 0, 0,   /**/ 0, 0,
                                          0,      0.10, 0,    0, 0,      0, 0, 0,   0,      0,
                                          0.01,   0,    0,    0, /**/ 0, 0, 0, 0,   0,      0.28,
                                          0,      0,    0,    0, 0,      0, 0, 0,   0.01,   0,
                                          /**/ 0, 0,    0,    0, 0,      0, 0, 0.28}},
    {"ghost copy of a repeated value", 3, 3, {0, 0, 0, 0, 0.1, 0, 0, 0, 0.1}},
    {"ghost vector of tiny norm", 8, 5, {0, 0,    0, 0, 0.28, 0,    0, 0, 0.28, 0,
                                         0, 0.28, 0, 0, 0,    0,    0, 0, 0,    0.28,
                                         0, 0,    0, 0, 0.28, 0,    0, 0, 0,    0.01,
                                         0, 0,    0, 0, 0,    0.28, 0, 0, 0,    0.1}},
    {"mixture of eigenvectors",
     8,
     7,
     {0, 0, 0, 0, 0, 0, 0.01, /**/ 0, 0, 0,    0.01, 0,    0, 0, /**/ 0.01, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0,    /**/ 0, 0, 0.1,  0,    0.28, 0, 0, /**/ 0,    0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0,    /**/ 0, 0, 0.01, 0,    0.1,  0, 0}},
    {"missed leading value, 7 x 8", 7, 8, {0, 0, 0, 0, 0,         0,   0,   0,  /**/ 0, 0, 0,    0,
                                           0, 0, 0, 0, /**/ 0.01, 0,   0,   0,  0,      0, 0,    0,
                                           0, 0, 0, 0, 0.01,      0,   0,   0,  /**/ 0, 0, 0.01, 0,
                                           0, 0, 0, 0, /**/ 0,    0.3, 0.3, 0,  0,      0, 0,    0,
                                           0, 0, 0, 0, 0,         0,   0,   0.3}},
    {"missed copy of a repeated value, 6 x 5",
     6,
     5,
     {0,    0, 0.1, 0, 0, /**/ 0, 0,    0,    0, 0.01, /**/ 0, 0,    0.3, 0,   0,
      0.01, 0, 0,   0, 0, /**/ 0, 0.01, 0.05, 0, 0,    /**/ 0, 0.01, 0,   0.3, 0}},
    {"missed leading value, 8 x 9",
     8,
     9,
     {0, 0,    0,    0, 0,    0, 0, 0,   0, /**/ 0.01, 0, 0, 0, 0, 0,   0, 0, 0,
      0, 0,    0,    0, 0.05, 0, 0, 0.3, 0, /**/ 0,    0, 0, 0, 0, 0,   0, 0, 0,
      0, 0,    0,    0, 0.01, 0, 0, 0,   0, /**/ 0,    0, 0, 0, 0, 0.3, 0, 0, 0,
      0, 0.01, 0.28, 0, 0,    0, 0, 0,   0, /**/ 0,    0, 0, 0, 0, 0,   0, 0, 0}},
    {"unconverged value, 9 x 7",
     9,
     7,
     {0.1, 0, 0,    0, 0,   0, 0, /**/ 0, 0,    0,   0, 0, 0.1, 0, /**/ 0.01, 0, 0, 0, 0, 0, 0,
      0,   0, 0.01, 0, 0,   0, 0, /**/ 0, 0.01, 0,   0, 0, 0,   0, /**/ 0,    0, 0, 0, 0, 0, 0,
      0,   0, 0,    0, 0.1, 0, 0, /**/ 0, 0,    0.1, 0, 0, 0,   0, /**/ 0,    0, 0, 0, 0, 0, 0}},
    {"unconverged value, 5 x 5", 5, 5, {0.02, 0,      0,      0,    0, /**/ 0, 0, 0, 0,
                                        0.05, /**/ 0, 0,      0.28, 0, 0,      0, 0, 0,
                                        0,    0,      /**/ 0, 0.05, 0, 0,      0}},
    {"unconverged value, 8 x 5", 8, 5, {0,      0,   0, 0, 0, /**/ 0,    0, 0.3, 0, 0,
                                        /**/ 0, 0.3, 0, 0, 0, /**/ 0.05, 0, 0,   0, 0,
                                        0,      0,   0, 0, 0, /**/ 0.05, 0, 0,   0, 0,
                                        /**/ 0, 0,   0, 0, 0, /**/ 0,    0, 0,   0, 0.3}},
};

TEST(SolverAgainstReference, WeakMatrices) {
  for (const Weak &c : weak_matrices) {
    const int status = expect_like_reference(c.rows, c.cols, c.a, 4, c.name);
    EXPECT_NE(SVD_CHECKED, status) << c.name << ": the run's own result passed the check";
  }
}

/* Matrices of random_sparse on which the solver, before it checked its own
 * runs, returned the fault named for that many values: all of them found by
 * a search over seeds 1 to 200 (largest dimension 12) and 1000000 to
 * 1000299 (40), and the rarer faults from seeds up to 20200. */
struct Searched {
  unsigned long seed;
  int max_dim, dims;
  const char *fault;
};

const Searched searched[] = {
    {3, 12, 1, "too few values"},
    {3, 12, 2, "too few values"},
    {3, 12, 3, "too few values"},
    {3, 12, 4, "too few values"},
    {3, 12, 6, "too few values"},
    {5, 12, 1, "too few values"},
    {5, 12, 2, "too few values"},
    {5, 12, 3, "too few values"},
    {6, 12, 3, "too few values"},
    {8, 12, 5, "too few values"},
    {9, 12, 4, "too few values"},
    {12, 12, 1, "too few values"},
    {12, 12, 2, "too few values"},
    {14, 12, 1, "too few values"},
    {14, 12, 2, "too few values"},
    {15, 12, 1, "wrong value"},
    {15, 12, 2, "wrong value"},
    {15, 12, 3, "wrong value"},
    {15, 12, 4, "wrong value"},
    {15, 12, 8, "wrong value"},
    {20, 12, 8, "too few values"},
    {23, 12, 1, "too few values"},
    {23, 12, 2, "too few values"},
    {27, 12, 1, "too few values"},
    {27, 12, 2, "too few values"},
    {31, 12, 9, "too few values"},
    {33, 12, 1, "too few values"},
    {33, 12, 2, "too few values"},
    {33, 12, 3, "too few values"},
    {41, 12, 1, "too few values"},
    {41, 12, 2, "too few values"},
    {41, 12, 3, "too few values"},
    {41, 12, 4, "too few values"},
    {42, 12, 7, "too few values"},
    {45, 12, 2, "vectors not orthonormal"},
    {45, 12, 3, "vectors not orthonormal"},
    {45, 12, 4, "vectors not orthonormal"},
    {45, 12, 5, "vectors not orthonormal"},
    {48, 12, 1, "too few values"},
    {48, 12, 2, "too few values"},
    {51, 12, 1, "too few values"},
    {51, 12, 2, "too few values"},
    {51, 12, 3, "too few values"},
    {61, 12, 1, "too few values"},
    {61, 12, 2, "too few values"},
    {67, 12, 5, "too few values"},
    {69, 12, 1, "too few values"},
    {69, 12, 2, "too few values"},
    {69, 12, 3, "too few values"},
    {70, 12, 1, "too few values"},
    {70, 12, 2, "too few values"},
    {70, 12, 3, "too few values"},
    {70, 12, 4, "too few values"},
    {70, 12, 8, "too few values"},
    {71, 12, 4, "too few values"},
    {71, 12, 5, "too few values"},
    {74, 12, 1, "too few values"},
    {74, 12, 2, "too few values"},
    {74, 12, 3, "too few values"},
    {74, 12, 4, "too few values"},
    {78, 12, 1, "too few values"},
    {78, 12, 2, "too few values"},
    {78, 12, 3, "too few values"},
    {79, 12, 1, "too few values"},
    {79, 12, 2, "too few values"},
    {81, 12, 1, "too few values"},
    {81, 12, 2, "too few values"},
    {83, 12, 1, "too few values"},
    {83, 12, 2, "too few values"},
    {92, 12, 1, "too few values"},
    {92, 12, 2, "too few values"},
    {92, 12, 3, "too few values"},
    {92, 12, 4, "too few values"},
    {92, 12, 6, "too few values"},
    {96, 12, 2, "wrong value"},
    {96, 12, 3, "wrong value"},
    {96, 12, 4, "wrong value"},
    {96, 12, 6, "wrong value"},
    {101, 12, 1, "too few values"},
    {101, 12, 2, "too few values"},
    {103, 12, 1, "too few values"},
    {103, 12, 2, "too few values"},
    {103, 12, 3, "too few values"},
    {105, 12, 1, "too few values"},
    {105, 12, 2, "too few values"},
    {109, 12, 1, "wrong value"},
    {109, 12, 2, "wrong value"},
    {109, 12, 3, "wrong value"},
    {109, 12, 4, "wrong value"},
    {109, 12, 6, "wrong value"},
    {112, 12, 4, "too few values"},
    {116, 12, 1, "too few values"},
    {116, 12, 2, "too few values"},
    {116, 12, 3, "too few values"},
    {120, 12, 3, "too few values"},
    {122, 12, 2, "wrong value"},
    {122, 12, 3, "wrong value"},
    {122, 12, 4, "wrong value"},
    {122, 12, 5, "squares above the squared norm"},
    {124, 12, 6, "too few values"},
    {126, 12, 1, "too few values"},
    {126, 12, 2, "too few values"},
    {126, 12, 3, "too few values"},
    {126, 12, 4, "too few values"},
    {126, 12, 8, "too few values"},
    {128, 12, 1, "too few values"},
    {128, 12, 2, "too few values"},
    {132, 12, 1, "too few values"},
    {132, 12, 2, "too few values"},
    {133, 12, 3, "too few values"},
    {136, 12, 1, "too few values"},
    {136, 12, 2, "too few values"},
    {136, 12, 3, "too few values"},
    {137, 12, 1, "too few values"},
    {137, 12, 2, "too few values"},
    {137, 12, 3, "too few values"},
    {137, 12, 4, "too few values"},
    {138, 12, 1, "too few values"},
    {138, 12, 2, "too few values"},
    {138, 12, 3, "too few values"},
    {139, 12, 1, "too few values"},
    {139, 12, 2, "too few values"},
    {139, 12, 3, "too few values"},
    {143, 12, 5, "too few values"},
    {145, 12, 4, "too few values"},
    {151, 12, 1, "too few values"},
    {151, 12, 2, "too few values"},
    {151, 12, 3, "too few values"},
    {152, 12, 1, "too few values"},
    {152, 12, 2, "too few values"},
    {153, 12, 4, "wrong value"},
    {153, 12, 6, "wrong value"},
    {154, 12, 1, "too few values"},
    {154, 12, 2, "too few values"},
    {158, 12, 1, "too few values"},
    {158, 12, 2, "too few values"},
    {173, 12, 10, "vectors not orthonormal"},
    {182, 12, 1, "too few values"},
    {182, 12, 2, "too few values"},
    {194, 12, 1, "too few values"},
    {194, 12, 2, "too few values"},
    {194, 12, 3, "too few values"},
    {194, 12, 4, "too few values"},
    {194, 12, 6, "too few values"},
    {197, 12, 2, "vectors not orthonormal"},
    {197, 12, 3, "vectors not orthonormal"},
    {197, 12, 4, "vectors not orthonormal"},
    {197, 12, 6, "vectors not orthonormal"},
    {512, 12, 3, "squares above the squared norm"},
    {512, 12, 4, "squares above the squared norm"},
    {512, 12, 7, "squares above the squared norm"},
    {1279, 12, 4, "squares above the squared norm"},
    {1297, 12, 3, "squares above the squared norm"},
    {1650, 12, 3, "out of order"},
    {1650, 12, 4, "out of order"},
    {1650, 12, 10, "out of order"},
    {1872, 12, 3, "above the norm"},
    {1872, 12, 4, "above the norm"},
    {1872, 12, 11, "above the norm"},
    {1946, 12, 6, "squares above the squared norm"},
    {2349, 12, 8, "squares above the squared norm"},
    {2550, 12, 3, "squares above the squared norm"},
    {2632, 12, 3, "squares above the squared norm"},
    {5404, 12, 6, "out of order"},
    {6108, 12, 10, "out of order"},
    {6411, 12, 8, "out of order"},
    {6507, 12, 3, "out of order"},
    {6507, 12, 4, "out of order"},
    {6507, 12, 10, "out of order"},
    {7554, 12, 3, "out of order"},
    {7554, 12, 4, "out of order"},
    {7554, 12, 11, "out of order"},
    {1000024, 40, 24, "too few values"},
    {1000026, 40, 27, "too few values"},
    {1000075, 40, 3, "too few values"},
    {1000075, 40, 4, "too few values"},
    {1000108, 40, 1, "too few values"},
    {1000108, 40, 2, "too few values"},
    {1000109, 40, 1, "too few values"},
    {1000109, 40, 2, "too few values"},
    {1000116, 40, 32, "too few values"},
    {1000129, 40, 13, "too few values"},
    {1000154, 40, 2, "wrong value"},
    {1000154, 40, 3, "wrong value"},
    {1000154, 40, 4, "wrong value"},
    {1000154, 40, 7, "squares above the squared norm"},
    {1000160, 40, 1, "too few values"},
    {1000160, 40, 2, "too few values"},
    {1000160, 40, 3, "too few values"},
    {1000160, 40, 4, "too few values"},
    {1000160, 40, 5, "too few values"},
    {1000161, 40, 1, "too few values"},
    {1000161, 40, 2, "too few values"},
    {1000173, 40, 26, "too few values"},
    {1000195, 40, 31, "too few values"},
    {1000202, 40, 16, "out of order"},
    {1000208, 40, 3, "too few values"},
    {1000209, 40, 1, "too few values"},
    {1000209, 40, 2, "too few values"},
    {1000209, 40, 3, "too few values"},
    {1000209, 40, 4, "too few values"},
    {1000209, 40, 8, "too few values"},
    {1000214, 40, 28, "too few values"},
    {1000217, 40, 1, "wrong value"},
    {1000217, 40, 2, "wrong value"},
    {1000217, 40, 3, "wrong value"},
    {1000217, 40, 4, "wrong value"},
    {1000217, 40, 7, "wrong value"},
    {1000231, 40, 1, "too few values"},
    {1000231, 40, 2, "too few values"},
    {1000231, 40, 3, "too few values"},
    {1000238, 40, 27, "vectors not orthonormal"},
    {1000240, 40, 4, "too few values"},
    {1000252, 40, 13, "vectors not orthonormal"},
    {1000263, 40, 5, "too few values"},
    {1000273, 40, 3, "too few values"},
    {1000282, 40, 1, "too few values"},
    {1000282, 40, 2, "too few values"},
    {1000282, 40, 3, "too few values"},
    /* Values 9 and 10 nearly tied: the run returns a mixture in the last
     * wanted place, which its residual alone cannot tell from the value. */
    {5001069, 40, 9, "near-tie across the last wanted value"},
    {5001069, 40, 10, "near-tie across the last wanted value"},
};

TEST(SolverAgainstReference, SearchedMatrices) {
  for (const Searched &c : searched) {
    const RandomSparse m = random_sparse(c.seed, c.max_dim);
    expect_like_reference(m.rows, m.cols, m.a, c.dims,
                          "seed " + std::to_string(c.seed) + " (" + c.fault + ")");
  }
}

/* Matrices on which the solver fuzz target caught the run's own result, all
 * values asked for: the fault it saw is named. */
TEST(SolverAgainstReference, FuzzFoundMatrices) {
  const Weak found[] = {
      {"zero matrix: a value with vectors of zeros", 9, 1, std::vector<double>(9, 0.0)},
      {"right vectors not orthonormal", 4, 6, {0, 1, 0, 0, 0,     2, /**/ 0, 0, 0, 2, 0, 0,
                                               0, 0, 0, 0, 30000, 0, /**/ 0, 0, 0, 0, 0, 0}},
      {"a value twice: squares above the squared norm",
       6,
       3,
       {0, 2, 0, /**/ 0, 0, 2, /**/ 0, 0, 0, /**/ 0, 0, 0, /**/ 0, 0, 0, /**/ 0, 0, 0}},
      {"values out of order", 8, 7, {0,      0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0,
                                     /**/ 0, 0, 0, 0, 6, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0,
                                     /**/ 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 4, 0,
                                     /**/ 0, 4, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Weak &c : found)
    expect_like_reference(c.rows, c.cols, c.a, std::min(c.rows, c.cols), c.name);
}

/* Matrices of random_sparse on which the run's values are right but its
 * vectors are not orthonormal: the values stay the run's, to the last bit,
 * and the exact vectors go with them. */
TEST(SolverAgainstReference, RightValuesBrokenVectors) {
  const struct {
    unsigned long seed;
    int max_dim, dims;
  } cases[] = {{45, 12, 2}, {346, 12, 8}, {434, 12, 10}, {20172, 40, 17}, {20372, 40, 11}};
  for (const auto &c : cases) {
    const RandomSparse m = random_sparse(c.seed, c.max_dim);
    EXPECT_EQ(SVD_CONFIRMED, expect_like_reference(m.rows, m.cols, m.a, c.dims,
                                                   "seed " + std::to_string(c.seed)))
        << "seed " << c.seed << ", " << c.dims << " values";
  }
}

/* Fresh matrices of the same kinds, for every number of values, up to 150
 * on a side. */
TEST(SolverAgainstReference, RandomMatrices) {
  struct Sweep {
    unsigned long first;
    int count, max_dim;
  } sweeps[] = {{30000, 400, 12}, {2000000, 20, 40}, {3000000, 12, 150}};
  for (const Sweep &s : sweeps)
    for (unsigned long seed = s.first; seed < s.first + (unsigned long)s.count; seed++) {
      const RandomSparse m = random_sparse(seed, s.max_dim);
      if (std::all_of(m.a.begin(), m.a.end(), [](double x) { return x == 0.0; })) continue;
      for (int dims : {1, 2, 3, 4, std::min(m.rows, m.cols)})
        if (dims <= std::min(m.rows, m.cols))
          expect_like_reference(m.rows, m.cols, m.a, dims, "seed " + std::to_string(seed));
    }
}

/* Four well separated layers and a little noise, as a split of a tree
 * gives: asking for more values than the layers, the leftover norm is
 * larger than the last square, yet the run is right and keeps its own
 * values. */
TEST(SolverAgainstReference, BeyondTheTrueRankTheRunStands) {
  const int rows = 30, cols = 20;
  std::vector<double> a(rows * cols, 0.0);
  SplitMix g(12345);
  const double weight[] = {1.0, 0.5, 0.25, 0.125};
  for (double w : weight) {
    std::vector<double> x(rows), y(cols);
    for (double &v : x) v = g.unit();
    for (double &v : y) v = g.unit();
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++) a[i * cols + j] += w * x[i] * y[j];
  }
  for (double &v : a) v = 0.001 * (v + 1e-3 * g.unit());
  for (int dims = 2; dims <= 6; dims++)
    EXPECT_EQ(SVD_CHECKED, expect_like_reference(rows, cols, a, dims, "layers"))
        << dims << " values";
}

/* Three blocks whose leading values interleave, an empty row and an empty
 * column: the exact path merges the blocks' values in order, each vector
 * on its own block. */
TEST(ExactPath, BlocksMergeInOrder) {
  const int rows = 6, cols = 7;
  const std::vector<double> a = {3,      1, 0, 0, 0,   0, 0, /**/ 0, 0, 2,   0, 0, 0, 0,
                                 /**/ 1, 2, 0, 0, 0,   0, 0, 0,      0, 0,   0, 0, 0, 0,
                                 /**/ 0, 0, 0, 0, 2.5, 0, 0, /**/ 0, 0, 0.5, 0, 0, 0, 0.5};
  SMat A = sparse(rows, cols, a);
  SVDRec R = exact_svd(A, 6);
  ASSERT_NE(nullptr, R);
  const std::vector<double> ref = reference_singular_values(rows, cols, a);
  int rank = 0;
  while (rank < (int)ref.size() && ref[rank] > 1e-12) rank++;
  ASSERT_EQ(rank, R->d);
  for (int j = 0; j < R->d; j++) EXPECT_NEAR(ref[j], R->S[j], 1e-14) << j;
  EXPECT_LE(orthonormality_error(R->Ut, R->d), 1e-14);
  EXPECT_LE(orthonormality_error(R->Vt, R->d), 1e-14);
  EXPECT_LE(triplet_error(rows, cols, a, R), 1e-14);
  for (int j = 0; j < R->d; j++) EXPECT_EQ(0.0, R->Ut->value[j][3]) << "empty row, vector " << j;
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

/* Low-rank products of 32 and 33 rows: the QL iteration on their Gram
 * matrices stalled on the cluster of values at rounding level, so that the
 * exact path gave up and a broken run came back unverified.  Shapes found
 * by a search over the generator's seeds. */
TEST(ExactPath, RankDeficientBlocks) {
  const struct {
    unsigned long seed;
    int rows, rank;
  } cases[] = {{10, 32, 6}, {41, 33, 3}, {18, 33, 4}, {29, 33, 10}};
  for (const auto &c : cases) {
    const RandomSparse m = low_rank_product(c.seed, c.rows, c.rows + 2, c.rank);
    const std::string what = "seed " + std::to_string(c.seed) + ", rank " + std::to_string(c.rank);
    SMat A = sparse(m.rows, m.cols, m.a);
    SVDRec E = exact_svd(A, m.rows);
    ASSERT_NE(nullptr, E) << what;
    const std::vector<double> ref = reference_singular_values(m.rows, m.cols, m.a);
    ASSERT_LE(E->d, c.rank) << what;
    for (int j = 0; j < E->d; j++) EXPECT_NEAR(ref[j], E->S[j], 1e-10 * ref[0]) << what << ", " << j;
    EXPECT_LE(orthonormality_error(E->Ut, E->d), 1e-8) << what;
    EXPECT_LE(orthonormality_error(E->Vt, E->d), 1e-8) << what;
    svdFreeSVDRec(E);
    svdFreeSMat(A);
    EXPECT_NE(SVD_UNVERIFIED, expect_like_reference(m.rows, m.cols, m.a, m.rows, what)) << what;
  }
}

/* At level 0 the solver prints nothing, however its runs go; from level 1
 * on, at most the one line of a recomputed run goes to standard error. */
TEST(SolverReports, QuietStandardError) {
  for (long level : {0L, 1L}) {
    for (const Weak &c : weak_matrices) {
      SMat A = sparse(c.rows, c.cols, c.a);
      SVDVerbosity = level;
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      SVDRec R = svdLAS2A(A, 4);
      const std::string err = ::testing::internal::GetCapturedStderr();
      const std::string out = ::testing::internal::GetCapturedStdout();
      if (level == 0) {
        EXPECT_EQ("", err) << c.name;
        EXPECT_EQ("", out) << c.name;
      } else if (R->status == SVD_EXACT || R->status == SVD_CONFIRMED) {
        EXPECT_EQ("svdLAS2: the Lanczos run did not converge; the values were recomputed exactly\n",
                  err)
            << c.name;
      } else {
        EXPECT_EQ("", err) << c.name;
      }
      svdFreeSVDRec(R);
      svdFreeSMat(A);
    }
  }
  SVDVerbosity = 0;
}

/* A repeated value on a matrix too large to recompute: the run finds one
 * copy, and the result says that it could not be verified. */
TEST(SolverStatus, TooLargeToRecompute) {
  const int n = SVD_EXACT_MAX_DIM + 1;
  SMat A = svdNewSMat(n, n, n);
  for (int j = 0; j < n; j++) {
    A->pointr[j] = j;
    A->rowind[j] = j;
    A->value[j] = 0.1;
  }
  A->pointr[n] = n;
  SVDVerbosity = 0;
  SVDRec R = svdLAS2A(A, 4);
  ASSERT_NE(nullptr, R);
  EXPECT_EQ(SVD_UNVERIFIED, R->status);
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

}  // namespace
