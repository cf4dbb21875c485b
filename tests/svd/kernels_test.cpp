// Vector kernels, scalar helpers and the sparse operators: the results are
// compared bit for bit, since the solver depends on the exact arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "svdutil.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

// Bitwise equality, except that any NaN matches any NaN (the hardware picks
// the sign and payload of a NaN it creates); -0 differs from +0.
bool SameBits(double want, double got) {
  // A NaN in got against an ordinary want fails at the memcmp below, because the bit patterns
  // differ.
  if (std::isnan(want)) return std::isnan(got);
  return std::memcmp(&want, &got, sizeof want) == 0;
}

::testing::AssertionResult SameBits(const std::vector<double> &want,
                                    const std::vector<double> &got) {
  // The size test comes first and same stops the loop, so vectors of unequal length fail without
  // an index past the shorter one.
  bool same = want.size() == got.size();
  for (size_t i = 0; same && i < want.size(); i++) same = SameBits(want[i], got[i]);
  if (same) return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure() << "want";
  for (double v : want) r << ' ' << v;
  r << ", got";
  for (double v : got) r << ' ' << v;
  return r;
}

enum Kernel { COPY, AXPY, ATX, DOT, SCAL, SWAP };

// One call of one kernel with both vectors as they must stand afterwards, so an input that should
// stay untouched is checked too. The field a matters only to AXPY, ATX and SCAL, want_dot only to
// DOT, and SCAL leaves y empty.
struct KernelCase {
  const char *what;
  Kernel kernel;
  long n;
  double a;
  long incx, incy;
  std::vector<double> x, y;
  std::vector<double> want_x, want_y;
  double want_dot;
};

// Longer than most cases reach: stride 2 with n 3 touches elements 0, 2 and 4, and the others show
// up a stray write. These vectors must stay defined above kKernelCases, which copies them during
// start-up initialisation in order of definition.
const std::vector<double> X6 = {1, 2, 3, 4, 5, 6};
const std::vector<double> Y6 = {10, 20, 30, 40, 50, 60};
// Zero times each of these is NaN, so the values tell a kernel that skips a zero factor (axpy, y
// unchanged) from one that still multiplies (atx and scal, all NaN).
const std::vector<double> XINF = {kInf, kQuietNaN, -kInf};
const std::vector<double> Y3 = {7, 8, 9};

