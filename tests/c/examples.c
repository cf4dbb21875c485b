/* Compiled as C: the library headers must work from plain C, and the
 * numeric examples of the kernels must come out exactly. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "svdlib.h"
#include "svdutil.h"

/* Failed checks are counted rather than ending the run, so one run reports them all; main turns
   the count into the exit status. */
static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stdout, "FAILED: %s\n", what);
    failures++;
  }
}

static void scalar_examples(void) {
  /* The expected value is the double just above 5, not 5 itself: the comparison pins the kernel's
     own rounding, so a more accurate formula would fail here. */
  check(svd_pythag(3.0, 4.0) == 5.000000000000001, "pythag(3, 4)");
  check(svd_pythag(-3.0, 4.0) == 5.000000000000001, "pythag(-3, 4)");
  check(svd_pythag(0.0, 0.0) == 0.0, "pythag(0, 0)");
  check(svd_pythag(0.0, 5.0) == 5.0, "pythag(0, 5)");
  /* Squaring 1e300 directly would overflow to infinity. */
  check(svd_pythag(1e300, 1e300) == 1.4142135623730952e300, "pythag(1e300, 1e300)");
  check(isnan(svd_pythag(1.0, NAN)), "pythag(1, NaN)");
  check(isinf(svd_pythag(INFINITY, INFINITY)), "pythag(inf, inf)");
  check(svd_fsign(3.0, -0.5) == -3.0, "fsign(3, -0.5)");
  check(svd_fsign(-3.0, 2.0) == 3.0, "fsign(-3, 2)");
  check(svd_fsign(-3.0, -2.0) == -3.0, "fsign(-3, -2)");
  check(svd_fsign(3.0, 0.0) == 3.0, "fsign(3, 0)");
}

static void kernel_examples(void) {
  const double x[3] = {1.0, 2.0, 3.0};
  const double a[2] = {1.0, 2.0}, b[2] = {3.0, 4.0};
  const double ties[3] = {1.0, -3.0, 3.0};
  const double nan_first[3] = {NAN, 5.0, 3.0};
  double y[3] = {0.0, 0.0, 0.0};
  double inf_x[2] = {INFINITY, NAN}, keep_y[2] = {1.0, 2.0};
  double key[4] = {3.0, 1.0, 2.0, 1.0}, other[4] = {10.0, 20.0, 30.0, 40.0};

  svd_dcopy(3, x, 1, y, -1);
  check(y[0] == 3.0 && y[1] == 2.0 && y[2] == 1.0, "dcopy into stride -1");
  svd_dcopy(3, x, -1, y, 1);
  check(y[0] == 3.0 && y[1] == 2.0 && y[2] == 1.0, "dcopy from stride -1");
  check(svd_ddot(2, a, 1, b, 1) == 11.0, "ddot (1, 2).(3, 4)");
  check(svd_ddot(0, a, 1, b, 1) == 0.0, "ddot n = 0");
  check(svd_ddot(2, a, 0, b, 1) == 0.0, "ddot stride 0");
  /* In IEEE arithmetic 0 times infinity is NaN, so y stays intact only if a zero factor skips the
     sum altogether. */
  svd_daxpy(2, 0.0, inf_x, 1, keep_y, 1);
  check(keep_y[0] == 1.0 && keep_y[1] == 2.0, "daxpy a = 0 over inf and NaN");
  /* -3 and 3 tie in magnitude, and the lower index wins. */
  check(svd_idamax(3, ties, 1) == 1, "idamax ties");
  check(svd_idamax(1, ties, 0) == 0, "idamax n = 1, stride 0");
  check(svd_idamax(0, ties, 1) == -1, "idamax n = 0");
  check(svd_idamax(3, nan_first, 1) == 0, "idamax NaN first");
  /* The second array moves with its keys: 10 follows key 3 to the end, and the equal keys keep 20
     before 40. */
  svd_dsort2(2, 4, key, other);
  check(key[0] == 1.0 && key[1] == 1.0 && key[2] == 2.0 && key[3] == 3.0, "dsort2 keys");
  check(other[0] == 20.0 && other[1] == 40.0 && other[2] == 30.0 && other[3] == 10.0,
        "dsort2 other");
}

/* A^T A x on a 2 x 3 matrix against the product worked out by hand. */
static void operator_example(void) {
  SMat A = svdNewSMat(2, 3, 4);
  const double x[3] = {1.0, -2.0, 0.5};
  double y[3], temp[2];
  if (!A) {
    check(0, "svdNewSMat");
    return;
  }
  /* Column c holds entries pointr[c] up to pointr[c + 1] - 1; pointr[0] is not set here and has to
     be 0 already. The matrix is (1 0 3; 0 2 -1), its last column listed with row 1 before row 0. */
  A->pointr[1] = 1;
  A->pointr[2] = 2;
  A->pointr[3] = 4;
  A->rowind[0] = 0; A->value[0] = 1.0;
  A->rowind[1] = 1; A->value[1] = 2.0;
  A->rowind[2] = 1; A->value[2] = -1.0;
  A->rowind[3] = 0; A->value[3] = 3.0;
  /* The count checked below must come from this one product, which adds 2. */
  svdResetCounters();
  svd_opb(A, x, y, temp);
  check(temp[0] == 2.5 && temp[1] == -4.5, "opb temp = A x");
  check(y[0] == 2.5 && y[1] == -9.0 && y[2] == 12.0, "opb y = A^T A x");
  check(SVDCount[0] == 2, "SVDCount after opb");
  svdFreeSMat(A);
}

int main(void) {
  scalar_examples();
  kernel_examples();
  operator_example();
  /* This runs after the examples, so it holds only while none of them changes the setting. */
  check(SVDVerbosity == 1, "SVDVerbosity starts at 1");
  check(SVD_FORMAT_DENSE_BINARY == 4, "format codes");
  if (failures == 0) printf("all examples reproduced (library %s)\n", SVDVersion);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
