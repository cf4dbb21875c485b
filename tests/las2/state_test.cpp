// Machine constants, the set-up and release of a solve, the generator and
// the starting vectors.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "las2.h"
#include "matrices.h"
#include "svdutil.h"

TEST(Machar, MeasuresIeeeDoubleEpsilon) {
  EXPECT_EQ(svd_machar(), 0x1.0p-52);
  EXPECT_EQ(svd_machar(), 2.220446049250313e-16);
}

// A solve of an n-column problem takes eps1 = eps * sqrt(n), with n the
// columns of the matrix the solver works on, so the rows of the caller's
// matrix when it transposes.
TEST(Machar, SolveDerivesTolerancesFromWorkingDimension) {
  const struct {
    int rows, cols;
    double eps1;
  } cases[] = {
      {9, 4, 0x1.0p-51},             // not transposed: n = 4 columns
      {4, 9, 0x1.0p-51},             // transposed: n = 4 rows
      {9, 3, 0x1.0p-52 * sqrt(3.0)}, // n = 3
  };
  for (const auto &c : cases) {
    SMat A = sparse_from_dense(c.rows, c.cols,
                               random_dense(c.rows, c.cols, 1.0, 7));
    struct las2_solve solve;
    svd_begin_solve(&solve, 0);
    double end[2] = {-1e-30, 1e-30};
    SVDRec R = svd_solve_las2(&solve, A, 1, 0, end, 1e-6);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(solve.eps1, c.eps1) << c.rows << "x" << c.cols;
    EXPECT_EQ(solve.reps, 0x1.0p-26);
    EXPECT_EQ(solve.reps, 1.4901161193847656e-08);
    EXPECT_EQ(solve.eps34, 0x1.0p-39);
    EXPECT_EQ(solve.eps34, 1.8189894035458565e-12);
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

TEST(SolveState, SetUpFillsAndReleaseEmpties) {
  const long n = 6, m = 9, L = 5;
  struct las2_solve solve;
  svd_begin_solve(&solve, 0);
  ASSERT_TRUE(svd_setup_solve(&solve, n, m, L));
  for (long i = 0; i <= L; i++) {
    EXPECT_EQ(solve.bnd[i], 1.3824172084878715e+306);
    EXPECT_EQ(solve.ritz[i], 0.0);
  }
  for (long i = 0; i < n; i++) EXPECT_EQ(solve.wptr[0][i], 0.0);
  EXPECT_EQ(solve.slots, L + 2);
  for (long i = 0; i < L + 2; i++) EXPECT_EQ(solve.vectors[i], nullptr);
  EXPECT_NE(solve.opb_temp, nullptr);

  svd_release_early(&solve);
  for (int i : {0, 1, 2, 3, 4, 7, 8}) EXPECT_EQ(solve.wptr[i], nullptr);
  for (int i : {5, 6, 9}) EXPECT_NE(solve.wptr[i], nullptr);

  svd_store(&solve, n, STORQ, 0, solve.wptr[5]);
  svd_release_late(&solve);
  for (int i = 0; i < 10; i++) EXPECT_EQ(solve.wptr[i], nullptr);
  EXPECT_EQ(solve.ritz, nullptr);
  EXPECT_EQ(solve.bnd, nullptr);
  EXPECT_EQ(solve.vectors, nullptr);
  EXPECT_EQ(solve.opb_temp, nullptr);
}

TEST(Random2, ConstantsShowInTheFirstNumbers) {
  long state = 0;  // 0 * ia + ic
  EXPECT_EQ(svd_random2(&state), 453816693.0 * 0x1.0p-31);
  EXPECT_EQ(state, 453816693);
  state = 1;  // ia + ic, still below 2 * m2
  svd_random2(&state);
  EXPECT_EQ(state, 843314861 + 453816693);
  // The products 2 * ia and 3 * ia lie on either side of mic = 1693666955;
  // above it 2 * m2 comes off before ic is added.
  state = 2;
  svd_random2(&state);
  EXPECT_EQ(state, 2 * 843314861L + 453816693);
  state = 3;
  svd_random2(&state);
  EXPECT_EQ(state, 3 * 843314861L - (1L << 31) + 453816693);
}

TEST(Random2, SequencesFromTheSeedsOfSteps0And1) {
  const struct {
    long seed;
    std::vector<long> states;
    std::vector<double> values;
  } cases[] = {
      {918273,
       {774389426204450, 2477622006121871215, -1414301166043704968},
       {360603.17708386574, 1153732652.832694, -658585301.6207484}},
      {918274, {774390269519311}, {360603.5697829495}},
  };
  for (const auto &c : cases) {
    long state = c.seed;
    for (size_t i = 0; i < c.states.size(); i++) {
      EXPECT_EQ(svd_random2(&state), c.values[i]) << c.seed << " " << i;
      EXPECT_EQ(state, c.states[i]);
    }
  }
}

// A solve's arrays for an n-column matrix, with everything a test of the
// starting vectors needs.
struct SolveFixture : ::testing::Test {
  struct las2_solve solve;
  double **const wptr = solve.wptr;
  long L = 3;
  void start(SMat A) {
    svd_begin_solve(&solve, 0);
    solve.eps = svd_machar();
    solve.eps1 = solve.eps * sqrt((double)A->cols);
    solve.reps = sqrt(solve.eps);
    solve.eps34 = solve.reps * sqrt(solve.reps);
    svdResetCounters();
    ASSERT_TRUE(svd_setup_solve(&solve, A->cols, A->rows, L));
  }
  void TearDown() override { svd_release_late(&solve); }
};

TEST_F(SolveFixture, ZeroMatrixHasNoStartingVector) {
  SMat A = sparse_from_dense(3, 3, std::vector<double>(9, 0.0));
  start(A);
  EXPECT_EQ(svd_startv(&solve, A, wptr, 0, 3), -1.0);
  EXPECT_EQ(solve.ierr, 8192);
  EXPECT_EQ(SVDCount[0], 6);  // three tries of A^T A
  double rnm = 42.0, tol = 43.0;
  solve.ierr = 0;
  svd_stpone(&solve, A, wptr, &rnm, &tol, 3);
  EXPECT_EQ(solve.ierr, 8192);
  EXPECT_EQ(rnm, 42.0);
  EXPECT_EQ(tol, 43.0);
  svdFreeSMat(A);
}

// At step 0 a nonzero incoming r is used as it is: with A = I the vector
// comes back unchanged, where a random one would not be a unit vector.
TEST_F(SolveFixture, NonzeroIncomingVectorDrawsNoRandomNumbers) {
  SMat A = sparse_from_dense(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  start(A);
  wptr[0][0] = 0.0;
  wptr[0][1] = 1.0;
  wptr[0][2] = 0.0;
  EXPECT_EQ(svd_startv(&solve, A, wptr, 0, 3), 1.0);
  EXPECT_EQ(wptr[0][1], 1.0);
  EXPECT_EQ(wptr[3][1], 1.0);
  EXPECT_EQ(solve.ierr, 0);
  svdFreeSMat(A);
}

// The first step from a random vector: alf[0] is the Rayleigh quotient of
// q(0), and the residual r is orthogonal to q(0) with norm rnm.
TEST_F(SolveFixture, FirstStepGivesRayleighQuotientAndResidual) {
  SMat A = sparse_from_dense(3, 3, {2, 0, 0, 0, 1, 0, 0, 0, 3});
  start(A);
  double rnm = 0.0, tol = 0.0;
  svd_stpone(&solve, A, wptr, &rnm, &tol, 3);
  ASSERT_EQ(solve.ierr, 0);
  const double *q = wptr[1], *r = wptr[0];
  double qq = 0, rq = 0, rr = 0, rayleigh = 0;
  const double lambda[3] = {4, 1, 9};
  for (int i = 0; i < 3; i++) {
    qq += q[i] * q[i];
    rq += r[i] * q[i];
    rr += r[i] * r[i];
    rayleigh += lambda[i] * q[i] * q[i];
  }
  EXPECT_NEAR(qq, 1.0, 1e-15);
  EXPECT_NEAR(rq, 0.0, 1e-14);
  EXPECT_NEAR(sqrt(rr), rnm, 1e-14);
  EXPECT_NEAR(wptr[6][0], rayleigh, 1e-13);
  EXPECT_EQ(tol, solve.reps * (rnm + fabs(wptr[6][0])));
  for (int i = 0; i < 3; i++) EXPECT_EQ(wptr[3][i], q[i]);
  svdFreeSMat(A);
}

// A restart at step 1 when q(0) already spans the range of A^T A (rank
// one): nothing of the new vector is left, and the result is 0.
TEST_F(SolveFixture, RestartInsideStoredSpanGivesZero) {
  SMat A = sparse_from_dense(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0});
  start(A);
  double q0[3] = {1, 0, 0};
  svd_store(&solve, 3, STORQ, 0, q0);
  for (int i = 0; i < 3; i++) {
    wptr[2][i] = q0[i];
    wptr[4][i] = q0[i];
  }
  EXPECT_EQ(svd_startv(&solve, A, wptr, 1, 3), 0.0);
  EXPECT_EQ(solve.ierr, 0);
  svdFreeSMat(A);
}
