/* MAF, plain or gzip, read block by block: each column where the reference
 * species has a base is a site at its position on the reference's forward
 * strand; a species absent from a block is N there. */
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "base_codes.h"
#include "io_internal.h"

enum { MAF_CHUNK = 1 << 20 };

/* One 's' line of a block. */
struct maf_row {
  std::string species, chrom;
  long start, size, source_size;
  char strand;
  std::string text;
  long line;
};

struct maf_reader {
  const char *path;
  const struct read_options *opt;
  struct alignment *aln;
  struct io_error *err;
  gzFile in;
  std::string buffer;
  size_t at;
  long line;
  bool at_end;
  std::string reference;
  std::unordered_map<std::string, int> taxon_of;
  std::vector<int> row_of_taxon; /* per taxon: its row in the block, -1 when absent */
  struct row_builder rows;
  std::unordered_map<std::string, int> chrom_of;
  std::vector<std::string> chrom_names;
  std::vector<long> chrom_size;
  std::vector<int> site_chrom; /* per site */
  std::vector<long> site_position;
  long blocks, without_reference, paralogs, reverse;
  std::string region_chrom;
  long region_start, region_end;
};

static const char complement_of[] = "TVGHEFCDIJMLKNOPQYSAABWXRZ";

/* The complement of a base letter, IUPAC codes included, case kept. */
static char complement(char c) {
  const int upper = toupper((unsigned char)c);
  if (upper < 'A' || upper > 'Z') return c;
  const char k = complement_of[upper - 'A'];
  return islower((unsigned char)c) ? (char)tolower((unsigned char)k) : k;
}

/* The next line without its end into *out; false at the end of the file. */
static int next_line(struct maf_reader *r, std::string *out, bool *got) {
  out->clear();
  *got = false;
  for (;;) {
    const size_t nl = r->buffer.find('\n', r->at);
    if (nl != std::string::npos) {
      out->append(r->buffer, r->at, nl - r->at);
      r->at = nl + 1;
      break;
    }
    out->append(r->buffer, r->at, std::string::npos);
    r->buffer.resize(MAF_CHUNK);
    r->at = 0;
    const int n = gzread(r->in, &r->buffer[0], MAF_CHUNK);
    if (n <= 0) {
      r->buffer.clear();
      if (!input_end_ok(r->in, n, r->path, r->err)) return 0;
      r->at_end = true;
      if (out->empty()) return 1;
      break;
    }
    r->buffer.resize((size_t)n);
  }
  if (!out->empty() && out->back() == '\r') out->pop_back();
  r->line++;
  *got = true;
  return 1;
}

/* "s src start size strand srcSize text", src as species.chrom. */
static int parse_s_line(struct maf_reader *r, const std::string &text, struct maf_row *row) {
  char src[1024];
  long start = 0, size = 0, source = 0;
  char strand = 0;
  int used = 0;
  if (sscanf(text.c_str(), "s %1023s %ld %ld %c %ld %n", src, &start, &size, &strand, &source,
             &used) != 5 ||
      used == 0 || (strand != '+' && strand != '-') || start < 0 || size < 0 || source < 1 ||
      start + size > source)
    return io_fail(r->err,
                   "%s: line %ld: an 's' line is 's SRC START SIZE STRAND SRCSIZE TEXT', with "
                   "START + SIZE <= SRCSIZE",
                   r->path, r->line);
  row->text = text.substr((size_t)used);
  while (!row->text.empty() && isspace((unsigned char)row->text.back())) row->text.pop_back();
  const char *const dot = strchr(src, '.');
  row->species = dot ? std::string(src, (size_t)(dot - src)) : std::string(src);
  row->chrom = dot ? std::string(dot + 1) : std::string(src);
  row->start = start;
  row->size = size;
  row->strand = strand;
  row->source_size = source;
  row->line = r->line;
  return 1;
}

