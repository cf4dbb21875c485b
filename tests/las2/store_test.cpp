// The Lanczos vector store: slots, overwriting, and its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_capture.h"
#include "las2.h"

// Exercises store() on a table of L + 2 = 6 slots that setup_solve leaves empty, with vectors of 3
// doubles. Every test gets its own table, released with the same L it was set up with. Calls
// expected to print or to exit go through run_captured, whose child process cannot change the
// test's own memory, so the calls that return are made again directly before LanStore or the
// output vector is examined.
struct StoreFixture : ::testing::Test {
  double *wptr[10] = {}, *ritz = nullptr, *bnd = nullptr;
  const long n = 3, L = 4;
  void SetUp() override { ASSERT_TRUE(setup_solve(n, n, L, wptr, &ritz, &bnd)); }
  void TearDown() override { release_late(L, wptr, &ritz, &bnd); }
};

TEST_F(StoreFixture, QAndPVectorsRoundTripInSeparateSlots) {
  double q0[3] = {1, 2, 3}, p1[3] = {4, 5, 6}, q1[3] = {7, 8, 9}, out[3];
  store(n, STORQ, 0, q0);
  store(n, STORP, 1, p1);
  // Shares j = 1 with p(1), stored just before: without the offset of 2 for q vectors it would
  // land in slot 1, and p(1) would read back as 7, 8, 9.
  store(n, STORQ, 1, q1);
  EXPECT_NE(LanStore[2], nullptr);  // q(0) in slot 2
  EXPECT_NE(LanStore[1], nullptr);  // p(1) in slot 1
  EXPECT_EQ(LanStore[0], nullptr);
  store(n, RETRQ, 0, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(q0, q0 + 3));
  store(n, RETRP, 1, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(p1, p1 + 3));
  store(n, RETRQ, 1, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(q1, q1 + 3));
}

TEST_F(StoreFixture, SecondStoreOverwritesInPlace) {
  double a[3] = {1, 2, 3}, b[3] = {-1, -2, -3}, out[3];
  store(n, STORQ, 2, a);
  // q(2) lives in slot 2 + 2 = 4; the unchanged pointer shows that the second store reuses the
  // allocation.
  double *const slot = LanStore[4];
  store(n, STORQ, 2, b);
  EXPECT_EQ(LanStore[4], slot);
  store(n, RETRQ, 2, out);
  EXPECT_EQ(out[2], -3.0);
}

TEST_F(StoreFixture, UnknownCodesDoNothing) {
  double a[3] = {1, 2, 3};
  for (long code : {0L, 5L}) {
    const Captured c = run_captured([&] { store(n, code, 0, a); });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
    store(n, code, 0, a);
  }
  for (long i = 0; i < L + 2; i++) EXPECT_EQ(LanStore[i], nullptr);
}

// p vectors have slots 0 and 1 only, so j = 2 is the first index refused; slot 2 belongs to q(0).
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
    const Captured got = run_captured([&] { store(n, c.code, 2, c.code == STORP ? a : out); });
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, c.message);
  }
  testing::internal::CaptureStderr();
  store(n, STORP, 2, a);
  store(n, RETRP, 2, out);
  testing::internal::GetCapturedStderr();
  // The sentinel 7 survives because a refused fetch writes nothing.
  EXPECT_EQ(out[0], 7.0);
  for (long i = 0; i < L + 2; i++) EXPECT_EQ(LanStore[i], nullptr);
}

// The message gives the slot, not j: q(3) is reported as index 3 + 2 = 5, the last of the six.
TEST_F(StoreFixture, FetchingAnEmptySlotIsFatal) {
  double out[3];
  const struct {
    long code, j;
    const char *message;
  } cases[] = {
      {RETRQ, 3, "\aERROR: svdLAS2: store (RETRQ) called on index 5 (not allocated)\a\n"},
      {RETRP, 0, "\aERROR: svdLAS2: store (RETRP) called on index 0 (not allocated)\a\n"},
  };
  for (const auto &c : cases) {
    const Captured got = run_captured([&] { store(n, c.code, c.j, out); });
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, c.message);
  }
}

// 2^61 doubles fail before they reach the system allocator, so this runs
// in the sanitizer build too.
TEST_F(StoreFixture, FailedSlotAllocationIsFatal) {
  // One element is enough, since the allocation fails before anything is copied.
  double a[1] = {0};
  const Captured got = run_captured([&] { store(1L << 61, STORQ, 1, a); });
  EXPECT_EQ(got.status, 1);
  // Only the start and end of the output are compared; the text between them is left open.
  EXPECT_EQ(got.err.rfind("LanStore[j]: ", 0), 0u) << got.err;
  const std::string tail = "\aERROR: svdLAS2: failed to allocate LanStore[3]\a\n";
  ASSERT_GE(got.err.size(), tail.size());
  EXPECT_EQ(got.err.substr(got.err.size() - tail.size()), tail);
}
