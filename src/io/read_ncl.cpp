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

static char state_letter(const NxsDiscreteDatatypeMapper *mapper, NxsDiscreteStateCell code) {
  if (code == NXS_GAP_STATE_CODE) return '-';
  if (code == NXS_MISSING_CODE) return '?';
  int mask = 0;
  for (const NxsDiscreteStateCell s : mapper->GetStateSetForCode(code)) {
    if (s < 0 || s > 3) return '\0'; /* a gap inside a set of states has no code */
    mask |= 1 << s;
  }
  return iupac_by_mask[mask];
}

static int copy_row(const char *path, NxsCharactersBlock *chars, unsigned t, char *row,
                    struct io_error *err) {
  const NxsDiscreteStateRow &states = chars->GetDiscreteMatrixRow(t);
  const unsigned sites = chars->GetNChar();
  for (unsigned s = 0; s < sites; s++) {
    const NxsDiscreteDatatypeMapper *const mapper = chars->GetDatatypeMapperForChar(s);
    row[s] = s < states.size() ? state_letter(mapper, states[s]) : '?';
    if (!row[s])
      return io_fail(err, "%s: taxon '%s' holds a set of states with a gap at site %u", path,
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

enum { NCL_FAILED = 0, NCL_READ = 1 };

/* One reading of text in format; the line of the failure goes to
 * *failed_line, so that the caller can keep the reading that got furthest. */
static int ncl_read(const char *path, const std::string &text,
                    MultiFormatReader::DataFormatType format, struct alignment *aln,
                    long *failed_line, struct io_error *err) {
  MultiFormatReader reader(-1, NxsReader::IGNORE_WARNINGS);
  reader.SetWarningOutputLevel(NxsReader::SKIPPING_CONTENT_WARNING);
  std::istringstream in(text);
  try {
    reader.ReadStream(in, format, path);
  } catch (const NxsException &x) {
    *failed_line = x.line;
    if (x.line > 0) return io_fail(err, "%s: line %ld: %s", path, x.line, x.msg.c_str());
    return io_fail(err, "%s: %s", path, x.msg.c_str());
  }
  *failed_line = 0;
  return take_matrix(path, &reader, aln, err) ? NCL_READ : NCL_FAILED;
}

int read_nexus(const char *path, const std::string &text, struct alignment *aln,
               struct io_error *err) {
  long line;
  aln->format = "NEXUS";
  return ncl_read(path, text, MultiFormatReader::NEXUS_FORMAT, aln, &line, err);
}

/* Relaxed names first: a strict file whose names touch their sequence
 * fails as relaxed, and a relaxed file with names shorter than 10 fails as
 * strict.  Interleaved before sequential: a file of one line per taxon
 * reads the same both ways. */
static const MultiFormatReader::DataFormatType phylip_kinds[] = {
    MultiFormatReader::INTERLEAVED_RELAXED_PHYLIP_DNA_FORMAT,
    MultiFormatReader::RELAXED_PHYLIP_DNA_FORMAT,
    MultiFormatReader::INTERLEAVED_PHYLIP_DNA_FORMAT,
    MultiFormatReader::PHYLIP_DNA_FORMAT,
};

int read_phylip(const char *path, const std::string &text, struct alignment *aln,
                struct io_error *err) {
  struct io_error furthest = {""};
  long furthest_line = -1;
  for (const MultiFormatReader::DataFormatType kind : phylip_kinds) {
    long line;
    if (ncl_read(path, text, kind, aln, &line, err)) {
      aln->format = "PHYLIP";
      return 1;
    }
    free_alignment(aln);
    if (line > furthest_line) {
      furthest_line = line;
      furthest = *err;
    }
  }
  *err = furthest;
  return 0;
}

int nexus_first_tree(const char *path, const std::string &text, std::string *newick,
                     struct io_error *err) {
  MultiFormatReader reader(-1, NxsReader::IGNORE_WARNINGS);
  std::istringstream in(text);
  try {
    reader.ReadStream(in, MultiFormatReader::NEXUS_FORMAT, path);
  } catch (const NxsException &x) {
    return io_fail(err, "%s: line %ld: %s", path, x.line, x.msg.c_str());
  }
  NxsTaxaBlock *const taxa = reader.GetNumTaxaBlocks() ? reader.GetTaxaBlock(0) : NULL;
  NxsTreesBlock *const trees =
      taxa && reader.GetNumTreesBlocks(taxa) ? reader.GetTreesBlock(taxa, 0) : NULL;
  if (!trees || trees->GetNumTrees() == 0)
    return io_fail(err, "%s: no tree in a TREES block", path);
  *newick = trees->GetTranslatedTreeDescription(0);
  newick->push_back(';');
  return 1;
}
