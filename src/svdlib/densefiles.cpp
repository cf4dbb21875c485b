/* The two dense matrix formats (text and binary), the entry points that
 * load and write a DMat in any of the five formats, and dense array files. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "matrixfiles.h"
#include "svdlib.h"
#include "svdutil.h"

/* Items of a dense matrix that a file may declare without any of its
 * numbers showing them: the row pointers of a dense file without columns,
 * the pointers and zeros of the rows of a sparse file that no entry
 * reaches. */
enum { MOST_ITEMS_UNSHOWN = 1 << 16 };

char svdDenseSizesFit(long rows, long cols) {
  return rows >= 1 && svdSizesFit(rows, cols, 0) && rows * cols < INT_MAX &&
         (cols > 0 || rows <= MOST_ITEMS_UNSHOWN);
}

typedef char (*ValueReader)(FILE *file, double *value);

static char readTextValue(FILE *file, double *value) { return fscanf(file, " %lf", value) == 1; }

static char readBinaryValue(FILE *file, double *value) {
  float real;
  if (svd_readBinFloat(file, &real)) return 0;
  *value = real;
  return 1;
}

static DMat badFormat(const char *reader, DMat D) {
  svd_error("%s: bad file format", reader);
  svdFreeDMat(D);
  return NULL;
}

static DMat noMemory(DMat D) {
  svdFreeDMat(D);
  return NULL;
}

/* A dense matrix of the declared sizes with no storage yet: its block
 * grows as the values are read, and the row pointers come last. */
static DMat newGrowingDMat(long rows, long cols) {
  DMat D = (DMat)calloc(1, sizeof(struct dmat));
  if (!D) {
    perror("svdLoadDenseMatrix: D");
    return NULL;
  }
  D->rows = rows;
  D->cols = cols;
  D->value = (double **)calloc(1, sizeof(double *));
  if (!D->value) {
    perror("svdLoadDenseMatrix: value");
    free(D);
    return NULL;
  }
  return D;
}

/* Room for `need` values in the block of D. */
static char roomForBlock(DMat D, FileRoom *room, long need) {
  const long grown = svdRoomFor(room, need);
  if (!grown) return 1;
  double *block =
      (double *)svdResize(D->value[0], grown, sizeof *block, "svdLoadDenseMatrix: block");
  if (block) D->value[0] = block;
  return block != NULL;
}

/* The row pointers into the block, once it holds every value. */
static char pointRows(DMat D) {
  double **rowsOf =
      (double **)svdResize(D->value, D->rows, sizeof *rowsOf, "svdLoadDenseMatrix: rows");
  if (!rowsOf) return 0;
  D->value = rowsOf;
  for (long i = 1; i < D->rows; i++) D->value[i] = D->value[i - 1] + D->cols;
  return 1;
}

/* Reads the values row by row into a new DMat of sizes that fit; each
 * value takes valueBytes of the file at least.  Memory that runs out has
 * been reported by its label. */
static DMat loadValues(FILE *file, long rows, long cols, ValueReader readValue, long valueBytes,
                       const char *reader) {
  DMat D = newGrowingDMat(rows, cols);
  if (!D) return NULL;
  const long count = rows * cols;
  FileRoom room = svdFileRoom(file, count, valueBytes);
  for (long k = 0; k < count; k++) {
    if (!roomForBlock(D, &room, k + 1)) return noMemory(D);
    if (!readValue(file, &D->value[0][k])) return badFormat(reader, D);
  }
  /* An empty block is still a real one, as in a new record. */
  if (!roomForBlock(D, &room, 1) || !pointRows(D)) return noMemory(D);
  return D;
}

DMat svdLoadDenseTextFile(FILE *file) {
  static const char *const reader = "svdLoadDenseTextFile";
  long rows, cols;
  if (fscanf(file, " %ld %ld", &rows, &cols) != 2 || !svdDenseSizesFit(rows, cols))
    return badFormat(reader, NULL);
  return loadValues(file, rows, cols, readTextValue, 2, reader);
}

DMat svdLoadDenseBinaryFile(FILE *file) {
  static const char *const reader = "svdLoadDenseBinaryFile";
  int rows, cols;
  int failures = svd_readBinInt(file, &rows);
  failures += svd_readBinInt(file, &cols);
  if (failures || !svdDenseSizesFit(rows, cols)) return badFormat(reader, NULL);
  return loadValues(file, rows, cols, readBinaryValue, 4, reader);
}

