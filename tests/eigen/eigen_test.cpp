/*
 * Checks two dense symmetric eigenvalue routines against spectra that are known beforehand. Small
 * matrices with hand-worked eigenvalues go through both the DMat routine and the entry that takes
 * raw arrays and a caller's workspace. Larger ones are built around chosen eigenvalues, or
 * compared with the squared singular values of the sparse solver. Results of the DMat routine pass
 * through one helper that checks their descending order and then reverses them, so those tests
 * compare in ascending order.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "svdlib.h"
#include "svdutil.h"

namespace {

DMat dense(int n, const std::vector<double> &rowMajor) {
  DMat A = svdNewDMat(n, n);
  // Fills the whole matrix through the first row pointer, which relies on the rows lying one after
  // another in a single block.
  for (int i = 0; i < n * n; i++) A->value[0][i] = rowMajor[i];
  return A;
}

/* The whole spectrum, ascending. */
std::vector<double> eigenvalues(DMat A) {
  std::vector<double> w(A->rows);
  EXPECT_EQ(1, svdSymEigenvalues(A, A->rows, w.data()));
  // Walking backwards must be ascending, so the routine has to return its values largest first
  // before the reversal below.
  EXPECT_TRUE(std::is_sorted(w.rbegin(), w.rend()));
  std::reverse(w.begin(), w.end());
  return w;
}

// The matrix a is row-major with n * n entries, and expected must be listed in ascending order.
struct Spectrum {
  const char *name;
  int n;
  std::vector<double> a;
  std::vector<double> expected;
};

class KnownSpectrum : public ::testing::TestWithParam<Spectrum> {};

TEST_P(KnownSpectrum, AscendingAndExact) {
  const Spectrum &c = GetParam();
  DMat A = dense(c.n, c.a);
  const std::vector<double> w = eigenvalues(A);
  for (int i = 0; i < c.n; i++) EXPECT_NEAR(c.expected[i], w[i], 1e-14) << c.name << " " << i;
  for (int i = 0; i < c.n * c.n; i++) EXPECT_EQ(c.a[i], A->value[0][i]) << "input changed";
  svdFreeDMat(A);
}

/* The allocation-free entry for small matrices: the same spectrum,
 * largest first. */
TEST_P(KnownSpectrum, SmallEntryLargestFirst) {
  const Spectrum &c = GetParam();
  // The parameter is const, so the routine gets its own copy of the matrix; the workspace is 7 * n
  // doubles, 21 for n = 3.
  std::vector<double> a = c.a, w(c.n), work(7 * c.n);
  svdSymEigenvaluesSmall(c.n, a.data(), c.n, w.data(), work.data());
  for (int i = 0; i < c.n; i++)
    EXPECT_NEAR(c.expected[c.n - 1 - i], w[i], 1e-14) << c.name << " " << i;
}

// Subtracting 2 from the tridiagonal case's diagonal leaves the characteristic equation x^3 = 3x,
// hence 2 - s3, 2 and 2 + s3.
const double s3 = sqrt(3.0);

INSTANTIATE_TEST_SUITE_P(
    Small, KnownSpectrum,
    ::testing::Values(Spectrum{"one by one", 1, {2.5}, {2.5}},
                      Spectrum{"two by two", 2, {2, 1, 1, 2}, {1, 3}},
                      Spectrum{"diagonal unsorted",
                               4,
                               {3, 0, 0, 0, 0, -1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0},
                               {-1, 0, 3, 7}},
                      Spectrum{"repeated", 3, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {2, 2, 2}},
                      Spectrum{"rank one", 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}, {0, 0, 14}},
                      Spectrum{"tridiagonal", 3, {1, 1, 0, 1, 2, 1, 0, 1, 3}, {2 - s3, 2, 2 + s3}},
                      Spectrum{"zero", 2, {0, 0, 0, 0}, {0, 0}},
                      Spectrum{"full with a zero column below the diagonal",
                               4,
                               {5, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 3},
                               {0, 2, 3, 5}}),
    [](const ::testing::TestParamInfo<Spectrum> &info) {
      // Test names may not contain spaces, so "two by two" becomes "two_by_two".
      std::string s = info.param.name;
      std::replace(s.begin(), s.end(), ' ', '_');
      return s;
    });

