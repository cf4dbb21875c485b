#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reference_svd.h"
#include "svdlib.h"
#include "svdutil.h"
#include "verify.h"

namespace {

SMat sparse(int rows, int cols, const std::vector<double> &a) {
  DMat D = svdNewDMat(rows, cols);
  std::copy(a.begin(), a.end(), D->value[0]);
  SMat S = svdConvertDtoS(D);
  svdFreeDMat(D);
  return S;
}

double trusted_sum(const SMat A, const SVDRec R, int rank) {
  double sum = -1.0;
  EXPECT_EQ(1, trusted_sum_of_squares(A, R, rank, &sum));
  return sum;
}

double solver_sum(const SVDRec R, int rank) {
  double sum = 0.0;
  for (int j = 0; j < rank && j < R->d; j++) sum += R->S[j] * R->S[j];
  return sum;
}

struct Weak {
  const char *name;
  int rows, cols;
  std::vector<double> a;
};

/* Matrices on which the Lanczos run, capped at min(rows, cols) steps,
 * returns wrong leading values: each must fail the check and come out
 * exact. */
const Weak weak_matrices[] = {
    {"no value stabilised, d = 0", 6, 8,
     {0.30, 0.01, 0.01, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0.10, 0, 0, 0, 0,
      0, 0, 0, 0, 0.01, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0.28, 0, 0,
      0, 0, 0, 0, 0, 0, 0.01, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0.28}},
    {"ghost copy of a repeated value", 3, 3, {0, 0, 0, 0, 0.1, 0, 0, 0, 0.1}},
    {"ghost vector of tiny norm", 8, 5,
     {0, 0, 0, 0, 0.28, 0, 0, 0, 0.28, 0, 0, 0.28, 0, 0, 0, 0, 0, 0, 0, 0.28,
      0, 0, 0, 0, 0.28, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 0, 0.28, 0, 0, 0, 0.1}},
    {"mixture of eigenvectors", 8, 7,
     {0, 0, 0, 0, 0, 0, 0.01, /**/ 0, 0, 0, 0.01, 0, 0, 0, /**/ 0.01, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0.1, 0, 0.28, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0.01, 0, 0.1, 0, 0}},
    /* Orthonormal vectors, but a leading value missed: only the squared
     * norm left over shows it. */
    {"missed leading value, 7 x 8", 7, 8,
     {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0.01, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0.01, 0, 0, 0, /**/ 0, 0, 0.01, 0, 0, 0, 0, 0, /**/ 0, 0.3, 0.3, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0.3}},
    {"missed copy of a repeated value, 6 x 5", 6, 5,
     {0, 0, 0.1, 0, 0, /**/ 0, 0, 0, 0, 0.01, /**/ 0, 0, 0.3, 0, 0,
      0.01, 0, 0, 0, 0, /**/ 0, 0.01, 0.05, 0, 0, /**/ 0, 0.01, 0, 0.3, 0}},
    {"missed leading value, 8 x 9", 8, 9,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0.01, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0.05, 0, 0, 0.3, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0.01, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0.3, 0, 0, 0,
      0, 0.01, 0.28, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /* Orthonormal vectors and the right values, accepted before they had
     * converged: inexact in the 7th to 12th digit. */
    {"unconverged value, 9 x 7", 9, 7,
     {0.1, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0.1, 0, /**/ 0.01, 0, 0, 0, 0, 0, 0,
      0, 0, 0.01, 0, 0, 0, 0, /**/ 0, 0.01, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0.1, 0, 0, /**/ 0, 0, 0.1, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0}},
    {"unconverged value, 5 x 5", 5, 5,
     {0.02, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0.05, /**/ 0, 0, 0.28, 0, 0,
      0, 0, 0, 0, 0, /**/ 0, 0.05, 0, 0, 0}},
    {"unconverged value, 8 x 5", 8, 5,
     {0, 0, 0, 0, 0, /**/ 0, 0, 0.3, 0, 0, /**/ 0, 0.3, 0, 0, 0, /**/ 0.05, 0, 0, 0, 0,
      0, 0, 0, 0, 0, /**/ 0.05, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0.3}},
};

class WeakSolve : public ::testing::TestWithParam<Weak> {};

TEST_P(WeakSolve, FailsTheCheckAndComesOutExact) {
  const Weak &c = GetParam();
  SVDVerbosity = 0;
  SMat A = sparse(c.rows, c.cols, c.a);
  SVDRec R = svdLAS2A(A, 4);
  ASSERT_NE(nullptr, R);
  const long k = std::min(4, std::min(c.rows, c.cols));
  const double exact = reference_sum_of_squares(c.rows, c.cols, c.a, 4);
  EXPECT_GT(fabs(solver_sum(R, 4) - exact), 1e-13) << "the solver got this one right";
  EXPECT_FALSE(solve_is_trusted(A, R, k));
  EXPECT_NEAR(exact, trusted_sum(A, R, 4), 1e-15);
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WeakSolve, ::testing::ValuesIn(weak_matrices),
                         [](const ::testing::TestParamInfo<Weak> &info) {
                           std::string s = info.param.name;
                           for (char &ch : s)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return s;
                         });

TEST(Verify, WindowMatrixScore) {
  const Weak &c = weak_matrices[0];
  SVDVerbosity = 0;
  SMat A = sparse(c.rows, c.cols, c.a);
  SVDRec R = svdLAS2A(A, 4);
  EXPECT_EQ(0, R->d);
  const double sum = trusted_sum(A, R, 4);
  EXPECT_NEAR(0.027885569, sqrt(1.0 - sum / 0.2572), 1e-9);
  EXPECT_NEAR(sqrt(1.0 - (0.0902 + 0.0784 + 0.0784 + 0.01) / 0.2572), sqrt(1.0 - sum / 0.2572), 1e-12);
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

/* A solve that passes keeps the solver's own sum, to the last bit. */
TEST(Verify, PassingSolveKeepsTheSolversSum) {
  /* Four well separated layers and a little noise, as a split of a tree
   * gives: the leading four carry nearly all of the norm. */
  const int rows = 30, cols = 20;
  std::vector<double> a(rows * cols, 0.0);
  unsigned long state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return (double)(state >> 11) / 9007199254740992.0;
  };
  const double weight[] = {1.0, 0.5, 0.25, 0.125};
  for (double w : weight) {
    std::vector<double> x(rows), y(cols);
    for (double &v : x) v = next();
    for (double &v : y) v = next();
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < cols; j++) a[i * cols + j] += w * x[i] * y[j];
  }
  for (double &v : a) v = 0.001 * (v + 1e-3 * next());
  SVDVerbosity = 0;
  SMat A = sparse(rows, cols, a);
  SVDRec R = svdLAS2A(A, 4);
  ASSERT_TRUE(solve_is_trusted(A, R, 4));
  EXPECT_EQ(solver_sum(R, 4), trusted_sum(A, R, 4));
  EXPECT_NEAR(reference_sum_of_squares(rows, cols, a, 4), trusted_sum(A, R, 4), 1e-14);
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

/* A single row or column, or a rank below 1, subtracts nothing. */
TEST(Verify, NothingToCheck) {
  struct Case {
    int rows, cols, rank;
  } cases[] = {{1, 5, 4}, {5, 1, 4}, {3, 3, 0}, {3, 3, -2}};
  SVDVerbosity = 0;
  for (const Case &c : cases) {
    std::vector<double> a(c.rows * c.cols, 0.1);
    SMat A = sparse(c.rows, c.cols, a);
    SVDRec R = svdLAS2A(A, c.rank);
    ASSERT_NE(nullptr, R);
    EXPECT_EQ(solver_sum(R, c.rank), trusted_sum(A, R, c.rank)) << c.rows << "x" << c.cols;
    if (c.rank < 1) {
      EXPECT_EQ(0.0, trusted_sum(A, R, c.rank));
    }
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

/* The smaller Gram matrix, built either way round. */
TEST(Verify, GramMatrixOfTheSmallerSide) {
  const std::vector<double> a = {1, 0, 2, /**/ 0, 3, 0};  // 2 x 3
  SMat A = sparse(2, 3, a);
  DMat G = gram_matrix(A);
  ASSERT_EQ(2, G->rows);
  EXPECT_EQ(5.0, G->value[0][0]);
  EXPECT_EQ(0.0, G->value[0][1]);
  EXPECT_EQ(9.0, G->value[1][1]);
  SMat At = svdTransposeS(A);
  DMat H = gram_matrix(At);
  ASSERT_EQ(2, H->rows);
  for (int i = 0; i < 4; i++) EXPECT_EQ(G->value[0][i], H->value[0][i]);
  svdFreeDMat(G);
  svdFreeDMat(H);
  svdFreeSMat(At);
  svdFreeSMat(A);
}

/* Above the size bound the solver's values stand, counted and reported. */
TEST(Verify, TooLargeForTheExactPath) {
  const int n = EXACT_MAX_DIM + 1;
  SMat A = svdNewSMat(n, n, 2); /* rank 2: the run honestly finds fewer than 4 */
  for (int j = 0; j <= n; j++) A->pointr[j] = j < 5 ? 0 : 2;
  A->pointr[4] = 1;
  A->rowind[0] = 3;
  A->value[0] = 0.1;
  A->rowind[1] = 7;
  A->value[1] = 0.1;
  SVDVerbosity = 0;
  SVDRec R = svdLAS2A(A, 4);
  ASSERT_NE(nullptr, R);
  num_unverified = 0;
  EXPECT_EQ(solver_sum(R, 4), trusted_sum(A, R, 4));
  EXPECT_EQ(1, num_unverified);
  ::testing::internal::CaptureStdout();
  report_unverified_scores();
  EXPECT_EQ(" Warning: 1 score rests on an SVD that could not be verified"
            " (flattening matrix larger than 2048 x 2048).\n",
            ::testing::internal::GetCapturedStdout());
  num_unverified = 0;
  ::testing::internal::CaptureStdout();
  report_unverified_scores();
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

}  // namespace
