/* A program of another project: built against the installed tree only, it
 * solves a small matrix through the installed library and checks the
 * leading singular value, and that two solves in a workspace give the
 * same one to the last bit. */
#include <math.h>
#include <stdio.h>
#include <svdlib.h>
#include <svdutil.h>

int main(void) {
  /* [[3, 0], [4, 5]] by columns: singular values 3 sqrt(5) and sqrt(5). */
  static const long pointr[] = {0, 2, 3};
  static const long rowind[] = {0, 1, 1};
  static const double value[] = {3.0, 4.0, 5.0};
  const double expected = 3.0 * sqrt(5.0);
  SMat A = svdNewSMat(2, 2, 3);
  SVDWork W = svdNewWork();
  SVDRec R, kept;
  int i, ok;

  if (!A || !W) return 1;
  for (i = 0; i < 3; i++) A->pointr[i] = pointr[i];
  for (i = 0; i < 3; i++) A->rowind[i] = rowind[i];
  svd_dcopy(3, value, 1, A->value, 1);
  SVDVerbosity = 0;
  R = svdLAS2A(A, 1);
  ok = R && R->d == 1 && fabs(R->S[0] - expected) <= 1e-12 * expected;
  if (R && R->d == 1) printf("leading singular value %.15f\n", R->S[0]);
  printf("expected %.15f: %s\n", expected, ok ? "ok" : "WRONG");
  for (i = 0; ok && i < 2; i++) {
    kept = svdLAS2AWork(A, 1, W);
    ok = kept && kept->d == 1 && kept->S[0] == R->S[0];
    printf("in a workspace: %s\n", ok ? "the same" : "DIFFERENT");
    svdFreeWorkSVDRec(W, kept);
  }
  svdFreeSVDRec(R);
  svdFreeWork(W);
  svdFreeSMat(A);
  return ok ? 0 : 1;
}
