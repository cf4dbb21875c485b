/* The token reader and the whole-integer parser. */
#include "tokens.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>

static struct space_table make_space_table(void) {
  struct space_table t;
  // The table is filled once at start-up, so a later change of locale does not alter what splits
  // tokens.
  for (int b = 0; b < 256; b++) t.space[b] = isspace(b) ? 1 : 0;
  return t;
}

const struct space_table token_spaces = make_space_table();

long read_token(FILE *fp, struct token *tok) {
  int c;
  do c = getc(fp);
  while (c != EOF && token_spaces.space[c]);
  if (c == EOF) return ferror(fp) ? TOKEN_ERROR : TOKEN_EOF;
  size_t len = 0;
  for (; c != EOF && !token_spaces.space[c]; c = getc(fp)) {
    // One byte stays spare for the closing NUL: a 64-byte buffer grows to 128 once it holds 63
    // characters.
    if (len + 1 >= tok->cap) {
      const size_t cap = tok->cap ? 2 * tok->cap : 64;
      char *const text = (char *)realloc(tok->text, cap);
      // The old buffer is still in tok here, so its owner can go on to free it.
      if (!text) return TOKEN_NOMEM;
      tok->text = text;
      tok->cap = cap;
    }
    tok->text[len++] = (char)c;
  }
  if (ferror(fp)) return TOKEN_ERROR;
  tok->text[len] = '\0';
  return (long)len;
}

int parse_count(const char *text, size_t len, int *value) {
  size_t i = len > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Empty text and a lone sign have no digits.
  if (i == len) return 0;
  long long v = 0;
  for (; i < len; i++) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = 10 * v + (text[i] - '0');
    // One past INT_MAX gets through for the sake of -2147483648; stopping here also keeps v from
    // overflowing on long input.
    if (v > (long long)INT_MAX + 1) return 0;
  }
  if (text[0] == '-') v = -v;
  if (v < INT_MIN || v > INT_MAX) return 0;
  *value = (int)v;
  return 1;
}
