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
#include "matrices.h"
#include "random_sparse.h"
#include "reference_svd.h"
#include "regression_matrices.h"
#include "svdlib.h"

namespace {

SMat sparse(int rows, int cols, const std::vector<double> &a) {
  DMat D = svdNewDMat(rows, cols);
  std::copy(a.begin(), a.end(), D->value[0]);
  SMat S = svdConvertDtoS(D);
  svdFreeDMat(D);
  return S;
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

TEST(SolverAgainstReference, WeakMatrices) {
  for (const Weak &c : weak_matrices) {
    const int status = expect_like_reference(c.rows, c.cols, c.a, 4, c.name);
    EXPECT_NE(SVD_CHECKED, status) << c.name << ": the run's own result passed the check";
  }
}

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
  for (const Weak &c : fuzz_found_matrices)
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
  SVDRec R = svd_exact_svd(A, 6);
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
    SVDRec E = svd_exact_svd(A, m.rows);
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
