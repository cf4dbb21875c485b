// Entries outside the normal range: NaN and infinities refused with the
// solver's message, entries near the overflow limit or below the normal
// range scaled by a power of 2, with values that are the in-range matrix's
// scaled to the last bit, and values beyond the range of doubles refused.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "child_capture.h"
#include "las2.h"
#include "matrices.h"

namespace {

// 5 x 6 eighths, the largest 7/8 (in [0.5, 1), where the solver scales
// to), so that a power of 2 times any of them is exact even far below the
// normal range.
const std::vector<double> eighths = {
    7, 1, 0, 2, 0, 3, /**/ 0, 5, 1, 0, 0, 1, /**/ 2, 0, 6, 0, 1, 0,
    0, 1, 0, 4, 3, 0, /**/ 1, 0, 2, 0, 5, 2};

SMat eighths_times(int exponent) {
  std::vector<double> b(eighths);
  for (double &x : b) x = ldexp(x / 8.0, exponent);
  return sparse_from_dense(5, 6, b);
}

}  // namespace

TEST(EntryRange, NonFiniteEntriesAreRefused) {
  const double bad[] = {NAN, INFINITY, -INFINITY};
  for (double x : bad) {
    SMat A = eighths_times(0);
    A->value[4] = x;
    const Captured got = run_captured([&] {
      SVDVerbosity = 0;
      if (svdLAS2A(A, 3)) exit(9);
    });
    EXPECT_EQ(0, got.status) << x;
    EXPECT_EQ("\aERROR: svdLAS2: matrix has non-finite entries\n", got.err) << x;
    EXPECT_EQ("", got.out) << x;
    svdFreeSMat(A);
  }
}

// Solves are homogeneous in powers of 2: a matrix scaled into range gives
// the values of the in-range one times the factor, bit for bit, whether
// the factor leaves it in range (2^100, unscaled) or not (2^600, a largest
// entry near 1e180; 2^-600; 2^-1060, every entry subnormal).
TEST(EntryRange, ScaledEntriesGiveTheInRangeValues) {
  SVDVerbosity = 0;
  SMat M = eighths_times(0);
  SVDRec R = svdLAS2A(M, 4);
  ASSERT_NE(nullptr, R);
  for (int exponent : {100, 600, -600, -1060}) {
    SMat A = eighths_times(exponent);
    SVDRec S = svdLAS2A(A, 4);
    ASSERT_NE(nullptr, S) << exponent;
    EXPECT_EQ(R->status, S->status) << exponent;
    ASSERT_EQ(R->d, S->d) << exponent;
    for (int j = 0; j < R->d; j++) {
      const double expected = ldexp(R->S[j], exponent);
      EXPECT_EQ(0, memcmp(&expected, &S->S[j], sizeof expected)) << exponent << ", " << j;
    }
    EXPECT_EQ(0, memcmp(R->Vt->value[0], S->Vt->value[0], sizeof(double) * 6 * (size_t)R->d))
        << exponent;
    svdFreeSVDRec(S);
    svdFreeSMat(A);
  }
  svdFreeSVDRec(R);
  svdFreeSMat(M);
}

// Entries of 1e200 whose squares overflow: the largest value is 7e200, not
// 0; subnormal entries 1e-310 of a nonzero matrix give it values.
TEST(EntryRange, EntriesNearTheLimitsGetTheirValues) {
  SVDVerbosity = 0;
  for (double x : {1e200, 1e-310}) {
    SMat A = sparse_from_dense(7, 7, std::vector<double>(49, x));
    SVDRec R = svdLAS2A(A, 4);
    ASSERT_NE(nullptr, R) << x;
    ASSERT_EQ(1, R->d) << x;
    EXPECT_NEAR(7.0 * x, R->S[0], 1e-13 * 7.0 * x) << x;
    EXPECT_NE(SVD_UNVERIFIED, R->status) << x;
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

TEST(EntryRange, ValuesBeyondTheRangeOfDoublesAreRefused) {
  SMat A = sparse_from_dense(7, 7, std::vector<double>(49, DBL_MAX / 2.0));
  const Captured got = run_captured([&] {
    SVDVerbosity = 0;
    if (svdLAS2A(A, 2)) exit(9);
  });
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("\aERROR: svdLAS2: singular values beyond the range of doubles\n", got.err);
  svdFreeSMat(A);
}
