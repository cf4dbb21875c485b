// The solver entry: clamping, parameter errors, transposition, the console
// report and degenerate matrices.
#include <errno.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "child_capture.h"
#include "las2.h"
#include "matrices.h"
#include "svdutil.h"

namespace {
struct Entry : ::testing::Test {
  void SetUp() override { SVDVerbosity = 0; }
  void TearDown() override { SVDVerbosity = 1; }
};

SMat random_matrix(int rows, int cols, uint64_t seed, double density = 0.5) {
  return sparse_from_dense(rows, cols, random_dense(rows, cols, density, seed));
}

// svdLAS2A on a record of the test's, which must come back with every
// array released.
SVDRec solve_recorded(struct las2_solve *solve, SMat A, long dimensions) {
  double end[2] = {-1e-30, 1e-30};
  svd_begin_solve(solve, SVDVerbosity);
  SVDRec R = svd_solve_las2(solve, A, dimensions, 0, end, 1e-6);
  EXPECT_EQ(solve->vectors, nullptr);
  EXPECT_EQ(solve->opb_temp, nullptr);
  EXPECT_EQ(solve->copy, nullptr);
  EXPECT_EQ(solve->scaled, nullptr);
  for (const double *w : solve->wptr) EXPECT_EQ(w, nullptr);
  return R;
}

// Bitwise equality of two results.
void expect_same_result(SVDRec a, SVDRec b) {
  ASSERT_EQ(a->d, b->d);
  ASSERT_EQ(a->Ut->rows, b->Ut->rows);
  ASSERT_EQ(a->Vt->cols, b->Vt->cols);
  EXPECT_EQ(memcmp(a->S, b->S, sizeof(double) * a->Ut->rows), 0);
  EXPECT_EQ(memcmp(a->Ut->value[0], b->Ut->value[0],
                   sizeof(double) * a->Ut->rows * a->Ut->cols), 0);
  EXPECT_EQ(memcmp(a->Vt->value[0], b->Vt->value[0],
                   sizeof(double) * a->Vt->rows * a->Vt->cols), 0);
}
}  // namespace

TEST_F(Entry, ParameterErrorsWriteExactMessages) {
  const std::string lead = "\aERROR: svdLAS2 parameter error: ";
  const struct {
    const char *name;
    int rows, cols;
    double endl, endr;
    std::string err;
  } cases[] = {
      {"no rows", 0, 3, -1e-30, 1e-30,
       lead + "ONE OF YOUR DIMENSIONS IS LESS THAN OR EQUAL TO ZERO\n\n"},
      {"no columns", 3, 0, -1e-30, 1e-30,
       lead + "ONE OF YOUR DIMENSIONS IS LESS THAN OR EQUAL TO ZERO\n\n"},
      {"interval reversed", 3, 3, 1.0, -1.0, lead + "ENDL MUST BE LESS THAN ENDR\n\n"},
  };
  for (const auto &c : cases) {
    SMat A = svdNewSMat(c.rows, c.cols, 0);
    ASSERT_NE(A, nullptr);
    const Captured got = run_captured([&] {
      double end[2] = {c.endl, c.endr};
      SVDRec R = svdLAS2(A, 2, 0, end, 1e-6);
      if (R) exit(9);
    });
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.out, "") << c.name;
    svdFreeSMat(A);
  }
}

// The codes that the clamping of svdLAS2 never lets through.
TEST_F(Entry, CheckParametersCodes) {
  SMat A = svdNewSMat(4, 3, 0);
  const struct {
    long dimensions, iterations;
    long code;
    const char *text;
  } cases[] = {
      {2, 3, 0, nullptr},
      {4, 3, 3, "REQUESTED DIMENSIONS CANNOT EXCEED NUM ITERATIONS"},
      {2, 4, 5, "NUM ITERATIONS (NUMBER OF LANCZOS STEPS) IS INVALID"},
      {-1, 0, 5, "NUM ITERATIONS (NUMBER OF LANCZOS STEPS) IS INVALID"},
      {0, 2, 6, "REQUESTED DIMENSIONS (NUMBER OF EIGENPAIRS DESIRED) IS INVALID"},
  };
  for (const auto &c : cases) {
    const Captured got = run_captured(
        [&] { exit((int)svd_check_parameters(A, c.dimensions, c.iterations, -1.0, 1.0)); });
    EXPECT_EQ(got.status, c.code);
    EXPECT_EQ(got.err, c.text ? "\aERROR: svdLAS2 parameter error: " +
                                    std::string(c.text) + "\n\n"
                              : std::string());
  }
  svdFreeSMat(A);
}

