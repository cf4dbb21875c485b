/* Splits files: one split per line by names or numbers, or the classic
 * layout (a count, then a size and that many numbers per split). */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "io_internal.h"
#include "tokens.h"

/* A word of the file and the line it stands on. */
struct split_token {
  std::string text;
  long line;
  int quoted; /* a quoted word is always a name */
  int bar;    /* the "|" between the two sides */
};

/* Everything a line's split is checked against. */
struct split_reader {
  const char *path;
  std::unordered_map<std::string, int> taxon_of;
  char *const *names;
  int taxa;
  struct io_error *err;
  int one_text; /* a split given as text, not a file: no lines to name */
};

/* Where a fault lies: "PATH: line N" in a file, the label of a split text. */
static std::string place(const struct split_reader *r, long line) {
  return r->one_text ? std::string(r->path) : std::string(r->path) + ": line " + std::to_string(line);
}

/* The most splits a file may list: far more than one run scores, and so
 * much memory that a small compressed file could not ask for more. */
enum { SPLITS_MAX = 1 << 24 };

/* A walk over the words of the text. */
struct token_cursor {
  const std::string *text;
  size_t at;
  long line;
};

static int is_separator(char c) { return isspace((unsigned char)c) || c == ','; }

/* A quoted word: doubled quotes stand for one. */
static int quoted_word(struct token_cursor *c, std::string *word, const char *path,
                       struct io_error *err) {
  const std::string &text = *c->text;
  const char q = text[c->at];
  size_t i = c->at + 1;
  for (;;) {
    if (i >= text.size() || text[i] == '\n')
      return io_fail(err, "%s: line %ld: a quote that is not closed", path, c->line);
    if (text[i] == q && i + 1 < text.size() && text[i + 1] == q) {
      word->push_back(q);
      i += 2;
    } else if (text[i] == q) {
      break;
    } else {
      word->push_back(text[i++]);
    }
  }
  c->at = i + 1;
  return 1;
}

/* The next word of the file into *t: 1, or 0 at the end, or -1 with err
 * filled.  '#' starts a comment up to the end of its line. */
static int next_token(struct token_cursor *c, split_token *t, const char *path,
                      struct io_error *err) {
  const std::string &text = *c->text;
  while (c->at < text.size()) {
    const char ch = text[c->at];
    if (ch == '\n') {
      c->line++;
      c->at++;
    } else if (is_separator(ch)) {
      c->at++;
    } else if (ch == '#') {
      while (c->at < text.size() && text[c->at] != '\n') c->at++;
    } else {
      break;
    }
  }
  if (c->at >= text.size()) return 0;
  const char ch = text[c->at];
  *t = {"", c->line, 0, 0};
  if (ch == '|') {
    t->text = "|";
    t->bar = 1;
    c->at++;
  } else if (ch == '\'' || ch == '"') {
    t->quoted = 1;
    if (!quoted_word(c, &t->text, path, err)) return -1;
  } else {
    size_t j = c->at;
    while (j < text.size() && !is_separator(text[j]) && text[j] != '|' && text[j] != '#') j++;
    t->text.assign(text, c->at, j - c->at);
    c->at = j;
  }
  return 1;
}

static int plain_number(const split_token &t, int *value) {
  return !t.quoted && !t.bar && parse_count(t.text.c_str(), t.text.size(), value);
}

/* The next word as a count from 0 not marked as a name; 0 otherwise. */
static int next_count(struct token_cursor *c, split_token *t, int *value) {
  struct io_error ignored;
  return next_token(c, t, "", &ignored) == 1 && plain_number(*t, value) && *value >= 0;
}

/* The classic layout: every word a number, the count alone on the first
 * line, and the splits that it announces using up the file exactly. */
