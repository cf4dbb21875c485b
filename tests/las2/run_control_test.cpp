// Error bounds of the Ritz values, the orthogonality estimates and the
// edges of the Lanczos step and run.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "child_capture.h"
#include "las2.h"
#include "matrices.h"
#include "svdutil.h"

namespace {
// The tolerances of a solve with 4-vectors.
void set_tolerances(struct las2_solve *solve) {
  solve->eps = svd_machar();
  solve->eps1 = solve->eps * 2.0;
  solve->reps = sqrt(solve->eps);
  solve->eps34 = solve->reps * sqrt(solve->reps);
}

struct Tolerances : ::testing::Test {
  struct las2_solve solve;
  double eps1 = 0.0, reps = 0.0;
  void SetUp() override {
    svd_begin_solve(&solve, 0);
    set_tolerances(&solve);
    eps1 = solve.eps1;
    reps = solve.reps;
  }
};
}  // namespace

TEST_F(Tolerances, ErrorBoundMergesClustersAndRefines) {
  const struct {
    const char *name;
    std::vector<double> ritz, bnd, bnd_after;
    long neig;
  } cases[] = {
      // mid = 0: the downward sweep merges the close pair 1, 2.
      {"cluster above mid", {1, 2, 2 + 1e-14}, {5e-3, 1e-3, 1e-3},
       {2.5e-05, 0.001414213562373095, 0}, 1},
      // mid = 2: the upward sweep stops before the pair 0, 1.
      {"pair 0, 1 never merged", {1, 1 + 1e-14, 3, 4}, {1e-3, 1e-3, 5e-3, 1e-20},
       {1e-3, 1e-3, 2.5e-05, 1e-40}, 1},
  };
  for (const auto &c : cases) {
    std::vector<double> ritz = c.ritz, bnd = c.bnd;
    long enough = 0;
    const long neig = svd_error_bound(&solve, &enough, -1e-30, 1e-30, ritz.data(), bnd.data(),
                                      (long)ritz.size() - 1, 1e-10);
    EXPECT_EQ(neig, c.neig) << c.name;
    EXPECT_EQ(bnd, c.bnd_after) << c.name;
    EXPECT_EQ(enough, 0) << c.name;
  }
}

// A stabilised value inside the unwanted interval stops the run; one just
// outside is counted but does not.
TEST_F(Tolerances, StabilisedValueInsideIntervalStops) {
  const struct {
    double value;
    long enough;
  } cases[] = {{0.0, 1}, {1e-29, 0}};
  for (const auto &c : cases) {
    std::vector<double> ritz = {c.value, 1.0}, bnd = {0.0, 1.0};
    long enough = 0;
    EXPECT_EQ(svd_error_bound(&solve, &enough, -1e-30, 1e-30, ritz.data(), bnd.data(), 1, 1e-10),
              1);
    EXPECT_EQ(enough, c.enough) << c.value;
  }
}

TEST_F(Tolerances, OrtbndAtStepOneComputesNoRecurrence) {
  double alf[2] = {3, 1}, bet[2] = {0, 0.5};
  double eta[2] = {eps1, 99}, oldeta[2] = {7, 99};
  svd_ortbnd(&solve, alf, eta, oldeta, bet, 1, 0.25);
  EXPECT_EQ(eta[0], eps1);
  EXPECT_EQ(eta[1], eps1);
  EXPECT_EQ(oldeta[0], eps1);  // the previous eta[0]
}

TEST_F(Tolerances, OrtbndRecurrence) {
  double alf[3] = {3, 2, 1}, bet[3] = {0, 0.5, 0.25};
  double eta[3] = {1e-10, 2e-10, 5}, oldeta[3] = {3e-10, 7, 7};
  const double rnm = 0.125;
  const double expected0 =
      (bet[1] * eta[1] + (alf[0] - alf[2]) * eta[0] - bet[2] * oldeta[0]) / rnm + eps1;
  svd_ortbnd(&solve, alf, eta, oldeta, bet, 2, rnm);
  EXPECT_EQ(eta[0], expected0);
  EXPECT_EQ(eta[1], eps1);
  EXPECT_EQ(eta[2], eps1);
  EXPECT_EQ(oldeta[0], 1e-10);
  EXPECT_EQ(oldeta[1], 2e-10);
}

