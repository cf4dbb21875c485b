/* The three sparse matrix formats (plain text, text in the Harwell-Boeing
 * layout, binary) and the entry points that load and write an SMat in any
 * of the five formats. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "matrixfiles.h"
#include "svdlib.h"
#include "svdutil.h"

char svdSizesFit(long rows, long cols, long vals) {
  const char inRange =
      rows >= 0 && cols >= 0 && vals >= 0 && rows < INT_MAX && cols < INT_MAX && vals < INT_MAX;
  return inRange && (vals == 0 || (rows > 0 && cols > 0));
}

/* The column counts and (row index, value) pairs of the plain text and the
 * binary format; each reader gives 1 when its numbers were read. */
typedef char (*CountReader)(FILE *file, long *n);
typedef char (*PairReader)(FILE *file, long *row, double *value);
typedef void (*CountWriter)(FILE *file, long n);
typedef void (*PairWriter)(FILE *file, long row, double value);

static char readTextCount(FILE *file, long *n) { return fscanf(file, " %ld", n) == 1; }

static char readTextPair(FILE *file, long *row, double *value) {
  return fscanf(file, " %ld %lf", row, value) == 2;
}

static char readBinaryCount(FILE *file, long *n) {
  int count;
  if (svd_readBinInt(file, &count)) return 0;
  *n = count;
  return 1;
}

static char readBinaryPair(FILE *file, long *row, double *value) {
  int index;
  float real;
  /* Both numbers are read, the index first, even when the first read fails. */
  int failures = svd_readBinInt(file, &index);
  failures += svd_readBinFloat(file, &real);
  if (failures) return 0;
  *row = index;
  *value = real;
  return 1;
}

static void writeTextCount(FILE *file, long n) { fprintf(file, "%ld\n", n); }

static void writeTextPair(FILE *file, long row, double value) {
  fprintf(file, "%ld %g\n", row, value);
}

static void writeBinaryCount(FILE *file, long n) { svd_writeBinInt(file, (int)n); }

static void writeBinaryPair(FILE *file, long row, double value) {
  svd_writeBinInt(file, (int)row);
  svd_writeBinFloat(file, (float)value);
}

/* What reading the numbers of a matrix gave. */
typedef enum { READ_OK, READ_BAD, READ_NO_MEMORY } ReadOutcome;

/* A sparse matrix of the declared sizes whose arrays are still empty: they
 * grow as the file shows its numbers. */
static SMat newGrowingSMat(long rows, long cols, long vals) {
  SMat S = (SMat)calloc(1, sizeof(struct smat));
  if (!S) {
    perror("svdLoadSparseMatrix: S");
    return NULL;
  }
  S->rows = rows;
  S->cols = cols;
  S->vals = vals;
  return S;
}

/* Room for `need` entries of pointr. */
static char roomForPointers(SMat S, FileRoom *room, long need) {
  const long grown = svdRoomFor(room, need);
  if (!grown) return 1;
  long *pointr = (long *)svdResize(S->pointr, grown, sizeof *pointr, "svdLoadSparseMatrix: pointr");
  if (pointr) S->pointr = pointr;
  return pointr != NULL;
}

/* Room for `need` entries of rowind. */
static char roomForIndices(SMat S, FileRoom *room, long need) {
  const long grown = svdRoomFor(room, need);
  if (!grown) return 1;
  long *rowind = (long *)svdResize(S->rowind, grown, sizeof *rowind, "svdLoadSparseMatrix: rowind");
  if (rowind) S->rowind = rowind;
  return rowind != NULL;
}

/* Room for `need` entries of value. */
static char roomForValues(SMat S, FileRoom *room, long need) {
  const long grown = svdRoomFor(room, need);
  if (!grown) return 1;
  double *value = (double *)svdResize(S->value, grown, sizeof *value, "svdLoadSparseMatrix: value");
  if (value) S->value = value;
  return value != NULL;
}

/* Room for `need` (row index, value) pairs: both arrays share one room,
 * so the value array grows from a copy of the room as it was. */
static char roomForPairs(SMat S, FileRoom *room, long need) {
  FileRoom values = *room;
  return roomForIndices(S, room, need) && roomForValues(S, &values, need);
}

/* Fills the columns of S from the file; READ_BAD when a number cannot be
 * read, a count would run past the declared number of values or leave some
 * unfilled, or a row index lies outside the matrix.  Column counts take
 * countBytes of the file at least, pairs pairBytes. */
