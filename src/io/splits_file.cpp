/* Splits files: one split per line by names or numbers, or the classic
 * layout (a count, then a size and that many numbers per split). */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "io_internal.h"
#include "main_internal.h"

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
  int taxa;
  struct io_error *err;
  int one_text; /* a split given as text, not a file: no lines to name */
};

/* Where a fault lies: "PATH: line N" in a file, the label of a split text. */
static std::string place(const struct split_reader *r, long line) {
  return r->one_text ? std::string(r->path) : std::string(r->path) + ": line " + std::to_string(line);
}

static int is_separator(char c) { return isspace((unsigned char)c) || c == ','; }

/* A quoted word: doubled quotes stand for one. */
static int quoted_word(const std::string &text, size_t *at, long line, std::string *word,
                       const char *path, struct io_error *err) {
  const char q = text[*at];
  size_t i = *at + 1;
  for (;;) {
    if (i >= text.size() || text[i] == '\n')
      return io_fail(err, "%s: line %ld: a quote that is not closed", path, line);
    if (text[i] == q && i + 1 < text.size() && text[i + 1] == q) {
      word->push_back(q);
      i += 2;
    } else if (text[i] == q) {
      break;
    } else {
      word->push_back(text[i++]);
    }
  }
  *at = i + 1;
  return 1;
}

/* The words of the file: '#' starts a comment up to the end of its line. */
static int split_tokens(const std::string &text, std::vector<split_token> *out, const char *path,
                        struct io_error *err) {
  long line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      line++;
      i++;
    } else if (is_separator(c)) {
      i++;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') i++;
    } else if (c == '|') {
      out->push_back({"|", line, 0, 1});
      i++;
    } else if (c == '\'' || c == '"') {
      split_token t = {"", line, 1, 0};
      if (!quoted_word(text, &i, line, &t.text, path, err)) return 0;
      out->push_back(t);
    } else {
      size_t j = i;
      while (j < text.size() && !is_separator(text[j]) && text[j] != '|' && text[j] != '#') j++;
      out->push_back({text.substr(i, j - i), line, 0, 0});
      i = j;
    }
  }
  return 1;
}

static int plain_number(const split_token &t, int *value) {
  return !t.quoted && !t.bar && parse_count(t.text.c_str(), t.text.size(), value);
}

/* The classic layout: every word a number, the count alone on the first
 * line, and the splits that it announces using up the file exactly. */
static int classic_layout(const std::vector<split_token> &tok) {
  int count, k, v;
  if (tok.empty() || !plain_number(tok[0], &count) || count < 0) return 0;
  if (tok.size() > 1 && tok[1].line == tok[0].line) return 0;
  size_t at = 1;
  for (int s = 0; s < count; s++) {
    if (at >= tok.size() || !plain_number(tok[at], &k) || k < 0) return 0;
    at++;
    for (int j = 0; j < k; j++, at++)
      if (at >= tok.size() || !plain_number(tok[at], &v)) return 0;
  }
  return at == tok.size();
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
    return io_fail(r->err, "%s: '%s' is not a taxon of the alignment", place(r, t.line).c_str(),
                   t.text.c_str());
  }
  return 1;
}

/* Marks the taxa of one side with mark in side_of; a taxon listed twice
 * (on either side) is an error. */
static int mark_side(const struct split_reader *r, const split_token *tok, size_t count, char mark,
                     char *const *names, std::vector<char> *side_of, std::vector<int> *taxa) {
  for (size_t j = 0; j < count; j++) {
    int t = 0;
    if (!taxon_of(r, tok[j], &t)) return 0;
    if ((*side_of)[t])
      return io_fail(r->err, "%s: taxon '%s' is listed twice", place(r, tok[j].line).c_str(),
                     names[t]);
    (*side_of)[t] = mark;
    taxa->push_back(t);
  }
  return 1;
}