TEST_F(Tolerances, PurgeLeavesSmallEstimatesAlone) {
  double r[2] = {1, 2}, q[2] = {3, 4}, ra[2], qa[2], wrk[2];
  double eta[4] = {eps1, reps, reps, 1.0}, oldeta[4] = {0, 0, 0, 0};
  double rnm = 5.0;
  // step < ll + 2: nothing is read or written.
  svd_purge(&solve, 2, 2, r, q, ra, qa, wrk, eta, oldeta, 3, &rnm, 1e-3);
  EXPECT_EQ(rnm, 5.0);
  // eta[0 ... step-2] all within reps (eta[step-1] = 1 is not examined).
  svd_purge(&solve, 2, 0, r, q, ra, qa, wrk, eta, oldeta, 3, &rnm, 1e-3);
  EXPECT_EQ(rnm, 5.0);
  EXPECT_EQ(eta[1], reps);
  EXPECT_EQ(oldeta[1], 0.0);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(q[0], 3.0);
}

// A large estimate reorthogonalises r and q against the stored q(0) and
// q(1) and resets every estimate of ll ... step to eps1.
TEST_F(Tolerances, PurgeReorthogonalisesAndResets) {
  ASSERT_TRUE(svd_setup_solve(&solve, 4, 4, 3));
  double q0[4] = {1, 0, 0, 0}, q1[4] = {0, 1, 0, 0};
  svd_store(&solve, 4, STORQ, 0, q0);
  svd_store(&solve, 4, STORQ, 1, q1);
  double q[4] = {1e-3, 1e-3, 1, 0}, r[4] = {1e-3, -1e-3, 0, 1}, qa[4], ra[4], wrk[4];
  for (int i = 0; i < 4; i++) {
    qa[i] = q[i];
    ra[i] = r[i];
  }
  double eta[3] = {1.0, 2.0, 3.0}, oldeta[3] = {4, 5, 6};
  double rnm = 1.0;
  svd_purge(&solve, 4, 0, r, q, ra, qa, wrk, eta, oldeta, 2, &rnm, 1e-8);
  const double q_after[4] = {0, 0, 1, 0}, r_after[4] = {0, 0, 0, 1};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(q[i], q_after[i], 1e-18) << i;
    EXPECT_NEAR(r[i], r_after[i], 1e-18) << i;
    EXPECT_EQ(qa[i], q[i]);
    EXPECT_EQ(ra[i], r[i]);
  }
  EXPECT_NEAR(rnm, 1.0, 1e-15);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(eta[i], eps1);
    EXPECT_EQ(oldeta[i], eps1);
  }
  svd_release_late(&solve);
}

TEST_F(Tolerances, LanczosStepWithEmptyRangeTakesNoStep) {
  ASSERT_TRUE(svd_setup_solve(&solve, 2, 2, 3));
  double **const wptr = solve.wptr;
  long ll = 0, enough = 0;
  double rnm = 0.5, tol = 0.25;
  EXPECT_EQ(svd_lanczos_step(&solve, nullptr, 2, 2, wptr, wptr[6], wptr[7], wptr[8], wptr[9], &ll,
                             &enough, &rnm, &tol, 2),
            2);
  EXPECT_EQ(rnm, 0.5);
  EXPECT_EQ(tol, 0.25);
  EXPECT_EQ(enough, 0);
  svd_release_late(&solve);
}

namespace {
// The state after the first step of a 3 x 3 solve whose residual vanished:
// q(0) = p(0) = e0, r = 0, alf[0] = 1.
struct RestartFixture : Tolerances {
  double **const wptr = solve.wptr;
  long ll = 0, enough = 0;
  double rnm = 0.0, tol = 1e-12;
  void SetUp() override {
    Tolerances::SetUp();
    solve.eps1 = solve.eps * sqrt(3.0);
    ASSERT_TRUE(svd_setup_solve(&solve, 3, 3, 3));
    for (int i = 0; i < 3; i++) {
      wptr[1][i] = wptr[3][i] = i == 0 ? 1.0 : 0.0;
      wptr[0][i] = wptr[4][i] = 0.0;
    }
    wptr[6][0] = 1.0;
    wptr[7][0] = wptr[8][0] = solve.eps1;
  }
  long steps(SMat A) {
    return svd_lanczos_step(&solve, A, 1, 3, wptr, wptr[6], wptr[7], wptr[8], wptr[9], &ll, &enough,
                            &rnm, &tol, 3);
  }
  void TearDown() override { svd_release_late(&solve); }
};
}  // namespace