static ReadOutcome readColumns(FILE *file, SMat S, CountReader readCount, PairReader readPair,
                               long countBytes, long pairBytes) {
  FileRoom pointers = svdFileRoom(file, S->cols + 1, countBytes);
  FileRoom pairs = svdFileRoom(file, S->vals, pairBytes);
  long p = 0;
  for (long j = 0; j < S->cols; j++) {
    long n;
    if (!readCount(file, &n) || n < 0 || n > S->vals - p) return READ_BAD;
    if (!roomForPointers(S, &pointers, j + 1)) return READ_NO_MEMORY;
    S->pointr[j] = p;
    for (const long end = p + n; p < end; p++) {
      if (!roomForPairs(S, &pairs, p + 1)) return READ_NO_MEMORY;
      if (!readPair(file, &S->rowind[p], &S->value[p])) return READ_BAD;
      if (S->rowind[p] < 0 || S->rowind[p] >= S->rows) return READ_BAD;
    }
  }
  /* An empty matrix still gets arrays, as a new record does. */
  if (!roomForPointers(S, &pointers, S->cols + 1) || !roomForPairs(S, &pairs, 1))
    return READ_NO_MEMORY;
  S->pointr[S->cols] = S->vals;
  return p == S->vals ? READ_OK : READ_BAD;
}

static void writeColumns(SMat S, FILE *file, CountWriter writeCount, PairWriter writePair) {
  for (long j = 0; j < S->cols; j++) {
    writeCount(file, S->pointr[j + 1] - S->pointr[j]);
    for (long k = S->pointr[j]; k < S->pointr[j + 1]; k++)
      writePair(file, S->rowind[k], S->value[k]);
  }
}

static SMat badFormat(const char *reader, SMat S) {
  svd_error("%s: bad file format", reader);
  svdFreeSMat(S);
  return NULL;
}

/* The body shared by the plain text and the binary reader, once the header
 * has given sizes that fit.  Memory that runs out has been reported by
 * its label. */
static SMat loadColumns(FILE *file, long rows, long cols, long vals, CountReader readCount,
                        PairReader readPair, long countBytes, const char *reader) {
  SMat S = newGrowingSMat(rows, cols, vals);
  if (!S) return NULL;
  const ReadOutcome read = readColumns(file, S, readCount, readPair, countBytes, 2 * countBytes);
  if (read == READ_BAD) return badFormat(reader, S);
  if (read == READ_NO_MEMORY) {
    svdFreeSMat(S);
    return NULL;
  }
  return S;
}

/* Least bytes a number takes: a digit and a separator in text, a word in
 * the binary format. */
enum { TEXT_NUMBER_BYTES = 2, BINARY_NUMBER_BYTES = 4 };

SMat svdLoadSparseTextFile(FILE *file) {
  static const char *const reader = "svdLoadSparseTextFile";
  long rows, cols, vals;
  if (fscanf(file, " %ld %ld %ld", &rows, &cols, &vals) != 3 || !svdSizesFit(rows, cols, vals))
    return badFormat(reader, NULL);
  return loadColumns(file, rows, cols, vals, readTextCount, readTextPair, TEXT_NUMBER_BYTES,
                     reader);
}

SMat svdLoadSparseBinaryFile(FILE *file) {
  static const char *const reader = "svdLoadSparseBinaryFile";
  int rows, cols, vals;
  int failures = svd_readBinInt(file, &rows);
  failures += svd_readBinInt(file, &cols);
  failures += svd_readBinInt(file, &vals);
  if (failures || !svdSizesFit(rows, cols, vals)) return badFormat(reader, NULL);
  return loadColumns(file, rows, cols, vals, readBinaryCount, readBinaryPair, BINARY_NUMBER_BYTES,
                     reader);
}

void svdWriteSparseTextFile(SMat S, FILE *file) {
  fprintf(file, "%ld %ld %ld\n", S->rows, S->cols, S->vals);
  writeColumns(S, file, writeTextCount, writeTextPair);
}

void svdWriteSparseBinaryFile(SMat S, FILE *file) {
  svd_writeBinInt(file, (int)S->rows);
  svd_writeBinInt(file, (int)S->cols);
  svd_writeBinInt(file, (int)S->vals);
  writeColumns(S, file, writeBinaryCount, writeBinaryPair);
}

/* Harwell-Boeing layout: four header lines, then the blocks of pointers,
 * row indices and values, all counted from 1 in the file. */

