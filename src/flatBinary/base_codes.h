/* The base codes of alignment characters and the conversion of rows of
 * characters into rows of codes. */
#ifndef BASE_CODES_H
#define BASE_CODES_H

#include "flatBinary.h"

/* What byte_code gives besides base codes: '.' (the first row's code at
 * the same site) and a byte that is no alignment character. */
enum { CODE_DOT = 0xFE, CODE_NONE = 0xFF };

/* The code of every byte: a base code (upper and lower case alike, U as T,
 * '?' as N), CODE_DOT or CODE_NONE. */
struct byte_code_table {
  unsigned char code[256];
};
extern const struct byte_code_table byte_codes;

/* Base code of an alignment character, or -1 for a character outside the
 * table ('.' included: its code depends on the first sequence). */
int base_code(char c);

/* The codes of length characters of text into out, which may be text
 * itself: '.' takes the code at the same site of first (the first row's
 * codes; null in the first row), and a byte without a code (which callers
 * have refused before) becomes undetermined. */
void code_row(const char *text, int length, const site_code *first, site_code *out);

#endif