void svdWriteDenseTextFile(DMat D, FILE *file) {
  fprintf(file, "%ld %ld\n", D->rows, D->cols);
  for (long i = 0; i < D->rows; i++)
    for (long j = 0; j < D->cols; j++)
      fprintf(file, "%g%c", D->value[i][j], j == D->cols - 1 ? '\n' : ' ');
}

void svdWriteDenseBinaryFile(DMat D, FILE *file) {
  svd_writeBinInt(file, (int)D->rows);
  svd_writeBinInt(file, (int)D->cols);
  for (long i = 0; i < D->rows; i++)
    for (long j = 0; j < D->cols; j++) svd_writeBinFloat(file, (float)D->value[i][j]);
}

/* The rows of S that its entries reach: those up to the last one an entry
 * lies in. */
static long rowsReached(SMat S) {
  long reached = 0;
  for (long k = 0; k < S->vals; k++)
    if (S->rowind[k] >= reached) reached = S->rowind[k] + 1;
  return reached;
}

DMat svdLoadDenseMatrix(const char *filename, int format) {
  SMat S = NULL;
  DMat D = NULL;
  svdLoadMatrixFile(filename, format, &S, &D);
  if (!S) return D;
  /* The rows past the last entry would be zeros that no number of the file
   * shows, each with its pointer. */
  const long reached = rowsReached(S);
  if ((double)(S->rows - reached) * (double)(S->cols + 1) > MOST_ITEMS_UNSHOWN)
    svd_error("svdLoadDenseMatrix: %s declares %ld rows, and its entries reach %ld: too many "
              "empty rows for a dense matrix",
              filename, S->rows, reached);
  else
    D = svdConvertStoD(S);
  svdFreeSMat(S);
  return D;
}

void svdWriteDenseMatrix(DMat D, const char *filename, int format) {
  svdWriteMatrixFile(NULL, D, filename, format, "svdWriteDenseMatrix");
}

/* Dense arrays: a count, then that many values. */

static char readArrayCount(FILE *file, char binary, int *n) {
  if (binary) return !svd_readBinInt(file, n);
  return fscanf(file, " %d", n) == 1;
}

static double *badArray(double *a) {
  svd_error("svdLoadDenseArray: bad file format");
  free(a);
  return NULL;
}

/* Room for `need` values in *a; when memory runs out, *a is released. */
static char roomForArray(double **a, FileRoom *room, long need) {
  const long grown = svdRoomFor(room, need);
  if (!grown) return 1;
  double *more = (double *)svdResize(*a, grown, sizeof *more, "svdLoadDenseArray: a");
  if (!more) free(*a);
  *a = more;
  return more != NULL;
}

/* The count goes to *np once it has been read; a count that cannot be read
 * or is negative, or values that run out, give null.  The array grows as
 * the values are read. */
static double *readArray(FILE *file, int *np, char binary) {
  int n;
  if (!readArrayCount(file, binary, &n) || n < 0) return badArray(NULL);
  *np = n;
  ValueReader const readValue = binary ? readBinaryValue : readTextValue;
  FileRoom room = svdFileRoom(file, n, binary ? 4 : 2);
  double *a = NULL;
  for (long i = 0; i < n; i++) {
    if (!roomForArray(&a, &room, i + 1)) return NULL;
    if (!readValue(file, &a[i])) return badArray(a);
  }
  if (!roomForArray(&a, &room, 1)) return NULL;
  return a;
}

double *svdLoadDenseArray(const char *filename, int *np, char binary) {
  FILE *file = svd_readFile(filename);
  if (!file) {
    svd_error("svdLoadDenseArray: failed to read %s", filename);
    return NULL;
  }
  double *a = readArray(file, np, binary);
  svd_closeFile(file);
  return a;
}

void svdWriteDenseArray(const double *a, int n, const char *filename, char binary) {
  FILE *file = svd_writeFile(filename, 0);
  if (!file) {
    svd_error("svdWriteDenseArray: failed to write %s", filename);
    return;
  }
  if (binary) {
    svd_writeBinInt(file, n);
    for (int i = 0; i < n; i++) svd_writeBinFloat(file, (float)a[i]);
  } else {
    fprintf(file, "%d\n", n);
    for (int i = 0; i < n; i++) fprintf(file, "%g\n", a[i]);
  }
  svd_closeFile(file);
}