/* The 's' lines of the next block; false in *got at the end of the file. */
static int read_block(struct maf_reader *r, std::vector<maf_row> *block, bool *got) {
  block->clear();
  *got = false;
  std::string text;
  bool in_block = false, line = false;
  while (!r->at_end || r->at < r->buffer.size()) {
    if (!next_line(r, &text, &line)) return 0;
    if (!line) break;
    if (text.empty() || text.find_first_not_of(" \t") == std::string::npos) {
      if (in_block) break;
      continue;
    }
    if (text[0] == '#' || text.compare(0, 5, "track") == 0) continue;
    if (text[0] == 'a' && (text.size() == 1 || isspace((unsigned char)text[1]))) {
      if (in_block)
        return io_fail(r->err, "%s: line %ld: a block begins before the last one ended with a "
                               "blank line", r->path, r->line);
      in_block = true;
      continue;
    }
    if (!in_block)
      return io_fail(r->err, "%s: line %ld: a line outside a block (blocks begin with 'a')",
                     r->path, r->line);
    if (text[0] == 's') {
      block->emplace_back();
      if (!parse_s_line(r, text, &block->back())) return 0;
    }
  }
  *got = in_block;
  return 1;
}

/* Equal columns in every line, the reference's bases its size, each
 * character a base code or a gap. */
static int check_block(struct maf_reader *r, const std::vector<maf_row> &block, int ref) {
  const maf_row &first = block[0];
  for (const maf_row &row : block) {
    if (row.text.size() != first.text.size())
      return io_fail(r->err,
                     "%s: line %ld: the text of '%s.%s' has %zu columns, but the block's first "
                     "line (line %ld) has %zu",
                     r->path, row.line, row.species.c_str(), row.chrom.c_str(), row.text.size(),
                     first.line, first.text.size());
    for (size_t c = 0; c < row.text.size(); c++)
      if (base_code(row.text[c]) < 0)
        return io_fail(r->err, "%s: line %ld, column %zu of the text: '%c' is not a base code",
                       r->path, row.line, c + 1, row.text[c]);
  }
  const maf_row &reference = block[(size_t)ref];
  const long bases = (long)std::count_if(reference.text.begin(), reference.text.end(),
                                         [](char c) { return c != '-'; });
  if (bases != reference.size)
    return io_fail(r->err, "%s: line %ld: the reference's text holds %ld bases, but its size is %ld",
                   r->path, reference.line, bases, reference.size);
  return 1;
}

/* The taxon of each species of the block (new species join with N at
 * every site so far), its first line in the block; true in *paralog when
 * a species has more than one line. */
static int map_block_taxa(struct maf_reader *r, const std::vector<maf_row> &block, bool *paralog) {
  std::fill(r->row_of_taxon.begin(), r->row_of_taxon.end(), -1);
  *paralog = false;
  for (size_t i = 0; i < block.size(); i++) {
    auto found = r->taxon_of.find(block[i].species);
    if (found == r->taxon_of.end()) {
      if (!rows_room(&r->rows, 1, r->path, r->err) ||
          !rows_add_taxon(&r->rows, block[i].species.c_str(), 'N', r->path, r->err))
        return 0;
      found = r->taxon_of.emplace(block[i].species, r->aln->taxa - 1).first;
      r->row_of_taxon.push_back(-1);
    }
    int *const row = &r->row_of_taxon[(size_t)found->second];
    if (*row >= 0)
      *paralog = true;
    else
      *row = (int)i;
  }
  return 1;
}

static int chromosome_index(struct maf_reader *r, const maf_row &ref) {
  const auto found = r->chrom_of.emplace(ref.chrom, (int)r->chrom_names.size());
  if (found.second) {
    r->chrom_names.push_back(ref.chrom);
    r->chrom_size.push_back(ref.source_size);
  }
  return found.first->second;
}

/* The block's columns where the reference has a base, in increasing
 * position on its forward strand: a reverse-strand block is read from its
 * last column, every base complemented. */
static int add_block_sites(struct maf_reader *r, const std::vector<maf_row> &block, int ref) {
  const maf_row &reference = block[(size_t)ref];
  const bool reverse = reference.strand == '-';
  const int chrom = chromosome_index(r, reference);
  const size_t columns = reference.text.size();
  long k = 0; /* reference bases before the column */
  for (size_t i = 0; i < columns; i++) {
    const size_t c = reverse ? columns - 1 - i : i;
    if (reference.text[c] == '-') continue;
    const long position = reverse ? reference.source_size - reference.start - reference.size + 1 + k
                                  : reference.start + 1 + k;
    k++;
    if (!r->region_chrom.empty() &&
        (reference.chrom != r->region_chrom || position < r->region_start ||
         position > r->region_end))
      continue;
    if (!rows_room(&r->rows, 1, r->path, r->err)) return 0;
    for (int t = 0; t < r->aln->taxa; t++) {
      const int row = r->row_of_taxon[(size_t)t];
      const char base = row < 0 ? 'N' : block[(size_t)row].text[c];
      r->aln->rows[t][r->rows.length] = reverse ? complement(base) : base;
    }
    r->site_chrom.push_back(chrom);
    r->site_position.push_back(position);
    r->rows.length++;
  }
  return 1;
}

