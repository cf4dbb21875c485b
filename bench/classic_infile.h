/* The benchmarks' way to an alignment: a classic infile read by the classic driver's reader. */
#ifndef FLATRANK_BENCH_CLASSIC_INFILE_H
#define FLATRANK_BENCH_CLASSIC_INFILE_H

#include <stdio.h>

#include "flatrank.h"
#include "main_internal.h"

/* The whole alignment of path as one table; 0 with a message if it cannot be read. */
static inline int read_classic_infile(const char *path, struct site_table *table) {
  infile = fopen(path, "r");
  if (!infile) {
    fprintf(stderr, "cannot open %s\n", path);
    return 0;
  }
  read_header();
  blocksize = nsite;
  if (!tables_fit() || !getSequenceData()) return 0;
  *table = alignment_table();
  return 1;
}

#endif