static int classic_layout(const std::string &text) {
  struct token_cursor c = {&text, 0, 1};
  split_token t;
  int count, k, v;
  if (!next_count(&c, &t, &count)) return 0;
  const long first_line = t.line;
  struct token_cursor after = c;
  struct io_error ignored;
  if (next_token(&after, &t, "", &ignored) == 1 && t.line == first_line) return 0;
  for (int s = 0; s < count; s++) {
    if (!next_count(&c, &t, &k)) return 0;
    for (int j = 0; j < k; j++)
      if (next_token(&c, &t, "", &ignored) != 1 || !plain_number(t, &v)) return 0;
  }
  return next_token(&c, &t, "", &ignored) == 0;
}

/* The taxon of a word: a name of the alignment, else a number from 1. */
static int taxon_of(const struct split_reader *r, const split_token &t, int *taxon) {
  const auto found = r->taxon_of.find(t.text);
  int number;
  if (found != r->taxon_of.end()) {
    *taxon = found->second;
  } else if (!t.quoted && parse_count(t.text.c_str(), t.text.size(), &number)) {
    if (number < 1 || number > r->taxa)
      return io_fail(r->err, "%s: taxon number %d is outside 1 to %d", place(r, t.line).c_str(),
                     number, r->taxa);
    *taxon = number - 1;
  } else {
    /* A file's names may be far from the alignment's: the closest help
     * find the one meant. */
    const std::string hint = unknown_name_hint(t.text, r->names, r->taxa);
    return io_fail(r->err, "%s: '%s' is not a taxon of the alignment%s", place(r, t.line).c_str(),
                   printable(t.text).c_str(), hint.c_str());
  }
  return 1;
}

/* Marks the taxa of one side with mark in side_of; a taxon listed twice
 * (on either side) is an error. */
static int mark_side(const struct split_reader *r, const split_token *tok, size_t count, char mark,
                     std::vector<char> *side_of, std::vector<int> *taxa) {
  for (size_t j = 0; j < count; j++) {
    int t = 0;
    if (!taxon_of(r, tok[j], &t)) return 0;
    if ((*side_of)[t])
      return io_fail(r->err, "%s: taxon '%s' is listed twice", place(r, tok[j].line).c_str(),
                     r->names[t]);
    (*side_of)[t] = mark;
    taxa->push_back(t);
  }
  return 1;
}

static int store_split(const std::vector<int> &taxa, struct split_list *out) {
  if (!room_for_one((void **)&out->splits, (size_t)out->count, sizeof *out->splits)) return 0;
  struct split *const s = &out->splits[out->count];
  s->taxa = (int *)malloc(taxa.size() * sizeof *s->taxa);
  if (!s->taxa) return 0;
  memcpy(s->taxa, taxa.data(), taxa.size() * sizeof *s->taxa);
  s->size = (int)taxa.size();
  s->edge = 0;
  s->role = ROLE_LISTED;
  out->count++;
  return 1;
}

/* One split from its words: side a, and optionally "|" and side b. */
static int one_split(const struct split_reader *r, const split_token *tok, size_t count, long line,
                     struct split_list *out) {
  size_t bar = 0;
  while (bar < count && !tok[bar].bar) bar++;
  std::vector<char> side_of((size_t)r->taxa, 0);
  std::vector<int> taxa;
  if (!mark_side(r, tok, bar, 'a', &side_of, &taxa)) return 0;
  if (taxa.empty())
    return io_fail(r->err, "%s: the split has no taxa on its first side", place(r, line).c_str());
  if ((int)taxa.size() == r->taxa)
    return io_fail(r->err, "%s: the split lists every taxon on one side", place(r, line).c_str());
  if (bar < count) {
    for (size_t j = bar + 1; j < count; j++)
      if (tok[j].bar)
        return io_fail(r->err, "%s: more than one '|' in the split", place(r, line).c_str());
    std::vector<int> other;
    if (!mark_side(r, tok + bar + 1, count - bar - 1, 'b', &side_of, &other)) return 0;
    for (int t = 0; t < r->taxa; t++)
      if (!side_of[t])
        return io_fail(r->err, "%s: taxon '%s' is on neither side of the split",
                       place(r, line).c_str(), r->names[t]);
  }
  if (!store_split(taxa, out))
    return io_fail(r->err, "%s: out of memory for the split of line %ld", r->path, line);
  return 1;
}