static int store_split(const std::vector<int> &taxa, struct split_list *out) {
  struct split *const grown =
      (struct split *)realloc(out->splits, (size_t)(out->count + 1) * sizeof *grown);
  if (!grown) return 0;
  out->splits = grown;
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
                     char *const *names, struct split_list *out) {
  size_t bar = 0;
  while (bar < count && !tok[bar].bar) bar++;
  std::vector<char> side_of((size_t)r->taxa, 0);
  std::vector<int> taxa;
  if (!mark_side(r, tok, bar, 'a', names, &side_of, &taxa)) return 0;
  if (taxa.empty())
    return io_fail(r->err, "%s: the split has no taxa on its first side", place(r, line).c_str());
  if ((int)taxa.size() == r->taxa)
    return io_fail(r->err, "%s: the split lists every taxon on one side", place(r, line).c_str());
  if (bar < count) {
    for (size_t j = bar + 1; j < count; j++)
      if (tok[j].bar)
        return io_fail(r->err, "%s: more than one '|' in the split", place(r, line).c_str());
    std::vector<int> other;
    if (!mark_side(r, tok + bar + 1, count - bar - 1, 'b', names, &side_of, &other)) return 0;
    for (int t = 0; t < r->taxa; t++)
      if (!side_of[t])
        return io_fail(r->err, "%s: taxon '%s' is on neither side of the split",
                       place(r, line).c_str(), names[t]);
  }
  if (!store_split(taxa, out))
    return io_fail(r->err, "%s: out of memory for the split of line %ld", r->path, line);
  return 1;
}

static int line_splits(const struct split_reader *r, const std::vector<split_token> &tok,
                       char *const *names, struct split_list *out) {
  for (size_t i = 0; i < tok.size();) {
    size_t j = i;
    while (j < tok.size() && tok[j].line == tok[i].line) j++;
    if (!one_split(r, &tok[i], j - i, tok[i].line, names, out)) return 0;
    i = j;
  }
  return 1;
}

/* The classic splits: a size and that many numbers each, across lines. */
static int classic_splits(const struct split_reader *r, const std::vector<split_token> &tok,
                          char *const *names, struct split_list *out) {
  int count, k;
  parse_count(tok[0].text.c_str(), tok[0].text.size(), &count);
  size_t at = 1;
  for (int s = 0; s < count; s++) {
    parse_count(tok[at].text.c_str(), tok[at].text.size(), &k);
    if (!one_split(r, tok.data() + at + 1, (size_t)k, tok[at].line, names, out)) return 0;
    at += 1 + (size_t)k;
  }
  return 1;
}

int read_splits_file(const char *path, char *const *names, int taxa, struct split_list *out,
                     struct io_error *err) {
  out->count = 0;
  out->splits = NULL;
  std::string text;
  std::vector<split_token> tok;
  struct split_reader r = {path, {}, taxa, err, 0};
  for (int t = 0; t < taxa; t++) r.taxon_of.emplace(names[t], t);
  int ok = read_whole_file(path, &text, err) && split_tokens(text, &tok, path, err);
  if (ok)
    ok = classic_layout(tok) ? classic_splits(&r, tok, names, out)
                             : line_splits(&r, tok, names, out);
  if (ok && out->count == 0) ok = io_fail(err, "%s: holds no splits", path);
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
  struct split_reader r = {label, {}, taxa, err, 1};
  for (int t = 0; t < taxa; t++) r.taxon_of.emplace(names[t], t);
  int ok = split_tokens(line, &tok, label, err);
  if (ok && tok.empty()) ok = io_fail(err, "%s: the split has no taxa on its first side", label);
  if (ok) ok = one_split(&r, tok.data(), tok.size(), 1, names, out);
  if (!ok) free_split_list(out);
  return ok;
}

void free_split_list(struct split_list *list) {
  for (int i = 0; i < list->count; i++) free(list->splits[i].taxa);
  free(list->splits);
  list->splits = NULL;
  list->count = 0;
}
