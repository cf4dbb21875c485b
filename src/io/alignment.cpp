/* The alignment record: recognising the format, the shared checks, release. */
#include <ctype.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <new>
#include <sys/stat.h>
#include <vector>
#include <unordered_map>

#include "base_codes.h"
#include "io_internal.h"

// Turns one path, or several, into a checked alignment, and also builds one from sequences held in
// memory. A path that can be read again has its format told from its first characters and then
// goes to the reader of that format, while standard input or a pipe is read whole first and told
// from the text. A folder, a list of files or several paths are read as a set of loci. What a
// reader fills in then passes the shared checks of names, lengths and characters, in that order,
// because the later ones rely on the earlier. When a step fails the message is in the error record
// and the alignment is released, so that the caller has nothing to free.
enum format_kind { KIND_FASTA, KIND_PHYLIP, KIND_NEXUS, KIND_VCF, KIND_MAF, KIND_OTHER };

// The longest signature compared, '##fileformat=VCF', is 16 characters long; a format told by a
// longer one needs this raised.
static const size_t START_BYTES = 16;

static int check_empty_region(const char *path, struct alignment *aln, struct io_error *err);

/* The format from the first characters past white space. */
static int kind_of_start(const char *name, const char *start, size_t kept, enum format_kind *kind,
                         struct io_error *err) {
  // Both callers skip leading white space, so a file of nothing but blanks and newlines is also
  // reported as empty. The start has no terminating zero, which is why each longer comparison
  // below first asks that enough characters were kept.
  if (kept == 0) return io_fail(err, "%s: the file is empty", name);
  if (start[0] == '>') {
    *kind = KIND_FASTA;
  } else if (kept >= 6 && strncasecmp(start, "#NEXUS", 6) == 0) {
    *kind = KIND_NEXUS;
  } else if (isdigit((unsigned char)start[0])) {
    *kind = KIND_PHYLIP;
  } else if ((kept >= 16 && strncmp(start, "##fileformat=VCF", 16) == 0) ||
             (kept >= 4 && memcmp(start, "BCF\2", 4) == 0)) {
    *kind = KIND_VCF;
  } else if (kept >= 5 && strncmp(start, "##maf", 5) == 0) {
    *kind = KIND_MAF;
  } else {
    *kind = KIND_OTHER;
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
  // White space is skipped only until the first other character; after that it is kept, since it
  // may be part of what is compared. The loop also stops when gzgetc returns a negative value, at
  // the end or on a read error, and the check after it tells which.
  while (kept < sizeof start && (c = gzgetc(in)) >= 0)
    if (kept > 0 || !isspace(c)) start[kept++] = (char)c;
  // Asked before gzclose, which ends the use of the handle. A read error makes the result 0 even
  // when enough characters were kept to name a format.
  const int read = input_end_ok(in, 0, path, err);
  gzclose(in);
  return read && kind_of_start(path, start, kept, kind, err);
}

static int recognise_text(const char *name, const std::string &text, enum format_kind *kind,
                          struct io_error *err) {
  size_t from = 0;
  while (from < text.size() && isspace((unsigned char)text[from])) from++;
  // Clamped to what is left after the white space: a text of two blanks and '>A' gives 2
  // characters, and one of blanks alone gives 0, which is refused as empty.
  const size_t kept = text.size() - from < START_BYTES ? text.size() - from : START_BYTES;
  return kind_of_start(name, text.data() + from, kept, kind, err);
}

static int unknown_format(const char *name, struct io_error *err) {
  return io_fail(err,
                 "%s: not an alignment in FASTA ('>' first), PHYLIP (counts first), NEXUS"
                 " ('#NEXUS' first), VCF ('##fileformat=VCF' first), BCF, MAF ('##maf' first),"
                 " nor a list of alignment files",
                 name);
}

/* Whether a text of this kind can be read from memory: VCF, BCF and MAF
 * are read from files by their paths. */
static int readable_as_text(const char *name, enum format_kind kind, struct io_error *err) {
  if (kind == KIND_VCF || kind == KIND_MAF)
    return io_fail(err, "%s: %s is read from a file by its path, not from standard input or a pipe",
                   name, kind == KIND_VCF ? "VCF or BCF" : "MAF");
  // The refusals return what io_fail gives, so 1 is left for FASTA, PHYLIP and NEXUS.
  return kind == KIND_OTHER ? unknown_format(name, err) : 1;
}

/* Whether text can begin an alignment that is read from memory. */
static int starts_alignment(const char *name, const std::string &text, struct io_error *err) {
  enum format_kind kind;
  // Handed to read_whole_file_judged as its judge. The kind found here is dropped, and read_once
  // works it out again from the whole text.
  return recognise_text(name, text, &kind, err) && readable_as_text(name, kind, err);
}

static int read_text_by_kind(const char *name, const std::string &text, enum format_kind kind,
                             enum name_rule names, struct alignment *aln, struct io_error *err) {
  if (kind == KIND_FASTA) return read_fasta_text(name, text, names, aln, err);
  // Refuses VCF, MAF and unknown texts, which leaves NEXUS and PHYLIP for the next line. A new
  // kind that passes this test would be read as PHYLIP unless it gets its own case.
  if (!readable_as_text(name, kind, err)) return 0;
  return kind == KIND_NEXUS ? read_nexus(name, text, aln, err) : read_phylip(name, text, aln, err);
}

/* The files that a list names, one a line ('#' starts a comment), each
 * relative to the list's folder unless absolute; empty unless every line
 * names a file that exists. */
static std::vector<std::string> listed_files(const char *path) {
  std::string text;
  struct io_error ignored;
  std::vector<std::string> files;
  // A failed read gives an empty list and its message is dropped; the caller then reports an
  // unknown format, since the file was only being tried as a list.
  if (!read_whole_file(path, TEXT_LIMIT_SMALL, &text, &ignored)) return files;
  const std::string list = path;
  const size_t slash = list.find_last_of('/');
  // The slash is kept: for 'data/loci.txt' the folder is 'data/', and a line 'a.fa' names
  // 'data/a.fa'. A list without a slash in its path gives an empty folder, so its names are taken
  // from the working directory.
  const std::string folder = slash == std::string::npos ? "" : list.substr(0, slash + 1);
  struct stat st;
  for (const numbered_line &l : lines_of(text)) {
    const size_t a = l.text.find_first_not_of(" \t\r");
    const std::string name = l.text.substr(a, l.text.find_last_not_of(" \t\r") + 1 - a);
    const std::string file = name[0] == '/' ? name : folder + name;
    // One line that names no regular file voids the whole list. Any file of unknown format is
    // tried here, so a stray text ends as an unknown format and not as a complaint about a missing
    // file.
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::vector<std::string>();
    files.push_back(file);
  }
  return files;
}

/* A set of loci: each listed file, or each file of a folder in order of
 * their names (hidden files left out). */
static int read_loci_of(const char *path, const std::vector<std::string> &files,
                        const struct read_options *options, struct alignment *aln,
                        struct io_error *err) {
  // A folder that cannot be opened also ends here, because folder_files returns an empty list for
  // it.
  if (files.empty()) return io_fail(err, "%s: holds no alignment file", path);
  std::vector<const char *> paths;
  // The pointers borrow the strings of files, which must stay unchanged until read_locus_files
  // returns.
  for (const std::string &f : files) paths.push_back(f.c_str());
  return read_locus_files((int)paths.size(), paths.data(), options, aln, err);
}

static std::vector<std::string> folder_files(const char *path) {
  std::vector<std::string> files;
  DIR *const dir = opendir(path);
  if (!dir) return files;
  const std::string folder = std::string(path) + (path[strlen(path) - 1] == '/' ? "" : "/");
  struct stat st;
  for (struct dirent *e; (e = readdir(dir)) != NULL;) {
    // Leaves out '.' and '..' along with the hidden files.
    if (e->d_name[0] == '.') continue;
    const std::string file = folder + e->d_name;
    // stat follows symbolic links, so a link to a regular file counts. Folders inside this one are
    // passed over and not searched.
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(file);
  }
  closedir(dir);
  // readdir promises no order, so the sort is what makes the order of the loci repeatable. It
  // compares bytes: 'locus10.fa' comes before 'locus2.fa'.
  std::sort(files.begin(), files.end());
  return files;
}

/* A file that can be read twice: FASTA and MAF stream, VCF and BCF go to
 * htslib, the others are held. */
static int read_file(const char *path, const struct read_options *options,
                     enum format_kind *kind, struct alignment *aln, struct io_error *err) {
  // Sets the kind before anything else is read, so that read_one can judge the options by it
  // afterwards. The file is then opened anew by its path, which is why this route needs an input
  // that can be read twice.
  if (!recognise_file(path, kind, err)) return 0;
  if (*kind == KIND_FASTA) return read_fasta(path, options->names, aln, err);
  if (*kind == KIND_VCF) return read_vcf(path, options, aln, err);
  if (*kind == KIND_MAF) return read_maf(path, options, aln, err);
  if (*kind == KIND_OTHER) {
    const std::vector<std::string> files = listed_files(path);
    return files.empty() ? unknown_format(path, err) : read_loci_of(path, files, options, aln, err);
  }
  std::string text;
  return read_whole_file(path, TEXT_LIMIT_NONE, &text, err) &&
         read_text_by_kind(path, text, *kind, options->names, aln, err);
}

/* Standard input or a pipe: read once, whole, then recognised. */
static int read_once(const char *path, enum name_rule names, enum format_kind *kind,
                     struct alignment *aln, struct io_error *err) {
  std::string text;
  const char *const name = input_name(path);
  // The order matters: the input can be read only once, so both the format and the alignment are
  // taken from the text held in memory.
  return read_whole_file_judged(path, TEXT_LIMIT_NONE, starts_alignment, &text, err) &&
         recognise_text(name, text, kind, err) &&
         read_text_by_kind(name, text, *kind, names, aln, err);
}

/* The options that only some formats read, refused for the others. */
static int options_fit(const char *name, enum format_kind kind, const struct read_options *o,
                       struct io_error *err) {
  const char *const format = kind == KIND_FASTA ? "FASTA" : kind == KIND_PHYLIP ? "PHYLIP"
                             : kind == KIND_NEXUS ? "NEXUS" : kind == KIND_MAF ? "MAF"
                             : kind == KIND_VCF ? "VCF" : "a set of loci";
  // KIND_OTHER is refused by each of the three tests, so a set of loci takes none of these
  // options.
  if (o->region && kind != KIND_VCF && kind != KIND_MAF)
    return io_fail(err, "%s: a region CHROM:START-END is read from VCF, BCF or MAF, and this is %s",
                   name, format);
  if ((o->haplotypes || o->all_records) && kind != KIND_VCF)
    return io_fail(err, "%s: %s reads VCF or BCF, and this is %s", name,
                   o->haplotypes ? "--haplotypes" : "--all-records", format);
  if (o->reference && kind != KIND_MAF)
    return io_fail(err, "%s: --reference reads MAF, and this is %s", name, format);
  return 1;
}

/* One path: a file of any format, a list of files or a folder of loci. */
static int read_one(const char *path, const struct read_options *options, struct alignment *aln,
                    struct io_error *err) {
  enum format_kind kind = KIND_FASTA;
  struct stat st;
  // The path '-' is never looked up on disk, so a folder of that name has to be given as './-'.
  if (strcmp(path, "-") != 0 && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    kind = KIND_OTHER;
    // A folder's kind is known without reading, so unfit options are refused before any of its
    // files is opened.
    return options_fit(path, kind, options, err) &&
           read_loci_of(path, folder_files(path), options, aln, err);
  }
  const int ok = input_read_once(path) ? read_once(path, options->names, &kind, aln, err)
                                       : read_file(path, options, &kind, aln, err);
  // For a file the kind comes from its content, so the options are judged after the read. A
  // refusal here returns 0 with the alignment already filled, and read_alignments releases it.
  return ok && options_fit(input_name(path), kind, options, err);
}

int read_alignments(int count, const char *const *paths, const struct read_options *options,
                    struct alignment *aln, struct io_error *err) {
  // Zeroed before anything can fail, so that free_alignment finds null pointers and zero counts
  // wherever the reading stops.
  memset(aln, 0, sizeof *aln);
  const char *const name = count == 1 ? input_name(paths[0]) : "the loci";
  int ok;
  try {
    if (count > 1) {
      static const struct read_options plain = {};
      // Several paths count as a set of loci whatever their formats, so the options are judged
      // before a file is read.
      ok = options_fit(name, KIND_OTHER, options, err) &&
           read_locus_files(count, paths, options->region ? &plain : options, aln, err);
    } else {
      ok = read_one(paths[0], options, aln, err);
    }
    // One chromosome whose first[1] is 0 marks a region without sites. It needs its own check,
    // because check_alignment refuses a first taxon of length 0. Unless the caller set
    // empty_region, such a result goes to check_alignment.
    const bool empty = ok && options->empty_region && aln->chromosomes.count == 1 &&
                       aln->chromosomes.first[1] == 0;
    ok = ok && (empty ? check_empty_region(name, aln, err) : check_alignment(name, aln, err));
  } catch (const std::bad_alloc &) {
    // The strings and vectors used while reading throw when memory runs out; caught here, that
    // becomes an ordinary error return for the caller.
    ok = io_fail(err, "%s: out of memory while reading the alignment", name);
  }
  if (!ok) free_alignment(aln);
  return ok;
}

int read_alignment_file(const char *path, enum name_rule names, struct alignment *aln,
                        struct io_error *err) {
  // All other options stay zero: no region, no reference, and neither haplotypes nor all records.
  struct read_options options = {};
  options.names = names;
  return read_alignments(1, &path, &options, aln, err);
}

/* A position of a region: digits, with commas between them allowed. */
static int region_number(const char *from, const char *to, long *value) {
  long v = 0;
  int digits = 0;
  for (const char *c = from; c < to; c++) {
    // Commas are skipped and not counted as digits: '1,000' runs through 1, 10, 100 and 1000,
    // while a lone ',' fails for want of a digit.
    if (*c == ',') continue;
    // The bound is tested before the multiplication, so the value never passes 10 * 10^12 + 9,
    // which a 64-bit long holds with room to spare.
    if (!isdigit((unsigned char)*c) || v > 1000000000000L) return 0;
    v = v * 10 + (*c - '0');
    digits++;
  }
  *value = v;
  // Positions count from 1, so '0' is refused, as is an empty stretch of text.
  return digits > 0 && v >= 1;
}

int parse_genome_region(const char *text, char *chrom, size_t chrom_size, long *start,
                        long *end) {
  // The last colon splits the text, so a name may hold colons itself: 'a:b:5-9' is the name 'a:b'
  // from 5 to 9. The outputs may be partly written when 0 is returned, and count only when 1 is.
  const char *const colon = strrchr(text, ':');
  const size_t len = colon ? (size_t)(colon - text) : strlen(text);
  // A name of chrom_size characters is refused too, since the terminating zero needs the last
  // place.
  if (len == 0 || len >= chrom_size) return 0;
  memcpy(chrom, text, len);
  chrom[len] = '\0';
  for (size_t i = 0; i < len; i++)
    if (isspace((unsigned char)chrom[i])) return 0;
  *start = 1;
  *end = LONG_MAX;
  // A bare name means the whole chromosome, 1 to LONG_MAX. Once there is a colon both ends must be
  // given: 'chr1:5-' fails because region_number finds no digit after the dash.
  if (!colon) return 1;
  const char *const dash = strchr(colon + 1, '-');
  if (!dash || !region_number(colon + 1, dash, start) ||
      !region_number(dash + 1, dash + strlen(dash), end))
    return 0;
  // Equal ends pass, and name a single position.
  return *start <= *end;
}

int add_taxon(struct alignment *aln, const char *name, size_t len, const char *path,
              struct io_error *err) {
  const int n = aln->taxa;
  const int names = room_for_one((void **)&aln->names, (size_t)n, sizeof *aln->names);
  const int rows = names && room_for_one((void **)&aln->rows, (size_t)n, sizeof *aln->rows);
  char *const copy = (char *)malloc(len + 1);
  // The row starts as an empty string, not null, so it can be measured with strlen and freed like
  // a filled one.
  char *const row = (char *)calloc(1, 1);
  // The variable rows is also 0 when the names array could not grow, so this covers all four
  // allocations. The copies are freed here because the alignment does not own them yet.
  if (!rows || !copy || !row) {
    free(copy);
    free(row);
    return io_fail(err, "%s: out of memory for taxon %d", path, n + 1);
  }
  memcpy(copy, name, len);
  copy[len] = '\0';
  aln->names[n] = copy;
  aln->rows[n] = row;
  // Raised last, once both slots are filled: free_alignment walks taxa entries, so a failure above
  // leaves no half-made taxon for it to free.
  aln->taxa = n + 1;
  return 1;
}

static int names_unique(const char *path, const struct alignment *aln, struct io_error *err) {
  std::unordered_map<std::string, int> seen;
  for (int i = 0; i < aln->taxa; i++) {
    // emplace keeps the entry already there, so on a repeat found.first gives the index of the
    // earlier taxon, and the message names both, counted from 1.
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
  // Bytes from 0x80 up are let through, so names in UTF-8 pass. The message quotes the name only
  // up to the control byte, so it does not print that byte itself.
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
  // Needs at least one taxon, which check_alignment makes sure of before calling.
  const size_t first = strlen(aln->rows[0]);
  if (first == 0) return io_fail(err, "%s: taxon '%s' has no sites", path, aln->names[0]);
  // The number of sites is stored as an int, and 0x7fffffff is the largest that the cast in
  // check_alignment keeps.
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
  // Filled once per alignment, so that checking a character is a table look-up instead of a call
  // to base_code.
  for (int c = 0; c < 256; c++) valid[c] = base_code((char)c) >= 0;
}

static int characters_coded(const char *path, const struct alignment *aln, struct io_error *err) {
  unsigned char valid[256];
  code_table(valid);
  for (int i = 0; i < aln->taxa; i++) {
    // Read as unsigned bytes, because a plain char may be negative from 0x80 up and would index
    // before the table.
    const unsigned char *const row = (const unsigned char *)aln->rows[i];
    // Relies on lengths_equal having passed and on sites being set from the first row; otherwise a
    // shorter row would be read past its end.
    for (long s = 0; s < aln->sites; s++) {
      if (valid[row[s]] || (row[s] == '.' && i > 0)) continue;
      if (row[s] == '.')
        return io_fail(err,
                       "%s: taxon '%s' holds '.' at site %ld, but '.' copies the first taxon"
                       " and can not appear in it",
                       path, aln->names[i], s + 1);
      // A character that prints is shown as itself, and any other byte is given in hexadecimal
      // below.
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

/* The region's empty alignment of read_options.empty_region: its names
 * checked, no sites. */
static int check_empty_region(const char *path, struct alignment *aln, struct io_error *err) {
  if (aln->taxa == 0) return io_fail(err, "%s: the file holds no taxa", path);
  // The rows are not looked at, neither their lengths nor their characters.
  aln->sites = 0;
  return names_printable(path, aln, err) && names_unique(path, aln, err);
}

int check_alignment(const char *path, struct alignment *aln, struct io_error *err) {
  if (aln->taxa == 0) return io_fail(err, "%s: the file holds no taxa", path);
  // Control bytes are ruled out first, because the messages of the later checks quote the names.
  if (!names_printable(path, aln, err) || !names_unique(path, aln, err) ||
      !lengths_equal(path, aln, err))
    return 0;
  // Set only after the lengths are known to agree and to fit an int, and before characters_coded,
  // which loops up to it.
  aln->sites = (int)strlen(aln->rows[0]);
  return characters_coded(path, aln, err);
}

int make_alignment(const char *label, int taxa, const char *const *names, const char *const *rows,
                   struct alignment *aln, struct io_error *err) {
  // Names and rows are copied, so the caller keeps its own arrays. As in read_alignments, the
  // zeroing is what lets a failure at any taxon end in free_alignment.
  memset(aln, 0, sizeof *aln);
  aln->format = "sequences";
  int ok = 1;
  for (int t = 0; ok && t < taxa; t++) {
    ok = add_taxon(aln, names[t], strlen(names[t]), label, err);
    if (!ok) break;
    // Copied before the old row is given up, so that when strdup fails the alignment still owns a
    // valid row for this taxon.
    char *const row = strdup(rows[t]);
    if (!row) {
      ok = io_fail(err, "%s: out of memory for the sites of taxon '%s'", label, names[t]);
      break;
    }
    // Releases the empty string that add_taxon put there.
    free(aln->rows[t]);
    aln->rows[t] = row;
  }
  if (ok) ok = check_alignment(label, aln, err);
  if (!ok) free_alignment(aln);
  return ok;
}

// Frees the sequences alone; names, taxa and sites stay, for a caller that no longer needs the
// characters. With rows null afterwards, a second call, such as the one from free_alignment, does
// nothing.
void free_alignment_rows(struct alignment *aln) {
  if (aln->rows)
    for (int i = 0; i < aln->taxa; i++) free(aln->rows[i]);
  free(aln->rows);
  aln->rows = NULL;
}

void free_alignment(struct alignment *aln) {
  // Has to run while taxa still holds its count, which bounds the loop over the rows and the one
  // over the names below; taxa is therefore reset at the end. The record itself belongs to the
  // caller and is not freed.
  free_alignment_rows(aln);
  free_site_places(&aln->chromosomes);
  free_site_places(&aln->loci);
  for (int i = 0; i < aln->notes; i++) free(aln->note[i]);
  free(aln->note);
  aln->note = NULL;
  aln->notes = 0;
  if (aln->names)
    for (int i = 0; i < aln->taxa; i++) free(aln->names[i]);
  free(aln->names);
  aln->names = NULL;
  aln->taxa = 0;
  aln->sites = 0;
}
