// Matrix and result records: construction, release, transposition and the
// two conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "svdlib.h"
#include "svdutil.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The stored arrays of an SMat, for building and comparing matrices.
struct Sparse {
  long rows, cols;
  std::vector<long> pointr, rowind;
  std::vector<double> value;
};

// The entry count is taken from rowind, so value must be as long, and pointr must have cols + 1
// elements: the copies do not check. The caller frees the result.
SMat MakeSMat(const Sparse &s) {
  SMat A = svdNewSMat(s.rows, s.cols, s.rowind.size());
  if (!A) return nullptr;
  std::copy(s.pointr.begin(), s.pointr.end(), A->pointr);
  std::copy(s.rowind.begin(), s.rowind.end(), A->rowind);
  std::copy(s.value.begin(), s.value.end(), A->value);
  return A;
}

// A fatal assertion leaves only this helper, not the test that called it. The count is asserted
// before the arrays are read, since A->vals sets how many elements are read from rowind and value.
void ExpectSMat(const Sparse &want, SMat A) {
  ASSERT_NE(nullptr, A);
  EXPECT_EQ(want.rows, A->rows);
  EXPECT_EQ(want.cols, A->cols);
  ASSERT_EQ(long(want.rowind.size()), A->vals);
  EXPECT_EQ(want.pointr, std::vector<long>(A->pointr, A->pointr + A->cols + 1));
  EXPECT_EQ(want.rowind, std::vector<long>(A->rowind, A->rowind + A->vals));
  EXPECT_EQ(want.value, std::vector<double>(A->value, A->value + A->vals));
}

// The values go in through value[0] as one run, which relies on the rows lying one after another
// in a single block. The caller frees the result.
DMat MakeDMat(long rows, long cols, const std::vector<double> &rowmajor) {
  DMat D = svdNewDMat(rows, cols);
  if (D) std::copy(rowmajor.begin(), rowmajor.end(), D->value[0]);
  return D;
}

std::vector<double> Block(DMat D) {
  return std::vector<double>(D->value[0], D->value[0] + D->rows * D->cols);
}

TEST(Records, NewRecordsStartEmpty) {
  SMat S = svdNewSMat(3, 4, 5);
  ASSERT_NE(nullptr, S);
  EXPECT_EQ(3, S->rows);
  EXPECT_EQ(4, S->cols);
  EXPECT_EQ(5, S->vals);
  // There is one more column pointer than there are columns, hence 5 for 4 columns, and all start
  // at 0.
  EXPECT_EQ(std::vector<long>(5, 0), std::vector<long>(S->pointr, S->pointr + 5));
  EXPECT_NE(nullptr, S->rowind);
  EXPECT_NE(nullptr, S->value);
  svdFreeSMat(S);

  DMat D = svdNewDMat(3, 2);
  ASSERT_NE(nullptr, D);
  EXPECT_EQ(std::vector<double>(6, 0.0), Block(D));
  // Row i must start i * cols values into the block; MakeDMat and Block depend on this layout.
  for (int i = 1; i < 3; i++) EXPECT_EQ(D->value[0] + 2 * i, D->value[i]);
  svdFreeDMat(D);

  SVDRec R = svdNewSVDRec();
  ASSERT_NE(nullptr, R);
  EXPECT_EQ(0, R->d);
  EXPECT_EQ(nullptr, R->Ut);
  EXPECT_EQ(nullptr, R->S);
  EXPECT_EQ(nullptr, R->Vt);
  svdFreeSVDRec(R);
}

TEST(Records, EmptySizesGiveRealRecords) {
  SMat S = svdNewSMat(2, 0, 0);
  ASSERT_NE(nullptr, S);
  EXPECT_NE(nullptr, S->rowind);
  EXPECT_NE(nullptr, S->value);
  EXPECT_EQ(0, S->pointr[0]);
  svdFreeSMat(S);

  DMat D = svdNewDMat(2, 0);
  ASSERT_NE(nullptr, D);
  EXPECT_NE(nullptr, D->value[0]);
  // With no columns the rows take no space, so both row pointers meet at the same place.
  EXPECT_EQ(D->value[0], D->value[1]);
  svdFreeDMat(D);
}