static void skipLine(FILE *file) {
  int c;
  do c = getc(file);
  while (c != '\n' && c != EOF);
}

/* Reads a number counted from 1 and stores it counted from 0; 0 unless it
 * was read and, counted from 0, lies in low .. high. */
static char readHBIndex(FILE *file, long low, long high, long *index) {
  long one;
  if (fscanf(file, " %ld", &one) != 1 || one <= low || one > high + 1) return 0;
  *index = one - 1;
  return 1;
}

static SMat badHBNumber(const char *block, long position, SMat S) {
  svd_error("svdLoadSparseTextHBFile: error reading %s %ld", block, position);
  svdFreeSMat(S);
  return NULL;
}

static SMat noMemory(SMat S) {
  svdFreeSMat(S);
  return NULL;
}

/* The pointers start at 0 and never decrease or pass vals; the last one in
 * the file is read but replaced by vals.  Each block's array grows as its
 * numbers are read. */
static SMat readHBBlocks(FILE *file, SMat S) {
  FileRoom pointers = svdFileRoom(file, S->cols + 1, TEXT_NUMBER_BYTES);
  for (long j = 0; j < S->cols; j++) {
    const long low = j ? S->pointr[j - 1] : 0;
    const long high = j ? S->vals : 0;
    if (!roomForPointers(S, &pointers, j + 1)) return noMemory(S);
    if (!readHBIndex(file, low, high, &S->pointr[j])) return badHBNumber("pointr", j, S);
  }
  long last;
  if (fscanf(file, " %ld", &last) != 1) return badHBNumber("pointr", S->cols, S);
  if (!roomForPointers(S, &pointers, S->cols + 1)) return noMemory(S);
  S->pointr[S->cols] = S->vals;
  FileRoom indices = svdFileRoom(file, S->vals, TEXT_NUMBER_BYTES);
  for (long k = 0; k < S->vals; k++) {
    if (!roomForIndices(S, &indices, k + 1)) return noMemory(S);
    if (!readHBIndex(file, 0, S->rows - 1, &S->rowind[k])) return badHBNumber("rowind", k, S);
  }
  FileRoom values = svdFileRoom(file, S->vals, TEXT_NUMBER_BYTES);
  for (long k = 0; k < S->vals; k++) {
    if (!roomForValues(S, &values, k + 1)) return noMemory(S);
    if (fscanf(file, " %lf", &S->value[k]) != 1) return badHBNumber("value", k, S);
  }
  if (!roomForIndices(S, &indices, 1) || !roomForValues(S, &values, 1)) return noMemory(S);
  return S;
}

SMat svdLoadSparseTextHBFile(FILE *file) {
  long rows, cols, vals, elemental;
  skipLine(file);
  skipLine(file);
  const int numbers = fscanf(file, "%*s%ld%ld%ld%ld\n", &rows, &cols, &vals, &elemental);
  if (numbers != 4) {
    svd_error("svdLoadSparseTextHBFile: bad file format on line 3");
    return NULL;
  }
  if (elemental) {
    svd_error(
        "svdLoadSparseTextHBFile: I don't know how to handle a file with elemental "
        "matrices (last entry on header line 3)");
    return NULL;
  }
  if (!svdSizesFit(rows, cols, vals)) {
    svd_error("svdLoadSparseTextHBFile: bad file format on line 3");
    return NULL;
  }
  skipLine(file);
  SMat S = newGrowingSMat(rows, cols, vals);
  if (!S) return NULL;
  return readHBBlocks(file, S);
}

/* Every 8th number of a block ends its line; the block ends with one more
 * newline, so a full last line is followed by an empty one. */
static const char *hbSeparator(long i) { return i % 8 == 7 ? "\n" : " "; }

static void writeHBIndices(FILE *file, const long *index, long n) {
  for (long i = 0; i < n; i++) fprintf(file, "%ld%s", index[i] + 1, hbSeparator(i));
  fputc('\n', file);
}

static void writeHBValues(FILE *file, const double *value, long n) {
  for (long i = 0; i < n; i++) fprintf(file, "%g%s", value[i], hbSeparator(i));
  fputc('\n', file);
}

static long linesOf8(long n) { return (n + 7) / 8; }