/* The reference's first line in the block, -1 when it has none; the
 * first species of the first block is the reference unless one is given. */
static int reference_line(struct maf_reader *r, const std::vector<maf_row> &block) {
  if (r->reference.empty()) r->reference = block[0].species;
  for (size_t i = 0; i < block.size(); i++)
    if (block[i].species == r->reference) return (int)i;
  return -1;
}

static int read_blocks(struct maf_reader *r) {
  std::vector<maf_row> block;
  bool got = true;
  std::vector<std::string> species_seen;
  while (got) {
    if (!read_block(r, &block, &got)) return 0;
    if (!got || block.empty()) continue;
    r->blocks++;
    const int ref = reference_line(r, block);
    if (ref < 0) {
      r->without_reference++;
      for (const maf_row &row : block)
        if (std::find(species_seen.begin(), species_seen.end(), row.species) == species_seen.end())
          species_seen.push_back(row.species);
      continue;
    }
    bool paralog = false;
    if (!check_block(r, block, ref) || !map_block_taxa(r, block, &paralog)) return 0;
    r->paralogs += paralog;
    r->reverse += block[(size_t)ref].strand == '-';
    if (!add_block_sites(r, block, ref)) return 0;
  }
  if (r->blocks > 0 && r->blocks == r->without_reference) {
    std::string names;
    for (size_t i = 0; i < species_seen.size() && i < 8; i++)
      names += (i ? ", " : "") + species_seen[i];
    return io_fail(r->err, "%s: the reference species '%s' is in no block (the file's species: %s)",
                   r->path, r->reference.c_str(), names.c_str());
  }
  return 1;
}

/* Every row, the chromosomes and the positions put in order of chromosome
 * (first seen first) and position, a position read twice kept once (its
 * first block's); nothing moves when the blocks were in order. */
static int order_sites(struct maf_reader *r, long *repeated) {
  const size_t n = r->site_position.size();
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  const auto before = [r](int a, int b) {
    if (r->site_chrom[(size_t)a] != r->site_chrom[(size_t)b])
      return r->site_chrom[(size_t)a] < r->site_chrom[(size_t)b];
    return r->site_position[(size_t)a] < r->site_position[(size_t)b];
  };
  if (!std::is_sorted(order.begin(), order.end(), before))
    std::stable_sort(order.begin(), order.end(), before);
  size_t kept = 0;
  for (size_t i = 0; i < n; i++) {
    if (kept > 0 && !before(order[kept - 1], order[i])) continue;
    order[kept++] = order[i];
  }
  *repeated = (long)(n - kept);
  order.resize(kept);
  bool moved = kept != n;
  for (size_t i = 0; i < kept && !moved; i++) moved = order[i] != (int)i;
  if (!moved) return 1;
  std::string row(kept, 'N');
  for (int t = 0; t < r->aln->taxa; t++) {
    for (size_t i = 0; i < kept; i++) row[i] = r->aln->rows[t][order[i]];
    memcpy(r->aln->rows[t], row.data(), kept);
  }
  std::vector<int> chrom(kept);
  std::vector<long> position(kept);
  for (size_t i = 0; i < kept; i++) {
    chrom[i] = r->site_chrom[(size_t)order[i]];
    position[i] = r->site_position[(size_t)order[i]];
  }
  r->site_chrom.swap(chrom);
  r->site_position.swap(position);
  r->rows.length = kept;
  return 1;
}