// A restart that cannot make a vector ends the run at the last completed
// step, as one that finds no new direction does: stop is set, rnm stays 0,
// and wptr[1] holds q(0) again.
TEST_F(RestartFixture, FailedRestartEndsTheRunAtTheLastStep) {
  SMat Z = sparse_from_dense(3, 3, std::vector<double>(9, 0.0));
  double *const q0 = wptr[1];
  EXPECT_EQ(steps(Z), 1);
  EXPECT_EQ(solve.ierr, IERR_NO_START);
  EXPECT_EQ(enough, 1);
  EXPECT_EQ(rnm, 0.0);
  EXPECT_EQ(tol, 1e-12);
  EXPECT_EQ(wptr[1], q0);
  EXPECT_EQ(wptr[9][1], 0.0);
  svdFreeSMat(Z);
}

// The restart test looks at that restart only: a status left by an earlier
// failure of svd_imtqlb does not end the pass.  With A = I every step restarts.
TEST_F(RestartFixture, EarlierStatusDoesNotEndThePass) {
  SMat I = sparse_from_dense(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  solve.ierr = 5;
  EXPECT_EQ(steps(I), 3);
  EXPECT_EQ(enough, 0);
  EXPECT_EQ(wptr[9][1], 0.0);
  EXPECT_EQ(wptr[9][2], 0.0);
  // After a restart the recurrence subtracts rnm * q(j-1) with rnm the norm
  // of the unnormalised new vector, which costs digits of alf.
  EXPECT_NEAR(wptr[6][1], 1.0, 1e-6);
  EXPECT_NEAR(wptr[6][2], 1.0, 1e-6);
  svdFreeSMat(I);
}

// The first pass runs to min(D + max(8, D), L) steps.  On diag(2^-i) it
// stabilises enough values to end the run there: 9 steps for D = 1 and
// L = 20; for D = 10 and L = 15 the pass reaches L and ends the run.
TEST(Lanso, FirstPassLength) {
  const struct {
    int order;
    long dimensions, steps;
  } cases[] = {{20, 1, 9}, {15, 10, 15}, {20, 10, 20}};
  for (const auto &c : cases) {
    std::vector<double> a((size_t)c.order * c.order, 0.0);
    for (int i = 0; i < c.order; i++) a[(size_t)i * c.order + i] = ldexp(1.0, -i);
    SMat A = sparse_from_dense(c.order, c.order, a);
    const Captured got = run_captured([&] {
      SVDVerbosity = 1;
      SVDRec R = svdLAS2A(A, c.dimensions);
      printf("d=%d\n", R->d);
      svdFreeSVDRec(R);
    });
    char expected[200];
    snprintf(expected, sizeof expected, "NUMBER OF LANCZOS STEPS   = %6ld\n", c.steps);
    EXPECT_NE(got.out.find(expected), std::string::npos) << got.out;
    snprintf(expected, sizeof expected, "d=%ld\n", c.dimensions);
    EXPECT_NE(got.out.find(expected), std::string::npos) << got.out;
    svdFreeSMat(A);
  }
}

// An entry whose square overflows turns T into NaN: svd_imtqlb gives up on the
// block's first eigenvalue, which is counted, not printed, and the run goes
// on.  (svdLAS2 scales such entries into range before its run.)
TEST(Lanso, ImtqlbFailureIsCountedAndTheRunGoesOn) {
  SMat A = sparse_from_dense(4, 4, {1, 0, 2, 0, 3, 1, 0, 1e300, 1, 1, 0, 2, 0, 1, 1, 1});
  const Captured got = run_captured([&] {
    struct las2_solve solve;
    long neig = 0;
    svd_begin_solve(&solve, 0);
    set_tolerances(&solve);
    if (!svd_setup_solve(&solve, 4, 4, 4)) exit(9);
    svd_lanso(&solve, A, 4, 2, -1e-30, 1e-30, solve.ritz, solve.bnd, solve.wptr, &neig, 4);
    if (solve.convergence_failures < 1) exit(10);
    svd_release_late(&solve);
  });
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, "");
  svdFreeSMat(A);
}
