/* The two dense matrix formats (text and binary), the entry points that
 * load and write a DMat in any of the five formats, and dense array files. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "matrixfiles.h"
#include "svdlib.h"
#include "svdutil.h"

/* A DMat needs a row, and its block of rows * cols values is counted in
 * 32 bits. */
static char denseSizesFit(long rows, long cols) {
  return rows >= 1 && svdSizesFit(rows, cols, 0) && rows * cols < INT_MAX;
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

/* Reads the values row by row into a new DMat of sizes that fit. */
static DMat loadValues(FILE *file, long rows, long cols, ValueReader readValue, const char *reader) {
  DMat D = svdNewDMat((int)rows, (int)cols);
  if (!D) return NULL;
  double *const value = D->value[0];
  for (long k = 0; k < rows * cols; k++)
    if (!readValue(file, &value[k])) return badFormat(reader, D);
  return D;
}

DMat svdLoadDenseTextFile(FILE *file) {
  static const char *const reader = "svdLoadDenseTextFile";
  long rows, cols;
  if (fscanf(file, " %ld %ld", &rows, &cols) != 2 || !denseSizesFit(rows, cols))
    return badFormat(reader, NULL);
  return loadValues(file, rows, cols, readTextValue, reader);
}

DMat svdLoadDenseBinaryFile(FILE *file) {
  static const char *const reader = "svdLoadDenseBinaryFile";
  int rows, cols;
  int failures = svd_readBinInt(file, &rows);
  failures += svd_readBinInt(file, &cols);
  if (failures || !denseSizesFit(rows, cols)) return badFormat(reader, NULL);
  return loadValues(file, rows, cols, readBinaryValue, reader);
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

DMat svdLoadDenseMatrix(const char *filename, int format) {
  SMat S = NULL;
  DMat D = NULL;
  svdLoadMatrixFile(filename, format, &S, &D);
  if (!S) return D;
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

static char readArrayValues(FILE *file, char binary, double *a, int n) {
  ValueReader const readValue = binary ? readBinaryValue : readTextValue;
  for (int i = 0; i < n; i++)
    if (!readValue(file, &a[i])) return 0;
  return 1;
}

static double *badArray(double *a) {
  svd_error("svdLoadDenseArray: bad file format");
  free(a);
  return NULL;
}

/* The count goes to *np once it has been read; a count that cannot be read
 * or is negative, or values that run out, give null. */
static double *readArray(FILE *file, int *np, char binary) {
  int n;
  if (!readArrayCount(file, binary, &n) || n < 0) return badArray(NULL);
  *np = n;
  double *a = svd_doubleArray(n, 0, "svdLoadDenseArray: a");
  if (!a) return NULL;
  if (!readArrayValues(file, binary, a, n)) return badArray(a);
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
