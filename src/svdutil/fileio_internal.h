/* Internals of the file layer, reachable by the tests. */
#ifndef FILEIO_INTERNAL_H
#define FILEIO_INTERNAL_H

#include <stdio.h>

enum { MAX_PIPES = 64 };

/* Streams opened by openPipe and not yet closed: entries 0 .. numPipes-1. */
extern FILE *Pipe[MAX_PIPES];
extern int numPipes;

char stringEndsIn(const char *s, const char *t);
FILE *openPipe(const char *pipeName, const char *mode);
/* 1 if the stream was recorded, 0 if the table was full. */
char registerPipe(FILE *p);
/* True if the stream was in the table; it is removed. */
char isPipe(FILE *p);
FILE *readZippedFile(const char *command, const char *fileName);
FILE *writeZippedFile(const char *fileName, char append);

/* The name inside single quotes, each ' written as '\'' so that the shell
 * takes every character literally.  Released with free(). */
char *shellQuote(const char *name);

#endif