// A negative stride starts at the far end: stride -2 with n 3 reads elements 4, 2, 0, hence 5, 3,
// 1 from X6. In the axpy case with strides 2 and -2, y[2] = 30 + 2 * 1 = 32 and y[0] = 10 + 2 * 3
// = 16. A zero stride, like n <= 0, changes nothing and gives a dot of 0. The reversed sum runs
// -1e16 + 1e16 + 1 = 1, where the forward one loses the 1.
const KernelCase kKernelCases[] = {
    {"copy unit", COPY, 3, 0, 1, 1, X6, Y6, X6, {1, 2, 3, 40, 50, 60}, 0},
    {"copy into reversed", COPY, 3, 0, 1, -1, X6, Y6, X6, {3, 2, 1, 40, 50, 60}, 0},
    {"copy from reversed", COPY, 3, 0, -1, 1, X6, Y6, X6, {3, 2, 1, 40, 50, 60}, 0},
    {"copy stride 2 from", COPY, 3, 0, 2, 1, X6, Y6, X6, {1, 3, 5, 40, 50, 60}, 0},
    {"copy stride -2 from", COPY, 3, 0, -2, 1, X6, Y6, X6, {5, 3, 1, 40, 50, 60}, 0},
    {"copy stride 2 into", COPY, 3, 0, 1, 2, X6, Y6, X6, {1, 20, 2, 40, 3, 60}, 0},
    {"copy stride -2 into", COPY, 3, 0, 1, -2, X6, Y6, X6, {3, 20, 2, 40, 1, 60}, 0},
    {"copy incx 0", COPY, 3, 0, 0, 1, X6, Y6, X6, Y6, 0},
    {"copy incy 0", COPY, 3, 0, 1, 0, X6, Y6, X6, Y6, 0},
    {"copy n 0", COPY, 0, 0, 1, 1, X6, Y6, X6, Y6, 0},
    {"copy n negative", COPY, -2, 0, 1, 1, X6, Y6, X6, Y6, 0},

    {"axpy unit", AXPY, 3, 2, 1, 1, X6, Y6, X6, {12, 24, 36, 40, 50, 60}, 0},
    {"axpy reversed x", AXPY, 3, 2, -1, 1, X6, Y6, X6, {16, 24, 32, 40, 50, 60}, 0},
    {"axpy strides 2 and -2", AXPY, 2, 2, 2, -2, X6, Y6, X6, {16, 20, 32, 40, 50, 60}, 0},
    {"axpy a 0 over infinities", AXPY, 3, 0, 1, 1, XINF, Y3, XINF, Y3, 0},
    {"axpy a -0 strided", AXPY, 3, -0.0, -1, 1, XINF, Y3, XINF, Y3, 0},
    {"axpy incx 0", AXPY, 3, 2, 0, 1, X6, Y6, X6, Y6, 0},
    {"axpy n 0", AXPY, 0, 2, 1, 1, X6, Y6, X6, Y6, 0},

    {"atx unit", ATX, 3, 0.5, 1, 1, X6, Y6, X6, {0.5, 1, 1.5, 40, 50, 60}, 0},
    {"atx reversed y", ATX, 3, 0.5, 1, -1, X6, Y6, X6, {1.5, 1, 0.5, 40, 50, 60}, 0},
    {"atx a 0 writes products",
     ATX,
     3,
     0,
     1,
     1,
     XINF,
     Y3,
     XINF,
     {kQuietNaN, kQuietNaN, kQuietNaN},
     0},
    {"atx incy 0", ATX, 3, 0.5, 1, 0, X6, Y6, X6, Y6, 0},
    {"atx n 0", ATX, 0, 0.5, 1, 1, X6, Y6, X6, Y6, 0},

    {"dot unit", DOT, 2, 0, 1, 1, {1, 2}, {3, 4}, {1, 2}, {3, 4}, 11},
    {"dot stride 2", DOT, 3, 0, 2, 1, X6, Y6, X6, Y6, 1 * 10 + 3 * 20 + 5 * 30},
    {"dot stride -2", DOT, 3, 0, 1, -2, X6, Y6, X6, Y6, 1 * 50 + 2 * 30 + 3 * 10},
    // 1 + 1e16 rounds back to 1e16, so only the order of the sum decides.
    {"dot sums forward",
     DOT,
     3,
     0,
     1,
     1,
     {1, 1e16, -1e16},
     {1, 1, 1},
     {1, 1e16, -1e16},
     {1, 1, 1},
     0},
    {"dot sums reversed storage backward",
     DOT,
     3,
     0,
     -1,
     1,
     {1, 1e16, -1e16},
     {1, 1, 1},
     {1, 1e16, -1e16},
     {1, 1, 1},
     1},
    {"dot n 0", DOT, 0, 0, 1, 1, X6, Y6, X6, Y6, 0},
    {"dot incx 0", DOT, 3, 0, 0, 1, X6, Y6, X6, Y6, 0},
    {"dot incy 0", DOT, 3, 0, 1, 0, X6, Y6, X6, Y6, 0},

    {"scal unit", SCAL, 3, 2, 1, 0, X6, {}, {2, 4, 6, 4, 5, 6}, {}, 0},
    {"scal stride 2", SCAL, 3, 2, 2, 0, X6, {}, {2, 2, 6, 4, 10, 6}, {}, 0},
    {"scal stride -2", SCAL, 2, 2, -2, 0, X6, {}, {2, 2, 6, 4, 5, 6}, {}, 0},
    {"scal a 0 writes products",
     SCAL,
     3,
     0,
     1,
     0,
     XINF,
     {},
     {kQuietNaN, kQuietNaN, kQuietNaN},
     {},
     0},
    {"scal incx 0", SCAL, 3, 2, 0, 0, X6, {}, X6, {}, 0},
    {"scal n 0", SCAL, 0, 2, 1, 0, X6, {}, X6, {}, 0},

    {"swap unit", SWAP, 2, 0, 1, 1, {1, 2, 3}, {10, 20, 30}, {10, 20, 3}, {1, 2, 30}, 0},
    {"swap reversed y", SWAP, 2, 0, 1, -1, {1, 2, 3}, {10, 20, 30}, {20, 10, 3}, {2, 1, 30}, 0},
    {"swap stride 2", SWAP, 2, 0, 2, 1, {1, 2, 3}, {10, 20, 30}, {10, 2, 20}, {1, 3, 30}, 0},
    {"swap incy 0", SWAP, 2, 0, 1, 0, {1, 2, 3}, {10, 20, 30}, {1, 2, 3}, {10, 20, 30}, 0},
    {"swap n negative", SWAP, -1, 0, 1, 1, {1, 2, 3}, {10, 20, 30}, {1, 2, 3}, {10, 20, 30}, 0},
};

