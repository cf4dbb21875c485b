// The Lanczos vector store: slots, overwriting, and its messages.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "child_capture.h"
#include "las2.h"

// Stores short vectors under a code and an index j, then checks both what comes back and which
// entry of solve.vectors was used. The P codes use slot j and the Q codes slot j + 2, so the two P
// slots come first. SetUp must build the solve before the first store, and TearDown releases
// whatever a test stored. Calls whose stderr text matters run through run_captured, and changes
// they make to solve are not seen by the test, which repeats a call or checks the state inside the
// lambda.
struct StoreFixture : ::testing::Test {
  struct las2_solve solve;
  const long n = 3, L = 4;
  void SetUp() override {
    svd_begin_solve(&solve, 0);
    ASSERT_TRUE(svd_setup_solve(&solve, n, n, L));
  }
  void TearDown() override { svd_release_late(&solve); }
  // L + 2 = 6 slots: 0 and 1 for P, 2 to 5 for q(0) to q(3).
  void expect_empty() {
    for (long i = 0; i < L + 2; i++) EXPECT_EQ(solve.vectors[i], nullptr);
  }
};

TEST_F(StoreFixture, QAndPVectorsRoundTripInSeparateSlots) {
  double q0[3] = {1, 2, 3}, p1[3] = {4, 5, 6}, q1[3] = {7, 8, 9}, out[3];
  svd_store(&solve, n, STORQ, 0, q0);
  svd_store(&solve, n, STORP, 1, p1);
  svd_store(&solve, n, STORQ, 1, q1);
  EXPECT_NE(solve.vectors[2], nullptr);  // q(0) in slot 2
  EXPECT_NE(solve.vectors[1], nullptr);  // p(1) in slot 1
  // Slot 0 belongs to p(0), which is not stored here.
  EXPECT_EQ(solve.vectors[0], nullptr);
  svd_store(&solve, n, RETRQ, 0, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(q0, q0 + 3));
  svd_store(&solve, n, RETRP, 1, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(p1, p1 + 3));
  svd_store(&solve, n, RETRQ, 1, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(q1, q1 + 3));
  EXPECT_FALSE(solve.lost);
}

TEST_F(StoreFixture, SecondStoreOverwritesInPlace) {
  double a[3] = {1, 2, 3}, b[3] = {-1, -2, -3}, out[3];
  svd_store(&solve, n, STORQ, 2, a);
  // q(2) lives in slot 2 + 2 = 4; an unchanged pointer after the second store shows that its
  // memory is reused.
  double *const slot = solve.vectors[4];
  svd_store(&solve, n, STORQ, 2, b);
  EXPECT_EQ(solve.vectors[4], slot);
  svd_store(&solve, n, RETRQ, 2, out);
  EXPECT_EQ(out[2], -3.0);
}

TEST_F(StoreFixture, UnknownCodesDoNothing) {
  double a[3] = {1, 2, 3};
  for (long code : {0L, 5L}) {
    const Captured c = run_captured([&] { svd_store(&solve, n, code, 0, a); });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
    // Repeated in this process so that the checks after the loop see its effect on solve.
    svd_store(&solve, n, code, 0, a);
  }
  expect_empty();
  EXPECT_FALSE(solve.lost);
}

// With j = 2 a P vector would land in slot 2, which is q(0)'s. The call is refused with a message,
// but the solve is not lost.
TEST_F(StoreFixture, PCodesBeyondMaxllReportAndGoOn) {
  double a[3] = {1, 2, 3}, out[3] = {7, 7, 7};
  const struct {
    long code;
    const char *message;
  } cases[] = {
      {STORP, "\aERROR: svdLAS2: store (STORP) called with j >= MAXLL\n"},
      {RETRP, "\aERROR: svdLAS2: store (RETRP) called with j >= MAXLL\n"},
  };
  for (const auto &c : cases) {
    const Captured got =
        run_captured([&] { svd_store(&solve, n, c.code, 2, c.code == STORP ? a : out); });
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, c.message);
  }
  // The capture only keeps the two messages, already compared above, out of the test output.
  testing::internal::CaptureStderr();
  svd_store(&solve, n, STORP, 2, a);
  svd_store(&solve, n, RETRP, 2, out);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out[0], 7.0);
  expect_empty();
  EXPECT_FALSE(solve.lost);
}

// A vector that cannot be fetched or kept loses the solve: reported once,
// and the store does nothing more.  2^61 doubles fail before they reach the
// system allocator, so this runs in the sanitizer build too.
TEST_F(StoreFixture, FailuresLoseTheSolve) {
  // One element is enough for a: 2^61 doubles take 2^64 bytes, more than a 64-bit size can
  // express, so the allocation fails before anything is copied.
  double out[3] = {7, 7, 7}, a[1] = {0};
  const struct {
    const char *name;
    long n, code, j;
    std::string err;
  } cases[] = {
      {"empty Q slot", 3, RETRQ, 3,
       "\aERROR: svdLAS2: store (RETRQ) called on index 5 (not allocated)\n"},
      {"empty P slot", 3, RETRP, 0,
       "\aERROR: svdLAS2: store (RETRP) called on index 0 (not allocated)\n"},
      {"slot too large", 1L << 61, STORQ, 1,
       std::string("LanStore[j]: ") + strerror(ENOMEM) +
           "\n\aERROR: svdLAS2: failed to allocate LanStore[3]\n"},
  };
  for (const auto &c : cases) {
    const Captured got = run_captured([&] {
      svd_store(&solve, c.n, c.code, c.j, c.code == STORQ ? a : out);
      svd_store(&solve, 3, RETRQ, 3, out);  // nothing more, and no second message
      // The lost flag is set in the child's copy of solve, so it is tested there and returned as
      // the status; each case starts from a solve that is not lost.
      exit(solve.lost && out[0] == 7.0 ? 0 : 9);
    });
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
}
