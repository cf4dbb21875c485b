/* PHYLIP, sequential or interleaved, with relaxed names (a word) or strict
 * ones (ten characters that may touch the sequence).  Each layout is first
 * measured without holding anything, and the rows are built only for the
 * one whose every taxon has the header's number of sites: nothing is
 * sized from the header before the data have shown it. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base_codes.h"
#include "io_internal.h"
#include "tokens.h"

enum { STRICT_NAME = 10 };

struct phylip_header {
  int taxa, sites;
  size_t body;          /* where the line after the counts begins */
  long body_line;       /* its number, from 1 */
  int interleaved_only; /* "I" after the counts */
  int sequential_only;  /* "S" after the counts */
};

/* A layout that the file may be written in. */
struct phylip_layout {
  int interleaved; /* else sequential */
  int strict;      /* else relaxed names */
};

/* Interleaved before sequential: a file of one line per taxon reads the
 * same both ways.  Relaxed names before strict ones. */
static const struct phylip_layout phylip_layouts[] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};

/* What reading the file in one layout found. */
struct phylip_outcome {
  int sites_right; /* every taxon has the header's sites and nothing is left over */
  int codes_valid; /* and every site is a base code */
  long score;      /* taxa read right before the reading broke; -1 when the
                      file's shape does not fit the layout at all */
  struct io_error err;
};

/* One reading: the header, the layout, and the rows when they are built. */
struct phylip_reading {
  const char *path;
  const std::string *text;
  const struct phylip_header *h;
  struct phylip_layout layout;
  struct alignment *store; /* null while measuring */
  std::vector<long> count; /* sites of each taxon so far */
  std::vector<std::string> names;
  std::vector<long> name_line;
  struct phylip_outcome *out;
};

static int is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

/* A site character: a base code, or '.' for the first taxon's. */
static int is_code(char c) { return base_code(c) >= 0 || c == '.'; }

/* Where a walk over the lines is: the line that begins at `at` has number
 * `line`. */
struct line_cursor {
  size_t at;
  long line;
};

/* A line holding more than blanks: [begin, end) of the text. */
struct text_line {
  size_t begin, end;
  long number;
};

static int next_line(const std::string &text, struct line_cursor *c, struct text_line *l) {
  while (c->at < text.size()) {
    const size_t b = c->at;
    const size_t nl = text.find('\n', b);
    const size_t e = nl == std::string::npos ? text.size() : nl;
    c->at = nl == std::string::npos ? text.size() : nl + 1;
    const long number = c->line++;
    size_t k = b;
    while (k < e && is_blank(text[k])) k++;
    if (k < e) {
      *l = {b, e, number};
      return 1;
    }
  }
  return 0;
}

/* The counts: two whole numbers, then optionally I or S, alone on the
 * first line that is not blank. */
