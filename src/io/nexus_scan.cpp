/* NEXUS read beside NCL: the dimensions that the file declares, checked
 * against its size before NCL sizes its matrix from them, and the symbols
 * of its FORMAT commands, on which NCL would stop the process; the X
 * symbols of the matrix, which NCL takes for N; and the first tree of a
 * TREES block with its TRANSLATE table. */
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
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

/* Skips a [comment] to its first ']', as NCL reads comments. */
static void skip_comment(struct nexus_cursor *c) {
  while (!at_end(c) && here(c) != ']') step(c);
  if (!at_end(c)) step(c);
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

/* What the raw scan below looks for: the counts that NCL sizes its
 * matrix from, and the symbols that it indexes tables by. */
enum raw_key { KEY_NTAX, KEY_NCHAR, KEY_SYMBOL, KEY_NONE };

/* The key that begins at text[i] as a whole word, any case. */
static enum raw_key raw_key_at(const std::string &text, size_t i, size_t *end) {
  static const struct {
    const char *word;
    enum raw_key key;
  } keys[] = {{"NTAX", KEY_NTAX},      {"NCHAR", KEY_NCHAR}, {"MISSING", KEY_SYMBOL},
              {"GAP", KEY_SYMBOL},     {"MATCHCHAR", KEY_SYMBOL}};
  if (i > 0 && (isalnum((unsigned char)text[i - 1]) || text[i - 1] == '_')) return KEY_NONE;
  for (const auto &k : keys) {
    const size_t n = strlen(k.word);
    if (text.size() - i < n || strncasecmp(text.c_str() + i, k.word, n) != 0) continue;
    if (i + n < text.size() && (isalnum((unsigned char)text[i + n]) || text[i + n] == '_')) continue;
    *end = i + n;
    return k.key;
  }
  return KEY_NONE;
}

/* Where the value of "KEY = value" begins after the key, or npos. */
static size_t value_at(const std::string &text, size_t i) {
  while (i < text.size() && isspace((unsigned char)text[i])) i++;
  if (i >= text.size() || text[i] != '=') return std::string::npos;
  for (i++; i < text.size() && isspace((unsigned char)text[i]);) i++;
  return i < text.size() ? i : std::string::npos;
}

/* A whole number at text[i], saturated far above any count that could fit
 * a file. */
static unsigned long long count_at(const std::string &text, size_t i) {
  unsigned long long n = 0;
  for (; i < text.size() && isdigit((unsigned char)text[i]); i++)
    if (n < (1ULL << 40)) n = 10 * n + (unsigned long long)(text[i] - '0');
  return n;
}

static size_t non_blank_bytes(const std::string &text) {
  size_t n = 0;
  for (const char ch : text) n += !isspace((unsigned char)ch);
  return n;
}

/* The scan reads the raw text, comments, quotes and all, so that no count
 * or symbol that NCL will see escapes it: a matrix of the largest NTAX and
 * NCHAR anywhere must fit the file's characters, and no symbol may be a
 * byte outside printable ASCII (NCL indexes tables by it and stops the
 * process on such a byte). */
int nexus_fits_ncl(const char *path, const std::string &text, struct io_error *err) {
  unsigned long long taxa = 0, sites = 0;
  long line = 1, taxa_line = 0, sites_line = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') line++;
    size_t end;
    const enum raw_key key = raw_key_at(text, i, &end);
    const size_t v = key == KEY_NONE ? std::string::npos : value_at(text, end);
    if (v == std::string::npos) continue;
    const unsigned char symbol = (unsigned char)text[v];
    if (key == KEY_SYMBOL && (symbol < 0x21 || symbol > 0x7e))
      return io_fail(err, "%s: line %ld: the symbol 0x%02X of a FORMAT command is no symbol",
                     path, line, symbol);
    const unsigned long long n = count_at(text, v);
    if (key == KEY_NTAX && n > taxa) {
      taxa = n;
      taxa_line = line;
    }
    if (key == KEY_NCHAR && n > sites) {
      sites = n;
      sites_line = line;
    }
  }
  const size_t bytes = non_blank_bytes(text);
  if (taxa <= bytes && sites <= bytes && taxa * sites <= bytes) return 1;
  return io_fail(err,
                 "%s: line %ld: DIMENSIONS declares %llu taxa of %llu sites, more than the "
                 "file's %zu characters can hold",
                 path, std::max(taxa_line, sites_line), taxa, sites, bytes);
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

/* The first word of the next command: the #NEXUS line and empty commands
 * are passed. */
static int command_word(struct nexus_cursor *c, std::string *w) {
  while (next_word(c, w))
    if (*w != ";" && !is_word(*w, "#NEXUS")) return 1;
  return 0;
}

/* Moves the cursor past MATRIX in the first DATA or CHARACTERS block,
 * each other command skipped whole once its first words are read. */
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

/* A TRANSLATE command after its word: pairs of a token and a name,
 * separated by commas. */
static int read_translate(const char *path, struct nexus_cursor *c,
                          std::unordered_map<std::string, std::string> *table,
                          struct io_error *err) {
  std::string key, name, sep;
  for (;;) {
    const long line = c->line;
    if (!next_word(c, &key) || key == ";") return 1;
    if (!next_word(c, &name) || name == "," || name == ";")
      return io_fail(err, "%s: line %ld: TRANSLATE gives '%s' no name", path, line, key.c_str());
    (*table)[key] = name;
    if (!next_word(c, &sep) || sep == ";") return 1;
    if (sep != ",")
      return io_fail(err, "%s: line %ld: TRANSLATE has '%s' where ',' or ';' belongs", path,
                     c->line, sep.c_str());
  }
}

/* A TREE command after its word: an optional '*', the tree's name and
 * '=', then the description up to the command's ';', taken as written. */
static int read_tree_command(const char *path, struct nexus_cursor *c, struct nexus_tree *tree,
                             struct io_error *err) {
  std::string w;
  const long line = c->line;
  if (next_word(c, &w) && w == "*") next_word(c, &w);
  if (w.empty() || w == ";" || !next_word(c, &w) || w != "=")
    return io_fail(err, "%s: line %ld: a TREE command without 'NAME ='", path, line);
  skip_space(c, 0);
  tree->line = c->line;
  const size_t from = c->at;
  const size_t line_start = c->text->rfind('\n', from == 0 ? 0 : from - 1);
  tree->column = (long)(from - (line_start == std::string::npos ? 0 : line_start + 1)) + 1;
  skip_command(c);
  tree->newick.assign(*c->text, from, c->at - from);
  return 1;
}

int nexus_first_tree(const char *path, const std::string &text, struct nexus_tree *tree,
                     struct io_error *err) {
  struct nexus_cursor c = {&text, 0, 1};
  int in_trees = 0;
  std::string w;
  tree->translate.clear();
  while (command_word(&c, &w)) {
    if (is_word(w, "BEGIN")) {
      next_word(&c, &w);
      in_trees = is_word(w, "TREES");
      tree->translate.clear();
    } else if (is_word(w, "END") || is_word(w, "ENDBLOCK")) {
      in_trees = 0;
    } else if (in_trees && is_word(w, "TRANSLATE")) {
      if (!read_translate(path, &c, &tree->translate, err)) return 0;
      continue;
    } else if (in_trees && (is_word(w, "TREE") || is_word(w, "UTREE"))) {
      return read_tree_command(path, &c, tree, err);
    }
    skip_command(&c);
  }
  return io_fail(err, "%s: no tree in a TREES block", path);
}