// A set-up that cannot allocate, or a transposed copy that cannot be made,
// ends the solve with the fatal-error line and a null result, and releases
// everything it had allocated (the leak checker watches the child's exit).
// The sizes fail before they reach the system allocator.
TEST_F(Entry, FailedSetUpReleasesEverything) {
  // None of the solves gets as far as reading the arrays beyond the values,
  // of which there are none, but the wide one, whose first column holds
  // its rows out of order, so that it goes to a transposed copy.
  long pointr[4] = {0, 0, 0, 0}, rowind[1] = {0};
  double value[1] = {1.0};
  long wide_pointr[2] = {0, 2}, wide_rowind[2] = {1, 0};
  double wide_value[2] = {1.0, 1.0};
  const std::string nomem = std::string(": ") + strerror(ENOMEM) + "\n";
  const std::string fatal = "\aERROR: svdLAS2: fatal error, aborting\n";
  const struct {
    const char *name;
    struct smat A;
    std::string err;
  } cases[] = {
      {"first work array", {1L << 61, 1L << 61, 0, pointr, rowind, value},
       "las2: wptr[0]" + nomem + fatal},
      {"last array of the set-up", {1L << 61, 3, 0, pointr, rowind, value},
       "las2: OPBTemp" + nomem + fatal},
      {"wide matrix too large to transpose",
       {2, 1L << 40, 2, wide_pointr, wide_rowind, wide_value},
       "svdNewSMat" + nomem + fatal},
  };
  for (const auto &c : cases) {
    SMat A = const_cast<SMat>(&c.A);
    const Captured got = run_captured([&] {
      struct las2_solve solve;
      SVDRec R = solve_recorded(&solve, A, 1);
      if (R || solve.vectors || solve.opb_temp) exit(9);
    });
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.out, "") << c.name;
  }
}

TEST_F(Entry, NullMatrix) {
  const Captured got = run_captured([] {
    if (svdLAS2A(nullptr, 3)) exit(9);
  });
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "\aERROR: svdLAS2A called with NULL array\n\n");
}

