// Singular triplets of random sparse matrices against an independent dense
// SVD: every value reported found agrees with the reference, and the
// vectors are orthonormal singular vectors of the caller's matrix.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "las2.h"
#include "matrices.h"
#include "svdutil.h"

namespace {

// One random matrix: the seed makes it repeatable, and dimensions is handed to svdLAS2A as the
// number of triplets wanted, with 0 setting no smaller number than the matrix allows.
struct Shape {
  const char *name;
  int rows, cols;
  double density;
  uint64_t seed;
  std::vector<int> empty_rows, empty_cols;
  long dimensions;
};

double dot(const double *a, const double *b, int n) {
  double s = 0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

// The vectors are the rows of Ut and Vt. A product of two rows is the same either way round, so b
// starts at a; the case a == b checks the length, the others the right angles.
void check_rows_orthonormal(DMat M, int d, const char *what, const char *name) {
  for (int a = 0; a < d; a++)
    for (int b = a; b < d; b++)
      EXPECT_NEAR(dot(M->value[a], M->value[b], (int)M->cols), a == b ? 1.0 : 0.0, 1e-8)
          << name << " " << what << " rows " << a << ", " << b;
}

// The dense array a, stored row by row, is the common source of the reference and of the sparse
// matrix, and the vectors are checked against it directly. An ASSERT that fails returns from this
// function only, so the remaining shapes still run.
void check_shape(const Shape &c) {
  const std::vector<double> a =
      random_dense(c.rows, c.cols, c.density, c.seed, c.empty_rows, c.empty_cols);
  const std::vector<double> ref = reference_singular_values(c.rows, c.cols, a);
  SMat A = sparse_from_dense(c.rows, c.cols, a);
  SVDRec R = svdLAS2A(A, c.dimensions);
  ASSERT_NE(R, nullptr);
  ASSERT_GE(R->d, 1) << c.name;
  // Value k is held against reference k, which relies on both being in descending order. The
  // tolerance is relative to the value itself, so small values are held as tightly as large ones.
  for (int k = 0; k < R->d; k++)
    EXPECT_NEAR(R->S[k], ref[k], 1e-10 * ref[k]) << c.name << " value " << k;
  check_rows_orthonormal(R->Vt, R->d, "Vt", c.name);
  check_rows_orthonormal(R->Ut, R->d, "Ut", c.name);
  for (int k = 0; k < R->d; k++) {
    const double *v = R->Vt->value[k], *u = R->Ut->value[k];
    // Row i starts at i * cols; the cast makes the product in size_t rather than int.
    for (int i = 0; i < c.rows; i++)
      EXPECT_NEAR(dot(&a[(size_t)i * c.cols], v, c.cols), R->S[k] * u[i], 1e-8 * ref[0])
          << c.name << " A v, triplet " << k << " row " << i;
    // The other direction is needed as well. For A = (1 1), u = 1 and v = (1, 0) give A v = 1 * u,
    // yet 1 is no singular value; A^T u = (1, 1) differs from v and shows it.
    for (int j = 0; j < c.cols; j++) {
      double atu = 0;
      for (int i = 0; i < c.rows; i++) atu += a[(size_t)i * c.cols + j] * u[i];
      EXPECT_NEAR(atu, R->S[k] * v[j], 1e-8 * ref[0])
          << c.name << " A^T u, triplet " << k << " column " << j;
    }
  }
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

}  // namespace

TEST(Accuracy, RandomSparseMatricesMatchDenseReference) {
  SVDVerbosity = 0;
  // The empty rows and columns include the first and last ones, such as rows 0 and 49 of 50, where
  // an error at the ends of the sparse column pointers would show.
  const Shape shapes[] = {
      {"tall", 60, 25, 0.2, 1, {}, {}, 0},
      {"tall, few wanted", 60, 25, 0.2, 2, {}, {}, 4},
      {"wide", 25, 60, 0.2, 3, {}, {}, 0},
      {"wide, few wanted", 25, 60, 0.2, 4, {}, {}, 4},
      {"square", 30, 30, 0.25, 5, {}, {}, 0},
      {"square, few wanted", 30, 30, 0.25, 6, {}, {}, 5},
      {"tall, empty rows and columns", 50, 20, 0.3, 7, {0, 13, 49}, {4, 19}, 0},
      {"wide, empty rows and columns", 18, 45, 0.3, 8, {2, 17}, {0, 30, 44}, 0},
      {"square, empty rows and columns", 24, 24, 0.3, 9, {5}, {11, 12}, 6},
  };
  for (const Shape &c : shapes) check_shape(c);
}

// Where the number of Lanczos steps is capped by a small dimension, the run
// can miss values, keep a ghost copy of a converged one, or return a value
// that is no singular value at all (the run's values are recorded below):
// the solver's check catches each, and the caller gets the exact values.
TEST(Accuracy, WeaknessesOfSmallMatricesAreRecomputed) {
  SVDVerbosity = 0;
  // A new case must list its largest values in exact, up to the four that are asked for and with
  // zeros only at the end, because the expected number of triplets is counted from it.
  const struct {
    const char *name;
    int rows, cols;
    std::vector<double> a;
    std::vector<double> run;       // what the run alone returned
    std::vector<double> exact;     // the largest singular values
  } cases[] = {
      {"every Ritz value right but none stabilised: d = 0", 6, 8,
       {0.30, 0.01, 0.01, 0, 0, 0, 0, 0,
        0, 0, 0, 0.10, 0, 0, 0, 0,
        0, 0, 0, 0, 0.01, 0, 0, 0,
        0, 0, 0, 0, 0, 0.28, 0, 0,
        0, 0, 0, 0, 0, 0, 0.01, 0,
        0, 0, 0, 0, 0, 0, 0, 0.28},
       {},
       {0.30033314835362412, 0.28, 0.28, 0.1}},
      {"ghost copy of a double value in place of 0", 3, 3,
       {0, 0, 0, 0, 0.1, 0, 0, 0, 0.1},
       {0.10000000000000001, 0.10000000000000001, 0.10000000000000002},
       {0.1, 0.1, 0}},
      {"a ghost vector of norm 3e-16 gives 9e-17 in place of 0.2717", 8, 5,
       {0, 0, 0, 0, 0.28, 0, 0, 0, 0.28, 0, 0, 0.28, 0, 0, 0, 0, 0, 0, 0, 0.28,
        0, 0, 0, 0, 0.28, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 0, 0.28, 0, 0, 0, 0.1},
       {0.49987215415810454, 0.28000000000000014, 0.28000000000000003,
        9.1489426185752519e-17},
       {0.49987215415810438, 0.28, 0.28, 0.27171277021394541}},
      {"a mixture of eigenvectors gives 0.0462, no singular value", 8, 7,
       {0, 0, 0, 0, 0, 0, 0.01,
        0, 0, 0, 0.01, 0, 0, 0,
        0.01, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0,
        0, 0, 0.1, 0, 0.28, 0, 0,
        0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0,
        0, 0, 0.01, 0, 0.1, 0, 0},
       {0.31300297616411454, 0.046205603140419854},
       {0.31300297616411443, 0.023002976164114428, 0.01, 0.01}},
  };
  for (const auto &c : cases) {
    const std::vector<double> ref = reference_singular_values(c.rows, c.cols, c.a);
    // The written values are first held against the dense reference, so a mistake in the table is
    // told apart from a fault of the solver.
    for (size_t k = 0; k < c.exact.size(); k++)
      EXPECT_NEAR(ref[k], c.exact[k], 1e-15) << c.name;
    SMat A = sparse_from_dense(c.rows, c.cols, c.a);
    SVDRec R = svdLAS2A(A, 4);
    ASSERT_NE(R, nullptr);
    // The status shows that the values were computed anew, not that the run happened to come
    // close.
    EXPECT_EQ(R->status, SVD_EXACT) << c.name;
    const size_t rank = (size_t)std::count_if(c.exact.begin(), c.exact.end(),
                                              [](double s) { return s > 0.0; });
    // Zero values are not returned as triplets: {0.1, 0.1, 0} must give d = 2. This has to stop
    // the test on a mismatch, since the next loop reads R->S up to rank.
    ASSERT_EQ((size_t)R->d, rank) << c.name;
    for (size_t k = 0; k < rank; k++) EXPECT_NEAR(R->S[k], c.exact[k], 1e-15) << c.name;
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}
