/* The check of a run with its cheap bounds against the check by the
 * leftover norm and power steps alone, on the runs of the solver's
 * regression matrices and of a seeded sweep: the same verdicts where the
 * run is right, a catch where it is wrong.  Then the bound each shape of
 * matrix is settled by, the Frobenius norm of A^T A from sparse products
 * against a dense one, and the run's values kept to the last bit where the
 * check passes them. */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "las2.h"
#include "matrices.h"
#include "random_sparse.h"
#include "reference_svd.h"
#include "regression_matrices.h"
#include "svdutil.h"

namespace {

/* Whether the run's result is right by the dense reference: as many values
 * as the wanted number and the rank allow (values below 1e-10 of the
 * largest may count as zero), each within 1e-10 of the largest, in order,
 * with orthonormal vectors. */
bool run_is_right(const SVDRec R, const std::vector<double> &ref, int wanted) {
  if (!R->S || !R->Ut || !R->Vt) return false;
  const double tol = 1e-10 * ref[0];
  int rank = 0;
  while (rank < (int)ref.size() && ref[rank] > tol) rank++;
  if (R->d < std::min(wanted, rank) || R->d > wanted) return false;
  for (int j = 0; j < R->d; j++) {
    if (!(fabs(ref[j] - R->S[j]) <= tol)) return false;
    if (j > 0 && R->S[j] > R->S[j - 1] + 1e-12 * ref[0]) return false;
  }
  return orthonormality_error(R->Ut, R->d) <= 1e-8 && orthonormality_error(R->Vt, R->d) <= 1e-8;
}

struct Tally {
  int right = 0, wrong = 0, cheap = 0;
};

/* The run on the dense row-major a and both checks of its result. */
void compare_checks(int rows, int cols, const std::vector<double> &a, int wanted,
                    const std::string &what, Tally *tally) {
  SMat A = sparse_from_dense(rows, cols, a);
  SVDVerbosity = 0;
  SVDRec R = svd_lanczos_run(A, wanted);
  ASSERT_NE(nullptr, R) << what;
  const int d = std::min(wanted, std::min(rows, cols));
  int kind = 0, old_kind = 0;
  const long verdict = svd_check_solve_with(A, NULL, R, d, 1, &kind);
  const long old_verdict = svd_check_solve_with(A, NULL, R, d, 0, &old_kind);
  if (run_is_right(R, reference_singular_values(rows, cols, a), d)) {
    tally->right++;
    EXPECT_EQ(old_verdict, verdict) << what << ": a right run, settled by kind " << kind;
  } else {
    tally->wrong++;
    EXPECT_NE(SOLVE_CHECKED, verdict) << what << ": a wrong run passed, settled by kind " << kind;
  }
  tally->cheap += kind == SVD_CHECK_GRAM_NORM || kind == SVD_CHECK_GRAM_EIGEN ||
                  kind == SVD_CHECK_SPARSE_NORM;
  /* A result that keeps the run's values keeps them to the last bit. */
  SVDRec F = svdLAS2A(A, wanted);
  ASSERT_NE(nullptr, F) << what;
  if (F->status == SVD_CHECKED || F->status == SVD_CONFIRMED) {
    ASSERT_EQ(R->d, F->d) << what;
    EXPECT_EQ(0, memcmp(R->S, F->S, sizeof(double) * (size_t)R->d)) << what;
  }
  EXPECT_EQ(kind, F->check) << what;
  svdFreeSVDRec(F);
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

}  // namespace

TEST(CheckAgainstOldCheck, RegressionMatrices) {
  Tally tally;
  for (const Weak &c : weak_matrices) compare_checks(c.rows, c.cols, c.a, 4, c.name, &tally);
  for (const Weak &c : fuzz_found_matrices)
    compare_checks(c.rows, c.cols, c.a, std::min(c.rows, c.cols), c.name, &tally);
  for (const Searched &c : searched) {
    const RandomSparse m = random_sparse(c.seed, c.max_dim);
    compare_checks(m.rows, m.cols, m.a, c.dims,
                   "seed " + std::to_string(c.seed) + " (" + c.fault + "), " +
                       std::to_string(c.dims) + " values",
                   &tally);
  }
  /* Every one of them is a run gone wrong, and the cheap bounds take part
   * in their catch. */
  EXPECT_EQ(0, tally.right);
  EXPECT_GT(tally.cheap, 0);
}

TEST(CheckAgainstOldCheck, SeededSweep) {
  const struct {
    unsigned long first;
    int count, max_dim;
  } sweeps[] = {{30000, 400, 12}, {2000000, 40, 40}, {3000000, 12, 150}};
  Tally tally;
  for (const auto &s : sweeps)
    for (unsigned long seed = s.first; seed < s.first + (unsigned long)s.count; seed++) {
      const RandomSparse m = random_sparse(seed, s.max_dim);
      if (std::all_of(m.a.begin(), m.a.end(), [](double x) { return x == 0.0; })) continue;
      for (int dims : {1, 2, 3, 4, std::min(m.rows, m.cols)})
        if (dims <= std::min(m.rows, m.cols))
          compare_checks(m.rows, m.cols, m.a, dims,
                         "seed " + std::to_string(seed) + ", " + std::to_string(dims) + " values",
                         &tally);
    }
  EXPECT_GT(tally.wrong, 0);
  EXPECT_GT(tally.cheap, 0);
}

namespace {

/* A rows x cols matrix with the square roots of lead at (i, i) and, in
 * each of the other rows, `spread` equal entries in columns of their own
 * that make its square from low to high, evenly: a Gram matrix with the
 * eigenvalues lead and a tail of distinct ones in [low, high]. */
std::vector<double> lead_and_tail(int rows, int cols, const std::vector<double> &lead, int spread,
                                  double low, double high) {
  std::vector<double> a((size_t)rows * cols, 0.0);
  const int n = (int)lead.size(), tail = rows - n;
  for (int i = 0; i < n; i++) a[(size_t)i * cols + i] = sqrt(lead[i]);
  int col = n;
  for (int i = 0; i < tail; i++) {
    const double square = low + (high - low) * i / (tail > 1 ? tail - 1 : 1);
    for (int k = 0; k < spread; k++)
      a[(size_t)(n + i) * cols + (col++ % cols)] = sqrt(square / spread);
  }
  return a;
}

}  // namespace

/* Four leading squares 100, 81, 64, 49 beside a tail that the found
 * squares leave above the last one: a small side settles by the Frobenius
 * norm of its deflated Gram matrix, or by its largest eigenvalue where the
 * tail is flat; large sides by the Frobenius norm from sparse products, or
 * by power steps where the tail is too heavy for it.  Every run is right
 * and checked. */
TEST(CheckBounds, EachShapeSettlesByItsBound) {
  const std::vector<double> lead = {100, 81, 64, 49};
  const struct {
    const char *what;
    int rows, cols, spread;
    double low, high;
    int kind;
  } cases[] = {
      {"tail within the leftover norm", 16, 200, 1, 1.0, 3.0, SVD_CHECK_NORM},
      {"small side, tail of 12 squares to 9", 16, 200, 9, 4.5, 9.0, SVD_CHECK_GRAM_NORM},
      {"small side, flat tail of 46 squares to 9", 50, 500, 9, 8.0, 9.0, SVD_CHECK_GRAM_EIGEN},
      {"large sides, tail of 596 squares to 1", 600, 700, 1, 0.5, 1.0, SVD_CHECK_SPARSE_NORM},
      {"large sides, tail of 596 squares to 16", 600, 700, 1, 8.0, 16.0, SVD_CHECK_POWER},
  };
  for (const auto &c : cases) {
    const std::vector<double> a = lead_and_tail(c.rows, c.cols, lead, c.spread, c.low, c.high);
    SMat A = sparse_from_dense(c.rows, c.cols, a);
    SVDVerbosity = 0;
    SVDRec R = svdLAS2A(A, 4);
    ASSERT_NE(nullptr, R) << c.what;
    EXPECT_EQ(SVD_CHECKED, R->status) << c.what;
    EXPECT_EQ(c.kind, R->check) << c.what;
    for (int j = 0; j < 4; j++) EXPECT_NEAR(sqrt(lead[j]), R->S[j], 1e-12) << c.what << ", " << j;
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

namespace {

/* The exact triplets of diagonal entries `places` of A, which has only
 * diagonal entries, as a run would return them. */
SVDRec diagonal_triplets(const SMat A, const std::vector<int> &places) {
  SVDRec R = svdNewSVDRec();
  const int d = (int)places.size();
  R->d = d;
  R->S = svd_doubleArray(d, 1, "test: S");
  R->Ut = svdNewDMat(d, (int)A->rows);
  R->Vt = svdNewDMat(d, (int)A->cols);
  for (int j = 0; j < d; j++) {
    const int i = places[j];
    for (long p = A->pointr[i]; p < A->pointr[i + 1]; p++)
      if (A->rowind[p] == i) R->S[j] = fabs(A->value[p]);
    R->Ut->value[j][i] = 1.0;
    R->Vt->value[j][i] = R->S[j] > 0.0 ? 1.0 : 0.0;
  }
  return R;
}

}  // namespace

/* Exact triplets that leave out a leading value: nothing settles them as
 * right, and the bound that catches them is named. */
TEST(CheckBounds, MissedLeadingValueIsCaught) {
  const struct {
    const char *what;
    int rows, cols;
    std::vector<double> diagonal;
    std::vector<int> returned;
    int kind;
  } cases[] = {
      {"small side, 10 missed", 16, 200, {10, 9, 8, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
       {1, 2, 3, 4}, SVD_CHECK_GRAM_EIGEN},
      {"small side, second copy of 9 missed", 16, 200,
       {10, 9, 9, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {0, 1, 3, 4}, SVD_CHECK_GRAM_EIGEN},
      {"large sides, 10 missed", 600, 700, std::vector<double>(600, 1.0), {1, 2, 3, 4},
       SVD_CHECK_POWER},
  };
  for (const auto &c : cases) {
    std::vector<double> diagonal = c.diagonal;
    if (c.rows == 600) {
      const double lead[] = {10, 9, 8, 7};
      for (int j = 0; j < 4; j++) diagonal[j] = lead[j];
    }
    std::vector<double> a((size_t)c.rows * c.cols, 0.0);
    for (int i = 0; i < c.rows; i++) a[(size_t)i * c.cols + i] = diagonal[i];
    SMat A = sparse_from_dense(c.rows, c.cols, a);
    SVDRec R = diagonal_triplets(A, c.returned);
    int kind = 0;
    EXPECT_EQ(SOLVE_DOUBTFUL, svd_check_solve(A, NULL, R, 4, &kind)) << c.what;
    EXPECT_EQ(c.kind, kind) << c.what;
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

/* |A^T A|_F^2 from sparse products against the dense product, on shapes
 * whose columns go every way: one value, a few (light), many in rows of
 * few (heavy), and none. */
TEST(CheckBounds, GramFrobeniusNormFromSparseProducts) {
  const struct {
    const char *what;
    int rows, cols;
    double density;
    std::vector<int> dense_cols, dense_rows;
  } cases[] = {
      {"a value a column", 40, 40, 0.0, {}, {}},
      {"sparse", 50, 60, 0.05, {}, {}},
      {"dense columns", 50, 60, 0.03, {3, 17}, {}},
      {"dense rows and columns", 60, 50, 0.03, {0, 49}, {7}},
      {"dense", 12, 9, 1.0, {}, {}},
  };
  for (const auto &c : cases) {
    std::vector<double> a = random_dense(c.rows, c.cols, c.density, 99);
    if (c.density == 0.0)
      for (int i = 0; i < std::min(c.rows, c.cols); i++) a[(size_t)i * c.cols + i] = 1.0 + i;
    SplitMix g(7);
    for (int j : c.dense_cols)
      for (int i = 0; i < c.rows; i++) a[(size_t)i * c.cols + j] = g.unit() - 0.5;
    for (int i : c.dense_rows)
      for (int j = 0; j < c.cols; j++) a[(size_t)i * c.cols + j] = g.unit() - 0.5;
    double dense = 0.0;
    for (int p = 0; p < c.cols; p++)
      for (int q = 0; q < c.cols; q++) {
        double t = 0.0;
        for (int i = 0; i < c.rows; i++) t += a[(size_t)i * c.cols + p] * a[(size_t)i * c.cols + q];
        dense += t * t;
      }
    SMat A = sparse_from_dense(c.rows, c.cols, a);
    SMat At = svdTransposeS(A);
    EXPECT_NEAR(dense, svd_gram_frobenius2(A, At, HUGE_VAL), 1e-13 * dense) << c.what;
    EXPECT_EQ(-1.0, svd_gram_frobenius2(A, At, 0.0)) << c.what << ": products beyond the most";
    svdFreeSMat(At);
    svdFreeSMat(A);
  }
}
