/* What the readers of src/io share: messages, whole-file input (plain or
 * gzip) and the checks that every alignment passes. */
#ifndef IO_INTERNAL_H
#define IO_INTERNAL_H

#include <stddef.h>

#include <string>

#include "io.h"

/* Fills err from a printf format; returns 0 so that a reader can return it. */
int io_fail(struct io_error *err, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* The whole content of path, decompressed when it is gzip. */
int read_whole_file(const char *path, std::string *text, struct io_error *err);

/* Appends a taxon with the name's len characters and an empty row; returns
 * 0 when memory runs out (err filled). */
int add_taxon(struct alignment *aln, const char *name, size_t len, const char *path,
              struct io_error *err);

/* Duplicate names, unequal lengths, characters without a base code; fills
 * err naming the file, the taxon and the site, or sets the sites. */
int check_alignment(const char *path, struct alignment *aln, struct io_error *err);

int read_fasta(const char *path, struct alignment *aln, struct io_error *err);
/* PHYLIP or NEXUS through NCL, from the file's text. */
int read_phylip(const char *path, const std::string &text, struct alignment *aln,
                struct io_error *err);
int read_nexus(const char *path, const std::string &text, struct alignment *aln,
               struct io_error *err);
/* The first tree of a NEXUS TREES block as Newick with the taxa's names. */
int nexus_first_tree(const char *path, const std::string &text, std::string *newick,
                     struct io_error *err);

#endif
