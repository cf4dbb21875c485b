/* FASTA, plain or gzip, read in one pass through a small buffer: a genome
 * of a few taxa is held only as its rows. */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "io_internal.h"

enum { FASTA_CHUNK = 1 << 20 };

/* The reader's place in the file and the row that grows. */
struct fasta_state {
  const char *path;
  struct alignment *aln;
  struct io_error *err;
  long line; /* from 1 */
  int at_line_start;
  int in_header;
  std::string header; /* the '>' line so far */
  size_t len, cap;    /* of the current row */
  size_t expected;    /* the first row's length: room for the others */
};

/* The header without its blanks at both ends. */
static int start_taxon(struct fasta_state *st) {
  const std::string &h = st->header;
  size_t a = 0, b = h.size();
  while (a < b && isspace((unsigned char)h[a])) a++;
  while (b > a && isspace((unsigned char)h[b - 1])) b--;
  if (a == b)
    return io_fail(st->err, "%s: line %ld: a '>' line without a name", st->path, st->line);
  if (!add_taxon(st->aln, h.data() + a, b - a, st->path, st->err)) return 0;
  st->len = 0;
  st->cap = 0;
  return 1;
}

static int grow_row(struct fasta_state *st) {
  const int t = st->aln->taxa - 1;
  size_t cap = st->cap ? 2 * st->cap : st->expected + 1;
  if (cap < 4096) cap = 4096;
  char *const row = (char *)realloc(st->aln->rows[t], cap);
  if (!row)
    return io_fail(st->err, "%s: out of memory for the sites of taxon '%s'", st->path,
                   st->aln->names[t]);
  st->aln->rows[t] = row;
  st->cap = cap;
  return 1;
}

/* Ends the current row: its terminator and no spare room. */
static int finish_row(struct fasta_state *st) {
  if (st->aln->taxa == 0) return 1;
  const int t = st->aln->taxa - 1;
  if (st->cap) {
    char *const row = (char *)realloc(st->aln->rows[t], st->len + 1);
    if (row) st->aln->rows[t] = row;
    st->aln->rows[t][st->len] = '\0';
  }
  if (t == 0) st->expected = st->len;
  return 1;
}

static int add_site(struct fasta_state *st, char c) {
  if (st->aln->taxa == 0)
    return io_fail(st->err, "%s: line %ld: sites before the first '>' line", st->path, st->line);
  if (c == '\0')
    return io_fail(st->err,
                   "%s: taxon '%s' holds the byte 0x00 at site %zu, which is not a base code",
                   st->path, st->aln->names[st->aln->taxa - 1], st->len + 1);
  if (st->len + 1 >= st->cap && !grow_row(st)) return 0;
  st->aln->rows[st->aln->taxa - 1][st->len++] = c;
  return 1;
}

static int fasta_char(struct fasta_state *st, char c) {
  if (st->in_header) {
    if (c != '\n') {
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
  if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') return 1;
  return add_site(st, c);
}

static int fasta_chunks(gzFile in, struct fasta_state *st) {
  char *const buffer = (char *)malloc(FASTA_CHUNK);
  if (!buffer) return io_fail(st->err, "%s: out of memory for the read buffer", st->path);
  int got, ok = 1;
  while (ok && (got = gzread(in, buffer, FASTA_CHUNK)) > 0)
    for (int i = 0; ok && i < got; i++) ok = fasta_char(st, buffer[i]);
  free(buffer);
  if (ok && got < 0) {
    int code;
    return io_fail(st->err, "%s: cannot be read (%s)", st->path, gzerror(in, &code));
  }
  if (ok && st->in_header) ok = fasta_char(st, '\n');
  return ok && finish_row(st);
}

int read_fasta(const char *path, struct alignment *aln, struct io_error *err) {
  errno = 0;
  gzFile in = gzopen(path, "rb");
  if (!in) return io_fail(err, "%s: cannot be opened (%s)", path, strerror(errno ? errno : ENOMEM));
  gzbuffer(in, FASTA_CHUNK);
  struct fasta_state st = {path, aln, err, 1, 1, 0, std::string(), 0, 0, 0};
  aln->format = "FASTA";
  const int ok = fasta_chunks(in, &st);
  gzclose(in);
  return ok;
}