/* The splits of the line layout: the words of each line, one split. */
static int line_splits(const struct split_reader *r, const std::string &text,
                       struct split_list *out) {
  struct token_cursor c = {&text, 0, 1};
  std::vector<split_token> line;
  split_token t;
  int got = next_token(&c, &t, r->path, r->err);
  while (got == 1) {
    line.clear();
    const long number = t.line;
    while (got == 1 && t.line == number) {
      line.push_back(t);
      got = next_token(&c, &t, r->path, r->err);
    }
    if (got < 0) return 0;
    if (out->count == SPLITS_MAX)
      return io_fail(r->err, "%s: line %ld: more than %d splits, more than a run should score",
                     r->path, number, SPLITS_MAX);
    if (!one_split(r, line.data(), line.size(), number, out)) return 0;
  }
  return got == 0;
}

/* The classic splits: a size and that many numbers each, across lines;
 * classic_layout has checked that the words are there. */
static int classic_splits(const struct split_reader *r, const std::string &text,
                          struct split_list *out) {
  struct token_cursor c = {&text, 0, 1};
  std::vector<split_token> taxa;
  split_token t;
  int count, k;
  next_count(&c, &t, &count);
  for (int s = 0; s < count; s++) {
    next_count(&c, &t, &k);
    const long line = t.line;
    if (out->count == SPLITS_MAX)
      return io_fail(r->err, "%s: line %ld: more than %d splits, more than a run should score",
                     r->path, line, SPLITS_MAX);
    taxa.resize((size_t)k);
    for (int j = 0; j < k; j++) next_token(&c, &taxa[(size_t)j], r->path, r->err);
    if (!one_split(r, taxa.data(), taxa.size(), line, out)) return 0;
  }
  return 1;
}

int read_splits_file(const char *path, char *const *names, int taxa, struct split_list *out,
                     struct io_error *err) {
  out->count = 0;
  out->splits = NULL;
  std::string text;
  const char *const name = input_name(path);
  struct split_reader r = {name, {}, names, taxa, err, 0};
  int ok = 0;
  try {
    for (int t = 0; t < taxa; t++) r.taxon_of.emplace(names[t], t);
    ok = read_whole_file(path, TEXT_LIMIT_SMALL, &text, err);
    if (ok) ok = classic_layout(text) ? classic_splits(&r, text, out) : line_splits(&r, text, out);
  } catch (const std::bad_alloc &) {
    ok = io_fail(err, "%s: out of memory while reading the splits", name);
  }
  if (ok && out->count == 0) ok = io_fail(err, "%s: holds no splits", name);
  if (!ok) free_split_list(out);
  return ok;
}

int parse_split_text(const char *label, const char *text, char *const *names, int taxa,
                     struct split_list *out, struct io_error *err) {
  out->count = 0;
  out->splits = NULL;
  std::string line(text);
  for (char &c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::vector<split_token> tok;
  struct split_reader r = {label, {}, names, taxa, err, 1};
  for (int t = 0; t < taxa; t++) r.taxon_of.emplace(names[t], t);
  struct token_cursor c = {&line, 0, 1};
  split_token t;
  int got;
  while ((got = next_token(&c, &t, label, err)) == 1) tok.push_back(t);
  int ok = got == 0;
  if (ok && tok.empty()) ok = io_fail(err, "%s: the split has no taxa on its first side", label);
  if (ok) ok = one_split(&r, tok.data(), tok.size(), 1, out);
  if (!ok) free_split_list(out);
  return ok;
}

void free_split_list(struct split_list *list) {
  for (int i = 0; i < list->count; i++) free(list->splits[i].taxa);
  free(list->splits);
  list->splits = NULL;
  list->count = 0;
}
