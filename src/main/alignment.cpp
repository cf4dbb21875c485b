#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "flatrank.h"
#include "main_internal.h"

enum {
  NAME_SLOT = 11, /* a name slot: up to 10 characters and blanks */
  CODE_T = 3,
  CODE_UNDETERMINED = 15
};

/* The letter of code c is at position c. */
static const char base_letters[] = "AGCT-MRWSYKBDHVN";

/* The working table as MemAlloc made it: the whole-alignment run points
 * ppBase at the full table, and this one must still be released. */
static int **working_table;

int base_code(char c) {
  const int u = toupper((unsigned char)c);
  if (u == 'U') return CODE_T;
  if (u == '?') return CODE_UNDETERMINED;
  const char *const p = u ? strchr(base_letters, u) : NULL;
  return p ? (int)(p - base_letters) : -1;
}

long read_token(FILE *fp, struct token *tok) {
  int c;
  do c = getc(fp);
  while (c != EOF && isspace(c));
  if (c == EOF) return TOKEN_EOF;
  size_t len = 0;
  for (; c != EOF && !isspace(c); c = getc(fp)) {
    if (len + 1 >= tok->cap) {
      const size_t cap = tok->cap ? 2 * tok->cap : 64;
      char *const text = (char *)realloc(tok->text, cap);
      if (!text) return TOKEN_NOMEM;
      tok->text = text;
      tok->cap = cap;
    }
    tok->text[len++] = (char)c;
  }
  tok->text[len] = '\0';
  return (long)len;
}

