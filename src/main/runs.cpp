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
#include "svdlib.h"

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

/* The classic messages of the core's failures, on standard output, and the
 * end of the run; st is the stretch being packed or scored. */
[[noreturn]] static void core_failure(int status, const struct stretch *st) {
  switch (status) {
    case FLAT_NO_MEMORY_HASH:
      printf(" Can't memalloc the site-pattern hash table.  Exiting.\n");
      break;
    case FLAT_NO_MEMORY_PATTERNS:
      printf(" Can't memalloc the pattern table.  Exiting.\n");
      break;
    case FLAT_PACKED_TOO_LARGE:
      printf(
          " The packed pattern table would need %d rows of %d words, more than 2^31 words."
          "  Exiting.\n",
          st->patterns, st->words + 2);
      break;
    case FLAT_NO_MEMORY_PACKED:
      printf("Can't memalloc pArr_u_bin.\nFailure to allocate memory.  Exiting ....\n");
      break;
    case FLAT_NO_MEMORY_MASKS:
      printf("Can't memalloc split_taxaR.\nFailure to allocate memory.  Exiting ....\n");
      break;
    case FLAT_NO_SOLVER_RESULT:
      printf(" The SVD solver returned no result while scoring a split.  Exiting.\n");
      break;
    default:
      printf(" Can't memalloc the flattening matrix while scoring a split.  Exiting.\n");
      break;
  }
  exit(1);
}

/* Compresses and packs sites first .. first + blocksize - 1, unless a
 * window has fewer than min_sites gap-free sites (then 0, st empty). */
static int prepare_stretch(const struct site_table *table, int first, int min_sites_wanted,
                           struct stretch *st) {
  const int status = unique_sites(table, first, blocksize, 0, st);
  if (status != FLAT_OK) core_failure(status, st);
  if (st->gap_free < min_sites_wanted) {
    free_stretch(st);
    return 0;
  }
  return 1;
}

static void pack(struct stretch *st) {
  const int status = Data_Bin(st);
  if (status != FLAT_OK) core_failure(status, st);
}

void getSVDscore(const char *fields, const struct stretch *st, const unsigned int *split,
                 struct split_scorer *w) {
  double score;
  const int status = split_score(st, split, w, &score);
  if (status != FLAT_OK) core_failure(status, st);
  fprintf(scoresfile, "%s%1.15f\n", fields, score);
  fflush(NULL);
}

void report_unverified_scores(long unverified) {
  if (unverified > 0)
    printf(
        " Warning: %ld %s on an SVD that could not be verified"
        " (flattening matrix larger than %d x %d).\n",
        unverified, unverified == 1 ? "score rests" : "scores rest", SVD_EXACT_MAX_DIM,
        SVD_EXACT_MAX_DIM);
}

static void whole_alignment_run(struct split_scorer *w) {
  const struct site_table table = alignment_table();
  struct stretch st;
  prepare_stretch(&table, 0, 0, &st);
  fflush(NULL);
  if (st.gap_free != nsite)
    printf(" The sequence data has %d gapless sites out of %d sites in the alignment.\n",
           st.gap_free, nsite);
  if (st.gap_free == 0) {
    printf(" No split can be scored without gapless sites.  Exiting.\n");
    exit(1);
  }
  /* The stretch holds its patterns' codes: the alignment's table goes
   * before the packing, and the pattern table before the first flattening
   * is built, since the splits are scored on the packed table alone. */
  free_tables();
  pack(&st);
  release_pattern_table(&st);

  fprintf(scoresfile, "%d\n", number_of_splits);
  printf(" Analyzing the splits provided in the file splitsfile ....\n\n");
  long at = 0;
  for (int j = 1; j <= number_of_splits; j++) {
    char size[16];
    snprintf(size, sizeof size, "%d ", take_split(&at));
    getSVDscore(size, &st, split_taxa, w);
  }
  free_stretch(&st);
}

static void sliding_window_run(struct split_scorer *w) {
  const struct site_table table = alignment_table();
  const int windows = (nsite - blocksize) / slidesize + 1;
  long at = 0;
  take_split(&at);

  for (int l = 1; l <= windows; l++) {
    const int first = (l - 1) * slidesize;
    struct stretch st;
    if (!prepare_stretch(&table, first, min_sites, &st)) continue;
    pack(&st);
    char counts[48];
    snprintf(counts, sizeof counts, "%d %d %d ", first + 1, st.gap_free, st.constant);
    getSVDscore(counts, &st, split_taxa, w);
    free_stretch(&st);
  }
}

void run_analysis(void) {
  struct split_scorer w;
  if (make_split_scorer(nints, rank, &w) != FLAT_OK) core_failure(FLAT_NO_MEMORY_MASKS, NULL);
  if (SW == 0) {
    whole_alignment_run(&w);
  } else {
    sliding_window_run(&w);
  }
  free(split_list.entry);
  split_list.entry = NULL;
  split_list.length = split_list.cap = 0;
  report_unverified_scores(w.counts.unverified);
  free_split_scorer(&w);
}