// The header shows the clamped step and triplet counts; the record has as
// many rows as triplets were asked for, with the caller's dimensions.
TEST_F(Entry, ClampingShowsInHeaderAndRecord) {
  const struct {
    int rows, cols;
    long dimensions, iterations;
    long steps, triplets;
  } cases[] = {
      {100, 20, 4, 0, 20, 4},
      {10, 30, 0, 0, 10, 10},
      {10, 30, 50, 0, 10, 10},
      {30, 10, 5, 3, 5, 5},
  };
  for (const auto &c : cases) {
    SMat A = random_matrix(c.rows, c.cols, 11);
    char expected[200];
    snprintf(expected, sizeof expected,
             "MAX. NO. OF LANCZOS STEPS = %6ld\nMAX. NO. OF EIGENPAIRS    = %6ld\n",
             c.steps, c.triplets);
    const Captured got = run_captured([&] {
      SVDVerbosity = 1;
      double end[2] = {-1e-30, 1e-30};
      SVDRec R = svdLAS2(A, c.dimensions, c.iterations, end, 1e-6);
      svdFreeSVDRec(R);
    });
    EXPECT_NE(got.out.find(expected), std::string::npos) << got.out;
    double end[2] = {-1e-30, 1e-30};
    SVDRec R = svdLAS2(A, c.dimensions, c.iterations, end, 1e-6);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->Ut->rows, c.triplets);
    EXPECT_EQ(R->Ut->cols, c.rows);
    EXPECT_EQ(R->Vt->rows, c.triplets);
    EXPECT_EQ(R->Vt->cols, c.cols);
    EXPECT_LE(R->d, c.triplets);
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

TEST_F(Entry, ReportAtVerbosityOne) {
  // 4 x 5 with 10 stored values: density 50%, and 5 >= 1.2 * 4 transposes.
  SMat A = sparse_from_dense(4, 5, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0,
                                    6, 0, 7, 0, 0, 0, 8, 0, 9, 10});
  ASSERT_EQ(A->vals, 10);
  const Captured got = run_captured([&] {
    SVDVerbosity = 1;
    SVDRec R = svdLAS2A(A, 2);
    printf("d=%d\n", R->d);
    svdFreeSVDRec(R);
  });
  const std::string header =
      "SOLVING THE [A^TA] EIGENPROBLEM\n"
      "NO. OF ROWS               =      4\n"
      "NO. OF COLUMNS            =      5\n"
      "NO. OF NON-ZERO VALUES    =     10\n"
      "MATRIX DENSITY            =  50.00%\n"
      "MAX. NO. OF LANCZOS STEPS =      4\n"
      "MAX. NO. OF EIGENPAIRS    =      2\n"
      "LEFT  END OF THE INTERVAL = -1.00E-30\n"
      "RIGHT END OF THE INTERVAL =  1.00E-30\n"
      "KAPPA                     =  1.00E-06\n"
      "\n"
      "TRANSPOSING THE MATRIX FOR SPEED\n"
      "NUMBER OF LANCZOS STEPS   = ";
  EXPECT_EQ(got.out.substr(0, header.size()), header);
  long steps = 0, stabilised = 0;
  int found = 0, d = 0;
  EXPECT_EQ(sscanf(got.out.c_str() + header.size(),
                   "%6ld\nRITZ VALUES STABILIZED    = %6ld\n"
                   "SINGULAR VALUES FOUND     = %6d\nd=%d\n",
                   &steps, &stabilised, &found, &d),
            4)
      << got.out;
  EXPECT_EQ(found, d);
  EXPECT_GE(steps, 1);
  EXPECT_LE(steps, 4);
  EXPECT_EQ(got.err, "");
  svdFreeSMat(A);
}