TEST(VectorKernels, TableOfCases) {
  for (const KernelCase &c : kKernelCases) {
    SCOPED_TRACE(c.what);
    // The kernels write in place, so they work on copies and the const table keeps its inputs.
    std::vector<double> x = c.x, y = c.y;
    double dot = 0;
    switch (c.kernel) {
      case COPY: svd_dcopy(c.n, x.data(), c.incx, y.data(), c.incy); break;
      case AXPY: svd_daxpy(c.n, c.a, x.data(), c.incx, y.data(), c.incy); break;
      case ATX: svd_datx(c.n, c.a, x.data(), c.incx, y.data(), c.incy); break;
      case DOT: dot = svd_ddot(c.n, x.data(), c.incx, y.data(), c.incy); break;
      case SCAL: svd_dscal(c.n, c.a, x.data(), c.incx); break;
      case SWAP: svd_dswap(c.n, x.data(), c.incx, y.data(), c.incy); break;
    }
    // Both vectors are compared whole, including the elements between strides and past n.
    EXPECT_TRUE(SameBits(c.want_x, x)) << "x";
    EXPECT_TRUE(SameBits(c.want_y, y)) << "y";
    if (c.kernel == DOT) {
      EXPECT_TRUE(SameBits(c.want_dot, dot)) << dot;
    }
  }
}

TEST(VectorKernels, IdamaxOffsetsTiesAndNaN) {
  // The wanted value is an offset into storage, not the number of steps taken: stride 2 over {1,
  // 9, 3, 9, 7} sees 1, 3, 7 and gives 4. Ties keep the element visited first, which for a
  // negative stride is the one at the higher offset. With n 1 the answer is 0 whatever the stride;
  // a zero stride with more elements gives -1.
  struct {
    const char *what;
    std::vector<double> x;
    long n, incx, want;
  } cases[] = {
      {"first of equal magnitudes", {1, -3, 3}, 3, 1, 1},
      {"one element, stride 0", {4, 9}, 1, 0, 0},
      {"one element, negative stride", {4, 9}, 1, -3, 0},
      {"no elements", {4, 9}, 0, 1, -1},
      {"negative length", {4, 9}, -1, 1, -1},
      {"stride 0", {4, 9}, 2, 0, -1},
      {"NaN first stays", {kQuietNaN, 5, 3}, 3, 1, 0},
      {"NaN later never wins", {1, kQuietNaN, 2}, 3, 1, 2},
      {"stride 2", {1, 9, 3, 9, 7}, 3, 2, 4},
      {"stride -1 starts at the far end", {1, 5, 5}, 3, -1, 2},
      {"stride -2 offset from x", {7, 0, 3, 0, 1}, 3, -2, 0},
      {"stride -2 tie keeps far end", {3, 0, 1, 0, -3}, 3, -2, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, svd_idamax(c.n, c.x.data(), c.incx));
  }
}

TEST(ScalarHelpers, MinMaxAndSign) {
  EXPECT_EQ(2, svd_imin(2, 5));
  EXPECT_EQ(-5, svd_imin(3, -5));
  EXPECT_EQ(5, svd_imax(2, 5));
  // The argument order matters with NaN: a failed comparison yields the second argument, so a NaN
  // is dropped when first and returned when second.
  EXPECT_EQ(1.0, svd_dmin(kQuietNaN, 1.0));
  EXPECT_TRUE(std::isnan(svd_dmin(1.0, kQuietNaN)));
  EXPECT_EQ(1.0, svd_dmax(kQuietNaN, 1.0));
  EXPECT_TRUE(std::isnan(svd_dmax(1.0, kQuietNaN)));

  // The result has the magnitude of a and the sign of b, with a zero b counting as positive: (-3,
  // 0) gives 3.
  struct {
    double a, b, want;
  } signs[] = {{3, -0.5, -3}, {-3, 2, 3}, {-3, -2, -3}, {3, 0, 3}, {3, 2, 3}, {-3, 0, 3}};
  for (const auto &s : signs) EXPECT_EQ(s.want, svd_fsign(s.a, s.b)) << s.a << ", " << s.b;
}