TEST(Records, UnusableSizesAreRefusedWithTheLabel) {
  // A dense matrix needs at least one row, though it may have no columns, while a sparse one may
  // have no rows. The two large blocks sit at the limits of 32-bit arithmetic: 65536 * 65536 would
  // wrap to 0, and 2 * 2^30 is one more than the largest int.
  const struct {
    const char *what;
    int rows, cols, vals;
    bool dense;
    const char *label;
  } cases[] = {
      {"dense without rows", 0, 3, 0, true, "svdNewDMat"},
      {"dense with negative rows", -2, 3, 0, true, "svdNewDMat"},
      {"dense with negative columns", 2, -1, 0, true, "svdNewDMat"},
      {"dense block of 2^32 values", 65536, 65536, 0, true, "svdNewDMat"},
      {"dense block of 2^31 values", 2, 1 << 30, 0, true, "svdNewDMat"},
      {"sparse with negative rows", -1, 3, 0, false, "svdNewSMat"},
      {"sparse with negative columns", 3, -1, 0, false, "svdNewSMat"},
      {"sparse with negative count", 3, 3, -4, false, "svdNewSMat"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    CaptureStderr();
    if (c.dense)
      EXPECT_EQ(nullptr, svdNewDMat(c.rows, c.cols));
    else
      EXPECT_EQ(nullptr, svdNewSMat(c.rows, c.cols, c.vals));
    const std::string err = GetCapturedStderr();
    // Only the label at the start and the newline at the end are fixed; the reason between them is
    // left open.
    EXPECT_EQ(0u, err.find(std::string(c.label) + ": ")) << err;
    EXPECT_EQ('\n', err.back());
  }
}

TEST(Records, FreeAcceptsNullAndHollowRecords) {
  svdFreeSMat(nullptr);
  svdFreeDMat(nullptr);
  svdFreeSVDRec(nullptr);

  // A caller that lent its own arrays clears the fields before freeing.
  SMat S = svdNewSMat(2, 2, 1);
  ASSERT_NE(nullptr, S);
  free(S->pointr);
  free(S->rowind);
  free(S->value);
  // The arrays are already freed, so the pointers are cleared to keep svdFreeSMat from freeing
  // them a second time.
  S->pointr = nullptr;
  S->rowind = nullptr;
  S->value = nullptr;
  svdFreeSMat(S);

  SVDRec R = svdNewSVDRec();
  ASSERT_NE(nullptr, R);
  // Only Vt is filled, so the release has to cope with Ut and S still being null.
  R->Vt = svdNewDMat(1, 3);
  svdFreeSVDRec(R);
}

// 3 x 4 with rows (2 0 7 1; 5 0 0 0; 0 0 0 4), the row indices of columns
// 0 and 3 stored in decreasing order and column 1 empty.
const Sparse kUnsorted = {3, 4, {0, 2, 2, 3, 5}, {1, 0, 0, 2, 0}, {5, 2, 7, 4, 1}};

// Going through the columns in increasing order puts the row indices of each transposed column in
// increasing order, however the input was stored. Twice therefore gives back the same matrix,
// sorted: column 0 goes from rows 1, 0 with values 5, 2 to rows 0, 1 with values 2, 5.
TEST(SparseTranspose, TwiceSortsRowsWithinColumns) {
  SMat A = MakeSMat(kUnsorted);
  SMat T = svdTransposeS(A);
  ExpectSMat({4, 3, {0, 3, 4, 5}, {0, 2, 3, 0, 3}, {2, 7, 1, 5, 4}}, T);
  SMat TT = svdTransposeS(T);
  ExpectSMat({3, 4, {0, 2, 2, 3, 5}, {0, 1, 0, 0, 2}, {2, 5, 7, 1, 4}}, TT);
  // The argument is left as it was.
  ExpectSMat(kUnsorted, A);
  svdFreeSMat(A);
  svdFreeSMat(T);
  svdFreeSMat(TT);
}

TEST(SparseTranspose, EmptyRowsColumnsAndOneRow) {
  const struct {
    const char *what;
    // A row without entries becomes a column whose two pointers are equal: row 1 of the first case
    // gives the repeated 1 in {0, 1, 1, 3}. Entries at the same position are neither merged nor
    // reordered, so 6 and 7 both survive.
    Sparse a, want;
  } cases[] = {
      {"empty middle row gives an empty column",
       {3, 2, {0, 2, 3}, {2, 0, 2}, {1, 2, 3}},
       {2, 3, {0, 1, 1, 3}, {0, 0, 1}, {2, 1, 3}}},
      {"empty column gives an empty row",
       {2, 3, {0, 1, 1, 2}, {1, 0}, {4, 5}},
       {3, 2, {0, 1, 2}, {2, 0}, {5, 4}}},
      {"one row", {1, 3, {0, 1, 1, 2}, {0, 0}, {8, 9}}, {3, 1, {0, 2}, {0, 2}, {8, 9}}},
      {"nothing stored", {2, 2, {0, 0, 0}, {}, {}}, {2, 2, {0, 0, 0}, {}, {}}},
      {"no rows", {0, 2, {0, 0, 0}, {}, {}}, {2, 0, {0}, {}, {}}},
      {"twice stored position keeps its order",
       {2, 1, {0, 2}, {1, 1}, {6, 7}},
       {1, 2, {0, 0, 2}, {0, 0}, {6, 7}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SMat A = MakeSMat(c.a);
    SMat T = svdTransposeS(A);
    ExpectSMat(c.want, T);
    svdFreeSMat(A);
    svdFreeSMat(T);
  }
}

TEST(DenseTranspose, SwapsRowsAndColumns) {
  DMat D = MakeDMat(2, 3, {1, 2, 3, 4, 5, 6});
  DMat T = svdTransposeD(D);
  ASSERT_NE(nullptr, T);
  EXPECT_EQ(3, T->rows);
  EXPECT_EQ(2, T->cols);
  // The block is in row order: 1 2 3 / 4 5 6 becomes 1 4 / 2 5 / 3 6.
  EXPECT_EQ((std::vector<double>{1, 4, 2, 5, 3, 6}), Block(T));
  svdFreeDMat(D);
  svdFreeDMat(T);
}

TEST(Conversions, SparseToDense) {
  const struct {
    const char *what;
    Sparse s;
    // Dense values in row order. Entries are assigned in stored order, not added up: in the case
    // stored twice, row 1 receives 1 and then 3, and ends as 3, not 4.
    std::vector<double> want;
  } cases[] = {
      {"empty column stays zero", {2, 3, {0, 1, 1, 3}, {1, 1, 0}, {4, 5, 6}}, {0, 0, 6, 4, 0, 5}},
      {"empty leading columns", {2, 3, {0, 0, 0, 1}, {1}, {9}}, {0, 0, 0, 0, 0, 9}},
      {"twice stored position keeps the later value", {2, 1, {0, 3}, {1, 0, 1}, {1, 2, 3}}, {2, 3}},
      {"nothing stored", {1, 2, {0, 0, 0}, {}, {}}, {0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SMat S = MakeSMat(c.s);
    DMat D = svdConvertStoD(S);
    ASSERT_NE(nullptr, D);
    EXPECT_EQ(c.s.rows, D->rows);
    EXPECT_EQ(c.s.cols, D->cols);
    EXPECT_EQ(c.want, Block(D));
    svdFreeSMat(S);
    svdFreeDMat(D);
  }
}

TEST(Conversions, SparseWithoutRowsCannotBeDense) {
  SMat S = MakeSMat({0, 2, {0, 0, 0}, {}, {}});
  CaptureStderr();
  EXPECT_EQ(nullptr, svdConvertStoD(S));
  // Two messages are expected: svdNewDMat refuses the zero rows first, then svdConvertStoD reports
  // that it got no matrix.
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(0u, err.find("svdNewDMat: ")) << err;
  EXPECT_NE(std::string::npos, err.find("\aERROR: svdConvertStoD: failed to allocate D\n")) << err;
  svdFreeSMat(S);
}

TEST(Conversions, DenseToSparseStoresNaNButNotNegativeZero) {
  // An entry is stored when it differs from 0, which holds for NaN but not for -0.0. Column 0
  // keeps 3 from row 2; column 1 keeps NaN from row 0 and 2 from row 1.
  DMat D = MakeDMat(3, 2, {0, kNaN, -0.0, 2, 3, 0});
  SMat S = svdConvertDtoS(D);
  ASSERT_NE(nullptr, S);
  EXPECT_EQ(3, S->vals);
  EXPECT_EQ((std::vector<long>{0, 1, 3}), std::vector<long>(S->pointr, S->pointr + 3));
  EXPECT_EQ((std::vector<long>{2, 0, 1}), std::vector<long>(S->rowind, S->rowind + 3));
  // The values are checked one by one because NaN is not equal to itself, so ExpectSMat would fail
  // here.
  EXPECT_EQ(3.0, S->value[0]);
  EXPECT_TRUE(std::isnan(S->value[1]));
  EXPECT_EQ(2.0, S->value[2]);
  svdFreeDMat(D);
  svdFreeSMat(S);

  D = svdNewDMat(2, 3);
  S = svdConvertDtoS(D);
  ExpectSMat({2, 3, {0, 0, 0, 0}, {}, {}}, S);
  svdFreeDMat(D);
  svdFreeSMat(S);
}

TEST(Conversions, DenseRoundTripKeepsEveryEntry) {
  // Five entries are nonzero. 3e-310 is below the smallest normal double, so it is lost if tiny
  // values are treated as zero.
  const std::vector<double> values = {0, 1.5, 0, -2, 0, 0, 3e-310, 0, 7, 0, 0, -1e300};
  DMat D = MakeDMat(3, 4, values);
  SMat S = svdConvertDtoS(D);
  ASSERT_NE(nullptr, S);
  EXPECT_EQ(5, S->vals);
  DMat back = svdConvertStoD(S);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(3, back->rows);
  EXPECT_EQ(4, back->cols);
  EXPECT_EQ(values, Block(back));
  svdFreeDMat(D);
  svdFreeSMat(S);
  svdFreeDMat(back);
}

TEST(Records, VersionAndVerbosity) {
  EXPECT_STREQ("1.34", SVDVersion);
  // This is the initial value of a global, so a test in the same program that changes it has to
  // put it back.
  EXPECT_EQ(1, SVDVerbosity);
}

}  // namespace