// Transposed from 1.2 times as many columns as rows; either way Ut holds
// the caller's left vectors (rows of length 20) and Vt the right ones.
TEST_F(Entry, TranspositionThreshold) {
  const struct {
    int cols;
    bool transposed;
  } cases[] = {{23, false}, {24, true}};
  for (const auto &c : cases) {
    const std::vector<double> dense = random_dense(20, c.cols, 0.4, 5);
    SMat A = sparse_from_dense(20, c.cols, dense);
    const Captured got = run_captured([&] {
      SVDVerbosity = 1;
      svdFreeSVDRec(svdLAS2A(A, 3));
    });
    EXPECT_EQ(got.out.find("TRANSPOSING THE MATRIX FOR SPEED\n") != std::string::npos,
              c.transposed);
    SVDRec R = svdLAS2A(A, 3);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->Ut->rows, 3);
    EXPECT_EQ(R->Ut->cols, 20);
    EXPECT_EQ(R->Vt->rows, 3);
    EXPECT_EQ(R->Vt->cols, c.cols);
    ASSERT_GE(R->d, 1);
    // A v = sigma u for the caller's matrix.
    for (int i = 0; i < 20; i++) {
      double av = 0;
      for (int j = 0; j < c.cols; j++) av += dense[i * c.cols + j] * R->Vt->value[0][j];
      EXPECT_NEAR(av, R->S[0] * R->Ut->value[0][i], 1e-10);
    }
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

// A wide matrix solves as its transposed copy does, to the last bit, and
// with its rows out of order within a column (the run then works on a
// copy) as with them in order: the same values, its left vectors the
// copy's right ones.
TEST_F(Entry, WideMatrixSolvesAsItsTransposedCopy) {
  for (const unsigned int seed : {3u, 8u, 21u}) {
    SCOPED_TRACE(seed);
    SMat A = sparse_from_dense(12, 70, random_dense(12, 70, 0.3, seed));
    SMat T = svdTransposeS(A);
    SMat shuffled = sparse_from_dense(12, 70, random_dense(12, 70, 0.3, seed));
    for (long c = 0; c < shuffled->cols; c++) {
      const long from = shuffled->pointr[c], to = shuffled->pointr[c + 1];
      std::reverse(shuffled->rowind + from, shuffled->rowind + to);
      std::reverse(shuffled->value + from, shuffled->value + to);
    }
    SVDRec R = svdLAS2A(A, 4), C = svdLAS2A(T, 4), Q = svdLAS2A(shuffled, 4);
    ASSERT_TRUE(R && C && Q);
    ASSERT_EQ(R->d, C->d);
    ASSERT_EQ(R->d, Q->d);
    for (int j = 0; j < R->d; j++) {
      EXPECT_EQ(C->S[j], R->S[j]) << j;
      EXPECT_EQ(R->S[j], Q->S[j]) << j;
      EXPECT_EQ(0, memcmp(R->Ut->value[j], C->Vt->value[j], 12 * sizeof(double))) << j;
    }
    svdFreeSVDRec(R);
    svdFreeSVDRec(C);
    svdFreeSVDRec(Q);
    svdFreeSMat(A);
    svdFreeSMat(T);
    svdFreeSMat(shuffled);
  }
}

// A single row or column allows one Lanczos step, whose tridiagonal matrix
// is never analysed: the run finds nothing, and the exact recomputation
// finds the one value, the norm.  A zero matrix has none: no starting
// vector, and no triplet.  A matrix whose A^T A has rank one stabilises no
// value in the run; recomputed, its one value comes out.
TEST_F(Entry, RunsThatFindNothingAreRecomputed) {
  const struct {
    int rows, cols;
    std::vector<double> a;
    int d;
    double s;
  } cases[] = {{1, 4, {3, 0, 4, 0}, 1, 5.0},
               {4, 1, {0, 3, 0, 4}, 1, 5.0},
               {1, 1, {2}, 1, 2.0},
               {5, 4, std::vector<double>(20, 0.0), 0, 0.0},
               {3, 2, {0, 0, 0, 3, 0, 0}, 1, 3.0}};
  for (const auto &c : cases) {
    SMat A = sparse_from_dense(c.rows, c.cols, c.a);
    struct las2_solve solve;
    SVDRec R = solve_recorded(&solve, A, 2);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->status, SVD_EXACT) << c.rows << "x" << c.cols;
    ASSERT_EQ(R->d, c.d) << c.rows << "x" << c.cols;
    if (c.d == 1) {
      EXPECT_DOUBLE_EQ(R->S[0], c.s) << c.rows << "x" << c.cols;
      for (int i = 0; i < c.rows; i++) {
        double av = 0;
        for (int j = 0; j < c.cols; j++) av += c.a[i * c.cols + j] * R->Vt->value[0][j];
        EXPECT_NEAR(av, R->S[0] * R->Ut->value[0][i], 1e-15);
      }
    }
    svdFreeSVDRec(R);
    svdFreeSMat(A);
  }
}

// The zero matrix's run fails at its first step, and says so.
TEST_F(Entry, ZeroMatrixHasNoStart) {
  SMat A = sparse_from_dense(5, 4, std::vector<double>(20, 0.0));
  struct las2_solve solve;
  SVDRec R = solve_recorded(&solve, A, 2);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(solve.ierr, IERR_NO_START);
  EXPECT_EQ(R->d, 0);
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}