/* The chromosomes' runs and positions into the record. */
static int place_sites(struct maf_reader *r) {
  struct site_places *const p = &r->aln->chromosomes;
  for (size_t s = 0; s < r->site_position.size(); s++) {
    const int q = r->site_chrom[s];
    if ((s == 0 || q != r->site_chrom[s - 1]) &&
        !places_begin_sequence(p, r->chrom_names[(size_t)q].c_str(), (int)s))
      return 0;
    if (!places_add_position(p, s, r->site_position[s])) return 0;
    long end = r->chrom_size[(size_t)q];
    if (!r->region_chrom.empty() && end > r->region_end) end = r->region_end;
    p->end[p->count - 1] = end;
  }
  return places_finish(p, (int)r->site_position.size());
}

/* A region without a site, read as the region's chromosome with no sites:
 * it ends at the chromosome's size (cut at the region's end) when blocks of
 * the reference lie on it, so that the whole file has windows there; at 0
 * when none does. */
static int empty_region(struct maf_reader *r) {
  const auto found = r->chrom_of.find(r->region_chrom);
  long end = found == r->chrom_of.end() ? 0 : r->chrom_size[(size_t)found->second];
  if (end > r->region_end) end = r->region_end;
  if (!places_begin_sequence(&r->aln->chromosomes, r->region_chrom.c_str(), 0)) return 0;
  r->aln->chromosomes.end[0] = end;
  return places_finish(&r->aln->chromosomes, 0) &&
         add_note(r->aln, "MAF region without a site: %s (read as a piece of no sites)",
                  r->opt->region);
}

/* The reference's chromosomes in the file with their sizes: what the
 * pieces of a run cut by regions must cover together. */
static int note_genome_chromosomes(struct maf_reader *r) {
  std::string text;
  for (size_t q = 0; q < r->chrom_names.size(); q++)
    text += (q ? ", " : "") + r->chrom_names[q] + " " + std::to_string(r->chrom_size[q]);
  return add_note(r->aln, "genome chromosomes: %s", text.c_str()) ||
         io_fail(r->err, "%s: out of memory for the log", r->path);
}

static int note_counts(struct maf_reader *r, long repeated) {
  struct alignment *const a = r->aln;
  const int ok = add_note(a, "MAF reference species: %s", r->reference.c_str()) &&
                 add_note(a, "MAF blocks read: %ld", r->blocks) &&
                 add_note(a, "MAF blocks without the reference (skipped): %ld",
                          r->without_reference) &&
                 add_note(a, "MAF blocks with a species twice (paralogs; its first line taken): %ld",
                          r->paralogs) &&
                 add_note(a, "MAF blocks on the reference's reverse strand (complemented): %ld",
                          r->reverse) &&
                 add_note(a, "MAF reference positions in more than one block (the first kept): %ld",
                          repeated);
  return ok || io_fail(r->err, "%s: out of memory for the log", r->path);
}

int read_maf(const char *path, const struct read_options *options, struct alignment *aln,
             struct io_error *err) {
  struct maf_reader r = {};
  r.path = path;
  r.opt = options;
  r.aln = aln;
  r.err = err;
  r.rows.aln = aln;
  r.region_end = LONG_MAX;
  if (options->reference) r.reference = options->reference;
  aln->format = "MAF";
  if (options->region) {
    char chrom[256];
    if (!parse_genome_region(options->region, chrom, sizeof chrom, &r.region_start, &r.region_end))
      return io_fail(err, "%s: the region '%s' is not CHROM or CHROM:START-END", path,
                     options->region);
    r.region_chrom = chrom;
  }
  r.in = open_input(path, err);
  if (!r.in) return 0;
  gzbuffer(r.in, MAF_CHUNK);
  int ok = read_blocks(&r);
  gzclose(r.in);
  if (ok && r.blocks == 0) ok = io_fail(err, "%s: the MAF holds no block", path);
  const bool empty = ok && r.rows.length == 0;
  if (empty && !(options->region && options->empty_region))
    ok = io_fail(err, "%s: no column of the reference '%s'%s has a base", path,
                 r.reference.c_str(), options->region ? " in the region" : "");
  long repeated = 0;
  ok = ok && order_sites(&r, &repeated);
  if (ok) {
    rows_finish(&r.rows);
    ok = (empty ? empty_region(&r) : place_sites(&r)) ||
         io_fail(err, "%s: out of memory for the positions", path);
  }
  return ok && note_counts(&r, repeated) && (!options->region || note_genome_chromosomes(&r));
}
