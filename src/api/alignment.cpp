// Alignments: read from a file or made from names and sequences, held as
// base codes with their names.
#include <string.h>

#include "api_internal.h"
#include "base_codes.h"
#include "io.h"

namespace flatrank {

// Turns what the readers return, or names and sequences given in memory, into a shared record of
// base codes, and answers questions about it. Each entry point fills a ReadAlignment, throws the
// reader's message if that fails, and passes it to alignment_data, which takes its rows over.
// Copies of an Alignment share one record through data_. A subset of a site range points into the
// rows of the record it came from and keeps that record alive, while a subset of chosen sites owns
// copies. Code that reads the codes goes through alignment_codes, which throws once free_codes has
// released them.
Alignment::Alignment(std::shared_ptr<const AlignmentData> data) : data_(std::move(data)) {}

// A reader's alignment, released however its conversion ends.
struct ReadAlignment {
  // Zeroed at the start, so the destructor passes free_alignment a defined record even when an
  // exception comes before the reader has filled it.
  struct alignment aln = {};
  ~ReadAlignment() { free_alignment(&aln); }
};

// Copies the runs out of the reader's record. first takes one entry more than there are runs, so
// that run q ends at first[q + 1] - 1: runs of 3 and 5 sites give 0, 3, 8. position stays empty
// where the reader has none.
static Places places_of(const struct site_places *p, int sites) {
  Places out;
  if (p->count == 0) return out;
  out.names.assign(p->names, p->names + p->count);
  out.first.assign(p->first, p->first + p->count + 1);
  out.end.assign(p->end, p->end + p->count);
  if (p->position) out.position.assign(p->position, p->position + sites);
  return out;
}

// The record of a checked alignment of the readers: its names, and its rows
// converted into codes where they lie, so that the text and the codes are
// never held side by side; the record takes the rows over.
static std::shared_ptr<const AlignmentData> alignment_data(ReadAlignment *read) {
  struct alignment *const aln = &read->aln;
  auto data = std::make_shared<AlignmentData>();
  data->format = aln->format;
  data->chromosomes = places_of(&aln->chromosomes, aln->sites);
  data->loci = places_of(&aln->loci, aln->sites);
  free_site_places(&aln->chromosomes); /* the positions are not held twice */
  data->notes.assign(aln->note, aln->note + aln->notes);
  data->variant_only = aln->variant_only != 0;
  for (int t = 0; t < aln->taxa; t++) data->names.emplace_back(aln->names[t]);
  struct site_table *const table = &data->table;
  table->row = (site_code **)calloc((size_t)aln->taxa, sizeof *table->row);
  if (!table->row) throw Error("can't allocate memory for the alignment's codes");
  table->taxa = aln->taxa;
  table->sites = aln->sites;
  for (int t = 0; t < aln->taxa; t++) {
    site_code *const row = (site_code *)aln->rows[t];
    // Input and output are the same buffer. Row 0 gets no reference row; each later row gets row
    // 0, which is already in codes by then, so row 0 must be converted first.
    code_row(aln->rows[t], aln->sites, t > 0 ? table->row[0] : nullptr, row);
    table->row[t] = row;
    // The row now belongs to table. Left in aln as well, it would have two owners when
    // ReadAlignment's destructor runs.
    aln->rows[t] = nullptr;
  }
  return data;
}

Alignment read_alignment(const std::vector<std::string> &paths, const ReadOptions &options) {
  if (paths.empty()) throw Error("no alignment to read");
  std::vector<const char *> text;
  // These pointers borrow from paths, as those in o borrow from options; both outlive the call
  // that reads them.
  for (const std::string &p : paths) text.push_back(p.c_str());
  struct read_options o = {};
  o.names = options.names == FastaNames::whole_line ? NAMES_WHOLE_LINE : NAMES_FIRST_WORD;
  o.region = options.region.empty() ? nullptr : options.region.c_str();
  o.reference = options.reference.empty() ? nullptr : options.reference.c_str();
  o.haplotypes = options.haplotypes;
  o.all_records = options.all_records;
  o.empty_region = options.empty_region;
  ReadAlignment read;
  struct io_error err;
  if (!read_alignments((int)text.size(), text.data(), &o, &read.aln, &err)) throw Error(err.text);
  return Alignment(alignment_data(&read));
}

Alignment read_alignment(const std::string &path, FastaNames names) {
  ReadAlignment read;
  struct io_error err;
  const enum name_rule rule = names == FastaNames::whole_line ? NAMES_WHOLE_LINE : NAMES_FIRST_WORD;
  if (!::read_alignment_file(path.c_str(), rule, &read.aln, &err)) throw Error(err.text);
  return Alignment(alignment_data(&read));
}

Alignment Alignment::from_sequences(const std::vector<std::string> &names,
                                    const std::vector<std::string> &sequences) {
  if (names.size() != sequences.size())
    throw Error("sequences: " + std::to_string(names.size()) + " names for " +
                std::to_string(sequences.size()) + " sequences");
  std::vector<const char *> name_text, row_text;
  for (size_t t = 0; t < names.size(); t++) {
    // The rows are passed on as C strings, which end at the first zero byte: a sequence of A, C,
    // 0x00, G would arrive as AC without a word.
    if (names[t].find('\0') != std::string::npos || sequences[t].find('\0') != std::string::npos)
      throw Error("sequences: taxon " + std::to_string(t + 1) + " holds the byte 0x00");
    name_text.push_back(names[t].c_str());
    row_text.push_back(sequences[t].c_str());
  }
  ReadAlignment read;
  struct io_error err;
  if (!make_alignment("sequences", (int)names.size(), name_text.data(), row_text.data(), &read.aln,
                      &err))
    throw Error(err.text);
  return Alignment(alignment_data(&read));
}

const struct site_table &alignment_codes(const AlignmentData &aln) {
  if (!aln.table.row) throw Error("the alignment's codes were freed");
  return aln.table;
}

bool Alignment::free_codes() {
  // Copies of this alignment, stretches that keep it and views of its sites each hold data_ and
  // raise the count, so any of them makes this return false with the codes untouched. Freeing a
  // view drops its hold on the alignment it views.
  if (data_.use_count() != 1) return false;
  // The sole owner of a record made non-const: nothing else sees it change.
  const_cast<AlignmentData *>(data_.get())->release_codes();
  return true;
}

int Alignment::taxa() const { return data_->table.taxa; }
int Alignment::sites() const { return data_->table.sites; }
const std::vector<std::string> &Alignment::names() const { return data_->names; }
const std::string &Alignment::format() const { return data_->format; }
const Places &Alignment::chromosomes() const { return data_->chromosomes; }
const Places &Alignment::loci() const { return data_->loci; }
const std::vector<std::string> &Alignment::notes() const { return data_->notes; }
bool Alignment::variant_sites_only() const { return data_->variant_only; }

// Compares whole names exactly, in alignment order; the first match is returned.
int Alignment::taxon(const std::string &name) const {
  for (size_t t = 0; t < data_->names.size(); t++)
    if (data_->names[t] == name) return (int)t;
  throw Error("'" + name + "' is not a taxon of the alignment");
}

Split Alignment::parse_split(const std::string &text) const {
  std::vector<char *> names;
  for (const std::string &n : data_->names) names.push_back(const_cast<char *>(n.c_str()));
  struct split_list list;
  struct io_error err;
  const std::string label = "split '" + text + "'";
  if (!parse_split_text(label.c_str(), text.c_str(), names.data(), taxa(), &list, &err))
    throw Error(err.text);
  // Copies the indices of the first split's listed side, which must happen before the list is
  // freed.
  Split split(list.splits[0].taxa, list.splits[0].taxa + list.splits[0].size);
  free_split_list(&list);
  return split;
}

// The pointer leads into the shared codes, so it must not be used after they are released.
const unsigned char *Alignment::row(int taxon) const {
  if (taxon < 0 || taxon >= taxa())
    throw Error("taxon index " + std::to_string(taxon) + " is outside 0 to " +
                std::to_string(taxa() - 1));
  return alignment_codes(*data_).row[taxon];
}

// The record of the taxa of a subset, their names and an empty table of
// their row pointers; every index checked.
static std::shared_ptr<AlignmentData> subset_data(const AlignmentData &from,
                                                  const std::vector<int> &taxa) {
  auto data = std::make_shared<AlignmentData>();
  data->format = from.format;
  for (const int t : taxa) {
    if (t < 0 || t >= from.table.taxa)
      throw Error("taxon index " + std::to_string(t) + " is outside 0 to " +
                  std::to_string(from.table.taxa - 1));
    data->names.push_back(from.names[(size_t)t]);
  }
  // Runs after every index has passed the range check, so the name in the message can be looked
  // up.
  for (size_t i = 0; i < taxa.size(); i++)
    for (size_t j = 0; j < i; j++)
      if (taxa[i] == taxa[j])
        throw Error("taxon '" + from.names[(size_t)taxa[i]] + "' is chosen twice");
  // At least one entry is asked for, because calloc of zero bytes may return null, which would be
  // taken for exhausted memory.
  data->table.row = (site_code **)calloc(taxa.size() > 0 ? taxa.size() : 1, sizeof *data->table.row);
  if (!data->table.row) throw Error("can't allocate memory for the alignment's codes");
  data->table.taxa = (int)taxa.size();
  return data;
}

Alignment Alignment::subset(const std::vector<int> &taxa, int first, int length) const {
  // Written as a subtraction because first + length could overflow; length is known not to be
  // negative by then. Of 100 sites, first 90 with length 10 passes (90 > 90 is false), and with
  // length 11 is refused (90 > 89).
  if (first < 0 || length < 0 || first > sites() - length)
    throw Error("sites " + std::to_string(first + 1) + " to " + std::to_string(first + length) +
                " are not within the alignment's " + std::to_string(sites()));
  std::shared_ptr<AlignmentData> data = subset_data(*data_, taxa);
  // Set before anything below can throw: it tells release_codes to free only the row pointers,
  // never the rows, which belong to another record.
  data->viewed = data_;
  data->table.sites = length;
  if (first == 0 && length == sites()) {
    // Every site kept: so are their places and what the reader noted.
    data->chromosomes = data_->chromosomes;
    data->loci = data_->loci;
    data->notes = data_->notes;
    data->variant_only = data_->variant_only;
  }
  const struct site_table &codes = alignment_codes(*data_);
  // With first 10, site 0 of the view is site 10 of this alignment.
  for (size_t i = 0; i < taxa.size(); i++) data->table.row[i] = codes.row[taxa[i]] + first;
  return Alignment(data);
}

Alignment Alignment::subset(const std::vector<int> &taxa, const std::vector<int> &sites) const {
  // Sites may repeat and come in any order, unlike taxa, which subset_data refuses when chosen
  // twice.
  for (const int s : sites)
    if (s < 0 || s >= this->sites())
      throw Error("site index " + std::to_string(s) + " is outside 0 to " +
                  std::to_string(this->sites() - 1));
  std::shared_ptr<AlignmentData> data = subset_data(*data_, taxa);
  struct site_table *const t = &data->table;
  for (size_t i = 0; i < taxa.size(); i++) {
    // The extra byte keeps the request above zero when no site is chosen, so a null result means
    // failure. viewed stays null here, so the record owns these rows.
    t->row[i] = (site_code *)malloc(sites.size() + 1);
    if (!t->row[i]) throw Error("can't allocate memory for the alignment's codes");
    const site_code *const from = alignment_codes(*data_).row[taxa[i]];
    for (size_t k = 0; k < sites.size(); k++) t->row[i][k] = from[sites[k]];
  }
  t->sites = (int)sites.size();
  return Alignment(data);
}

// Asking for every site takes the branch of subset that also keeps the places, the notes and the
// variant-only flag.
Alignment Alignment::taxa_only(const std::vector<int> &taxa) const {
  return subset(taxa, 0, sites());
}

// Separate bits, so that the marks of all taxa at a site can be joined with |.
enum { SITE_DROPPED = 1, SITE_AMBIGUOUS = 2 };

// The mark of each code: the bases none, a gap or an undetermined base
// SITE_DROPPED, an ambiguity code SITE_AMBIGUOUS.
static unsigned char code_mark(site_code code) {
  // Dropping is tested first, since a gap or an undetermined base also has a code above 3 and
  // would otherwise count as ambiguous.
  return code_drops_site(code) ? SITE_DROPPED : code > 3 ? SITE_AMBIGUOUS : 0;
}

// The digest (FNV-1a over the codes, row by row) and, in the same reading
// of each row, its dropping sites and the marks of every site.
SiteCounts Alignment::site_counts() const {
  const struct site_table *const t = &alignment_codes(*data_);
  SiteCounts c;
  c.dropping.assign((size_t)t->taxa, 0);
  std::vector<unsigned char> mark((size_t)t->sites, 0);
  unsigned char marks[16];
  for (int code = 0; code < 16; code++) marks[code] = code_mark((site_code)code);
  std::uint64_t h = 14695981039346656037ull;
  for (int r = 0; r < t->taxa; r++) {
    const site_code *const row = t->row[r];
    int dropping = 0;
    for (int s = 0; s < t->sites; s++) {
      // The product wraps modulo 2^64, as FNV-1a needs. Only the codes enter, in row order, so
      // reordering the taxa generally changes the digest and renaming them does not.
      h = (h ^ row[s]) * 1099511628211ull;
      const unsigned char m = marks[row[s] & 15];
      // Adds 0 or 1, because SITE_DROPPED is the lowest bit.
      dropping += m & SITE_DROPPED;
      mark[(size_t)s] |= m;
    }
    c.dropping[(size_t)r] = dropping;
  }
  c.digest = h;
  for (const unsigned char m : mark) {
    c.gap_free += !(m & SITE_DROPPED);
    // Equality, not a bit test, leaves out sites that also drop: marks 0, 2, 0 join to 2, gap-free
    // and ambiguous, while 2 and 1 join to 3, which counts as neither.
    c.ambiguous += m == SITE_AMBIGUOUS;
  }
  return c;
}

}  // namespace flatrank
