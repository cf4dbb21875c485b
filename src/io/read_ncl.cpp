/* PHYLIP and NEXUS through NCL: its matrix of state codes becomes rows of
 * the classic reader's characters. */
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>

#include "io_internal.h"
#include "ncl.h"
#include "nxsmultiformat.h"

/* IUPAC letter of a set of bases, indexed by A=1, C=2, G=4, T=8. */
static const char iupac_by_mask[] = "?ACMGRSVTWYHKDBN";

/* The letter of a state code, or 0 for a code that is no state (a gap
 * inside a set of states, or a cell that NCL left without a state). */
static char state_letter(const NxsDiscreteDatatypeMapper *mapper, NxsDiscreteStateCell code) {
  if (code == NXS_GAP_STATE_CODE) return '-';
  if (code == NXS_MISSING_CODE) return '?';
  if (code < 0) return '\0';
  int mask = 0;
  for (const NxsDiscreteStateCell s : mapper->GetStateSetForCode(code)) {
    if (s < 0 || s > 3) return '\0';
    mask |= 1 << s;
  }
  return iupac_by_mask[mask];
}

static int copy_row(const char *path, NxsCharactersBlock *chars, unsigned t, char *row,
                    struct io_error *err) {
  const NxsDiscreteStateRow &states = chars->GetDiscreteMatrixRow(t);
  const unsigned sites = chars->GetNChar();
  if (states.size() != sites)
    return io_fail(err, "%s: taxon '%s' has %zu sites, but the matrix has %u", path,
                   chars->GetTaxonLabel(t).c_str(), states.size(), sites);
  for (unsigned s = 0; s < sites; s++) {
    row[s] = state_letter(chars->GetDatatypeMapperForChar(s), states[s]);
    if (!row[s])
      return io_fail(err, "%s: taxon '%s' has no single base or set of bases at site %u", path,
                     chars->GetTaxonLabel(t).c_str(), s + 1);
  }
  row[sites] = '\0';
  return 1;
}

static int is_nucleotide(NxsCharactersBlock::DataTypesEnum type) {
  return type == NxsCharactersBlock::dna || type == NxsCharactersBlock::rna ||
         type == NxsCharactersBlock::nucleotide;
}

/* The first characters block of the first taxa block, as the alignment. */
static int take_matrix(const char *path, MultiFormatReader *reader, struct alignment *aln,
                       struct io_error *err) {
  NxsTaxaBlock *const taxa = reader->GetNumTaxaBlocks() ? reader->GetTaxaBlock(0) : NULL;
  if (!taxa || reader->GetNumCharactersBlocks(taxa) == 0)
    return io_fail(err, "%s: no DATA or CHARACTERS block with a matrix", path);
  NxsCharactersBlock *const chars = reader->GetCharactersBlock(taxa, 0);
  if (!is_nucleotide(chars->GetDataType()))
    return io_fail(err, "%s: the matrix is not DNA or RNA (DATATYPE=DNA, RNA or NUCLEOTIDE)", path);
  const unsigned ntax = chars->GetNTaxTotal();
  const unsigned sites = chars->GetNChar();
  for (unsigned t = 0; t < ntax; t++) {
    const std::string name = chars->GetTaxonLabel(t);
    if (!add_taxon(aln, name.data(), name.size(), path, err)) return 0;
    char *const row = (char *)realloc(aln->rows[t], (size_t)sites + 1);
    if (!row)
      return io_fail(err, "%s: out of memory for the sites of taxon '%s'", path, name.c_str());
    aln->rows[t] = row;
    if (!copy_row(path, chars, t, row, err)) return 0;
  }
  return 1;
}

/* What a caller takes from a successful reading. */
typedef int (*ncl_use)(const char *path, MultiFormatReader *reader, void *out,
                       struct io_error *err);

/* One reading of text in format, then use; how far into the text a failure
 * came goes to *failed_at, so that the caller can keep the reading that got
 * furthest.  The blocks that NCL made are released in every case. */
static int ncl_read(const char *path, const std::string &text,
                    MultiFormatReader::DataFormatType format, ncl_use use, void *out,
                    long *failed_at, struct io_error *err) {
  MultiFormatReader reader(-1, NxsReader::IGNORE_WARNINGS);
  reader.SetWarningOutputLevel(NxsReader::SUPPRESS_WARNINGS_LEVEL);
  std::istringstream in(text);
  *failed_at = (long)text.size();
  int ok;
  try {
    reader.ReadStream(in, format, path);
    ok = use(path, &reader, out, err);
  } catch (const NxsException &x) {
    *failed_at = (long)x.pos;
    ok = x.line > 0 ? io_fail(err, "%s: line %ld: %s", path, x.line, x.msg.c_str())
                    : io_fail(err, "%s: %s", path, x.msg.c_str());
  }
  reader.DeleteBlocksFromFactories();
  return ok;
}

static int use_matrix(const char *path, MultiFormatReader *reader, void *out,
                      struct io_error *err) {
  return take_matrix(path, reader, (struct alignment *)out, err);
}

int read_nexus(const char *path, const std::string &text, struct alignment *aln,
               struct io_error *err) {
  long at;
  aln->format = "NEXUS";
  return ncl_read(path, text, MultiFormatReader::NEXUS_FORMAT, use_matrix, aln, &at, err);
}