int parse_count(const char *text, int *value) {
  char *end;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (end == text || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
  *value = (int)v;
  return 1;
}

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
    if (len == TOKEN_EOF)
      header_error(&tok,
                   " The header of infile is missing: it must give the number of"
                   " sequences and the number of sites.  Exiting.\n");
    if (!parse_count(tok.text, counts[k]))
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

/* nseq rows of width codes each; returns 0, with the message of the table
 * (named by label), after a failure. */
static int alloc_table(int ***table, size_t width, const char *label) {
  *table = (int **)calloc((size_t)nseq, sizeof **table);
  if (!*table) {
    printf("     Can't memalloc %s.\n", label);
    return 0;
  }
  for (int i = 0; i < nseq; i++) {
    (*table)[i] = (int *)alloc_cells(width, sizeof(int));
    if (!(*table)[i]) {
      printf("     Can't memalloc %s[%d].\n", label, i);
      return 0;
    }
  }
  return 1;
}

/* Whether the cells of all tables can be counted in a size at all. */
static int tables_fit(size_t full, size_t work, size_t unique) {
  const size_t per_row = full + work + unique;
  return (size_t)nseq <= SIZE_MAX / sizeof(int) / per_row;
}

int MemAlloc(void) {
  const size_t full = (size_t)nsite + 1;
  const size_t work = (size_t)blocksize + 1;
  const size_t unique = (size_t)blocksize + 5;
  if (!tables_fit(full, work, unique)) {
    printf(" The alignment of %d sequences and %d sites is too large to hold in memory.\n", nseq,
           nsite);
    return 0;
  }
  if (!alloc_table(&ppBase_full, full, "ppBase_full")) return 0;
  if (!alloc_table(&ppBase, work, "ppBase")) return 0;
  working_table = ppBase;
  if (!alloc_table(&ppBase_unique, unique, "ppBase_unique")) return 0;
  site_counter = (int *)alloc_cells(work, sizeof(int));
  if (!site_counter) {
    printf("     Can't memalloc site_counter.\n");
    return 0;
  }
  return 1;
}

void transfer(char **sequences, int **table, int first, int length) {
  for (int i = 0; i < nseq; i++) {
    for (int j = 0; j < length; j++) {
      const char c = sequences[i][j];
      const int code = (c == '.' && i > 0) ? table[0][first + j] : base_code(c);
      /* getSequenceData rejects every other character; a cell never
       * stays without a code. */
      table[i][first + j] = code < 0 ? CODE_UNDETERMINED : code;
    }
  }
}

/* Length of the name in slot j: names hold no blanks. */
static int name_length(int j) {
  const char *const slot = psname + (size_t)j * NAME_SLOT;
  int n = 0;
  while (n < NAME_SLOT && slot[n] != ' ') n++;
  return n;
}

static void store_name(int j, const char *name, long len) {
  char *const slot = psname + (size_t)j * NAME_SLOT;
  const size_t kept = len < NAME_SLOT - 1 ? (size_t)len : NAME_SLOT - 1;
  memcpy(slot, name, kept);
  memset(slot + kept, ' ', NAME_SLOT - kept);
}

static void print_character(char c) {
  if (isprint((unsigned char)c))
    printf("'%c'", c);
  else
    printf("the byte 0x%02X", (unsigned int)(unsigned char)c);
}

/* Site (from 0) of the first character of sequence j without a code, or
 * -1 when every character has one. */
static long first_bad_site(const char *seq, int j) {
  for (long s = 0; s < nsite; s++)
    if (base_code(seq[s]) < 0 && !(seq[s] == '.' && j > 0)) return s;
  return -1;
}

/* Checks the sequence token of record j; prints why it is rejected and
 * returns 0, or returns 1. */
static int sequence_ok(int j, const char *seq, long len) {
  const int nlen = name_length(j);
  const char *const name = psname + (size_t)j * NAME_SLOT;
  if (len != nsite) {
    printf(
        " Sequence %d (%.*s) in infile has %ld sites, but the header announces %d."
        "  Exiting.\n",
        j + 1, nlen, name, len, nsite);
    return 0;
  }
  const long s = first_bad_site(seq, j);
  if (s < 0) return 1;
  printf(" Sequence %d (%.*s) in infile holds ", j + 1, nlen, name);
  print_character(seq[s]);
  if (seq[s] == '.')
    printf(
        " at site %ld, but '.' copies the first sequence and can not appear in it."
        "  Exiting.\n",
        s + 1);
  else
    printf(" at site %ld, which is not a base code.  Exiting.\n", s + 1);
  return 0;
}

enum { READ_OK, READ_NOMEM, READ_BAD };

/* Reads the nseq records into the name slots and the sequence buffers. */
static int read_records(char **seqs, struct token *tok) {
  for (int j = 0; j < nseq; j++) {
    long len = read_token(infile, tok);
    if (len == TOKEN_NOMEM) return READ_NOMEM;
    if (len == TOKEN_EOF) {
      printf(" infile ends before sequence %d of %d.  Exiting.\n", j + 1, nseq);
      return READ_BAD;
    }
    store_name(j, tok->text, len);
    len = read_token(infile, tok);
    if (len == TOKEN_NOMEM) return READ_NOMEM;
    if (len == TOKEN_EOF) {
      printf(" infile ends before the sites of sequence %d (%.*s).  Exiting.\n", j + 1,
             name_length(j), psname + (size_t)j * NAME_SLOT);
      return READ_BAD;
    }
    if (!sequence_ok(j, tok->text, len)) return READ_BAD;
    memcpy(seqs[j], tok->text, (size_t)nsite + 1);
  }
  return READ_OK;
}

static void free_buffers(char **seqs) {
  for (int j = 0; j < nseq; j++) free(seqs[j]);
  free(seqs);
}

static char **alloc_buffers(void) {
  char **const seqs = (char **)calloc((size_t)nseq, sizeof *seqs);
  if (!seqs) return NULL;
  for (int j = 0; j < nseq; j++) {
    seqs[j] = (char *)alloc_cells((size_t)nsite + 1, 1);
    if (!seqs[j]) {
      free_buffers(seqs);
      return NULL;
    }
  }
  return seqs;
}

char *getSequenceData(void) {
  char **const seqs = alloc_buffers();
  if (!seqs) return NULL;
  psname = (char *)alloc_cells((size_t)nseq, NAME_SLOT);
  if (!psname) {
    free_buffers(seqs);
    return NULL;
  }
  struct token tok = {NULL, 0};
  const int status = read_records(seqs, &tok);
  free(tok.text);
  if (status == READ_OK) transfer(seqs, ppBase_full, 0, nsite);
  free_buffers(seqs);
  if (status == READ_BAD) exit(1);
  if (status == READ_NOMEM) return NULL;
  fclose(infile);
  infile = NULL;
  return psname;
}

static void free_table(int ***table) {
  if (!*table) return;
  for (int i = 0; i < nseq; i++) free((*table)[i]);
  free(*table);
  *table = NULL;
}

void free_Memory(void) {
  free(split_taxa);
  split_taxa = NULL;
  free_table(&ppBase_full);
  free_table(&working_table);
  ppBase = NULL;
  free_table(&ppBase_unique);
  free(psname);
  psname = NULL;
  free(site_counter);
  site_counter = NULL;
}
