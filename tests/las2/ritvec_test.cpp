// Ritz vectors: which rows receive the accepted pairs, the rotation into
// descending order, and the singular values taken from the vectors.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "child_capture.h"
#include "las2.h"
#include "matrices.h"
#include "svdutil.h"

TEST(RotateArray, RotatesLeftInPlace) {
  const struct {
    int shift;
    std::vector<double> after;
  } cases[] = {
      {2, {2, 3, 4, 5, 0, 1}},  // one cycle
      {3, {3, 4, 5, 0, 1, 2}},  // three cycles, started at 0, 1 and 2
      {0, {0, 1, 2, 3, 4, 5}},
      {5, {5, 0, 1, 2, 3, 4}},
  };
  for (const auto &c : cases) {
    std::vector<double> a = {0, 1, 2, 3, 4, 5};
    svd_rotateArray(a.data(), 6, c.shift);
    EXPECT_EQ(a, c.after) << c.shift;
  }
}

namespace {
// T = diag(1, 4, 9, 16, 25) from five Lanczos vectors e0 ... e4, and
// A = diag(a): Ritz pair k is (lambda_k, e_k) and its singular value a_k.
struct RitvecFixture : ::testing::Test {
  static const long n = 5, steps = 4;
  struct las2_solve solve;
  double **const wptr = solve.wptr;
  double *ritz = nullptr, *bnd = nullptr;
  SVDRec R = nullptr;
  SMat A = nullptr;
  void start(const std::vector<double> &diag, int d) {
    svd_begin_solve(&solve, 0);
    solve.eps = svd_machar();
    ASSERT_TRUE(svd_setup_solve(&solve, n, n, n));
    ritz = solve.ritz;
    bnd = solve.bnd;
    std::vector<double> dense(n * n, 0.0);
    for (long i = 0; i < n; i++) dense[i * n + i] = diag[i];
    A = sparse_from_dense(n, n, dense);
    for (long i = 0; i < n; i++) {
      std::vector<double> q(n, 0.0);
      q[i] = 1.0;
      svd_store(&solve, n, STORQ, i, q.data());
      wptr[6][i] = (double)((i + 1) * (i + 1));
      ritz[i] = wptr[6][i];
      bnd[i] = 0.0;
      wptr[9][i] = 0.0;
    }
    R = svdNewSVDRec();
    R->d = d;
    R->Ut = svdNewDMat(d, n);
    R->S = svd_doubleArray(d, 1, "test: S");
    R->Vt = svdNewDMat(d, n);
  }
  long run(long neig, double kappa = 1e-6) {
    return svd_ritvec(&solve, n, A, R, kappa, ritz, bnd, wptr[6], wptr[9], wptr[5], steps, neig);
  }
  std::vector<double> row(DMat M, int r) {
    return std::vector<double>(M->value[r], M->value[r] + M->cols);
  }
  static std::vector<double> unit(int k) {
    std::vector<double> e(n, 0.0);
    e[k] = 1.0;
    return e;
  }
  void TearDown() override {
    svd_release_late(&solve);
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
};
}  // namespace

// Five accepted pairs for three rows go to rows 2, 1, 0, 2, 1; the rotation
// brings the three largest into descending order.  A bound equal to
// kappa * |ritz| passes.
TEST_F(RitvecFixture, MoreAcceptedPairsThanRowsKeepsTheLargest) {
  start({1, 2, 3, 4, 5}, 3);
  const double kappa = 1e-6;
  for (long i = 0; i < n; i++) bnd[i] = kappa * fabs(ritz[i]);
  EXPECT_EQ(run(5, kappa), 5);
  EXPECT_EQ(R->d, 3);
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(row(R->Vt, r), unit(4 - r)) << r;
    EXPECT_EQ(row(R->Ut, r), unit(4 - r)) << r;
    EXPECT_EQ(R->S[r], 5.0 - r);
  }
}

// Only the neig largest Ritz values are candidates, whatever their bounds;
// two pairs fill rows 2 and 1, and the rotation leaves the scratch row
// (the eigenvalues of T) behind them.
TEST_F(RitvecFixture, FewerAcceptedPairsLowerD) {
  start({1, 2, 3, 4, 5}, 3);
  EXPECT_EQ(run(2), 2);
  EXPECT_EQ(R->d, 2);
  EXPECT_EQ(row(R->Vt, 0), unit(4));
  EXPECT_EQ(row(R->Vt, 1), unit(3));
  EXPECT_EQ(row(R->Vt, 2), std::vector<double>({1, 4, 9, 16, 25}));
  EXPECT_EQ(R->S[0], 5.0);
  EXPECT_EQ(R->S[1], 4.0);
  EXPECT_EQ(R->S[2], 0.0);
}

TEST_F(RitvecFixture, BoundAboveKappaRejects) {
  start({1, 2, 3, 4, 5}, 2);
  bnd[4] = 1.0;
  EXPECT_EQ(run(5), 4);
  EXPECT_EQ(R->d, 2);
  EXPECT_EQ(row(R->Vt, 0), unit(3));
  EXPECT_EQ(row(R->Vt, 1), unit(2));
}

// A vector that A maps to zero has sigma = 0: its left vector stays A v
// (zero) instead of being scaled by an infinite factor into NaN.
TEST_F(RitvecFixture, ZeroSingularValueLeavesLeftVectorUnscaled) {
  start({1, 2, 3, 4, 0}, 1);
  EXPECT_EQ(run(5), 5);
  EXPECT_EQ(R->d, 1);
  EXPECT_EQ(R->S[0], 0.0);
  EXPECT_EQ(row(R->Ut, 0), std::vector<double>(n, 0.0));
}

TEST_F(RitvecFixture, EarlierFailureLeavesRecordUntouched) {
  start({1, 2, 3, 4, 5}, 3);
  solve.ierr = IERR_NO_START;
  EXPECT_EQ(svd_ritvec(&solve, n, A, R, 1e-6, ritz, bnd, wptr[6], wptr[9], wptr[5], 0, 1), 0);
  EXPECT_EQ(R->d, 3);
  EXPECT_EQ(row(R->Ut, 0), std::vector<double>(n, 0.0));
  EXPECT_EQ(R->S[0], 0.0);
  EXPECT_EQ(R->Vt->value[0][0], 1.0);  // alf[0], the scratch of T
}

// A scratch array that cannot be allocated (2^61 doubles, refused before
// the system allocator sees the request): the label is reported, nothing
// is kept, and the record is left as it was.
TEST_F(RitvecFixture, FailedAllocationReturnsZero) {
  start({1, 2, 3, 4, 5}, 3);
  const Captured got = run_captured([&] {
    exit((int)svd_ritvec(&solve, 1L << 61, A, R, 1e-6, ritz, bnd, wptr[6], wptr[9], wptr[5], steps,
                         5));
  });
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err.rfind("ritvec: xv2: ", 0), 0u) << got.err;
  EXPECT_EQ(
      svd_ritvec(&solve, 1L << 61, A, R, 1e-6, ritz, bnd, wptr[6], wptr[9], wptr[5], steps, 5), 0);
  EXPECT_EQ(R->d, 3);
  EXPECT_EQ(R->S[0], 0.0);
}
