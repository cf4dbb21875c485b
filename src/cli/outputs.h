/* Output files written whole or not at all: each is written under a
 * temporary name in its own directory and given its final name once every
 * output of the run is complete, never over a file that appeared in the
 * meantime (unless --force); an unfinished one is removed when the process
 * ends.  The log among them records a digest of each other output. */
#ifndef FLATRANK_CLI_OUTPUTS_H
#define FLATRANK_CLI_OUTPUTS_H

#include <stdio.h>

#include <string>

enum { OUTPUTS_MAX = 8 };

struct output_file {
  std::string path;   /* the final name */
  std::string suffix; /* what follows the prefix: ".log" marks the log */
  int replace;        /* an existing file of the final name may be replaced */
  int slot;           /* its temporary name in the removal list */
  FILE *fp;
};

/* Ends the run when one of the count paths exists and force is 0 (or is a
 * directory): checked before any work. */
void outputs_check(const std::string *paths, int count, int force);

/* Creates the temporary file of f->path (set by the caller). */
void output_open(struct output_file *f);

/* Names files prefix + suffixes[i], checks them and opens them. */
void outputs_prepare(struct output_file *files, const std::string &prefix,
                     const char *const *suffixes, int count, int force);

/* Adds to the log (the file whose suffix is ".log", if any) the digest of
 * every other file, closes every file, ending the run when one could not
 * be written in full, then gives each its final name. */
void outputs_commit(struct output_file *files, int count);

/* The digest of an output's bytes, as the log records it: FNV-1a over
 * them, continued from h (start from OUTPUT_DIGEST_START). */
static const unsigned long long OUTPUT_DIGEST_START = 14695981039346656037ull;
unsigned long long output_digest(unsigned long long h, const char *bytes, size_t n);
/* The log's name for the digest of the output of suffix ("scores.tsv
 * digest" for ".scores.tsv"). */
std::string output_digest_key(const std::string &suffix);

#endif
