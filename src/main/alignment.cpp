/* The classic driver's infile: its header, its records and the full table of codes. */
#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "base_codes.h"
#include "flatrank.h"
#include "main_internal.h"

enum { NAME_SLOT = 11 /* a name slot: up to 10 characters and blanks */ };

static void header_error(struct token *tok, const char *message) {
  free(tok->text);
  printf("%s", message);
  exit(1);
}

void read_header(void) {
  struct token tok = {NULL, 0};
  int *const counts[2] = {&nseq, &nsite};
  for (int k = 0; k < 2; k++) {
    const long len = read_token(infile, &tok);
    if (len == TOKEN_NOMEM)
      header_error(&tok, " Can't allocate memory for the header of infile.  Exiting.\n");
    if (len == TOKEN_ERROR) {
      printf(" Can't read infile: %s.  Exiting.\n", strerror(errno));
      header_error(&tok, "");
    }
    if (len == TOKEN_EOF)
      header_error(&tok,
                   " The header of infile is missing: it must give the number of"
                   " sequences and the number of sites.  Exiting.\n");
    if (!parse_count(tok.text, (size_t)len, counts[k]))
      header_error(&tok,
                   " The header of infile must give the number of sequences and the"
                   " number of sites as two integers.  Exiting.\n");
  }
  free(tok.text);
  if (nseq < 1 || nsite < 1) {
    printf(
        " The header of infile announces %d sequences of %d sites; it needs at least"
        " 1 of each.  Exiting.\n",
        nseq, nsite);
    exit(1);
  }
}

/* count * size bytes, or null when that size does not exist. */
static void *alloc_cells(size_t count, size_t size) {
  return count > SIZE_MAX / size ? NULL : malloc(count * size);
}

/* Points the nseq rows of table at consecutive rows of width cells in block. */
static void point_rows(site_code **table, site_code *block, size_t width) {
  for (int i = 0; i < nseq; i++) table[i] = block + (size_t)i * width;
}

/* nseq rows of width codes each, in one block; returns 0, with the message
 * of the table (named by label), after a failure. */
static int alloc_table(site_code ***table, size_t width, const char *label) {
  *table = (site_code **)calloc((size_t)nseq, sizeof **table);
  if (!*table) {
    printf("     Can't memalloc %s.\n", label);
    return 0;
  }
  site_code *const block = (site_code *)alloc_cells((size_t)nseq, width);
  if (!block) {
    printf("     Can't memalloc %s[0].\n", label);
    return 0;
  }
  point_rows(*table, block, width);
  return 1;
}

int tables_fit(void) {
  const size_t full = (size_t)nsite + 1;
  const size_t work = (size_t)blocksize + 1;
  const size_t unique = (size_t)blocksize + 5;
  /* No allocation can be larger than PTRDIFF_MAX bytes. */
  const size_t per_row = full + work + unique;
  if ((size_t)nseq <= (size_t)PTRDIFF_MAX / sizeof(site_code) / per_row) return 1;
  printf(" The alignment of %d sequences and %d sites is too large to hold in memory.\n", nseq,
         nsite);
  return 0;
}

int MemAlloc(void) {
  if (!tables_fit()) return 0;
  const size_t full = (size_t)nsite + 1;
  return ppBase_full || alloc_table(&ppBase_full, full, "ppBase_full");
}

void transfer(char **sequences, site_code **table, int first, int length) {
  for (int i = 0; i < nseq; i++)
    code_row(sequences[i], length, i > 0 ? table[0] + first : NULL, table[i] + first);
}

enum { CHUNK = 1 << 16 };

/* infile in chunks, with the errno of a failed read. */
struct chunk_reader {
  FILE *fp;
  size_t pos, end;
  int error;
  unsigned char buf[CHUNK];
};

/* Whether bytes are waiting in the buffer; reads the next chunk when it is
 * empty. */
static int more_input(struct chunk_reader *r) {
  if (r->pos < r->end) return 1;
  errno = 0;
  r->pos = 0;
  r->end = fread(r->buf, 1, CHUNK, r->fp);
  if (r->end == 0 && ferror(r->fp) && !r->error) r->error = errno ? errno : EIO;
  return r->end > 0;
}

/* Skips white space; returns 0 at the end of the input. */
static int skip_space(struct chunk_reader *r) {
  while (more_input(r)) {
    while (r->pos < r->end && token_spaces.space[r->buf[r->pos]]) r->pos++;
    if (r->pos < r->end) return 1;
  }
  return 0;
}