void svdWriteSparseTextHBFile(SMat S, FILE *file) {
  char title[32];
  snprintf(title, sizeof title, "QUILLEX v. %s", SVDVersion);
  const long pointerLines = linesOf8(S->cols + 1);
  const long indexLines = linesOf8(S->vals);
  fprintf(file, "%-72s%-8s\n", title, "<key>");
  fprintf(file, "%14ld%14ld%14ld%14ld%14d\n", pointerLines + 2 * indexLines, pointerLines,
          indexLines, indexLines, 0);
  fprintf(file, "%-14s%14ld%14ld%14ld%14d\n", "rra", S->rows, S->cols, S->vals, 0);
  fprintf(file, "%16s%16s%16s%16s\n", "(8i)", "(8i)", "(8e)", "(8e)");
  writeHBIndices(file, S->pointr, S->cols + 1);
  writeHBIndices(file, S->rowind, S->vals);
  writeHBValues(file, S->value, S->vals);
}

/* The five formats by code: each holds either the sparse or the dense form. */
typedef struct {
  SMat (*loadSparse)(FILE *file);
  DMat (*loadDense)(FILE *file);
  void (*writeSparse)(SMat S, FILE *file);
  void (*writeDense)(DMat D, FILE *file);
} MatrixFormat;

static const MatrixFormat formats[] = {
    {svdLoadSparseTextHBFile, NULL, svdWriteSparseTextHBFile, NULL},
    {svdLoadSparseTextFile, NULL, svdWriteSparseTextFile, NULL},
    {svdLoadSparseBinaryFile, NULL, svdWriteSparseBinaryFile, NULL},
    {NULL, svdLoadDenseTextFile, NULL, svdWriteDenseTextFile},
    {NULL, svdLoadDenseBinaryFile, NULL, svdWriteDenseBinaryFile},
};

static const MatrixFormat *formatOf(int format) {
  const int count = (int)(sizeof formats / sizeof formats[0]);
  return format >= 0 && format < count ? &formats[format] : NULL;
}

void svdLoadMatrixFile(const char *filename, int format, SMat *S, DMat *D) {
  FILE *file = svd_fatalReadFile(filename);
  const MatrixFormat *const f = formatOf(format);
  if (!f)
    svd_error("svdLoadSparseMatrix: unknown format %d", format);
  else if (f->loadSparse)
    *S = f->loadSparse(file);
  else
    *D = f->loadDense(file);
  svd_closeFile(file);
}

/* The matrix in the form the format holds, converting it from the other;
 * a conversion that fails reports itself and nothing is written. */
static void writeInForm(const MatrixFormat *f, SMat S, DMat D, FILE *file) {
  if (f->writeSparse) {
    SMat sparse = S ? S : svdConvertDtoS(D);
    if (sparse) f->writeSparse(sparse, file);
    if (sparse != S) svdFreeSMat(sparse);
  } else {
    DMat dense = D ? D : svdConvertStoD(S);
    if (dense) f->writeDense(dense, file);
    if (dense != D) svdFreeDMat(dense);
  }
}

/* Whether the readers of format f take the matrix back. */
static char readableBack(const MatrixFormat *f, SMat S, DMat D) {
  const long rows = S ? S->rows : D->rows, cols = S ? S->cols : D->cols;
  return f->writeDense ? svdDenseSizesFit(rows, cols) : svdSizesFit(rows, cols, S ? S->vals : 0);
}

void svdWriteMatrixFile(SMat S, DMat D, const char *filename, int format, const char *writer) {
  const MatrixFormat *const f = formatOf(format);
  /* Nothing is written that the library's own readers would refuse. */
  if (f && !readableBack(f, S, D)) {
    svd_error("%s: %s: the format cannot hold a %ld x %ld matrix", writer, filename,
              S ? S->rows : D->rows, S ? S->cols : D->cols);
    return;
  }
  FILE *file = svd_writeFile(filename, 0);
  if (!file) {
    svd_error("%s: failed to write file %s\n", writer, filename);
    return;
  }
  if (f)
    writeInForm(f, S, D, file);
  else
    svd_error("%s: unknown format %d", writer, format);
  svd_closeFile(file);
}

SMat svdLoadSparseMatrix(const char *filename, int format) {
  SMat S = NULL;
  DMat D = NULL;
  svdLoadMatrixFile(filename, format, &S, &D);
  if (!D) return S;
  S = svdConvertDtoS(D);
  svdFreeDMat(D);
  return S;
}

void svdWriteSparseMatrix(SMat S, const char *filename, int format) {
  svdWriteMatrixFile(S, NULL, filename, format, "svdWriteSparseMatrix");
}
