// The tridiagonal eigenvalue solvers on small matrices with known results.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "las2.h"
#include "tridiagonal.h"

namespace {

using Vec = std::vector<double>;

// svd_imtqlb on diagonal d and couplings e (e[0] unused): eigenvalues and first
// eigenvector components; its status.
long run_imtqlb(Vec &d, Vec e, Vec &z) {
  z.assign(d.size(), -7.0);
  return svd_imtqlb((long)d.size(), d.data(), e.data(), z.data());
}

// svd_imtql2 from the identity: eigenvalues, eigenvectors in the columns.
long run_imtql2(Vec &d, Vec e, Vec &z) {
  const size_t n = d.size();
  z.assign(n * n, 0.0);
  for (size_t i = 0; i < n; i++) z[i * n + i] = 1.0;
  return svd_imtql2((long)n, (long)n, d.data(), e.data(), z.data());
}

}  // namespace

TEST(Imtql, OrderOneChangesNothing) {
  Vec d = {3.0}, e = {9.0}, z = {-7.0};
  EXPECT_EQ(svd_imtqlb(1, d.data(), e.data(), z.data()), 0);
  EXPECT_EQ(d[0], 3.0);
  EXPECT_EQ(e[0], 9.0);
  EXPECT_EQ(z[0], -7.0);
  EXPECT_EQ(svd_imtql2(1, 1, d.data(), e.data(), z.data()), 0);
  EXPECT_EQ(d[0], 3.0);
  EXPECT_EQ(z[0], -7.0);
}

TEST(Imtql, ExactResultsOfSmallMatrices) {
  const struct {
    const char *name;
    Vec d, e;
    Vec eigenvalues;   // exact
    Vec first;         // svd_imtqlb's first components, exact
    Vec vectors;       // svd_imtql2's z, row-major, exact
  } cases[] = {
      {"coupled zeros", {0, 0}, {0, 1},
       {-0.9999999999999998, 0.9999999999999998},
       {0.7071067811865476, 0.7071067811865474},
       {0.7071067811865476, 0.7071067811865474, -0.7071067811865474,
        0.7071067811865476}},
      {"diagonal, descending", {2, 1}, {0, 0}, {1, 2}, {0, 1}, {0, 1, 1, 0}},
      {"diagonal, equal", {2, 2}, {0, 0}, {2, 2}, {1, 0}, {1, 0, 0, 1}},
  };
  for (const auto &c : cases) {
    Vec d = c.d, z;
    EXPECT_EQ(run_imtqlb(d, c.e, z), 0) << c.name;
    EXPECT_EQ(d, c.eigenvalues) << c.name;
    EXPECT_EQ(z, c.first) << c.name;
    d = c.d;
    EXPECT_EQ(run_imtql2(d, c.e, z), 0) << c.name;
    EXPECT_EQ(d, c.eigenvalues) << c.name;
    EXPECT_EQ(z, c.vectors) << c.name;
  }
}

TEST(Imtql, ThreeByThreeFirstComponentsMatchEigenvectors) {
  const Vec d0 = {1, 2, 3}, e0 = {0, 1, 1};
  Vec d = d0, z;
  run_imtqlb(d, e0, z);
  const double r3 = sqrt(3.0);
  EXPECT_NEAR(d[0], 2 - r3, 1e-15);
  EXPECT_NEAR(d[1], 2, 1e-15);
  EXPECT_NEAR(d[2], 2 + r3, 1e-15);
  EXPECT_EQ(z[0], 0.788675134594813);
  EXPECT_EQ(z[1], 0.577350269189626);
  EXPECT_EQ(z[2], 0.21132486540518716);
  Vec d2 = d0, z2;
  run_imtql2(d2, e0, z2);
  EXPECT_EQ(d2, d);
  for (int k = 0; k < 3; k++) EXPECT_EQ(z2[k], z[k]) << k;
  // Every column is a unit eigenvector of T.
  for (int c = 0; c < 3; c++) {
    double norm = 0;
    for (int r = 0; r < 3; r++) {
      double tv = d0[r] * z2[r * 3 + c];
      if (r > 0) tv += e0[r] * z2[(r - 1) * 3 + c];
      if (r < 2) tv += e0[r + 1] * z2[(r + 1) * 3 + c];
      EXPECT_NEAR(tv, d2[c] * z2[r * 3 + c], 1e-14);
      norm += z2[r * 3 + c] * z2[r * 3 + c];
    }
    EXPECT_NEAR(norm, 1.0, 1e-15);
  }
}

// e[2] = 0 splits the matrix into [[1,1],[1,5]] and [[2,1],[1,3]]; the
// eigenvalues of both come back merged into one ascending order.
TEST(Imtql, NegligibleCouplingSplitsTheMatrix) {
  const Vec d0 = {1, 5, 2, 3}, e0 = {0, 1, 0, 1};
  const Vec expected = {3 - sqrt(5.0), 2.5 - sqrt(1.25), 2.5 + sqrt(1.25),
                        3 + sqrt(5.0)};
  Vec d = d0, z;
  run_imtqlb(d, e0, z);
  Vec d2 = d0, z2;
  run_imtql2(d2, e0, z2);
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(d[k], expected[k], 1e-14) << k;
    EXPECT_EQ(d2[k], d[k]) << k;
    EXPECT_EQ(z2[k], z[k]) << k;
  }
  // The eigenvectors of the first block have no components in the second.
  EXPECT_EQ(z2[2 * 4 + 0], 0.0);
  EXPECT_EQ(z2[3 * 4 + 3], 0.0);
}

// An eigenvalue that does not converge in 30 sweeps (here: a NaN) gives its
// index; index 0 gives IERR_FIRST_EIGENVALUE, since 0 would read as success.
TEST(Imtql, NonConvergenceReportsTheEigenvalue) {
  const struct {
    Vec d, e;
    long ierr;
  } cases[] = {
      {{NAN, 0}, {0, 1}, IERR_FIRST_EIGENVALUE},
      {{5, 0, NAN}, {0, 0, 1}, 1},
  };
  for (const auto &c : cases) {
    Vec d = c.d, z;
    EXPECT_EQ(run_imtqlb(d, c.e, z), c.ierr);
    d = c.d;
    EXPECT_EQ(run_imtql2(d, c.e, z), c.ierr);
  }
  EXPECT_NE(IERR_FIRST_EIGENVALUE, 0);
  EXPECT_NE(IERR_FIRST_EIGENVALUE, IERR_NO_START);
}