/* NCL reads X as N; the classic reader has no code for it.  X and x go to
 * NCL as two letters that it rejects in a sequence and that the text does
 * not hold, and come back in names and messages. */
struct hidden_x {
  char upper, lower;
};

static void swap_letters(char *text, char from_upper, char from_lower, char to_upper,
                         char to_lower) {
  for (; *text; text++) {
    if (*text == from_upper)
      *text = to_upper;
    else if (*text == from_lower)
      *text = to_lower;
  }
}

/* 0 when the text holds every stand-in letter: X is then read as NCL
 * reads it, and checked for after the reading. */
static int choose_stand_ins(const std::string &text, struct hidden_x *h) {
  static const char candidates[] = "JZjzOoEeQqIiLlPpFf";
  char found[2];
  int n = 0;
  for (const char *c = candidates; *c && n < 2; c++)
    if (text.find(*c) == std::string::npos) found[n++] = *c;
  if (n < 2) return 0;
  h->upper = found[0];
  h->lower = found[1];
  return 1;
}

/* Whether a row holds an X that NCL took for N: the file holds more X than
 * the names do. */
static long count_x(const char *text) {
  long n = 0;
  for (; *text; text++) n += *text == 'X' || *text == 'x';
  return n;
}

static int x_in_rows(const std::string &text, const struct alignment *aln) {
  long in_names = 0;
  for (int i = 0; i < aln->taxa; i++) in_names += count_x(aln->names[i]);
  return count_x(text.c_str()) > in_names;
}

/* Interleaved before sequential: a file of one line per taxon reads the
 * same both ways.  Relaxed names before strict ones. */
static const MultiFormatReader::DataFormatType phylip_kinds[2][2] = {
    {MultiFormatReader::INTERLEAVED_RELAXED_PHYLIP_DNA_FORMAT,
     MultiFormatReader::RELAXED_PHYLIP_DNA_FORMAT},
    {MultiFormatReader::INTERLEAVED_PHYLIP_DNA_FORMAT, MultiFormatReader::PHYLIP_DNA_FORMAT},
};

/* Whether the first name seems to touch its sequence: the first word of
 * the line after the counts is longer than a strict name.  A failure is
 * then reported as the strict readings saw it. */
static int names_touch(const std::string &text) {
  const size_t line = text.find('\n');
  if (line == std::string::npos) return 0;
  const size_t start = text.find_first_not_of(" \t\r\n", line);
  if (start == std::string::npos) return 0;
  const size_t end = text.find_first_of(" \t\r\n", start);
  return (end == std::string::npos ? text.size() : end) - start > 10;
}

static int phylip_readings(const char *path, const std::string &text, struct alignment *aln,
                           struct io_error *err) {
  const int reported = names_touch(text);
  /* A reading that ran out of text says less than one that stopped at a
   * character. */
  const long end = (long)text.find_last_not_of(" \t\r\n");
  struct io_error kept = {""};
  long kept_at = -1;
  for (int strict = 0; strict < 2; strict++)
    for (const MultiFormatReader::DataFormatType kind : phylip_kinds[strict]) {
      long at;
      if (ncl_read(path, text, kind, use_matrix, aln, &at, err)) return 1;
      free_alignment(aln);
      if (at >= end) at = 0;
      if (strict == reported && at > kept_at) {
        kept_at = at;
        kept = *err;
      }
    }
  *err = kept;
  return 0;
}

int read_phylip(const char *path, const std::string &text, struct alignment *aln,
                struct io_error *err) {
  struct hidden_x h;
  aln->format = "PHYLIP";
  if (!choose_stand_ins(text, &h)) {
    if (!phylip_readings(path, text, aln, err)) return 0;
    if (x_in_rows(text, aln))
      return io_fail(err, "%s: a sequence holds 'X', which is not a base code", path);
    return 1;
  }
  std::string hidden = text;
  swap_letters(&hidden[0], 'X', 'x', h.upper, h.lower);
  const int ok = phylip_readings(path, hidden, aln, err);
  for (int i = 0; i < aln->taxa; i++) swap_letters(aln->names[i], h.upper, h.lower, 'X', 'x');
  swap_letters(err->text, h.upper, h.lower, 'X', 'x');
  return ok;
}
static int use_first_tree(const char *path, MultiFormatReader *reader, void *out,
                          struct io_error *err) {
  NxsTaxaBlock *const taxa = reader->GetNumTaxaBlocks() ? reader->GetTaxaBlock(0) : NULL;
  NxsTreesBlock *const trees =
      taxa && reader->GetNumTreesBlocks(taxa) ? reader->GetTreesBlock(taxa, 0) : NULL;
  if (!trees || trees->GetNumTrees() == 0)
    return io_fail(err, "%s: no tree in a TREES block", path);
  std::string *const newick = (std::string *)out;
  *newick = trees->GetTranslatedTreeDescription(0);
  newick->push_back(';');
  return 1;
}

int nexus_first_tree(const char *path, const std::string &text, std::string *newick,
                     struct io_error *err) {
  long at;
  return ncl_read(path, text, MultiFormatReader::NEXUS_FORMAT, use_first_tree, newick, &at, err);
}
