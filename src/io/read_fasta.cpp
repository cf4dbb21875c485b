/* FASTA, plain or gzip, read in one pass through a small buffer: a genome
 * of a few taxa is held only as its rows. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "io_internal.h"

/* Reads of a chunk at least twice zlib's buffer go straight into the
 * chunk, so that the buffers zlib keeps beside it stay small. */
enum { FASTA_CHUNK = 1 << 20, FASTA_BUFFER = 1 << 17 };

/* The longest '>' line kept: a name and a description, never a sequence. */
static const size_t HEADER_MAX = (size_t)1 << 20;
/* The most sites a row may hold: site numbers are ints. */
static const size_t SITES_MAX = 0x7fffffff;

/* The reader's place in the file and the row that grows. */
struct fasta_state {
  const char *path; /* as messages name it */
  enum name_rule names;
  struct alignment *aln;
  struct io_error *err;
  long line; /* from 1 */
  int at_line_start;
  int in_header;
  std::string header; /* the '>' line so far */
  size_t len, cap;    /* of the current row */
  size_t expected;    /* the first row's length: room for the others */
};

static int is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

/* The name of the '>' line: its first word, or with NAMES_WHOLE_LINE the
 * whole line without its blanks at both ends. */
static int start_taxon(struct fasta_state *st) {
  const std::string &h = st->header;
  size_t a = 0, b = h.size();
  while (a < b && is_blank(h[a])) a++;
  while (b > a && is_blank(h[b - 1])) b--;
  if (a == b)
    return io_fail(st->err, "%s: line %ld: a '>' line without a name", st->path, st->line);
  if (memchr(h.data(), '\0', h.size()))
    return io_fail(st->err, "%s: line %ld: the '>' line holds the byte 0x00", st->path, st->line);
  if (st->names == NAMES_FIRST_WORD) {
    size_t end = a;
    while (end < b && !is_blank(h[end])) end++;
    b = end;
  }
  if (!add_taxon(st->aln, h.data() + a, b - a, st->path, st->err)) return 0;
  st->len = 0;
  st->cap = 0;
  return 1;
}

static int grow_row(struct fasta_state *st) {
  const int t = st->aln->taxa - 1;
  size_t cap = st->cap ? 2 * st->cap : st->expected + 1;
  if (cap < 4096) cap = 4096;
  if (cap > SITES_MAX + 1) cap = SITES_MAX + 1;
  char *const row = (char *)realloc(st->aln->rows[t], cap);
  if (!row)
    return io_fail(st->err, "%s: out of memory for the sites of taxon '%s'", st->path,
                   st->aln->names[t]);
  st->aln->rows[t] = row;
  st->cap = cap;
  return 1;
}

/* Ends the current row: its terminator and no spare room.  The first row
 * sets the length of the others, so it must have sites. */
static int finish_row(struct fasta_state *st) {
  if (st->aln->taxa == 0) return 1;
  const int t = st->aln->taxa - 1;
  if (t == 0 && st->len == 0)
    return io_fail(st->err, "%s: taxon '%s' has no sites", st->path, st->aln->names[0]);
  if (st->cap) {
    char *const row = (char *)realloc(st->aln->rows[t], st->len + 1);
    if (row) st->aln->rows[t] = row;
    st->aln->rows[t][st->len] = '\0';
  }
  if (t == 0) st->expected = st->len;
  return 1;
}

/* A row may grow no longer than the first row, nor past the site cap:
 * checked as it grows, so that an endless row is never held. */
static int row_has_room(struct fasta_state *st) {
  const struct alignment *const aln = st->aln;
  if (st->len == SITES_MAX)
    return io_fail(st->err, "%s: taxon '%s' has more than %zu sites", st->path,
                   aln->names[aln->taxa - 1], SITES_MAX);
  if (aln->taxa > 1 && st->len == st->expected)
    return io_fail(st->err, "%s: taxon '%s' has more than %zu sites, but taxon '%s' has %zu",
                   st->path, aln->names[aln->taxa - 1], st->expected, aln->names[0], st->expected);
  return 1;
}