/* The bytes of the current token that the buffer holds: moves past them
 * and returns how many there are (0 at the end of the token). */
static size_t token_span(struct chunk_reader *r, const unsigned char **bytes) {
  if (!more_input(r)) return 0;
  const size_t from = r->pos;
  while (r->pos < r->end && !token_spaces.space[r->buf[r->pos]]) r->pos++;
  *bytes = r->buf + from;
  return r->pos - from;
}

/* Storage that grows as the input shows what it holds, up to max bytes. */
struct growing {
  unsigned char *data;
  size_t cap, max;
};

/* Makes room for size bytes (size at most max); returns 0 when memory runs
 * out. */
static int make_room(struct growing *g, size_t size) {
  if (size <= g->cap) return 1;
  size_t cap = g->cap ? g->cap : 4096;
  while (cap < size) cap *= 2;
  if (cap > g->max) cap = g->max;
  unsigned char *const data = (unsigned char *)realloc(g->data, cap);
  if (!data) return 0;
  g->data = data;
  g->cap = cap;
  return 1;
}

/* The records of infile on their way into the name slots and the cells of
 * the full table (nseq rows of nsite + 1 codes). */
struct records {
  struct chunk_reader in;
  struct growing names, cells;
};

enum { READ_OK, READ_NOMEM, READ_BAD };

/* Length of the name in slot j: names hold no blanks. */
static int name_length(int j) {
  const char *const slot = psname + (size_t)j * NAME_SLOT;
  int n = 0;
  while (n < NAME_SLOT && slot[n] != ' ') n++;
  return n;
}

static void print_character(unsigned char c) {
  if (isprint(c))
    printf("'%c'", c);
  else
    printf("the byte 0x%02X", (unsigned int)c);
}

static int read_failed(const struct records *rec) {
  printf(" Can't read infile: %s.  Exiting.\n", strerror(rec->in.error));
  return READ_BAD;
}

/* Reads the name token of record j into its slot, the first ten bytes
 * kept and blanks behind them. */
static int read_name(struct records *rec, int j) {
  if (!make_room(&rec->names, (size_t)(j + 1) * NAME_SLOT)) return READ_NOMEM;
  psname = (char *)rec->names.data;
  char *const slot = psname + (size_t)j * NAME_SLOT;
  size_t len = 0;
  int nul = 0;
  const unsigned char *bytes;
  size_t n;
  do {
    n = token_span(&rec->in, &bytes);
    for (size_t i = 0; i < n; i++) {
      if (len + i < NAME_SLOT - 1) slot[len + i] = (char)bytes[i];
      nul |= bytes[i] == '\0';
    }
    len += n;
  } while (n > 0 && rec->in.pos == rec->in.end);
  if (rec->in.error) return read_failed(rec);
  const size_t kept = len < NAME_SLOT - 1 ? len : NAME_SLOT - 1;
  memset(slot + kept, ' ', NAME_SLOT - kept);
  if (!nul) return READ_OK;
  printf(" Sequence %d in infile holds the byte 0x00 in its name.  Exiting.\n", j + 1);
  return READ_BAD;
}

/* The first byte without a code in a sequence, at site (from 0), or site -1. */
struct bad_byte {
  long site;
  unsigned char byte;
};

/* Converts n bytes of sequence j into its row from site first on. */
static void convert_sites(struct records *rec, int j, size_t first, const unsigned char *bytes,
                          size_t n, struct bad_byte *bad) {
  const size_t width = (size_t)nsite + 1;
  site_code *const row = rec->cells.data + (size_t)j * width;
  const site_code *const row0 = rec->cells.data;
  for (size_t i = 0; i < n; i++) {
    const size_t s = first + i;
    unsigned char code = byte_codes.code[bytes[i]];
    if (code == CODE_DOT) code = j > 0 ? row0[s] : (unsigned char)CODE_NONE;
    if (code == CODE_NONE && bad->site < 0) {
      bad->site = (long)s;
      bad->byte = bytes[i];
    }
    row[s] = code;
  }
}

static int report_sequence(int j, long len, const struct bad_byte *bad) {
  const int nlen = name_length(j);
  const char *const name = psname + (size_t)j * NAME_SLOT;
  if (len != nsite) {
    printf(
        " Sequence %d (%.*s) in infile has %ld sites, but the header announces %d."
        "  Exiting.\n",
        j + 1, nlen, name, len, nsite);
    return READ_BAD;
  }
  if (bad->site < 0) return READ_OK;
  printf(" Sequence %d (%.*s) in infile holds ", j + 1, nlen, name);
  print_character(bad->byte);
  if (bad->byte == '.')
    printf(
        " at site %ld, but '.' copies the first sequence and can not appear in it."
        "  Exiting.\n",
        bad->site + 1);
  else
    printf(" at site %ld, which is not a base code.  Exiting.\n", bad->site + 1);
  return READ_BAD;
}

