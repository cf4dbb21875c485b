/*
 * Checks how squared singular values are summed and tallied by status, and how the closing warning
 * is worded for zero, one or several unverified scores.
 */
#include "verify.h"

#include <gtest/gtest.h>

#include <string>

#include "flatrank.h"
#include "svdlib.h"

namespace {

/* Each result counts by where its values came from, and only the leading
 * rank values are summed. */
TEST(Verify, SumsAndCountsByStatus) {
  struct Case {
    // The rank of 4 exceeds the 3 values in the record, so that sum must stop at the third.
    int status, rank;
    double sum;
    int exact, unverified;
  } cases[] = {{SVD_CHECKED, 2, 0.25 + 0.0625, 0, 0},
               {SVD_CONFIRMED, 3, 0.25 + 0.0625 + 0.015625, 0, 0},
               {SVD_EXACT, 4, 0.25 + 0.0625 + 0.015625, 1, 0},
               {SVD_UNVERIFIED, 1, 0.25, 0, 1}};
  for (const Case &c : cases) {
    SVDRec R = svdNewSVDRec();
    // Powers of two have exact binary squares and sums, so EXPECT_EQ needs no tolerance.
    double S[3] = {0.5, 0.25, 0.125};
    R->d = 3;
    R->S = S;
    R->status = c.status;
    struct solve_counts counts = {0, 0};
    EXPECT_EQ(c.sum, leading_sum_of_squares(R, c.rank, &counts)) << c.status;
    EXPECT_EQ(c.exact, counts.exact) << c.status;
    EXPECT_EQ(c.unverified, counts.unverified) << c.status;
    // S is a stack array, so it must be detached before svdFreeSVDRec, which would otherwise free
    // it.
    R->S = nullptr;
    svdFreeSVDRec(R);
  }
}

TEST(Verify, ClosingWarning) {
  struct Case {
    int count;
    const char *line;
  } cases[] = {{0, ""},
               {1,
                " Warning: 1 score rests on an SVD that could not be verified"
                " (flattening matrix larger than 2048 x 2048).\n"},
               {3,
                " Warning: 3 scores rest on an SVD that could not be verified"
                " (flattening matrix larger than 2048 x 2048).\n"}};
  for (const Case &c : cases) {
    ::testing::internal::CaptureStdout();
    report_unverified_scores(c.count);
    EXPECT_EQ(c.line, ::testing::internal::GetCapturedStdout());
  }
}

}  // namespace