static int add_site(struct fasta_state *st, char c) {
  if (st->aln->taxa == 0)
    return io_fail(st->err, "%s: line %ld: sites before the first '>' line", st->path, st->line);
  if (c == '\0')
    return io_fail(st->err,
                   "%s: taxon '%s' holds the byte 0x00 at site %zu, which is not a base code",
                   st->path, st->aln->names[st->aln->taxa - 1], st->len + 1);
  if (!row_has_room(st)) return 0;
  if (st->len + 1 >= st->cap && !grow_row(st)) return 0;
  st->aln->rows[st->aln->taxa - 1][st->len++] = c;
  return 1;
}

static int fasta_char(struct fasta_state *st, char c) {
  if (st->in_header) {
    if (c != '\n') {
      if (st->header.size() == HEADER_MAX)
        return io_fail(st->err, "%s: line %ld: a '>' line longer than %zu bytes", st->path,
                       st->line, HEADER_MAX);
      st->header.push_back(c);
      return 1;
    }
    st->in_header = 0;
    st->at_line_start = 1;
    const int ok = start_taxon(st);
    st->line++;
    return ok;
  }
  if (c == '\n') {
    st->at_line_start = 1;
    st->line++;
    return 1;
  }
  if (st->at_line_start && c == '>') {
    st->in_header = 1;
    st->header.clear();
    return finish_row(st);
  }
  st->at_line_start = 0;
  if (is_blank(c)) return 1;
  return add_site(st, c);
}

/* The bytes from b on, at most n, that are sites as they stand: no line
 * end, blank or byte 0x00. */
static size_t site_run(const char *b, size_t n) {
  size_t i = 0;
  while (i < n && b[i] != '\n' && b[i] != '\0' && !is_blank(b[i])) i++;
  return i;
}

/* The run of n sites at b appended to the current row at once: 1, or 0
 * where the row has no room for all of them (the bytes then go one by
 * one, so that the message names the site), or -1 when memory runs out. */
static int add_sites(struct fasta_state *st, const char *b, size_t n) {
  if (st->len + n > SITES_MAX || (st->aln->taxa > 1 && st->len + n > st->expected)) return 0;
  while (st->len + n >= st->cap)
    if (!grow_row(st)) return -1;
  memcpy(st->aln->rows[st->aln->taxa - 1] + st->len, b, n);
  st->len += n;
  st->at_line_start = 0;
  return 1;
}

/* The sites of a line go in runs; every other byte, and a run that breaks
 * a rule, goes through fasta_char. */
static int fasta_bytes(struct fasta_state *st, const char *bytes, size_t n) {
  size_t i = 0;
  while (i < n) {
    const int sites = !st->in_header && st->aln->taxa > 0 && !(st->at_line_start && bytes[i] == '>');
    const size_t run = sites ? site_run(bytes + i, n - i) : 0;
    const int added = run > 0 ? add_sites(st, bytes + i, run) : 0;
    if (added < 0) return 0;
    if (added > 0) {
      i += run;
      continue;
    }
    if (!fasta_char(st, bytes[i])) return 0;
    i++;
  }
  return 1;
}

/* The last line may end without a line end. */
static int fasta_end(struct fasta_state *st) {
  if (st->in_header && !fasta_char(st, '\n')) return 0;
  return finish_row(st);
}

static int fasta_stream(gzFile in, struct fasta_state *st) {
  char *const buffer = (char *)malloc(FASTA_CHUNK);
  if (!buffer) return io_fail(st->err, "%s: out of memory for the read buffer", st->path);
  int got, ok = 1;
  while (ok && (got = gzread(in, buffer, FASTA_CHUNK)) > 0) ok = fasta_bytes(st, buffer, (size_t)got);
  free(buffer);
  if (ok) ok = input_end_ok(in, got, st->path, st->err);
  return ok && fasta_end(st);
}

int read_fasta(const char *path, enum name_rule names, struct alignment *aln,
               struct io_error *err) {
  gzFile in = open_input(path, err);
  if (!in) return 0;
  gzbuffer(in, FASTA_BUFFER);
  struct fasta_state st = {input_name(path), names, aln, err, 1, 1, 0, std::string(), 0, 0, 0};
  aln->format = "FASTA";
  const int ok = fasta_stream(in, &st);
  gzclose(in);
  return ok;
}

int read_fasta_text(const char *name, const std::string &text, enum name_rule names,
                    struct alignment *aln, struct io_error *err) {
  struct fasta_state st = {name, names, aln, err, 1, 1, 0, std::string(), 0, 0, 0};
  aln->format = "FASTA";
  return fasta_bytes(&st, text.data(), text.size()) && fasta_end(&st);
}