/* Reads the sequence token of record j into row j, converting as it goes;
 * a token longer than nsite is counted to its end. */
static int read_sites(struct records *rec, int j) {
  const size_t width = (size_t)nsite + 1;
  size_t len = 0;
  struct bad_byte bad = {-1, 0};
  const unsigned char *bytes;
  size_t n;
  do {
    n = token_span(&rec->in, &bytes);
    const size_t room = len < (size_t)nsite ? (size_t)nsite - len : 0;
    const size_t kept = n < room ? n : room;
    if (kept > 0) {
      if (!make_room(&rec->cells, (size_t)j * width + len + kept)) return READ_NOMEM;
      convert_sites(rec, j, len, bytes, kept, &bad);
    }
    len += n;
  } while (n > 0 && rec->in.pos == rec->in.end);
  if (rec->in.error) return read_failed(rec);
  return report_sequence(j, (long)len, &bad);
}

static int read_records(struct records *rec) {
  for (int j = 0; j < nseq; j++) {
    if (!skip_space(&rec->in)) {
      if (rec->in.error) return read_failed(rec);
      printf(" infile ends before sequence %d of %d.  Exiting.\n", j + 1, nseq);
      return READ_BAD;
    }
    int status = read_name(rec, j);
    if (status != READ_OK) return status;
    if (!skip_space(&rec->in)) {
      if (rec->in.error) return read_failed(rec);
      printf(" infile ends before the sites of sequence %d (%.*s).  Exiting.\n", j + 1,
             name_length(j), psname + (size_t)j * NAME_SLOT);
      return READ_BAD;
    }
    status = read_sites(rec, j);
    if (status != READ_OK) return status;
  }
  return READ_OK;
}

/* Whether infile is a regular file that holds at least nseq x nsite bytes
 * after its header: only then is a table of that size made before the
 * records have shown it; a shorter file, which must fail as it is read, and
 * a pipe grow the table as the records come. */
static int infile_holds_cells(void) {
  struct stat st;
  if (fstat(fileno(infile), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const long here = ftell(infile);
  const long long left = (long long)st.st_size - (here > 0 ? here : 0);
  return left >= (long long)nseq * (long long)nsite;
}

static void free_table(site_code ***table) {
  if (!*table) return;
  free((*table)[0]);
  free(*table);
  *table = NULL;
}

/* The full table on the cells read, row pointers made last. */
static int make_full_table(struct records *rec) {
  const size_t width = (size_t)nsite + 1;
  if (!make_room(&rec->cells, (size_t)nseq * width)) return 0;
  free_table(&ppBase_full);
  ppBase_full = (site_code **)calloc((size_t)nseq, sizeof *ppBase_full);
  if (!ppBase_full) return 0;
  point_rows(ppBase_full, rec->cells.data, width);
  rec->cells.data = NULL;
  return 1;
}

char *getSequenceData(void) {
  const int in_one_piece = infile_holds_cells();
  struct records *const rec = (struct records *)calloc(1, sizeof *rec);
  if (!rec) return NULL;
  rec->in.fp = infile;
  rec->names.max = (size_t)nseq * NAME_SLOT;
  rec->cells.max = (size_t)nseq * ((size_t)nsite + 1);
  int status = in_one_piece && !make_room(&rec->cells, rec->cells.max) ? READ_NOMEM : READ_OK;
  if (status == READ_OK) status = read_records(rec);
  if (status == READ_OK && !make_full_table(rec)) status = READ_NOMEM;
  free(rec->cells.data);
  if (status != READ_OK) {
    free(rec->names.data);
    psname = NULL;
  }
  free(rec);
  if (status == READ_BAD) exit(1);
  if (status == READ_NOMEM) return NULL;
  fclose(infile);
  infile = NULL;
  return psname;
}

struct site_table alignment_table(void) {
  const struct site_table t = {nseq, nsite, ppBase_full};
  return t;
}

void free_tables(void) { free_table(&ppBase_full); }

void free_Memory(void) {
  free(split_taxa);
  split_taxa = NULL;
  free_tables();
  free(psname);
  psname = NULL;
}
