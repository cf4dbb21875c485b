/* Plain-text tokens: the white-space-delimited token reader of the classic
 * files and the whole-integer parser that the classic driver and the
 * readers share. */
#ifndef FLATRANK_TOKENS_H
#define FLATRANK_TOKENS_H

#include <stddef.h>
#include <stdio.h>

/* The white-space bytes (isspace in the C locale), as a table: the
 * classic reader of infile tests every byte of it. */
struct space_table {
  unsigned char space[256];
};
extern const struct space_table token_spaces;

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

#endif