static int read_header(const char *path, const std::string &text, struct phylip_header *h,
                       struct io_error *err) {
  struct line_cursor c = {0, 1};
  struct text_line l;
  if (!next_line(text, &c, &l)) return io_fail(err, "%s: the file is empty", path);
  std::vector<std::string> words;
  for (size_t i = l.begin; i < l.end;) {
    while (i < l.end && is_blank(text[i])) i++;
    size_t j = i;
    while (j < l.end && !is_blank(text[j])) j++;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  memset(h, 0, sizeof *h);
  const int counted = words.size() >= 2 && words.size() <= 3 &&
                      parse_count(words[0].data(), words[0].size(), &h->taxa) &&
                      parse_count(words[1].data(), words[1].size(), &h->sites);
  const std::string option = words.size() == 3 ? words[2] : "";
  h->interleaved_only = option == "I" || option == "i";
  h->sequential_only = option == "S" || option == "s";
  if (!counted || (!option.empty() && !h->interleaved_only && !h->sequential_only))
    return io_fail(err,
                   "%s: line %ld: the first line must give the number of taxa and the number of "
                   "sites (then at most I or S)",
                   path, l.number);
  if (h->taxa < 1 || h->sites < 1)
    return io_fail(err,
                   "%s: line %ld: the header gives %d taxa of %d sites; it needs at least 1 of "
                   "each",
                   path, l.number, h->taxa, h->sites);
  h->body = c.at;
  h->body_line = c.line;
  return 1;
}

static int phylip_fail(struct phylip_reading *r, long score, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* Records why the reading broke, and how far it got. */
static int phylip_fail(struct phylip_reading *r, long score, const char *format, ...) {
  char what[IO_MESSAGE_MAX];
  va_list args;
  va_start(args, format);
  vsnprintf(what, sizeof what, format, args);
  va_end(args);
  io_fail(&r->out->err, "%s: %s", r->path, what);
  r->out->score = score;
  return 0;
}

/* Takes taxon t's name from the start of its first line; returns where its
 * sites begin. */
static size_t take_name(struct phylip_reading *r, int t, const struct text_line *l) {
  const std::string &s = *r->text;
  size_t b = l->begin, name_end;
  if (r->layout.strict) {
    name_end = l->end - b > STRICT_NAME ? b + STRICT_NAME : l->end;
    while (b < name_end && is_blank(s[b])) b++;
  } else {
    while (b < l->end && is_blank(s[b])) b++;
    name_end = b;
    while (name_end < l->end && !is_blank(s[name_end])) name_end++;
  }
  size_t last = name_end;
  while (last > b && is_blank(s[last - 1])) last--;
  r->names[(size_t)t].assign(s, b, last - b);
  r->name_line[(size_t)t] = l->number;
  return name_end;
}

/* Adds the sites of [b, e) to taxon t: counted, checked, and stored when
 * the rows are built (their room was measured first). */
static void add_sites(struct phylip_reading *r, int t, size_t b, size_t e) {
  const std::string &s = *r->text;
  long n = r->count[(size_t)t];
  char *const row = r->store ? r->store->rows[t] : NULL;
  for (size_t i = b; i < e; i++) {
    const char c = s[i];
    if (is_blank(c)) continue;
    if (!is_code(c)) r->out->codes_valid = 0;
    if (row && n < r->h->sites) row[n] = c;
    n++;
  }
  r->count[(size_t)t] = n;
}

static long taxa_right(const struct phylip_reading *r) {
  long right = 0;
  for (const long n : r->count) right += n == r->h->sites;
  return right;
}

/* Every taxon's first line in the first block, then its lines in turn. */
static int read_interleaved(struct phylip_reading *r) {
  const int taxa = r->h->taxa;
  struct line_cursor c = {r->h->body, r->h->body_line};
  struct text_line l;
  long lines = 0, block_line = 0;
  while (next_line(*r->text, &c, &l)) {
    const int t = (int)(lines % taxa);
    if (t == 0) block_line = l.number;
    add_sites(r, t, lines < taxa ? take_name(r, t, &l) : l.begin, l.end);
    lines++;
  }
  if (lines % taxa)
    return phylip_fail(r, -1, "line %ld: a block of %ld lines, but the header gives %d taxa",
                       block_line, lines % taxa, taxa);
  for (int t = 0; t < taxa; t++)
    if (r->count[(size_t)t] != r->h->sites)
      return phylip_fail(r, taxa_right(r),
                         "line %ld: taxon '%s' has %ld sites, but the header gives %d",
                         r->name_line[(size_t)t], r->names[(size_t)t].c_str(),
                         r->count[(size_t)t], r->h->sites);
  return 1;
}

/* Each taxon's name, then its sites over as many lines as they take. */
static int read_sequential(struct phylip_reading *r) {
  const int taxa = r->h->taxa, sites = r->h->sites;
  struct line_cursor c = {r->h->body, r->h->body_line};
  struct text_line l;
  int t = 0, named = 0;
  while (next_line(*r->text, &c, &l)) {
    if (t == taxa)
      return phylip_fail(r, taxa, "line %ld: the file goes on after the header's %d taxa",
                         l.number, taxa);
    add_sites(r, t, named ? l.begin : take_name(r, t, &l), l.end);
    named = 1;
    const long n = r->count[(size_t)t];
    if (n > sites)
      return phylip_fail(r, t, "line %ld: taxon '%s' has more than the header's %d sites",
                         l.number, r->names[(size_t)t].c_str(), sites);
    if (n == sites) {
      t++;
      named = 0;
    }
  }
  if (named)
    return phylip_fail(r, t, "line %ld: taxon '%s' has %ld sites, but the header gives %d",
                       r->name_line[(size_t)t], r->names[(size_t)t].c_str(), r->count[(size_t)t],
                       sites);
  if (t < taxa)
    return phylip_fail(r, t, "the header gives %d taxa, but the file ends after %d of them", taxa,
                       t);
  return 1;
}

static int read_layout(struct phylip_reading *r) {
  r->count.assign((size_t)r->h->taxa, 0);
  r->names.assign((size_t)r->h->taxa, std::string());
  r->name_line.assign((size_t)r->h->taxa, 0);
  r->out->codes_valid = 1;
  r->out->score = r->h->taxa;
  r->out->sites_right = r->layout.interleaved ? read_interleaved(r) : read_sequential(r);
  return r->out->sites_right;
}

/* A reading keeps a count per taxon: the header's taxa must first be shown
 * to have a line each. */
static int enough_lines(const char *path, const std::string &text, const struct phylip_header *h,
                        struct io_error *err) {
  struct line_cursor c = {h->body, h->body_line};
  struct text_line l;
  long lines = 0;
  while (lines < h->taxa && next_line(text, &c, &l)) lines++;
  if (lines < h->taxa)
    return io_fail(err, "%s: the header gives %d taxa, but the file ends after %ld of them", path,
                   h->taxa, lines);
  return 1;
}

static int layout_allowed(const struct phylip_layout &l, const struct phylip_header *h) {
  return l.interleaved ? !h->sequential_only : !h->interleaved_only;
}

/* The first layout whose sites are right and all base codes, else the
 * first whose sites are right (its codes are then reported as FASTA's
 * are), with its names; else 0, *err telling what the reading that got
 * furthest found. */
static int choose_layout(const char *path, const std::string &text, const struct phylip_header *h,
                         struct phylip_layout *chosen, std::vector<std::string> *names,
                         struct io_error *err) {
  const int n = (int)(sizeof phylip_layouts / sizeof phylip_layouts[0]);
  int fitting = -1;
  struct phylip_outcome best = {0, 0, -2, {""}};
  for (int k = 0; k < n; k++) {
    if (!layout_allowed(phylip_layouts[k], h)) continue;
    struct phylip_outcome outcome;
    struct phylip_reading r = {path, &text, h, phylip_layouts[k], NULL, {}, {}, {}, &outcome};
    const int right = read_layout(&r);
    if (right && (outcome.codes_valid || fitting < 0)) {
      fitting = k;
      *chosen = phylip_layouts[k];
      names->swap(r.names);
      if (outcome.codes_valid) return 1;
    }
    if (!right && outcome.score > best.score) best = outcome;
  }
  if (fitting < 0) *err = best.err;
  return fitting >= 0;
}

/* The rows of the chosen layout, each of the header's sites, which the
 * measuring showed every taxon to have. */
static int build_rows(const char *path, const std::string &text, const struct phylip_header *h,
                      const struct phylip_layout &layout, const std::vector<std::string> &names,
                      struct alignment *aln, struct io_error *err) {
  for (int t = 0; t < h->taxa; t++) {
    if (!add_taxon(aln, names[(size_t)t].data(), names[(size_t)t].size(), path, err)) return 0;
    char *const row = (char *)realloc(aln->rows[t], (size_t)h->sites + 1);
    if (!row)
      return io_fail(err, "%s: out of memory for the sites of taxon '%s'", path, aln->names[t]);
    row[h->sites] = '\0';
    aln->rows[t] = row;
  }
  struct phylip_outcome outcome;
  struct phylip_reading r = {path, &text, h, layout, aln, {}, {}, {}, &outcome};
  return read_layout(&r);
}

int read_phylip(const char *path, const std::string &text, struct alignment *aln,
                struct io_error *err) {
  struct phylip_header h;
  struct phylip_layout layout;
  std::vector<std::string> names;
  aln->format = "PHYLIP";
  return read_header(path, text, &h, err) && enough_lines(path, text, &h, err) &&
         choose_layout(path, text, &h, &layout, &names, err) &&
         build_rows(path, text, &h, layout, names, aln, err);
}
