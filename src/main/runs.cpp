/* The split scoring runs: every split of splitsfile on the whole alignment,
 * or one split on sliding windows. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flatBinary.h"
#include "flatrank.h"
#include "main_internal.h"
#include "verify.h"

/* Ends the run over a fault of splitsfile, described by fmt. */
[[noreturn]] __attribute__((format(printf, 1, 2))) static void splitsfile_error(const char *fmt,
                                                                                ...) {
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  printf("  Exiting.\n");
  exit(1);
}

/* The token storage of splitsfile, for the whole run. */
static struct token split_token;

/* Reads the next white-space-separated value of splitsfile.  Returns 0
 * when the file has ended or the value is not a whole decimal number in
 * the range of int. */
static int read_value(int *value) {
  const long len = read_token(splitsfile, &split_token);
  if (len == TOKEN_NOMEM) splitsfile_error(" Can't allocate memory to read splitsfile.");
  if (len == TOKEN_ERROR) splitsfile_error(" Can't read splitsfile: %s.", strerror(errno));
  return len != TOKEN_EOF && parse_count(split_token.text, (size_t)len, value);
}

static int read_number_of_splits(void) {
  int n;
  if (!read_value(&n)) {
    splitsfile_error(" The number of splits in splitsfile is missing or not a number.");
  }
  return n;
}

/* k of split j (counted from 1). */
static int read_split_size(int j) {
  int k;
  if (!read_value(&k)) {
    splitsfile_error(" Split %d of splitsfile: the number of taxa is missing or not a number.", j);
  }
  if (k < 0) {
    splitsfile_error(" Split %d of splitsfile: the number of taxa (%d) is negative.", j, k);
  }
  return k;
}

/* Every split of splitsfile, read and checked before any score: for each
 * split its size k followed by its k taxon numbers, one after another.
 * The list grows as the file is read, never by the count it declares. */
static struct {
  int *entry;
  long length;
  long cap;
} split_list;

static void append_entry(int value) {
  if (split_list.length == split_list.cap) {
    const long cap = split_list.cap ? 2 * split_list.cap : 64;
    int *grown = (int *)realloc(split_list.entry, (size_t)cap * sizeof *grown);
    if (!grown) splitsfile_error(" Can't allocate memory to read splitsfile.");
    split_list.entry = grown;
    split_list.cap = cap;
  }
  split_list.entry[split_list.length++] = value;
}

/* Split j (counted from 1): its size and its taxa, each taxon checked. */
static void read_split(int j) {
  const int k = read_split_size(j);
  append_entry(k);
  for (int i = 1; i <= k; i++) {
    int t;
    if (!read_value(&t)) {
      splitsfile_error(" Split %d of splitsfile: taxon %d of %d is missing or not a number.", j, i,
                       k);
    }
    if (t < 1 || t > nseq) {
      splitsfile_error(" Split %d of splitsfile: taxon number %d is outside 1 to %d.", j, t, nseq);
    }
    append_entry(t);
  }
}

/* The mask of the split whose size stands at entry *at into split_taxa, a
 * taxon listed twice dropping out; *at moves past the split. */
static int take_split(long *at) {
  const int k = split_list.entry[(*at)++];
  for (int w = 0; w < nints; w++) split_taxa[w] = 0;
  for (int i = 0; i < k; i++) {
    const int t = split_list.entry[(*at)++];
    split_taxa[(t - 1) / nfit] ^= 3u << (2 * ((t - 1) % nfit));
  }
  return k;
}

static int number_of_splits;

void read_splits(void) {
  split_list.length = 0;
  number_of_splits = read_number_of_splits();
  if (SW == 1 && number_of_splits != 1) {
    printf(
        " The sliding window option only handles one split at a time.\n"
        " Please modify splitsfile to include only a single split.\n Exiting....\n\n");
    exit(1);
  }
  if (number_of_splits < 0) {
    splitsfile_error(" The number of splits in splitsfile (%d) is negative.", number_of_splits);
  }
  for (int j = 1; j <= number_of_splits; j++) read_split(j);
  free(split_token.text);
  split_token.text = NULL;
  split_token.cap = 0;
}

static void whole_alignment_run(void) {
  ppBase = ppBase_full;
  compress_stretch();
  fflush(NULL);
  if (num_no_gaps != nsite)
    printf(" The sequence data has %d gapless sites out of %d sites in the alignment.\n",
           num_no_gaps, nsite);
  if (num_no_gaps == 0) {
    printf(" No split can be scored without gapless sites.  Exiting.\n");
    exit(1);
  }
  Data_Bin();
  /* The splits are scored on the packed table alone: the alignment's
   * tables go before the first flattening is built. */
  free_tables();

  fprintf(scoresfile, "%d\n", number_of_splits);
  printf(" Analyzing the splits provided in the file splitsfile ....\n\n");
  long at = 0;
  for (int j = 1; j <= number_of_splits; j++) {
    char size[16];
    snprintf(size, sizeof size, "%d ", take_split(&at));
    getSVDscore(size, split_taxa);
  }
  free_Memory_bin();
}

static void sliding_window_run(void) {
  const int windows = (nsite - blocksize) / slidesize + 1;
  long at = 0;
  take_split(&at);

  for (int l = 1; l <= windows; l++) {
    const int first = (l - 1) * slidesize;
    copy_window(first);
    compress_stretch();
    if (num_no_gaps < min_sites) continue;
    Data_Bin();
    char counts[48];
    snprintf(counts, sizeof counts, "%d %d %d ", first + 1, num_no_gaps, num_const);
    getSVDscore(counts, split_taxa);
    free_Memory_bin();
  }
}

void run_analysis(void) {
  if (SW == 0) {
    whole_alignment_run();
  } else {
    sliding_window_run();
  }
  free(split_list.entry);
  split_list.entry = NULL;
  split_list.length = split_list.cap = 0;
  report_unverified_scores();
}
