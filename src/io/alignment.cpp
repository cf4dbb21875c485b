/* The alignment record: recognising the format, the shared checks, release. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <zlib.h>

#include <string>
#include <new>
#include <unordered_map>

#include "base_codes.h"
#include "io_internal.h"

enum format_kind { KIND_FASTA, KIND_PHYLIP, KIND_NEXUS };

static const size_t START_BYTES = 16;

/* The format from the first characters past white space. */
static int kind_of_start(const char *name, const char *start, size_t kept, enum format_kind *kind,
                         struct io_error *err) {
  if (kept == 0) return io_fail(err, "%s: the file is empty", name);
  if (start[0] == '>') {
    *kind = KIND_FASTA;
  } else if (kept >= 6 && strncasecmp(start, "#NEXUS", 6) == 0) {
    *kind = KIND_NEXUS;
  } else if (isdigit((unsigned char)start[0])) {
    *kind = KIND_PHYLIP;
  } else {
    return io_fail(err,
                   "%s: not an alignment in FASTA ('>' first), PHYLIP (counts first) or"
                   " NEXUS ('#NEXUS' first)",
                   name);
  }
  return 1;
}

/* The format of a file that can be read again: its first characters,
 * decompressed, read on their own. */
static int recognise_file(const char *path, enum format_kind *kind, struct io_error *err) {
  gzFile in = open_input(path, err);
  if (!in) return 0;
  char start[START_BYTES];
  size_t kept = 0;
  int c;
  while (kept < sizeof start && (c = gzgetc(in)) >= 0)
    if (kept > 0 || !isspace(c)) start[kept++] = (char)c;
  const int read = input_end_ok(in, 0, path, err);
  gzclose(in);
  return read && kind_of_start(path, start, kept, kind, err);
}

static int recognise_text(const char *name, const std::string &text, enum format_kind *kind,
                          struct io_error *err) {
  size_t from = 0;
  while (from < text.size() && isspace((unsigned char)text[from])) from++;
  const size_t kept = text.size() - from < START_BYTES ? text.size() - from : START_BYTES;
  return kind_of_start(name, text.data() + from, kept, kind, err);
}

static int read_text_by_kind(const char *name, const std::string &text, enum format_kind kind,
                             enum name_rule names, struct alignment *aln, struct io_error *err) {
  if (kind == KIND_FASTA) return read_fasta_text(name, text, names, aln, err);
  return kind == KIND_NEXUS ? read_nexus(name, text, aln, err) : read_phylip(name, text, aln, err);
}

/* A file that can be read twice: FASTA streams, the others are held. */
static int read_file(const char *path, enum name_rule names, struct alignment *aln,
                     struct io_error *err) {
  enum format_kind kind = KIND_FASTA;
  if (!recognise_file(path, &kind, err)) return 0;
  if (kind == KIND_FASTA) return read_fasta(path, names, aln, err);
  std::string text;
  return read_whole_file(path, TEXT_LIMIT_NONE, &text, err) &&
         read_text_by_kind(path, text, kind, names, aln, err);
}

/* Standard input or a pipe: read once, whole, then recognised. */
static int read_once(const char *path, enum name_rule names, struct alignment *aln,
                     struct io_error *err) {
  std::string text;
  enum format_kind kind = KIND_FASTA;
  const char *const name = input_name(path);
  return read_whole_file(path, TEXT_LIMIT_NONE, &text, err) &&
         recognise_text(name, text, &kind, err) &&
         read_text_by_kind(name, text, kind, names, aln, err);
}

int read_alignment_file(const char *path, enum name_rule names, struct alignment *aln,
                        struct io_error *err) {
  memset(aln, 0, sizeof *aln);
  int ok;
  try {
    ok = input_read_once(path) ? read_once(path, names, aln, err)
                               : read_file(path, names, aln, err);
    ok = ok && check_alignment(input_name(path), aln, err);
  } catch (const std::bad_alloc &) {
    ok = io_fail(err, "%s: out of memory while reading the alignment", input_name(path));
  }
  if (!ok) free_alignment(aln);
  return ok;
}

int add_taxon(struct alignment *aln, const char *name, size_t len, const char *path,
              struct io_error *err) {
  const int n = aln->taxa;
  char **const names = (char **)realloc(aln->names, (size_t)(n + 1) * sizeof *names);
  if (names) aln->names = names;
  char **const rows = (char **)realloc(aln->rows, (size_t)(n + 1) * sizeof *rows);
  if (rows) aln->rows = rows;
  char *const copy = (char *)malloc(len + 1);
  char *const row = (char *)calloc(1, 1);
  if (!names || !rows || !copy || !row) {
    free(copy);
    free(row);
    return io_fail(err, "%s: out of memory for taxon %d", path, n + 1);
  }
  memcpy(copy, name, len);
  copy[len] = '\0';
  aln->names[n] = copy;
  aln->rows[n] = row;
  aln->taxa = n + 1;
  return 1;
}

