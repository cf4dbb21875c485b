/* The table of base codes: the four bases in the order A, G, C, T, the gap,
 * the ambiguity letters and undetermined. */
#include "base_codes.h"

/* The letter of code c is at position c. */
static constexpr char base_letters[] = "AGCT-MRWSYKBDHVN";

enum { CODE_T = 3 };

/* Made at compile time, so that no reader sees it before it is filled. */
static constexpr struct byte_code_table make_byte_codes(void) {
  struct byte_code_table t = {};
  for (int b = 0; b < 256; b++) t.code[b] = CODE_NONE;
  for (int c = 0; base_letters[c]; c++) {
    const unsigned char upper = (unsigned char)base_letters[c];
    t.code[upper] = (unsigned char)c;
    if (upper >= 'A' && upper <= 'Z') t.code[upper | 0x20] = (unsigned char)c;
  }
  t.code['U'] = t.code['u'] = CODE_T;
  t.code['?'] = CODE_UNDETERMINED;
  t.code['.'] = CODE_DOT;
  return t;
}

constexpr struct byte_code_table byte_codes = make_byte_codes();

int base_code(char c) {
  const unsigned char code = byte_codes.code[(unsigned char)c];
  return code == CODE_NONE || code == CODE_DOT ? -1 : code;
}

void code_row(const char *text, int length, const site_code *first, site_code *out) {
  for (int j = 0; j < length; j++) {
    unsigned char code = byte_codes.code[(unsigned char)text[j]];
    if (code == CODE_DOT) code = first ? first[j] : (unsigned char)CODE_NONE;
    out[j] = code == CODE_NONE ? (site_code)CODE_UNDETERMINED : code;
  }
}
