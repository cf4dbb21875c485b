/* Routines of the driver that the start-up shares between its files and
 * that the tests reach directly. */
#ifndef MAIN_INTERNAL_H
#define MAIN_INTERNAL_H

#include <stddef.h>
#include <stdio.h>

/* Growing storage for one white-space-delimited token. */
struct token {
  char *text;
  size_t cap;
};

enum { TOKEN_EOF = -1, TOKEN_NOMEM = -2 };

/* Reads the next token of fp; returns its length, TOKEN_EOF when the file
 * holds no more tokens, or TOKEN_NOMEM when the storage cannot grow. */
long read_token(FILE *fp, struct token *tok);

/* Whether text is a whole decimal integer that fits a signed 32-bit
 * integer; if so, its value goes to *value. */
int parse_count(const char *text, int *value);

/* Base code of an alignment character, or -1 for a character outside the
 * table ('.' included: its code depends on the first sequence). */
int base_code(char c);

/* Reads the header of infile into nseq and nsite; a header that is missing
 * or unusable ends the program with a message and status 1. */
void read_header(void);

#endif