static int names_unique(const char *path, const struct alignment *aln, struct io_error *err) {
  std::unordered_map<std::string, int> seen;
  for (int i = 0; i < aln->taxa; i++) {
    const auto found = seen.emplace(aln->names[i], i);
    if (!found.second)
      return io_fail(err, "%s: taxon '%s' appears twice (taxa %d and %d)", path, aln->names[i],
                     found.first->second + 1, i + 1);
  }
  return 1;
}

/* Tables are tab-separated, one row a line: a name may hold no control
 * byte. */
static int names_printable(const char *path, const struct alignment *aln, struct io_error *err) {
  for (int i = 0; i < aln->taxa; i++)
    for (const char *c = aln->names[i]; *c; c++)
      if ((unsigned char)*c < 0x20 || *c == 0x7f)
        return io_fail(err,
                       "%s: the name of taxon %d holds the control byte 0x%02X after '%.*s', "
                       "which the output tables cannot hold",
                       path, i + 1, (unsigned char)*c, (int)(c - aln->names[i]), aln->names[i]);
  return 1;
}

static int lengths_equal(const char *path, const struct alignment *aln, struct io_error *err) {
  const size_t first = strlen(aln->rows[0]);
  if (first == 0) return io_fail(err, "%s: taxon '%s' has no sites", path, aln->names[0]);
  if (first > (size_t)0x7fffffff)
    return io_fail(err, "%s: taxon '%s' has more sites than can be counted", path, aln->names[0]);
  for (int i = 1; i < aln->taxa; i++) {
    const size_t len = strlen(aln->rows[i]);
    if (len != first)
      return io_fail(err, "%s: taxon '%s' has %zu sites, but taxon '%s' has %zu", path,
                     aln->names[i], len, aln->names[0], first);
  }
  return 1;
}

/* Which bytes are alignment characters; '.' only after the first taxon. */
static void code_table(unsigned char *valid) {
  for (int c = 0; c < 256; c++) valid[c] = base_code((char)c) >= 0;
}

static int characters_coded(const char *path, const struct alignment *aln, struct io_error *err) {
  unsigned char valid[256];
  code_table(valid);
  for (int i = 0; i < aln->taxa; i++) {
    const unsigned char *const row = (const unsigned char *)aln->rows[i];
    for (long s = 0; s < aln->sites; s++) {
      if (valid[row[s]] || (row[s] == '.' && i > 0)) continue;
      if (row[s] == '.')
        return io_fail(err,
                       "%s: taxon '%s' holds '.' at site %ld, but '.' copies the first taxon"
                       " and can not appear in it",
                       path, aln->names[i], s + 1);
      if (isprint(row[s]))
        return io_fail(err, "%s: taxon '%s' holds '%c' at site %ld, which is not a base code", path,
                       aln->names[i], row[s], s + 1);
      return io_fail(err,
                     "%s: taxon '%s' holds the byte 0x%02X at site %ld, which is not a base code",
                     path, aln->names[i], row[s], s + 1);
    }
  }
  return 1;
}

int check_alignment(const char *path, struct alignment *aln, struct io_error *err) {
  if (aln->taxa == 0) return io_fail(err, "%s: the file holds no taxa", path);
  if (!names_printable(path, aln, err) || !names_unique(path, aln, err) ||
      !lengths_equal(path, aln, err))
    return 0;
  aln->sites = (int)strlen(aln->rows[0]);
  return characters_coded(path, aln, err);
}

int make_alignment(const char *label, int taxa, const char *const *names, const char *const *rows,
                   struct alignment *aln, struct io_error *err) {
  memset(aln, 0, sizeof *aln);
  aln->format = "sequences";
  int ok = 1;
  for (int t = 0; ok && t < taxa; t++) {
    ok = add_taxon(aln, names[t], strlen(names[t]), label, err);
    if (!ok) break;
    char *const row = strdup(rows[t]);
    if (!row) {
      ok = io_fail(err, "%s: out of memory for the sites of taxon '%s'", label, names[t]);
      break;
    }
    free(aln->rows[t]);
    aln->rows[t] = row;
  }
  if (ok) ok = check_alignment(label, aln, err);
  if (!ok) free_alignment(aln);
  return ok;
}

void free_alignment_rows(struct alignment *aln) {
  if (aln->rows)
    for (int i = 0; i < aln->taxa; i++) free(aln->rows[i]);
  free(aln->rows);
  aln->rows = NULL;
}

void free_alignment(struct alignment *aln) {
  free_alignment_rows(aln);
  if (aln->names)
    for (int i = 0; i < aln->taxa; i++) free(aln->names[i]);
  free(aln->names);
  aln->names = NULL;
  aln->taxa = 0;
  aln->sites = 0;
}
