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

/* Reads the matrix of a file in the form its format holds: a sparse format
 * sets *S, a dense one *D, and the other is left alone.  A file that cannot
 * be opened ends the program; an unknown format is reported in the loader's
 * words and sets neither. */
void svdLoadMatrixFile(const char *filename, int format, SMat *S, DMat *D);

/* Writes a matrix given in one form (the other null) in any format,
 * converting it when the format holds the other form.  `writer` names the
 * entry point in the messages. */
void svdWriteMatrixFile(SMat S, DMat D, const char *filename, int format, const char *writer);

/* True when the sizes a file declares fit the records: none negative, all
 * below 2^31 - 1 so that no count overflows a 32-bit integer, and no values
 * in a matrix without rows or columns. */
char svdSizesFit(long rows, long cols, long vals);

/* True when a dense file of these sizes can be read back: a row at least,
 * a block of rows * cols values below 2^31 - 1, and without columns at
 * most 2^16 rows, since no number of such a file shows its rows. */
char svdDenseSizesFit(long rows, long cols);

/* Room for the items of a file (column counts, pairs, values) while they
 * are read.  A regular file gets room at first for no more items than the
 * rest of it can hold at `bytes` bytes each, a stream of unknown size (a
 * pipe) for a first share; the room then doubles as items arrive, never
 * beyond the `declared` count. */
typedef struct {
  long room;  /* items the arrays hold now */
  long first; /* items of the first allocation */
  long most;  /* the declared count */
} FileRoom;

FileRoom svdFileRoom(FILE *file, long declared, long bytes);

/* The new size of the arrays when `need` items do not fit the room (which
 * grows to it), or 0 when they do.  The room holds one item at least. */
long svdRoomFor(FileRoom *room, long need);

/* realloc, with the label reported through perror when it fails (the old
 * array then stays as it was). */
void *svdResize(void *array, long count, size_t size, const char *label);

#endif
