/* Readers and writers of the five matrix formats on an open stream.  A
 * reader leaves the stream open and gives null for a damaged file. */
#ifndef MATRIXFILES_H
#define MATRIXFILES_H

#include <stdio.h>

#include "svdlib.h"

SMat svdLoadSparseTextHBFile(FILE *file);
SMat svdLoadSparseTextFile(FILE *file);
SMat svdLoadSparseBinaryFile(FILE *file);
void svdWriteSparseTextHBFile(SMat S, FILE *file);
void svdWriteSparseTextFile(SMat S, FILE *file);
void svdWriteSparseBinaryFile(SMat S, FILE *file);

DMat svdLoadDenseTextFile(FILE *file);
DMat svdLoadDenseBinaryFile(FILE *file);
void svdWriteDenseTextFile(DMat D, FILE *file);
void svdWriteDenseBinaryFile(DMat D, FILE *file);

/* True when the sizes a file declares fit the records: none negative, all
 * below 2^31 - 1 so that no count overflows a 32-bit integer, and no values
 * in a matrix without rows or columns. */
char svdSizesFit(long rows, long cols, long vals);

#endif