TEST(ScalarHelpers, PythagIteration) {
  // The wanted 5.000000000000001 is one unit in the last place above 5. It pins the rounding of
  // the iteration, so a correctly rounded hypotenuse would fail here. The 1e300 case would
  // overflow if the arguments were squared directly.
  struct {
    double a, b, want;
  } cases[] = {
      {3, 4, 5.000000000000001},
      {-3, 4, 5.000000000000001},
      {4, -3, 5.000000000000001},
      {0, 0, 0},
      {0, 5, 5},
      {-5, 0, 5},
      {1e300, 1e300, 1.4142135623730952e300},
      {kInf, 3, kInf},
      {3, -kInf, kInf},
  };
  for (const auto &c : cases)
    EXPECT_TRUE(SameBits(c.want, svd_pythag(c.a, c.b))) << c.a << ", " << c.b;
  // Squares of these would underflow to zero.
  EXPECT_NEAR(1.4142135623730951, svd_pythag(1e-300, -1e-300) / 1e-300, 1e-15);
}

TEST(ScalarHelpers, PythagNeverLoopsOnNaNOrTwoInfinities) {
  // A loop that waits for a comparison to come true can run forever on NaN, so a regression here
  // may show as a hang rather than a failed check. An infinity outranks a NaN in the last case.
  EXPECT_TRUE(std::isnan(svd_pythag(kQuietNaN, 1)));
  EXPECT_TRUE(std::isnan(svd_pythag(1, kQuietNaN)));
  EXPECT_TRUE(std::isnan(svd_pythag(kQuietNaN, kQuietNaN)));
  EXPECT_EQ(kInf, svd_pythag(kInf, kInf));
  EXPECT_EQ(kInf, svd_pythag(-kInf, kInf));
  EXPECT_EQ(kInf, svd_pythag(kQuietNaN, -kInf));
}

TEST(ScalarHelpers, Dsort2AppliesExchangesToBoth) {
  // Exchanges at gap 2 turn the keys into 2 1 3 1 and the letters into c b a d; gap 1 then
  // finishes with 1 1 2 3 and b d c a. The letters show that each exchange moved both arrays, and
  // that the equal keys kept b before d.
  std::vector<double> key = {3, 1, 2, 1}, other = {'a', 'b', 'c', 'd'};
  svd_dsort2(2, 4, key.data(), other.data());
  EXPECT_EQ((std::vector<double>{1, 1, 2, 3}), key);
  EXPECT_EQ((std::vector<double>{'b', 'd', 'c', 'a'}), other);

  // Gap 0 sorts nothing; gap 1 alone is an insertion sort.
  key = {2, 1};
  svd_dsort2(0, 2, key.data(), other.data());
  EXPECT_EQ((std::vector<double>{2, 1}), key);
  key = {5, 4, 3, 2, 1};
  other = {0, 1, 2, 3, 4};
  svd_dsort2(1, 5, key.data(), other.data());
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5}), key);
  EXPECT_EQ((std::vector<double>{4, 3, 2, 1, 0}), other);
}

// A 2 x 3 matrix, columns (1 0; 0 2; 3 -1) stored with the rows of the
// last column out of order.
struct SmallMatrix {
  // Column j holds the entries from pointr[j] up to but not including pointr[j + 1], so the last
  // element equals the number of stored values.
  long pointr[4] = {0, 1, 2, 4};
  long rowind[4] = {0, 1, 1, 0};
  double value[4] = {1, 2, -1, 3};
  // A points into the arrays of this very object; a copy of a SmallMatrix would still refer to the
  // arrays of its source.
  struct smat A = {2, 3, 4, pointr, rowind, value};
};

TEST(Operators, OpaAndOpbMatchDenseProducts) {
  SmallMatrix m;
  const double dense[2][3] = {{1, 0, 3}, {0, 2, -1}};
  const double x[3] = {1, -2, 0.5};
  // The 99s reveal an operator that adds to its output without clearing it first.
  double ax[2], atax[3], y[2] = {99, 99}, temp[2] = {99, 99}, z[3] = {99, 99, 99};
  for (int i = 0; i < 2; i++) {
    // The products come out as ax = (2.5, -4.5) and atax = (2.5, -9, 12). Every step is exact in
    // binary, so the order of summation cannot matter and EXPECT_EQ is fair.
    ax[i] = 0;
    for (int j = 0; j < 3; j++) ax[i] += dense[i][j] * x[j];
  }
  for (int j = 0; j < 3; j++) {
    atax[j] = 0;
    for (int i = 0; i < 2; i++) atax[j] += dense[i][j] * ax[i];
  }

  // SVDCount is global and keeps counting across tests, so it is cleared before the first count is
  // read.
  svdResetCounters();
  EXPECT_EQ(0, SVDCount[0]);
  svd_opa(&m.A, x, y);
  EXPECT_EQ(1, SVDCount[0]);
  EXPECT_EQ(ax[0], y[0]);
  EXPECT_EQ(ax[1], y[1]);

  svd_opb(&m.A, x, z, temp);
  // svd_opb counts as two products, by A and then by its transpose, on top of the one from
  // svd_opa. The intermediate A x is left in temp.
  EXPECT_EQ(3, SVDCount[0]);
  for (int i = 0; i < 2; i++) EXPECT_EQ(ax[i], temp[i]) << i;
  for (int j = 0; j < 3; j++) EXPECT_EQ(atax[j], z[j]) << j;
  svdResetCounters();
  EXPECT_EQ(0, SVDCount[0]);
}

