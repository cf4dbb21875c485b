/* The split scoring runs: every split of splitsfile on the whole alignment,
 * or one split on sliding windows. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flatBinary.h"
#include "verify.h"
#include "flatrank.h"
#include "main_internal.h"

/* Ends the run over a fault of splitsfile, described by fmt. */
[[noreturn]] __attribute__((format(printf, 1, 2))) static void splitsfile_error(const char *fmt, ...) {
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

/* The k taxa of split j into split_taxa; a taxon listed twice drops out. */
static void read_split_taxa(int j, int k) {
  for (int w = 0; w < nints; w++) split_taxa[w] = 0;
  for (int i = 1; i <= k; i++) {
    int t;
    if (!read_value(&t)) {
      splitsfile_error(" Split %d of splitsfile: taxon %d of %d is missing or not a number.", j, i, k);
    }
    if (t < 1 || t > nseq) {
      splitsfile_error(" Split %d of splitsfile: taxon number %d is outside 1 to %d.", j, t, nseq);
    }
    split_taxa[(t - 1) / nfit] ^= 3u << (2 * ((t - 1) % nfit));
  }
}

static void whole_alignment_run(void) {
  ppBase = ppBase_full;
  compress_stretch();
  fflush(NULL);
  if (num_no_gaps != nsite)
    printf(" The sequence data has %d gapless sites out of %d sites in the alignment.\n", num_no_gaps,
           nsite);
  if (num_no_gaps == 0) {
    printf(" No split can be scored without gapless sites.  Exiting.\n");
    exit(1);
  }
  Data_Bin();
  /* The splits are scored on the packed table alone: the alignment's
   * tables go before the first flattening is built. */
  free_tables();

  const int n = read_number_of_splits();
  if (n < 0) {
    splitsfile_error(" The number of splits in splitsfile (%d) is negative.", n);
  }
  fprintf(scoresfile, "%d\n", n);
  printf(" Analyzing the splits provided in the file splitsfile ....\n\n");
  for (int j = 1; j <= n; j++) {
    const int k = read_split_size(j);
    fprintf(scoresfile, "%d ", k);
    read_split_taxa(j, k);
    getSVDscore(split_taxa);
  }
  free_Memory_bin();
}

static void sliding_window_run(void) {
  const int windows = (nsite - blocksize) / slidesize + 1;
  if (read_number_of_splits() != 1) {
    printf(" The sliding window option only handles one split at a time.\n"
           " Please modify splitsfile to include only a single split.\n Exiting....\n\n");
    exit(1);
  }
  read_split_taxa(1, read_split_size(1));

  for (int l = 1; l <= windows; l++) {
    const int first = (l - 1) * slidesize;
    copy_window(first);
    compress_stretch();
    if (num_no_gaps < min_sites) continue;
    Data_Bin();
    fprintf(scoresfile, "%d %d %d ", first + 1, num_no_gaps, num_const);
    getSVDscore(split_taxa);
    free_Memory_bin();
  }
}

void run_analysis(void) {
  if (SW == 0) {
    whole_alignment_run();
  } else {
    sliding_window_run();
  }
  free(split_token.text);
  split_token.text = NULL;
  split_token.cap = 0;
  report_unverified_scores();
}
