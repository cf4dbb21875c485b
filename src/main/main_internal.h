/* Routines of the driver that the start-up shares between its files and
 * that the tests reach directly. */
#ifndef MAIN_INTERNAL_H
#define MAIN_INTERNAL_H

#include <stddef.h>
#include <stdio.h>

#include "base_codes.h"

/* Growing storage for one white-space-delimited token. */
struct token {
  char *text;
  size_t cap;
};

enum { TOKEN_EOF = -1, TOKEN_NOMEM = -2, TOKEN_ERROR = -3 };

/* Reads the next token of fp; returns its length, TOKEN_EOF when the file
 * holds no more tokens, TOKEN_NOMEM when the storage cannot grow, or
 * TOKEN_ERROR when reading fails (errno tells why). */
long read_token(FILE *fp, struct token *tok);

/* Whether the len bytes of text are a whole decimal integer (a sign, then
 * digits and nothing else, not even a NUL) that fits a signed 32-bit
 * integer; if so, its value goes to *value. */
int parse_count(const char *text, size_t len, int *value);

/* Reads the header of infile into nseq and nsite; a header that is missing
 * or unusable ends the program with a message and status 1. */
void read_header(void);

#endif