TEST(SymEigenvalues, RejectsNonSquare) {
  DMat A = svdNewDMat(2, 3);
  double w[2];
  ::testing::internal::CaptureStderr();
  // k = 1 is within range for two rows, so only the 2 by 3 shape can cause the refusal.
  EXPECT_EQ(0, svdSymEigenvalues(A, 1, w));
  EXPECT_EQ(
      "\aERROR: svdSymEigenvalues: the matrix must be square and not empty, and 0 <= k <= rows\n",
      ::testing::internal::GetCapturedStderr());
  svdFreeDMat(A);
}

/* Q D Q^T with Q a random orthogonal matrix: the spectrum is D, also
 * with a cluster of equal values and a zero. */
TEST(SymEigenvalues, RecoversAPlantedSpectrum) {
  const int n = 60;
  std::mt19937_64 rng(11);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> q(n * n);
  for (double &x : q) x = g(rng);
  for (int i = 0; i < n; i++) { /* Gram-Schmidt on the rows, twice for safety */
    for (int pass = 0; pass < 2; pass++)
      for (int j = 0; j < i; j++) {
        // Rows before i already have unit length, so the dot product is the projection coefficient
        // without a division.
        double dot = 0.0;
        for (int k = 0; k < n; k++) dot += q[i * n + k] * q[j * n + k];
        for (int k = 0; k < n; k++) q[i * n + k] -= dot * q[j * n + k];
      }
    double norm = 0.0;
    for (int k = 0; k < n; k++) norm += q[i * n + k] * q[i * n + k];
    for (int k = 0; k < n; k++) q[i * n + k] /= sqrt(norm);
  }
  std::vector<double> d(n);
  // Five values of 4, a zero at i = 5, then steps of 0.1 from -2.4 to 2.9, so negative eigenvalues
  // are covered too.
  for (int i = 0; i < n; i++) d[i] = i < 5 ? 4.0 : (i == 5 ? 0.0 : 0.1 * i - 3.0);
  std::vector<double> a(n * n, 0.0);
  // The rows of q are the eigenvectors: entry (r, c) sums d[k] * q[k][r] * q[k][c] over k.
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++)
      for (int k = 0; k < n; k++) a[r * n + c] += q[k * n + r] * d[k] * q[k * n + c];
  for (int r = 0; r < n; r++) /* exact symmetry, as a Gram matrix has */
    for (int c = 0; c < r; c++) a[c * n + r] = a[r * n + c];
  DMat A = dense(n, a);
  const std::vector<double> w = eigenvalues(A);
  std::sort(d.begin(), d.end());
  for (int i = 0; i < n; i++) EXPECT_NEAR(d[i], w[i], 1e-12) << i;
  svdFreeDMat(A);
}

/* A random sparse matrix F, its Gram matrix F^T F, and the solver's
 * singular values: the largest eigenvalues equal the squared values. */
TEST(SymEigenvalues, AgreesWithTheSolverOnGramMatrices) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (const auto &shape : std::vector<std::pair<int, int>>{{30, 12}, {25, 25}, {40, 9}}) {
    const int rows = shape.first, cols = shape.second;
    DMat F = svdNewDMat(rows, cols);
    for (int i = 0; i < rows * cols; i++) F->value[0][i] = u(rng) < 0.3 ? u(rng) : 0.0;
    DMat G = svdNewDMat(cols, cols);
    // The sums accumulate in place, so G has to start out zeroed.
    for (int a = 0; a < cols; a++)
      for (int b = 0; b < cols; b++)
        for (int r = 0; r < rows; r++) G->value[a][b] += F->value[r][a] * F->value[r][b];
    const std::vector<double> w = eigenvalues(G);

    SMat S = svdConvertDtoS(F);
    SVDVerbosity = 0;
    SVDRec R = svdLAS2A(S, 3);
    // Fatal checks, because the loop below dereferences R and reads three singular values.
    ASSERT_NE(nullptr, R);
    ASSERT_EQ(3, R->d);
    for (int k = 0; k < 3; k++) {
      const double sigma2 = R->S[k] * R->S[k];
      // S runs from the largest down and w upwards, so with 12 columns k = 0, 1, 2 meet w[11],
      // w[10], w[9]; the tolerance scales with the largest eigenvalue.
      EXPECT_NEAR(sigma2, w[cols - 1 - k], 1e-10 * w[cols - 1]) << rows << "x" << cols << " " << k;
    }
    svdFreeSVDRec(R);
    svdFreeSMat(S);
    svdFreeDMat(G);
    svdFreeDMat(F);
  }
}

}  // namespace