// The transpose's products read from the matrix's columns are those of a
// transposed copy to the last bit (rows increasing within each column, an
// empty column among them), and count as many products.
TEST(Operators, TransposedProductsAreTheCopysToTheLastBit) {
  const long rows = 7, cols = 40;
  std::vector<long> pointr(1, 0), rowind;
  std::vector<double> value;
  unsigned int state = 12345;
  for (long c = 0; c < cols; c++) {
    for (long r = 0; r < rows; r++) {
      // The generator steps for every cell, kept or not, so the matrix is the same on each run;
      // about a third of the cells are stored.
      state = state * 1103515245u + 12345u;
      if (c != 5 && (state >> 16) % 3 == 0) {
        rowind.push_back(r);
        // The added 0.5 keeps a stored value from being zero, and the scaling by 2^0 down to 2^-39
        // spreads the magnitudes so that a different order of additions is likely to change the
        // last bits.
        value.push_back(std::ldexp((double)(state >> 8 & 0xFFFF) + 0.5, -(int)(state % 40)));
      }
    }
    // Column 5 stores nothing and so repeats the previous offset, which is how an empty column is
    // written.
    pointr.push_back((long)rowind.size());
  }
  // The data pointers are taken only after the vectors have stopped growing, since a later
  // push_back could move the storage.
  struct smat A = {rows, cols, (long)rowind.size(), pointr.data(), rowind.data(), value.data()};
  SMat B = svdTransposeS(&A);
  ASSERT_NE(B, nullptr);
  // The transpose is 40 x 7: its input has one element per row of A, its product one per column,
  // and applying A afterwards returns to 7 elements.
  std::vector<double> x(rows), u(cols), ux(cols), y(rows), yx(rows), temp(cols);
  // The input mixes signs and holds an exact zero: r = 1 gives 1/4 - 0.25 = 0, r = 0 is positive
  // and the rest are negative.
  for (long r = 0; r < rows; r++) x[(size_t)r] = 1.0 / (3.0 + (double)r) - 0.25;
  svdResetCounters();
  svd_opa_transposed(&A, x.data(), ux.data());
  svd_opb_transposed(&A, x.data(), yx.data());
  EXPECT_EQ(3, SVDCount[0]);
  svd_opa(B, x.data(), u.data());
  svd_opb(B, x.data(), y.data(), temp.data());
  // The checks from here on do not return early, so the transposed copy is still freed when one of
  // them fails.
  EXPECT_EQ(0, std::memcmp(u.data(), ux.data(), u.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(y.data(), yx.data(), y.size() * sizeof(double)));
  svdFreeSMat(B);
  svdResetCounters();
}

TEST(Operators, EmptyColumnsAndRowsGiveZeros) {
  // Only the middle column has an entry, a 4 in row 2. The first product is 4 * 0.5 = 2 in row 2,
  // and the second carries it back as 4 * 2 = 8 in column 1. The ones preset in y and temp must be
  // overwritten even where no entry contributes.
  long pointr[4] = {0, 0, 1, 1};
  long rowind[1] = {2};
  double value[1] = {4};
  struct smat A = {3, 3, 1, pointr, rowind, value};
  const double x[3] = {7, 0.5, 9};
  double y[3] = {1, 1, 1}, temp[3] = {1, 1, 1};
  svd_opa(&A, x, y);
  EXPECT_EQ((std::vector<double>{0, 0, 2}), std::vector<double>(y, y + 3));
  svd_opb(&A, x, y, temp);
  EXPECT_EQ((std::vector<double>{0, 8, 0}), std::vector<double>(y, y + 3));
}

}  // namespace
