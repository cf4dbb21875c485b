/* Light scans of NEXUS text beside NCL's reading: the dimensions that the
 * file declares, checked against its size before NCL sizes its matrix from
 * them, and the X symbols of the matrix, which NCL takes for N. */
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "io_internal.h"

/* A place in the text; line from 1. */
struct nexus_cursor {
  const std::string *text;
  size_t at;
  long line;
};

static const char nexus_punctuation[] = "()[]{}/\\,;:=*'\"`+-<>";

static int at_end(const struct nexus_cursor *c) { return c->at >= c->text->size(); }
static char here(const struct nexus_cursor *c) { return (*c->text)[c->at]; }

static void step(struct nexus_cursor *c) {
  if (here(c) == '\n') c->line++;
  c->at++;
}

/* Skips a [comment], nested ones inside it too. */
static void skip_comment(struct nexus_cursor *c) {
  int depth = 0;
  do {
    if (here(c) == '[') depth++;
    if (here(c) == ']') depth--;
    step(c);
  } while (depth > 0 && !at_end(c));
}

/* Skips blanks and comments; stops at a line end when lines is set, so
 * that an interleaved matrix can tell where its lines begin. */
static void skip_space(struct nexus_cursor *c, int lines) {
  while (!at_end(c)) {
    if (lines && here(c) == '\n') return;
    if (here(c) == '[')
      skip_comment(c);
    else if (isspace((unsigned char)here(c)))
      step(c);
    else
      return;
  }
}

/* A quoted word after its opening quote; '' stands for a quote. */
static void quoted_word(struct nexus_cursor *c, std::string *w) {
  while (!at_end(c)) {
    const char ch = here(c);
    step(c);
    if (ch != '\'') {
      w->push_back(ch);
    } else if (!at_end(c) && here(c) == '\'') {
      w->push_back('\'');
      step(c);
    } else {
      return;
    }
  }
}

/* The next word into *w: a quoted one, a punctuation mark, or a run of
 * other characters; 0 at the end of the text. */
static int next_word(struct nexus_cursor *c, std::string *w) {
  skip_space(c, 0);
  w->clear();
  if (at_end(c)) return 0;
  if (here(c) == '\'') {
    step(c);
    quoted_word(c, w);
    return 1;
  }
  if (strchr(nexus_punctuation, here(c))) {
    w->push_back(here(c));
    step(c);
    return 1;
  }
  while (!at_end(c) && !isspace((unsigned char)here(c)) && !strchr(nexus_punctuation, here(c))) {
    w->push_back(here(c));
    step(c);
  }
  return 1;
}

/* Moves past the end of the command under way: its ';', outside quotes
 * and comments.  A matrix is passed over so without making its words. */
static void skip_command(struct nexus_cursor *c) {
  while (!at_end(c)) {
    const char ch = here(c);
    if (ch == '[') {
      skip_comment(c);
    } else if (ch == '\'') {
      std::string ignored;
      step(c);
      quoted_word(c, &ignored);
    } else {
      step(c);
      if (ch == ';') return;
    }
  }
}

static int is_word(const std::string &w, const char *keyword) {
  return strcasecmp(w.c_str(), keyword) == 0;
}

/* A whole number, saturated far above any count that could fit the file. */
static unsigned long long count_of(const std::string &w, int *ok) {
  unsigned long long n = 0;
  *ok = !w.empty();
  for (const char ch : w) {
    if (ch < '0' || ch > '9') *ok = 0;
    if (n < (1ULL << 40)) n = 10 * n + (unsigned long long)(ch - '0');
  }
  return n;
}

static size_t non_blank_bytes(const std::string &text) {
  size_t n = 0;
  for (const char ch : text) n += !isspace((unsigned char)ch);
  return n;
}

/* The value of "NAME = number" at the cursor, after NAME was read. */
static unsigned long long dimension_value(struct nexus_cursor *c, int *ok) {
  std::string w;
  *ok = next_word(c, &w) && w == "=" && next_word(c, &w);
  return *ok ? count_of(w, ok) : 0;
}

/* The DIMENSIONS command after its word: its taxa (or those before it)
 * and sites. */
static void read_dimensions(struct nexus_cursor *c, unsigned long long *taxa,
                            unsigned long long *sites) {
  std::string w;
  *sites = 0;
  while (next_word(c, &w) && w != ";") {
    int ok = 0;
    unsigned long long *const into =
        is_word(w, "NTAX") ? taxa : is_word(w, "NCHAR") ? sites : NULL;
    if (!into) continue;
    const unsigned long long v = dimension_value(c, &ok);
    if (ok) *into = v;
  }
}

/* Each step of the walks below starts at a command's first word: the
 * #NEXUS line and empty commands are passed, other commands skipped whole
 * once their first words are read. */
static int command_word(struct nexus_cursor *c, std::string *w) {
  while (next_word(c, w))
    if (*w != ";" && !is_word(*w, "#NEXUS")) return 1;
  return 0;
}

