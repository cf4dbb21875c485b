/* NEXUS through NCL: its matrix of state codes becomes rows of the classic
 * reader's characters.  NCL sizes its matrix from the DIMENSIONS command,
 * so the text is first checked to be able to hold what it declares; and
 * it reads X as N, which the matrix is then scanned for. */
#include <ctype.h>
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

/* NCL's message on one line, as every message is: its line ends and the
 * blanks around them become one blank. */
static std::string one_line(const std::string &msg) {
  std::string out;
  for (size_t i = 0; i < msg.size(); i++) {
    if (msg[i] != '\n' && msg[i] != '\r') {
      out.push_back(msg[i]);
      continue;
    }
    while (!out.empty() && isspace((unsigned char)out.back())) out.pop_back();
    while (i + 1 < msg.size() && isspace((unsigned char)msg[i + 1])) i++;
    if (i + 1 < msg.size()) out.push_back(' ');
  }
  while (!out.empty() && isspace((unsigned char)out.back())) out.pop_back();
  return out;
}

/* The blocks read: the others are skipped, so that nothing else that a
 * file declares is allocated. */
static const int blocks_read =
    PublicNexusReader::NEXUS_TAXA_BLOCK_BIT | PublicNexusReader::NEXUS_CHARACTERS_BLOCK_BIT;

/* One reading of the text, then use; the blocks that NCL made are
 * released in every case. */
static int ncl_read(const char *path, const std::string &text, ncl_use use, void *out,
                    struct io_error *err) {
  if (!nexus_fits_ncl(path, text, err)) return 0;
  MultiFormatReader reader(blocks_read, NxsReader::IGNORE_WARNINGS);
  reader.SetWarningOutputLevel(NxsReader::SUPPRESS_WARNINGS_LEVEL);
  std::istringstream in(text);
  int ok;
  try {
    reader.ReadStream(in, MultiFormatReader::NEXUS_FORMAT, path);
    ok = use(path, &reader, out, err);
  } catch (const NxsException &x) {
    const std::string what = one_line(x.msg);
    ok = x.line > 0 ? io_fail(err, "%s: line %ld: %s", path, x.line, what.c_str())
                    : io_fail(err, "%s: %s", path, what.c_str());
  }
  reader.DeleteBlocksFromFactories();
  return ok;
}

/* X is no base code here, as in FASTA and PHYLIP; NCL reads it as N. */
static int refuse_x(const char *path, const std::string &text, MultiFormatReader *reader,
                    const struct alignment *aln, struct io_error *err) {
  NxsCharactersBlock *const chars = reader->GetCharactersBlock(reader->GetTaxaBlock(0), 0);
  const struct nexus_shape shape = {aln->taxa,
                                    (int)chars->GetNChar(),
                                    chars->IsTranspose(),
                                    chars->IsInterleave(),
                                    chars->IsLabels(),
                                    chars->IsTokens(),
                                    chars->GetMissingSymbol(),
                                    chars->GetGapSymbol(),
                                    chars->GetMatchcharSymbol()};
  int taxon;
  long site;
  if (!nexus_x_site(text, &shape, &taxon, &site)) return 1;
  /* The scan only follows the text: what NCL made of the place must be N. */
  if (aln->rows[taxon][site] != 'N') return 1;
  return io_fail(err, "%s: taxon '%s' holds 'X' at site %ld, which is not a base code", path,
                 aln->names[taxon], site + 1);
}

/* The matrix, and the text it came from for the scan for X. */
struct nexus_matrix {
  struct alignment *aln;
  const std::string *text;
};

static int use_matrix(const char *path, MultiFormatReader *reader, void *out,
                      struct io_error *err) {
  const struct nexus_matrix *const m = (const struct nexus_matrix *)out;
  return take_matrix(path, reader, m->aln, err) && refuse_x(path, *m->text, reader, m->aln, err);
}

int read_nexus(const char *path, const std::string &text, struct alignment *aln,
               struct io_error *err) {
  aln->format = "NEXUS";
  struct nexus_matrix m = {aln, &text};
  return ncl_read(path, text, use_matrix, &m, err);
}
