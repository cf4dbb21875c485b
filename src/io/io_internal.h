/* What the readers of src/io share: messages, input (plain or gzip, files,
 * standard input and pipes) and the checks that every alignment passes. */
#ifndef IO_INTERNAL_H
#define IO_INTERNAL_H

#include <stddef.h>
#include <zlib.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "io.h"

/* Fills err from a printf format; returns 0 so that a reader can return it. */
int io_fail(struct io_error *err, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* How messages name an input: "standard input" for "-", else the path. */
const char *input_name(const char *path);
/* Whether path can be read only once: standard input ("-"), a pipe, a
 * terminal. */
int input_read_once(const char *path);
/* Opens path ("-": standard input) through zlib, gzip or plain; null with
 * err filled. */
gzFile open_input(const char *path, struct io_error *err);
/* After the last gzread (which returned got): 1 when the input was read to
 * its proper end, else 0 with err filled (a truncated or damaged
 * compressed stream among them). */
int input_end_ok(gzFile in, int got, const char *name, struct io_error *err);

/* Bounds of whole-file reads: a splits file or a tree is never near this. */
static const size_t TEXT_LIMIT_SMALL = (size_t)1 << 30;
static const size_t TEXT_LIMIT_NONE = (size_t)-1;

/* The whole content of path, decompressed when it is gzip; more than limit
 * bytes fail. */
int read_whole_file(const char *path, size_t limit, std::string *text, struct io_error *err);
/* As read_whole_file, with start(name, text, err) asked once the first
 * bytes past the leading white space are in (or the input has ended)
 * whether they can begin such a file: an input that cannot is refused at
 * its start, before it fills memory.  Every text read refuses a NUL byte
 * where it stands. */
typedef int (*text_start)(const char *name, const std::string &text, struct io_error *err);
int read_whole_file_judged(const char *path, size_t limit, text_start start, std::string *text,
                           struct io_error *err);

/* One line of a line-based file (loci, individuals per species) without
 * its '#' comment, and its number. */
struct numbered_line {
  std::string text;
  long number;
};

/* The lines of text that hold more than blanks once their comments are cut. */
std::vector<numbered_line> lines_of(const std::string &text);

/* Room for element count of an array of elements of size bytes that grows
 * by this function alone: its room doubles whenever count reaches a power
 * of two, so that n elements cost log n copies.  Returns 0 when memory
 * runs out (*array is then unchanged). */
int room_for_one(void **array, size_t count, size_t size);

/* The first byte of name below 0x20 or 0x7F, or null: no name that an
 * output holds or a message prints may carry one (a tab would break a
 * table, an escape sequence would drive the terminal). */
const char *control_byte(const std::string &name);
/* name as a message prints it: each control byte as \xNN. */
std::string printable(const std::string &name);
/* The message of a name whose control byte is at c: "the <what> '<name so
 * far>' holds the control byte 0xNN". */
std::string control_byte_text(const char *what, const std::string &name, const char *c);

/* Appends a taxon with the name's len characters and an empty row; returns
 * 0 when memory runs out (err filled). */
int add_taxon(struct alignment *aln, const char *name, size_t len, const char *path,
              struct io_error *err);

/* Duplicate names, names that no table can hold, unequal lengths,
 * characters without a base code; fills err naming the file, the taxon and
 * the site, or sets the sites. */
int check_alignment(const char *path, struct alignment *aln, struct io_error *err);

/* FASTA from path as it is read, or from text held whole; path and name
 * as messages give them. */
int read_fasta(const char *path, enum name_rule names, struct alignment *aln,
               struct io_error *err);
int read_fasta_text(const char *name, const std::string &text, enum name_rule names,
                    struct alignment *aln, struct io_error *err);
/* PHYLIP, read here; NEXUS through NCL; from the file's text. */
int read_phylip(const char *path, const std::string &text, struct alignment *aln,
                struct io_error *err);
int read_nexus(const char *path, const std::string &text, struct alignment *aln,
               struct io_error *err);
/* The first tree of a NEXUS TREES block: its description in Newick (up to
 * its ';'), the line where it begins, and its block's TRANSLATE table. */
struct nexus_tree {
  std::string newick;
  long line;
  std::unordered_map<std::string, std::string> translate; /* token to taxon name */
  long column = 1; /* where the description begins on its first line */
};

/* Read here rather than by NCL, whose tree reader stops the process on
 * some malformed trees; 0 with err filled when there is no tree. */
int nexus_first_tree(const char *path, const std::string &text, struct nexus_tree *tree,
                     struct io_error *err);

/* Whether NCL may be given NEXUS text: every DIMENSIONS command declares
 * no more cells than the text has characters, and every FORMAT command is
 * printable ASCII; 0 with err filled otherwise. */
int nexus_fits_ncl(const char *path, const std::string &text, struct io_error *err);

/* The matrix of a NEXUS characters block as NCL read it. */
struct nexus_shape {
  int taxa, sites;
  int transposed, interleaved, labels, tokens;
  char missing, gap, matchchar; /* symbols of the FORMAT command; '\0' for none */
};

/* The first X or x among the symbols of the first DATA or CHARACTERS
 * matrix of text: 1 with its taxon and site (from 0), else 0. */
int nexus_x_site(const std::string &text, const struct nexus_shape *shape, int *taxon,
                 long *site);

/* For a message about word, which is none of names[0..count): " (closest:
 * 'a', 'b', 'c')" with the up to three closest names, closest first, or
 * the first names when none is close. */
std::string unknown_name_hint(const std::string &word, char *const *names, int count);

/* Rows that grow a site at a time in every taxon at once, as the readers
 * of genome files and of loci fill them: one length and room for all. */
struct row_builder {
  struct alignment *aln;
  size_t length, room;
};

/* Room for more sites (and the terminator) in every row; 0 with err filled. */
int rows_room(struct row_builder *b, size_t more, const char *path, struct io_error *err);
/* A taxon more, its row filled with fill up to the current length. */
int rows_add_taxon(struct row_builder *b, const char *name, char fill, const char *path,
                   struct io_error *err);
/* Ends every row at the current length and returns the spare room. */
void rows_finish(struct row_builder *b);

/* Places: a sequence begins at site first (a run of its own); a site's
 * position appended; the runs closed at sites.  0 when memory runs out. */
int places_begin_sequence(struct site_places *p, const char *name, int first);
int places_add_position(struct site_places *p, size_t site, long position);
int places_finish(struct site_places *p, int sites);

/* A "name: value" line for the log, from a printf format; 0 when memory
 * runs out. */
int add_note(struct alignment *aln, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* The genome files: VCF or BCF through htslib, MAF read here block by
 * block; loci read each by read_alignments and joined. */
int read_vcf(const char *path, const struct read_options *options, struct alignment *aln,
             struct io_error *err);
int read_maf(const char *path, const struct read_options *options, struct alignment *aln,
             struct io_error *err);
int read_locus_files(int count, const char *const *paths, const struct read_options *options,
                     struct alignment *aln, struct io_error *err);

#endif
