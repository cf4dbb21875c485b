/* The front end's use of the scoring core: the alignment loaded into the
 * core's tables, split masks, and the scores of the whole alignment or of
 * one window, each filling a result record. */
#ifndef FLATRANK_CLI_ANALYSIS_H
#define FLATRANK_CLI_ANALYSIS_H

#include "io.h"

/* What the log reports about the alignment's sites. */
struct site_counts {
  int gap_free;  /* sites without a gap or undetermined base */
  int ambiguous; /* gap-free sites holding an ambiguity code */
  int *dropping; /* per taxon: sites where it holds a gap or undetermined base */
  unsigned long long digest; /* of the base codes, for merge to tell alignments apart */
};

/* Reads the alignment at path; ends the run with the reader's message, or
 * when a name could not stand in a table. */
void read_input_alignment(const char *path, struct alignment *aln);

/* Puts aln into the core's tables for stretches of block sites scored at
 * rank, and releases its text rows. */
void load_alignment(struct alignment *aln, int block, int rank);
/* Counts over the whole loaded alignment (before any stretch is compressed). */
void count_sites(struct site_counts *c);
void free_site_counts(struct site_counts *c);

/* The masks of every split of list, nints words each, one after another. */
unsigned int *split_masks(const struct split_list *list);

/* Packs the whole alignment for split_score (free_Memory_bin releases it);
 * ends the run when no site is gap-free. */
void prepare_whole_alignment(const char *path);

struct window_result {
  int first;    /* first site, from 0 */
  int sites;    /* gap-free sites */
  int constant; /* constant gap-free sites */
  int scored;   /* 0 when sites was below the minimum: no scores */
};

/* Scores the window at site first with each of count masks into scores,
 * when it has at least min_sites gap-free sites; then, unless null, calls
 * more(w, ctx) while the window's patterns are still packed. */
void score_window(int first, int min_sites, const unsigned int *masks, int count,
                  struct window_result *w, double *scores,
                  void (*more)(const struct window_result *w, void *ctx), void *ctx);

#endif
