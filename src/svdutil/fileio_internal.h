/* Internals of the file layer, reachable by the tests; their names
 * prefixed as the library's are (las2.h says why). */
#ifndef FILEIO_INTERNAL_H
#define FILEIO_INTERNAL_H

#include <stdio.h>

enum { MAX_PIPES = 64 };

/* Streams opened by svd_openPipe and not yet closed: entries 0 .. svd_numPipes-1. */
extern FILE *svd_Pipe[MAX_PIPES];
extern int svd_numPipes;

char svd_stringEndsIn(const char *s, const char *t);
FILE *svd_openPipe(const char *pipeName, const char *mode);
/* 1 if the stream was recorded, 0 if the table was full. */
char svd_registerPipe(FILE *p);
/* True if the stream was in the table; it is removed. */
char svd_isPipe(FILE *p);
FILE *svd_readZippedFile(const char *command, const char *fileName);
FILE *svd_writeZippedFile(const char *fileName, char append);

/* The name inside single quotes, each ' written as '\'' so that the shell
 * takes every character literally.  Released with free(). */
char *svd_shellQuote(const char *name);

#endif