TEST_F(Entry, RepeatedSolvesAreIdentical) {
  SMat A = random_matrix(30, 17, 21, 0.3);
  SMat Z = sparse_from_dense(3, 3, std::vector<double>(9, 0.0));
  SVDRec first = svdLAS2A(A, 5);
  SVDRec second = svdLAS2A(A, 5);
  expect_same_result(first, second);
  struct las2_solve solve;
  svdFreeSVDRec(solve_recorded(&solve, Z, 1));  // a failed run leaves nothing behind
  SVDRec third = solve_recorded(&solve, A, 5);
  expect_same_result(first, third);
  svdFreeSVDRec(first);
  svdFreeSVDRec(second);
  svdFreeSVDRec(third);
  svdFreeSMat(A);
  svdFreeSMat(Z);
}

// kappa counts by magnitude and never below eps34.
TEST_F(Entry, KappaIsFlooredAndTakenByMagnitude) {
  SMat A = random_matrix(25, 12, 8, 0.4);
  const struct {
    double kappa, same_as;
  } cases[] = {{-1e-6, 1e-6}, {1e-15, 0x1.0p-39}};
  for (const auto &c : cases) {
    double end[2] = {-1e-30, 1e-30};
    SVDRec a = svdLAS2(A, 6, 0, end, c.kappa);
    SVDRec b = svdLAS2(A, 6, 0, end, c.same_as);
    expect_same_result(a, b);
    svdFreeSVDRec(a);
    svdFreeSVDRec(b);
  }
  svdFreeSMat(A);
}

namespace {
std::string dense_text(DMat M) {
  std::string s = std::to_string(M->rows) + " " + std::to_string(M->cols) + "\n";
  char buf[64];
  for (long i = 0; i < M->rows; i++)
    for (long j = 0; j < M->cols; j++) {
      snprintf(buf, sizeof buf, "%g%c", M->value[i][j], j + 1 < M->cols ? ' ' : '\n');
      s += buf;
    }
  return s;
}

std::string array_text(const double *a, int n) {
  std::string s = std::to_string(n) + "\n";
  char buf[64];
  for (int i = 0; i < n; i++) {
    snprintf(buf, sizeof buf, "%g\n", a[i]);
    s += buf;
  }
  return s;
}
}  // namespace

// Level 2 prints the values, level 3 also the Ritz values and the vectors.
// The matrix is wide, so the solve works on its transpose and the vectors
// printed under U are those the record returns in Vt.
TEST_F(Entry, ReportAtVerbosityTwoAndThree) {
  SMat A = sparse_from_dense(3, 5, {3, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0});
  SVDRec R = svdLAS2A(A, 3);
  ASSERT_NE(R, nullptr);
  const std::string stabilised = "RITZ VALUES STABILIZED    = ";
  const std::string values = "\nSINGULAR VALUES: " + array_text(R->S, R->d);
  for (long level : {2L, 3L}) {
    const Captured got = run_captured([&] {
      SVDVerbosity = level;
      svdFreeSVDRec(svdLAS2A(A, 3));
    });
    const size_t at = got.out.find(stabilised);
    ASSERT_NE(at, std::string::npos) << got.out;
    std::string rest = got.out.substr(got.out.find('\n', at) + 1);
    EXPECT_EQ(got.out.find("SINGULAR VALUES FOUND"), std::string::npos);
    if (level == 2) {
      EXPECT_EQ(rest, values);
      continue;
    }
    const std::string ritz_heading = "\nCOMPUTED RITZ VALUES  (ERROR BNDS)\n";
    ASSERT_EQ(rest.substr(0, ritz_heading.size()), ritz_heading);
    rest = rest.substr(ritz_heading.size());
    for (int line = 1; line <= 3; line++) {  // three Lanczos steps
      char label[16];
      snprintf(label, sizeof label, "%3d  ", line);
      EXPECT_EQ(rest.substr(0, 5), label) << rest;
      rest = rest.substr(rest.find('\n') + 1);
    }
    EXPECT_EQ(rest, values + "\nLEFT SINGULAR VECTORS (transpose of U): " + dense_text(R->Vt) +
                        "\nRIGHT SINGULAR VECTORS (transpose of V): " + dense_text(R->Ut));
  }
  svdFreeSVDRec(R);
  svdFreeSMat(A);
}
