/* Output files written whole or not at all: each is written under a
 * temporary name in its own directory and renamed once every output of the
 * run is complete; an unfinished one is removed when the process ends. */
#ifndef FLATRANK_CLI_OUTPUTS_H
#define FLATRANK_CLI_OUTPUTS_H

#include <stdio.h>

#include <string>

enum { OUTPUTS_MAX = 8 };

struct output_file {
  std::string path; /* the final name */
  int slot;         /* its temporary name in the removal list */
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

/* Closes every file, ending the run when one could not be written in full,
 * then renames each to its final name. */
void outputs_commit(struct output_file *files, int count);

#endif