int nexus_dimensions_fit(const char *path, const std::string &text, struct io_error *err) {
  const size_t bytes = non_blank_bytes(text);
  struct nexus_cursor c = {&text, 0, 1};
  unsigned long long taxa = 0, sites = 0;
  std::string w;
  while (command_word(&c, &w)) {
    if (!is_word(w, "DIMENSIONS")) {
      skip_command(&c);
      continue;
    }
    const long line = c.line;
    read_dimensions(&c, &taxa, &sites);
    if (taxa > bytes || (sites > 0 && taxa * sites > bytes))
      return io_fail(err,
                     "%s: line %ld: DIMENSIONS declares %llu taxa of %llu sites, more than the "
                     "file's %zu characters can hold",
                     path, line, taxa, sites, bytes);
  }
  return 1;
}

/* The matrix as the scan walks it: rows of taxa, or of sites when
 * transposed. */
struct matrix_shape {
  int rows, row_length;
  int interleaved, labels, tokens;
  const char *special; /* the FORMAT's own symbols, which X may be one of */
};

/* Whether ch is X, and not a symbol that the FORMAT command gave X's
 * letter. */
static int base_x(const struct matrix_shape *m, char ch) {
  return (ch == 'X' || ch == 'x') && !strchr(m->special, ch == 'X' ? 'x' : 'X') &&
         !strchr(m->special, ch);
}

/* Where the scan found an X: a row and the symbol's place in it. */
struct x_place {
  int row;
  long symbol;
};

/* Reads one symbol; 1 with *is_x when it is or holds an X, 0 at the end
 * of the matrix or of the text. */
static int read_symbol(struct nexus_cursor *c, const struct matrix_shape *m, int *is_x) {
  const char first = here(c);
  *is_x = 0;
  if (first == ';') return 0;
  if (first == '{' || first == '(') {
    const char close = first == '{' ? '}' : ')';
    for (step(c); !at_end(c) && here(c) != close; step(c))
      if (base_x(m, here(c))) *is_x = 1;
    if (at_end(c)) return 0;
    step(c);
    return 1;
  }
  if (m->tokens) {
    std::string w;
    const int got = next_word(c, &w);
    *is_x = w.size() == 1 && base_x(m, w[0]);
    return got && w != ";";
  }
  *is_x = base_x(m, first);
  step(c);
  return 1;
}

/* A row's symbols up to the row's length (whole rows) or the line's end
 * (interleaved); 1 with *x filled at the first X. */
static int scan_symbols(struct nexus_cursor *c, const struct matrix_shape *m, int row,
                        long *count, struct x_place *x, int *ended) {
  for (;;) {
    skip_space(c, m->interleaved);
    if (at_end(c) || (m->interleaved && here(c) == '\n')) return 0;
    if (!m->interleaved && *count >= m->row_length) return 0;
    int is_x;
    if (!read_symbol(c, m, &is_x)) {
      *ended = 1;
      return 0;
    }
    if (is_x) {
      *x = {row, *count};
      return 1;
    }
    (*count)++;
  }
}

/* The first X of the matrix body at the cursor, row by row; 0 when there
 * is none or the body does not read as the shape says. */
static int find_x(struct nexus_cursor *c, const struct matrix_shape *m, struct x_place *x) {
  std::vector<long> count((size_t)m->rows, 0);
  int ended = 0;
  for (long line = 0; !ended; line++) {
    skip_space(c, 0);
    if (at_end(c) || here(c) == ';') return 0;
    const int row = (int)(line % m->rows);
    if (!m->interleaved && line >= m->rows) return 0;
    std::string label;
    if (m->labels) next_word(c, &label);
    if (scan_symbols(c, m, row, &count[(size_t)row], x, &ended)) return 1;
  }
  return 0;
}

/* Moves the cursor past MATRIX in the first DATA or CHARACTERS block. */
static int find_matrix(struct nexus_cursor *c) {
  int in_block = 0;
  std::string w;
  while (command_word(c, &w)) {
    if (is_word(w, "BEGIN")) {
      next_word(c, &w);
      in_block = is_word(w, "DATA") || is_word(w, "CHARACTERS");
    } else if (in_block && is_word(w, "MATRIX")) {
      return 1;
    }
    skip_command(c);
  }
  return 0;
}

int nexus_x_site(const std::string &text, const struct nexus_shape *shape, int *taxon,
                 long *site) {
  struct nexus_cursor c = {&text, 0, 1};
  if (!find_matrix(&c) || text.find_first_of("Xx", c.at) == std::string::npos) return 0;
  const int t = shape->transposed;
  std::string special;
  for (const char symbol : {shape->missing, shape->gap, shape->matchchar})
    if (symbol) special.push_back(symbol);
  const struct matrix_shape m = {t ? shape->sites : shape->taxa, t ? shape->taxa : shape->sites,
                                 shape->interleaved, shape->labels, shape->tokens, special.c_str()};
  struct x_place x;
  if (m.rows < 1 || !find_x(&c, &m, &x)) return 0;
  *taxon = t ? (int)x.symbol : x.row;
  *site = t ? x.row : x.symbol;
  return *taxon < shape->taxa && *site < shape->sites;
}
